#!/usr/bin/python3
"""Times qvunpack against h5py reading one large float field stored in the
layouts users' files have: contiguous, h5py's chunks without a filter, with
gzip 4, with gzip 4 and shuffle, and qvpack's own single deflated chunk.

Usage: /usr/bin/python3 bench/read/run.py BUILD_DIR [--rows N] [--cols N] [--runs N]
                                          [--baseline QVUNPACK] [--keep DIR]

The field is float32, ROWS x COLS (8192 x 16384, 512 MiB, by default), of
values with two decimals: a smooth pattern plus noise, as measurements are.
h5py writes the first four files with its own chunk shape; the single-chunk
file is written by qvpack -z 6 from qvunpack's export of the contiguous one.
Each run goes through every layout in turn (interleaved, so that a change in
the machine's load falls on all alike), timing

  qvunpack -i FILE -o out -f /data
  python3 -c "f = h5py.File(FILE); f['data'][...].tofile('peer.data')"

and, with --baseline, an earlier qvunpack on the same file. It prints, per
layout, the median wall time of each, the ratio, the median peak resident
memory (from /usr/bin/time -v), the stored bytes, whether the exported bytes
equal h5py's, and whether the targets are met. The threads are those of
OMP_NUM_THREADS where it is set, otherwise the CPUs this process may use;
the machine's load average is printed before and after.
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
READ_BY_H5PY = "import sys, h5py\nwith h5py.File(sys.argv[1], 'r') as f:\n" \
               "    f['data'][...].tofile('peer.data')\n"

# layout: (file, h5py's create_dataset options; None: written by qvpack)
LAYOUTS = [
    ("contiguous", "contiguous.h5", {}),
    ("h5py chunks", "chunked.h5", {"chunks": True}),
    ("h5py chunks, gzip 4", "gzip4.h5", {"chunks": True, "compression": "gzip",
                                         "compression_opts": 4}),
    ("h5py chunks, gzip 4 + shuffle", "gzip4_shuffle.h5",
     {"chunks": True, "compression": "gzip", "compression_opts": 4, "shuffle": True}),
    ("one chunk, gzip 6 (qvpack)", "qvpack6.h5", None),
]

# Largest time ratio to h5py per layout, for 8 threads or more and for 2.
TARGETS = {
    "h5py chunks": (1.0, 1.0),
    "h5py chunks, gzip 4": (0.5, 0.8),
    "h5py chunks, gzip 4 + shuffle": (0.5, 0.8),
    "one chunk, gzip 6 (qvpack)": (0.75, 0.8),
}


def field_rows(rows, cols, start, stop, rng):
    """Rows start to stop of the field: smooth waves plus noise, two decimals."""
    y = np.arange(start, stop, dtype=np.float64)[:, None] / rows
    x = np.arange(cols, dtype=np.float64)[None, :] / cols
    smooth = 20.0 * np.sin(6.0 * x + 3.0 * y) * np.cos(4.0 * y) + 10.0 * x * y
    noise = rng.normal(0.0, 0.5, size=smooth.shape)
    return np.round(smooth + noise, 2).astype(np.float32)


def make_inputs(work, rows, cols, tool):
    rng = np.random.default_rng(12)
    files = [h5py.File(os.path.join(work, name), "w") for _, name, opts in LAYOUTS
             if opts is not None]
    sets = [f.create_dataset("data", shape=(rows, cols), dtype="<f4", **opts)
            for f, (_, _, opts) in zip(files, LAYOUTS)]
    step = max(1, (64 * MIB) // (4 * cols))
    for start in range(0, rows, step):
        stop = min(rows, start + step)
        slab = field_rows(rows, cols, start, stop, rng)
        for d in sets:
            d[start:stop] = slab
    for f in files:
        f.close()
    subprocess.run([tool("qvunpack"), "-i", "contiguous.h5", "-o", "field", "-f", "/data"],
                   cwd=work, check=True)
    subprocess.run([tool("qvpack"), "-z", "6", "-i", "field", "-o", "qvpack6.h5"], cwd=work,
                   check=True)
    for suffix in (".info", ".data"):
        os.remove(os.path.join(work, "field" + suffix))


def timed(command, work):
    """Wall time and peak resident memory (MiB) of one run."""
    start = time.perf_counter()
    done = subprocess.run(["/usr/bin/time", "-v"] + command, cwd=work,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    wall = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(command), done.stderr))
    kib = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", done.stderr).group(1))
    return wall, kib / 1024


def stored_mib(path):
    with h5py.File(path, "r") as f:
        return f["data"].id.get_storage_size() / MIB


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--rows", type=int, default=8192)
    parser.add_argument("--cols", type=int, default=16384)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--baseline", help="an earlier qvunpack to time alongside")
    parser.add_argument("--keep", help="work in this directory and leave the files there")
    args = parser.parse_args()

    work = args.keep or tempfile.mkdtemp(prefix="read-bench-")
    os.makedirs(work, exist_ok=True)
    tool = lambda name: os.path.join(os.path.abspath(args.build), "tools", name, name)
    if not all(os.path.exists(os.path.join(work, name)) for _, name, _ in LAYOUTS):
        make_inputs(work, args.rows, args.cols, tool)
    field_mib = args.rows * args.cols * 4 / MIB

    programs = {"qvunpack": lambda name: [tool("qvunpack"), "-i", name, "-o", "out",
                                          "-f", "/data"],
                "h5py": lambda name: [sys.executable, "-c", READ_BY_H5PY, name]}
    if args.baseline:
        programs["earlier qvunpack"] = lambda name: [os.path.abspath(args.baseline), "-i",
                                                     name, "-o", "base", "-f", "/data"]

    OUTPUTS = {"qvunpack": ["out.data", "out.info"], "h5py": ["peer.data"],
               "earlier qvunpack": ["base.data", "base.info"]}
    threads = os.environ.get("OMP_NUM_THREADS") or str(len(os.sched_getaffinity(0)))
    print("threads: %s (of %d CPUs); load average before: %.2f %.2f %.2f"
          % ((threads, os.cpu_count()) + os.getloadavg()))
    times = {(layout, p): [] for layout, _, _ in LAYOUTS for p in programs}
    peaks = {(layout, p): [] for layout, _, _ in LAYOUTS for p in programs}
    equal = {}
    for run in range(args.runs + 1):  # the first run warms the cache and is not counted
        for layout, name, _ in LAYOUTS:
            for program, command in programs.items():
                # Every program writes a new file, as on a first export.
                for output in OUTPUTS[program]:
                    if os.path.exists(os.path.join(work, output)):
                        os.remove(os.path.join(work, output))
                wall, peak = timed(command(name), work)
                if run > 0:
                    times[(layout, program)].append(wall)
                    peaks[(layout, program)].append(peak)
            if run == 0:
                equal[layout] = subprocess.run(
                    ["cmp", "-s", os.path.join(work, "out.data"),
                     os.path.join(work, "peer.data")]).returncode == 0
    print("load average after: %.2f %.2f %.2f" % os.getloadavg())

    wide = int(threads) >= 8
    print("\n%d x %d float32 (%.0f MiB), median of %d runs\n"
          % (args.rows, args.cols, field_mib, args.runs))
    head = "| layout | stored MiB | qvunpack s | h5py s | ratio | target |"
    if args.baseline:
        head += " earlier qvunpack s |"
    print(head + " qvunpack peak MiB | peak limit MiB | h5py peak MiB | bytes equal |")
    print("|" + "---|" * (head.count("|") - 1 + 4))
    met = True
    for layout, name, _ in LAYOUTS:
        ours = statistics.median(times[(layout, "qvunpack")])
        peer = statistics.median(times[(layout, "h5py")])
        stored = stored_mib(os.path.join(work, name))
        peak = statistics.median(peaks[(layout, "qvunpack")])
        limit = 1.15 * field_mib + stored + 64
        ratio = ours / peer
        target = TARGETS.get(layout)
        if target is not None:
            bound = target[0] if wide else target[1]
            verdict = "<= %.2f %s" % (bound, "met" if ratio <= bound else "MISSED")
            met = met and ratio <= bound
        else:
            verdict = "-"
        met = met and peak <= limit and equal[layout]
        row = "| %s | %.0f | %.2f | %.2f | %.2f | %s |" % (layout, stored, ours, peer, ratio,
                                                           verdict)
        if args.baseline:
            row += " %.2f |" % statistics.median(times[(layout, "earlier qvunpack")])
        row += " %.0f | %.0f | %.0f | %s |" % (peak, limit, statistics.median(
            peaks[(layout, "h5py")]), "yes" if equal[layout] else "NO")
        print(row)
    print("\nall targets met" if met else "\nsome targets missed")
    if not args.keep:
        for entry in os.listdir(work):
            os.remove(os.path.join(work, entry))
        os.rmdir(work)


if __name__ == "__main__":
    main()
