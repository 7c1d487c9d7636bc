"""Run on the clean machine by clean_install.sh, with the python3 and NumPy
that apt installed there: the installed Python package against the values
h5py wrote.

clean_install_check.py DIR
"""
import os
import sys

import numpy as np

import qvcore


def main(work):
    path = os.path.join(work, "small.h5")
    assert qvcore.__file__ == "/usr/lib/python3/dist-packages/qvcore/__init__.py", qvcore.__file__
    listing = [(n.name, n.kind, n.format, n.dims) for n in qvcore.listing(path)]
    assert listing == [("/data", "dataset", "float", (300, 200)),
                       ("/data/units", "attribute", "string", ()),
                       ("/grid", "group", None, None),
                       ("/grid/ints", "dataset", "int", (2, 3, 4))], listing
    field = np.load(os.path.join(work, "data.npy"))
    data = qvcore.read(path, "/data")
    assert data.dtype == np.float32 and np.array_equal(data, field)
    slab = qvcore.read(path, "/data", start=(70, 45), count=(100, 10))
    assert np.array_equal(slab, field[70:170, 45:55])
    assert np.array_equal(qvcore.read(path, "/grid/ints"), np.load(os.path.join(work, "ints.npy")))
    attributes = qvcore.attributes(path, "/data")
    assert list(attributes) == ["units"] and attributes["units"][()] == b"K", attributes
    try:
        qvcore.read(path, "/nothing")
    except qvcore.QvError as error:
        expected = "qvcore: cannot read '/nothing' of '%s': Could not locate node '/nothing'" % path
        assert str(error) == expected, str(error)
    else:
        raise AssertionError("reading /nothing did not fail")
    print("python3: qvcore from %s, NumPy %s: listing, read, slab, attributes and the error as "
          "h5py wrote them" % (os.path.dirname(qvcore.__file__), np.__version__))


if __name__ == "__main__":
    main(sys.argv[1])
