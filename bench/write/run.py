#!/usr/bin/python3
"""Times qvpack at its default level against h5import writing one gzip-6
chunk, and writes a byte field above 4 GiB.

Usage: /usr/bin/python3 bench/write/run.py BUILD_DIR [--runs N] [--keep DIR]
       /usr/bin/python3 bench/write/run.py BUILD_DIR --big [--keep DIR]

The first form makes a float32 field of 8192 x 16384 values (512 MiB) with
two decimals, a smooth pattern plus noise, as raw bytes with the info file
qvpack reads and an h5import configuration for the same input stored as one
chunk of the whole extents, deflated at level 6. It then runs, in turn and
each run without its output file:

  qvpack -i field -o packed.h5                        (every core)
  h5import field.data -c import.conf -o imported.h5
  OMP_NUM_THREADS=2 qvpack -i field -o packed2.h5     (two threads)

each under /usr/bin/time -v, and prints the median wall time of each, the
file sizes, the largest peak resident memory, the ratios and whether the
targets are met. Before the figures it checks that the three datasets hold
the same values, that qvpack's is one chunk deflated at level 6, and that
the one- and two-thread runs stored the same chunk bytes. qvpack reads the
data file in slabs, so its peak is held to the default budget (256 MiB)
plus the deflated chunk.

--big makes a field of 4608 x 1048576 bytes (4.5 GiB), packs it once at the
default level, reads it back with h5py row by row (the chunk cache set to
hold a whole chunk) against the values made again, and exports it with
qvunpack, comparing the exported bytes with the input. It needs about
14 GiB of disk and 10 GiB of memory.
"""

import argparse
import hashlib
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
SLAB = 512  # rows made at a time


def info_text(fmt, size, rows, columns):
    return ("DATATYPE: DATASET\nFIELDNAME: /data\nDATASIZE: %d\nDATAFORMAT: %s\n"
            "DIMS: [%d,%d]\n" % (size, fmt, rows, columns))


def float_rows(start, stop, columns):
    """Rows start to stop of the float field: a smooth surface (a wave on
    a slope, 10 to 60) with normal noise of 0.5, rounded to two decimals."""
    i = np.arange(start, stop, dtype=np.float64)[:, None]
    j = np.arange(columns, dtype=np.float64)[None, :]
    smooth = 20 + 10 * np.sin(i / 700) * np.cos(j / 900) + 0.002 * j
    noise = np.random.default_rng(start).normal(0, 0.5, smooth.shape)
    return np.round(smooth + noise, 2).astype("<f4")


def byte_row(row, columns):
    """One row of the byte field: a slow ramp plus noise of 0 to 15."""
    ramp = ((row // 16 + np.arange(columns) // 4096) % 200).astype(np.uint8)
    return ramp + np.random.default_rng(row).integers(0, 16, columns, dtype=np.uint8)


def make_float_field(work, rows, columns):
    with open(os.path.join(work, "field.data"), "wb") as raw:
        for start in range(0, rows, SLAB):
            raw.write(float_rows(start, min(rows, start + SLAB), columns).tobytes())
    with open(os.path.join(work, "field.info"), "w") as info:
        info.write(info_text("float", 4, rows, columns))
    with open(os.path.join(work, "import.conf"), "w") as conf:
        conf.write("PATH data\nINPUT-CLASS FP\nINPUT-SIZE 32\nINPUT-BYTE-ORDER LE\n"
                   "RANK 2\nDIMENSION-SIZES %d %d\nOUTPUT-CLASS FP\nOUTPUT-SIZE 32\n"
                   "OUTPUT-ARCHITECTURE IEEE\nOUTPUT-BYTE-ORDER LE\n"
                   "CHUNKED-DIMENSION-SIZES %d %d\nCOMPRESSION-TYPE GZIP\n"
                   "COMPRESSION-PARAM 6\n" % (rows, columns, rows, columns))


def measured(command, work, output, env=None):
    """Runs command once without its output file; wall time, peak MiB and
    processor time (user and system)."""
    path = os.path.join(work, output)
    if os.path.exists(path):
        os.remove(path)
    start = time.perf_counter()
    done = subprocess.run(["/usr/bin/time", "-v"] + command, cwd=work, env=env,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit("%s failed:\n%s" % (" ".join(command), done.stderr))
    kib = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", done.stderr).group(1))
    cpu = sum(float(re.search(r"%s time \(seconds\): ([\d.]+)" % kind, done.stderr).group(1))
              for kind in ("User", "System"))
    return elapsed, kib / 1024, cpu


def same_values(a, b):
    with h5py.File(a, "r") as fa, h5py.File(b, "r") as fb:
        da, db = fa["data"], fb["data"]
        return da.shape == db.shape and da.dtype == db.dtype and np.array_equal(da[()], db[()])


def stored_chunk_digest(path):
    with h5py.File(path, "r") as f:
        dataset = f["data"]
        _mask, chunk = dataset.id.read_direct_chunk((0,) * dataset.ndim)
        return hashlib.sha256(chunk).hexdigest(), dataset.chunks, dataset.compression_opts


def load():
    return open("/proc/loadavg").read().split()[:3]


def compare_write(build, work, runs):
    rows, columns = 8192, 16384
    print("making a float field of %dx%d (%d MiB) in %s ..." % (
        rows, columns, rows * columns * 4 // MIB, work), flush=True)
    make_float_field(work, rows, columns)
    field_mib = rows * columns * 4 / MIB
    qvpack = os.path.join(build, "tools", "qvpack", "qvpack")
    two = dict(os.environ, OMP_NUM_THREADS="2")
    programs = [
        ("qvpack", [qvpack, "-i", "field", "-o", "packed.h5"], "packed.h5", None),
        ("h5import", ["h5import", "field.data", "-c", "import.conf", "-o", "imported.h5"],
         "imported.h5", None),
        ("qvpack, 2 threads", [qvpack, "-i", "field", "-o", "packed2.h5"], "packed2.h5", two),
    ]
    print("load before: %s; cores: %d" % (" ".join(load()), os.cpu_count()), flush=True)
    times = {name: [] for name, *_ in programs}
    cpu = {name: [] for name, *_ in programs}
    peaks = {name: 0.0 for name, *_ in programs}
    for _ in range(runs):
        for name, command, output, env in programs:
            elapsed, peak, seconds = measured(command, work, output, env)
            times[name].append(elapsed)
            cpu[name].append(seconds)
            peaks[name] = max(peaks[name], peak)
    print("load after: %s" % " ".join(load()))
    sizes = {name: os.path.getsize(os.path.join(work, output)) for name, _, output, _ in programs}
    medians = {name: statistics.median(values) for name, values in times.items()}

    digest, chunks, level = stored_chunk_digest(os.path.join(work, "packed.h5"))
    digest2, _, _ = stored_chunk_digest(os.path.join(work, "packed2.h5"))
    packed, imported = (os.path.join(work, name) for name in ("packed.h5", "imported.h5"))
    checks = {
        "packed.h5 holds imported.h5's values": same_values(packed, imported),
        "packed2.h5 holds imported.h5's values": same_values(
            os.path.join(work, "packed2.h5"), imported),
        "packed.h5 is one chunk at level 6": chunks == (rows, columns) and level == 6,
        "every core and 2 threads store the same chunk": digest == digest2,
    }

    print("\nfield: %.0f MiB of float32, %d runs each (median wall time), %d cores\n" % (
        field_mib, runs, os.cpu_count()))
    print("| program | median time (s) | median CPU (s) | file (MiB) | peak memory (MiB) "
          "| all times (s) |")
    print("|---|---|---|---|---|---|")
    for name, *_ in programs:
        print("| %s | %.2f | %.1f | %.1f | %.0f | %s |" % (
            name, medians[name], statistics.median(cpu[name]), sizes[name] / MIB, peaks[name],
            " ".join("%.2f" % t for t in times[name])))
    # The budget of the slabs, and the deflated chunk HDF5 takes in one call.
    limit = 256 + sizes["qvpack"] / MIB
    many = medians["qvpack"] / medians["h5import"]
    pair = medians["qvpack, 2 threads"] / medians["h5import"]
    size_ratio = sizes["qvpack"] / sizes["h5import"]
    # (what, measured, limit, unit): each met when measured <= limit.
    targets = [
        ("time, every core / h5import", many, 0.12, ""),
        ("time, 2 threads / h5import", pair, 0.6, ""),
        ("file size / h5import's", size_ratio, 1.005, ""),
        ("peak memory, every core", peaks["qvpack"], limit, " MiB"),
        ("peak memory, 2 threads", peaks["qvpack, 2 threads"], limit, " MiB"),
    ]
    print("\n| target | measured | limit | |\n|---|---|---|---|")
    for what, value, bound, unit in targets:
        digits = 0 if unit else 4
        print("| %s | %.*f%s | %.*f%s | %s |" % (what, digits, value, unit, digits, bound, unit,
                                               "met" if value <= bound else "MISSED"))
    print()
    for label, same in checks.items():
        print("%s: %s" % (label, "yes" if same else "NO"))
    return all(checks.values())


def big_field(build, work):
    rows, columns = 4608, 1048576
    print("making a byte field of %dx%d (%.1f GiB) in %s ..." % (
        rows, columns, rows * columns / 2**30, work), flush=True)
    with open(os.path.join(work, "big.data"), "wb") as raw:
        for row in range(rows):
            raw.write(byte_row(row, columns).tobytes())
    with open(os.path.join(work, "big.info"), "w") as info:
        info.write(info_text("uchar", 1, rows, columns))
    tools = os.path.join(build, "tools")
    print("load before: %s; cores: %d" % (" ".join(load()), os.cpu_count()), flush=True)
    qvpack = [os.path.join(tools, "qvpack", "qvpack"), "-i", "big", "-o", "big.h5"]
    pack_time, pack_peak, _ = measured(qvpack, work, "big.h5")
    packed = os.path.join(work, "big.h5")
    with h5py.File(packed, "r", rdcc_nbytes=3 * 2**30, rdcc_nslots=101) as f:
        dataset = f["data"]
        shape, chunks, level = dataset.shape, dataset.chunks, dataset.compression_opts
        start = time.perf_counter()
        rows_same = all(np.array_equal(dataset[row], byte_row(row, columns))
                        for row in range(rows))
        read_time = time.perf_counter() - start
    qvunpack = [os.path.join(tools, "qvunpack", "qvunpack"), "-i", "big.h5", "-o", "back", "-f",
                "/data"]
    unpack_time, unpack_peak, _ = measured(qvunpack, work, "back.data")
    exported_same = subprocess.run(["cmp", "-s", os.path.join(work, "big.data"),
                                    os.path.join(work, "back.data")]).returncode == 0
    print("load after: %s" % " ".join(load()))
    print("\nqvpack: %.1f s, peak %.0f MiB, file %.1f MiB; shape %s, chunks %s, level %s" % (
        pack_time, pack_peak, os.path.getsize(packed) / MIB, shape, chunks, level))
    print("h5py, row by row: %.1f s, every row the same values: %s" % (
        read_time, "yes" if rows_same else "NO"))
    print("qvunpack: %.1f s, peak %.0f MiB, the same bytes as the input: %s" % (
        unpack_time, unpack_peak, "yes" if exported_same else "NO"))
    return rows_same and exported_same


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--big", action="store_true", help="write the 4.5 GiB byte field")
    parser.add_argument("--keep", help="work in this directory and leave the files there")
    args = parser.parse_args()
    work = args.keep or tempfile.mkdtemp(prefix="write-bench-")
    os.makedirs(work, exist_ok=True)
    build = os.path.abspath(args.build)
    ok = big_field(build, work) if args.big else compare_write(build, work, args.runs)
    if not args.keep:
        for name in os.listdir(work):
            os.remove(os.path.join(work, name))
        os.rmdir(work)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
