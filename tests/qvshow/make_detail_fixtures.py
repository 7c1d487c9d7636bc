"""Writes, with h5py (and hdf5plugin for the filters HDF5 has no writer of
its own for), the files whose detailed listings (qvshow -l and -j) the tests
check against h5py.

    make_detail_fixtures.py OUTDIR

Writes OUTDIR/NAME.h5 for every fixture and OUTDIR/details.list, the names
one a line. A filter this machine cannot write is left out of filters.h5."""
import os
import sys

import h5py
import numpy as np

try:
    import hdf5plugin
except ImportError:  # the filters of the plugins are then left out
    hdf5plugin = None


def write_layouts(path):
    """Each layout, empty and scalar datasets, and a committed type."""
    with h5py.File(path, "w") as f:
        f.create_dataset("contiguous", data=np.arange(12, dtype="<f8").reshape(3, 4))
        f.create_dataset("chunked", data=np.arange(600, dtype="<i4").reshape(20, 30),
                         chunks=(5, 7))
        space = h5py.h5s.create_simple((6,))
        dcpl = h5py.h5p.create(h5py.h5p.DATASET_CREATE)
        dcpl.set_layout(h5py.h5d.COMPACT)
        h5py.h5d.create(f.id, b"compact", h5py.h5t.STD_I16LE, space, dcpl=dcpl).write(
            h5py.h5s.ALL, h5py.h5s.ALL, np.arange(6, dtype="<i2"))
        f.create_dataset("scalar", data=np.float32(2.5))
        f.create_dataset("empty", data=h5py.Empty("<f4"))
        f.create_dataset("zero", shape=(0, 3), dtype="<u2")
        f.create_dataset("wide", shape=(2, 1, 3, 1, 2), dtype="u1")
        f["T"] = np.dtype([("a", "<i4"), ("b", "<i4"), ("c", "<f8")])
        f.create_dataset("records", shape=(3,), dtype=f["T"])
        f.create_dataset("flags", data=np.array([True, False]))
        f.create_dataset("text", data=np.array([b"one", b"three"], dtype="S5"))
        f.create_dataset("names", data=["alpha", "beta"], dtype=h5py.string_dtype())


def write_external(path):
    raw = os.path.join(os.path.dirname(path), "external.raw")
    with open(raw, "wb") as out:
        out.write(np.arange(8, dtype="<i4").tobytes())
    with h5py.File(path, "w") as f:
        f.create_dataset("external", shape=(8,), dtype="<i4",
                         external=[("external.raw", 0, 32)])


def write_virtual(path):
    source = os.path.join(os.path.dirname(path), "virtual_source.h5")
    with h5py.File(source, "w") as f:
        f.create_dataset("part", data=np.arange(5, dtype="<f4"))
    layout = h5py.VirtualLayout(shape=(2, 5), dtype="<f4")
    layout[0] = h5py.VirtualSource("virtual_source.h5", "part", shape=(5,))
    layout[1] = h5py.VirtualSource("virtual_source.h5", "part", shape=(5,))
    with h5py.File(path, "w") as f:
        f.create_virtual_dataset("virtual", layout, fillvalue=-1)


def filter_options():
    """Keyword sets of create_dataset, one for each filter this machine
    writes, by a label."""
    options = {
        "deflate": dict(compression="gzip", compression_opts=4),
        "shuffle_deflate": dict(shuffle=True, compression="gzip"),
        "fletcher32": dict(fletcher32=True),
        "lzf": dict(compression="lzf"),
        "scaleoffset": dict(scaleoffset=0),
        "nbit": None,
    }
    if "szip" in h5py.filters.encode:
        options["szip"] = dict(compression="szip")
    if hdf5plugin is not None:
        for label, make in (("lz4", "LZ4"), ("zstd", "Zstd"), ("blosc", "Blosc"),
                            ("bitshuffle", "Bitshuffle"), ("bzip2", "BZip2"),
                            ("zfp", "Zfp"), ("sz", "SZ")):
            if hasattr(hdf5plugin, make):
                try:
                    options[label] = dict(getattr(hdf5plugin, make)())
                except Exception:  # a plugin hdf5plugin has but cannot set up here
                    pass
    return options


UNKNOWN_FILTER = 32999


def write_filters(path):
    values = (np.arange(4000, dtype="<f4") % 17).reshape(40, 100)
    with h5py.File(path, "w") as f:
        for label, options in filter_options().items():
            if options is None:
                continue
            try:
                f.create_dataset(label, data=values if label != "scaleoffset"
                                 else values.astype("<i4"), chunks=(10, 50), **options)
            except Exception:  # a filter that will not write on this machine
                if label in f:
                    del f[label]
        # nbit through the low-level interface: h5py has no keyword for it.
        dcpl = h5py.h5p.create(h5py.h5p.DATASET_CREATE)
        dcpl.set_chunk((10, 50))
        dcpl.set_filter(h5py.h5z.FILTER_NBIT)
        space = h5py.h5s.create_simple((40, 100))
        h5py.h5d.create(f.id, b"nbit", h5py.h5t.STD_I32LE, space, dcpl=dcpl).write(
            h5py.h5s.ALL, h5py.h5s.ALL, values.astype("<i4"))
        # A filter no machine has, optional, so that HDF5 stores the chunks
        # without it.
        dcpl = h5py.h5p.create(h5py.h5p.DATASET_CREATE)
        dcpl.set_chunk((10, 50))
        dcpl.set_shuffle()
        dcpl.set_filter(UNKNOWN_FILTER, h5py.h5z.FLAG_OPTIONAL)
        h5py.h5d.create(f.id, b"unknown", h5py.h5t.IEEE_F32LE, space, dcpl=dcpl).write(
            h5py.h5s.ALL, h5py.h5s.ALL, values)


def write_attributes(path):
    """Short and long, scalar and array attributes of every kind of owner."""
    with h5py.File(path, "w") as f:
        f.attrs["title"] = "A small file"
        f.attrs["fixed"] = np.bytes_(b"fixed bytes")
        f.attrs["count"] = np.int64(-42)
        f.attrs["big"] = np.uint64(2**64 - 1)
        f.attrs["half"] = np.float32(0.1)
        f.attrs["third"] = np.float64(1.0 / 3.0)
        f.attrs["nan"] = np.float64("nan")
        f.attrs["inf"] = np.float32("-inf")
        f.attrs["one"] = np.array([7], dtype="<i2")
        f.attrs["vector"] = np.arange(3, dtype="<i4")
        f.attrs["matrix"] = np.zeros((2, 2), dtype="<f8")
        f.attrs["long"] = "x" * 60
        f.attrs["huge"] = "y" * 300
        f.attrs["words"] = np.array([b"ab", b"cd"], dtype="S2")
        f.attrs["unicode"] = "\u00e9t\u00e9 \u2603"
        f.attrs.create("nothing", h5py.Empty("<i4"))
        g = f.create_group("g")
        g.attrs["unit"] = "m/s"
        d = g.create_dataset("d", data=np.arange(3, dtype="<u1"))
        d.attrs["scale"] = np.float64(0.5)
        f["T"] = np.dtype("<i8")


def write_odd_types(path):
    """Types the library has no format name for, also inside a compound, and
    a compound with a variable-length string, which has one."""
    with h5py.File(path, "w") as f:
        f.create_dataset("sequences", shape=(2,), dtype=h5py.vlen_dtype(np.dtype("<f8")))
        f.create_dataset("arrays", shape=(2,), dtype=np.dtype(("<i2", (3,))))
        f.create_dataset("with_sequence", shape=(2,), dtype=np.dtype(
            [("a", "<i4"), ("v", h5py.vlen_dtype(np.dtype("<i4")))]))
        f.create_dataset("with_string", shape=(2,), dtype=np.dtype(
            [("a", "<i4"), ("s", h5py.string_dtype())]))
        f.create_dataset("opaque", data=np.void(b"\x01\x02\x03"))
        f.attrs["flag"] = np.bool_(True)


def write_types(path):
    """Every class of type, in both byte orders: enums of every integer
    base, nested compounds, arrays of compounds, sequences, references,
    opaque and bitfield types, float16, strings of each form, as datasets,
    attributes and committed types."""
    with h5py.File(path, "w") as f:
        for order in "<>":
            for kind in "iu":
                for size in (1, 2, 4, 8):
                    code = "%s%s%d" % (order, kind, size)
                    f.create_dataset("int_" + code[1:] + ("le" if order == "<" else "be"),
                                     shape=(2,), dtype=code)
                    base = np.dtype(code)
                    f.attrs["enum_" + code[1:] + ("le" if order == "<" else "be")] = np.array(
                        [1], dtype=h5py.enum_dtype({"LOW": 0, "HIGH": 1}, basetype=base))
            for size in (2, 4, 8):
                code = "%sf%d" % (order, size)
                f.create_dataset("float_%d%s" % (size, "le" if order == "<" else "be"),
                                 shape=(3,), dtype=code)
        inner = np.dtype([("x", "<f4"), ("y", "<i4", (3,))])
        outer = np.dtype([("id", ">u2"), ("point", inner), ("points", inner, (2,)),
                          ("name", "S4")])
        f.create_dataset("nested", shape=(2,), dtype=outer)
        f.create_dataset("compound_arrays", shape=(1,), dtype=np.dtype((inner, (2, 2))))
        f.create_dataset("sequence_of_compounds", shape=(1,), dtype=h5py.vlen_dtype(inner))
        f.create_dataset("object_refs", shape=(1,), dtype=h5py.ref_dtype)
        f.create_dataset("region_refs", shape=(1,), dtype=h5py.regionref_dtype)
        f.create_dataset("fixed_utf8", shape=(2,), dtype=h5py.string_dtype("utf-8", 6))
        f.create_dataset("vlen_ascii", shape=(2,), dtype=h5py.string_dtype("ascii"))
        f.create_dataset("tagged", data=np.void(b"\x01\x02\x03\x04"))
        space = h5py.h5s.create_simple((2,))
        padded = h5py.h5t.C_S1.copy()
        padded.set_size(3)
        padded.set_strpad(h5py.h5t.STR_SPACEPAD)
        h5py.h5d.create(f.id, b"spacepad", padded, space)
        h5py.h5d.create(f.id, b"bits", h5py.h5t.STD_B16BE, space)
        f["committed_enum"] = h5py.enum_dtype({"RED": 0, "GREEN": 1, "BLUE": 7},
                                              basetype=np.dtype("<i8"))
        f["committed_nested"] = outer
        f["nested"].attrs["nested"] = np.zeros(1, dtype=outer)
        # The same members inserted in two orders, which HDF5 compares equal:
        # each is described in its own order.
        f.create_dataset("members_ab", shape=(1,), dtype=np.dtype(
            {"names": ["a", "b"], "formats": ["<i4", "<f4"], "offsets": [0, 4]}))
        f.create_dataset("members_ba", shape=(1,), dtype=np.dtype(
            {"names": ["b", "a"], "formats": ["<f4", "<i4"], "offsets": [4, 0]}))


def write_peer_facts(path):
    """What the peer listings show: extents that may grow, filters with
    parameters, fill values, dimension scales, and every kind of link."""
    with h5py.File(path, "w") as f:
        f.create_dataset("x", data=np.arange(3.0))
        f.create_dataset("y", data=np.arange(4.0))
        f["x"].make_scale("x")
        f["y"].make_scale("y")
        grow = f.create_dataset("grow", shape=(3, 4), maxshape=(None, 4), chunks=(2, 4),
                                dtype="<i4", compression="gzip", compression_opts=6,
                                shuffle=True, fillvalue=-999)
        grow.dims[0].attach_scale(f["x"])
        both = f.create_dataset("both", shape=(3, 4), maxshape=(10, None), dtype="<f4",
                                chunks=(3, 4), fillvalue=np.float32(0.5))
        both.dims[0].attach_scale(f["x"])
        both.dims[1].attach_scale(f["y"])
        both.dims[1].attach_scale(f["x"])
        f.create_dataset("nofill", shape=(2,), dtype="<u2",
                         fillvalue=None).id.get_create_plist()
        space = h5py.h5s.create_simple((2,))
        dcpl = h5py.h5p.create(h5py.h5p.DATASET_CREATE)
        dcpl.set_fill_time(h5py.h5d.FILL_TIME_NEVER)
        dcpl.set_fill_value(np.array(7, dtype="<i8"))
        h5py.h5d.create(f.id, b"fill_never", h5py.h5t.STD_I64LE, space, dcpl=dcpl)
        f.create_group("g/h")
        f["g/h/deep"] = np.int32(1)
        f["soft"] = h5py.SoftLink("/grow")
        f["dangling"] = h5py.SoftLink("/nowhere")
        f["g/external"] = h5py.ExternalLink("other.h5", "/data")
        f["g/alias"] = f["grow"]
        f["g/loop"] = f["g"]


def write_clash(path):
    """A root attribute and a group of one name: the group is left out."""
    with h5py.File(path, "w") as f:
        f.attrs["g"] = np.int32(1)
        f.create_group("g").create_dataset("d", data=np.int32(2))
        f.create_dataset("kept", data=np.int32(3))


HOSTILE_NAMES = [b"new\nline", b"per%cent%s", b"quote\"s", b"back\\slash", b"tab\there",
                 b"bad\xff\xfebytes", b"lone\xc3", b"\xe9t\xe9", b"\xc3\xa9t\xc3\xa9",
                 b"del\x7f", b"n" * 254]


def write_hostile(path):
    """Names that JSON must escape, bytes that are not UTF-8, the longest
    name a node holds, and one a character longer (left out)."""
    with h5py.File(path, "w") as f:
        for name in HOSTILE_NAMES:
            f.create_group(name)
        f[b"new\nline"].attrs[b"a\x01b"] = np.int32(1)
        f.attrs[b"o" * 255] = np.int32(2)


FIXTURES = [
    ("layouts", write_layouts),
    ("external", write_external),
    ("virtual", write_virtual),
    ("filters", write_filters),
    ("attributes", write_attributes),
    ("odd_types", write_odd_types),
    ("types", write_types),
    ("peer_facts", write_peer_facts),
    ("clash", write_clash),
    ("hostile", write_hostile),
]


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, write in FIXTURES:
        write(os.path.join(out, name + ".h5"))
    with open(os.path.join(out, "details.list"), "w") as listing:
        listing.write("".join(name + "\n" for name, _ in FIXTURES))


if __name__ == "__main__":
    main()
