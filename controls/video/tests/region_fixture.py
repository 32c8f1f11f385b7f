#!/usr/bin/python3
"""Region files written and read independently of the control, with struct.

    region_fixture.py write OUT KIND    writes the fixture KIND ("names" or "escapes")
    region_fixture.py read IN           prints the file as lines: header, then one line a region
    region_fixture.py ordinary DIR      writes the ordinary region files of tests/regions/ into DIR
"""
import math
import os
import struct
import sys

CLASS = b"CDetectionRegion"


def count(n):
    return struct.pack("<H", n) if n < 0xFFFF else struct.pack("<HI", 0xFFFF, n)


def name(b):
    if len(b) < 255:
        return struct.pack("<B", len(b)) + b
    if len(b) < 0xFFFE:
        return struct.pack("<BH", 0xFF, len(b)) + b
    return struct.pack("<BHI", 0xFF, 0xFFFF, len(b)) + b


def region_file(bpp, w, h, stride, adaptive, regions):
    out = struct.pack("<Hiiii", bpp, w, h, stride, adaptive) + count(len(regions))
    for i, (nm, colour, motion, frames, points) in enumerate(regions):
        out += struct.pack("<HHH", 0xFFFF, 1, 16) + CLASS if i == 0 else struct.pack("<H", 0x8001)
        out += name(nm) + struct.pack("<idi", colour, motion, frames) + count(len(points))
        out += b"".join(struct.pack("<ii", x, y) for x, y in points)
    return out


def fixture(kind):
    if kind == "names":
        return region_file(32, 320, 240, 1280, 3, [
            (b"a" * 254, 20, 50.0, 3, [(10, 10), (30, 10), (30, 25), (10, 25)]),
            (b"b" * 255, 7, 12.5, 3, [(-1, 2), (300, 2), (150, 239)]),
            ("Tür".encode("utf-8"), 16777215, 100.0, 20, []),
        ])
    if kind == "escapes":
        many = [(b"r", 1, 1.0, 1, [])] * 0xFFFF
        many[0] = (b"long", 2, 2.5, 2, [(i, i % 7) for i in range(0xFFFF)])
        return region_file(24, 100, 50, 300, 1, many)
    raise SystemExit("unknown fixture " + kind)


class Steps:
    """A small fixed random sequence (the same on every Python), for hand-like outlines."""

    def __init__(self, seed):
        self.state = seed

    def next(self, n):
        self.state = (self.state * 1103515245 + 12345) % 2147483648
        return (self.state >> 8) % n


def freehand(n, cx, cy, rx, ry, wobble, seed):
    """A closed loop as the mouse draws it: one point per move, steps of a few pixels."""
    steps = Steps(seed)
    points = []
    for i in range(n):
        a = 2 * math.pi * i / n
        r = 1 + wobble * math.sin(5 * a) + (steps.next(7) - 3) / 100
        points.append((int(cx + rx * r * math.cos(a)), int(cy + ry * r * math.sin(a))))
    return points


def walk(n, x, y, lo, hi, seed):
    """A random walk that wanders over and beyond the picture, crossing itself."""
    steps = Steps(seed)
    points = [(x, y)]
    for _ in range(n):
        x = min(max(x + steps.next(9) - 4, lo[0]), hi[0])
        y = min(max(y + steps.next(9) - 4, lo[1]), hi[1])
        points.append((x, y))
    return points


# Region files as people make them, with the outlines that test a mask's edges: points on the
# picture's edges, outlines crossing themselves, horizontal and vertical edges, tiny regions,
# regions partly or wholly outside the picture.
ORDINARY = {
    "rooms.rgn": (32, 320, 240, 1280, 3, [
        (b"door", 20, 50.0, 3, [(10, 10), (60, 10), (60, 200), (10, 200)]),
        (b"window", 30, 25.0, 3, [(250, 40), (300, 40), (300, 90), (250, 90)]),
        (b"floor", 20, 10.0, 3, [(70, 150), (310, 150), (319, 239), (60, 239)]),
        (b"corner", 20, 5.0, 3, [(7, 3), (151, 40), (33, 117)]),
        (b"U", 20, 5.0, 3, [(120, 20), (140, 20), (140, 80), (200, 80), (200, 20), (220, 20), (220, 100),
                             (120, 100)]),
        (b"loop", 15, 12.5, 5, freehand(300, 160, 120, 70, 55, 0.25, 11)),
        (b"line", 20, 50.0, 3, [(5, 5), (200, 180)]),
        (b"undrawn", 20, 50.0, 3, []),
    ]),
    "edges.rgn": (24, 322, 241, 968, 1, [
        (b"whole frame", 20, 50.0, 1, [(0, 0), (322, 0), (322, 241), (0, 241)]),
        (b"on the edges", 20, 50.0, 1, [(0, 0), (321, 0), (321, 240), (0, 240)]),
        (b"beyond", 20, 50.0, 1, [(-40, -30), (400, -30), (400, 300), (-40, 300)]),
        (b"partly outside", 20, 50.0, 1, [(200, -20), (400, 100), (250, 300), (150, 120)]),
        (b"left edge", 20, 50.0, 1, [(-5, 30), (40, 60), (-5, 90)]),
        (b"last row and column", 20, 50.0, 1, [(300, 200), (323, 200), (323, 242), (300, 242)]),
        (b"wholly outside", 20, 50.0, 1, [(400, 10), (500, 10), (450, 90)]),
        (b"diamond on rows", 20, 50.0, 1, [(160, 20), (200, 60), (160, 100), (120, 60)]),
    ]),
    "crossing.rgn": (32, 640, 480, 2560, 4, [
        (b"bow tie", 20, 50.0, 4, [(10, 10), (300, 230), (300, 10), (10, 230)]),
        (b"pentagram", 20, 50.0, 4, [(480, 20), (560, 250), (380, 110), (600, 110), (420, 250)]),
        (b"wound twice", 20, 50.0, 4, [(20, 260), (300, 260), (300, 470), (20, 470), (20, 270), (290, 270),
                                        (290, 460), (30, 460), (30, 260)]),
        (b"steps", 20, 50.0, 4, [(330, 300), (380, 300), (380, 330), (420, 330), (420, 300), (470, 300),
                                  (470, 420), (330, 420)]),
        (b"vertex between edges", 20, 50.0, 4, [(500, 300), (540, 330), (580, 300), (580, 360), (540, 330),
                                                 (500, 360)]),
        (b"repeated points", 20, 50.0, 4, [(100, 300), (100, 300), (190, 310), (190, 310), (185, 400),
                                            (100, 300), (95, 350)]),
        (b"collinear", 20, 50.0, 4, [(0, 0), (10, 10), (20, 20), (60, 60)]),
        (b"walk", 20, 50.0, 4, walk(600, 320, 240, (-10, -10), (650, 490), 7)),
        (b"freehand", 20, 50.0, 4, freehand(2000, 320, 240, 250, 200, 0.2, 5)),
    ]),
    "tiny.rgn": (32, 40, 30, 160, 2, [
        (b"one pixel", 20, 50.0, 2, [(5, 5), (7, 5), (7, 7), (5, 7)]),
        (b"two by two", 20, 50.0, 2, [(10, 10), (13, 10), (13, 13), (10, 13)]),
        (b"sliver", 20, 50.0, 2, [(20, 2), (21, 2), (21, 28), (20, 28)]),
        (b"flat", 20, 50.0, 2, [(2, 20), (38, 20), (38, 21), (2, 21)]),
        (b"small triangle", 20, 50.0, 2, [(30, 10), (34, 14), (28, 15)]),
        (b"single point", 20, 50.0, 2, [(3, 3)]),
        (b"on one row", 20, 50.0, 2, [(1, 25), (30, 25), (15, 25)]),
        (b"on one column", 20, 50.0, 2, [(35, 1), (35, 29), (35, 9)]),
    ]),
}


def ordinary(folder):
    for name, (bpp, w, h, stride, adaptive, regions) in ORDINARY.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(region_file(bpp, w, h, stride, adaptive, regions))


def read(data):
    pos = 0

    def take(fmt):
        nonlocal pos
        values = struct.unpack_from(fmt, data, pos)
        pos += struct.calcsize(fmt)
        return values

    def cnt():
        (n,) = take("<H")
        return take("<I")[0] if n == 0xFFFF else n

    bpp, w, h, stride, adaptive = take("<Hiiii")
    print(bpp, w, h, stride, adaptive)
    for i in range(cnt()):
        if i == 0:
            tag, schema, length = take("<HHH")
            assert (tag, schema, length) == (0xFFFF, 1, 16) and take("16s")[0] == CLASS
        else:
            assert take("<H")[0] == 0x8001
        (n,) = take("<B")
        if n == 0xFF:
            (n,) = take("<H")
            if n == 0xFFFF:
                (n,) = take("<I")
        nm = take("%ds" % n)[0].decode("utf-8")
        colour, motion, frames = take("<idi")
        points = [take("<ii") for _ in range(cnt())]
        print(nm, colour, repr(motion), frames, " ".join("%d,%d" % p for p in points))
    assert pos == len(data), "trailing bytes"


if __name__ == "__main__":
    if sys.argv[1] == "ordinary":
        ordinary(sys.argv[2])
    elif sys.argv[1] == "write":
        with open(sys.argv[2], "wb") as f:
            f.write(fixture(sys.argv[3]))
    else:
        with open(sys.argv[2], "rb") as f:
            read(f.read())
