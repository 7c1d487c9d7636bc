"""Writes the seed files of the read fuzzer: small HDF5 files, one concern
each, in the newest file format where that keeps them small.

    make_seeds.py OUTDIR
"""
import os
import sys

import h5py
import numpy as np


def seed(outdir, name, fill, libver="latest"):
    fapl = h5py.h5p.create(h5py.h5p.FILE_ACCESS)
    low = h5py.h5f.LIBVER_LATEST if libver == "latest" else h5py.h5f.LIBVER_EARLIEST
    fapl.set_libver_bounds(low, h5py.h5f.LIBVER_LATEST)
    path = os.path.join(outdir, "seed-" + name + ".h5").encode()
    with h5py.File(h5py.h5f.create(path, h5py.h5f.ACC_TRUNC, fapl=fapl)) as f:
        fill(f)


def compact(f, name, data, **options):
    """A dataset stored in its object header, which keeps the file small."""
    dcpl = h5py.h5p.create(h5py.h5p.DATASET_CREATE)
    dcpl.set_layout(h5py.h5d.COMPACT)
    return f.create_dataset(name, data=data, dcpl=dcpl, **options)


def empty(f):
    pass


def root_attribute(f):
    f.attrs["a"] = np.int32(7)


def small_dataset(f):
    compact(f, "d", np.arange(6, dtype="<i2").reshape(2, 3))


def group_tree(f):
    g = f.create_group("g")
    g.attrs["x"] = np.float64(1.5)
    compact(g, "d", np.array([1.0, 2.0], dtype="<f4"))
    g["d"].attrs["u"] = np.array(b"m\0", dtype="S2")


def committed_compound(f):
    t = np.dtype([("a", "<i4"), ("b", "<f8", (2,))])
    f["T"] = t
    compact(f, "c", np.zeros(1, dtype=t), dtype=f["T"])


def strings(f):
    f.attrs["fixed"] = np.array(b"abc", dtype="S3")
    f.attrs["vlen"] = "text"
    compact(f, "names", np.array(["a", "bc"], dtype=h5py.string_dtype()))


def links(f):
    f.create_group("g")
    f["soft"] = h5py.SoftLink("/g")
    f["g/back"] = f["g"]


def chunked(f):
    f.create_dataset("z", data=np.arange(8, dtype="<u1"), chunks=(4,), compression="gzip")


def chunked_shuffled(f):
    """Deflated and shuffled chunks, with edge chunks on both dimensions."""
    f.create_dataset("s", data=np.arange(35, dtype="<f4").reshape(5, 7) / 4, chunks=(2, 3),
                     compression="gzip", shuffle=True)


def chunked_rows(f):
    """Chunks of whole rows, each one run of the value's buffer."""
    f.create_dataset("r", data=np.arange(24, dtype="<i8").reshape(4, 6), chunks=(2, 6),
                     compression="gzip", shuffle=True)


def chunked_partly_written(f):
    """Chunks never written, which read as the fill value."""
    d = f.create_dataset("p", shape=(6, 6), dtype="<i2", chunks=(4, 4), compression="gzip",
                         shuffle=True, fillvalue=9)
    d[0:4, 0:4] = 1


def old_format(f):
    f.attrs["a"] = np.int8(1)


def main(outdir):
    os.makedirs(outdir, exist_ok=True)
    for fill in [empty, root_attribute, small_dataset, group_tree, committed_compound,
                 strings, links, chunked, chunked_shuffled, chunked_rows,
                 chunked_partly_written]:
        seed(outdir, fill.__name__, fill)
    seed(outdir, "old_format", old_format, libver="earliest")


if __name__ == "__main__":
    main(sys.argv[1])
