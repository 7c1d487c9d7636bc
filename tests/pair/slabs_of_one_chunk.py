"""A field far larger than a small memory limit, and the slabs of it that
qvunpack exported, as h5py reads them.
Usage: slabs_of_one_chunk.py make PREFIX
         writes the pair PREFIX.info / PREFIX.data: /x, 40 x 1000 x 8192
         unsigned bytes (320 MiB) in a pattern deflate shrinks
       slabs_of_one_chunk.py check FILE.h5 OUT START COUNT [OUT START COUNT ...]
         prints, for each exported OUT.data, whether it holds h5py's slab
         of /x from START with COUNT (comma-separated)"""
import sys

import h5py
import numpy as np

SHAPE = (40, 1000, 8192)

if sys.argv[1] == "make":
    prefix = sys.argv[2]
    with open(prefix + ".data", "wb") as data:
        columns = np.arange(SHAPE[2], dtype=np.uint32)
        for step in range(SHAPE[0]):
            rows = np.arange(SHAPE[1], dtype=np.uint32)[:, None]
            plane = (columns[None, :] // 3 + rows * 7 + step * 13) % 251
            data.write(plane.astype(np.uint8).tobytes())
    with open(prefix + ".info", "w") as info:
        info.write("DATATYPE: DATASET\nFIELDNAME: /x\nDATASIZE: 1\nDATAFORMAT: uchar\n"
                   "DIMS: [%d,%d,%d]\n" % SHAPE)
else:
    with h5py.File(sys.argv[2], "r") as f:
        field = f["x"]
        args = sys.argv[3:]
        for at in range(0, len(args), 3):
            out, start, count = args[at:at + 3]
            start = [int(n) for n in start.split(",")]
            count = [int(n) for n in count.split(",")]
            wanted = field[tuple(slice(s, s + c) for s, c in zip(start, count))]
            with open(out + ".data", "rb") as data:
                same = data.read() == wanted.tobytes()
            print("%s %s" % (out, "same" if same else "different"))
