#!/usr/bin/python3
"""Times qvunpack against h5dump -b NATIVE and qvpack -z 0 against h5import
on one large float field.

Usage: /usr/bin/python3 bench/pair/run.py BUILD_DIR [--mib N] [--runs N] [--keep DIR]

The script writes a file with one contiguous float dataset /data of N MiB
(1024 by default; rows of 1024 values) and the same values as raw bytes,
together with the info file qvpack reads and an h5import configuration
for the same raw input. It then runs, each several times in turn:

  qvunpack -i field.h5 -o unpacked -f /data
  h5dump -d /data -b NATIVE -o dumped.bin field.h5
  qvpack -z 0 -i raw -o packed.h5
  h5import raw.data -c import.conf -o imported.h5

and prints the median wall time of each, the two ratios, the peak resident
memory of one run of each (from /usr/bin/time -v) against the field's size,
and whether the targets are met: qvunpack and qvpack -z 0 at most 0.6 times
their peer's time, peak memory at most 1.1 x field + 50 MiB for qvunpack and
2.1 x field + 50 MiB for qvpack. Both exported data files and both imported
datasets are compared before the figures are printed.
"""

import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

import h5py
import numpy as np

MIB = 1024 * 1024
ROW = 1024  # values per row
SLAB_ROWS = 16384  # rows written at a time (64 MiB)


def make_inputs(work, mib):
    rows = mib * MIB // (4 * ROW)
    field = os.path.join(work, "field.h5")
    with h5py.File(field, "w") as f, open(os.path.join(work, "raw.data"), "wb") as raw:
        dataset = f.create_dataset("data", shape=(rows, ROW), dtype="<f4")
        for start in range(0, rows, SLAB_ROWS):
            stop = min(rows, start + SLAB_ROWS)
            slab = np.arange(start * ROW, stop * ROW, dtype=np.float32).reshape(-1, ROW)
            dataset[start:stop] = slab
            raw.write(slab.tobytes())
    with open(os.path.join(work, "raw.info"), "w") as info:
        info.write("DATATYPE: DATASET\nFIELDNAME: /data\nDATASIZE: 4\n"
                   "DATAFORMAT: float\nDIMS: [%d,%d]\n" % (rows, ROW))
    with open(os.path.join(work, "import.conf"), "w") as conf:
        conf.write("PATH data\nINPUT-CLASS FP\nINPUT-SIZE 32\nINPUT-BYTE-ORDER LE\n"
                   "RANK 2\nDIMENSION-SIZES %d %d\nOUTPUT-CLASS FP\nOUTPUT-SIZE 32\n"
                   "OUTPUT-ARCHITECTURE IEEE\nOUTPUT-BYTE-ORDER LE\n" % (rows, ROW))
    return rows * ROW * 4


def commands(build):
    tools = os.path.join(build, "tools")
    return {
        "qvunpack": [os.path.join(tools, "qvunpack", "qvunpack"), "-i", "field.h5", "-o",
                     "unpacked", "-f", "/data"],
        "h5dump -b": ["h5dump", "-d", "/data", "-b", "NATIVE", "-o", "dumped.bin", "field.h5"],
        "qvpack -z 0": [os.path.join(tools, "qvpack", "qvpack"), "-z", "0", "-i", "raw", "-o",
                        "packed.h5"],
        "h5import": ["h5import", "raw.data", "-c", "import.conf", "-o", "imported.h5"],
    }


def prepare(work):
    # h5import adds to an existing file and refuses a second /data.
    path = os.path.join(work, "imported.h5")
    if os.path.exists(path):
        os.remove(path)


def wall_time(command, work):
    prepare(work)
    start = time.perf_counter()
    subprocess.run(command, cwd=work, stdout=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def peak_mib(command, work):
    prepare(work)
    done = subprocess.run(["/usr/bin/time", "-v"] + command, cwd=work,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                          check=True)
    kib = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", done.stderr).group(1))
    return kib / 1024


def same_files(a, b):
    return subprocess.run(["cmp", "-s", a, b]).returncode == 0


def same_datasets(a, b):
    with h5py.File(a, "r") as fa, h5py.File(b, "r") as fb:
        da, db = fa["data"], fb["data"]
        if da.shape != db.shape or da.dtype != db.dtype:
            return False
        for start in range(0, da.shape[0], SLAB_ROWS):
            if not np.array_equal(da[start:start + SLAB_ROWS], db[start:start + SLAB_ROWS]):
                return False
    return True


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--mib", type=int, default=1024, help="size of the field in MiB")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--keep", help="work in this directory and leave the files there")
    args = parser.parse_args()

    work = args.keep or tempfile.mkdtemp(prefix="pair-bench-")
    os.makedirs(work, exist_ok=True)
    print("making a field of %d MiB in %s ..." % (args.mib, work), flush=True)
    field_bytes = make_inputs(work, args.mib)
    field_mib = field_bytes / MIB
    runs = commands(os.path.abspath(args.build))

    times = {name: [] for name in runs}
    for _ in range(args.runs):
        for name, command in runs.items():
            times[name].append(wall_time(command, work))
    medians = {name: statistics.median(values) for name, values in times.items()}
    peaks = {name: peak_mib(command, work) for name, command in runs.items()}

    checks = {
        "unpacked.data equals h5dump's bytes": same_files(os.path.join(work, "unpacked.data"),
                                                          os.path.join(work, "dumped.bin")),
        "packed.h5 /data equals imported.h5 /data": same_datasets(
            os.path.join(work, "packed.h5"), os.path.join(work, "imported.h5")),
    }

    print("\nfield: %.0f MiB of float, %d runs each (median wall time)\n" % (field_mib, args.runs))
    print("%-12s %10s %12s" % ("program", "time (s)", "peak (MiB)"))
    for name in runs:
        print("%-12s %10.3f %12.1f" % (name, medians[name], peaks[name]))
    unpack_ratio = medians["qvunpack"] / medians["h5dump -b"]
    pack_ratio = medians["qvpack -z 0"] / medians["h5import"]
    unpack_limit = 1.1 * field_mib + 50
    pack_limit = 2.1 * field_mib + 50
    targets = [
        ("qvunpack / h5dump -b time", "%.2f" % unpack_ratio, "<= 0.60", unpack_ratio <= 0.6),
        ("qvpack -z 0 / h5import time", "%.2f" % pack_ratio, "<= 0.60", pack_ratio <= 0.6),
        ("qvunpack peak memory", "%.0f MiB" % peaks["qvunpack"], "<= %.0f MiB" % unpack_limit,
         peaks["qvunpack"] <= unpack_limit),
        ("qvpack -z 0 peak memory", "%.0f MiB" % peaks["qvpack -z 0"],
         "<= %.0f MiB" % pack_limit, peaks["qvpack -z 0"] <= pack_limit),
    ]
    print()
    for label, value, limit, met in targets:
        print("%-30s %10s  target %-14s %s" % (label, value, limit, "met" if met else "MISSED"))
    for label, same in checks.items():
        print("%-42s %s" % (label, "yes" if same else "NO"))
    if not args.keep:
        for name in os.listdir(work):
            os.remove(os.path.join(work, name))
        os.rmdir(work)
    return 0 if all(checks.values()) else 1


if __name__ == "__main__":
    sys.exit(main())
