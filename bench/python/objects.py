#!/usr/bin/python3
"""Times qvcore's File and Dataset objects, to_dask and the xarray backend
against their peers in one run, on the same warm files.

Usage: /usr/bin/python3 bench/python/objects.py BUILD_DIR [--runs 5] [--keep DIR]
           [--rows 8192] [--cols 16384] [--dask-gib 4] [--xarray-gib 1] [--nodes 45000]
           [--only indexing,small,dask,distributed,xarray]

Work timed (median of --runs, each run the readers in turn):

  f["data"][a:b, c:d] (1 % slab)   against h5py's same indexing, and qvcore.read's slab
  f["data"][::4, ::4]              against h5py's same indexing
      on the realistic 512 MiB float field of bench/read/run.py in h5py's
      gzip-4 chunks (ROWS x COLS)
  20 small reads from an open File of NODES nodes   against h5py's from an open File
  to_dask(...).mean().compute(), threaded scheduler
      against dask.array.from_array(h5py dataset, chunks=same, lock=True)
  the same on a distributed.LocalCluster of 4 worker processes x 3 threads
      (OMP_NUM_THREADS=3 in the workers, where distributed sets 1)
      against a picklable h5py wrapper that reopens the file in each task
      on a gzip field of DASK_GIB GiB written as the stream benchmark writes
      its gzip-4 field (a sine row plus noise, two decimals, h5py's chunks)
  xarray.open_dataset(..., engine="qvcore").load()  against engine="h5netcdf"
      on a netCDF-4 file of XARRAY_GIB GiB from ncgen-style CDL (ncgen makes
      the file's structure, h5netcdf fills its chunked, shuffled, deflated
      variables)

The threads are those of OMP_NUM_THREADS where set, else the CPUs this
process may use. Values are checked equal to the peers' before timing.
"""
import argparse
import importlib.util
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

MIB = 1 << 20
HERE = os.path.dirname(os.path.abspath(__file__))
TARGETS = {"slab": 0.25, "stepped": 0.25, "slab against read": 2.0, "small": 2.0,
           "dask threaded": 0.2, "dask distributed": 0.3, "xarray": 0.25}


def median(call, runs):
    times = []
    for _ in range(runs):
        started = time.perf_counter()
        call()
        times.append(time.perf_counter() - started)
    return statistics.median(times)


def sibling(name):
    found = importlib.util.spec_from_file_location(name.replace("/", "_"),
                                                  os.path.join(HERE, "..", name))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


class Report:
    def __init__(self):
        self.met = True

    def ratio(self, what, ours, theirs, target_name):
        ratio = ours / theirs
        target = TARGETS[target_name]
        ok = ratio <= target
        self.met = self.met and ok
        print("  %-44s %8.4f s against %8.4f s: %.3f (target <= %.2f) %s"
              % (what, ours, theirs, ratio, target, "met" if ok else "NOT met"))


def indexing(work, args, report, qvcore, h5py):
    path = os.path.join(work, "gzip4.h5")
    sibling("python/run.py").make_field(path, args.rows, args.cols,
                                        {"chunks": True, "compression": "gzip",
                                         "compression_opts": 4})
    ours, theirs = qvcore.open(path)["data"], h5py.File(path, "r")["data"]
    rows, cols = args.rows // 10, args.cols // 10  # 1 % of the field
    a, c = args.rows // 3, args.cols // 3
    slab = np.s_[a:a + rows, c:c + cols]
    stepped = np.s_[::4, ::4]
    for key in (slab, stepped):
        assert np.array_equal(ours[key], theirs[key])
    print("512 MiB field in h5py's gzip-4 chunks (%.0f MiB stored), chunks %s"
          % (os.path.getsize(path) / MIB, theirs.chunks))
    report.ratio("f['data'][a:b, c:d] (1 %) / h5py", median(lambda: ours[slab], args.runs),
                 median(lambda: theirs[slab], args.runs), "slab")
    report.ratio("f['data'][::4, ::4] / h5py", median(lambda: ours[stepped], args.runs),
                 median(lambda: theirs[stepped], args.runs), "stepped")
    report.ratio("f['data'][a:b, c:d] / qvcore.read's slab",
                 median(lambda: ours[slab], args.runs),
                 median(lambda: qvcore.read(path, "/data", start=(a, c), count=(rows, cols)),
                        args.runs), "slab against read")
    os.remove(path)


def small_reads(work, args, report, qvcore, h5py):
    path = os.path.join(work, "nodes.h5")
    groups = max(1, args.nodes // 1000)
    with h5py.File(path, "w") as f:
        for g in range(groups):
            group = f.create_group("g%03d" % g)
            for d in range(999):
                group.create_dataset("d%03d" % d, data=np.arange(8, dtype="<f4") + d)
    names = ["/g%03d/d%03d" % (i % groups, (37 * i) % 999) for i in range(20)]
    ours, theirs = qvcore.open(path), h5py.File(path, "r")
    for name in names:
        assert np.array_equal(ours[name][...], theirs[name][...])
    print("file of %d groups and %d datasets" % (groups, groups * 999))
    report.ratio("20 small reads, open File / h5py",
                 median(lambda: [ours[name][...] for name in names], args.runs),
                 median(lambda: [theirs[name][...] for name in names], args.runs), "small")
    os.remove(path)


def gzip_field(path, gib):
    """The stream benchmark's gzip-4 field, gib GiB of it."""
    import h5py
    cols = 16384
    rows = int(gib * (1 << 30) / (4 * cols))
    rng = np.random.default_rng(5)
    base = np.sin(np.linspace(0, 20, cols, dtype=np.float32))[None, :]
    with h5py.File(path, "w") as f:
        d = f.create_dataset("data", shape=(rows, cols), dtype="<f4", chunks=True,
                             compression="gzip", compression_opts=4)
        for r in range(0, rows, 1024):
            n = min(1024, rows - r)
            d[r:r + n] = np.round(base * 10 + rng.normal(0, 0.4, (n, cols)), 2).astype("<f4")
    os.sync()


class ReopeningH5py:
    """What users write to hand h5py to Dask's worker processes: a picklable
    wrapper that opens the file in each task."""

    def __init__(self, path, name):
        import h5py
        self.path, self.name = path, name
        with h5py.File(path, "r") as f:
            self.shape, self.dtype = f[name].shape, f[name].dtype
        self.ndim = len(self.shape)

    def __getitem__(self, key):
        import h5py
        with h5py.File(self.path, "r") as f:
            return f[self.name][key]


def dask_runs(work, args, report, qvcore, h5py, distributed_too):
    import dask
    import dask.array
    path = os.path.join(work, "dask.h5")
    gzip_field(path, args.dask_gib)
    ours = qvcore.to_dask(path, "/data")
    handle = h5py.File(path, "r")
    theirs = dask.array.from_array(handle["data"], chunks=ours.chunks, lock=True)
    print("%.1f GiB gzip-4 field (%.0f MiB stored), blocks %s"
          % (args.dask_gib, os.path.getsize(path) / MIB, ours.chunksize))
    with dask.config.set(scheduler="threads"):
        assert np.isclose(ours.mean().compute(), theirs.mean().compute(), rtol=1e-6)
        report.ratio("to_dask mean, threaded / from_array lock=True",
                     median(lambda: ours.mean().compute(), args.runs),
                     median(lambda: theirs.mean().compute(), args.runs), "dask threaded")
    if distributed_too:
        import distributed
        # dask.distributed starts its workers with OMP_NUM_THREADS=1; a
        # worker's reads (one at a time in each process) decode on as many
        # threads as the worker has.
        with distributed.LocalCluster(n_workers=4, threads_per_worker=3, processes=True,
                                      dashboard_address=None,
                                      env={"OMP_NUM_THREADS": "3"}) as cluster, \
                distributed.Client(cluster):
            wrapped = dask.array.from_array(ReopeningH5py(path, "data"), chunks=ours.chunks,
                                            lock=False)
            assert np.isclose(ours.mean().compute(), wrapped.mean().compute(), rtol=1e-6)
            report.ratio("to_dask mean, 4 processes x 3 / reopening h5py",
                         median(lambda: ours.mean().compute(), args.runs),
                         median(lambda: wrapped.mean().compute(), args.runs),
                         "dask distributed")
    handle.close()
    os.remove(path)


CDL = """netcdf big {
dimensions:
  time = UNLIMITED ; lat = %d ; lon = %d ;
variables:
  double time(time) ; time:units = "hours since 2000-01-01" ;
  float lat(lat) ; float lon(lon) ;
  short t2m(time, lat, lon) ; t2m:scale_factor = 0.01 ; t2m:add_offset = 273.15 ;
    t2m:_FillValue = -32767s ; t2m:units = "K" ;
    t2m:_ChunkSizes = 1, %d, %d ; t2m:_DeflateLevel = 4 ; t2m:_Shuffle = "true" ;
  float tp(time, lat, lon) ; tp:units = "m" ;
    tp:_ChunkSizes = 1, %d, %d ; tp:_DeflateLevel = 4 ; tp:_Shuffle = "true" ;
}
"""


def xarray_runs(work, args, report):
    import h5py
    import xarray
    lat, lon = 721, 1440
    steps = max(1, int(args.xarray_gib * (1 << 30) / (lat * lon * 6)))
    cdl = os.path.join(work, "big.cdl")
    path = os.path.join(work, "big.nc")
    with open(cdl, "w") as out:
        out.write(CDL % (lat, lon, lat, lon // 2, lat, lon // 2))
    subprocess.run(["ncgen", "-4", "-o", path, cdl], check=True)
    rng = np.random.default_rng(9)
    with h5py.File(path, "r+") as f:
        f["lat"][:] = np.linspace(90, -90, lat)
        f["lon"][:] = np.linspace(0, 359.75, lon)
        for name in ("t2m", "tp"):
            f[name].resize(steps, axis=0)
        f["time"].resize(steps, axis=0)
        f["time"][:] = np.arange(steps) * 6.0
        wave = np.sin(np.linspace(0, 12, lon))[None, :] * np.cos(np.linspace(0, 6, lat))[:, None]
        for t in range(steps):
            f["t2m"][t] = np.round(wave * 2000 + rng.normal(0, 50, (lat, lon))).astype("<i2")
            f["tp"][t] = np.round(np.abs(wave) * 0.01 + rng.exponential(1e-4, (lat, lon)),
                                  6).astype("<f4")
    os.sync()
    load = lambda engine: xarray.open_dataset(path, engine=engine).load()
    assert load("qvcore").identical(load("h5netcdf"))
    print("netCDF-4 file of %d steps of %d x %d (%.0f MiB, %.0f MiB stored)"
          % (steps, lat, lon, steps * lat * lon * 6 / MIB, os.path.getsize(path) / MIB))
    report.ratio("open_dataset(engine='qvcore').load() / h5netcdf",
                 median(lambda: load("qvcore"), args.runs),
                 median(lambda: load("h5netcdf"), args.runs), "xarray")
    os.remove(path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--rows", type=int, default=8192)
    parser.add_argument("--cols", type=int, default=16384)
    parser.add_argument("--nodes", type=int, default=45000)
    parser.add_argument("--dask-gib", type=float, default=4.0)
    parser.add_argument("--xarray-gib", type=float, default=1.0)
    parser.add_argument("--only", default="indexing,small,dask,distributed,xarray")
    parser.add_argument("--keep")
    args = parser.parse_args()
    sys.path.insert(0, os.path.join(os.path.abspath(args.build), "python"))
    import h5py
    import qvcore
    threads = os.environ.get("OMP_NUM_THREADS") or str(len(os.sched_getaffinity(0)))
    print("qvcore from %s, %s threads, %d cores, load average %.2f %.2f %.2f"
          % (os.path.dirname(qvcore.__file__), threads, os.cpu_count(), *os.getloadavg()))
    work = tempfile.mkdtemp(prefix="qv-objects-bench-", dir=args.keep)
    only = set(args.only.split(","))
    report = Report()
    try:
        if "indexing" in only:
            indexing(work, args, report, qvcore, h5py)
        if "small" in only:
            small_reads(work, args, report, qvcore, h5py)
        if "dask" in only or "distributed" in only:
            dask_runs(work, args, report, qvcore, h5py, "distributed" in only)
        if "xarray" in only:
            xarray_runs(work, args, report)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("load average after: %.2f %.2f %.2f" % os.getloadavg())
    print("every target met" if report.met else "some target NOT met")
    return 0 if report.met else 1


if __name__ == "__main__":
    sys.exit(main())
