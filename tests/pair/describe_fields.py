"""Describes fields of HDF5 files, one line each, as h5py reads them.
Usage: describe_fields.py FILE FIELD [FILE FIELD ...]
A dataset line gives its dtype, shape, layout (contiguous, compact or
chunked=<chunk shape> with its filters in order, such as shuffle and
gzip=<level>) and values; an attribute line the
same without the layout.  FIELD "*" lists the root group's members and
attributes instead."""
import sys

import h5py
import numpy as np


def values(array):
    return repr(np.asarray(array).tolist())


def layout(dataset):
    plist = dataset.id.get_create_plist()
    kind = {h5py.h5d.CONTIGUOUS: "contiguous", h5py.h5d.COMPACT: "compact",
            h5py.h5d.CHUNKED: "chunked"}[plist.get_layout()]
    if kind != "chunked":
        return kind
    filters = []
    for index in range(plist.get_nfilters()):
        code, _flags, options, _name = plist.get_filter(index)
        if code == h5py.h5z.FILTER_DEFLATE:
            filters.append("gzip=%d" % options[0])
        elif code == h5py.h5z.FILTER_SHUFFLE:
            filters.append("shuffle")
        else:
            filters.append(str(code))
    return " ".join(["chunked=%s" % (dataset.chunks,)] + filters)


def describe(path, field):
    with h5py.File(path, "r") as f:
        if field == "*":
            return "members=%s attrs=%s" % (sorted(f.keys()), sorted(f.attrs.keys()))
        owner, _, name = field.rpartition("/")
        attrs = f[owner or "/"].attrs
        if field not in f and name in attrs:
            stored = attrs.get_id(name)
            return "attribute %s %s %s %s" % (field, stored.dtype.str, stored.shape,
                                              values(attrs[name]))
        dataset = f[field]
        return "dataset %s %s %s %s %s" % (field, dataset.dtype.str, dataset.shape,
                                            layout(dataset), values(dataset[()]))


args = sys.argv[1:]
for index in range(0, len(args), 2):
    print(describe(args[index], args[index + 1]))
