"""Prints what an independent reader (PIL) finds in a PNG file: a line
"MODE WIDTH HEIGHT", then one line a row with each pixel as eight hex digits
(red, green, blue, alpha); with --rows, one word a row instead: its pixel
when every pixel of the row is that one, else "mixed".  Fails (status 1)
when the image data is not one zlib stream holding exactly the rows the
header gives, which PIL lets pass.  Usage: png_pixels.py FILE.png [--rows]"""
import struct
import sys
import zlib

from PIL import Image

CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


def check_image_data(path):
    with open(path, "rb") as f:
        data = f.read()
    at, header, stream = 8, None, b""
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            stream += body
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if interlace != 0:
        return
    row = 1 + (width * CHANNELS[colour] * depth + 7) // 8
    inflater = zlib.decompressobj()
    rows = inflater.decompress(stream)
    if not inflater.eof or inflater.unused_data or len(rows) != height * row:
        sys.exit("%s: the image data holds %d bytes%s, not the %d of %d rows"
                 % (path, len(rows), " and more" if inflater.unused_data else "",
                    height * row, height))


check_image_data(sys.argv[1])
with Image.open(sys.argv[1]) as image:
    image.load()
    width, height = image.size
    print(image.mode, width, height)
    raw = image.convert("RGBA").tobytes()
    rows_only = "--rows" in sys.argv[2:]
    lines = []
    for y in range(height):
        row = raw[4 * width * y:4 * width * (y + 1)]
        if rows_only:
            lines.append(row[:4].hex() if row == row[:4] * width else "mixed")
        else:
            lines.append(" ".join(row[i:i + 4].hex() for i in range(0, len(row), 4)))
    print("\n".join(lines))
