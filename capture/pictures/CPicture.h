#pragma once
// A picture the capture program holds: the picture file exactly as the camera delivered it
// (what gets saved) and, once decoded, a 24-bit bitmap for the screen. JPEG and TIFF kinds
// derive from it; objects live on the heap and are deleted through the base.

#include <cstdint>
#include <string>
#include <vector>

class QPainter;

namespace dravik {

class CDib24;

enum PictureType : int { PICTURE_JPEG = 1, PICTURE_TIFF = 2 };

class CPicture {
public:
    CPicture() = default;
    CPicture(const CPicture&) = delete;
    CPicture& operator=(const CPicture&) = delete;
    virtual ~CPicture();

    // Decodes the bytes into a new bitmap at num/denom of the full size.
    virtual void Decode(int num, int denom) = 0;
    // Decodes at full size and keeps the rectangle; returns 1.
    virtual int DecodeRect(int x, int y, int width, int height) = 0;
    // The picture's TIFF-structured EXIF block (none: null and 0). When `callerFrees` comes
    // back true the caller releases the block with std::free.
    virtual void GetExifBlock(std::uint8_t*& block, std::uint32_t& length, bool& callerFrees) = 0;
    // Turns the picture file itself (1 clockwise, 2 half, 3 counter-clockwise, 0 nothing) and
    // decodes it again at the remembered scale.
    virtual void Rotate(int quarterTurns) = 0;
    virtual int GetImageWidth() = 0;
    virtual int GetImageHeight() = 0;
    virtual int GetOutputWidth() = 0;
    virtual int GetOutputHeight() = 0;
    virtual int GetWidth();
    virtual int GetHeight();
    virtual int Draw(QPainter& dc, int xDest, int yDest, int xSrc, int ySrc, int width, int height);
    // Writes the bytes to a file; the old file stays as it was when the write fails.
    virtual void SaveToFile(const std::string& fileName);
    virtual std::string GetTypeName() const = 0;
    virtual std::string GetExtension() const = 0;
    virtual int GetType() const = 0;

    // Keeps a copy of the bytes; afterwards the picture has bytes and no bitmap.
    void SetData(const std::uint8_t* bytes, std::uint32_t length);
    // Takes the block over without copying (a received picture is megabytes); afterwards the
    // picture has bytes and no bitmap.
    void AdoptData(std::vector<std::uint8_t>&& bytes);
    // Copies the other picture's bytes and, with the flag, its bitmap, and its scale.
    void CopyFrom(const CPicture& other, bool withBitmap);
    // Frees bitmap and bytes; both scale values become 1.
    void Release();

    const std::uint8_t* GetDibInfo() const;
    std::uint32_t GetDibSize() const;
    const std::uint8_t* GetData() const { return m_data; }
    std::uint32_t GetLength() const { return m_length; }
    int GetScaleNumerator() const { return m_scaleNum; }
    int GetScaleDenominator() const { return m_scaleDenom; }
    const CDib24* GetBitmap() const { return m_dib; }
    // True when the bitmap came from damaged data (a cut or corrupt file the decoder read to
    // its end with warnings): it shows what could be read.
    bool IsDamaged() const { return m_damaged; }

protected:
    // Called when the bytes are replaced or freed, before they go (structures over them end).
    virtual void DataChanging() {}
    void FreeBitmap();
    // Frees the bytes, whichever way they are held; m_data becomes null.
    void FreeData();
    // Makes the bytes a std::malloc'd block, for code that frees and replaces m_data itself.
    void MakeDataMalloced();

    CDib24* m_dib = nullptr;
    std::uint8_t* m_data = nullptr;  // std::malloc'd, or the data of m_adopted
    std::vector<std::uint8_t> m_adopted;
    std::uint32_t m_length = 0;
    int m_scaleDenom = 1;
    int m_scaleNum = 1;
    bool m_damaged = false;
};

}  // namespace dravik
