#!/usr/bin/python3
"""Writes shapes_edges.bmp: the edge image vector's demo runs on.

A 320 x 240 8-bit gray picture on black: one-pixel outlines of a
rectangle, a circle, a triangle and crossing lines at value 255 (strong
edges), with two stretches at value 120 that only the low threshold
follows, and a line with a one-pixel gap that the tracer bridges. Deterministic:
running it again gives the same bytes.
"""
import sys

from PIL import Image, ImageDraw

W, H = 320, 240


def main(path):
    img = Image.new("L", (W, H), 0)
    d = ImageDraw.Draw(img)
    d.rectangle((20, 20, 130, 100), outline=255)
    d.ellipse((170, 20, 290, 140), outline=255)
    d.polygon([(40, 220), (140, 130), (150, 215)], outline=255)
    d.line((180, 170, 300, 225), fill=255)
    d.line((180, 225, 300, 170), fill=255)
    # Weak stretches inside strong edges: kept by hysteresis.
    d.line((60, 100, 90, 100), fill=120)
    d.line((20, 40, 20, 60), fill=120)
    # A gap of one pixel in a strong line.
    d.line((170, 160, 230, 160), fill=255)
    d.point((200, 160), fill=0)
    img.save(path, format="BMP")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "shapes_edges.bmp")
