"""Writes seeds for the decoder fuzz targets from the chunks of
tests/codec/make_filter_chunks.py: for each chunk, in OUTDIR/<filter>/, its
decoded size (4 bytes, little-endian), 8 bytes of its parameters as
fuzz_decoder.cpp reads them, and the stored chunk. OUTDIR/segments/ gets
zlib streams of blocks ended by full and by sync flushes, with windows of
output of one block and of a few, and streams whose last stored block
holds a false marker (make_block_streams.py's), with segments of 40 bytes.

    make_decoder_seeds.py OUTDIR
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "pair"))
from make_block_streams import false_marker  # noqa: E402


def parameters(words):
    name, values = words[0], [int(w) for w in words[1:]]
    if name == "bitshuffle":
        size, block, compression = values
        return struct.pack("<BHB4x", size - 1, block & 0xFFFF, compression)
    if name == "szip":
        mask, ppb, bpp, pps = values
        return struct.pack("<BBBH3x", mask, ppb, bpp, pps)
    return bytes(8)


def main(outdir):
    with tempfile.TemporaryDirectory() as chunks:
        subprocess.run([sys.executable, os.path.join(HERE, "..", "codec", "make_filter_chunks.py"),
                        chunks], check=True)
        for file in sorted(os.listdir(chunks)):
            if not file.endswith(".filter"):
                continue
            case = file[:-len(".filter")]
            with open(os.path.join(chunks, file)) as f:
                words = f.read().split()
            with open(os.path.join(chunks, case + ".stored"), "rb") as f:
                stored = f.read()
            size = os.path.getsize(os.path.join(chunks, case + ".raw"))
            target = os.path.join(outdir, words[0])
            os.makedirs(target, exist_ok=True)
            with open(os.path.join(target, case), "wb") as f:
                f.write(struct.pack("<I", size) + parameters(words) + stored)
    segment_seeds(outdir)


def segment_seeds(outdir):
    target = os.path.join(outdir, "segments")
    os.makedirs(target, exist_ok=True)
    values = bytes((i * 7 + i // 300) % 251 for i in range(20000))
    for name, mode in (("full", zlib.Z_FULL_FLUSH), ("sync", zlib.Z_SYNC_FLUSH)):
        for block, window in ((1000, 1000), (3000, 7000)):
            c = zlib.compressobj(6)
            stream = b""
            for i in range(0, len(values), block):
                stream += c.compress(values[i:i + block]) + c.flush(mode)
            stream += c.flush(zlib.Z_FINISH)
            seed = struct.pack("<I", len(values)) + struct.pack("<I4x", window - 1) + stream
            with open(os.path.join(target, "%s-%d-%d" % (name, block, window)), "wb") as f:
                f.write(seed)
    for seed, final_stored in ((1, True), (2, False)):
        data, stream = false_marker(seed, final_stored, 40)
        for window in (40, 1 << 20):
            with open(os.path.join(target, "marker-%d-%d" % (seed, window)), "wb") as f:
                f.write(struct.pack("<I", len(data)) + struct.pack("<I4x", window - 1) + stream)


if __name__ == "__main__":
    main(sys.argv[1])
