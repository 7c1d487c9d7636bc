"""Checks a gray picture of a field's first plane against a NumPy reduction
of h5py's values: each pixel the mean of its block of (v - lo) / (hi - lo)
(from hi down to lo for a negative scale_factor), lo and hi the 2nd and 98th
percentiles of the finite values, NaN and _FillValue left out of all of it,
its gray level round(255 x mean) (a mean within 1e-6 of half a level may
round either way), transparent where a block holds no value.

    check_stream_picture.py FILE.h5 NAME PICTURE.png WIDTH

Prints "same", or the first pixel that differs.
"""
import math
import sys

import h5py
import numpy as np
from PIL import Image


def main(path, name, png, width):
    with h5py.File(path, "r") as f:
        d = f[name]
        stored = d[(0,) * (d.ndim - 2)] if d.ndim > 2 else d[()]
        fill = d.attrs.get("_FillValue")
        scale = d.attrs.get("scale_factor")
    values = stored.astype("f8")
    valid = ~np.isnan(values)
    if fill is not None:
        valid &= stored != np.asarray(fill).astype(stored.dtype)
    lo, hi = np.percentile(values[valid & np.isfinite(values)], [2, 98])
    if scale is not None and float(scale) < 0:
        lo, hi = hi, lo
    position = (values - lo) / (hi - lo) if lo != hi else np.full(values.shape, 0.5)
    rows, cols = values.shape
    if cols > width:
        k = math.ceil(cols / width)
        grow = 1
    else:
        k = 1
        grow = max(1, min(math.ceil(256 / cols), width // cols)) if cols < 256 else 1
    out_h, out_w = math.ceil(rows / k), math.ceil(cols / k)
    picture = np.asarray(Image.open(png).convert("RGBA"))
    if picture.shape[:2] != (out_h * grow, out_w * grow):
        print("size", picture.shape[:2], "not", (out_h * grow, out_w * grow))
        return
    # The blocks' means, the plane padded with left-out values to whole blocks.
    padded = np.full((out_h * k, out_w * k), np.nan)
    padded[:rows, :cols] = np.where(valid, position, np.nan)
    blocks = padded.reshape(out_h, k, out_w, k)
    taken = (~np.isnan(blocks)).sum(axis=(1, 3))
    with np.errstate(invalid="ignore"):
        mean = np.nansum(blocks, axis=(1, 3)) / taken
    level = 255 * np.clip(mean, 0, 1)
    pixels = picture[::grow, ::grow].astype("f8")
    for by, bx in zip(*np.nonzero(taken == 0)):
        if pixels[by, bx, 3] != 0:
            print("pixel", by, bx, "not transparent:", list(pixels[by, bx]))
            return
    wrong = (taken > 0) & ((pixels[:, :, 3] != 255) |
                           (np.abs(level - pixels[:, :, 0]) > 0.5 + 1e-6))
    if wrong.any():
        by, bx = np.argwhere(wrong)[0]
        print("pixel", by, bx, list(pixels[by, bx]), "not", level[by, bx])
        return
    print("same")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]))
