#!/usr/bin/python3
"""Chunk references (qvshow -r) against h5py's ways of finding chunks, and
Dask reading through the references against h5py's whole read.

    /usr/bin/python3 bench/refs/run.py BUILD_DIR [--runs 3] [--keep DIR] [--coord-chunks N]
                                       [--parts 1,2,3,4]

Fields and targets (each printed with the ratio measured):
  * 10,000 x 10,000 float32 in gzip chunks of 10 x 10 (1,000,000 chunks,
    bench/chunks' field): qvshow -r in <= 5 s with a peak <= 256 MiB, and
    <= 0.05 x h5py's get_chunk_info_by_coord loop over the same chunks
    (--coord-chunks times the loop on the first N chunks and scales it);
  * 1,000 x 1,000 in the same chunks (10,000 chunks): qvshow -r <= 0.01 x
    h5py's get_chunk_info(i) loop; also the library's writeChunkReferences
    called in the timing process itself (through ctypes, as the Python
    module calls the library), with -I's default of 500 bytes and with 0
    (every chunk a reference, as h5py's loop gives offsets only): a program
    run starts the reading programs' sealed child, which alone takes more
    than the target allows;
  * bench/scale's file of 101,000 objects: qvshow -r <= 2 x qvshow -l;
  * bench/python's 512 MiB gzip-4 field: dask.array.from_zarr over the
    references (threads as OMP_NUM_THREADS, else every core) <= 0.5 x
    h5py reading it whole; from_zarr's blocks are the stored chunks (4,096
    tasks of 128 KiB, whose scheduling holds the GIL), so it is timed also
    with chunks="auto" (Dask's blocks of about 128 MiB, each task reading
    its chunks through zarr).
Runs are paired (ours, theirs, ours, theirs...) and medians compared; the
load average is printed before and after.
"""
import argparse
import importlib.util
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"

BY_COORD = """import sys, time, h5py
limit = int(sys.argv[2])
with h5py.File(sys.argv[1], "r") as f:
    d = f["data"]
    rows, cols = d.shape
    cr, cc = d.chunks
    start = time.perf_counter()
    done = 0
    for r in range(0, rows, cr):
        for c in range(0, cols, cc):
            d.id.get_chunk_info_by_coord((r, c))
            done += 1
            if done == limit:
                break
        if done == limit:
            break
    elapsed = time.perf_counter() - start
    total = -(-rows // cr) * -(-cols // cc)
    print(elapsed * total / done)
"""

BY_INDEX = """import sys, time, h5py
with h5py.File(sys.argv[1], "r") as f:
    d = f["data"]
    start = time.perf_counter()
    for i in range(d.id.get_num_chunks()):
        d.id.get_chunk_info(i)
    print(time.perf_counter() - start)
"""

DASK_READ = """import os, sys, time
import dask, dask.array, zarr, qvcore
threads = int(os.environ.get("OMP_NUM_THREADS") or os.cpu_count())
start = time.perf_counter()
array = zarr.open(qvcore.references(sys.argv[1]), mode="r")["data"]
blocks = array.chunks if sys.argv[2] == "stored" else sys.argv[2]
with dask.config.set(scheduler="threads", num_workers=threads):
    values = dask.array.from_zarr(array, chunks=blocks).compute()
print(time.perf_counter() - start, values.dtype, values.shape)
"""

# writeChunkReferences in this process: wall and user+sys seconds of each
# of RUNS calls, the library's lock held as the module holds it.
LIBRARY_CALL = """import ctypes, os, resource, sys, time
from qvcore import _library
libc = ctypes.CDLL(None)
libc.fopen.restype, libc.fopen.argtypes = ctypes.c_void_p, [ctypes.c_char_p, ctypes.c_char_p]
libc.fclose.argtypes = [ctypes.c_void_p]
call = _library.LIB.writeChunkReferences
call.restype = ctypes.c_int
call.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_size_t, ctypes.c_void_p,
                 ctypes.c_void_p, ctypes.c_void_p]
path, refs, limit, runs = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
for _ in range(runs):
    used = resource.getrusage(resource.RUSAGE_SELF)
    start = time.perf_counter()
    out = libc.fopen(refs.encode(), b"w")
    with _library.LOCK:
        made = call(path.encode(), os.path.abspath(path).encode(), limit, out, None, None)
    libc.fclose(out)
    wall = time.perf_counter() - start
    now = resource.getrusage(resource.RUSAGE_SELF)
    assert made == 0, made
    print(wall, now.ru_utime + now.ru_stime - used.ru_utime - used.ru_stime)
"""

H5PY_READ = """import sys, time, h5py
start = time.perf_counter()
with h5py.File(sys.argv[1], "r") as f:
    values = f["data"][...]
print(time.perf_counter() - start)
"""


def load(name, relative):
    found = importlib.util.spec_from_file_location(name, os.path.join(HERE, "..", relative))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def load_average():
    return open("/proc/loadavg").read().split()[0]


def timed(command, env=None):
    """Wall seconds, user+sys seconds and peak resident MiB of one run."""
    start = time.perf_counter()
    done = subprocess.run(["/usr/bin/time", "-f", "%U %S %M"] + command, capture_output=True,
                          text=True, env=env)
    wall = time.perf_counter() - start
    if done.returncode not in (0,):
        sys.exit("failed: %s\n%s" % (" ".join(command), done.stderr))
    user, system, kib = done.stderr.strip().splitlines()[-1].split()
    return wall, float(user) + float(system), int(kib) / 1024, done.stdout


def printed_seconds(command, env=None):
    return float(timed(command, env)[3].split()[0])


def median(values):
    return statistics.median(values)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--keep", help="make the files here once and leave them there")
    parser.add_argument("--coord-chunks", type=int, default=0,
                        help="time h5py's lookups on this many chunks and scale (0: all)")
    parser.add_argument("--parts", default="1,2,3,4",
                        help="the numbered parts to run (their files alone are made)")
    args = parser.parse_args()
    parts = {int(part) for part in args.parts.split(",")}
    qvshow = os.path.join(os.path.abspath(args.build), "tools", "qvshow", "qvshow")
    env = dict(os.environ, PYTHONPATH=os.path.join(os.path.abspath(args.build), "python"))
    work = args.keep or tempfile.mkdtemp(prefix="qv-refs-bench-")
    os.makedirs(work, exist_ok=True)
    print("cores %d, OMP_NUM_THREADS %s, load average %s" % (
        os.cpu_count(), os.environ.get("OMP_NUM_THREADS", "unset"), load_average()))
    try:
        million = os.path.join(work, "million.h5")
        thousand = os.path.join(work, "thousand.h5")
        scale = os.path.join(work, "scale.h5")
        gzip4 = os.path.join(work, "gzip4.h5")
        chunks = load("chunks_bench", "chunks/run.py")
        if 1 in parts and not os.path.exists(million):
            chunks.make_field(million, 10000, "earliest")
        if 2 in parts and not os.path.exists(thousand):
            chunks.make_field(thousand, 1000, "earliest")
        if 3 in parts and not os.path.exists(scale):
            load("scale_bench", "scale/run.py").make_file(scale + ".part", 101_000)
            os.rename(scale + ".part", scale)
        if 4 in parts and not os.path.exists(gzip4):
            python_bench = load("python_bench", "python/run.py")
            python_bench.make_field(gzip4 + ".part", 8192, 16384,
                                    {"chunks": True, "compression": "gzip",
                                     "compression_opts": 4})
            os.rename(gzip4 + ".part", gzip4)
        refs = os.path.join(work, "refs.json")

        if 1 in parts:
            # 1. A million chunks: qvshow -r against get_chunk_info_by_coord.
            ours, cpu, peak, theirs = [], [], [], []
            for _ in range(args.runs):
                wall, used, mib, _ = timed([qvshow, "-r", refs, million])
                ours.append(wall), cpu.append(used), peak.append(mib)
                theirs.append(printed_seconds([PYTHON, "-c", BY_COORD, million,
                                               str(args.coord_chunks or 10**9)]))
            print("1,000,000 chunks: qvshow -r %.2f s (user+sys %.2f s, peak %.0f MiB, %d MB of "
                  "references); h5py by coord %.1f s%s; ratio %.4f (target 0.05); "
                  "time target 5 s %s, memory target 256 MiB %s" % (
                      median(ours), median(cpu), max(peak), os.path.getsize(refs) // 10**6,
                      median(theirs), " (scaled from %d chunks)" % args.coord_chunks
                      if args.coord_chunks else "", median(ours) / median(theirs),
                      "met" if median(ours) <= 5 else "missed",
                      "met" if max(peak) <= 256 else "missed"))

        if 2 in parts:
            # 2. 10,000 chunks: qvshow -r against get_chunk_info(i).
            ours, theirs = [], []
            for _ in range(args.runs):
                ours.append(timed([qvshow, "-r", refs, thousand])[0])
                theirs.append(printed_seconds([PYTHON, "-c", BY_INDEX, thousand]))
            print("10,000 chunks: qvshow -r %.3f s; h5py get_chunk_info(i) %.3f s; ratio %.4f "
                  "(target 0.01)" % (median(ours), median(theirs), median(ours) / median(theirs)))
            for limit in (500, 0):
                lines = timed([PYTHON, "-c", LIBRARY_CALL, thousand, refs, str(limit),
                               str(2 * args.runs + 1)], env)[3].split("\n")
                calls = [tuple(float(v) for v in line.split()) for line in lines if line.strip()]
                wall = median([c[0] for c in calls])
                print("10,000 chunks: writeChunkReferences in the process, -I %d: %.4f s "
                      "(user+sys %.4f s); ratio %.4f to h5py (target 0.01)" % (
                          limit, wall, median([c[1] for c in calls]), wall / median(theirs)))

        if 3 in parts:
            # 3. 101,000 objects: qvshow -r against qvshow -l.
            ours, theirs, our_cpu, their_cpu = [], [], [], []
            for _ in range(args.runs):
                wall, used, _, _ = timed([qvshow, "-r", refs, scale])
                ours.append(wall), our_cpu.append(used)
                wall, used, _, _ = timed([qvshow, "-l", scale])
                theirs.append(wall), their_cpu.append(used)
            print("101,000 objects: qvshow -r %.2f s (user+sys %.2f s); qvshow -l %.2f s "
                  "(user+sys %.2f s); ratio %.2f (target 2)" % (
                      median(ours), median(our_cpu), median(theirs), median(their_cpu),
                      median(ours) / median(theirs)))

        if 4 in parts:
            # 4. Dask through the references against h5py's whole read.
            timed([qvshow, "-r", refs, gzip4])
            ours, auto, theirs = [], [], []
            for _ in range(args.runs):
                ours.append(timed([PYTHON, "-c", DASK_READ, refs, "stored"], env))
                auto.append(timed([PYTHON, "-c", DASK_READ, refs, "auto"], env))
                theirs.append(timed([PYTHON, "-c", H5PY_READ, gzip4]))
            seconds = lambda runs: median([float(run[3].split()[0]) for run in runs])
            process_cpu = lambda runs: median([run[1] for run in runs])
            for what, runs in (("stored chunks as blocks", ours), ('chunks="auto"', auto)):
                print("512 MiB gzip-4 field: Dask over the references, %s, %.2f s (process "
                      "user+sys %.2f s); h5py whole %.2f s (process user+sys %.2f s); ratio %.3f "
                      "(target 0.5)" % (what, seconds(runs), process_cpu(runs), seconds(theirs),
                                        process_cpu(theirs), seconds(runs) / seconds(theirs)))
        print("load average after: %s" % load_average())
    finally:
        if not args.keep:
            shutil.rmtree(work)


if __name__ == "__main__":
    main()
