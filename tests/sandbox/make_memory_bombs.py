"""Writes small files that declare far more data than they hold, with h5py.

    make_memory_bombs.py DIR

  DIR/unwritten.h5  /big: 12 GiB of floats in chunks never written
  DIR/deflated.h5   /big: 2 GiB of zeros, 32 chunks of 64 MiB, each stored
                    as the same few kilobytes of deflate
  DIR/shared.h5     /big: 10,000 strings that all name the same 1 MiB
                    object of the global heap (the first string's)
"""
import os
import sys
import zlib

import h5py
import numpy as np

CHUNK = 16 * 1024 * 1024  # floats: 64 MiB


def main(directory):
    os.makedirs(directory, exist_ok=True)
    with h5py.File(os.path.join(directory, "unwritten.h5"), "w") as f:
        f.create_dataset("big", shape=(3 * 1024 ** 3,), dtype="<f4", chunks=(CHUNK,))
    stored = zlib.compress(bytes(CHUNK * 4), 9)
    with h5py.File(os.path.join(directory, "deflated.h5"), "w") as f:
        d = f.create_dataset("big", shape=(32 * CHUNK,), dtype="<f4", chunks=(CHUNK,),
                             compression="gzip")
        for i in range(32):
            d.id.write_direct_chunk((i * CHUNK,), stored)
    write_shared(os.path.join(directory, "shared.h5"))


def write_shared(path):
    count = 10000
    strings = [b"x" * (1024 * 1024)] + [b"s"] * (count - 1)
    with h5py.File(path, "w") as f:
        d = f.create_dataset("big", (count,), dtype=h5py.string_dtype("ascii"))
        d[...] = strings
        offset = d.id.get_offset()
    # Each element is stored as its length, its heap collection's address
    # and its index there: 16 bytes, the first element's copied to all.
    with open(path, "r+b") as raw:
        raw.seek(offset)
        first = raw.read(16)
        raw.seek(offset)
        raw.write(first * count)


if __name__ == "__main__":
    main(sys.argv[1])
