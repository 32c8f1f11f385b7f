#pragma once

// Helpers shared by the picture-file tests: running the reference tools, reading a picture
// through its image class, and expanding a band to RGB bytes for comparison.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "Image/CComFile.h"
#include "Image/CComImage.h"
#include "Image/CImageBuffer.h"
#include "Image/CImageException.h"
#include "Image/CMemoryFile.h"
#include "Image/PaletteData.h"
#include "Win32/CException.h"

namespace pictest {

inline std::string Output(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0)
        out.append(buf, n);
    pclose(pipe);
    return out;
}

inline int Shell(const std::string& command) { return std::system(command.c_str()); }

// The code of the image exception f raises (0 when none; -1 for other library errors).
inline int CodeOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (CImageException* e) {
        const int code = e->m_nCode;
        e->Delete();
        return code;
    } catch (CException* e) {
        e->Delete();
        return -1;
    }
    return 0;
}

inline CMemoryFile* MemoryStreamOf(const std::string& content)
{
    auto* s = new CMemoryFile(long(content.size()));
    s->Open(CComFile::modeReadWrite);
    if (!content.empty())
        std::memcpy(s->GetBuffer(), content.data(), content.size());
    return s;
}

// Opens the picture on the stream; a refused stream stays with the caller (the image lets go
// of it), so it is deleted here before the error passes on.
template <typename Image>
void OpenOrDelete(Image& image, CComFile* file)
{
    try {
        image.OpenRead(file);
    } catch (...) {
        delete file;
        throw;
    }
}

template <typename Image>
void OpenWriteOrDelete(Image& image, CComFile* file, const ImageRect* bounds, int type, const ImageResolution* res,
                       PaletteData* palette)
{
    try {
        image.OpenWrite(file, bounds, type, res, palette);
    } catch (...) {
        delete file;
        throw;
    }
}

inline BandRegion RegionOf(const CComImage& image, ImageRect rect)
{
    ImageRect b;
    image.GetBounds(&b);
    BandRegion r;
    r.imageWidth = b.right;
    r.imageHeight = b.bottom;
    r.rect = rect;
    return r;
}

// RGB bytes of the band's pixels (library conventions: bilevel 1 = white, palette types
// through the format's palette, grey types without palette as ramps).
inline std::string ExpandRgb(const CImageBuffer& band, long width, long height)
{
    const PixelFormat& f = band.Format();
    const uint8_t* data = band.GetData();
    const unsigned char* pal = f.palette ? PaletteEntries(f.palette) : nullptr;
    const int count = f.palette ? PaletteCount(f.palette) : 0;
    std::string out;
    out.reserve(size_t(width * height * 3));
    for (long y = 0; y < height; ++y) {
        const uint8_t* row = data + y * f.rowBytes;
        for (long x = 0; x < width; ++x) {
            uint8_t rgb[3];
            unsigned v = 0;
            switch (f.type) {
            case 1: v = (row[x / 8] >> (7 - x % 8)) & 1; rgb[0] = rgb[1] = rgb[2] = v ? 255 : 0; break;
            case 2: case 4:
                v = x % 2 ? row[x / 2] & 15 : row[x / 2] >> 4;
                if (pal && int(v) < count)
                    std::memcpy(rgb, pal + 3 * v, 3);
                else
                    rgb[0] = rgb[1] = rgb[2] = uint8_t(16 * v);  // the library's 4-bit grey ramp
                break;
            case 3: case 5:
                v = row[x];
                if (pal && int(v) < count)
                    std::memcpy(rgb, pal + 3 * v, 3);
                else if (f.type == 3)
                    rgb[0] = rgb[1] = rgb[2] = uint8_t(v);
                else
                    rgb[0] = rgb[1] = rgb[2] = 0;
                break;
            default: std::memcpy(rgb, row + 3 * x, 3); break;
            }
            out.append(reinterpret_cast<const char*>(rgb), 3);
        }
    }
    return out;
}

// Reads the rectangle of the opened image into a new band.
inline std::unique_ptr<CImageBuffer> ReadBand(CComImage& image, ImageRect rect)
{
    auto band = std::make_unique<CImageBuffer>(RegionOf(image, rect));
    image.ReadRows(band.get());
    return band;
}

// Crops rows and columns of RGB bytes of a w-wide picture.
inline std::string Crop(const std::string& rgb, long w, ImageRect r)
{
    std::string out;
    for (long y = r.top; y < r.bottom; ++y)
        out.append(rgb, size_t((y * w + r.left) * 3), size_t((r.right - r.left) * 3));
    return out;
}

// A picture file checked in beside the tests (tests/fixtures; make-fixtures.sh made them).
inline std::string Fixture(const std::string& name)
{
    const char* source = std::getenv("ZEL_SOURCE_DIR");
    return std::string(source ? source : ".") + "/loader/Lib/Image/tests/fixtures/" + name;
}

// The reference tool's RGB bytes of a file.
inline std::string MagickRgb(const std::string& path)
{
    return Output("convert '" + path + "' -depth 8 rgb:- 2>/dev/null");
}

// A binary PNM (P4, P5, P6) as RGB bytes; empty when it is not one.
inline std::string PnmRgb(const std::string& pnm, long* width = nullptr, long* height = nullptr)
{
    size_t pos = 0;
    auto token = [&]() {
        std::string t;
        while (pos < pnm.size()) {
            if (pnm[pos] == '#') {
                while (pos < pnm.size() && pnm[pos] != '\n')
                    ++pos;
            } else if (isspace(static_cast<unsigned char>(pnm[pos]))) {
                if (!t.empty())
                    break;
                ++pos;
            } else {
                t += pnm[pos++];
            }
        }
        return t;
    };
    const std::string magic = token();
    const long w = std::stol("0" + token()), h = std::stol("0" + token());
    long maxv = 1;
    if (magic != "P4")
        maxv = std::stol("0" + token());
    ++pos;
    if (width)
        *width = w;
    if (height)
        *height = h;
    std::string out;
    if (maxv != 1 && maxv != 255)
        return out;
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x) {
            uint8_t rgb[3];
            if (magic == "P4") {
                const size_t i = pos + size_t(y * ((w + 7) / 8) + x / 8);
                if (i >= pnm.size())
                    return {};
                const bool black = (static_cast<uint8_t>(pnm[i]) >> (7 - x % 8)) & 1;
                rgb[0] = rgb[1] = rgb[2] = black ? 0 : 255;
            } else if (magic == "P5") {
                const size_t i = pos + size_t(y * w + x);
                if (i >= pnm.size())
                    return {};
                rgb[0] = rgb[1] = rgb[2] = static_cast<uint8_t>(pnm[i]);
            } else if (magic == "P6") {
                const size_t i = pos + size_t(3 * (y * w + x));
                if (i + 2 >= pnm.size())
                    return {};
                std::memcpy(rgb, pnm.data() + i, 3);
            } else {
                return {};
            }
            out.append(reinterpret_cast<const char*>(rgb), 3);
        }
    return out;
}

// Equal byte strings; otherwise the sizes and the first differing offset (never the bytes).
inline ::testing::AssertionResult SameBytes(const std::string& a, const std::string& b)
{
    if (a == b)
        return ::testing::AssertionSuccess();
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    return ::testing::AssertionFailure() << "sizes " << a.size() << " and " << b.size() << ", first difference at "
                                         << i;
}

}  // namespace pictest
