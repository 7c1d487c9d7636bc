"""Writes files whose superblock's end of allocation stops inside a
dataset's stored values, with h5py's values of each (or the error h5py's
read of it raises).

    make_short_allocation.py OUTDIR

For every case NAME, NAME.h5 holds the dataset /d, written by h5py with
the earliest file format (a superblock of version 0, with no checksum),
and its superblock's end-of-allocation address then set to stop short:

  contiguous   100000 float32 values in one block, the end 1000 bytes in
  chunked      float32 in 10 plain chunks, the end inside the last chunk
  gzip         the same chunks deflated
  large        one deflated chunk of 4 MiB of float32, the end inside it
  whole        contiguous as written, the end left alone

NAME.bin holds h5py's values of /d; NAME.err, where h5py cannot read it,
the class of its error.
"""
import os
import struct
import sys

import h5py
import numpy as np

# The end-of-allocation address in a version 0 superblock (offsets of 8
# bytes): after the signature, the versions and sizes (16 bytes) and the
# base, free-space and ... addresses.
EOA_AT = 40


def values(n):
    return (np.arange(n, dtype="<f4") % 1000) / 4


def short_end(dataset):
    """The address where the dataset's stored values' last part begins,
    plus a little: inside its last chunk, or 1000 bytes into its block."""
    if dataset.chunks is None:
        return dataset.id.get_offset() + 1000
    last = dataset.id.get_num_chunks() - 1
    info = dataset.id.get_chunk_info(last)
    return info.byte_offset + info.size // 2


CASES = {
    "contiguous": (100000, None, {}),
    "chunked": (100000, (10000,), {}),
    "gzip": (100000, (10000,), dict(compression="gzip")),
    "large": (1 << 20, (1 << 20,), dict(compression="gzip")),
    "whole": (100000, None, {}),
}


def main(outdir):
    os.makedirs(outdir, exist_ok=True)
    for name, (count, chunks, options) in CASES.items():
        path = os.path.join(outdir, name + ".h5")
        with h5py.File(path, "w", libver="earliest") as f:
            d = f.create_dataset("d", data=values(count), chunks=chunks, **options)
            end = short_end(d)
        if name != "whole":
            with open(path, "r+b") as f:
                f.seek(EOA_AT)
                assert struct.unpack("<Q", f.read(8))[0] == os.path.getsize(path)
                f.seek(EOA_AT)
                f.write(struct.pack("<Q", end))
        try:
            with h5py.File(path, "r") as f:
                f["d"][...].tofile(os.path.join(outdir, name + ".bin"))
        except Exception as error:  # h5py's own failure, recorded by its class
            with open(os.path.join(outdir, name + ".err"), "w") as out:
                out.write(type(error).__name__ + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
