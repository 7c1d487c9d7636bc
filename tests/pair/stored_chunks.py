"""Describes how a dataset is stored, as h5py reads it: one line with its
chunk shape, deflate level and whether its values are the bytes of a raw
data file, then one line per stored chunk with its offset, filter mask,
size and SHA-256.
Usage: stored_chunks.py FILE FIELD DATAFILE"""
import hashlib
import sys

import h5py

path, field, data = sys.argv[1:4]
with h5py.File(path, "r") as f:
    dataset = f[field]
    with open(data, "rb") as raw:
        same = dataset[()].tobytes() == raw.read()
    print("chunks=%s gzip=%s values=%s" % (dataset.chunks, dataset.compression_opts,
                                           "same" if same else "different"))
    for index in range(dataset.id.get_num_chunks()):
        info = dataset.id.get_chunk_info(index)
        _mask, stored = dataset.id.read_direct_chunk(info.chunk_offset)
        print("offset=%s mask=%d size=%d sha256=%s" % (
            info.chunk_offset, info.filter_mask, info.size, hashlib.sha256(stored).hexdigest()))
