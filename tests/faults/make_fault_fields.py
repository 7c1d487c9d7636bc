"""Writes the inputs of the write-fault tests into a directory: fields.h5
with /small (64 x 64 noisy floats, 16 KiB), /medium (256 x 512, 512 KiB)
and /big (768 x 1024, 3 MiB), and the field file pairs NAME.info and
NAME.data of the same values.  Usage: make_fault_fields.py DIRECTORY"""
import os
import sys

import h5py
import numpy as np

directory = sys.argv[1]
rng = np.random.default_rng(21)
fields = {
    "small": rng.random((64, 64)).astype("<f4"),
    "medium": rng.random((256, 512)).astype("<f4"),
    "big": rng.random((768, 1024)).astype("<f4"),
}
with h5py.File(os.path.join(directory, "fields.h5"), "w") as f:
    for name, values in fields.items():
        f[name] = values
for name, values in fields.items():
    values.tofile(os.path.join(directory, name + ".data"))
    with open(os.path.join(directory, name + ".info"), "w") as info:
        info.write("DATATYPE: DATASET\nFIELDNAME: /%s\nDATASIZE: 4\nDATAFORMAT: float\n"
                   "DIMS: [%d,%d]\n" % ((name,) + values.shape))
