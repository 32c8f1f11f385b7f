#pragma once

#include <cstdint>
#include <vector>

#include "Image/CComImage.h"

// Windows device-independent bitmap files ("BM", format code 6): reads 1, 4, 8 and 24-bit
// pictures, uncompressed or run-length coded (8 and 4 bits), with the 40-byte or the 12-byte
// information header; writes pixel types 1-5 and 7 uncompressed. The whole picture lives in
// m_pDib: opening loads the file into it, ReadRows serves rows out of it, WriteRows stores
// rows into it and FinishWrite writes its rows out. Over a memory stream the bitmap's rows are
// the stream's own bytes.
class CBmpImage : public CComImage {
public:
    CBmpImage(long xResolution, long yResolution);
    ~CBmpImage() override;

    int GetFormat() override;
    // The container's row bytes rounded up to a multiple of 4.
    short RowBytes(int width, int pixelType) override;
    void OpenRead(CComFile* file) override;
    void OpenWrite(CComFile* file, const ImageRect* bounds, int pixelType, const ImageResolution* res,
                   PaletteData* palette) override;
    void Draw(CDC* dc, const RECT* dest, const ImageRect* src) override;
    // The whole picture, whatever rectangle is asked for (run-length coded pictures expanded).
    CDIBitmap* GetDIBitmap(const ImageRect* rect) override;
    void ReadRows(CImageBuffer* band) override;
    void WriteRows(CImageBuffer* band) override;
    void FinishWrite() override;

    // Bounds, pixel type (1-5 and 7, else BMPParamErr), row bytes, steps and resolution.
    void SetFormat(const ImageRect* bounds, const ImageResolution* res, int pixelType);

    // Run-length decoding of one coded line, for the columns x0 .. x0 + width - 1, into
    // out (pixel k of the span at out pixel outPixel0 + k; 4-bit pixels are nibbles, high half
    // first). data .. data + size is the coded data, pos the line's first code. Never reads
    // outside the data or writes beyond outBytes bytes. Answers the position behind the line's
    // end code (or size when the codes run out), and sets endOfBitmap when the line ended in
    // the end-of-bitmap pair.
    static long DecodeRleLine(const uint8_t* data, long size, long pos, int bits, long x0, long width,
                              uint8_t* out, long outBytes, long outPixel0, bool* endOfBitmap);
    // Byte-run decoding of the PackBits kind: a count c >= 128 repeats the next byte 257 - c
    // times, a smaller c copies the c + 1 bytes that follow; stops at limit output bytes (also
    // inside a run) or at the end of the input. Positions are advanced.
    static void DecodeByteRuns(const uint8_t* in, long inSize, long& inPos, uint8_t* out, long& outPos,
                               long limit);

    int16_t m_bReadMode = 1;

private:
    void Release();
    void BuildLineIndex();
    bool TopDown() const;
    long PictureRow(long y) const;  // file row of picture row y
    bool InvertsBits() const;

    long m_nPixelBytes = 0;              // bytes of pixel data behind the bitmap's rows
    std::vector<long> m_lineStarts;      // coded pictures: first code of each file line (-1: empty)
    CDIBitmap* m_pExpanded = nullptr;    // coded pictures: the rows expanded for drawing
};
