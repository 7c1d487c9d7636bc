"""Writes seeds for fuzz_chunk_index from the files of
tests/read/make_chunk_indexes.py: for each dataset of each file (user
blocks aside), the 64-byte description fuzz_chunk_index.cpp reads and the
file's bytes.

    make_index_seeds.py OUTDIR
"""
import os
import struct
import subprocess
import sys
import tempfile

import h5py

HERE = os.path.dirname(os.path.abspath(__file__))


def header_address(dataset):
    info = h5py.h5o.get_info(dataset.id)
    if hasattr(info, "addr"):
        return info.addr
    return int.from_bytes(bytes(info.token)[:8], "little")


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as made:
        subprocess.run([sys.executable, os.path.join(HERE, "..", "read", "make_chunk_indexes.py"),
                        made], check=True)
        for name in ("earliest.h5", "latest.h5", "lone-earliest.h5", "lone-latest.h5",
                     "lone-earray.h5", "lone-btree2.h5"):
            path = os.path.join(made, name)
            with open(path, "rb") as raw:
                image = raw.read()
            with h5py.File(path, "r") as f:
                for key, dataset in f.items():
                    rank = dataset.ndim
                    head = struct.pack("<QBBH", header_address(dataset), rank - 1,
                                       1 if dataset.compression else 0, dataset.dtype.itemsize)
                    for d in range(rank):
                        largest = dataset.maxshape[d]
                        head += struct.pack("<III", dataset.shape[d],
                                            0xFFFFFFFF if largest is None else largest,
                                            dataset.chunks[d])
                    head = head.ljust(64, b"\0")
                    seed = os.path.join(out, "%s-%s" % (name[:-3], key))
                    with open(seed, "wb") as written:
                        written.write(head + image)


if __name__ == "__main__":
    main()
