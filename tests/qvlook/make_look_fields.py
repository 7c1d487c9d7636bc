"""Writes the fields that qvlook pictures in its tests.  Usage:
make_look_fields.py OUTPUT.h5"""
import sys

import h5py
import numpy as np

nan, inf = float("nan"), float("inf")

with h5py.File(sys.argv[1], "w") as f:
    # Every index of a colour map once: value v is colour v.
    f["ramp"] = np.arange(256, dtype="u1").reshape(1, 256)
    f["constant"] = np.full((2, 2), 5.0, dtype="<f4")
    f["infinities"] = np.array([[-inf, 0, 1, 2, inf, nan]], dtype="<f4")

    # No-data from attributes, one source each, and the order among them.
    fill = np.array([[0, 1, 2], [3, -9999, nan]], dtype="<f4")
    f["fill"] = fill
    f["fill"].attrs["_FillValue"] = np.float32(-9999)
    f["missing"] = np.array([[-1, 0, 10]], dtype="<i2")
    f["missing"].attrs["missing_value"] = np.float64(-1)
    f["nodata"] = np.array([[0, 100, 255]], dtype="u1")
    f["nodata"].attrs["nodata"] = np.uint8(255)
    f["order"] = np.array([[1, 2, 3]], dtype="<i4")
    f["order"].attrs["_FillValue"] = np.array(b"none", dtype="S5")
    f["order"].attrs["missing_value"] = np.array([3], dtype="<i4")
    f["order"].attrs["nodata"] = np.int32(1)
    f["odd"] = np.array([[1, 2, 3]], dtype="<i4")  # an opaque value cannot be fetched
    f["odd"].attrs["_FillValue"] = np.void(b"\x01")
    f["odd"].attrs["nodata"] = np.int32(2)
    f["beyond"] = np.array([[0, 1, 2]], dtype="u1")
    f["beyond"].attrs["_FillValue"] = np.float64(-1)

    # Blocks of 2 x 2 (with -w 3): edge blocks, no-data (-1) and NaN left out.
    f["blocks"] = np.array([[0, 10, 20, 30, 255],
                            [2, 12, -1, 40, 101],
                            [50, nan, -1, -1, 7]], dtype="<f8")

    # Planes: only the first one is pictured.
    cube = np.zeros((3, 4, 300), dtype="<i4")
    cube[0] = np.arange(300)[None, :] + 1000 * np.arange(4)[:, None]
    cube[1:] = 99999
    f["cube"] = cube
    hyper = np.full((2, 2, 3, 3), -5, dtype="<i2")
    hyper[0, 0] = np.arange(9).reshape(3, 3)
    f["hyper"] = hyper

    # Each integer type's least value, the middle of its range and its
    # greatest, for -n at either limit.
    for code in ("u1", "u2", "u4", "u8", "i1", "i2", "i4", "i8"):
        info = np.iinfo(code)
        middle = info.min + (int(info.max) - int(info.min) + 1) // 2
        f["limits_" + code] = np.array([[info.min, middle, info.max]], dtype="<" + code)
    # A no-data value a float cannot hold: it matches nothing, infinities
    # included.
    f["huge_fill"] = np.array([[-inf, 0, 1, 2, inf]], dtype="<f4")
    f["huge_fill"].attrs["_FillValue"] = np.float64(1e300)

    # Exact extremes of the widest integers.
    f["u64"] = np.array([[0, 2**64 - 1]], dtype="<u8")
    f["i64"] = np.array([[-(2**63), 2**63 - 1]], dtype="<i8")
    f["ldouble"] = np.array([[1, 3]], dtype=np.longdouble)
    f["zeros"] = np.array([[-0.0, 0.0], [0.0, -0.0]], dtype="<f8")
    f.attrs["matrix"] = np.array([[1.5, 2.5], [3.5, 4.5]], dtype="<f8")
    # A name an attribute of the root and a dataset share.
    f.attrs["twice"] = np.array([[4.5, 3.5], [2.5, 1.5]], dtype="<f8")
    f["twice"] = np.array([[0, 1], [2, 3]], dtype="<i4")

    # What is refused.
    f.create_group("group")
    f["T"] = np.dtype("<f4")
    f["text"] = np.array([[b"ab", b"cd"]], dtype="S2")
    f["record"] = np.zeros((2, 2), dtype=[("a", "<i4"), ("b", "<f8")])
    f["scalar"] = np.float64(1)
    f["line"] = np.arange(5, dtype="<f4")
    f["empty"] = np.zeros((0, 5), dtype="<f4")
    # One column of 2^23 rows: enlarged to 256 columns, 2^31 rows, one more
    # than a PNG holds.
    f.create_dataset("tall", data=np.zeros((2**23, 1), dtype="u1"), compression="gzip")

    # One column of 1,000,001 rows: with -w 1 a picture taller than libpng
    # writes without its limits raised.
    f.create_dataset("column", data=(np.arange(1000001) % 2).astype("u1").reshape(-1, 1),
                     compression="gzip")
    # 4097 rows of 1024: a picture of one strip of 16 MiB and one more row.
    f.create_dataset("strips", data=np.repeat((np.arange(4097) % 256).astype("u1")[:, None],
                                              1024, axis=1), compression="gzip")

    # Noise with NaN, for pictures made on one thread and on several: large
    # enough for its value range to be found in several pieces.
    rng = np.random.default_rng(5)
    noise = rng.normal(0, 1, size=(512, 2048)).astype("<f4")
    noise[rng.random(noise.shape) < 0.05] = nan
    f["noise"] = noise
