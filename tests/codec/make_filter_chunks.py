"""Writes stored chunks of the compression filters, made by independent
writers, with the bytes they decode to.

    make_filter_chunks.py OUTDIR

For every case NAME: NAME.stored (the chunk as stored in the file),
NAME.raw (the chunk's values as h5py reads them, or as the writer was given
them) and NAME.filter, one line: the filter's name and its parameters as
HDF5 records them (bitshuffle: element size, block size, compression; szip:
options mask, pixels per block, bits per pixel, pixels per scanline).
Chunks of the HDF5 filters come from datasets that h5py writes with
hdf5plugin and Debian's plugins, read back with read_direct_chunk; the
bitshuffle cases without HDF5 come from the bitshuffle package, the
Zstandard ones from python3-zstandard.
"""
import os
import struct
import sys

import bitshuffle
import h5py
import hdf5plugin
import numpy as np
import zstandard

RNG = np.random.default_rng(24)


def realistic(shape, dtype):
    """Two decimals, a smooth pattern plus noise."""
    y, x = np.indices(shape)
    values = 50 + 20 * np.sin(x / 17.0) * np.cos(y / 11.0) + RNG.normal(0, 0.5, shape)
    return np.round(values, 2).astype(dtype)


def counting(shape, dtype):
    return (np.arange(int(np.prod(shape))) * 37 % 1000).reshape(shape).astype(dtype)


def steps(shape, dtype):
    return (np.arange(int(np.prod(shape))) // 7 % 50).reshape(shape).astype(dtype)


def noise(shape, dtype):
    return RNG.integers(0, 2**15, size=shape).astype(dtype)


# name: (values, options) of a dataset of one chunk (the values' shape)
H5_CASES = {
    "lz4_float32": (realistic((64, 96), "<f4"), hdf5plugin.LZ4()),
    "lz4_blocks_uint16": (counting((50, 70), "<u2"), hdf5plugin.LZ4(nbytes=1000)),
    "lz4_raw_block_int32": (noise((40, 40), "<i4"), hdf5plugin.LZ4(nbytes=2048)),
    "bitshuffle_lz4_float32": (realistic((64, 96), "<f4"), hdf5plugin.Bitshuffle()),
    "bitshuffle_lz4_tail_int32": (counting((13, 7), "<i4"), hdf5plugin.Bitshuffle()),
    "bitshuffle_lz4_blocks_uint16": (counting((30, 301), "<u2"),
                                     hdf5plugin.Bitshuffle(nelems=256)),
    "bitshuffle_none_float32": (realistic((21, 37), "<f4"),
                                hdf5plugin.Bitshuffle(nelems=0, cname="none")),
    "bitshuffle_none_blocks_uint16": (counting((33, 17), "<u2"),
                                      hdf5plugin.Bitshuffle(nelems=64, cname="none")),
    "blosc_zstd_bitshuffle_float32": (realistic((64, 96), "<f4"),
                                      hdf5plugin.Blosc(cname="zstd", clevel=5,
                                                       shuffle=hdf5plugin.Blosc.BITSHUFFLE)),
    "blosc_lz4_shuffle_int32": (counting((50, 60), "<i4"),
                                hdf5plugin.Blosc(cname="lz4", shuffle=hdf5plugin.Blosc.SHUFFLE)),
    "blosc_blosclz_uint16": (steps((50, 60), "<u2"),
                             hdf5plugin.Blosc(cname="blosclz", shuffle=hdf5plugin.Blosc.NOSHUFFLE)),
    "bzip2_float32": (realistic((64, 96), "<f4"), hdf5plugin.BZip2()),
    "bzip2_uint16": (counting((50, 60), "<u2"), hdf5plugin.BZip2(blocksize=1)),
    "lzf_float32": (realistic((64, 96), "<f4"), dict(compression="lzf")),
    "lzf_int32": (counting((50, 60), "<i4"), dict(compression="lzf")),
    "szip_nn_float32": (realistic((64, 96), "<f4"), dict(compression="szip")),
    "szip_ec_int32": (counting((50, 60), "<i4"), dict(compression="szip",
                                                      compression_opts=("ec", 16))),
    "szip_nn_uint16": (counting((50, 64), "<u2"), dict(compression="szip",
                                                       compression_opts=("nn", 8))),
}


# szip in every pixel size, both codings and 8 to 32 pixels a block, in
# chunks whose scanlines are padded to whole blocks (100 pixels, 37 x 53),
# whose last scanline is partial with no padding (4099 pixels in lines of
# 1024, 8192 in lines of 2048), and whose lines are whole (64 x 64).
SZIP_SHAPES = {"100": (100,), "4099": (4099,), "37x53": (37, 53), "64x64": (64, 64)}
for _type in ("i1", "u1", "<i2", "<u2", "<i4", "<f4", "<i8", "<f8"):
    for _shape_name, _shape in SZIP_SHAPES.items():
        for _coding, _block in (("nn", 8), ("ec", 16), ("nn", 32)):
            H5_CASES["szip_%s_%s_%s%d" % (_type.strip("<"), _shape_name, _coding, _block)] = (
                (np.arange(int(np.prod(_shape))) // 3 % 97).reshape(_shape).astype(_type),
                dict(compression="szip", compression_opts=(_coding, _block)))
H5_CASES["szip_nn_int16_8192"] = (counting((8192,), "<i2"),
                                  dict(compression="szip", compression_opts=("nn", 16)))

FILTER_NAMES = {32004: "lz4", 32008: "bitshuffle", 32001: "blosc", 307: "bzip2",
                32000: "lzf", 4: "szip"}


def describe(filter_id, values):
    name = FILTER_NAMES[filter_id]
    if filter_id == 32008:
        values = list(values) + [0] * (5 - len(values))
        return "%s %d %d %d" % (name, values[2], values[3], values[4])
    if filter_id == 4:
        return "%s %d %d %d %d" % ((name,) + tuple(values[:4]))
    return name


def write_case(outdir, name, stored, raw, filter_line):
    with open(os.path.join(outdir, name + ".stored"), "wb") as f:
        f.write(stored)
    with open(os.path.join(outdir, name + ".raw"), "wb") as f:
        f.write(raw)
    with open(os.path.join(outdir, name + ".filter"), "w") as f:
        f.write(filter_line + "\n")


def h5_cases(outdir):
    path = os.path.join(outdir, "chunks.h5")
    with h5py.File(path, "w") as f:
        for name, (values, options) in H5_CASES.items():
            d = f.create_dataset(name, data=values, chunks=values.shape, **options)
            plist = d.id.get_create_plist()
            filter_id, _, filter_values, _ = plist.get_filter(0)
            mask, stored = d.id.read_direct_chunk((0,) * values.ndim)
            assert mask == 0, name
            out = np.zeros(values.shape, dtype=values.dtype)
            d.read_direct(out)
            assert (out == values).all(), name
            write_case(outdir, name, stored, out.tobytes(), describe(filter_id, filter_values))
    os.remove(path)


def bitshuffle_blocks(values, block, compress):
    """The bitshuffle filter's chunk with a compressor inside, built from the
    bitshuffle package's transposition block by block."""
    flat = values.reshape(-1)
    size = flat.itemsize
    body = b""
    whole = len(flat) // block * block
    last = (len(flat) - whole) // 8 * 8
    for start, count in [(s, block) for s in range(0, whole, block)] + [(whole, last)]:
        if count == 0:
            continue
        rows = bitshuffle.bitshuffle(flat[start:start + count], count).tobytes()
        packed = compress(rows)
        body += struct.pack(">I", len(packed)) + packed
    body += flat[whole + last:].tobytes()
    return struct.pack(">QI", flat.nbytes, block * size) + body


def package_cases(outdir):
    # Zstandard frames, as the HDF5 Zstandard filter stores them.
    for name, values in [("zstd_float32", realistic((64, 96), "<f4")),
                         ("zstd_uint16", counting((50, 60), "<u2"))]:
        stored = zstandard.ZstdCompressor(level=3).compress(values.tobytes())
        write_case(outdir, name, stored, values.tobytes(), "zstd")
    # bitshuffle with Zstandard inside.
    zstd = zstandard.ZstdCompressor(level=3).compress
    for name, values, block in [("bitshuffle_zstd_float32", realistic((64, 96), "<f4"), 2048),
                                ("bitshuffle_zstd_tail_int32", counting((13, 7), "<i4"), 2048)]:
        stored = bitshuffle_blocks(values, block, zstd)
        write_case(outdir, name, stored, values.tobytes(),
                   "bitshuffle %d 0 3" % values.itemsize)
    # The bitshuffle package's own LZ4 framing is the filter's body.
    values = realistic((64, 96), "<f4")
    body = bitshuffle.compress_lz4(values.reshape(-1), 1024).tobytes()
    stored = struct.pack(">QI", values.nbytes, 1024 * 4) + body
    write_case(outdir, "bitshuffle_lz4_package_float32", stored, values.tobytes(),
               "bitshuffle 4 0 2")


def main(outdir):
    os.makedirs(outdir, exist_ok=True)
    h5_cases(outdir)
    package_cases(outdir)


if __name__ == "__main__":
    main(sys.argv[1])
