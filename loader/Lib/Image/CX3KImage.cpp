/*
 * Reads and writes a JPEG stream that sits behind a fixed binary header, leaving the picture
 * itself to CJpegImage. Both open calls work in two phases: with m_nBase at 0 they handle the
 * header at the file's start, then they move m_nBase to the start of the JPEG stream and hand over
 * to the base class. A file they had to open themselves is closed again on success and on failure;
 * one that was already open stays open.
 */
#include "Image/CX3KImage.h"

#include <cstring>

#include "Image/CComFile.h"
#include "automation/AutomationDate.h"
#include "automation/Clock.h"
#include "Image/CImageException.h"
#include "Image/ImageErrors.h"
#include "Image/PaletteData.h"

namespace {

// Packs two decimal digits into one byte, tens in the high half: 47 becomes 0x47. Higher digits
// are dropped.
uint8_t Bcd(int value) { return static_cast<uint8_t>(((value / 10) % 10) << 4 | (value % 10)); }

void PutBig32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

uint32_t GetBig32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

}  // namespace

CX3KImage::CX3KImage(ImageResolution res) : CJpegImage(res) {}
CX3KImage::~CX3KImage() = default;

void CX3KImage::OpenRead(CComFile* file)
{
    bool opened = EnsureOpen(file, CComFile::modeRead);
    m_pFile = file;
    try {
        m_nBase = 0;
        Seek(0, CComFile::seekStart);
        if (Read(m_header, kHeaderSize) != kHeaderSize)
            ThrowImageException(JPEGParamErr);
        // Written files hold 74 here, but reading goes by the stored offset, so other starts from
        // 64 up to the file's last byte are accepted too.
        uint32_t start = GetBig32(m_header + 56);
        // The JPEG stream must begin behind the header and inside the file.
        if (start < kHeaderSize || static_cast<long>(start) >= file->GetLength())
            ThrowImageException(JPEGParamErr);
        m_nBase = static_cast<int32_t>(start);
        m_nDataLength = 0;
        CJpegImage::OpenRead(file);
    } catch (...) {
        if (opened)
            file->Close();
        throw;
    }
    if (opened)
        file->Close();
}

void CX3KImage::OpenWrite(CComFile* file, const ImageRect* bounds, int pixelType,
                          const ImageResolution* res, PaletteData* palette)
{
    long width = long(bounds->right) - bounds->left;
    long height = long(bounds->bottom) - bounds->top;
    if (!file) {
        PaletteFree(palette);
        ThrowImageException(ImageParamErr);
    }
    // Both refusals free the palette first and come before the file is opened or emptied.
    if (pixelType != 7 || width != 768 || (height != 240 && height != 480)) {
        PaletteFree(palette);
        ThrowImageException(X3KParamErr);
    }
    bool opened = EnsureOpen(file, CComFile::modeReadWrite);
    m_pFile = file;
    try {
        uint8_t block[kHeaderSize + kDateSize] = {};
        block[0] = 0x80;
        block[1] = 0x3E;
        std::memcpy(block + 2, "DSCIM", 5);
        block[8] = 1;
        std::memcpy(block + 16, "VIDEO1", 6);
        block[46] = 1;
        block[48] = height == 240 ? 1 : 0;
        block[49] = 1;
        PutBig32(block + 56, kHeaderSize + kDateSize);
        // For 240 rows this is 768 * 240 * 3 + 74 = 553034: it counts the uncompressed pixels, not
        // the JPEG data.
        PutBig32(block + 60, static_cast<uint32_t>(width * height * 3 + kHeaderSize + kDateSize));
        block[64] = 0x81;
        block[65] = 0xFF;
        const zel::AutomationDate::Parts now =
            zel::AutomationDate::toParts(zel::Clock::current().now());
        block[68] = Bcd(now.year % 100);
        block[69] = Bcd(now.month);
        block[70] = Bcd(now.day);
        block[71] = Bcd(now.hour);
        block[72] = Bcd(now.minute);
        block[73] = Bcd(now.second);
        // Only the first 64 bytes are kept, so Header() does not include the date.
        std::memcpy(m_header, block, kHeaderSize);
        m_nBase = 0;
        file->SetLength(0);
        Seek(0, CComFile::seekStart);
        Write(block, sizeof block);
        m_nBase = kHeaderSize + kDateSize;
        Seek(0, CComFile::seekStart);
        CJpegImage::OpenWrite(file, bounds, pixelType, res, palette);
    } catch (...) {
        if (opened)
            file->Close();
        throw;
    }
    if (opened)
        file->Close();
}
