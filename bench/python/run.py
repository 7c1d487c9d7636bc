#!/usr/bin/python3
"""Times qvcore.read against h5py's f['data'][...] in one Python process,
warm, on the same files: the 512 MiB realistic float field in h5py's chunks
with gzip 4, and a 1 GiB contiguous float field. It also measures, for each
read, how far the process's peak resident memory rose above where it was,
against the array's size.

Usage: /usr/bin/python3 bench/python/run.py BUILD_DIR [--runs N] [--keep DIR]
                                            [--rows N] [--cols N]

The fields are those of bench/read/run.py (smooth waves plus noise, two
decimals), ROWS x COLS (8192 x 16384, 512 MiB) for the gzip-4 field and
twice as many rows for the contiguous one. Each run reads every file with
both readers in turn (interleaved), opening the file anew each time, after
one untimed read of each to warm the page cache. The peak memory is the
kernel's high-water mark of the process (VmHWM), reset before each read
(/proc/self/clear_refs) with no earlier array alive. The threads are those of
OMP_NUM_THREADS where it is set, otherwise the CPUs this process may use.
"""

import argparse
import ctypes
import gc
import importlib.util
import os
import statistics
import sys
import tempfile
import time

import h5py
import numpy as np

MIB = 1024 * 1024
HERE = os.path.dirname(os.path.abspath(__file__))

# layout, file, h5py's create_dataset options, rows factor, time ratio target
FIELDS = [
    ("h5py chunks, gzip 4", "gzip4.h5",
     {"chunks": True, "compression": "gzip", "compression_opts": 4}, 1, 0.25),
    ("contiguous", "contiguous.h5", {}, 2, 1.0),
]
MEMORY_MARGIN_MIB = 64
LIBC = ctypes.CDLL(None)


def read_bench_module():
    found = importlib.util.spec_from_file_location("read_bench",
                                                  os.path.join(HERE, "..", "read", "run.py"))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def make_field(path, rows, cols, options):
    field_rows = read_bench_module().field_rows
    rng = np.random.default_rng(12)
    with h5py.File(path, "w") as f:
        data = f.create_dataset("data", shape=(rows, cols), dtype="<f4", **options)
        step = max(1, (64 * MIB) // (4 * cols))
        for start in range(0, rows, step):
            stop = min(rows, start + step)
            data[start:stop] = field_rows(rows, cols, start, stop, rng)


def by_h5py(path):
    with h5py.File(path, "r") as f:
        return f["data"][...]


def peak_kib():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise RuntimeError("no VmHWM")


def current_kib():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise RuntimeError("no VmRSS")


def peak_rise_mib(read, path):
    """How far the peak resident memory rises above the resident memory
    before the read, while read(path) runs and its array is alive."""
    gc.collect()
    LIBC.malloc_trim(0)  # freed memory the allocator kept is not counted before
    with open("/proc/self/clear_refs", "w") as clear:
        clear.write("5")
    before = current_kib()
    array = read(path)
    rise = (peak_kib() - before) / 1024.0
    size = array.nbytes / MIB
    del array
    gc.collect()
    return rise, size


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--rows", type=int, default=8192)
    parser.add_argument("--cols", type=int, default=16384)
    parser.add_argument("--keep")
    args = parser.parse_args()
    sys.path.insert(0, os.path.join(os.path.abspath(args.build), "python"))
    import qvcore

    threads = os.environ.get("OMP_NUM_THREADS") or str(len(os.sched_getaffinity(0)))
    print("qvcore from %s, %s threads, load average %.2f %.2f %.2f"
          % (os.path.dirname(qvcore.__file__), threads, *os.getloadavg()))
    work = tempfile.TemporaryDirectory(prefix="qvpython-", dir=args.keep)
    readers = [("qvcore.read", lambda path: qvcore.read(path, "/data")), ("h5py", by_h5py)]
    met = True
    for name, file_name, options, factor, target in FIELDS:
        path = os.path.join(work.name, file_name)
        make_field(path, args.rows * factor, args.cols, options)
        ours, theirs = qvcore.read(path, "/data"), by_h5py(path)
        same = ours.dtype == theirs.dtype and np.array_equal(ours, theirs)
        del ours, theirs
        gc.collect()
        times = {reader: [] for reader, _ in readers}
        for _ in range(args.runs):
            for reader, read in readers:
                started = time.perf_counter()
                array = read(path)
                times[reader].append(time.perf_counter() - started)
                del array
                gc.collect()
        rise, size = peak_rise_mib(readers[0][1], path)
        h5py_rise, _ = peak_rise_mib(readers[1][1], path)
        ours, theirs = (statistics.median(times[r]) for r, _ in readers)
        ratio = ours / theirs
        print("\n%.0f MiB field, %s (%.0f MiB stored), values equal to h5py's: %s"
              % (args.rows * factor * args.cols * 4 / MIB, name, os.path.getsize(path) / MIB,
                 same))
        for reader, _ in readers:
            values = sorted(times[reader])
            print("  %-12s median %.3f s (min %.3f, max %.3f)"
                  % (reader, statistics.median(values), values[0], values[-1]))
        print("  ratio %.3f (target <= %.2f): %s" % (ratio, target, "met" if ratio <= target
                                                     else "NOT met"))
        print("  peak memory rise: qvcore.read %.0f MiB for a %.0f MiB array "
              "(target <= %.0f MiB): %s; h5py %.0f MiB"
              % (rise, size, size + MEMORY_MARGIN_MIB,
                 "met" if rise <= size + MEMORY_MARGIN_MIB else "NOT met", h5py_rise))
        met = met and same and ratio <= target and rise <= size + MEMORY_MARGIN_MIB
        os.remove(path)
    print("\nload average after: %.2f %.2f %.2f" % os.getloadavg())
    print("every target met" if met else "some target NOT met")
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
