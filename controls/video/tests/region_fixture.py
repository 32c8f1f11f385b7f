#!/usr/bin/python3
"""Region files written and read independently of the control, with struct.

    region_fixture.py write OUT KIND    writes the fixture KIND ("names" or "escapes")
    region_fixture.py read IN           prints the file as lines: header, then one line a region
"""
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
    if sys.argv[1] == "write":
        with open(sys.argv[2], "wb") as f:
            f.write(fixture(sys.argv[3]))
    else:
        with open(sys.argv[2], "rb") as f:
            read(f.read())
