"""Writes seeds for the decoder fuzz targets from the chunks of
tests/codec/make_filter_chunks.py: for each chunk, in OUTDIR/<filter>/, its
decoded size (4 bytes, little-endian), 8 bytes of its parameters as
fuzz_decoder.cpp reads them, and the stored chunk.

    make_decoder_seeds.py OUTDIR
"""
import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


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


if __name__ == "__main__":
    main(sys.argv[1])
