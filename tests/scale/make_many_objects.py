"""Writes a file of many objects for the scale tests.

Usage: make_many_objects.py FILE GROUPS DATASETS

Groups /gNNN below the root, each with an int attribute "index" (NNN) and
datasets dNNN of four ints, each with a double attribute "scale" (group
times 1000 plus dataset). A committed compound type /T and a dataset
/g000/records of that type with two elements."""
import sys

import h5py
import numpy as np


def main():
    path, groups, datasets = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    values = np.arange(4, dtype=np.int32)
    with h5py.File(path, "w") as f:
        f["T"] = np.dtype([("x", np.int32), ("y", np.float64)])
        for g in range(groups):
            group = f.create_group("g%03d" % g)
            group.attrs["index"] = np.int32(g)
            for d in range(datasets):
                dataset = group.create_dataset("d%03d" % d, data=values)
                dataset.attrs["scale"] = float(g * 1000 + d)
        records = np.array([(1, 0.5), (2, 1.5)], dtype=f["T"].dtype)
        f.create_dataset("g000/records", data=records, dtype=f["T"])


if __name__ == "__main__":
    main()
