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
one untimed read of each to warm the page cache. The peak memory is that of
a fresh process for each reader and file, which reads the field once and
ends: the high-water mark of its resident memory (VmHWM: the interpreter,
NumPy and the reader's own libraries included; ru_maxrss would carry this
process's size over the fork); the target is that of qvcore.read, less the
array's size. The
threads are those of OMP_NUM_THREADS where it is set, otherwise the CPUs this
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

MIB = 1024 * 1024
HERE = os.path.dirname(os.path.abspath(__file__))

# layout, file, h5py's create_dataset options, rows factor, time ratio target
FIELDS = [
    ("h5py chunks, gzip 4", "gzip4.h5",
     {"chunks": True, "compression": "gzip", "compression_opts": 4}, 1, 0.25),
    ("contiguous", "contiguous.h5", {}, 2, 1.0),
]
MEMORY_MARGIN_MIB = 64


def read_bench_module():
    found = importlib.util.spec_from_file_location("read_bench",
                                                  os.path.join(HERE, "..", "read", "run.py"))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def make_field(path, rows, cols, options):
    import h5py
    field_rows = read_bench_module().field_rows
    rng = np.random.default_rng(12)
    with h5py.File(path, "w") as f:
        data = f.create_dataset("data", shape=(rows, cols), dtype="<f4", **options)
        step = max(1, (64 * MIB) // (4 * cols))
        for start in range(0, rows, step):
            stop = min(rows, start + step)
            data[start:stop] = field_rows(rows, cols, start, stop, rng)


def by_h5py(path):
    # Imported where used: the fresh process that measures qvcore.read's
    # peak memory loads neither h5py nor its libraries.
    import h5py
    with h5py.File(path, "r") as f:
        return f["data"][...]


def peak_in_fresh_process(build, reader, path):
    """The peak resident memory (MiB) of a fresh process that reads the
    field at path once with reader ("qvcore" or "h5py"), with the memory it
    had before the read and the array's size."""
    done = subprocess.run([sys.executable, os.path.abspath(__file__), build, "--peak-of", reader,
                           path], check=True, capture_output=True, text=True)
    before, peak, size = (int(word) for word in done.stdout.split())
    return before / 1024.0, peak / 1024.0, size / MIB


def peak_kib():
    """The high-water mark of this process's resident memory, in KiB."""
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise RuntimeError("no VmHWM")


def read_once(build, reader, path):
    """The child's side of peak_in_fresh_process: prints its peak resident
    memory (KiB) before and after the read, and the array's bytes."""
    if reader == "qvcore":
        sys.path.insert(0, os.path.join(os.path.abspath(build), "python"))
        import qvcore
        read = lambda: qvcore.read(path, "/data")
    else:
        read = lambda: by_h5py(path)
    before = peak_kib()
    array = read()
    peak = peak_kib()
    print(before, peak, array.nbytes)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--rows", type=int, default=8192)
    parser.add_argument("--cols", type=int, default=16384)
    parser.add_argument("--keep")
    parser.add_argument("--peak-of", nargs=2, metavar=("READER", "FILE"), help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.peak_of:
        read_once(args.build, *args.peak_of)
        return 0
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
        before, peak, size = peak_in_fresh_process(args.build, "qvcore", path)
        h5py_before, h5py_peak, _ = peak_in_fresh_process(args.build, "h5py", path)
        above = peak - size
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
        print("  peak memory of a fresh process: qvcore.read %.0f MiB (%.0f before the read), "
              "h5py %.0f MiB (%.0f before)" % (peak, before, h5py_peak, h5py_before))
        print("  qvcore.read peak above the %.0f MiB array %.0f MiB (target <= %d): %s"
              % (size, above, MEMORY_MARGIN_MIB,
                 "met" if above <= MEMORY_MARGIN_MIB else "NOT met"))
        met = met and same and ratio <= target and above <= MEMORY_MARGIN_MIB
        os.remove(path)
    print("\nload average after: %.2f %.2f %.2f" % os.getloadavg())
    print("every target met" if met else "some target NOT met")
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
