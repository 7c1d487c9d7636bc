"""Prints what an independent reader (PIL) finds in a PNG file: a line
"MODE WIDTH HEIGHT", then one line a row with each pixel as eight hex digits
(red, green, blue, alpha).  Usage: png_pixels.py FILE.png"""
import sys

from PIL import Image

with Image.open(sys.argv[1]) as image:
    image.load()
    width, height = image.size
    print(image.mode, width, height)
    pixels = image.convert("RGBA").load()
    for y in range(height):
        print(" ".join("%02x%02x%02x%02x" % pixels[x, y] for x in range(width)))
