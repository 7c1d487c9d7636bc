"""Writes a raw data file of little-endian float32 values into a new file
as h5py does, one dataset /x in the chunks given, shuffled or not, deflated
at a level, so that its stored chunks can be set beside qvpack's.
Usage: h5py_chunks.py DATAFILE OUT.h5 SHAPE CHUNKS SHUFFLE LEVEL
(SHAPE and CHUNKS comma-separated, SHUFFLE 0 or 1)"""
import sys

import h5py
import numpy as np

data, out, shape, chunks, shuffle, level = sys.argv[1:7]
shape = tuple(int(n) for n in shape.split(","))
chunks = tuple(int(n) for n in chunks.split(","))
values = np.fromfile(data, dtype="<f4").reshape(shape)
with h5py.File(out, "w") as f:
    f.create_dataset("x", data=values, chunks=chunks, shuffle=shuffle == "1",
                     compression="gzip", compression_opts=int(level))
