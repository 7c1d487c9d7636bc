"""Writes files with one object header spoilt, with h5py and byte edits.

    make_spoilt_headers.py DIR

Each DIR/<name>.h5 holds a root attribute a, a dataset /d, and a group /g
holding a dataset /g/d and a group /g/s with a dataset /g/s/x; in each file
one object header has its version byte spoilt, so that HDF5 cannot read it:
  dataset_header         /d
  group_header           /g
  nested_dataset_header  /g/d
DIR/<name>.h5py holds what h5py lists of the file (its visit of every name
it can reach), one name a line.
"""
import os
import sys

import h5py
import numpy as np

SPOILT = {"dataset_header": "d", "group_header": "g", "nested_dataset_header": "g/d"}


def write(path):
    with h5py.File(path, "w") as f:
        f.attrs["a"] = np.int32(1)
        f["d"] = np.arange(4, dtype="<i4")
        g = f.create_group("g")
        g["d"] = np.arange(4, dtype="<i4")
        g.create_group("s")["x"] = np.arange(4, dtype="<i4")


def spoil(path, name):
    with h5py.File(path, "r") as f:
        address = h5py.h5o.get_info(f[name].id).addr
    with open(path, "r+b") as raw:
        raw.seek(address)
        version = raw.read(1)
        assert version == b"\x01", version
        raw.seek(address)
        raw.write(b"\x07")


def listed_by_h5py(path):
    names = []
    with h5py.File(path, "r") as f:
        def visit(name):
            names.append("/" + name)
        try:
            f.visit(visit)
        except Exception:  # h5py stops at the spoilt header
            pass
    return names


def main(directory):
    os.makedirs(directory, exist_ok=True)
    for file, name in SPOILT.items():
        path = os.path.join(directory, file + ".h5")
        write(path)
        spoil(path, name)
        with open(os.path.join(directory, file + ".h5py"), "w") as out:
            out.write("".join(n + "\n" for n in listed_by_h5py(path)))


if __name__ == "__main__":
    main(sys.argv[1])
