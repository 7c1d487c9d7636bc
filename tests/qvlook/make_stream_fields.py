"""Writes the fields whose pictures are made as they stream, with h5py:

    make_stream_fields.py OUTPUT.h5 [big]

/noisy (float32, NaN and _FillValue), /packed (int16, scale_factor,
add_offset, _FillValue), /negative (int16, a negative scale_factor),
/wide (float64, gzip chunks), /small (uint8, enlarged), /cube (float32, its
first plane pictured), /line (float32, rank 1) and /scalar (rank 0). With
"big", only /big: 8192 x 8192 float32 in gzip chunks of 512 x 512.
"""
import sys

import h5py
import numpy as np


def main(path, big):
    rng = np.random.default_rng(7)
    with h5py.File(path, "w") as f:
        if big:
            y, x = np.mgrid[0:8192, 0:8192].astype("f4")
            f.create_dataset("big", data=np.sin(x / 300) * np.cos(y / 200) * 100 + x / 50,
                             chunks=(512, 512), compression="gzip", compression_opts=1)
            return
        noisy = rng.normal(10, 3, (300, 700)).astype("f4")
        noisy[rng.random(noisy.shape) < 0.05] = np.nan
        noisy[rng.random(noisy.shape) < 0.05] = -9999
        noisy[:9, :9] = -9999  # a block without values: transparent
        d = f.create_dataset("noisy", data=noisy, chunks=(64, 100))
        d.attrs["_FillValue"] = np.float32(-9999)
        packed = rng.integers(-2000, 30000, (300, 700)).astype("i2")
        packed[rng.random(packed.shape) < 0.1] = -32768
        d = f.create_dataset("packed", data=packed)
        d.attrs["scale_factor"] = np.float32(0.01)
        d.attrs["add_offset"] = np.float32(5)
        d.attrs["_FillValue"] = np.int16(-32768)
        d.attrs["units"] = np.bytes_(b"K")
        negative = (np.arange(260 * 513) % 1999).reshape(260, 513).astype("i2")
        d = f.create_dataset("negative", data=negative, chunks=(50, 50))
        d.attrs["scale_factor"] = np.float64(-0.5)
        d.attrs["add_offset"] = np.float64(100)
        wide = np.cumsum(rng.normal(0, 1, (97, 2000)), axis=1)
        f.create_dataset("wide", data=wide, chunks=(16, 256), compression="gzip")
        f.create_dataset("small", data=rng.integers(0, 256, (20, 30)).astype("u1"))
        f.create_dataset("cube", data=rng.normal(0, 1, (3, 50, 600)).astype("f4"))
        line = rng.normal(0, 1, 1000).astype("f4")
        line[::7] = np.nan
        line[5::11] = -9999
        d = f.create_dataset("line", data=line, chunks=(64,))
        d.attrs["_FillValue"] = np.float32(-9999)
        d.attrs["scale_factor"] = np.float32(-2)
        f.create_dataset("scalar", data=np.float64(2.5))


if __name__ == "__main__":
    main(sys.argv[1], len(sys.argv) > 2)
