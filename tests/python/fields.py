"""Fixture files written with h5py: the fields the tests read, and a small
corpus of numeric datasets in many types, shapes, layouts and filters."""
import h5py
import numpy as np


def write_sample(path):
    """Groups, datasets, attributes of the root, of groups and of datasets,
    a committed compound type and the values that use it; attributes are
    made in name order, so that any order of iteration lists them alike."""
    with h5py.File(path, "w") as f:
        f.attrs["author"] = np.bytes_(b"qv")
        f.attrs["version"] = np.int32(3)
        g = f.create_group("grid")
        g.attrs["spacing"] = np.array([0.5, 0.25], dtype="<f8")
        d = g.create_dataset("temperature", data=(np.arange(12, dtype="<f4") - 3.5).reshape(3, 4))
        d.attrs["units"] = np.bytes_(b"K")
        d.attrs["valid"] = np.array([-50, 60], dtype=">i2")
        g.create_dataset("mask", data=np.array([[1, 0, 1], [0, 1, 1]], dtype="u1"))
        f.create_dataset("scalar", data=np.float64(2.75))
        f.create_dataset("labels", data=np.array([b"one", b"three", b""], dtype="S5"))
        f.create_dataset("names", data=np.array(["alpha", "", "gamma delta"], dtype=object),
                         dtype=h5py.string_dtype("utf-8"))
        point = np.dtype([("id", "<i4"), ("pos", "<f8", (3,)), ("tag", "S4"), ("w", ">f4")])
        f["Point"] = point
        values = np.array([(1, (0.5, 1.5, 2.5), b"ab", 0.25), (-7, (3, 4, 5), b"wxyz", -1.0)],
                          dtype=point)
        f.create_dataset("points", data=values, dtype=f["Point"])
        f.create_dataset("chunked", data=np.arange(1000, dtype="<i8").reshape(10, 100) * 3 - 7,
                         chunks=(3, 30), compression="gzip", compression_opts=4, shuffle=True)
        f.create_dataset("rank4", data=np.arange(120, dtype=">u4").reshape(2, 3, 4, 5))
        f.create_dataset("empty", shape=(0, 4), dtype="<f4")
        f["nothing"] = h5py.Empty("<f4")
        f.create_dataset("colour", data=np.array([0, 1, 1], dtype="i1"),
                         dtype=h5py.enum_dtype({"red": 0, "green": 1}, basetype="i1"))


NUMERIC_TYPES = ["<i1", "<u1", "<i2", ">i2", "<u2", "<i4", ">i4", "<u4", "<i8", ">i8", "<u8",
                 ">u8", "<f4", ">f4", "<f8", ">f8"]
SHAPES = [(), (7,), (5, 9), (3, 4, 5), (2, 3, 4, 5)]


def corpus_values(dtype, shape, seed):
    rng = np.random.default_rng(seed)
    dtype = np.dtype(dtype)
    if dtype.kind == "f":
        values = rng.standard_normal(shape) * 1000
    else:
        info = np.iinfo(dtype)
        values = rng.integers(info.min, info.max, size=shape, dtype=dtype.newbyteorder("="),
                              endpoint=True)
    return np.asarray(values).astype(dtype)


def write_corpus(path):
    """Every numeric type in every rank, contiguous, compact and chunked,
    with and without gzip, shuffle and Fletcher-32, edge chunks, and chunks
    never written (the fill value)."""
    seed = 0
    with h5py.File(path, "w") as f:
        for dtype in NUMERIC_TYPES:
            for shape in SHAPES:
                seed += 1
                values = corpus_values(dtype, shape, seed)
                name = "%s_r%d" % (np.dtype(dtype).str.replace("<", "le").replace(">", "be"),
                                   len(shape))
                f.create_dataset("contiguous/" + name, data=values)
                if not shape:
                    continue
                chunks = tuple(max(1, (n + 1) // 2) for n in shape)
                f.create_dataset("chunked/" + name, data=values, chunks=chunks)
                f.create_dataset("gzip/" + name, data=values, chunks=chunks, compression="gzip",
                                 compression_opts=seed % 9 + 1, shuffle=seed % 2 == 0,
                                 fletcher32=seed % 3 == 0)
        layout = h5py.h5p.create(h5py.h5p.DATASET_CREATE)
        layout.set_layout(h5py.h5d.COMPACT)
        space = h5py.h5s.create_simple((4, 6))
        compact = h5py.h5d.create(f.id, b"compact", h5py.h5t.STD_I32BE, space, dcpl=layout)
        compact.write(h5py.h5s.ALL, h5py.h5s.ALL, np.arange(24, dtype=">i4").reshape(4, 6))
        sparse = f.create_dataset("sparse", shape=(40, 40), dtype="<f4", chunks=(8, 8),
                                  fillvalue=-1.5, compression="gzip")
        sparse[8:16, 20:28] = 3.0
        f.create_dataset("shuffled_only", data=np.arange(1 << 12, dtype="<u2"),
                         chunks=(1000,), shuffle=True)


def numeric_datasets(path):
    """The names of every numeric dataset of a file, by h5py."""
    names = []

    def visit(name, obj):
        if isinstance(obj, h5py.Dataset) and obj.dtype.kind in "iuf":
            names.append("/" + name)

    with h5py.File(path, "r") as f:
        f.visititems(visit)
    return names
