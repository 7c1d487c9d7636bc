"""Checks the sample image file with h5py and prints one line a finding."""
import sys

import h5py
import numpy as np

path = sys.argv[1]
with h5py.File(path, "r") as f:
    attr = f.attrs.get_id("PRODUCT_ID")
    print("attribute", attr.get_type().get_size(), bytes(f.attrs["PRODUCT_ID"]))
    committed = f["/TeskInfoObject"]
    print("committed", isinstance(committed, h5py.Datatype))
    dtype = committed.dtype
    print("members", " ".join("%s@%d" % (n, dtype.fields[n][1]) for n in dtype.names),
          "size", dtype.itemsize)
    info = f["/info"]
    info_type = info.id.get_type()
    same = info_type.committed() and \
        h5py.h5o.get_info(info_type).addr == h5py.h5o.get_info(committed.id).addr
    print("info uses committed type", bool(same))
    record = info[0]
    print("record", record["xsize"], record["ysize"], record["xscale"], record["yscale"],
          record["area_extent"].tolist(), record["pcs_id"], record["nodata"])
    data = f["/data"]
    print("data", data.dtype.str, data.shape,
          bool(np.array_equal(data[()], np.arange(100, dtype=np.float32).reshape(10, 10))))
    for name in ("/info", "/data"):
        ds = f[name]
        print("layout", name, ds.chunks, ds.compression, ds.compression_opts)
    # The bytes of pcs_id after its text are zero, so the file does not
    # depend on what memory held.
    raw = f["/info"][()].tobytes()
    print("pcs_id tail zero", raw[56 + 14:120] == bytes(50))
