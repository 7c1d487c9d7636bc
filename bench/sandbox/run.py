#!/usr/bin/python3
"""Times what reading in a child under the sandbox costs on a small file.

Usage: /usr/bin/python3 bench/sandbox/run.py BUILD_DIR [--runs N]

BUILD_DIR is configured with -DQV_BUILD_BENCH=ON (bench/sandbox/child_cost).
The script writes a small file as h5py writes users' files: three groups,
each with a chunked, gzip-compressed float dataset of noisy measurements
(64 x 256 values), an int dataset and a few attributes. It then runs, in
turn, N times each (200 by default), with output to /dev/null:

  child_cost direct FILE   the listing in the program's own process
  child_cost child FILE    the same listing in a child under the sandbox
  qvshow FILE              the program, which reads in such a child
  h5ls -r FILE             the peer

and prints the median wall time of each, the child's extra cost (child
against direct, in milliseconds and as a ratio) and each program's time
against h5ls -r, with the cores and the load.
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


def make_file(path):
    rng = np.random.default_rng(15)
    with h5py.File(path, "w") as f:
        f.attrs["title"] = "small survey"
        for g in range(3):
            group = f.create_group("station%d" % g)
            group.attrs["latitude"] = 50.0 + g
            signal = 20.0 + np.sin(np.linspace(0, 8 * np.pi, 64 * 256)).reshape(64, 256)
            values = (signal + rng.normal(0, 0.05, signal.shape)).astype(np.float32)
            data = group.create_dataset("temperature", data=values, chunks=(16, 256),
                                        compression="gzip", shuffle=True)
            data.attrs["unit"] = "K"
            group.create_dataset("counts", data=rng.integers(0, 1000, 512, dtype=np.int32))


def time_once(argv):
    started = time.perf_counter()
    subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - started


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=200)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    cost = os.path.join(build, "bench", "sandbox", "child_cost")
    qvshow = os.path.join(build, "tools", "qvshow", "qvshow")
    for program in (cost, qvshow):
        if not os.access(program, os.X_OK):
            sys.exit("%s is missing: configure %s with -DQV_BUILD_BENCH=ON" % (program, build))

    with tempfile.TemporaryDirectory(prefix="qvchild.") as work:
        path = os.path.join(work, "small.h5")
        make_file(path)
        commands = {
            "direct": [cost, "direct", path],
            "child": [cost, "child", path],
            "qvshow": [qvshow, path],
            "h5ls -r": ["h5ls", "-r", path],
        }
        times = {name: [] for name in commands}
        for argv in commands.values():
            time_once(argv)  # warm-up
        load_before = open("/proc/loadavg").read().split()[0]
        for _ in range(args.runs):
            for name, argv in commands.items():
                times[name].append(time_once(argv))
        load_after = open("/proc/loadavg").read().split()[0]
        size = os.path.getsize(path)

    median = {name: statistics.median(values) * 1000 for name, values in times.items()}
    print("file: %d bytes, %d runs of each in turn, %d cores, load %s -> %s"
          % (size, args.runs, os.cpu_count(), load_before, load_after))
    print("| program | median time (ms) | against h5ls -r |")
    print("|---|---|---|")
    for name in commands:
        print("| %s | %.2f | %.2f |" % (name, median[name], median[name] / median["h5ls -r"]))
    extra = median["child"] - median["direct"]
    print("the child's extra cost: %.2f ms (child / direct %.2f)"
          % (extra, median["child"] / median["direct"]))


if __name__ == "__main__":
    main()
