/*
 * Turns a picture's size, colour mode and resolution into a TIFF directory whose own entries rise
 * by tag number. The constructor and setters only store values; Build derives the strip layout
 * from them and appends the entries. The palette and private data are kept as bare pointers, so
 * both must stay alive until Build returns. SetRowsPerStrip has to follow SetSamplesPerPixel,
 * which overwrites it.
 */
#include "Image/CTiffIfdBuilder.h"

#include <algorithm>
#include <memory>
#include <new>

#include "Image/CImageException.h"
#include "Image/CTiffIfd.h"
#include "Image/ImageErrors.h"
#include "Win32/CMemoryException.h"

CTiffIfdBuilder::CTiffIfdBuilder(int width, int height, short photometric, short bitsPerSample)
    : m_nWidth(width), m_nHeight(height), m_nPhotometric(photometric), m_nBitsPerSample(bitsPerSample),
      m_nRowsPerStrip(int16_t(height))
{
    switch (photometric) {
    case 2: m_nSamplesPerPixel = 3; break;
    case 5: m_nSamplesPerPixel = 4; break;
    default: m_nSamplesPerPixel = 1; break;
    }
}

void CTiffIfdBuilder::SetSamplesPerPixel(short v)
{
    m_nSamplesPerPixel = v;
    // The cast may go negative: a height of 40,000 is held as -25,536, and Build reads it back as
    // 40,000. A height of 65,536 becomes 0, which Build refuses.
    m_nRowsPerStrip = int16_t(m_nHeight);
}

void CTiffIfdBuilder::SetResolution(float x, float y)
{
    m_fXResolution = x;
    m_fYResolution = y;
}

void CTiffIfdBuilder::SetPrivateTag(short tag, const void* data, int length)
{
    m_nPrivateTag = tag;
    m_pPrivateData = data;
    m_nPrivateLength = length;
}

namespace {
template <typename T>
T* Make(uint16_t tag)
{
    T* e = new (std::nothrow) T(tag);
    if (!e)
        AfxThrowMemoryException();
    return e;
}

// Appends an integer entry of count values, value k given by fn(k).
template <typename Fn>
void AddValues(CTiffIfd* ifd, uint16_t tag, int count, Fn fn)
{
    auto* e = Make<CTiffIntegerTag>(tag);
    ifd->Append(e);
    e->SetCount(count);
    // Values count from 1, so fn gets 1 for the first.
    for (int k = 1; k <= count; ++k)
        e->SetValue(k, fn(k));
}
void AddValue(CTiffIfd* ifd, uint16_t tag, uint32_t v)
{
    AddValues(ifd, tag, 1, [v](int) { return v; });
}
}

CTiffIfd* CTiffIfdBuilder::Build()
{
    // The rows per strip are a SHORT: a height above 32,767 reads back through the unsigned
    // 16-bit value.
    const int64_t rps = uint16_t(m_nRowsPerStrip);
    if (m_nHeight <= 0 || m_nWidth <= 0 || rps == 0)
        ThrowImageException(TIFFParamErr);
    // One-bit rows are padded to whole bytes: 10 pixels take 2 bytes. Other depths count one byte
    // per sample.
    const int64_t stripBytes = m_nBitsPerSample == 1 ? ((int64_t(m_nWidth) + 7) / 8) * rps
                                                     : int64_t(m_nSamplesPerPixel) * rps * m_nWidth;
    // Rounds up: 100 rows at 30 per strip give 4 strips.
    const int64_t strips = (rps - 1 + m_nHeight) / rps;
    if (strips > 32767 || stripBytes * strips > UINT32_MAX)
        ThrowImageException(TIFFParamErr);

    // Holds the directory so that it is freed if a later entry throws.
    std::unique_ptr<CTiffIfd> ifd(new (std::nothrow) CTiffIfd);
    if (!ifd)
        AfxThrowMemoryException();
    CTiffIfd* d = ifd.get();
    // Going through uint16_t prevents sign extension: -1 is written as 65,535.
    AddValue(d, 254, uint16_t(m_nSubfileType));
    AddValue(d, 256, uint32_t(m_nWidth));
    AddValue(d, 257, uint32_t(m_nHeight));
    AddValues(d, 258, m_nSamplesPerPixel, [&](int) { return uint32_t(uint16_t(m_nBitsPerSample)); });
    AddValue(d, 259, uint16_t(m_nCompression));
    AddValue(d, 262, uint16_t(m_nPhotometric));
    // Offsets count from the first strip: 120-byte strips start at 0, 120, 240.
    AddValues(d, 273, int(strips), [&](int k) { return uint32_t((k - 1) * stripBytes); });
    AddValue(d, 277, uint16_t(m_nSamplesPerPixel));
    AddValue(d, 278, uint32_t(rps));
    AddValues(d, 279, int(strips), [&](int) { return uint32_t(stripBytes); });
    for (uint16_t tag : {uint16_t(282), uint16_t(283)}) {
        auto* r = Make<CTiffRationalTag>(tag);
        d->Append(r);
        r->SetCount(1);
        r->SetFloat(1, tag == 282 ? m_fXResolution : m_fYResolution);
    }
    AddValue(d, 284, uint16_t(m_nPlanarConfig));
    // Unit 2 is the inch, making both resolutions dots per inch.
    AddValue(d, 296, 2);
    if (m_nPhotometric == 3 && m_pPaletteData) {
        // Always the full 3 x 256 table that 8-bit palette readers expect; unused entries 0.
        // Colours are full-scale 16-bit values (c x 257: 255 gives 65535), so that every
        // reader sees the colours that were written.
        const int n = std::min(PaletteCount(m_pPaletteData), 256);
        const unsigned char* e = PaletteEntries(m_pPaletteData);
        // ColorMap holds all reds, then greens, then blues, while the palette interleaves them: k
        // = 258 gives channel 1, entry 1, byte e[4].
        AddValues(d, 320, 768, [&](int k) {
            const int channel = (k - 1) / 256, i = (k - 1) % 256;
            return i < n ? uint32_t(e[3 * i + channel]) * 257u : 0u;
        });
    }
    // Appended last, so the tags stay ascending only if this one is above 320, as CTiffImage's
    // 2002 is.
    if (m_pPrivateData && m_nPrivateLength > 0) {
        auto* b = Make<CTiffByteTag>(uint16_t(m_nPrivateTag));
        d->Append(b);
        b->SetData(m_pPrivateData, m_nPrivateLength);
    }
    return ifd.release();
}
