"""Writes the fields that qvunpack exports in the pair tests: one dataset of
every numeric element type, enumerations and booleans, strings, attributes, a packed compound, a group
and a committed type.  Usage: make_fields.py OUTPUT.h5"""
import sys

import h5py
import numpy as np


def counting(dtype, shape, start=0):
    size = int(np.prod(shape)) if shape else 1
    return (np.arange(size) + start).astype(dtype).reshape(shape)


with h5py.File(sys.argv[1], "w") as f:
    f["i8"] = counting("i1", (5,), start=-2)
    f["u8"] = counting("u1", (4,), start=250)
    f["i16"] = counting("<i2", (2, 3), start=-300)
    f["u16"] = counting("<u2", (2, 2, 2), start=65530)
    f["i32"] = counting("<i4", (2, 1, 2, 3), start=-7)
    f["u32"] = np.array([0, 1, 4294967295], dtype="<u4")
    f["i64"] = np.array([-(2**63), -1, 2**62], dtype="<i8")
    f["u64"] = np.array([0, 2**63 + 5, 2**64 - 1], dtype="<u8")
    f["f32"] = counting("<f4", (10, 10))
    f["f64"] = np.array([0.5, -1.25, 1e300, -0.0], dtype="<f8")
    f["f128"] = counting(np.longdouble, (2, 3), start=1)
    f["big_endian"] = np.array([1, 2, 258], dtype=">i4")
    f["scalar_f64"] = np.float64(2.5)
    f["text"] = np.array(b"tesk_image\0", dtype="S11")
    f.attrs["PRODUCT_ID"] = np.array(b"tesk_image\0", dtype="S11")
    f.attrs["scale"] = np.float32(0.25)
    f.attrs["ids"] = np.array([[1, 2, 3], [4, 5, 6]], dtype="<i4")
    f["f32"].attrs["unit"] = np.array(b"kelvin\0", dtype="S7")
    packed = np.dtype({"names": ["c", "d"], "formats": ["i1", "<f8"], "offsets": [0, 1],
                       "itemsize": 9})
    f["packed"] = np.array([(1, 2.0), (3, 4.0)], dtype=packed)
    f.create_dataset("colour", data=np.array([0, 1, 2, 1], dtype="<i2"),
                     dtype=h5py.enum_dtype({"red": 0, "green": 1, "blue": 2}, basetype="<i2"))
    f.create_dataset("colour_be", data=np.array([0, 1, -2], dtype=">i4"),
                     dtype=h5py.enum_dtype({"a": 0, "b": 1, "c": -2}, basetype=">i4"))
    f["flags"] = np.array([True, False, True])
    f.attrs["flag"] = np.bool_(True)
    f.create_group("group").create_dataset("inner", data=np.arange(3, dtype="<i4"))
    f["T"] = np.dtype("<f4")
    # Names a FIELDNAME line cannot carry as they are.
    for name in ("hash#tag", "line\nbreak", "carriage\r"):
        f[name] = np.int32(1)
