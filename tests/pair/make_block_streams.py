"""Writes fields whose chunks are zlib streams made here, block by block,
with Python's zlib, stored with h5py's write_direct_chunk, and h5py's values
of each (or the error h5py's read of it raises).

    make_block_streams.py OUTDIR

streams.h5 holds 2-D float32 fields of 1280 x 1024 (5 MiB, noisy values)
in one chunk, deflated, each stream made one way:

  full        blocks of 64 KiB each ended by a full flush (independent)
  sync        the same ended by a sync flush (each block may refer to the one before)
  plain       one zlib stream of the whole chunk
  dictionary  each block a fresh raw deflate with the 32 KiB before it as dictionary
  fake        independent blocks, one of them stored (level 0) with 00 00 FF FF twice in it
  uneven      independent blocks of varying sizes
  adler       independent blocks, the trailer's Adler-32 spoiled
  cut         independent blocks, the stream cut short inside a block
  early       independent blocks, one in the middle ended as the final one
  odd_early, odd, odd_late
              independent blocks of 64 KiB but one of 100,000 bytes, the
              third, the thirteenth or the seventy-first: the blocks before
              it are handed on before the stream is inflated afresh
  long, long_plain
              independent blocks, and one plain stream, that inflate to
              4 KiB more than the chunk
and gzip, the same values in h5py's own gzip chunks; edges, 1000 x 1024 in
chunks of 384 x 1024 (an edge chunk), independent blocks; never, as edges
but the middle chunk never written; grid, 1000 x 1024 in h5py's own gzip
chunks of 384 x 400 (edge chunks along both dimensions); stack, 4 x 512 x 640 in one chunk of
independent blocks; marker, marker_again and marker_inner, false markers
(see false_marker); codes286 to distances32, streams whose first block
declares more codes than zlib takes (see lenient_streams).
NAME.bin holds h5py's values of NAME; NAME.err, for a field h5py cannot
read, the class of its error. The long fields have neither: HDF5 takes the
first bytes of a chunk that inflates too long, which is refused here.
"""
import os
import sys
import zlib

import h5py
import numpy as np

SHAPE = (1280, 1024)
BLOCK = 64 << 10


def values(shape, seed):
    rng = np.random.default_rng(seed)
    base = np.sin(np.linspace(0, 20, shape[1], dtype=np.float32))[None, :]
    return np.round(base * 10 + rng.normal(0, 0.4, shape), 2).astype("<f4")


def blocks(data, size=BLOCK):
    return [data[i:i + size] for i in range(0, len(data), size)]


def wrap(raw, data):
    return b"\x78\x9c" + raw + zlib.adler32(data).to_bytes(4, "big")


def independent(pieces, levels=None):
    """Each piece deflated by a fresh raw deflater, ended by a full flush,
    the last one finished."""
    raw = b""
    for i, piece in enumerate(pieces):
        level = levels[i] if levels else 6
        c = zlib.compressobj(level, zlib.DEFLATED, -15)
        last = i == len(pieces) - 1
        raw += c.compress(piece) + c.flush(zlib.Z_FINISH if last else zlib.Z_FULL_FLUSH)
    return raw


def flushed(data, mode):
    c = zlib.compressobj(6, zlib.DEFLATED, 15)
    out = b""
    for piece in blocks(data):
        out += c.compress(piece) + c.flush(mode)
    return out + c.flush(zlib.Z_FINISH)


def with_dictionary(data):
    raw = b""
    pieces = blocks(data)
    for i, piece in enumerate(pieces):
        start = i * BLOCK
        history = data[max(0, start - 32768):start]
        c = zlib.compressobj(6, zlib.DEFLATED, -15, zdict=history) if history else \
            zlib.compressobj(6, zlib.DEFLATED, -15)
        last = i == len(pieces) - 1
        raw += c.compress(piece) + c.flush(zlib.Z_FINISH if last else zlib.Z_SYNC_FLUSH)
    return wrap(raw, data)


def streams(data):
    pieces = blocks(data)
    out = {
        "full": flushed(data, zlib.Z_FULL_FLUSH),
        "sync": flushed(data, zlib.Z_SYNC_FLUSH),
        "plain": zlib.compress(data, 6),
        "dictionary": with_dictionary(data),
    }
    # A stored block whose bytes hold the marker: the values there are
    # set so (see fake_values).
    levels = [6] * len(pieces)
    levels[5] = 0
    out["fake"] = wrap(independent(pieces, levels), data)
    sizes, at, uneven = [40000, 70000, 65536, 100000], 0, []
    while at < len(data):
        size = sizes[len(uneven) % len(sizes)]
        uneven.append(data[at:at + size])
        at += size
    out["uneven"] = wrap(independent(uneven), data)
    good = wrap(independent(pieces), data)
    out["adler"] = good[:-1] + bytes([good[-1] ^ 0x01])
    out["cut"] = good[:len(good) // 2]
    early = independent(pieces[:8]) + independent(pieces[8:])
    out["early"] = wrap(early, data)
    for name, place in (("odd_early", 2), ("odd", 12), ("odd_late", 70)):
        first = place * BLOCK
        odd = blocks(data[:first]) + [data[first:first + 100000]] + blocks(data[first + 100000:])
        out[name] = wrap(independent(odd), data)
    longer = data + bytes(range(256)) * 16
    out["long"] = wrap(independent(blocks(longer)), longer)
    out["long_plain"] = zlib.compress(longer, 6)
    return out


def false_marker(seed, final_stored=True, size=65535):
    """64 independent segments of size bytes, then a stored block of size
    whose payload holds 00 00 FF FF nine bytes before its end and ends in
    03 00 and three bytes that, with the trailer's first, make an Adler-32
    of their own: read from that marker on as segments, with an empty final
    block appended to the one before it, the stream gives other bytes of
    the same size with a trailer that holds. With final_stored False the
    stored block is not the final one and an empty final block follows.
    Returns the values and the stream."""
    rng = np.random.default_rng(seed)
    segments = [bytes(rng.integers(0, 4, size, dtype=np.uint8)) for _ in range(64)]
    head = independent(segments + [b""])[:-2]  # the last one ended by a full flush too
    front = b"".join(segments)
    for tries in range(100000):
        payload = bytearray(rng.integers(1, 255, size, dtype=np.uint8))
        payload[size - 9:size - 5] = b"\x00\x00\xff\xff"
        payload[size - 5:size - 3] = b"\x03\x00"
        misread = front + bytes(payload[:size - 5]) + b"\x01\x00\x00\xff\xff"
        wrong = zlib.adler32(misread).to_bytes(4, "big")
        payload[size - 3:] = wrong[:3]
        right = zlib.adler32(front + bytes(payload)).to_bytes(4, "big")
        if right[0] == wrong[3]:
            break
    header = bytes([1 if final_stored else 0]) + size.to_bytes(2, "little") + \
        (size ^ 0xFFFF).to_bytes(2, "little")
    end = b"" if final_stored else b"\x03\x00"
    return front + bytes(payload), b"\x78\x9c" + head + header + bytes(payload) + end + right


class Bits:
    """A deflate stream's bits: numbers lowest bit first, Huffman codes
    highest bit first."""

    def __init__(self):
        self.bits = []

    def number(self, value, count):
        self.bits += [(value >> i) & 1 for i in range(count)]

    def code(self, value, count):
        self.bits += [(value >> i) & 1 for i in range(count - 1, -1, -1)]

    def bytes(self):
        bits = self.bits + [0] * (-len(self.bits) % 8)
        return bytes(sum(bits[i + j] << j for j in range(8)) for i in range(0, len(bits), 8))


def own_codes(length_codes, distance_codes, count):
    """A final block with its own codes declaring the numbers of codes
    given, of count bytes "a": "a" and the end of the block have codes of
    one bit, the code lengths codes 0 and 1 of one bit each."""
    bits = Bits()
    bits.number(1, 1)
    bits.number(2, 2)
    bits.number(length_codes - 257, 5)
    bits.number(distance_codes - 1, 5)
    bits.number(19 - 4, 4)
    for symbol in (16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15):
        bits.number(1 if symbol in (0, 1) else 0, 3)
    lengths = [0] * (length_codes + distance_codes)
    lengths[ord("a")] = lengths[256] = lengths[length_codes] = 1
    for length in lengths:
        bits.code(length, 1)
    for _ in range(count):
        bits.code(0, 1)
    bits.code(1, 1)
    return bits.bytes()


def lenient_streams(count):
    """Streams of count bytes "a" whose first block zlib refuses and the
    fast inflater would take: more than 286 literal/length or 30 distance
    codes declared. Beside them, one that declares just so many."""
    data = b"a" * count
    return data, {name: wrap(own_codes(lengths, distances, count), data)
                  for name, lengths, distances in (("codes286", 286, 30), ("codes287", 287, 30),
                                                   ("codes288", 288, 30), ("distances31", 286, 31),
                                                   ("distances32", 286, 32))}


def fake_values(field):
    """Puts the bytes 00 00 FF FF into the sixth block's values."""
    flat = field.reshape(-1).view("<u4")
    first = 5 * BLOCK // 4
    flat[first + 100:first + 3000:2000] = 0xFFFF0000
    return field


def store(f, name, shape, chunk, chunk_streams):
    d = f.create_dataset(name, shape=shape, dtype="<f4", chunks=chunk, compression="gzip")
    for offset, stream in chunk_streams:
        d.id.write_direct_chunk(offset, stream)


def record(f, name, outdir):
    try:
        f[name][...].tofile(os.path.join(outdir, name + ".bin"))
    except Exception as error:  # h5py's own failure, recorded by its class
        with open(os.path.join(outdir, name + ".err"), "w") as out:
            out.write(type(error).__name__ + "\n")


def main(outdir):
    os.makedirs(outdir, exist_ok=True)
    field = fake_values(values(SHAPE, 23))
    data = field.tobytes()
    path = os.path.join(outdir, "streams.h5")
    with h5py.File(path, "w") as f:
        for name, stream in streams(data).items():
            store(f, name, SHAPE, SHAPE, [((0, 0), stream)])
        f.create_dataset("gzip", data=field, chunks=(64, 1024), compression="gzip",
                         compression_opts=4)
        edges = values((1000, 1024), 5)
        chunks = []
        for first in range(0, 1000, 384):
            chunk = np.zeros((384, 1024), "<f4")
            part = edges[first:first + 384]
            chunk[:len(part)] = part
            raw = chunk.tobytes()
            chunks.append(((first, 0), wrap(independent(blocks(raw)), raw)))
        store(f, "edges", (1000, 1024), (384, 1024), chunks)
        store(f, "never", (1000, 1024), (384, 1024), [chunks[0], chunks[2]])
        f.create_dataset("grid", data=values((1000, 1024), 7), chunks=(384, 400),
                         compression="gzip")
        stack = values((4 * 512, 640), 9).reshape(4, 512, 640)
        raw = stack.tobytes()
        store(f, "stack", stack.shape, stack.shape, [((0, 0, 0), wrap(independent(blocks(raw)), raw))])
        for name, seed, final_stored in (("marker", 3, True), ("marker_again", 4, True),
                                         ("marker_inner", 5, False)):
            data, stream = false_marker(seed, final_stored)
            d = f.create_dataset(name, shape=(len(data),), dtype="u1", chunks=(len(data),),
                                 compression="gzip")
            d.id.write_direct_chunk((0,), stream)
        count = 100000
        for name, stream in lenient_streams(count)[1].items():
            d = f.create_dataset(name, shape=(count,), dtype="u1", chunks=(count,),
                                 compression="gzip")
            d.id.write_direct_chunk((0,), stream)
    with h5py.File(path, "r") as f:
        for name in f:
            if not name.startswith("long"):
                record(f, name, outdir)


if __name__ == "__main__":
    main(sys.argv[1])
