"""Checks, with Python's zlib alone, that every stored chunk of a dataset is
one zlib stream of blocks that each inflate on their own: after the 2-byte
header, block k (BLOCK bytes of the chunk's values, the last one shorter)
is a raw deflate stream that a fresh inflater decodes to exactly those
bytes, ending where the next block begins; the last one ends the stream,
and the trailer is the Adler-32 of the whole. Also checks the values, as
h5py reads them, against the data file. Prints
"chunks=N blocks=M independent values=same", or why not.
Usage: independent_blocks.py FILE FIELD DATAFILE BLOCK"""
import sys
import zlib

import h5py
import numpy as np

MARKER = b"\x00\x00\xff\xff"


def block_end(stream, start, expected, last):
    """Where the block starting at start ends, or None: the stream's end
    before the trailer for the last block, else the first sync flush
    marker up to which the bytes inflate alone to expected."""
    if last:
        candidates = [len(stream) - 4]
    else:
        candidates = []
        at = stream.find(MARKER, start)
        while at >= 0:
            candidates.append(at + 4)
            at = stream.find(MARKER, at + 1)
    for end in candidates:
        inflater = zlib.decompressobj(-15)
        try:
            got = inflater.decompress(stream[start:end]) + inflater.flush(zlib.Z_SYNC_FLUSH)
        except zlib.error:
            continue
        if got == expected and inflater.eof == last and not inflater.unused_data:
            return end
    return None


def check_chunk(stream, values, block):
    """The number of blocks of stream, which must hold values; raises
    ValueError when a block does not stand alone."""
    if zlib.decompress(stream) != values:
        raise ValueError("the stream does not inflate to the chunk's values")
    count = max(1, (len(values) + block - 1) // block)
    start = 2
    for k in range(count):
        expected = values[k * block:(k + 1) * block]
        end = block_end(stream, start, expected, k + 1 == count)
        if end is None:
            raise ValueError("block %d does not inflate on its own" % k)
        start = end
    if int.from_bytes(stream[-4:], "big") != zlib.adler32(values):
        raise ValueError("the trailer is not the Adler-32 of the values")
    return count


def main():
    path, field, data, block = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    with h5py.File(path, "r") as f:
        dataset = f[field]
        with open(data, "rb") as raw:
            same = dataset[()].tobytes() == raw.read()
        shape = dataset.chunks
        blocks = 0
        for index in range(dataset.id.get_num_chunks()):
            info = dataset.id.get_chunk_info(index)
            _mask, stored = dataset.id.read_direct_chunk(info.chunk_offset)
            # The chunk's values as HDF5 keeps them: zeros past the extent.
            region = tuple(slice(o, o + c) for o, c in zip(info.chunk_offset, shape))
            values = np.zeros(shape, dtype=dataset.dtype)
            part = dataset[region]
            values[tuple(slice(0, n) for n in part.shape)] = part
            try:
                blocks += check_chunk(stored, values.tobytes(), block)
            except ValueError as why:
                print("chunk at %s: %s" % (info.chunk_offset, why))
                return 1
        print("chunks=%d blocks=%d independent values=%s" % (
            dataset.id.get_num_chunks(), blocks, "same" if same else "different"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
