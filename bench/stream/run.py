#!/usr/bin/python3
"""Streaming export, import and quick look, side by side with their peers in
one run: every timed run starts without its output, bytes are compared.

Usage: /usr/bin/python3 bench/stream/run.py BUILD_DIR [--scale 1.0] [--runs 3] [--keep DIR]
                                             [--only-one-chunk] [--python-blocks]

Fields (sizes at --scale 1): a contiguous float32 field of 1 GiB; the same
values at 512 MiB in h5py's gzip-4 chunks; a 2 GiB float32 3-D stack of 32
planes of 4096 x 4096 in h5py's chunks. Work timed (median of --runs):

  qvunpack contiguous 1 GiB          against h5dump -b (binary of the dataset)
  qvunpack gzip-4 512 MiB            against h5py reading it and writing the bytes
  qvunpack -s/-c of 1 % of the rows  against qvunpack of the whole gzip-4 field
  qvunpack over an existing output   against a fresh export (1 GiB)
  qvpack -z 0 of the 1 GiB pair      against h5import of the same bytes
  qvlook -p 5 of the 2 GiB stack     against qvunpack of the whole stack
  qvunpack of a 2 GiB field written by qvpack (one chunk, level 6, independent
  1 MiB blocks; --python-blocks: the same stream made by Python's zlib), against
  h5py reading it and writing the bytes

It prints times, ratios, targets and the peak resident memory of qvcore's
programs (/usr/bin/time -v, largest of the process and its children). The
threads are OMP_NUM_THREADS's where set, else every CPU.
"""
import argparse
import concurrent.futures
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zlib

import h5py
import numpy as np

MIB = 1 << 20


def timed(argv, cwd, remove=()):
    """Runs argv in cwd after removing the outputs; (seconds, peak MiB). The
    time is the wall time around the run (time's own %e counts in steps of
    10 ms, too coarse for the short runs)."""
    for name in remove:
        path = os.path.join(cwd, name)
        if os.path.exists(path):
            os.remove(path)
    began = time.perf_counter()
    result = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, cwd=cwd,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    seconds = time.perf_counter() - began
    if result.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(argv), result.stderr))
    kib = result.stderr.strip().splitlines()[-1]
    return seconds, int(kib) / 1024.0


def median_run(argv, cwd, remove, runs):
    """The median time and largest peak of runs runs, after one more that is
    not counted (it finds the program's own files and libraries in the page
    cache as the others do)."""
    timed(argv, cwd, remove)
    times, peaks = [], []
    for _ in range(runs):
        t, m = timed(argv, cwd, remove)
        times.append(t)
        peaks.append(m)
    print("  %s: %s s" % (os.path.basename(argv[0]), " ".join("%.2f" % t for t in times)))
    return statistics.median(times), max(peaks)


def write_one_chunk(path, rows, cols, base, rng):
    """A float32 field of rows x cols in one chunk: one zlib stream at level
    6 of independent 1 MiB blocks (each a fresh raw deflate ended by a full
    flush, the last finished), with the whole field's Adler-32, stored with
    write_direct_chunk; the blocks are deflated on every core."""
    block = 1 << 20
    step = 256  # rows made at a time

    def deflate(piece, last):
        c = zlib.compressobj(6, zlib.DEFLATED, -15)
        return c.compress(piece) + c.flush(zlib.Z_FINISH if last else zlib.Z_FULL_FLUSH)

    parts, adler = [b"\x78\x9c"], 1
    with concurrent.futures.ThreadPoolExecutor(len(os.sched_getaffinity(0))) as pool:
        for r in range(0, rows, step):
            n = min(step, rows - r)
            values = np.round(base * 10 + rng.normal(0, 0.4, (n, cols)), 2).astype("<f4")
            data = values.tobytes()
            adler = zlib.adler32(data, adler)
            pieces = [data[i:i + block] for i in range(0, len(data), block)]
            lasts = [r + n == rows and i == len(pieces) - 1 for i in range(len(pieces))]
            parts.extend(pool.map(deflate, pieces, lasts))
    parts.append(adler.to_bytes(4, "big"))
    with h5py.File(path, "w") as f:
        d = f.create_dataset("data", shape=(rows, cols), dtype="<f4", chunks=(rows, cols),
                             compression="gzip", compression_opts=6)
        d.id.write_direct_chunk((0, 0), b"".join(parts))


def write_with_qvpack(work, unpack, pack, rows, cols, base, rng):
    """The same kind of field as written by qvpack at its default level (6),
    in one chunk: h5py writes it contiguous, qvunpack makes the pair that
    qvpack imports."""
    with h5py.File(os.path.join(work, "field.h5"), "w") as f:
        d = f.create_dataset("data", shape=(rows, cols), dtype="<f4")
        for r in range(0, rows, 1024):
            n = min(1024, rows - r)
            d[r:r + n] = np.round(base * 10 + rng.normal(0, 0.4, (n, cols)), 2).astype("<f4")
    for argv in ([unpack, "-i", "field.h5", "-o", "field", "-f", "/data"],
                 [pack, "-i", "field", "-o", "onechunk.h5"]):
        subprocess.run(argv, cwd=work, check=True, stdout=subprocess.DEVNULL)
    for name in ("field.h5", "field.data", "field.info"):
        os.remove(os.path.join(work, name))
    with h5py.File(os.path.join(work, "onechunk.h5"), "r") as f:
        d = f["data"]
        print("  qvpack's file: chunks %s, %s level %s, %.0f MiB stored" % (
            d.chunks, d.compression, d.compression_opts, d.id.get_storage_size() / MIB))


def same(a, b):
    return subprocess.run(["cmp", "-s", a, b]).returncode == 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--scale", type=float, default=1.0)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--keep")
    parser.add_argument("--only-one-chunk", action="store_true",
                        help="only the field in one chunk of independent blocks")
    parser.add_argument("--python-blocks", action="store_true",
                        help="that field written by Python's zlib instead of qvpack")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    unpack = os.path.join(build, "tools/qvunpack/qvunpack")
    pack = os.path.join(build, "tools/qvpack/qvpack")
    look = os.path.join(build, "tools/qvlook/qvlook")
    work = args.keep or tempfile.mkdtemp(prefix="qv-stream-bench-")
    os.makedirs(work, exist_ok=True)
    threads = os.environ.get("OMP_NUM_THREADS", str(len(os.sched_getaffinity(0))))
    print("threads %s, cores %d, load before %s" % (threads, os.cpu_count(),
                                                    open("/proc/loadavg").read().split()[:3]))
    rows = int(16384 * args.scale)
    cols = 16384
    rng = np.random.default_rng(5)
    base = np.sin(np.linspace(0, 20, cols, dtype=np.float32))[None, :]
    planes = max(int(32 * args.scale), 6)
    if not args.only_one_chunk:
        with h5py.File(os.path.join(work, "contiguous.h5"), "w") as f:
            d = f.create_dataset("data", shape=(rows, cols), dtype="<f4")
            for r in range(0, rows, 1024):
                n = min(1024, rows - r)
                block = np.round(base * 10 + rng.normal(0, 0.4, (n, cols)), 2).astype("<f4")
                d[r:r + n] = block
        with h5py.File(os.path.join(work, "contiguous.h5"), "r") as src, \
                h5py.File(os.path.join(work, "gzip4.h5"), "w") as f:
            half = rows // 2
            d = f.create_dataset("data", shape=(half, cols), dtype="<f4", chunks=True,
                                 compression="gzip", compression_opts=4)
            for r in range(0, half, 1024):
                n = min(1024, half - r)
                d[r:r + n] = src["data"][r:r + n]
        with h5py.File(os.path.join(work, "stack.h5"), "w") as f:
            d = f.create_dataset("data", shape=(planes, 4096, 4096), dtype="<f4", chunks=True)
            for p in range(planes):
                d[p] = np.float32(p) + base[:, :4096]
    # The fields just written are still going to the disk: let that end, so
    # that no timed run shares the disk and the dirty-page limits with it.
    os.sync()
    gib = rows * cols * 4 / (1 << 30)
    results = []

    def row(name, ours, peer, target, peak=None, limit=None):
        ratio = ours / peer
        verdict = "met" if ratio <= target else "NOT met"
        line = "%-44s %7.2f s %7.2f s  ratio %.3f  target %.2f %s" % (name, ours, peer, ratio,
                                                                     target, verdict)
        if peak is not None:
            line += "  peak %.0f MiB" % peak
            if limit is not None:
                line += " (limit %d: %s)" % (limit, "met" if peak <= limit else "NOT met")
        print(line, flush=True)
        results.append(line)

    script = ("import sys, h5py\nwith h5py.File(sys.argv[1], 'r') as f:\n"
              "    f['data'][...].tofile('peer.bin')\n")

    def one_chunk():
        # qvpack's layout: one chunk of independent blocks, against h5py.
        if args.python_blocks:
            write_one_chunk(os.path.join(work, "onechunk.h5"), rows * 2, cols, base, rng)
        else:
            write_with_qvpack(work, unpack, pack, rows * 2, cols, base, rng)
        os.sync()
        ours, peak = median_run([unpack, "-i", "onechunk.h5", "-o", "out", "-f", "/data"], work,
                                ["out.data", "out.info"], args.runs)
        peer, peer_peak = median_run(["/usr/bin/python3", "-c", script, "onechunk.h5"], work,
                                     ["peer.bin"], args.runs)
        print("  bytes equal:", same(os.path.join(work, "out.data"), os.path.join(work, "peer.bin")))
        row("qvunpack one chunk, level 6, %.2f GiB / h5py" % (gib * 2), ours, peer, 0.15, peak, 256)
        print("  peak / h5py's peak: %.3f (target 0.15; h5py %.0f MiB)" % (peak / peer_peak,
                                                                          peer_peak))
        for name in ("peer.bin", "out.data", "out.info", "onechunk.h5"):
            os.remove(os.path.join(work, name))

    if args.only_one_chunk:
        one_chunk()
        print("load after %s" % open("/proc/loadavg").read().split()[:3])
        if not args.keep:
            shutil.rmtree(work)
        return
    # Export of the contiguous field against h5dump -b.
    ours, peak = median_run([unpack, "-i", "contiguous.h5", "-o", "out", "-f", "/data"], work,
                            ["out.data", "out.info"], args.runs)
    peer, _ = median_run(["h5dump", "-b", "NATIVE", "-d", "/data", "-o", "peer.bin",
                          "contiguous.h5"], work, ["peer.bin"], args.runs)
    print("  bytes equal:", same(os.path.join(work, "out.data"), os.path.join(work, "peer.bin")))
    row("qvunpack contiguous %.2f GiB / h5dump -b" % gib, ours, peer, 0.2, peak, 256)
    # Replacing the output against a fresh export.
    fresh = ours
    replace, _ = median_run([unpack, "-i", "contiguous.h5", "-o", "out", "-f", "/data"], work,
                            [], args.runs)
    row("qvunpack replacing / fresh", replace, fresh, 1.3)
    # What replacing costs beyond writing: the old output, on the disk, is
    # deleted (a file system mounted with discard trims its blocks there and
    # then); a fresh run's output was removed before it, untimed.
    began = time.perf_counter()
    os.remove(os.path.join(work, "out.data"))
    print("  removing an output that was brought to the disk: %.2f s" %
          (time.perf_counter() - began))
    fresh_again, _ = timed([unpack, "-i", "contiguous.h5", "-o", "out", "-f", "/data"], work,
                           ["out.data", "out.info"])
    print("  (a fresh export again: %.2f s)" % fresh_again)
    # qvpack -z 0 against h5import.
    with open(os.path.join(work, "import.cfg"), "w") as cfg:
        cfg.write("PATH data\nINPUT-CLASS FP\nINPUT-SIZE 32\nRANK 2\n"
                  "DIMENSION-SIZES %d %d\nOUTPUT-CLASS FP\nOUTPUT-SIZE 32\n"
                  "OUTPUT-ARCHITECTURE NATIVE\nOUTPUT-BYTE-ORDER LE\n" % (rows, cols))
    os.replace(os.path.join(work, "peer.bin"), os.path.join(work, "in.bin"))
    ours, peak = median_run([pack, "-z", "0", "-i", "out", "-o", "packed.h5"], work,
                            ["packed.h5"], args.runs)
    peer, _ = median_run(["h5import", "in.bin", "-c", "import.cfg", "-o", "imported.h5"], work,
                         ["imported.h5"], args.runs)
    row("qvpack -z 0 %.2f GiB / h5import" % gib, ours, peer, 0.3, peak, 256)
    for name in ("in.bin", "imported.h5", "packed.h5", "out.data", "out.info"):
        os.remove(os.path.join(work, name))
    # The gzip-4 field against h5py, and a 1 % slab of it.
    ours, peak = median_run([unpack, "-i", "gzip4.h5", "-o", "out", "-f", "/data"], work,
                            ["out.data", "out.info"], args.runs)
    peer, _ = median_run(["/usr/bin/python3", "-c", script, "gzip4.h5"], work, ["peer.bin"],
                         args.runs)
    print("  bytes equal:", same(os.path.join(work, "out.data"), os.path.join(work, "peer.bin")))
    row("qvunpack gzip-4 %.2f GiB / h5py" % (gib / 2), ours, peer, 0.15, peak, 256)
    whole = ours
    # The same under an affinity mask of 6 cores (as Slurm or a container
    # gives) with the default thread count, against one thread there.
    mask = ",".join(str(cpu) for cpu in sorted(os.sched_getaffinity(0))[:6])
    masked, _ = median_run(["taskset", "-c", mask, unpack, "-i", "gzip4.h5", "-o", "out",
                            "-f", "/data"], work, ["out.data", "out.info"], args.runs)
    alone, _ = median_run(["env", "OMP_NUM_THREADS=1", "taskset", "-c", mask, unpack, "-i",
                           "gzip4.h5", "-o", "out", "-f", "/data"], work,
                          ["out.data", "out.info"], args.runs)
    row("qvunpack gzip-4 on cores %s / one thread" % mask, masked, alone, 0.5)
    slab_rows = max(1, rows // 2 // 100)
    ours, peak = median_run([unpack, "-i", "gzip4.h5", "-o", "slab", "-f", "/data", "-s",
                             "%d,0" % (rows // 4), "-c", "%d,%d" % (slab_rows, cols)], work,
                            ["slab.data", "slab.info"], args.runs)
    row("qvunpack 1 % slab / whole export", ours, whole, 0.05, peak)
    for name in ("peer.bin", "out.data", "out.info", "slab.data", "slab.info"):
        os.remove(os.path.join(work, name))
    one_chunk()
    # qvlook -p on the stack against qvunpack of the whole stack.
    whole, upeak = median_run([unpack, "-i", "stack.h5", "-o", "out", "-f", "/data"], work,
                              ["out.data", "out.info"], args.runs)
    ours, peak = median_run([look, "-i", "stack.h5", "-f", "/data", "-p", "5", "-o", "look.png"],
                            work, ["look.png"], args.runs)
    row("qvlook -p 5 of the %.2f GiB stack / qvunpack" % (planes * 64 / 1024), ours, whole, 0.1,
        peak, 256)
    print("  qvunpack of the stack: peak %.0f MiB" % upeak)
    print("load after %s" % open("/proc/loadavg").read().split()[:3])
    if not args.keep:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
