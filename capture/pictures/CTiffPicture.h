#pragma once
// The TIFF kind of picture: uncompressed 8-bit RGB strips as the cameras deliver them, read by
// the program's own TIFF reader. A layout it cannot show is not an error: the picture draws
// a message instead (372 x 50 pixels) and can still be saved.

#include <memory>
#include <string>

#include "pictures/CPicture.h"

namespace dravik {

class CTiffFile;

class CTiffPicture : public CPicture {
public:
    CTiffPicture();
    ~CTiffPicture() override;

    void Decode(int num, int denom) override;
    int DecodeRect(int x, int y, int width, int height) override;
    void GetExifBlock(std::uint8_t*& block, std::uint32_t& length, bool& callerFrees) override;
    void Rotate(int quarterTurns) override;
    int GetImageWidth() override;
    int GetImageHeight() override;
    int GetOutputWidth() override;
    int GetOutputHeight() override;
    int Draw(QPainter& dc, int xDest, int yDest, int xSrc, int ySrc, int width, int height) override;
    std::string GetTypeName() const override { return "TIFF"; }
    std::string GetExtension() const override { return ".TIF"; }
    int GetType() const override { return PICTURE_TIFF; }

    // The text drawn instead of the picture; empty while the layout is supported.
    const std::string& GetMessage() const { return m_message; }

protected:
    void DataChanging() override;

private:
    // Parses on first use and checks the layout; false (and the message set) when refused.
    bool PrepareFile();

    std::string m_message;
    std::unique_ptr<CTiffFile> m_file;
};

}  // namespace dravik
