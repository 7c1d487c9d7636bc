#!/usr/bin/python3
"""Times the programs on a tiny file against the HDF5 tools, and a 1 % slab
of a 512 MiB gzip-4 field against its whole export.

Usage: /usr/bin/python3 bench/startup/run.py BUILD_DIR [--runs N] [--keep DIR]
                                              [--rows 8192] [--cols 16384]
                                              [--many-chunks]

h5py writes a file of one dataset /x of 10 float32 values, and bench/read's
field (ROWS x COLS float32, smooth waves plus noise, in h5py's chunks with
gzip 4; 512 MiB by default) into --keep (made once; a later run with the
same --keep uses it again). Then, in pairs run after run (A B A B, every
run writing a new output),

  qvunpack -i tiny.h5 -o out -f /x       against  h5dump -d /x -b NATIVE -o x.bin tiny.h5
  qvshow tiny.h5                         against  h5ls -r tiny.h5

and, on the field, qvunpack's export of rows ROWS/2 to ROWS/2 + ROWS/100
(`-s R,0 -c N,COLS`) against its whole export. It prints the medians, the
median of the ratios pair by pair, the user + system time of each (from
the children's resource use) and whether the targets are met: on the tiny
file each program at most 1.0 x its peer, the slab at most 0.05 x the
whole export; with 2 cores or fewer, each at most 2 x that. The threads are
those of OMP_NUM_THREADS where it is set, otherwise the CPUs this process
may use; run it under `taskset -c 0,1` with OMP_NUM_THREADS=2 for the
figures on 2 cores. The load average is printed before and after.

With --many-chunks, bench/chunks' million-chunk field (10000 x 10000
float32 in gzip chunks of 10 x 10, the earliest file format) is made too,
and qvunpack's export of 1 % of its rows is paired with its whole export:
target 0.02 (0.04 on 2 cores).
"""

import argparse
import importlib.util
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import h5py
import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
MIB = 1024 * 1024
TINY_TARGET = 1.0
SLAB_TARGET = 0.05
MANY_CHUNKS_SLAB_TARGET = 0.02
MANY_CHUNKS_SIDE = 10000


def sibling_bench(folder):
    found = importlib.util.spec_from_file_location(folder + "_bench",
                                                   os.path.join(HERE, "..", folder, "run.py"))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def read_bench():
    return sibling_bench("read")


def make_tiny(path):
    with h5py.File(path, "w") as f:
        f["x"] = np.arange(10, dtype="<f4")


def make_field(path, rows, cols):
    rng = np.random.default_rng(12)
    field_rows = read_bench().field_rows
    with h5py.File(path + ".part", "w") as f:
        d = f.create_dataset("data", shape=(rows, cols), dtype="<f4", chunks=True,
                             compression="gzip", compression_opts=4)
        step = max(1, (64 * MIB) // (4 * cols))
        for start in range(0, rows, step):
            stop = min(rows, start + step)
            d[start:stop] = field_rows(rows, cols, start, stop, rng)
    os.rename(path + ".part", path)


def timed(command, work, outputs):
    """Wall time and user + system time of one run, its outputs removed
    first."""
    for name in outputs:
        path = os.path.join(work, name)
        if os.path.exists(path):
            os.remove(path)
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    done = subprocess.run(command, cwd=work, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if done.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(command), done.stderr))
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu


def paired(first, second, work, runs):
    """Runs first and second in turn; their medians (wall, cpu) and the
    median of the wall-time ratios first / second."""
    times = {0: [], 1: []}
    ratios = []
    for _ in range(runs):
        a = timed(first[0], work, first[1])
        b = timed(second[0], work, second[1])
        times[0].append(a)
        times[1].append(b)
        ratios.append(a[0] / b[0])
    medians = [(statistics.median(t[0] for t in times[i]),
                statistics.median(t[1] for t in times[i])) for i in (0, 1)]
    return medians, statistics.median(ratios)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=101)
    parser.add_argument("--slab-runs", type=int, default=5)
    parser.add_argument("--rows", type=int, default=8192)
    parser.add_argument("--cols", type=int, default=16384)
    parser.add_argument("--keep", help="make the files here once and leave them there")
    parser.add_argument("--many-chunks", action="store_true",
                        help="pair the 1 %% slab of the million-chunk field with its export too")
    args = parser.parse_args()
    tools = os.path.join(os.path.abspath(args.build), "tools")
    qvunpack = os.path.join(tools, "qvunpack", "qvunpack")
    qvshow = os.path.join(tools, "qvshow", "qvshow")
    work = args.keep or tempfile.mkdtemp(prefix="qv-startup-")
    os.makedirs(work, exist_ok=True)
    try:
        cores = len(os.sched_getaffinity(0))
        threads = os.environ.get("OMP_NUM_THREADS") or str(cores)
        print("threads: %s (of %d CPUs); load average before: %s"
              % (threads, cores, " ".join("%.2f" % v for v in os.getloadavg())))
        scale = 2 if cores <= 2 else 1
        make_tiny(os.path.join(work, "tiny.h5"))
        field = "gzip4-%dx%d.h5" % (args.rows, args.cols)
        if not os.path.exists(os.path.join(work, field)):
            make_field(os.path.join(work, field), args.rows, args.cols)
        unpack = ([qvunpack, "-i", "tiny.h5", "-o", "out", "-f", "/x"], ["out.data", "out.info"])
        dump = (["h5dump", "-d", "/x", "-b", "NATIVE", "-o", "x.bin", "tiny.h5"], ["x.bin"])
        show = ([qvshow, "tiny.h5"], [])
        ls = (["h5ls", "-r", "tiny.h5"], [])
        slab_rows = max(1, args.rows // 100)
        slab = ([qvunpack, "-i", field, "-o", "slab", "-f", "/data", "-s",
                 "%d,0" % (args.rows // 2), "-c", "%d,%d" % (slab_rows, args.cols)],
                ["slab.data", "slab.info"])
        whole = ([qvunpack, "-i", field, "-o", "whole", "-f", "/data"],
                 ["whole.data", "whole.info"])
        pairs = [("qvunpack / h5dump -d /x -b NATIVE -o, tiny file", unpack, dump, args.runs,
                  TINY_TARGET),
                 ("qvshow / h5ls -r, tiny file", show, ls, args.runs, TINY_TARGET),
                 ("1 % slab / whole export, gzip-4 field", slab, whole, args.slab_runs,
                  SLAB_TARGET)]
        if args.many_chunks:
            side = MANY_CHUNKS_SIDE
            chunked = "chunks-%d-earliest.h5" % side
            if not os.path.exists(os.path.join(work, chunked)):
                sibling_bench("chunks").make_field(os.path.join(work, chunked), side, "earliest")
            pairs.append(("1 % slab / whole export, million-chunk field",
                          ([qvunpack, "-i", chunked, "-o", "slab", "-f", "/data", "-s",
                            "%d,0" % (side // 2), "-c", "%d,%d" % (side // 100, side)],
                           ["slab.data", "slab.info"]),
                          ([qvunpack, "-i", chunked, "-o", "whole", "-f", "/data"],
                           ["whole.data", "whole.info"]),
                          args.slab_runs, MANY_CHUNKS_SLAB_TARGET))
        rows = []
        met = True
        for label, first, second, runs, target in pairs:
            (a, b), ratio = paired(first, second, work, runs)
            ok = ratio <= target * scale
            met = met and ok
            rows.append("| %s | %d | %.2f | %.2f | %.2f | %.2f | %.3f | %.2f, %s |"
                        % (label, runs, a[0] * 1000, a[1] * 1000, b[0] * 1000, b[1] * 1000,
                           ratio, target * scale, "met" if ok else "MISSED"))
        for name in ("slab.data", "slab.info", "whole.data", "whole.info"):
            if os.path.exists(os.path.join(work, name)):
                os.remove(os.path.join(work, name))
        print("load average after: %s" % " ".join("%.2f" % v for v in os.getloadavg()))
        print()
        print("| pair | runs | ours wall ms | ours cpu ms | peer wall ms | peer cpu ms | "
              "median ratio | target |")
        print("|---|---|---|---|---|---|---|---|")
        for row in rows:
            print(row)
        print()
        print("all targets met" if met else "some targets missed")
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
