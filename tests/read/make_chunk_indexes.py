"""Writes chunked datasets of every kind of chunk index with h5py, in the
earliest and the latest file format, with and without a user block.

    make_chunk_indexes.py OUTDIR

Files: earliest.h5, latest.h5, earliest-ub.h5 and latest-ub.h5 (the same
datasets after a 512-byte user block); lone-earliest.h5 and lone-latest.h5
hold the dataset "many" alone (a version-1 B-tree of two levels; a paged
fixed array), and so do lone-earray.h5 (one unlimited dimension: an
extensible array with secondary blocks) and lone-btree2.h5 (two: a
version-2 B-tree of two levels), for tests that spoil its index.
paged.h5 holds "line", an extensible array of paged data blocks, and
paged.bin its values. index.txt lists, one a line,
"DATASET KIND" where KIND is how the latest format indexes the dataset:
btree1 (earliest format), single, implicit, farray, earray or btree2.
DATASET.bin holds what h5py reads of the dataset as native values.
"""
import os
import sys

import h5py
import numpy as np

RNG = None


def values(shape, dtype="f4"):
    return np.round(RNG.normal(20.0, 5.0, size=shape), 2).astype(dtype)


def dcpl_with(chunks, alloc_early=False, fill=None, dtype="f4", deflate=False):
    dcpl = h5py.h5p.create(h5py.h5p.DATASET_CREATE)
    dcpl.set_chunk(chunks)
    if deflate:
        dcpl.set_deflate(4)
    if alloc_early:
        dcpl.set_alloc_time(h5py.h5d.ALLOC_TIME_EARLY)
    if fill is not None:
        dcpl.set_fill_value(np.array(fill, dtype=dtype))
    return dcpl


def low_level(f, name, shape, maxshape, dcpl, dtype="f4"):
    space = h5py.h5s.create_simple(shape, maxshape)
    h5py.h5d.create(f.id, name.encode(), h5py.h5t.py_create(np.dtype(dtype)), space, dcpl=dcpl)
    return f[name]


def fill(f, latest):
    """The datasets, the same values in every file; returns [(name, kind in
    the latest format)]."""
    global RNG
    RNG = np.random.default_rng(11)
    made = []
    # Edge chunks on both sides, deflated and shuffled.
    f.create_dataset("edges", data=values((41, 29)), chunks=(7, 5), compression="gzip",
                     shuffle=True)
    made.append(("edges", "farray"))
    # Many chunks: a B-tree of several levels, and a fixed array of pages.
    f.create_dataset("many", data=values((150, 100)), chunks=(3, 4), compression="gzip")
    made.append(("many", "farray"))
    # Only some chunks written, the rest never: whole pages of a paged
    # fixed array among them.
    d = f.create_dataset("sparse", shape=(200, 100), chunks=(2, 4), dtype="f4",
                         compression="gzip", fillvalue=-1.5)
    d[0:8, 0:8] = values((8, 8))
    d[100:102, 40:80] = values((2, 40))
    d[198:200, 96:100] = values((2, 4))
    made.append(("sparse", "farray"))
    # None written at all.
    f.create_dataset("empty", shape=(50, 50), chunks=(10, 10), dtype="f4", compression="gzip")
    made.append(("empty", "farray"))
    # Without filters.
    f.create_dataset("plain", data=values((33, 17, 5)), chunks=(4, 4, 5))
    made.append(("plain", "farray"))
    # One chunk the size of the whole, with and without filters.
    f.create_dataset("one", data=values((12, 9)), chunks=(12, 9))
    made.append(("one", "single"))
    f.create_dataset("one-deflated", data=values((12, 9)), chunks=(12, 9), compression="gzip")
    made.append(("one-deflated", "single"))
    # Allocated early without filters: the implicit index.
    d = low_level(f, "early", (30, 20), (30, 20), dcpl_with((7, 6), alloc_early=True))
    d[...] = values((30, 20))
    made.append(("early", "implicit"))
    # Resizable within fixed largest extents.
    f.create_dataset("bounded", data=values((20, 20)), chunks=(6, 6), maxshape=(40, 40),
                     compression="gzip")
    made.append(("bounded", "farray"))
    # One unlimited dimension, grown after writing.
    d = f.create_dataset("growing", data=values((10, 12)), chunks=(4, 5), maxshape=(None, 12),
                         compression="gzip")
    d.resize((25, 12))
    d[10:25] = values((15, 12))
    made.append(("growing", "earray"))
    # Two unlimited dimensions.
    d = f.create_dataset("open", data=values((14, 11)), chunks=(4, 4), maxshape=(None, None),
                         compression="gzip")
    made.append(("open", "btree2"))
    # Enough chunks along one unlimited dimension that the extensible
    # array needs secondary blocks, with filters and without; the second
    # along its last dimension, a few chunks never written.
    d = f.create_dataset("long", data=values((1500, 6)), chunks=(2, 6), maxshape=(None, 6),
                         compression="gzip")
    made.append(("long", "earray"))
    d = f.create_dataset("wide", shape=(3, 0), chunks=(3, 1), maxshape=(3, None), dtype="f4")
    d.resize((3, 900))
    d[:, 0:500] = values((3, 500))
    d[:, 700:900] = values((3, 200))
    made.append(("wide", "earray"))
    # Two unlimited dimensions and enough chunks for a B-tree of several
    # levels, with filters and without.
    d = f.create_dataset("tiled", data=values((120, 90)), chunks=(2, 2), maxshape=(None, None),
                         compression="gzip")
    made.append(("tiled", "btree2"))
    d = f.create_dataset("tiled-plain", data=values((90, 90)), chunks=(1, 1),
                         maxshape=(None, None))
    made.append(("tiled-plain", "btree2"))
    # A chunk stored with its filter skipped (mask bit 0 set).
    d = f.create_dataset("skipped", data=values((16, 16)), chunks=(8, 8), compression="gzip")
    raw = values((8, 8))
    d.id.write_direct_chunk((8, 8), raw.tobytes(), filter_mask=1)
    made.append(("skipped", "farray"))
    # One dimension.
    f.create_dataset("line", data=values((1000,)), chunks=(9,), compression="gzip")
    made.append(("line", "farray"))
    # Ranks above four: fixed extents, and two unlimited dimensions.
    f.create_dataset("deep", data=values((6, 5, 4, 3, 7)), chunks=(2, 2, 3, 2, 4),
                     compression="gzip")
    made.append(("deep", "farray"))
    f.create_dataset("deep-open", data=values((3, 4, 2, 5, 3, 2)), chunks=(2, 3, 1, 2, 2, 2),
                     maxshape=(None, 4, 2, None, 3, 2))
    made.append(("deep-open", "btree2"))
    return made


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    made = None
    for libver in ("earliest", "latest"):
        for userblock in (0, 512):
            name = libver + ("-ub" if userblock else "") + ".h5"
            with h5py.File(os.path.join(out, name), "w", libver=libver,
                           userblock_size=userblock) as f:
                made = fill(f, libver == "latest")
    global RNG
    lone = (("earliest", (150, 100)), ("latest", (150, 100)), ("earray", (None, 100)),
            ("btree2", (None, None)))
    for name, largest in lone:
        RNG = np.random.default_rng(11)
        libver = "earliest" if name == "earliest" else "latest"
        with h5py.File(os.path.join(out, "lone-%s.h5" % name), "w", libver=libver) as f:
            f.create_dataset("many", data=values((150, 100)), chunks=(3, 4), maxshape=largest,
                             compression="gzip")
    # Chunks of one element along an unlimited dimension, so many that the
    # extensible array's last data blocks are paged; a stretch never
    # written leaves whole pages out.
    RNG = np.random.default_rng(12)
    with h5py.File(os.path.join(out, "paged.h5"), "w", libver="latest") as f:
        d = f.create_dataset("line", shape=(136000,), chunks=(1,), maxshape=(None,), dtype="f4",
                             fillvalue=-1.0)
        d[0:133000] = values((133000,))
        d[135000:136000] = values((1000,))
        d[...].tofile(os.path.join(out, "paged.bin"))
    with open(os.path.join(out, "index.txt"), "w") as listing:
        with h5py.File(os.path.join(out, "latest.h5"), "r") as f:
            for name, kind in made:
                listing.write("%s %s\n" % (name, kind))
                f[name][...].astype(f[name].dtype.newbyteorder("=")).tofile(
                    os.path.join(out, name + ".bin"))


if __name__ == "__main__":
    main()
