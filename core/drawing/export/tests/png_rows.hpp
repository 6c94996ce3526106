#pragma once
// A PNG reader for the rendering checks, in Python on its own zlib (8-bit
// grey, RGB or RGBA, not interlaced, as poppler and rsvg write them): the
// prelude leaves the decoded rows in `rows`, the size in `w` and `h` and
// the bytes per pixel in `bpp`; each test appends the prints it needs.

namespace lv::drawing::exporting::testing_support {

inline constexpr const char* kPngRowsPython = R"(import sys, struct, zlib
data = open(sys.argv[1], "rb").read()
at, idat = 8, b""
while at < len(data):
    n, kind = struct.unpack(">I4s", data[at:at + 8])
    chunk = data[at + 8:at + 8 + n]
    if kind == b"IHDR":
        w, h, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunk)
    elif kind == b"IDAT":
        idat += chunk
    at += 12 + n
assert depth == 8 and colour in (0, 2, 6) and interlace == 0
bpp = {0: 1, 2: 3, 6: 4}[colour]
raw, stride, rows, prev = zlib.decompress(idat), w * bpp, [], bytearray(w * bpp)
for y in range(h):
    f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for i in range(stride):
        a = line[i - bpp] if i >= bpp else 0
        b, c = prev[i], prev[i - bpp] if i >= bpp else 0
        if f == 1: line[i] = (line[i] + a) & 255
        elif f == 2: line[i] = (line[i] + b) & 255
        elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
        elif f == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    rows.append(line)
    prev = line
)";

}  // namespace lv::drawing::exporting::testing_support
