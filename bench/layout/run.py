#!/usr/bin/python3
"""Files for other readers: qvpack's chosen chunks against h5py writing the
same chunks, h5py reading one step of them, and qvunpack reading one row of
qvpack's single chunk, in one run.

Usage: /usr/bin/python3 bench/layout/run.py BUILD_DIR [--steps 512] [--runs 3] [--keep DIR]

The field: float32 [steps, 721, 1440] (2 GiB at 512 steps), two decimals, a
smooth surface with noise, as the raw pair qvpack reads, and the source file
a model writes: one-step chunks, shuffle + gzip 4 (h5py). Work timed (median
of --runs; h5py's writes once each, on one core as h5py writes):

  qvpack -k auto -s               against h5py writing (1,721,1440) chunks,
                                  shuffle + gzip 6
  qvpack -k 1,721,1440            against h5py writing them with gzip 6
  both again with OMP_NUM_THREADS=2
  h5py reading one step of the -k auto file  against one step of the source
  qvunpack of one row [0,0,:] of qvpack's one-chunk file  against qvunpack of
                                  its whole first plane

It prints times, ratios, targets and peak resident memory (/usr/bin/time,
largest of the process and its children) and checks the files' values.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import h5py
import numpy as np

MIB = 1 << 20
ROWS, COLUMNS = 721, 1440


def timed(argv, cwd, env=None, remove=()):
    """Runs argv in cwd without its outputs; (seconds, peak MiB)."""
    for name in remove:
        path = os.path.join(cwd, name)
        if os.path.exists(path):
            os.remove(path)
    began = time.perf_counter()
    result = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, cwd=cwd, env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    seconds = time.perf_counter() - began
    if result.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(argv), result.stderr))
    return seconds, int(result.stderr.strip().splitlines()[-1]) / 1024.0


def median_of(runs, argv, cwd, env=None, remove=()):
    results = [timed(argv, cwd, env, remove) for _ in range(runs)]
    return statistics.median(r[0] for r in results), max(r[1] for r in results)


def plane(step):
    rows = np.linspace(0, 6, ROWS, dtype=np.float32)[:, None]
    columns = np.linspace(0, 12, COLUMNS, dtype=np.float32)[None, :]
    surface = 35 + 25 * np.sin(rows + columns + step * 0.01) + step * 0.001
    noise = np.random.default_rng(step).normal(0, 0.5, (ROWS, COLUMNS))
    return np.round(surface + noise, 2).astype("<f4")


def make_field(work, steps):
    with open(os.path.join(work, "field.data"), "wb") as data, \
            h5py.File(os.path.join(work, "source.h5"), "w") as source:
        t2m = source.create_dataset("t2m", (steps, ROWS, COLUMNS), "<f4",
                                    chunks=(1, ROWS, COLUMNS), shuffle=True,
                                    compression="gzip", compression_opts=4)
        for step in range(steps):
            values = plane(step)
            data.write(values.tobytes())
            t2m[step] = values
    with open(os.path.join(work, "field.info"), "w") as info:
        info.write("DATATYPE: DATASET\nFIELDNAME: /t2m\nDATASIZE: 4\nDATAFORMAT: float\n"
                   "DIMS: [%d,%d,%d]\n" % (steps, ROWS, COLUMNS))


H5PY_WRITE = """
import sys, h5py, numpy as np
steps, shuffle, out = int(sys.argv[1]), sys.argv[2] == "1", sys.argv[3]
data = np.memmap("field.data", dtype="<f4", mode="r", shape=(steps, %d, %d))
with h5py.File(out, "w") as f:
    d = f.create_dataset("t2m", data.shape, "<f4", chunks=(1, %d, %d), shuffle=shuffle,
                         compression="gzip", compression_opts=6)
    for step in range(steps):
        d[step] = data[step]
""" % (ROWS, COLUMNS, ROWS, COLUMNS)


def read_step_seconds(path, step, runs):
    times = []
    for _ in range(runs):
        began = time.perf_counter()
        with h5py.File(path, "r") as f:
            f["t2m"][step]
        times.append(time.perf_counter() - began)
    return statistics.median(times)


def check_values(work, steps, names):
    data = np.memmap(os.path.join(work, "field.data"), dtype="<f4", mode="r",
                     shape=(steps, ROWS, COLUMNS))
    for name in names:
        with h5py.File(os.path.join(work, name), "r") as f:
            d = f["t2m"]
            for step in range(0, steps, 64):
                if not np.array_equal(d[step:step + 64], data[step:step + 64]):
                    sys.exit("%s: values differ from the pair" % name)


def parse_args():
    parser = argparse.ArgumentParser(description="Chosen chunks for other readers.")
    parser.add_argument("build")
    for option, default in (("--steps", 512), ("--runs", 3)):
        parser.add_argument(option, type=int, default=default)
    parser.add_argument("--keep")
    return parser.parse_args()


def main():
    args = parse_args()
    qvpack = os.path.join(os.path.abspath(args.build), "tools/qvpack/qvpack")
    qvunpack = os.path.join(os.path.abspath(args.build), "tools/qvunpack/qvunpack")
    work = args.keep or tempfile.mkdtemp(prefix="qv-layout-", dir=os.environ.get("TMPDIR"))
    os.makedirs(work, exist_ok=True)
    try:
        make_field(work, args.steps)
        size = os.path.getsize(os.path.join(work, "field.data")) / MIB
        print("field: float32 [%d,%d,%d], %.0f MiB; %d CPUs, load %.1f" % (
            args.steps, ROWS, COLUMNS, size, os.cpu_count(), os.getloadavg()[0]))
        env2 = dict(os.environ, OMP_NUM_THREADS="2")
        rows = []
        script = os.path.join(work, "h5py_write.py")
        with open(script, "w") as f:
            f.write(H5PY_WRITE)
        for label, options, shuffle in (("-k auto -s", ["-k", "auto", "-s"], "1"),
                                        ("-k 1,721,1440", ["-k", "1,%d,%d" % (ROWS, COLUMNS)],
                                         "0")):
            out = "k%s.h5" % shuffle
            argv = [qvpack] + options + ["-i", "field", "-o", out]
            ours = median_of(args.runs, argv, work, remove=[out])
            ours2 = median_of(args.runs, argv, work, env=env2, remove=[out])
            peer = timed([sys.executable, script, str(args.steps), shuffle, "h5py%s.h5" % shuffle],
                         work, remove=["h5py%s.h5" % shuffle])
            rows.append((label, ours, ours2, peer))
        check_values(work, args.steps, ["k1.h5", "k0.h5"])
        for label, ours, ours2, peer in rows:
            print("qvpack %s: %.2f s, %.0f MiB peak; 2 threads %.2f s, %.0f MiB; "
                  "h5py %.2f s, %.0f MiB" % (label, ours[0], ours[1], ours2[0], ours2[1],
                                              peer[0], peer[1]))
            print("  ratio %.3f (target 0.15, %s); 2 threads %.3f (target 0.6, %s); "
                  "peak target 256 MiB + the chunks in flight" % (
                      ours[0] / peer[0], "met" if ours[0] / peer[0] <= 0.15 else "NOT met",
                      ours2[0] / peer[0], "met" if ours2[0] / peer[0] <= 0.6 else "NOT met"))
        step = args.steps // 2
        auto_step = read_step_seconds(os.path.join(work, "k1.h5"), step, 7)
        source_step = read_step_seconds(os.path.join(work, "source.h5"), step, 7)
        print("h5py one step of -k auto -s: %.4f s; of the source: %.4f s; ratio %.2f "
              "(target 2, %s)" % (auto_step, source_step, auto_step / source_step,
                                  "met" if auto_step / source_step <= 2 else "NOT met"))
        timed([qvpack, "-i", "field", "-o", "one.h5"], work, remove=["one.h5"])
        os.remove(os.path.join(work, "k0.h5"))
        unpack = [qvunpack, "-i", "one.h5", "-f", "/t2m", "-o", "slab", "-s", "0,0,0", "-c"]
        for label, env in (("every CPU", None), ("2 threads", env2)):
            row = median_of(args.runs, unpack + ["1,1,%d" % COLUMNS], work, env=env)
            first = median_of(args.runs, unpack + ["1,%d,%d" % (ROWS, COLUMNS)], work, env=env)
            limit = 1.2 if env is None else 4.8
            print("qvunpack of one row of the one-chunk file (%s): %.2f s, %.0f MiB peak; "
                  "of the first plane %.2f s, %.0f MiB; ratio %.2f (target %.1f, %s); "
                  "row peak target 256 MiB, %s" % (
                      label, row[0], row[1], first[0], first[1], row[0] / first[0], limit,
                      "met" if row[0] / first[0] <= limit else "NOT met",
                      "met" if row[1] <= 256 else "NOT met"))
    finally:
        if not args.keep:
            shutil.rmtree(work)


if __name__ == "__main__":
    main()
