"""Writes fields stored with every compression filter qvcore decodes, alone
and with shuffle and fletcher32, as independent writers store them.

    make_filtered.py OUTDIR

filtered.h5 holds one dataset per case; CASE.bin holds its values as h5py
reads them (with hdf5plugin and Debian's plugins) into a native array; the
Zstandard cases, which no plugin here reads, are written chunk by chunk with
write_direct_chunk (python3-zstandard), and CASE.bin holds their values as
read back with read_direct_chunk and python3-zstandard. undecodable.h5
holds /zfp, made with the zfp plugin, which qvcore does not decode.
Every field is 50 x 70 in chunks of 16 x 32, so that chunks stand over its
edges; the "_partial" ones have chunks never written.
"""
import os
import sys

import h5py
import hdf5plugin
import numpy as np
import zstandard

RNG = np.random.default_rng(2024)
SHAPE = (50, 70)
CHUNKS = (16, 32)


def realistic(dtype):
    """Two decimals, a smooth pattern plus noise, in the type's range."""
    y, x = np.indices(SHAPE)
    values = 300 + 200 * np.sin(x / 9.0) * np.cos(y / 7.0) + RNG.normal(0, 3, SHAPE)
    return np.round(values, 2).astype(dtype)


FILTERS = {
    "lz4": hdf5plugin.LZ4(),
    "lz4_small_blocks": hdf5plugin.LZ4(nbytes=512),
    "bitshuffle_lz4": hdf5plugin.Bitshuffle(cname="lz4"),
    "bitshuffle": hdf5plugin.Bitshuffle(cname="none"),
    # Debian's bitshuffle 0.3.5 stores these without compression (and reads
    # them so); a later bitshuffle with Zstandard inside.
    "bitshuffle_zstd": hdf5plugin.Bitshuffle(cname="zstd"),
    "blosc_zstd_bitshuffle": hdf5plugin.Blosc(cname="zstd", clevel=5,
                                              shuffle=hdf5plugin.Blosc.BITSHUFFLE),
    "blosc_lz4_shuffle": hdf5plugin.Blosc(cname="lz4", shuffle=hdf5plugin.Blosc.SHUFFLE),
    "bzip2": hdf5plugin.BZip2(),
    "lzf": dict(compression="lzf"),
    "szip_nn": dict(compression="szip"),
    "szip_ec": dict(compression="szip", compression_opts=("ec", 16)),
    # A block of 4 pixels, which libaec does not decode: HDF5's own szip.
    "szip_block4": dict(compression="szip", compression_opts=("nn", 4)),
    "shuffle_lz4": dict(shuffle=True, **hdf5plugin.LZ4()),
    "shuffle_bzip2_fletcher32": dict(shuffle=True, fletcher32=True, **hdf5plugin.BZip2()),
    "lzf_fletcher32": dict(compression="lzf", fletcher32=True),
    "shuffle_szip": dict(compression="szip", shuffle=True),
    "bitshuffle_lz4_fletcher32": dict(fletcher32=True, **hdf5plugin.Bitshuffle()),
    "gzip_shuffle": dict(compression="gzip", shuffle=True),
}
TYPES = {"float32": "<f4", "uint16": "<u2", "int32": "<i4"}


def native_read(dataset):
    out = np.zeros(dataset.shape, dtype=dataset.dtype.newbyteorder("="))
    dataset.read_direct(out)
    return out


def write_zstd(f, name, values, shuffle):
    """Zstandard chunks, written whole (edge chunks padded with zeros) with
    write_direct_chunk, as the Zstandard filter stores them."""
    filters = dict(compression=32015, compression_opts=(3,), allow_unknown_filter=True)
    if shuffle:
        filters["shuffle"] = True
    d = f.create_dataset(name, shape=SHAPE, dtype=values.dtype, chunks=CHUNKS, **filters)
    size = values.dtype.itemsize
    for y in range(0, SHAPE[0], CHUNKS[0]):
        for x in range(0, SHAPE[1], CHUNKS[1]):
            chunk = np.zeros(CHUNKS, dtype=values.dtype)
            part = values[y:y + CHUNKS[0], x:x + CHUNKS[1]]
            chunk[:part.shape[0], :part.shape[1]] = part
            raw = chunk.tobytes()
            if shuffle:
                raw = np.frombuffer(raw, np.uint8).reshape(-1, size).T.tobytes()
            d.id.write_direct_chunk((y, x), zstandard.ZstdCompressor(level=3).compress(raw))
    return d


def read_zstd(d, shuffle):
    """The values of a Zstandard dataset, chunk by chunk."""
    out = np.zeros(SHAPE, dtype=d.dtype)
    size = d.dtype.itemsize
    for y in range(0, SHAPE[0], CHUNKS[0]):
        for x in range(0, SHAPE[1], CHUNKS[1]):
            _, stored = d.id.read_direct_chunk((y, x))
            raw = zstandard.ZstdDecompressor().decompress(stored)
            if shuffle:
                raw = np.frombuffer(raw, np.uint8).reshape(size, -1).T.tobytes()
            chunk = np.frombuffer(raw, dtype=d.dtype).reshape(CHUNKS)
            part = out[y:y + CHUNKS[0], x:x + CHUNKS[1]]
            part[...] = chunk[:part.shape[0], :part.shape[1]]
    return out


def main(outdir):
    os.makedirs(outdir, exist_ok=True)
    with h5py.File(os.path.join(outdir, "filtered.h5"), "w") as f:
        for type_name, dtype in TYPES.items():
            values = realistic(dtype)
            for filter_name, options in FILTERS.items():
                name = "%s_%s" % (filter_name, type_name)
                d = f.create_dataset(name, data=values, chunks=CHUNKS, **options)
                native_read(d).tofile(os.path.join(outdir, name + ".bin"))
            # Only some chunks written; the others read as the fill value.
            name = "bitshuffle_lz4_partial_" + type_name
            d = f.create_dataset(name, shape=SHAPE, dtype=dtype, chunks=CHUNKS, fillvalue=7,
                                 **hdf5plugin.Bitshuffle())
            d[0:16, 0:32] = values[0:16, 0:32]
            d[40:50, 60:70] = values[40:50, 60:70]
            native_read(d).tofile(os.path.join(outdir, name + ".bin"))
            for shuffle in (False, True):
                name = "%szstd_%s" % ("shuffle_" if shuffle else "", type_name)
                d = write_zstd(f, name, values, shuffle)
                read_zstd(d, shuffle).tofile(os.path.join(outdir, name + ".bin"))
        names = sorted(f.keys())
    with open(os.path.join(outdir, "names"), "w") as out:
        out.write("".join(n + "\n" for n in names))
    with h5py.File(os.path.join(outdir, "undecodable.h5"), "w") as f:
        f.create_dataset("zfp", data=realistic("<f4"), chunks=CHUNKS, **hdf5plugin.Zfp(rate=16))


if __name__ == "__main__":
    main(sys.argv[1])
