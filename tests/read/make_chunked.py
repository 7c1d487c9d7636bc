"""Writes the chunked-layout fixtures with h5py: every field twice in one
file, contiguous and chunked, and what HDF5 reads for the chunked one.

    make_chunked.py OUTDIR

layouts.h5 holds a group per case with the datasets "contiguous" and
"chunked"; CASE.bin holds the chunked dataset's values as h5py reads them
into a zeroed native array (numeric cases only). slabs.txt lists slabs of
the chunked datasets, one a line: "CASE START COUNT FILE", START and COUNT
comma lists, FILE what h5py's slicing gives of that slab. damaged.h5 holds chunked,
deflated datasets with one chunk spoiled after writing; DATASET.bin holds
what h5py reads of each, or DATASET.fail when h5py cannot read it.
"""
import os
import sys
import zlib

import h5py
import numpy as np

RNG = np.random.default_rng(7)


def noisy(shape, dtype):
    values = np.round(RNG.normal(10.0, 3.0, size=shape), 2)
    return values.astype(dtype)


def counting(shape, dtype):
    return (np.arange(int(np.prod(shape))) % 251 - 120).reshape(shape).astype(dtype)


def growing(shape, dtype):
    """Zeros, then noise: the first chunks are stored in a few bytes, the
    last ones in many, so that each batch needs more room than the one before."""
    values = np.zeros(shape, dtype=dtype)
    values[shape[0] // 2:] = noisy((shape[0] - shape[0] // 2,) + shape[1:], dtype)
    return values


def records(n, members, aligned=False):
    dtype = np.dtype(members, align=aligned)
    r = np.zeros(n, dtype=dtype)
    r["a"] = np.arange(n) * 3 - 7
    r["b"] = np.arange(n) / 4.0
    r["c"] = [("x%d" % (i % 100)).encode() for i in range(n)]
    return r


def fill_dcpl(fill_time, fill_value, dtype):
    """A creation list with an explicit fill time (h5py has no option for it)."""
    dcpl = h5py.h5p.create(h5py.h5p.DATASET_CREATE)
    dcpl.set_chunk((8, 8))
    dcpl.set_fill_time(fill_time)
    if fill_value is not None:
        dcpl.set_fill_value(np.array(fill_value, dtype=dtype))
    return dcpl


def partial(group, dtype, **options):
    """A 20 x 30 field of which only two blocks of chunks are ever written."""
    d = group.create_dataset("chunked", shape=(20, 30), dtype=dtype, **options)
    d[0:8, 0:8] = counting((8, 8), dtype)
    d[12:20, 25:30] = counting((8, 5), dtype)
    return None


# name: (values, options of the chunked twin); values None: written by partial()
CASES = {
    "edges3d_gzip_shuffle": (noisy((7, 9, 11), "<f4"),
                             dict(chunks=(3, 4, 5), compression="gzip", compression_opts=4,
                                  shuffle=True)),
    "edges2d_plain": (noisy((50, 37), "<f8"), dict(chunks=(16, 8))),
    "whole_rows_gzip": (counting((40, 33), "<i4"), dict(chunks=(4, 33), compression="gzip")),
    # Unfiltered, or only summed: each chunk's stored bytes are its values.
    "whole_rows_plain": (counting((40, 33), "<i4"), dict(chunks=(4, 33))),
    "whole_rows_fletcher32": (noisy((40, 33), "<f4"), dict(chunks=(4, 33), fletcher32=True)),
    "one_chunk_gzip": (noisy((64, 48), "<f4"),
                       dict(chunks=(64, 48), compression="gzip", compression_opts=6)),
    "one_chunk_shuffle_gzip": (counting((30, 20), "<i2"),
                               dict(chunks=(30, 20), compression="gzip", shuffle=True)),
    "chunks_beyond_extents": (noisy((5, 6), "<f4"),
                              dict(chunks=(8, 8), maxshape=(None, None), compression="gzip")),
    "shuffle_fletcher32": (noisy((20, 30), "<f4"),
                           dict(chunks=(7, 8), shuffle=True, fletcher32=True)),
    "gzip_shuffle_fletcher32": (noisy((21, 31), "<f8"),
                                dict(chunks=(8, 8), compression="gzip", shuffle=True,
                                     fletcher32=True)),
    "scaleoffset": (counting((20, 30), "<i4"), dict(chunks=(7, 8), scaleoffset=0)),
    "big_endian": (noisy((20, 30), ">f4"), dict(chunks=(7, 8), compression="gzip")),
    "int8_shuffle_gzip": (counting((33, 17), "i1"),
                          dict(chunks=(8, 8), compression="gzip", shuffle=True)),
    "int64_shuffle_gzip": (counting((33, 17), "<i8") * 10**12,
                           dict(chunks=(8, 8), compression="gzip", shuffle=True)),
    "rank4_gzip_shuffle": (counting((3, 4, 5, 6), "<u2"),
                           dict(chunks=(2, 3, 2, 4), compression="gzip", shuffle=True)),
    "rank1_gzip": (noisy((1000,), "<f8"), dict(chunks=(64,), compression="gzip")),
    "rank1_plain": (noisy((1000,), "<f8"), dict(chunks=(64,))),
    "rank1_fletcher32": (counting((1000,), "<i2"), dict(chunks=(100,), fletcher32=True)),
    "growing_chunks": (growing((64, 64), "<f4"), dict(chunks=(8, 64), compression="gzip")),
    "unwritten_fill_value": (None, dict(dtype="<f4", chunks=(8, 8), fillvalue=7.5,
                                        compression="gzip")),
    "unwritten_no_fill_value": (None, dict(dtype="<i4", chunks=(8, 8), compression="gzip")),
    "unwritten_fill_never": (None, dict(dtype="<i4", dcpl=fill_dcpl(
        h5py.h5d.FILL_TIME_NEVER, 3, "<i4"))),
    "unwritten_fill_at_alloc": (None, dict(dtype="<i2", dcpl=fill_dcpl(
        h5py.h5d.FILL_TIME_ALLOC, -2, "<i2"))),
    # Laid out as the native compound is (offsets 0, 8, 12): read as stored.
    "compound_native_layout": (records(40, [("b", "<f8"), ("a", "<i4"), ("c", "S4")]),
                               dict(chunks=(7,), compression="gzip", shuffle=True)),
    # Aligned by numpy (offsets 0, 8, 16), packed natively: converted.
    "compound_aligned": (records(40, [("a", "<i4"), ("b", "<f8"), ("c", "S3")], True),
                         dict(chunks=(7,), compression="gzip")),
    "fixed_strings": (np.array([("s%d" % i).encode() * (i % 3 + 1) for i in range(25)],
                               dtype="S7"), dict(chunks=(4,), compression="gzip")),
    "lzf": (noisy((20, 30), "<f4"), dict(chunks=(8, 8), compression="lzf")),
}


def native_read(dataset):
    """What HDF5 reads into a zeroed buffer in native byte order."""
    out = np.zeros(dataset.shape, dtype=dataset.dtype.newbyteorder("="))
    dataset.read_direct(out)
    return out


def write_layouts(outdir):
    with h5py.File(os.path.join(outdir, "layouts.h5"), "w") as f:
        for name, (values, options) in CASES.items():
            g = f.create_group(name)
            if values is None:
                partial(g, **options)
                values = native_read(g["chunked"])
            else:
                g.create_dataset("chunked", data=values, **options)
            g.create_dataset("contiguous", data=values)
            if values.dtype.names is None and values.dtype.kind != "S":
                native_read(g["chunked"]).tofile(os.path.join(outdir, name + ".bin"))


def slabs_of(shape):
    """The whole field, its first and last element, an edge slab and random
    slabs, as (start, count) pairs."""
    rank = len(shape)
    whole = ((0,) * rank, tuple(shape))
    first = ((0,) * rank, (1,) * rank)
    last = (tuple(n - 1 for n in shape), (1,) * rank)
    edge = (tuple(n // 2 for n in shape), tuple(n - n // 2 for n in shape))
    found = [whole, first, last, edge]
    for _ in range(4):
        start = tuple(int(RNG.integers(0, n)) for n in shape)
        count = tuple(int(RNG.integers(1, n - s + 1)) for s, n in zip(start, shape))
        found.append((start, count))
    return found


def write_slabs(outdir):
    lines = []
    with h5py.File(os.path.join(outdir, "layouts.h5"), "r") as f:
        for name in CASES:
            d = f[name]["chunked"]
            if d.dtype.names is not None or d.dtype.kind == "S" or name == "lzf":
                continue
            for i, (start, count) in enumerate(slabs_of(d.shape)):
                where = tuple(slice(s, s + c) for s, c in zip(start, count))
                values = np.ascontiguousarray(d[where], dtype=d.dtype.newbyteorder("="))
                file = "%s.slab%d.bin" % (name, i)
                values.tofile(os.path.join(outdir, file))
                lines.append("%s %s %s %s\n" % (name, ",".join(map(str, start)),
                                                ",".join(map(str, count)), file))
    with open(os.path.join(outdir, "slabs.txt"), "w") as out:
        out.writelines(lines)


def spoil(path, name, index, change):
    with h5py.File(path, "r") as f:
        info = f[name].id.get_chunk_info(index)
    with open(path, "r+b") as raw:
        raw.seek(info.byte_offset)
        stored = bytearray(raw.read(info.size))
        raw.seek(info.byte_offset)
        raw.write(change(stored))


def flipped(stored):
    middle = len(stored) // 2
    for i in range(middle, min(len(stored), middle + 8)):
        stored[i] ^= 0xFF
    return bytes(stored)


def too_long(stored):
    """A whole stream that inflates to twice the chunk, in the stored bytes."""
    stream = zlib.compress(bytes(2 * 16 * 16 * 4))
    return stream + bytes(stored[len(stream):])


def too_short(stored):
    """A whole stream that inflates to half the chunk, in the stored bytes."""
    stream = zlib.compress(bytes(16 * 16 * 4 // 2))
    return stream + bytes(stored[len(stream):])


def write_damaged(outdir):
    path = os.path.join(outdir, "damaged.h5")
    with h5py.File(path, "w") as f:
        for name, shape in [("flipped", (64, 64)), ("flipped_edge", (60, 60)),
                            ("too_long", (64, 64)), ("too_short", (64, 64))]:
            f.create_dataset(name, data=noisy(shape, "<f4"), chunks=(16, 16),
                             compression="gzip", shuffle=True)
        f.create_dataset("flipped_summed", data=noisy((64, 64), "<f4"), chunks=(16, 16),
                         shuffle=True, fletcher32=True)
    spoil(path, "flipped", 5, flipped)
    spoil(path, "flipped_edge", 15, flipped)
    spoil(path, "too_long", 2, too_long)
    spoil(path, "too_short", 2, too_short)
    spoil(path, "flipped_summed", 7, flipped)
    with h5py.File(path, "r") as f:
        for name in f:
            try:
                native_read(f[name]).tofile(os.path.join(outdir, name + ".bin"))
            except OSError:
                open(os.path.join(outdir, name + ".fail"), "w").close()


def main(outdir):
    os.makedirs(outdir, exist_ok=True)
    write_layouts(outdir)
    write_slabs(outdir)
    write_damaged(outdir)


if __name__ == "__main__":
    main(sys.argv[1])
