#!/usr/bin/python3
"""Times qvlook against qvunpack on one large float field.

Usage: /usr/bin/python3 bench/look/run.py BUILD_DIR [--rows N] [--cols N] [--runs N] [--keep DIR]

The script writes, with h5py, two files holding the same float field /data
of ROWS x COLS values (8192 x 16384 by default, 512 MiB): values with two
decimals, a smooth pattern plus noise, as a measured field looks. One file
stores it contiguous, the other chunked as h5py chooses and deflated at
level 4 (h5py's gzip 4). On each file it then runs, in turn, several times:

  qvlook -i FILE -f /data -o look.png
  qvunpack -i FILE -o unpacked -f /data

and prints the median wall time of each, the ratio qvlook / qvunpack, and
whether it meets the target (at most 1.3). It also prints the cores, the
worker threads and the load (uptime) before and after, since the machine
may be shared.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

import h5py
import numpy as np

SLAB_ROWS = 512


def field_slab(start, stop, cols, rng):
    y = np.arange(start, stop, dtype=np.float64)[:, None]
    x = np.arange(cols, dtype=np.float64)[None, :]
    smooth = 15.0 + 10.0 * np.sin(x / 900.0) * np.cos(y / 700.0) + y / 1000.0
    noise = rng.normal(0.0, 0.4, size=(stop - start, cols))
    return np.round(smooth + noise, 2).astype(np.float32)


def make_files(work, rows, cols):
    rng = np.random.default_rng(17)
    paths = {"contiguous": os.path.join(work, "contiguous.h5"),
             "chunked gzip 4": os.path.join(work, "chunked.h5")}
    with h5py.File(paths["contiguous"], "w") as plain, \
            h5py.File(paths["chunked gzip 4"], "w") as packed:
        a = plain.create_dataset("data", shape=(rows, cols), dtype="<f4")
        b = packed.create_dataset("data", shape=(rows, cols), dtype="<f4", chunks=True,
                                  compression="gzip", compression_opts=4)
        for start in range(0, rows, SLAB_ROWS):
            stop = min(rows, start + SLAB_ROWS)
            slab = field_slab(start, stop, cols, rng)
            a[start:stop] = slab
            b[start:stop] = slab
        chunks = b.chunks
    return paths, chunks


def wall_time(command, work):
    start = time.perf_counter()
    subprocess.run(command, cwd=work, stdout=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def uptime():
    return subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--rows", type=int, default=8192)
    parser.add_argument("--cols", type=int, default=16384)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--keep", help="work in this directory and leave the files there")
    args = parser.parse_args()

    work = args.keep or tempfile.mkdtemp(prefix="look-bench-")
    os.makedirs(work, exist_ok=True)
    mib = args.rows * args.cols * 4 / (1 << 20)
    print("making two files of a %d x %d float field (%.0f MiB) in %s ..."
          % (args.rows, args.cols, mib, work), flush=True)
    paths, chunks = make_files(work, args.rows, args.cols)
    tools = os.path.join(os.path.abspath(args.build), "tools")
    look = os.path.join(tools, "qvlook", "qvlook")
    unpack = os.path.join(tools, "qvunpack", "qvunpack")

    print("cores: %d, OMP_NUM_THREADS: %s" % (os.cpu_count(),
                                              os.environ.get("OMP_NUM_THREADS", "unset")))
    print("load before: %s" % uptime(), flush=True)
    results = []
    for label, path in paths.items():
        commands = {
            "qvlook": [look, "-i", path, "-f", "/data", "-o", "look.png"],
            "qvunpack": [unpack, "-i", path, "-o", "unpacked", "-f", "/data"],
        }
        for command in commands.values():  # warm the page cache
            wall_time(command, work)
        times = {name: [] for name in commands}
        for _ in range(args.runs):  # interleaved
            for name, command in commands.items():
                times[name].append(wall_time(command, work))
        medians = {name: statistics.median(values) for name, values in times.items()}
        results.append((label, medians, times))
    print("load after: %s" % uptime())

    print("\nfield: %d x %d float (%.0f MiB); chunks of the gzip file: %s; %d runs each\n"
          % (args.rows, args.cols, mib, chunks, args.runs))
    print("%-16s %12s %12s %8s  %s" % ("file", "qvlook (s)", "qvunpack (s)", "ratio", "target"))
    met = True
    for label, medians, _ in results:
        ratio = medians["qvlook"] / medians["qvunpack"]
        met = met and ratio <= 1.3
        print("%-16s %12.3f %12.3f %8.2f  %s" % (label, medians["qvlook"], medians["qvunpack"],
                                                ratio, "met" if ratio <= 1.3 else "MISSED"))
    if not args.keep:
        for name in os.listdir(work):
            os.remove(os.path.join(work, name))
        os.rmdir(work)
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
