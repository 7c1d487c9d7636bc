#!/usr/bin/python3
"""The picture of the first plane of a 2 GiB field in one chunk, against
qvunpack of that plane.

Usage: /usr/bin/python3 bench/look/one_chunk.py BUILD_DIR [--runs N] [--cores N]
                                                [--budget SIZE] [--dir DIR]

Writes a float32 field of 2 x 16384 x 16384 values (2 GiB; two decimals, a
smooth pattern plus noise, as a measured field looks) as a data file with
its info file, and packs it with qvpack at the default level, which stores
it in one deflated chunk. Then, in turn (A B A B), several times:

  qvlook -r 2,98 -w 256 -i F -f /field -o look.png    (the report's picture)
  qvunpack -i F -f /field -s 0,0,0 -c 1,16384,16384 -o plane

each under QV_MEMORY_BUDGET (default 256M) and, with --cores N, on N cores
(taskset, OMP_NUM_THREADS=N). It prints each program's median wall time,
user + system time and peak resident memory (/usr/bin/time), the ratio of
the wall times, whether the picture meets its target (at most 1.5 x
qvunpack's time, its peak within the budget plus 64 MiB of program), and
the cores and the load before and after. Needs about 3 GiB on disk.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

import numpy as np

PLANES, ROWS, COLS = 2, 16384, 16384
MIB = 1 << 20


def parse_size(text):
    units = {"K": 1 << 10, "M": 1 << 20, "G": 1 << 30}
    if text[-1:].upper() in units:
        return int(text[:-1]) * units[text[-1:].upper()]
    return int(text)


def write_field(prefix):
    rng = np.random.default_rng(23)
    x = np.arange(COLS, dtype=np.float32)[None, :]
    noise = rng.normal(0, 0.4, (256, COLS)).astype(np.float32)
    with open(prefix + ".data", "wb") as out:
        for plane in range(PLANES):
            for r in range(0, ROWS, 256):
                y = np.arange(r, r + 256, dtype=np.float32)[:, None]
                slab = 15 + 10 * np.sin(x / 900) * np.cos(y / 700) + plane + noise
                out.write(np.round(slab, 2).astype("<f4").tobytes())
    with open(prefix + ".info", "w") as info:
        info.write("DATATYPE: DATASET\nFIELDNAME: /field\nDATASIZE: 4\n"
                   "DATAFORMAT: float\nDIMS: [%d,%d,%d]\n" % (PLANES, ROWS, COLS))


def timed(argv, cwd, env):
    """(wall s, user + system s, peak MiB) of one run."""
    result = subprocess.run(["/usr/bin/time", "-f", "%e %U %S %M"] + argv, cwd=cwd, env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(argv), result.stderr))
    wall, user, system, kib = result.stderr.strip().splitlines()[-1].split()
    return float(wall), float(user) + float(system), int(kib) / 1024.0


def load():
    return " ".join(open("/proc/loadavg").read().split()[:3])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--cores", type=int, default=0, help="0: every core")
    parser.add_argument("--budget", default="256M")
    parser.add_argument("--dir")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    cores = args.cores or os.cpu_count()
    env = dict(os.environ, QV_MEMORY_BUDGET=args.budget, OMP_NUM_THREADS=str(cores))
    pin = ["taskset", "-c", "0-%d" % (cores - 1)] if args.cores else []
    work = tempfile.mkdtemp(prefix="qv-one-chunk-", dir=args.dir)
    try:
        write_field(os.path.join(work, "field"))
        timed([os.path.join(build, "tools/qvpack/qvpack"), "-i", "field", "-o", "f.h5"], work,
              env)
        os.remove(os.path.join(work, "field.data"))
        print("field %d x %d x %d float32 (2 GiB) in one chunk, file %.2f GiB; budget %s; "
              "cores %d of %d; load before %s" %
              (PLANES, ROWS, COLS, os.path.getsize(os.path.join(work, "f.h5")) / (1 << 30),
               args.budget, cores, os.cpu_count(), load()), flush=True)
        look = pin + [os.path.join(build, "tools/qvlook/qvlook"), "-r", "2,98", "-w", "256",
                      "-i", "f.h5", "-f", "/field", "-o", "look.png"]
        unpack = pin + [os.path.join(build, "tools/qvunpack/qvunpack"), "-i", "f.h5", "-f",
                        "/field", "-s", "0,0,0", "-c", "1,%d,%d" % (ROWS, COLS), "-o", "plane"]
        runs = {"picture": [], "qvunpack": []}
        for _ in range(args.runs):
            runs["picture"].append(timed(look, work, env))
            runs["qvunpack"].append(timed(unpack, work, env))
            os.remove(os.path.join(work, "plane.data"))
        medians = {}
        for name, got in runs.items():
            medians[name] = [statistics.median(r[i] for r in got) for i in range(3)]
            print("%-9s wall %6.2f s  user+sys %6.2f s  peak %5.0f MiB  (walls %s)" %
                  ((name,) + tuple(medians[name]) + (" ".join("%.2f" % r[0] for r in got),)))
        ratio = medians["picture"][0] / medians["qvunpack"][0]
        cpu = medians["picture"][1] / medians["qvunpack"][1]
        peak_ok = medians["picture"][2] <= parse_size(args.budget) / MIB + 64
        print("picture / qvunpack: wall %.2f (target 1.5, %s), user+sys %.2f; peak %s" %
              (ratio, "met" if ratio <= 1.5 else "MISSED", cpu,
               "within the budget" if peak_ok else "OVER the budget"))
        print("load after %s" % load())
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
