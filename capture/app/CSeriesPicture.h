#pragma once
// One picture taken or sampled in this run: the picture object with its file bytes and
// bitmap, the file title it was last saved under, and the information the camera delivered.

#include <cstdint>
#include <string>
#include <vector>

class QPainter;

namespace dravik {

class CPicture;
class CPictureInfo;

class CSeriesPicture {
public:
    CSeriesPicture();
    // An item of the other's kind with its bytes, name and information, and with the flag its
    // bitmap; raises _w32_error 8 when the picture object cannot be had.
    CSeriesPicture(const CSeriesPicture& other, bool copyBitmap);
    CSeriesPicture& operator=(const CSeriesPicture& other);
    virtual ~CSeriesPicture();

    virtual void Decode(int num, int denom);
    virtual int DecodeRect(int x, int y, int width, int height);
    virtual void Rotate(int quarterTurns);
    virtual int GetImageWidth();
    virtual int GetImageHeight();
    virtual int GetOutputWidth();
    virtual int GetOutputHeight();
    virtual void GetExifBlock(std::uint8_t*& block, std::uint32_t& length, bool& callerFrees);
    virtual int Draw(QPainter& dc, int xDest, int yDest, int xSrc, int ySrc, int width, int height);
    virtual void SaveToFile(const std::string& fileName);

    // The picture from a file's bytes (its kind from the first bytes: an unknown kind raises
    // _w32_error 1804 before the item changes) and a copy of the information, or none.
    void SetPicture(const std::uint8_t* bytes, std::uint32_t length, CPictureInfo* info);
    // The same, taking the received block over instead of copying it.
    void SetPicture(std::vector<std::uint8_t>&& bytes, CPictureInfo* info);
    void CopyFrom(const CSeriesPicture& other, bool copyBitmap);

    int GetWidth();
    int GetHeight();
    // The scale denominator of the last full decode.
    int GetReduction() const { return m_reduction; }
    const std::uint8_t* GetData() const;
    std::uint32_t GetLength() const;
    const std::uint8_t* GetDibInfo() const;
    std::uint32_t GetDibSize() const;
    std::string GetTypeName() const;
    std::string GetExtension() const;
    const std::string& GetFileName() const { return m_fileName; }
    void SetFileName(const std::string& name) { m_fileName = name; }
    CPictureInfo* GetInfo() const { return m_info; }
    CPicture* GetPicture() const { return m_picture; }
    // The bitmap came from a cut or corrupt file (CPicture::IsDamaged).
    bool IsDamaged() const;

private:
    void UpdateDimensions();
    void ReplaceInfo(CPictureInfo* copy);

    CPicture* m_picture = nullptr;
    std::string m_fileName;
    CPictureInfo* m_info = nullptr;
    int m_reduction = 1;
};

}  // namespace dravik
