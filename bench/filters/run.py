#!/usr/bin/python3
"""Times qvunpack against h5py reading one float field stored with each of
the compression filters qvcore decodes itself: LZ4, bitshuffle + LZ4, Blosc
(Zstandard inside, bit shuffle), szip, bzip2 and Zstandard.

Usage: /usr/bin/python3 bench/filters/run.py BUILD_DIR [--rows N] [--cols N] [--runs N]
                                             [--baseline QVUNPACK] [--keep DIR]

The field is float32, ROWS x COLS (8192 x 8192, 256 MiB, by default), in
chunks of 64 rows of the whole width: two decimals, a smooth pattern plus
noise, as bench/read/run.py makes it. h5py writes every file with hdf5plugin
and Debian's plugins but the Zstandard one, which no plugin here writes: its
chunks are compressed by python3-zstandard and written with
write_direct_chunk. Each run goes through every filter in turn, timing

  qvunpack -i FILE -o out -f /data
  python3 -c "import hdf5plugin; f = h5py.File(FILE); f['data'][...].tofile('peer.data')"

(for Zstandard, h5py reads each chunk with read_direct_chunk and
python3-zstandard decompresses it into place), and, with --baseline, an
earlier qvunpack on the same file. It prints, per filter, the
median wall time of each, the ratio, qvunpack's median peak resident memory,
the stored bytes, whether the exported bytes equal h5py's, and whether the
targets are met. The threads are those of OMP_NUM_THREADS where it is set,
otherwise the CPUs this process may use; the load average is printed before
and after.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile

import h5py
import hdf5plugin
import numpy as np
import zstandard

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "read"))
from run import MIB, field_rows, stored_mib, timed  # noqa: E402  (the read benchmark's)

READ_BY_H5PY = "import sys, h5py, hdf5plugin\nwith h5py.File(sys.argv[1], 'r') as f:\n" \
               "    f['data'][...].tofile('peer.data')\n"
READ_ZSTD_BY_H5PY = """import sys, h5py, numpy as np, zstandard
with h5py.File(sys.argv[1], 'r') as f:
    d = f['data']
    out = np.empty(d.shape, dtype=d.dtype)
    rows = d.chunks[0]
    z = zstandard.ZstdDecompressor()
    for start in range(0, d.shape[0], rows):
        _, stored = d.id.read_direct_chunk((start, 0))
        chunk = np.frombuffer(z.decompress(stored), dtype=d.dtype).reshape(d.chunks)
        out[start:start + rows] = chunk[:d.shape[0] - start]
    out.tofile('peer.data')
"""

# filter: (file, h5py's create_dataset options; None: Zstandard chunks
# written whole, largest ratio to h5py with 8 threads or more, with 2)
FILTERS = [
    ("lz4", "lz4.h5", hdf5plugin.LZ4(), 0.3),
    ("bitshuffle + lz4", "bitshuffle.h5", hdf5plugin.Bitshuffle(cname="lz4"), 0.3),
    ("blosc zstd + bitshuffle", "blosc.h5",
     hdf5plugin.Blosc(cname="zstd", clevel=5, shuffle=hdf5plugin.Blosc.BITSHUFFLE), 0.3),
    ("szip", "szip.h5", {"compression": "szip"}, 0.2),
    ("bzip2", "bzip2.h5", hdf5plugin.BZip2(), 0.2),
    ("zstd", "zstd.h5", None, 0.2),
]
TWO_CORE_TARGET = 0.8


def make_inputs(work, rows, cols, chunk_rows):
    rng = np.random.default_rng(12)
    files = [h5py.File(os.path.join(work, name), "w") for _, name, _, _ in FILTERS]
    sets = []
    for f, (_, _, opts, _) in zip(files, FILTERS):
        if opts is None:
            opts = {"compression": 32015, "compression_opts": (3,), "allow_unknown_filter": True}
        sets.append(f.create_dataset("data", shape=(rows, cols), dtype="<f4",
                                     chunks=(chunk_rows, cols), **opts))
    compressor = zstandard.ZstdCompressor(level=3)
    for start in range(0, rows, chunk_rows):
        stop = min(rows, start + chunk_rows)
        slab = field_rows(rows, cols, start, stop, rng)
        for (_, _, opts, _), d in zip(FILTERS, sets):
            if opts is None:
                chunk = np.zeros((chunk_rows, cols), dtype="<f4")
                chunk[:stop - start] = slab
                d.id.write_direct_chunk((start, 0), compressor.compress(chunk.tobytes()))
            else:
                d[start:stop] = slab
    for f in files:
        f.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--rows", type=int, default=8192)
    parser.add_argument("--cols", type=int, default=8192)
    parser.add_argument("--chunk-rows", type=int, default=64)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--baseline", help="an earlier qvunpack to time alongside")
    parser.add_argument("--keep", help="work in this directory and leave the files there")
    args = parser.parse_args()

    work = args.keep or tempfile.mkdtemp(prefix="filters-bench-")
    os.makedirs(work, exist_ok=True)
    qvunpack = os.path.join(os.path.abspath(args.build), "tools", "qvunpack", "qvunpack")
    if not all(os.path.exists(os.path.join(work, name)) for _, name, _, _ in FILTERS):
        make_inputs(work, args.rows, args.cols, args.chunk_rows)
    field_mib = args.rows * args.cols * 4 / MIB

    def h5py_read(opts):
        return READ_ZSTD_BY_H5PY if opts is None else READ_BY_H5PY
    programs = {"qvunpack": lambda name, opts: [qvunpack, "-i", name, "-o", "out", "-f", "/data"],
                "h5py": lambda name, opts: [sys.executable, "-c", h5py_read(opts), name]}
    if args.baseline:
        programs["earlier qvunpack"] = lambda name, opts: [os.path.abspath(args.baseline), "-i",
                                                           name, "-o", "base", "-f", "/data"]
    outputs = {"qvunpack": ["out.data", "out.info"], "h5py": ["peer.data"],
               "earlier qvunpack": ["base.data", "base.info"]}
    threads = os.environ.get("OMP_NUM_THREADS") or str(len(os.sched_getaffinity(0)))
    print("threads: %s (of %d CPUs); load average before: %.2f %.2f %.2f"
          % ((threads, os.cpu_count()) + os.getloadavg()))
    times = {(f, p): [] for f, _, _, _ in FILTERS for p in programs}
    peaks = {f: [] for f, _, _, _ in FILTERS}
    equal = {}
    for run in range(args.runs + 1):  # the first run warms the cache and is not counted
        for filter_name, name, opts, _ in FILTERS:
            for program, command in programs.items():
                for output in outputs[program]:
                    if os.path.exists(os.path.join(work, output)):
                        os.remove(os.path.join(work, output))
                wall, peak = timed(command(name, opts), work)
                if run > 0:
                    times[(filter_name, program)].append(wall)
                    if program == "qvunpack":
                        peaks[filter_name].append(peak)
            if run == 0:
                equal[filter_name] = subprocess.run(
                    ["cmp", "-s", os.path.join(work, "out.data"),
                     os.path.join(work, "peer.data")]).returncode == 0
    print("load average after: %.2f %.2f %.2f" % os.getloadavg())

    wide = int(threads) >= 8
    print("\n%d x %d float32 (%.0f MiB) in chunks of %d x %d, median of %d runs\n"
          % (args.rows, args.cols, field_mib, args.chunk_rows, args.cols, args.runs))
    head = "| filter | stored MiB | qvunpack s | h5py s | ratio | target |"
    if args.baseline:
        head += " earlier qvunpack s |"
    print(head + " qvunpack peak MiB | bytes equal |")
    print("|" + "---|" * (head.count("|") - 1 + 2))
    met = True
    for filter_name, name, _, bound in FILTERS:
        ours = statistics.median(times[(filter_name, "qvunpack")])
        peer = statistics.median(times[(filter_name, "h5py")])
        ratio = ours / peer
        limit = bound if wide else TWO_CORE_TARGET
        met = met and ratio <= limit and equal[filter_name]
        row = "| %s | %.0f | %.2f | %.2f | %.2f | <= %.1f %s |" % (
            filter_name, stored_mib(os.path.join(work, name)), ours, peer, ratio, limit,
            "met" if ratio <= limit else "MISSED")
        if args.baseline:
            row += " %.2f |" % statistics.median(times[(filter_name, "earlier qvunpack")])
        print(row + " %.0f | %s |" % (statistics.median(peaks[filter_name]),
                                      "yes" if equal[filter_name] else "NO"))
    print("\nall targets met" if met else "\nsome targets missed")
    if not args.keep:
        for entry in os.listdir(work):
            os.remove(os.path.join(work, entry))
        os.rmdir(work)


if __name__ == "__main__":
    main()
