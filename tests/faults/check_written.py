"""Reads each HDF5 file named with h5py and prints one line for it: "FILE
ok" when its only object is the dataset FIELD, of little-endian floats in
the shape given, holding exactly the bytes of DATA; else what differs.
Usage: check_written.py DATA FIELD ROWS COLUMNS FILE.h5..."""
import sys

import h5py
import numpy as np

data, field, rows, columns = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
expected = np.fromfile(data, dtype="<f4").reshape(rows, columns)
for name in sys.argv[5:]:
    try:
        with h5py.File(name, "r") as f:
            names = sorted(f.keys())
            values = f[field][()]
            kind = f[field].dtype.str
    except Exception as error:  # the line says what the reader met
        print(name, "unreadable:", error)
        continue
    if names != [field.lstrip("/")]:
        print(name, "holds", names)
    elif kind != "<f4" or values.shape != expected.shape:
        print(name, "has", kind, values.shape)
    elif values.tobytes() != expected.tobytes():
        print(name, "holds other values")
    else:
        print(name, "ok")
