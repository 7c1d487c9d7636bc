#!/usr/bin/python3
"""Times qvshow against h5ls -r on files of about 10,000 and 100,000 objects.

Usage: /usr/bin/python3 bench/scale/run.py BUILD_DIR [--runs N] [--keep DIR]

Each file is made of groups below the root; each group has one attribute and
49 datasets, and each dataset has one attribute, so a group brings 100 nodes
to the listing (the group, its attribute, 49 datasets and their attributes).
qvshow lists every one of them, attributes included; h5ls -r lists groups and
datasets only. Both write to /dev/null. For each file the script prints the
median wall time of several runs of each program, their ratio, the peak
resident memory of one run of each (from /usr/bin/time -v), and at the end
how the time of each program grows from the small file to the large one and
whether the targets are met.
"""

import os
import statistics
import subprocess
import sys
import time

import h5py
import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from qvshow_runs import qvshow_setup  # noqa: E402

DATASETS_PER_GROUP = 49
NODES_PER_GROUP = 2 + 2 * DATASETS_PER_GROUP
SIZES = (10_000, 100_000)


def make_file(path, nodes):
    groups = nodes // NODES_PER_GROUP
    values = np.arange(4, dtype=np.int32)
    with h5py.File(path, "w") as f:
        for g in range(groups):
            group = f.create_group("group%05d" % g)
            group.attrs["index"] = g
            for d in range(DATASETS_PER_GROUP):
                dataset = group.create_dataset("data%03d" % d, data=values)
                dataset.attrs["scale"] = 0.5
    return groups * NODES_PER_GROUP


def wall_time(command, cwd):
    start = time.perf_counter()
    subprocess.run(command, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   check=True)
    return time.perf_counter() - start


def median_time(command, cwd, runs):
    wall_time(command, cwd)  # a warm-up run: every timed run finds the file in the page cache
    return statistics.median(wall_time(command, cwd) for _ in range(runs))


def peak_memory_kib(command, cwd):
    result = subprocess.run(["/usr/bin/time", "-v"] + command, cwd=cwd,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                            check=True)
    for line in result.stderr.splitlines():
        if "Maximum resident set size" in line:
            return int(line.split(":")[1])
    raise RuntimeError("no peak memory in the output of /usr/bin/time -v")


def count_lines(command, cwd):
    result = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, check=True)
    return result.stdout.count(b"\n")


def main():
    args, qvshow, workdir = qvshow_setup(__doc__.splitlines()[0], 5,
                                         "make the files in this directory and keep them")
    times = {}
    print("%-8s %8s %10s %10s %7s %12s %12s" % ("nodes", "listed", "qvshow s", "h5ls -r s",
                                              "ratio", "qvshow KiB", "h5ls KiB"), flush=True)
    for size in SIZES:
        # Both programs run in the file's directory and get its plain name: qvshow
        # takes a word that starts with "/" for options.
        name = "objects%d.h5" % size
        path = os.path.join(workdir, name)
        nodes = make_file(path, size)
        show = [qvshow, name]
        h5ls = ["h5ls", "-r", name]
        listed = count_lines(show, workdir)
        if listed != nodes:
            sys.exit("qvshow listed %d nodes of %d in %s" % (listed, nodes, path))
        times[size] = (median_time(show, workdir, args.runs),
                       median_time(h5ls, workdir, args.runs))
        print("%-8d %8d %10.3f %10.3f %7.2f %12d %12d" % (
            nodes, listed, times[size][0], times[size][1], times[size][0] / times[size][1],
            peak_memory_kib(show, workdir), peak_memory_kib(h5ls, workdir)), flush=True)
        if not args.keep:
            os.remove(path)
    if not args.keep:
        os.rmdir(workdir)

    small, large = SIZES
    ratio = times[large][0] / times[large][1]
    growth = times[large][0] / times[small][0]
    print("growth from %d to %d nodes: qvshow x%.2f, h5ls -r x%.2f" % (
        small, large, growth, times[large][1] / times[small][1]))
    print("targets: qvshow / h5ls -r at %d nodes %.2f (at most 1, aim 0.5): %s; "
          "growth x%.2f (at most x12): %s" % (large, ratio, "met" if ratio <= 1 else "missed",
                                            growth, "met" if growth <= 12 else "missed"))


if __name__ == "__main__":
    main()
