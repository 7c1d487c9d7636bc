"""Writes fields to export in slabs, and h5py's slices of them.

    make_slab_fields.py OUTDIR

slabs.h5 holds /stack, a float32 field of 9 x 20 x 30 in chunks of
4 x 8 x 7 (edge chunks on every side) deflated with shuffle, /plain, the
same values contiguous, /counts, 500 x 70 int32 in chunks of 64 x 16, and
fields of more dimensions than a node records: /rank5, float32 of
2 x 3 x 4 x 5 x 6 contiguous, /rank8, int16 of 2 x 2 x 3 x 2 x 2 x 3 x 2 x 5
in deflated chunks of 1 x 2 x 2 x 1 x 2 x 2 x 2 x 3, and /rank32, uint8 of
thirty extents of 1 and 2 x 3.
For each line "NAME START COUNT" of SLABS below, NAME.START.COUNT.bin holds
h5py's slice (START and COUNT as comma lists); NAME.bin holds the whole
field.
"""
import os
import sys

import h5py
import numpy as np

SLABS = [
    ("stack", "0,0,0", "9,20,30"),
    ("stack", "3,5,6", "4,9,17"),
    ("stack", "8,19,29", "1,1,1"),
    ("stack", "0,7,0", "9,1,30"),
    ("plain", "3,5,6", "4,9,17"),
    ("counts", "100,3", "250,60"),
    ("counts", "499,0", "1,70"),
    ("rank5", "0,0,0,0,0", "2,3,4,5,6"),
    ("rank5", "1,0,2,1,3", "1,3,2,4,3"),
    ("rank8", "0,0,0,0,0,0,0,0", "2,2,3,2,2,3,2,5"),
    ("rank8", "1,0,1,0,1,0,1,2", "1,2,2,2,1,3,1,3"),
    ("rank32", ",".join(["0"] * 32), ",".join(["1"] * 30 + ["2", "3"])),
]
WIDE = ("rank5", "rank8", "rank32")


def main(outdir):
    os.makedirs(outdir, exist_ok=True)
    rng = np.random.default_rng(23)
    stack = np.round(rng.normal(5.0, 2.0, size=(9, 20, 30)), 2).astype("<f4")
    counts = (np.arange(500 * 70) % 1009 - 500).reshape(500, 70).astype("<i4")
    with h5py.File(os.path.join(outdir, "slabs.h5"), "w") as f:
        f.create_dataset("stack", data=stack, chunks=(4, 8, 7), compression="gzip",
                         shuffle=True)
        f.create_dataset("plain", data=stack)
        f.create_dataset("counts", data=counts, chunks=(64, 16), compression="gzip")
        f.create_dataset("rank5", data=np.arange(720, dtype="<f4").reshape(2, 3, 4, 5, 6) / 4)
        f.create_dataset("rank8", data=(np.arange(1440) % 997 - 400).astype("<i2").reshape(
            2, 2, 3, 2, 2, 3, 2, 5), chunks=(1, 2, 2, 1, 2, 2, 2, 3), compression="gzip")
        f.create_dataset("rank32", data=np.arange(6, dtype="u1").reshape((1,) * 30 + (2, 3)))
        for name in ("stack", "plain", "counts") + WIDE:
            f[name][...].tofile(os.path.join(outdir, name + ".bin"))
        for name, start, count in SLABS:
            first = [int(n) for n in start.split(",")]
            size = [int(n) for n in count.split(",")]
            where = tuple(slice(s, s + c) for s, c in zip(first, size))
            f[name][where].tofile(os.path.join(outdir, "%s.%s.%s.bin" % (name, start, count)))


if __name__ == "__main__":
    main(sys.argv[1])
