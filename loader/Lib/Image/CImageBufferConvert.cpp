// CImageBuffer::ConvertPixelType: bit depth changes, grey from colour by the codec's grey
// formula, palette look-ups, remapping through an inverse colour map and halftoned reductions.
// It sits above the image processing (halftoners, inverse maps), unlike the buffer's storage.

#include <algorithm>
#include <cstring>
#include <vector>

#include "CHalftoner.h"
#include "Image/CImageBuffer.h"
#include "Image/CImageException.h"
#include "Image/MemBlock.h"
#include "Image/PaletteHelpers.h"
#include "Image/PixelType.h"
#include "JColor.h"
#include "Win32/CMemoryException.h"

namespace {

// Keeps the codec's colour tables alive for the grey formula.
struct ColorTables {
    // When JColor_Init fails, the constructor throws and the destructor does not run, so
    // JColor_Term is called only after a successful start. Any later exception in the scope still
    // releases the tables.
    ColorTables()
    {
        if (!JColor_Init())
            AfxThrowMemoryException();
    }
    ~ColorTables() { JColor_Term(); }
};

int Samples(int type) { return type == 8 ? 4 : type == 7 ? 3 : 1; }

// Bytes a row of w pixels of the format needs; the row bytes must reach that far.
int64_t NeededRowBytes(const PixelFormat& f, int w)
{
    if (w <= 0)
        return 0;
    switch (f.type) {
    case 1: return (int64_t(w) + 7) / 8;
    case 2:
    case 4: return (int64_t(w) + 1) / 2;
    case 3:
    case 5: return w;
    case 6: return 2 * int64_t(w);
    default:
        // No row is long enough for this value, so CheckFormat turns down steps of zero or less.
        if (f.pixelStep <= 0 || f.sampleStep <= 0)
            return INT64_MAX;
        // Offset of the last sample plus one. Ten type 7 pixels need 27 + 2 + 1 = 30 bytes with
        // steps 3 and 1, and 9 + 20 + 1 = 30 with steps 1 and 10.
        return int64_t(w - 1) * f.pixelStep + int64_t(Samples(f.type) - 1) * f.sampleStep + 1;
    }
}

// Run checks source and target with this before it writes anything, so the row loops can index up
// to w without tests of their own.
void CheckFormat(const PixelFormat& f, int w)
{
    if (!IsValidPixelType(f.type) || f.rowBytes < 0 || NeededRowBytes(f, w) > f.rowBytes)
        ThrowImageException(ImageParamErr);
}

// Compiled here, where the class is complete, so that its destructor runs; the buffer keeps only a
// pointer to this function.
void DeleteHalftoner(CHalftoner* h) { delete h; }

int Nibble(const uint8_t* row, int x) { return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4); }

// Only sets bits, as SetBit does, so the target must start out zeroed and each pixel may be
// written just once.
void SetNibble(uint8_t* row, int x, int v)
{
    if (x & 1)
        row[x >> 1] = uint8_t(row[x >> 1] | (v & 0x0F));
    else
        row[x >> 1] = uint8_t(row[x >> 1] | ((v & 0x0F) << 4));
}

void SetBit(uint8_t* row, int x) { row[x >> 3] = uint8_t(row[x >> 3] | (0x80u >> (x & 7))); }

// Entry i of a palette; indices at or beyond its count (files carry short colour tables) are
// black. A 4-bit grey band without palette reads as the ramp 16 i.
struct PaletteLookup {
    const unsigned char* entries;
    int count;
    // Matters only when entries is null; a palette that is present wins over the ramp.
    bool ramp16;

    void Get(int i, uint8_t rgb[3]) const
    {
        if (ramp16 && !entries) {
            // The ramp ends at 16 x 15 = 240, so the brightest level is not full white.
            rgb[0] = rgb[1] = rgb[2] = uint8_t(16 * i);
        } else if (i < count) {
            std::memcpy(rgb, entries + 3 * i, 3);
        } else {
            rgb[0] = rgb[1] = rgb[2] = 0;
        }
    }
};

// Keeps the upper five bits of each sample: (255, 128, 8) becomes 31, 16 and 1, which makes the
// word 0x7E01.
uint16_t Word555(const uint8_t* rgb)
{
    return uint16_t(((rgb[0] >> 3) << 10) | ((rgb[1] >> 3) << 5) | (rgb[2] >> 3));
}

// Decodes w pixels of a source row of type 2-5, 7 or 8 into red, green, blue triples.
void DecodeRow(const uint8_t* src, const PixelFormat& f, const PaletteLookup& pal, int w, uint8_t* rgb)
{
    switch (f.type) {
    case 2:
    case 4:
        for (int x = 0; x < w; ++x)
            pal.Get(Nibble(src, x), rgb + 3 * x);
        break;
    case 3:
    case 5:
        for (int x = 0; x < w; ++x)
            pal.Get(src[x], rgb + 3 * x);
        break;
    case 6:
        for (int x = 0; x < w; ++x) {
            // The low byte comes first, and the top bit is ignored. The shifts below leave the
            // lower three bits zero, so a full sample of 31 reads back as 248.
            const unsigned word = src[2 * x] | (src[2 * x + 1] << 8);
            rgb[3 * x] = uint8_t(((word >> 10) & 31) << 3);
            rgb[3 * x + 1] = uint8_t(((word >> 5) & 31) << 3);
            rgb[3 * x + 2] = uint8_t((word & 31) << 3);
        }
        break;
    default: {
        const size_t ps = size_t(f.pixelStep), ss = size_t(f.sampleStep);
        // Type 8 keeps red in its second sample; the first is skipped here and written as 0 by
        // EncodeRow.
        const uint8_t* p = src + (f.type == 8 ? ss : 0);
        for (int x = 0; x < w; ++x, p += ps) {
            rgb[3 * x] = p[0];
            rgb[3 * x + 1] = p[ss];
            rgb[3 * x + 2] = p[2 * ss];
        }
        break;
    }
    }
}

// Encodes w red, green, blue triples into a zero-filled target row.
void EncodeRow(const uint8_t* rgb, const PixelFormat& f, const uint8_t* inverseMap, int w, uint8_t* dst)
{
    switch (f.type) {
    case 1:
        for (int x = 0; x < w; ++x)
            if (JColor_Rgb2Gray(rgb[3 * x], rgb[3 * x + 1], rgb[3 * x + 2]) > 127)
                SetBit(dst, x);
        break;
    case 2:
        for (int x = 0; x < w; ++x)
            SetNibble(dst, x, JColor_Rgb2Gray(rgb[3 * x], rgb[3 * x + 1], rgb[3 * x + 2]) >> 4);
        break;
    case 3:
        for (int x = 0; x < w; ++x)
            dst[x] = JColor_Rgb2Gray(rgb[3 * x], rgb[3 * x + 1], rgb[3 * x + 2]);
        break;
    case 5:
        // Four bits of each colour form the index into the 4096 entries: (200, 100, 50) gives 12 x
        // 256 + 6 x 16 + 3 = 3171.
        for (int x = 0; x < w; ++x)
            dst[x] = inverseMap[(rgb[3 * x] >> 4) * 256 + (rgb[3 * x + 1] >> 4) * 16 + (rgb[3 * x + 2] >> 4)];
        break;
    case 6:
        for (int x = 0; x < w; ++x) {
            const uint16_t word = Word555(rgb + 3 * x);
            dst[2 * x] = uint8_t(word);
            dst[2 * x + 1] = uint8_t(word >> 8);
        }
        break;
    default: {
        const size_t ps = size_t(f.pixelStep), ss = size_t(f.sampleStep);
        uint8_t* p = dst;
        for (int x = 0; x < w; ++x, p += ps) {
            if (f.type == 8) {
                p[0] = 0;
                p[ss] = rgb[3 * x];
                p[2 * ss] = rgb[3 * x + 1];
                p[3 * ss] = rgb[3 * x + 2];
            } else {
                p[0] = rgb[3 * x];
                p[ss] = rgb[3 * x + 1];
                p[2 * ss] = rgb[3 * x + 2];
            }
        }
        break;
    }
    }
}

// One-bit source: set bits are white in every target.
void ConvertBilevelRow(const uint8_t* src, const PixelFormat& f, int w, uint8_t* dst)
{
    const size_t ps = size_t(f.pixelStep), ss = size_t(f.sampleStep);
    for (int x = 0; x < w; ++x) {
        // Clear bits need no write because the target row is already zero.
        if (!((src[x >> 3] >> (7 - (x & 7))) & 1))
            continue;
        switch (f.type) {
        case 2:
        case 4: SetNibble(dst, x, 15); break;
        // Types 4 and 5 receive the highest index, 15 or 255, without a look at the target
        // palette.
        case 3:
        case 5: dst[x] = 255; break;
        case 6: dst[2 * x] = dst[2 * x + 1] = 0xFF; break;
        case 7: {
            uint8_t* p = dst + x * ps;
            p[0] = p[ss] = p[2 * ss] = 255;
            break;
        }
        case 8: {
            uint8_t* p = dst + x * ps;
            p[0] = 0;
            p[ss] = p[2 * ss] = p[3 * ss] = 255;
            break;
        }
        }
    }
}

} // namespace

// CImageBuffer names this struct as a friend, which lets the conversion reach the private block,
// halftoner and map.
struct ImageBufferConversion {
    static void Run(CImageBuffer& b, const PixelFormat& target, int mode);
    static void EnsureInverseMap(CImageBuffer& b, const PaletteData* palette);
    static void EnsureBlock(CImageBuffer& b, int h, int rowBytes);
};

void ImageBufferConversion::EnsureInverseMap(CImageBuffer& b, const PaletteData* palette)
{
    // The map follows the target palette: a later conversion to another palette gets its own.
    if (b.m_pInverseMap && PaletteEqual(b.m_pMapPalette, palette))
        return;
    // The new map and palette copy are both complete before the old pair is freed, so an exception
    // leaves the buffer with a map and palette that still match. The map is freed by hand when the
    // copy fails, as nothing owns it yet.
    uint8_t* map = BuildPaletteInverseMap(palette);
    PaletteData* copy = nullptr;
    try {
        copy = CopyPaletteData(palette);
    } catch (...) {
        MemFree(map);
        throw;
    }
    MemFree(b.m_pInverseMap);
    PaletteFree(b.m_pMapPalette);
    b.m_pInverseMap = map;
    b.m_pMapPalette = copy;
}

// Only grows the block, keeping the bytes it had; a block that is large enough is left alone.
void ImageBufferConversion::EnsureBlock(CImageBuffer& b, int h, int rowBytes)
{
    const size_t need = BandBlockBytes(h, rowBytes);
    if (b.m_pData && MemSize(b.m_pData) >= need)
        return;
    auto* block = static_cast<uint8_t*>(MemAlloc(need, 1));
    if (!block)
        AfxThrowMemoryException();
    if (b.m_pData)
        std::memcpy(block, b.m_pData, std::min<size_t>(MemSize(b.m_pData), need));
    MemFree(b.m_pData);
    b.m_pData = block;
}

// Goes from the cheapest route to the dearest: adjust the row pitch, swap the format alone,
// halftone in place, or decode and encode through a new block. source is a local copy, so the
// edits to its palette and row bytes do not reach the buffer unless they are also made there.
void ImageBufferConversion::Run(CImageBuffer& b, const PixelFormat& target, int mode)
{
    const int w = std::max(b.m_region.Width(), 0);
    const int h = std::max(b.m_region.Height(), 0);
    PixelFormat source = b.m_format;
    CheckFormat(source, w);
    CheckFormat(target, w);
    // The last row has to hold only its pixels, not its padding or the spare byte. Ten rows of 304
    // bytes with 300 in use need 9 x 304 + 300 = 3036 bytes.
    if (h > 0 && w > 0 && (!b.m_pData || MemSize(b.m_pData) < BandBlockBytes(h - 1, source.rowBytes) +
                                                                  size_t(NeededRowBytes(source, w)) - 1))
        ThrowImageException(ImageParamErr);

    const int st = source.type, tt = target.type;
    // Conversions without a rule.
    if (tt == 4 && st != 1 && st != 2 && st != 4)
        ThrowImageException(ImageParamErr);

    // 1. Re-pitch rows of the same packed type.
    if (st == tt && st != 7 && st != 8 && source.rowBytes != target.rowBytes) {
        const int copy = std::min(source.rowBytes, target.rowBytes);
        // Wider rows move apart and would overwrite rows not yet read, so they go to a new block.
        // Narrower rows can move within the block from the top down, since each one lands at or
        // before its old place; memmove allows for the overlap.
        if (target.rowBytes > source.rowBytes) {
            auto* block = static_cast<uint8_t*>(MemAlloc(BandBlockBytes(h, target.rowBytes), 1));
            if (!block)
                AfxThrowMemoryException();
            for (int y = 0; y < h; ++y)
                std::memcpy(block + size_t(y) * target.rowBytes, b.m_pData + size_t(y) * source.rowBytes, size_t(copy));
            MemFree(b.m_pData);
            b.m_pData = block;
        } else {
            for (int y = 0; y < h; ++y)
                std::memmove(b.m_pData + size_t(y) * target.rowBytes, b.m_pData + size_t(y) * source.rowBytes, size_t(copy));
        }
        // Buffer and local copy change together, so the band still describes itself correctly if a
        // later step throws.
        b.m_format.rowBytes = target.rowBytes;
        source.rowBytes = target.rowBytes;
    }

    // 2. Nothing more for equal types, nor for 8-bit palettes that are equal.
    if (st == tt && st != 5 && st != 7 && st != 8) {
        b.m_format = target;
        return;
    }
    if (st == 5 && tt == 5 && PaletteEqual(source.palette, target.palette)) {
        b.m_format = target;
        return;
    }

    // These types skip halftoning whatever the mode and use the direct conversion.
    const bool packedSource = st == 1 || st == 2 || st == 4;

    // 3. and 4. Halftoned reductions.
    if (mode != -1 && !packedSource && (tt == 1 || tt == 5)) {
        ColorTables tables;
        if (tt == 5)
            EnsureInverseMap(b, target.palette);
        if (!b.m_pHalftoner) {
            // A type 5 target uses the fixed mode 200, so the caller's mode only decides that
            // halftoning takes place.
            CHalftoner* halftoner = tt == 1 ? CreateBilevelHalftoner(mode) : CreateColorHalftoner(200);
            if (!halftoner)
                ThrowImageException(ImageParamErr);
            // Stored before PrepareTables runs, so the buffer already owns the halftoner and frees
            // it if that call throws.
            b.m_pHalftoner = halftoner;
            b.m_pDeleteHalftoner = DeleteHalftoner;
            halftoner->PrepareTables();
        }
        // Source rows and reduced rows share this block, so it must hold the wider pitch of the
        // two.
        EnsureBlock(b, h, std::max(target.rowBytes, source.rowBytes));
        // The halftoner receives the buffer itself, so the grey ramp has to be in its format and
        // not just in the local copy. The ramp is shared, and the buffer does not free palettes
        // held in its format.
        if (st == 3 && !b.m_format.palette)
            b.m_format.palette = const_cast<PaletteData*>(SharedGrayRamp());
        if (tt == 1)
            b.m_pHalftoner->ReduceToBilevel(&b, target.rowBytes);
        else
            b.m_pHalftoner->ReduceToPalette(&b, target.rowBytes, b.m_pInverseMap, target.palette);
        // The rows are rewritten in place: what lies behind the last pixel is cleared, as
        // the direct conversion leaves it.
        for (int y = 0; y < h; ++y) {
            uint8_t* row = b.m_pData + size_t(y) * target.rowBytes;
            int from = tt == 1 ? w / 8 : w;
            // For w = 10 the second byte is masked with 0xC0, which keeps its two pixels, and
            // clearing starts at byte 2.
            if (tt == 1 && (w & 7)) {
                row[w / 8] = uint8_t(row[w / 8] & (0xFF00u >> (w & 7)));
                ++from;
            }
            if (from < target.rowBytes)
                std::memset(row + from, 0, size_t(target.rowBytes - from));
        }
        b.m_format = target;
        return;
    }

    // 5. Direct conversion.
    if (st == 3 && !source.palette)
        source.palette = const_cast<PaletteData*>(SharedGrayRamp());
    // Types 7 and 8 keep their data only when pitch and both steps agree. Otherwise the rows are
    // decoded and encoded again, which is how samples get rearranged from one layout to another.
    const bool kept = (tt == 4 && (st == 2 || st == 4)) ||
                      (st == tt && (st == 7 || st == 8) && source.rowBytes == target.rowBytes &&
                       source.pixelStep == target.pixelStep && source.sampleStep == target.sampleStep);
    if (kept) {
        b.m_format = target;
        return;
    }

    ColorTables tables;
    // Packed sources reach type 5 by a fixed index or by copying their nibbles, so they need no
    // inverse map.
    if (tt == 5 && !packedSource)
        EnsureInverseMap(b, target.palette);

    // The result is built in a separate block and the old data stays untouched until the end, so
    // running out of memory leaves the pixels as they were.
    auto* block = static_cast<uint8_t*>(MemAlloc(BandBlockBytes(h, target.rowBytes), 1));
    if (!block)
        AfxThrowMemoryException();
    std::vector<uint8_t> rgb;
    try {
        // The three extra bytes keep the vector from being empty when the width is 0.
        rgb.resize(size_t(w) * 3 + 3);
    } catch (const std::bad_alloc&) {
        // Nothing owns the raw block yet, so it is freed before the failure is raised again as the
        // shared memory exception.
        MemFree(block);
        AfxThrowMemoryException();
    }

    const PaletteLookup pal{PaletteEntries(source.palette), PaletteCount(source.palette), st == 2};
    for (int y = 0; y < h; ++y) {
        const uint8_t* src = b.m_pData + size_t(y) * source.rowBytes;
        uint8_t* dst = block + size_t(y) * target.rowBytes;
        if (st == 1) {
            ConvertBilevelRow(src, target, w, dst);
        } else if ((st == 2 || st == 4) && tt == 5) {
            // The index is carried over unchanged, so the colours stay the same only if the first
            // 16 entries of the target palette match the source's.
            for (int x = 0; x < w; ++x)
                dst[x] = uint8_t(Nibble(src, x));
        } else if (st == 6 && (tt == 1 || tt == 2)) {
            // Grey is computed straight from the five-bit samples, without widening them first.
            // The range 0 to 31 is split after 15, as EncodeRow splits 0 to 255 after 127. For
            // type 2, halving each sample gives the four-bit range, so 21 becomes 10.
            for (int x = 0; x < w; ++x) {
                const unsigned word = src[2 * x] | (src[2 * x + 1] << 8);
                const unsigned r5 = (word >> 10) & 31, g5 = (word >> 5) & 31, b5 = word & 31;
                if (tt == 1) {
                    if (JColor_Rgb2Gray(uint8_t(r5), uint8_t(g5), uint8_t(b5)) > 15)
                        SetBit(dst, x);
                } else {
                    SetNibble(dst, x, JColor_Rgb2Gray(uint8_t(r5 >> 1), uint8_t(g5 >> 1), uint8_t(b5 >> 1)));
                }
            }
        } else {
            // All other pairs pass through one row of red, green, blue triples, so a new type
            // needs only a decoder and an encoder. The inverse map is read for type 5 targets
            // alone.
            DecodeRow(src, source, pal, w, rgb.data());
            EncodeRow(rgb.data(), target, b.m_pInverseMap, w, dst);
        }
    }
    // From here on nothing can throw, so block and format change together.
    MemFree(b.m_pData);
    b.m_pData = block;
    b.m_format = target;
}

void CImageBuffer::ConvertPixelType(const PixelFormat& target, int mode)
{
    ImageBufferConversion::Run(*this, target, mode);
}
