"""Writes, with h5py, the small file that clean_install.sh reads on the
clean machine, and beside it the values it holds, as NumPy's .npy files.

clean_install_fixture.py DIR
"""
import os
import sys

import h5py
import numpy as np


def main(out):
    rng = np.random.default_rng(5)
    field = np.round(rng.normal(size=(300, 200)), 2).astype("<f4")
    ints = np.arange(24, dtype="<i4").reshape(2, 3, 4)
    with h5py.File(os.path.join(out, "small.h5"), "w") as f:
        data = f.create_dataset("data", data=field, chunks=(64, 50), compression="gzip",
                                compression_opts=4, shuffle=True)
        data.attrs["units"] = np.bytes_("K")
        f.create_dataset("grid/ints", data=ints)
    np.save(os.path.join(out, "data.npy"), field)
    np.save(os.path.join(out, "ints.npy"), ints)


if __name__ == "__main__":
    main(sys.argv[1])
