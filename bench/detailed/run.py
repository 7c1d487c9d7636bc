#!/usr/bin/python3
"""Times qvshow -l and qvshow -j against h5ls -r -v on the 101,000-node file.

Usage: /usr/bin/python3 bench/detailed/run.py BUILD_DIR [--runs N] [--instructions N]
                                              [--keep DIR]

The file is the scale benchmark's (bench/scale/run.py): 1,010 groups below
the root, each with one attribute and 49 datasets of four ints, each dataset
with one attribute. h5ls -r -v opens every dataset and prints its type,
extents, storage and filters and every attribute with its value, as -l and
-j tell them. All three write to /dev/null and run in the file's directory,
in the same run, taking turns run after run. The script prints the cores
the programs may use, the median wall time of several runs of each after a
warm-up run, the medians of the ratios run by run and whether the targets
are met (-l at most half of h5ls -r -v; -j no slower than -l). With --instructions N it also counts, with
valgrind's callgrind, the instructions each command executes on a file of N
nodes of the same shape (qvshow's reading child counted): a figure that does
not depend on what else the machine runs.
"""

import argparse
import glob
import importlib.util
import os
import statistics
import subprocess
import sys
import tempfile

NODES = 101_000


def scale_module():
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scale", "run.py")
    found = importlib.util.spec_from_file_location("scale_run", path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def instructions(command, cwd, scratch):
    """Instructions callgrind counts for command; for a program that forks,
    those of the process that executed the most."""
    for old in glob.glob(os.path.join(scratch, "callgrind.*")):
        os.remove(old)
    subprocess.run(["valgrind", "--tool=callgrind",
                    "--callgrind-out-file=" + os.path.join(scratch, "callgrind.%p")] + command,
                   cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True,
                   env=dict(os.environ, QV_CPU_LIMIT="0"))
    counts = []
    for path in glob.glob(os.path.join(scratch, "callgrind.*")):
        with open(path) as profile:
            for line in profile:
                if line.startswith("totals:"):
                    counts.append(int(line.split()[1]))
        os.remove(path)
    return max(counts)


def count_instructions(scale, commands, nodes, workdir):
    name = "objects%d.h5" % nodes
    scale.make_file(os.path.join(workdir, name), nodes)
    counts = {}
    for label, command in commands.items():
        counts[label] = instructions(command[:-1] + [name], workdir, workdir)
        print("%-11s %14d instructions on %d nodes" % (label, counts[label], nodes), flush=True)
    os.remove(os.path.join(workdir, name))
    print("instructions: qvshow -l / h5ls -r -v %.2f, qvshow -j / qvshow -l %.2f" % (
        counts["qvshow -l"] / counts["h5ls -r -v"], counts["qvshow -j"] / counts["qvshow -l"]))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build_dir", help="build directory holding tools/qvshow/qvshow")
    parser.add_argument("--runs", type=int, default=5, help="timed runs per program (5)")
    parser.add_argument("--keep", help="make the file in this directory and keep it")
    parser.add_argument("--instructions", type=int, metavar="N",
                        help="also count instructions on a file of N nodes")
    args = parser.parse_args()
    scale = scale_module()

    qvshow = os.path.join(os.path.abspath(args.build_dir), "tools", "qvshow", "qvshow")
    if not os.access(qvshow, os.X_OK):
        sys.exit("no qvshow program at %s" % qvshow)
    workdir = args.keep or tempfile.mkdtemp(prefix="qvbench-")
    os.makedirs(workdir, exist_ok=True)
    name = "objects%d.h5" % NODES
    path = os.path.join(workdir, name)
    nodes = scale.make_file(path, NODES)
    commands = {
        "qvshow -l": [qvshow, "-l", name],
        "qvshow -j": [qvshow, "-j", name],
        "h5ls -r -v": ["h5ls", "-r", "-v", name],
    }
    for label in ("qvshow -l", "qvshow -j"):
        listed = scale.count_lines(commands[label], workdir)
        if listed != nodes:
            sys.exit("%s listed %d nodes of %d" % (label, listed, nodes))
    print("cores: %d on the machine, %d usable by this run" % (
        os.cpu_count(), len(os.sched_getaffinity(0))))
    print("file: %d nodes (%d groups, %d datasets, %d attributes), %.1f MiB" % (
        nodes, nodes // 100, nodes // 100 * 49, nodes // 100 * 50,
        os.path.getsize(path) / 2**20), flush=True)
    # The three take turns, run after run, so that the ratios of one run
    # compare programs that met the same load.
    for command in commands.values():
        scale.wall_time(command, workdir)  # warm-up: the file in the page cache
    runs = {label: [] for label in commands}
    for _ in range(args.runs):
        for label, command in commands.items():
            runs[label].append(scale.wall_time(command, workdir))
    times = {label: statistics.median(values) for label, values in runs.items()}
    for label, command in commands.items():
        print("%-11s %8.3f s   peak %8d KiB" % (label, times[label],
                                                scale.peak_memory_kib(command, workdir)),
              flush=True)
    if args.instructions:
        count_instructions(scale, commands, args.instructions, workdir)
    if not args.keep:
        os.remove(path)
        os.rmdir(workdir)
    long_ratio = statistics.median(
        a / b for a, b in zip(runs["qvshow -l"], runs["h5ls -r -v"]))
    json_ratio = statistics.median(
        a / b for a, b in zip(runs["qvshow -j"], runs["qvshow -l"]))
    print("medians of the ratios run by run:")
    print("qvshow -l / h5ls -r -v: %.2f (target at most 0.5): %s" % (
        long_ratio, "met" if long_ratio <= 0.5 else "missed"))
    print("qvshow -j / qvshow -l: %.2f (target at most 1): %s" % (
        json_ratio, "met" if json_ratio <= 1 else "missed"))


if __name__ == "__main__":
    main()
