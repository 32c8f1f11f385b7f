#pragma once

#include <cstddef>
#include <cstdint>

#include "Image/BandRegion.h"
#include "Image/PixelFormat.h"

class CHalftoner;

// One band of a picture in memory: its pixel format, its place in the picture and its rows,
// held in a memory block that the buffer owns (at least rows x row bytes + 1 bytes while set;
// the spare byte serves readers that copy one byte past a row). The format's palette is shared,
// never freed by the buffer. Out of memory raises the shared CMemoryException.
//
// Storage and the in-place transforms live in LumbraImageBand, below the image processing;
// ConvertPixelType, which halftones through the processing library, lives in LumbraImageLib
// above it (callers of ConvertPixelType link LumbraImageLib).
class CImageBuffer {
public:
    explicit CImageBuffer(const BandRegion& region);
    ~CImageBuffer();

    CImageBuffer(const CImageBuffer&) = delete;
    CImageBuffer& operator=(const CImageBuffer&) = delete;

    // Keeps the data when its block holds the new rows at the current row bytes, else frees it.
    void SetRegion(const BandRegion& region);
    // Keeps the data when its block holds the rows at the new row bytes, else replaces it by a
    // zero-filled block of exactly rows x row bytes + 1 bytes. Pixels are not converted.
    void SetFormat(const PixelFormat& format);
    // Takes over a memory block as the data (freeing the previous one unless it is the same)
    // and stores the format.
    void Attach(const PixelFormat& format, void* data);
    // Gives up the data block to the caller (a MemAlloc block); the buffer is left without data.
    uint8_t* Detach();

    void GetRegion(BandRegion& region) const { region = m_region; }
    void GetFormat(PixelFormat& format) const { format = m_format; }
    uint8_t* GetData() const { return m_pData; }

    const BandRegion& Region() const { return m_region; }
    const PixelFormat& Format() const { return m_format; }

    // Converts the band in place into the target format. mode -1 converts directly; any other
    // value is a halftoning mode (1-9, 100-102, 200, 300) used when reducing to types 1 and 5.
    // Conversions without a rule raise ImageParamErr and leave the buffer as it was.
    void ConvertPixelType(const PixelFormat& target, int mode);

    // In-place transforms; the pixel type stays.
    // Reverses the row order when flipRows is non-zero, then the pixel order of every row when
    // mirror is non-zero.
    void Flip(int mirror, int flipRows);
    // A quarter turn, clockwise when the argument is non-zero: new data, format and region.
    // 4-bit bands turn nibble by nibble.
    void QuarterTurn(int clockwise);
    // Complements every byte of the rows (row bytes each); returns the row count.
    int Invert();
    // Types 7 and 8: reverses the samples of every pixel; other types are left alone.
    void ReverseSampleOrder();
    // Types 7 and 8: maps red, green and blue inside rect (picture coordinates) through the
    // 768-byte table (3v red, 3v + 1 green, 3v + 2 blue); nothing for a null table.
    void ApplyToneTable(const ImageRect& rect, const uint8_t* table);
    // Sets every byte of every row to value.
    void Fill(uint8_t value);
    // Cuts or pads (with zero pixels) the rows equally on both sides to newWidth pixels; for
    // byte-addressed pixel types (3, 5, 6, 7, 8).
    void ResizeWidthCentred(int newWidth, int newRowBytes);
    // Moves the band's rectangle; the pixels stay.
    void Offset(short dx, short dy);

private:
    friend struct ImageBufferConversion;

    void FreeConversionState();

    PixelFormat m_format;
    BandRegion m_region;
    uint8_t* m_pData = nullptr;
    // Made by the first halftoned conversion and kept for the following bands. The buffer
    // library sits below the processing library, so the deleter comes with the object.
    CHalftoner* m_pHalftoner = nullptr;
    void (*m_pDeleteHalftoner)(CHalftoner*) = nullptr;
    // The 4096-byte inverse colour map of the last 8-bit palette target, and a copy of that
    // palette, so that a conversion to another palette builds a new map.
    uint8_t* m_pInverseMap = nullptr;
    PaletteData* m_pMapPalette = nullptr;
};

// Reverses the first width bits of a one-bit row in place; nothing for null or width 0.
void MirrorBitRow(uint8_t* row, int width);
// Moves the bit string of the row's first count bytes by bits positions in place: toward the
// end when positive, toward the start when negative. Vacated bits become 0.
void ShiftBitRow(uint8_t* row, int count, int bits);

// Bytes needed to hold rows rows of rowBytes bytes plus the spare byte; raises ImageParamErr
// for negative or oversized counts.
size_t BandBlockBytes(int64_t rows, int64_t rowBytes);
