#!/usr/bin/python3
"""The report's targets: qvshow -H on a file of 10,000 objects holding 1 GiB
of chunked gzip fields, and on the 101,000-node scale file against qvshow -l,
on two cores and every core the machine gives.

Usage: /usr/bin/python3 bench/report/run.py BUILD_DIR [--runs N] [--keep DIR]

The fields file: 100 float fields of about 10.7 MB each (50 of 1638 x 1638,
50 of 4 x 820 x 820; smooth values with a little noise, chunks of 1 MiB or
so, gzip level 4 with shuffle), each with units and _FillValue, and 98
groups with one attribute and 49 small datasets of four ints, each with one
attribute: about 10,000 objects. The scale file is the scale benchmark's at
101,000 nodes. Each command runs once to warm the page cache, then in turns
with its peer (A B A B) under `taskset -c` to the cores named; the script
prints the median wall time and CPU time (user + sys of it and its children,
from wait4), the peak resident memory of the largest process of a run
(ru_maxrss of its children), the report's size, the run-by-run ratio, and
the load average before each set.

Targets: the fields file's report in at most 10 s on 15 cores, peak at most
256 MiB, HTML at most 20 MB; the scale file's report at most twice the time
of qvshow -l; on two cores every time at most four times its figure on all
cores.
"""

import os
import runpy
import statistics
import sys

import h5py
import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from qvshow_runs import qvshow_setup, timed  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


def make_fields_file(path):
    rng = np.random.default_rng(7)
    with h5py.File(path, "w") as f:
        for i in range(100):
            shape, chunks = ((1638, 1638), (512, 512)) if i % 2 == 0 else (
                (4, 820, 820), (1, 512, 512))
            y = np.linspace(0, 6 + i % 7, shape[-2], dtype="f4")[:, None]
            x = np.linspace(0, 4 + i % 5, shape[-1], dtype="f4")[None, :]
            plane = np.sin(y) * np.cos(x) * (10 + i)
            d = f.create_dataset("fields/f%03d" % i, shape=shape, dtype="<f4", chunks=chunks,
                                 compression="gzip", compression_opts=4, shuffle=True)
            for lead in range(shape[0] if len(shape) == 3 else 1):
                noisy = plane + rng.normal(0, 0.01, plane.shape).astype("f4")
                if len(shape) == 3:
                    d[lead] = noisy
                else:
                    d[...] = noisy
            d.attrs["units"] = "K"
            d.attrs["_FillValue"] = np.float32(-9999)
        values = np.arange(4, dtype=np.int32)
        for g in range(98):
            group = f.create_group("small/group%03d" % g)
            group.attrs["index"] = g
            for k in range(49):
                small = group.create_dataset("data%02d" % k, data=values)
                small.attrs["scale"] = 0.5


def paired(a, b, cwd, runs):
    timed(a, cwd)
    if b:
        timed(b, cwd)
    rows_a, rows_b = [], []
    for _ in range(runs):
        rows_a.append(timed(a, cwd))
        if b:
            rows_b.append(timed(b, cwd))
    med = lambda rows, i: statistics.median(r[i] for r in rows) if rows else 0.0
    ratio = statistics.median(x[0] / y[0] for x, y in zip(rows_a, rows_b)) if b else 0.0
    return med(rows_a, 0), med(rows_a, 1), max(r[2] for r in rows_a), med(rows_b, 0), \
        med(rows_b, 1), ratio


def main():
    args, qvshow, workdir = qvshow_setup(__doc__.splitlines()[0], 3,
                                         "make the files in this directory and keep them")
    fields = "fields10000.h5"
    scale = "objects101000.h5"
    if not os.path.exists(os.path.join(workdir, fields)):
        make_fields_file(os.path.join(workdir, fields))
    if not os.path.exists(os.path.join(workdir, scale)):
        runpy.run_path(os.path.join(HERE, "..", "scale", "run.py"))["make_file"](
            os.path.join(workdir, scale), 101_000)

    cores_all = sorted(os.sched_getaffinity(0))
    core_sets = [("%d cores" % len(cores_all), cores_all), ("2 cores", cores_all[:2])]
    print("%-28s %-9s %8s %8s %9s %8s %8s %7s %9s  %s" % (
        "run (a / b)", "cores", "a wall", "a cpu", "a peak", "b wall", "b cpu", "ratio",
        "HTML MB", "load before"), flush=True)
    for cores_label, cores in core_sets:
        pin = ["taskset", "-c", ",".join(str(c) for c in cores)]
        runs = [
            ("-H fields file", [qvshow, "-H", "fields.html", fields], None, "fields.html"),
            ("-H / -l scale file", [qvshow, "-H", "scale.html", scale], [qvshow, "-l", scale],
             "scale.html"),
        ]
        for label, a, b, output in runs:
            load = os.getloadavg()[0]
            wa, ca, peak, wb, cb, ratio = paired(pin + a, pin + b if b else None, workdir,
                                                 args.runs)
            size = os.path.getsize(os.path.join(workdir, output)) / 1e6
            print("%-28s %-9s %8.3f %8.3f %7.0fMi %8.3f %8.3f %7.2f %9.2f  %.1f" % (
                label, cores_label, wa, ca, peak / 1024, wb, cb, ratio, size, load), flush=True)
    if not args.keep:
        for name in (fields, scale, "fields.html", "scale.html"):
            os.remove(os.path.join(workdir, name))
        os.rmdir(workdir)


if __name__ == "__main__":
    main()
