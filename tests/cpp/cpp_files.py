"""Files for the C++ interface's tests, written and read with h5py.

cpp_files.py make PATH   writes the fixture
cpp_files.py dump PATH   prints every object of a file, one line each
"""
import sys

import h5py
import numpy


def make(path):
    with h5py.File(path, "w") as f:
        field = f.create_dataset("field", data=numpy.arange(6, dtype="<f4").reshape(2, 3) / 2)
        field.attrs.create("unit", numpy.bytes_("K"))
        f.create_dataset("counts", data=numpy.array([3, 1, 4, 1], dtype="<i4"))
        g = f.create_group("g")
        g.attrs["scale"] = numpy.float64(0.25)


def plain(value):
    """The value as Python's own numbers, strings and lists, which print
    alike whatever NumPy's release."""
    if isinstance(value, (numpy.ndarray, numpy.generic)):
        return value.tolist()
    return value


def dump(path):
    def show(name, obj):
        if isinstance(obj, h5py.Dataset):
            layout = "chunked %s gzip %s" % (obj.chunks, obj.compression_opts) if obj.chunks \
                else "contiguous"
            print("/%s dataset %s %s %s %s" % (name, obj.dtype.str, obj.shape, layout,
                                               obj[()].tolist()))
        elif isinstance(obj, h5py.Datatype):
            print("/%s type" % name)
        else:
            print("/%s group" % name)
        for key, value in obj.attrs.items():
            print("/%s/%s attribute %r" % (name, key, plain(value)))

    with h5py.File(path, "r") as f:
        for key, value in f.attrs.items():
            print("/%s attribute %r" % (key, plain(value)))
        f.visititems(show)


if __name__ == "__main__":
    {"make": make, "dump": dump}[sys.argv[1]](sys.argv[2])
