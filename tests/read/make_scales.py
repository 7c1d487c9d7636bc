"""Writes scales.h5 into the directory given: datasets with dimension
scales attached (one, two and none on a dimension), a scale in a group,
and a dataset without any."""
import os
import sys

import h5py
import numpy as np

with h5py.File(os.path.join(sys.argv[1], "scales.h5"), "w") as f:
    f["x"] = np.arange(4.0)
    f["x"].make_scale("x")
    f["x2"] = np.arange(4.0) * 2
    f["x2"].make_scale("x2")
    f.create_group("grid")["y"] = np.arange(3.0)
    f["grid/y"].make_scale("y")
    t = f.create_dataset("t", data=np.zeros((3, 4, 2)))
    t.dims[0].attach_scale(f["grid/y"])
    t.dims[1].attach_scale(f["x"])
    t.dims[1].attach_scale(f["x2"])
    f["plain"] = np.zeros((2, 2))
