"""Writes a 1 GiB field for the tests of how long runs end: /field, 16384 x
16384 little-endian floats, each row counting up from its block's number.
Usage: make_large_field.py OUTPUT.h5"""
import sys

import h5py
import numpy as np

with h5py.File(sys.argv[1], "w") as f:
    field = f.create_dataset("field", shape=(16384, 16384), dtype="<f4")
    block = np.tile(np.arange(16384, dtype="<f4"), (1024, 1))
    for i in range(16):
        field[i * 1024:(i + 1) * 1024] = block + i
