#pragma once
// A bottom-up 24-bit device-independent bitmap in one memory block: a 40-byte information
// header, the pixel rows (blue, green, red; each row padded to 4 bytes) and 4 spare bytes.
// The block is what the clipboard and drag code hand out unchanged.

#include <cstdint>

class QPainter;

namespace dravik {

class CDib24 {
public:
    CDib24() = default;
    CDib24(const CDib24& other);  // duplicates the block
    CDib24& operator=(const CDib24&) = delete;
    ~CDib24();

    // A zero-filled bitmap of width x height; raises _w32_error 8 when the block cannot be had.
    void Create(int width, int height);
    // Row 0 is the top row; `rgb` holds width red-green-blue triples.
    void SetRow(int row, const std::uint8_t* rgb);
    // Draws width x height pixels (-1: the bitmap's own) from the top-down source point to
    // the destination point, unscaled. Returns the number of rows drawn.
    int Draw(QPainter& dc, int xDest, int yDest, int xSrc, int ySrc, int width, int height) const;
    void Free();
    void CopyFrom(const CDib24& other);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    std::uint32_t Stride() const { return m_stride; }
    std::uint32_t RowBytes() const { return m_rowBytes; }
    const std::uint8_t* Block() const { return m_header; }
    std::uint32_t BlockLength() const { return m_blockLength; }
    std::uint8_t* Pixels() const { return m_pixels; }

private:
    std::uint8_t* m_header = nullptr;
    std::uint32_t m_blockLength = 0;
    std::uint8_t* m_pixels = nullptr;
    std::uint32_t m_stride = 0;
    std::uint32_t m_rowBytes = 0;
    int m_width = 0;
    int m_height = 0;
};

}  // namespace dravik
