#!/usr/bin/python3
"""Times qvcore.write against h5py's create_dataset with gzip 6, in one
Python process, on the same array: the realistic 512 MiB float field of
bench/read/run.py (smooth waves plus noise, two decimals, ROWS x COLS).

Usage: /usr/bin/python3 bench/python/write.py BUILD_DIR [--runs 3] [--rows 8192]
           [--cols 16384] [--keep DIR]

Writers, each run in turn (A B C A B C ...), to files in the same directory:
  qvcore.write(path, {"data": a}, level=6)      one chunk, deflated on every core
  h5py, one chunk   create_dataset(..., data=a, chunks=a.shape, compression="gzip",
                    compression_opts=6)
  h5py, chunks=True the same with h5py's own chunks
It prints the median wall times, the ratios of qvcore.write to each
(against the targets, which on 2 cores or fewer are 4 x as large, at most
1.0), the files' sizes (qvcore's against h5py's one chunk), and the peak
resident memory of a fresh process that makes the array and writes it once
(VmHWM, the interpreter and libraries included, its high-water mark cleared
once the array is made) less the array's size, with that write's CPU time.
The threads are those of OMP_NUM_THREADS where set, else the CPUs this
process may use.
"""
import argparse
import gc
import importlib.util
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

MIB = 1 << 20
HERE = os.path.dirname(os.path.abspath(__file__))
# Ratio targets of qvcore.write's time to each peer's (on 2 cores or fewer
# each at most 4 x its own and at most 1.0), and the file size.
TARGETS = {"h5py, one chunk": 0.15, "h5py, chunks=True": 0.3}
FEW_CORES, FEW_CORES_SCALE = 2, 4
SIZE_TARGET = 1.005
PEAK_MARGIN_MIB = 256


def field(rows, cols):
    found = importlib.util.spec_from_file_location("read_bench",
                                                  os.path.join(HERE, "..", "read", "run.py"))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module.field_rows(rows, cols, 0, rows, np.random.default_rng(12)).astype("<f4")


def by_h5py(path, array, chunks):
    import h5py
    with h5py.File(path, "w") as f:
        f.create_dataset("data", data=array, chunks=chunks, compression="gzip",
                         compression_opts=6)


def peak_kib():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise RuntimeError("no VmHWM")


def write_once(build, path, rows, cols):
    """A fresh process's side of the peak: the array made, then written."""
    sys.path.insert(0, os.path.join(os.path.abspath(build), "python"))
    import qvcore
    array = field(rows, cols)
    gc.collect()
    # The peak from here on: making the field took temporaries of its own.
    with open("/proc/self/clear_refs", "w") as clear:
        clear.write("5")
    before = peak_kib()
    started = os.times()
    qvcore.write(path, {"data": array}, level=6)
    ended = os.times()
    print(before, peak_kib(), array.nbytes, ended.user - started.user,
          ended.system - started.system)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--rows", type=int, default=8192)
    parser.add_argument("--cols", type=int, default=16384)
    parser.add_argument("--keep")
    parser.add_argument("--peak-of", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.peak_of:
        write_once(args.build, args.peak_of, args.rows, args.cols)
        return 0
    sys.path.insert(0, os.path.join(os.path.abspath(args.build), "python"))
    import h5py
    import qvcore

    threads = os.environ.get("OMP_NUM_THREADS") or str(len(os.sched_getaffinity(0)))
    scale = FEW_CORES_SCALE if min(int(threads), len(os.sched_getaffinity(0))) <= FEW_CORES else 1
    targets = {name: min(scale * target, 1.0) for name, target in TARGETS.items()}
    print("qvcore from %s, %s threads, load average %.2f %.2f %.2f"
          % (os.path.dirname(qvcore.__file__), threads, *os.getloadavg()))
    work = tempfile.TemporaryDirectory(prefix="qvwrite-", dir=args.keep)
    array = field(args.rows, args.cols)
    paths = {name: os.path.join(work.name, name.replace(" ", "").replace(",", "_") + ".h5")
             for name in ("qvcore.write", *TARGETS)}
    writers = {"qvcore.write": lambda path: qvcore.write(path, {"data": array}, level=6),
               "h5py, one chunk": lambda path: by_h5py(path, array, array.shape),
               "h5py, chunks=True": lambda path: by_h5py(path, array, True)}
    times = {name: [] for name in writers}
    for _ in range(args.runs):
        for name, write in writers.items():
            started = time.perf_counter()
            write(paths[name])
            times[name].append(time.perf_counter() - started)
    with h5py.File(paths["qvcore.write"], "r") as f:
        same = np.array_equal(f["data"][...], array)
    medians = {name: statistics.median(values) for name, values in times.items()}
    met = same
    print("%d runs, values read back by h5py %s" % (args.runs, "equal" if same else "DIFFER"))
    for name, seconds in medians.items():
        print("  %-18s %7.3f s" % (name, seconds))
    for name, target in targets.items():
        ratio = medians["qvcore.write"] / medians[name]
        met = met and ratio <= target
        print("qvcore.write / %s: %.3f (target %.2f: %s)"
              % (name, ratio, target, "met" if ratio <= target else "NOT met"))
    size = os.path.getsize(paths["qvcore.write"]) / os.path.getsize(paths["h5py, one chunk"])
    met = met and size <= SIZE_TARGET
    print("file: %.1f MiB against h5py's one chunk %.1f MiB (chunks=True %.1f): %.4f "
          "(target %.3f: %s)" % (os.path.getsize(paths["qvcore.write"]) / MIB,
                                 os.path.getsize(paths["h5py, one chunk"]) / MIB,
                                 os.path.getsize(paths["h5py, chunks=True"]) / MIB, size,
                                 SIZE_TARGET, "met" if size <= SIZE_TARGET else "NOT met"))
    done = subprocess.run([sys.executable, os.path.abspath(__file__), args.build, "--rows",
                           str(args.rows), "--cols", str(args.cols), "--peak-of",
                           os.path.join(work.name, "peak.h5")],
                          check=True, capture_output=True, text=True)
    before, peak, nbytes, user, system = (float(word) for word in done.stdout.split())
    above = peak / 1024.0 - nbytes / MIB
    met = met and above <= PEAK_MARGIN_MIB
    print("peak: the array + %.0f MiB (the process with the array made: + %.0f MiB; target "
          "+ %d MiB: %s); that write's CPU time %.2f s user + %.2f s system"
          % (above, before / 1024.0 - nbytes / MIB, PEAK_MARGIN_MIB,
             "met" if above <= PEAK_MARGIN_MIB else "NOT met", user, system))
    print("load average after %.2f %.2f %.2f" % os.getloadavg())
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
