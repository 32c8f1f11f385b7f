#pragma once

#include <cstdint>
#include <vector>

#include "Image/CComImage.h"

// Windows device-independent bitmap files ("BM", format code 6): reads 1, 4, 8 and 24-bit
// pictures, uncompressed or run-length coded (8 and 4 bits, with moves of the position; pixels
// no code reaches are index 0), with the 40-byte or the 12-byte information header; writes pixel types 1-5 and 7 uncompressed. The whole picture lives in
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
    int Draw(CDC* dc, const RECT* dest, const ImageRect* src) override;
    // The whole picture, whatever rectangle is asked for (run-length coded pictures expanded).
    CDIBitmap* GetDIBitmap(const ImageRect* rect) override;
    void ReadRows(CImageBuffer* band) override;
    void WriteRows(CImageBuffer* band) override;
    void FinishWrite() override;

    // Bounds, pixel type (1-5 and 7, else BMPParamErr), row bytes, steps and resolution.
    void SetFormat(const ImageRect* bounds, const ImageResolution* res, int pixelType);

    // Where the codes go on after a line: so many lines down, at that column.
    struct RleMove {
        long linesDown = 1;
        long nextX = 0;
    };
    // Run-length decoding of one coded line, for the columns x0 .. x0 + width - 1, into
    // out (pixel k of the span at out pixel outPixel0 + k; 4-bit pixels are nibbles, high half
    // first). data .. data + size is the coded data, pos the line's first code, startX the
    // column it starts at (a move down lands inside a line). The escape 0, 2, dx, dy moves the
    // position dx pixels right and dy lines down; a move down ends the line. Pixels of the span
    // that no code reaches are index 0. Never reads outside the data or writes beyond outBytes
    // bytes. Answers the position behind the line's end code (or size when the codes run out),
    // sets endOfBitmap when the line ended in the end-of-bitmap pair, and tells in move where
    // the next line's codes start (one line down at column 0 after an end of line).
    static long DecodeRleLine(const uint8_t* data, long size, long pos, int bits, long x0, long width,
                              uint8_t* out, long outBytes, long outPixel0, bool* endOfBitmap, long startX = 0,
                              RleMove* move = nullptr);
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

    // A coded file line that has codes: where they begin and at which column.
    struct RleLine {
        long line;
        long pos;
        long x;
    };
    const RleLine* FindLine(long line) const;
    // Decodes file line `line` (all index 0 when it has no codes) as DecodeRleLine does.
    void DecodeCodedLine(long line, long x0, long width, uint8_t* out, long outBytes, long outPixel0) const;

    long m_nPixelBytes = 0;              // bytes of pixel data behind the bitmap's rows
    std::vector<RleLine> m_lineStarts;   // coded pictures: the lines with codes, in line order
    CDIBitmap* m_pExpanded = nullptr;    // coded pictures: the rows expanded for drawing
};
