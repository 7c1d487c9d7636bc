"""Lists every object of an HDF5 file and its attributes, as h5py sees them.

Usage: list_objects.py FILE

One line an object, depth first with members in name order: its path and
"group", "dataset" or "type"; after it one line an attribute, in name
order: the attribute's path, "attribute" and its value."""
import sys

import h5py


def show_attributes(path, obj):
    for name in sorted(obj.attrs):
        print("%s/%s attribute %s" % (path, name, obj.attrs[name]))


def main():
    with h5py.File(sys.argv[1], "r") as f:
        show_attributes("", f)

        def visit(name, obj):
            kind = {h5py.Group: "group", h5py.Dataset: "dataset", h5py.Datatype: "type"}
            print("/%s %s" % (name, kind[type(obj)]))
            show_attributes("/" + name, obj)

        f.visititems(visit)


if __name__ == "__main__":
    main()
