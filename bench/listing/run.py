#!/usr/bin/python3
"""The listing targets: qvshow, -l and -j against h5ls on the 101,000-node
file, on one core, two cores and every core the machine gives.

Usage: /usr/bin/python3 bench/listing/run.py BUILD_DIR [--runs N] [--keep DIR]

The file is the scale benchmark's at 101,000 nodes (1,010 groups below the
root, each with one attribute and 49 datasets of four ints, each dataset
with one attribute). Each pair of commands is run in turns (A B A B), after
one warm-up run each, under `taskset -c` to the cores named; the script
prints each command's median wall time and median CPU time (user + sys of it
and its children, from wait4), the median of the run-by-run ratios of wall
time, and the load average before each set. Output goes to /dev/null; both
programs run in the file's directory and get its plain name.

Targets: qvshow / h5ls -r at most 0.5 on one core and 0.2 on all of them;
qvshow -l / h5ls -r -v at most 0.5 on all cores; -j / -l at most 1.1; on two
cores each at most twice its target.
"""

import os
import runpy
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from qvshow_runs import qvshow_setup, timed  # noqa: E402


def make_file(path, nodes):
    """The scale benchmark's file of that many nodes."""
    scale = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scale", "run.py")
    runpy.run_path(scale)["make_file"](path, nodes)


def paired(a, b, cwd, runs):
    """Medians of wall and CPU for a and b, run in turns, and the median of
    the run-by-run ratios a / b of wall time."""
    timed(a, cwd)
    timed(b, cwd)
    rows_a, rows_b = [], []
    for _ in range(runs):
        rows_a.append(timed(a, cwd))
        rows_b.append(timed(b, cwd))
    ratio = statistics.median(x[0] / y[0] for x, y in zip(rows_a, rows_b))
    med = lambda rows, i: statistics.median(r[i] for r in rows)
    return med(rows_a, 0), med(rows_a, 1), med(rows_b, 0), med(rows_b, 1), ratio


def main():
    args, qvshow, workdir = qvshow_setup(__doc__.splitlines()[0], 5,
                                         "make the file in this directory and keep it")
    name = "objects101000.h5"
    path = os.path.join(workdir, name)
    if not os.path.exists(path):
        make_file(path, 101_000)

    cores_all = sorted(os.sched_getaffinity(0))
    core_sets = [("1 core", [cores_all[0]]), ("2 cores", cores_all[:2]),
                 ("%d cores" % len(cores_all), cores_all)]
    # (label, command a, command b, target on all cores or one, which)
    pairs = [
        ("qvshow / h5ls -r", [qvshow, name], ["h5ls", "-r", name]),
        ("qvshow -l / h5ls -r -v", [qvshow, "-l", name], ["h5ls", "-r", "-v", name]),
        ("qvshow -j / qvshow -l", [qvshow, "-j", name], [qvshow, "-l", name]),
    ]
    targets = {("qvshow / h5ls -r", "1 core"): 0.5,
               ("qvshow / h5ls -r", "all"): 0.2,
               ("qvshow -l / h5ls -r -v", "all"): 0.5,
               ("qvshow -j / qvshow -l", "all"): 1.1}
    print("%-24s %-9s %8s %8s %8s %8s %7s %7s  %s" % (
        "pair a / b", "cores", "a wall", "a cpu", "b wall", "b cpu", "ratio", "target",
        "load before"), flush=True)
    for cores_label, cores in core_sets:
        key = "all" if cores == cores_all else cores_label
        for label, a, b in pairs:
            target = targets.get((label, key))
            if cores_label == "2 cores":
                base = targets.get((label, "all"))
                target = None if base is None else 2 * base
            if target is None and cores_label == "1 core" and label != "qvshow / h5ls -r":
                continue
            pin = ["taskset", "-c", ",".join(str(c) for c in cores)]
            load = os.getloadavg()[0]
            wa, ca, wb, cb, ratio = paired(pin + a, pin + b, workdir, args.runs)
            verdict = "" if target is None else ("%.2f %s" % (
                target, "met" if ratio <= target else "missed"))
            print("%-24s %-9s %8.3f %8.3f %8.3f %8.3f %7.2f %-12s %.1f" % (
                label, cores_label, wa, ca, wb, cb, ratio, verdict, load), flush=True)
    if not args.keep:
        os.remove(path)
        os.rmdir(workdir)


if __name__ == "__main__":
    main()
