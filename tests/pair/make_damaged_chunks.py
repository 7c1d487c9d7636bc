"""Writes damaged.h5: one 40 x 60 dataset of 20 x 30 chunks for each filter
whose decoder can refuse a chunk, each with the stored bytes of its second
chunk (the one at [0,30]) spoilt in a way that decoder always refuses:

    make_damaged_chunks.py OUTPUT.h5
"""
import sys

import h5py
import hdf5plugin
import numpy as np

SHAPE, CHUNKS = (40, 60), (20, 30)
VALUES = (np.arange(SHAPE[0] * SHAPE[1], dtype="<i4") % 977).reshape(SHAPE)


def flip_last(stored):
    """The last byte changed: gzip's Adler-32 sum."""
    stored[-1] ^= 0xFF


def flip_middle(stored):
    stored[len(stored) // 2] ^= 0xFF


def lzf_reference_before_start(stored):
    """A back reference at the very start, to bytes before the output."""
    stored[0:2] = b"\xe0\xff"


def bzip2_magic(stored):
    stored[0:3] = b"XYZ"


def lz4_total(stored):
    """The header's total size, 8 bytes big-endian, one larger."""
    total = int.from_bytes(stored[0:8], "big") + 1
    stored[0:8] = total.to_bytes(8, "big")


CASES = {
    "gzip": (dict(compression="gzip"), flip_last),
    "shuffle_gzip": (dict(compression="gzip", shuffle=True), flip_last),
    "fletcher32": (dict(fletcher32=True), flip_middle),
    "lzf": (dict(compression="lzf"), lzf_reference_before_start),
    "bzip2": (dict(hdf5plugin.BZip2()), bzip2_magic),
    "lz4": (dict(hdf5plugin.LZ4()), lz4_total),
}

with h5py.File(sys.argv[1], "w") as f:
    for name, (options, spoil) in CASES.items():
        dataset = f.create_dataset(name, data=VALUES, chunks=CHUNKS, **options)
        mask, stored = dataset.id.read_direct_chunk((0, 30))
        stored = bytearray(stored)
        spoil(stored)
        dataset.id.write_direct_chunk((0, 30), bytes(stored), mask)
