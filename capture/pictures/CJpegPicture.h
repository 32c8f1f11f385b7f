#pragma once
// The JPEG kind of picture: decoded by the system's JPEG library straight from the picture's
// own bytes, at full or reduced size or as one full-size rectangle; its EXIF block taken from
// the first APP1 segment; turned losslessly by quarter turns.

#include <memory>
#include <utility>
#include <vector>

#include "pictures/CPicture.h"

namespace dravik {

class CJpegPicture : public CPicture {
public:
    CJpegPicture();
    ~CJpegPicture() override;

    void Decode(int num, int denom) override;
    int DecodeRect(int x, int y, int width, int height) override;
    void GetExifBlock(std::uint8_t*& block, std::uint32_t& length, bool& callerFrees) override;
    void Rotate(int quarterTurns) override;
    int GetImageWidth() override;
    int GetImageHeight() override;
    int GetOutputWidth() override;
    int GetOutputHeight() override;
    std::string GetTypeName() const override { return "JPEG"; }
    std::string GetExtension() const override { return ".JPG"; }
    int GetType() const override { return PICTURE_JPEG; }

    // The picture's bytes turned by quarter turns (1 to 3), as Rotate takes them over; the
    // picture itself is not changed. A damaged file (cut or corrupt) is not turned: _JPEG_Error
    // with the library's first warning. The caller frees the buffer with std::free.
    std::pair<std::uint8_t*, std::uint32_t> RotatedData(int quarterTurns);

    struct Library;  // the library's decompression object and error manager

private:
    // Reads every coefficient once, so a fault in the data surfaces as the library's error; a
    // file the library could read only with warnings (cut or corrupt) is refused with the first
    // warning's code and text.
    void CheckCoefficients();

    std::unique_ptr<Library> m_lib;
    std::vector<std::uint8_t> m_row;
    int m_imageWidth = 0;
    int m_imageHeight = 0;
    int m_outputWidth = 0;
    int m_outputHeight = 0;
};

}  // namespace dravik
