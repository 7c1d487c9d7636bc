"""Lists what h5py reaches in each HDF5 file of a directory.

    enumerate_h5py.py DIR

For every DIR/<name>.h5, writes DIR/<name>.names: the full name of every
object h5py visits and of every attribute of the root group, groups and
datasets, one a line; or DIR/<name>.fail when h5py cannot go through the
whole file.
"""
import os
import sys

import h5py


def names_in(path):
    names = []
    with h5py.File(path, "r") as f:
        names.extend("/" + key for key in f.attrs.keys())

        def visit(name, obj):
            names.append("/" + name)
            if not isinstance(obj, h5py.Datatype):
                names.extend("/" + name + "/" + key for key in obj.attrs.keys())

        f.visititems(visit)
    return names


def main(directory):
    for entry in sorted(os.listdir(directory)):
        if not entry.endswith(".h5"):
            continue
        path = os.path.join(directory, entry)
        stem = path[:-3]
        try:
            names = names_in(path)
        except Exception:  # anything h5py cannot read whole
            open(stem + ".fail", "w").close()
            continue
        with open(stem + ".names", "wb") as out:
            for name in names:
                out.write(name.encode("utf-8", "surrogateescape") + b"\n")


if __name__ == "__main__":
    main(sys.argv[1])
