#!/usr/bin/python3
"""Times qvcore.read(..., isolated=True) against the same read in this
process, interleaved (A B A B) in one run on warm files:

  a scalar of a tiny file: the cost a call of the sealed child adds
  the realistic 512 MiB float field of bench/python/run.py in h5py's gzip-4
      chunks (ROWS x COLS): the ratio on a large field
  a 1 % slab and [::4, ::4] of that field through qvcore.open(...,
      isolated=True) against the File in this process (figures only)

It prints the medians (wall, and the user+sys CPU time of this process and
its children, and the sys part of it: the shared memory's pages are made
and freed by the system), the extra milliseconds a call and the ratio, with
the cores and the load average, and checks the values equal. Each call's
time takes in the freeing of the array it gave.

Usage: /usr/bin/python3 bench/python/isolated.py BUILD_DIR [--runs 7] [--small-runs 41]
           [--rows 8192] [--cols 16384] [--keep DIR]
"""
import argparse
import importlib.util
import os
import statistics
import sys
import tempfile
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
EXTRA_MS_TARGET = 30.0
RATIO_TARGET = 1.2


def python_bench_module():
    found = importlib.util.spec_from_file_location("python_bench", os.path.join(HERE, "run.py"))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def cpu_seconds():
    """The user+sys and the sys CPU seconds of this process and its
    children so far."""
    own = os.times()
    system = own.system + own.children_system
    return own.user + own.children_user + system, system


def interleaved(calls, runs):
    """Median wall and CPU seconds of each call, run in turn."""
    walls = {name: [] for name in calls}
    cpus = {name: [] for name in calls}
    for _ in range(runs):
        for name, call in calls.items():
            cpu, wall = cpu_seconds(), time.perf_counter()
            call()  # the array freed too, inside the time: its memory's cost
            walls[name].append(time.perf_counter() - wall)
            cpus[name].append(tuple(after - before for after, before in zip(cpu_seconds(), cpu)))
    return ({name: statistics.median(v) for name, v in walls.items()},
            {name: tuple(statistics.median(part) for part in zip(*v))
             for name, v in cpus.items()})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--small-runs", type=int, default=41)
    parser.add_argument("--rows", type=int, default=8192)
    parser.add_argument("--cols", type=int, default=16384)
    parser.add_argument("--keep")
    args = parser.parse_args()
    sys.path.insert(0, os.path.join(os.path.abspath(args.build), "python"))
    import h5py
    import qvcore

    threads = os.environ.get("OMP_NUM_THREADS") or str(len(os.sched_getaffinity(0)))
    print("qvcore from %s, %s threads, load average %.2f %.2f %.2f"
          % (os.path.dirname(qvcore.__file__), threads, *os.getloadavg()))
    work = tempfile.TemporaryDirectory(prefix="qvisolated-", dir=args.keep)
    tiny = os.path.join(work.name, "tiny.h5")
    with h5py.File(tiny, "w") as f:
        f["scalar"] = np.float64(2.75)
    big = os.path.join(work.name, "gzip4.h5")
    python_bench_module().make_field(big, args.rows, args.cols,
                                     {"chunks": True, "compression": "gzip",
                                      "compression_opts": 4})
    met = True
    big_label = "%d MiB gzip 4" % (args.rows * args.cols * 4 >> 20)
    for label, path, runs in (("tiny scalar", tiny, args.small_runs),
                              (big_label, big, args.runs)):
        ours, theirs = qvcore.read(path, "/" + ("scalar" if path == tiny else "data"),
                                   isolated=True), None
        field = "/scalar" if path == tiny else "/data"
        theirs = qvcore.read(path, field)
        same = ours.dtype == theirs.dtype and np.array_equal(ours, theirs)
        del ours, theirs
        walls, cpus = interleaved({"isolated": lambda: qvcore.read(path, field, isolated=True),
                                   "in-process": lambda: qvcore.read(path, field)}, runs)
        extra = (walls["isolated"] - walls["in-process"]) * 1000
        ratio = walls["isolated"] / walls["in-process"]
        if path == tiny:
            verdict = "target <= %.0f ms more, %s" % (EXTRA_MS_TARGET, "met" if extra <= EXTRA_MS_TARGET else "not met")
            met = met and extra <= EXTRA_MS_TARGET
        else:
            verdict = "target <= %.1f x, %s" % (RATIO_TARGET, "met" if ratio <= RATIO_TARGET else "not met")
            met = met and ratio <= RATIO_TARGET
        print("%s: isolated %.4f s (cpu %.3f s, sys %.3f s), in-process %.4f s (cpu %.3f s, "
              "sys %.3f s); %.1f ms more a call, %.3f x; %s; values %s"
              % (label, walls["isolated"], *cpus["isolated"], walls["in-process"],
                 *cpus["in-process"], extra, ratio, verdict, "equal" if same else "DIFFER"))
        met = met and same
    # The same field through qvcore.open(..., isolated=True): a slab of 1 %
    # of it and every 4th value of both dimensions (covering slabs of at
    # most 64 MiB, each read in a child of its own), against the File in
    # this process. Figures only: the targets are the read's.
    rows, cols = args.rows // 10, args.cols // 10
    for label, key in (("File slab of 1 %", (slice(rows, 2 * rows), slice(cols, 2 * cols))),
                       ("File [::4, ::4]", (slice(None, None, 4), slice(None, None, 4)))):
        isolated, in_process = qvcore.open(big, isolated=True)["data"], qvcore.open(big)["data"]
        same = np.array_equal(isolated[key], in_process[key])
        walls, cpus = interleaved({"isolated": lambda: isolated[key],
                                   "in-process": lambda: in_process[key]}, args.runs)
        print("%s: isolated %.4f s (cpu %.3f s, sys %.3f s), in-process %.4f s (cpu %.3f s, "
              "sys %.3f s); %.1f ms more a call, %.3f x; values %s"
              % (label, walls["isolated"], *cpus["isolated"], walls["in-process"],
                 *cpus["in-process"], (walls["isolated"] - walls["in-process"]) * 1000,
                 walls["isolated"] / walls["in-process"], "equal" if same else "DIFFER"))
        met = met and same
    print("load average %.2f %.2f %.2f" % os.getloadavg())
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
