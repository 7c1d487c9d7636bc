#!/usr/bin/python3
"""Times qvunpack against h5py on fields of many small chunks: 3000 x 3000
and 10000 x 10000 float32 in gzip chunks of 10 x 10 (90,000 and 1,000,000
chunks), each in the earliest and the latest file format.

Usage: /usr/bin/python3 bench/chunks/run.py BUILD_DIR [--runs N] [--keep DIR]
                                            [--sizes 3000,10000]

BUILD_DIR is a build with -DQV_BUILD_BENCH=ON (for bench/chunks'
chunk_walk_bench, which times the library's walk of the index alone). The
values are bench/read's: smooth waves plus noise, two decimals. h5py writes
the files once into --keep (they take about 1.5 GB and some minutes); a
later run with the same --keep uses them again. Each run, every program
writing a new output, times

  qvunpack -i FILE -o out -f /data                   (the whole field)
  qvunpack -i FILE -o slab -f /data -s R,0 -c N,COLS (a slab of 1 % of rows)
  python3 -c "f = h5py.File(FILE); f['data'][...].tofile('peer.data')"
  chunk_walk_bench FILE /data                        (the walk alone)

and prints the median wall times, the ratios, qvunpack's peak resident
memory (from /usr/bin/time -v), whether the exported bytes equal h5py's,
and whether the targets are met. The threads are those of OMP_NUM_THREADS
where it is set, otherwise the CPUs this process may use; the machine's
load average is printed before and after.
"""

import argparse
import importlib.util
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import h5py

HERE = os.path.dirname(os.path.abspath(__file__))
MIB = 1024 * 1024
READ_BY_H5PY = "import sys, h5py\nwith h5py.File(sys.argv[1], 'r') as f:\n" \
               "    f['data'][...].tofile('peer.data')\n"
CHUNK = (10, 10)
# Targets for 8 threads or more; on 2 cores each may be 4 times as much.
WHOLE_TARGET = 0.25   # qvunpack / h5py's whole read
SLAB_TARGET = 0.02    # a 1 % slab / qvunpack's whole export
WALK_TARGET = 1.0     # seconds for the million-chunk walk


def read_bench():
    found = importlib.util.spec_from_file_location("read_bench",
                                                   os.path.join(HERE, "..", "read", "run.py"))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def make_field(path, side, libver):
    import numpy as np
    rng = np.random.default_rng(12)
    rows = read_bench().field_rows
    with h5py.File(path + ".part", "w", libver=libver) as f:
        d = f.create_dataset("data", shape=(side, side), dtype="<f4", chunks=CHUNK,
                             compression="gzip")
        step = 500
        for start in range(0, side, step):
            stop = min(side, start + step)
            d[start:stop] = rows(side, side, start, stop, rng)
    os.rename(path + ".part", path)


def timed(command, work):
    """Wall time and peak resident memory (MiB) of one run."""
    start = time.perf_counter()
    done = subprocess.run(["/usr/bin/time", "-v"] + command, cwd=work,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    wall = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(command), done.stderr))
    kib = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", done.stderr).group(1))
    return wall, kib / 1024, done.stdout


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--sizes", default="3000,10000")
    parser.add_argument("--keep", help="make the files here once and leave them there")
    args = parser.parse_args()

    work = args.keep or tempfile.mkdtemp(prefix="chunks-bench-")
    os.makedirs(work, exist_ok=True)
    build = os.path.abspath(args.build)
    qvunpack = os.path.join(build, "tools", "qvunpack", "qvunpack")
    walker = os.path.join(build, "bench", "chunks", "chunk_walk_bench")
    cases = []
    for side in (int(s) for s in args.sizes.split(",")):
        for libver in ("earliest", "latest"):
            name = "field-%d-%s.h5" % (side, libver)
            if not os.path.exists(os.path.join(work, name)):
                make_field(os.path.join(work, name), side, libver)
            cases.append((side, libver, name))

    threads = os.environ.get("OMP_NUM_THREADS") or str(len(os.sched_getaffinity(0)))
    print("threads: %s (of %d CPUs); load average before: %.2f %.2f %.2f"
          % ((threads, os.cpu_count()) + os.getloadavg()))
    scale = 1.0 if int(threads) >= 8 else 4.0
    rows = []
    met = True
    for side, libver, name in cases:
        slab_rows = max(1, side // 100)
        slab_start = side // 2
        commands = {
            "whole": ([qvunpack, "-i", name, "-o", "out", "-f", "/data"], ["out.data", "out.info"]),
            "slab": ([qvunpack, "-i", name, "-o", "slab", "-f", "/data", "-s",
                      "%d,0" % slab_start, "-c", "%d,%d" % (slab_rows, side)],
                     ["slab.data", "slab.info"]),
            "h5py": ([sys.executable, "-c", READ_BY_H5PY, name], ["peer.data"]),
            "walk": ([walker, name, "/data", "1"], []),
        }
        times = {key: [] for key in commands}
        peaks = {key: [] for key in commands}
        walked = None
        for run in range(args.runs + 1):  # the first run warms the cache and is not counted
            for key, (command, outputs) in commands.items():
                for output in outputs:
                    if os.path.exists(os.path.join(work, output)):
                        os.remove(os.path.join(work, output))
                wall, peak, out = timed(command, work)
                if key == "walk":
                    walked = re.search(r"chunks (\d+) walk ([0-9.]+) s", out)
                    wall = float(walked.group(2))
                if run > 0:
                    times[key].append(wall)
                    peaks[key].append(peak)
            if run == 0:
                equal = subprocess.run(["cmp", "-s", os.path.join(work, "out.data"),
                                        os.path.join(work, "peer.data")]).returncode == 0
        whole = statistics.median(times["whole"])
        peer = statistics.median(times["h5py"])
        slab = statistics.median(times["slab"])
        walk = statistics.median(times["walk"])
        field_mib = side * side * 4 / MIB
        stored = os.path.getsize(os.path.join(work, name)) / MIB
        limit = 1.15 * field_mib + stored + 64
        peak = statistics.median(peaks["whole"])
        ok = (whole / peer <= WHOLE_TARGET * scale and peak <= limit and equal and
              (side < 10000 or (slab / whole <= SLAB_TARGET * scale and
                                walk <= WALK_TARGET * scale)))
        met = met and ok
        rows.append("| %d x %d (%s chunks) | %s | %.2f | %.2f | %.3f | %.3f | %.3f | %.3f | "
                    "%.0f / %.0f | %s | %s |"
                    % (side, side, walked.group(1), libver, whole, peer, whole / peer, slab,
                       slab / whole, walk, peak, limit, "yes" if equal else "NO",
                       "met" if ok else "MISSED"))
    print("load average after: %.2f %.2f %.2f" % os.getloadavg())
    print("\nmedian of %d runs; targets: whole <= %.2f x h5py, 1 %% slab <= %.2f x whole, "
          "million-chunk walk <= %.1f s\n"
          % (args.runs, WHOLE_TARGET * scale, SLAB_TARGET * scale, WALK_TARGET * scale))
    print("| field | format | qvunpack s | h5py s | ratio | 1 % slab s | slab / whole | "
          "walk s | qvunpack peak / limit MiB | bytes equal | targets |")
    print("|" + "---|" * 11)
    for row in rows:
        print(row)
    print("\nall targets met" if met else "\nsome targets missed")
    if not args.keep:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
