"""Writes files with one object header spoilt, with h5py and byte edits.

    make_spoilt_headers.py DIR

Each DIR/<name>.h5 holds a root attribute a, a dataset /d, and a group /g
holding a dataset /g/d and a group /g/s with a dataset /g/s/x; in each file
one object header has its version byte spoilt, so that HDF5 cannot read it:
  dataset_header         /d
  group_header           /g
  nested_dataset_header  /g/d
Each DIR/subgroup_<part>.h5 holds a dataset /d and a group /sub holding a
dataset /sub/inner_x; the local heap (heap) or the B-tree (btree) of /sub
has its signature spoilt, so that HDF5 cannot go through its members.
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


def write_subgroup(path, part):
    with h5py.File(path, "w") as f:
        f["d"] = np.arange(4, dtype="<i4")
        f.create_group("sub")["inner_x"] = np.arange(4, dtype="<i4")
    with open(path, "rb") as raw:
        data = bytearray(raw.read())
    signature = b"HEAP" if part == "heap" else b"TREE"
    places = [i for i in range(len(data)) if data[i:i + 4] == signature]
    if part == "heap":
        # The heap that holds the subgroup's member names.
        places = [i for i in places if b"inner_x" in data[i:i + 200]]
        assert len(places) == 1, places
    else:
        # The root group's B-tree is made first, the subgroup's after it.
        assert len(places) == 2, places
        places = places[1:]
    data[places[0]:places[0] + 4] = b"XXXX"
    with open(path, "wb") as raw:
        raw.write(data)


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
    for part in ("heap", "btree"):
        file = "subgroup_" + part
        path = os.path.join(directory, file + ".h5")
        write_subgroup(path, part)
        with open(os.path.join(directory, file + ".h5py"), "w") as out:
            out.write("".join(n + "\n" for n in listed_by_h5py(path)))


if __name__ == "__main__":
    main(sys.argv[1])
