#!/usr/bin/python3
"""A field larger than the machine's memory, packed and unpacked once.

Usage: /usr/bin/python3 bench/stream/huge.py BUILD_DIR [--gib 25] [--dir DIR]

Writes a realistic float32 field of --gib GiB (two decimals, a smooth
pattern plus noise; default: the machine's memory plus 2 GiB) as a data file
with its info file, packs it with `qvpack` at the default level, and exports
it again with `qvunpack` into a pipe that a reader hashes as the bytes come,
so that the export needs no room on disk. It prints the time and peak
resident memory (/usr/bin/time -v) of each program, the packed file's size
and chunks (h5py), and whether the bytes came back the same (SHA-256 of the
input against that of the export). Needs about 1.6 x the field on disk.
"""
import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import threading

import h5py
import numpy as np

GIB = 1 << 30
COLS = 16384


def memory_gib():
    with open("/proc/meminfo") as meminfo:
        for line in meminfo:
            if line.startswith("MemTotal:"):
                return int(line.split()[1]) / (1 << 20)
    return 0.0


def write_field(path, rows):
    """Writes the field in slabs of 1024 rows; returns its SHA-256."""
    rng = np.random.default_rng(11)
    base = np.sin(np.linspace(0, 20, COLS, dtype=np.float32))[None, :] * 10
    digest = hashlib.sha256()
    with open(path, "wb") as out:
        for r in range(0, rows, 1024):
            n = min(1024, rows - r)
            slab = np.round(base + r / rows * 5 + rng.normal(0, 0.4, (n, COLS)), 2)
            data = slab.astype("<f4").tobytes()
            digest.update(data)
            out.write(data)
    return digest.hexdigest()


def timed(argv, cwd):
    """Runs argv in cwd; (seconds, peak MiB, stderr)."""
    result = subprocess.run(["/usr/bin/time", "-f", "%e %M"] + argv, cwd=cwd,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    lines = result.stderr.strip().splitlines()
    seconds, kib = lines[-1].split()
    if result.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(argv), result.stderr))
    return float(seconds), int(kib) / 1024.0


def hash_pipe(path, out):
    digest = hashlib.sha256()
    with open(path, "rb") as pipe:
        while True:
            block = pipe.read(8 << 20)
            if not block:
                break
            digest.update(block)
    out.append(digest.hexdigest())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--gib", type=float, default=None)
    parser.add_argument("--dir")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    gib = args.gib if args.gib is not None else round(memory_gib() + 2)
    rows = int(gib * GIB / (COLS * 4))
    work = tempfile.mkdtemp(prefix="qv-huge-", dir=args.dir)
    print("field %d x %d float32 (%.2f GiB), memory %.1f GiB, cores %d, load %s" %
          (rows, COLS, rows * COLS * 4 / GIB, memory_gib(), os.cpu_count(),
           open("/proc/loadavg").read().split()[:3]), flush=True)
    try:
        expected = write_field(os.path.join(work, "field.data"), rows)
        with open(os.path.join(work, "field.info"), "w") as info:
            info.write("DATATYPE: DATASET\nFIELDNAME: /field\nDATASIZE: 4\n"
                       "DATAFORMAT: float\nDIMS: [%d,%d]\n" % (rows, COLS))
        seconds, peak = timed([os.path.join(build, "tools/qvpack/qvpack"), "-i", "field", "-o",
                               "huge.h5"], work)
        with h5py.File(os.path.join(work, "huge.h5"), "r") as f:
            d = f["field"]
            chunks = (d.id.get_num_chunks(), d.chunks, d.compression, d.compression_opts)
        size = os.path.getsize(os.path.join(work, "huge.h5"))
        print("qvpack:   %.1f s, peak %.0f MiB, file %.2f GiB, %d chunks of %s, %s %s" %
              ((seconds, peak, size / GIB) + chunks), flush=True)
        os.remove(os.path.join(work, "field.data"))
        os.mkfifo(os.path.join(work, "out.data"))
        got = []
        reader = threading.Thread(target=hash_pipe, args=(os.path.join(work, "out.data"), got),
                                  daemon=True)
        reader.start()
        seconds, peak = timed([os.path.join(build, "tools/qvunpack/qvunpack"), "-i", "huge.h5",
                               "-o", "out", "-f", "/field"], work)
        reader.join()
        print("qvunpack: %.1f s, peak %.0f MiB, bytes back the same: %s" %
              (seconds, peak, got == [expected]), flush=True)
    finally:
        shutil.rmtree(work)
    print("load after %s" % open("/proc/loadavg").read().split()[:3])


if __name__ == "__main__":
    main()
