/*
 * Turns the RGB strips of a TIFF into a 24-bit bitmap, whole, reduced or cut to a rectangle, and
 * rewrites the bytes for a quarter turn. Decoding and turning first pass through PrepareFile,
 * which parses on demand and either accepts the layout or sets m_message. A null m_dib is what
 * makes the size getters and Draw fall back to the message, so a refused layout also frees the
 * bitmap. The parsed reader lives until the data changes.
 */
#include "pictures/CTiffPicture.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>

#include <cstring>
#include <vector>

#include "errors/_w32_error.h"
#include "pictures/CDib24.h"
#include "pictures/CTiffFile.h"
#include "pictures/_TIFF_Error.h"

namespace dravik {

namespace {
constexpr int kMessageWidth = 372;
constexpr int kMessageHeight = 50;
const char* const kNotTiff = "This is not TIFF format";
const char* const kUnsupported = "This TIFF format has features that are not supported";
const char* const kNotTurned = "The picture was not turned: it stays as taken.";
}  // namespace

CTiffPicture::CTiffPicture() = default;

// Defined here because deleting the unique_ptr's CTiffFile needs the complete type, which the
// header only declares.
CTiffPicture::~CTiffPicture()
{
    m_file.reset();
}

// The reader's IFD list describes the old bytes, so it must go before they do; the next
// PrepareFile parses the new ones.
void CTiffPicture::DataChanging()
{
    m_file.reset();
    m_message.clear();
}

bool CTiffPicture::PrepareFile()
{
    if (!m_file) {
        // Kept in a local until Parse succeeds: if it throws, m_file stays null and the next call
        // parses afresh instead of using a half-read file.
        auto file = std::make_unique<CTiffFile>(m_data, m_length);
        file->Parse();
        m_file = std::move(file);
    }
    if (!m_file->IsSupportedStripLayout())
        m_message = kNotTiff;
    else if (!m_file->IsSupportedPixelFormat())
        m_message = kUnsupported;
    else
        m_message.clear();
    return m_message.empty();
}

void CTiffPicture::Decode(int num, int denom)
{
    if (num <= 0 || denom <= 0)
        throw _w32_error(W32_ERROR_INVALID_PARAMETER);
    if (!PrepareFile()) {
        FreeBitmap();
        return;
    }
    const std::uint32_t width = m_file->GetImageWidth();
    const std::uint32_t height = m_file->GetImageLength();
    const std::uint32_t d = static_cast<std::uint32_t>(denom);
    // From here on a failure leaves no bitmap, whereas DecodeRect gives up the old one only once
    // the new one is filled.
    FreeBitmap();
    // The division drops the remainder: 4001 x 3001 at a denom of 4 gives 1000 x 750.
    const int outWidth = static_cast<int>(width / d);
    const int outHeight = static_cast<int>(height / d);
    if (outWidth <= 0 || outHeight <= 0)
        throw _w32_error(W32_ERROR_INVALID_PARAMETER);
    auto dib = std::make_unique<CDib24>();
    dib->Create(outWidth, outHeight);
    std::vector<std::uint8_t> sampled(static_cast<std::size_t>(outWidth) * 3);
    const std::uint64_t rowBytes = 3ull * width;
    // Rows are numbered across the whole picture, so every strip size samples the same rows.
    std::uint64_t row = 0;
    int next = 0;
    // The test on next also stops a surplus sample: of 3001 rows, 0, 4 and so on to 3000 would
    // make 751, but the bitmap has 750.
    for (std::uint32_t s = 0; s < m_file->GetStripCount() && next < outHeight; ++s) {
        const std::uint8_t* data = m_file->GetStripData(s);
        // Rows come from the strip's byte count, so a shorter last strip needs no special case and
        // a partial row at its end is ignored. rowBytes is not zero, because outWidth > 0 needs
        // width >= d.
        const std::uint64_t rows = m_file->GetStripByteCount(s) / rowBytes;
        for (std::uint64_t k = 0; k < rows && next < outHeight; ++k, ++row, data += rowBytes) {
            if (d == 1) {
                dib->SetRow(next++, data);
            } else if (d == 2 || d == 4) {
                // Skipping still advances row and data, which the loop header does.
                if (row % d != 0)
                    continue;
                // Takes the first pixel of each group of d without averaging: for d = 4, output
                // pixel 2 comes from source bytes 24 to 26.
                for (int x = 0; x < outWidth; ++x)
                    std::memcpy(&sampled[3 * x], data + 3ull * d * x, 3);
                dib->SetRow(next++, sampled.data());
            }
        }
    }
    m_dib = dib.release();
    // Kept so that Rotate can decode again at the same scale.
    m_scaleNum = num;
    m_scaleDenom = denom;
}

// The rectangle is in pixels of the full-size picture, and the bitmap gets exactly its size.
int CTiffPicture::DecodeRect(int x, int y, int width, int height)
{
    if (x < 0 || y < 0 || width <= 0 || height <= 0)
        throw _w32_error(W32_ERROR_INVALID_PARAMETER);
    if (!PrepareFile()) {
        FreeBitmap();
        return 1;
    }
    const std::uint32_t imageWidth = m_file->GetImageWidth();
    const std::uint32_t imageHeight = m_file->GetImageLength();
    // Summed in 64 bits, as x + width could overflow an int.
    if (std::uint64_t(x) + width > imageWidth || std::uint64_t(y) + height > imageHeight)
        throw _w32_error(W32_ERROR_INVALID_PARAMETER);
    auto dib = std::make_unique<CDib24>();
    dib->Create(width, height);
    const std::uint64_t rowBytes = 3ull * imageWidth;
    std::uint64_t row = 0;
    for (std::uint32_t s = 0; s < m_file->GetStripCount() && row < std::uint64_t(y) + height; ++s) {
        const std::uint8_t* data = m_file->GetStripData(s);
        const std::uint64_t rows = m_file->GetStripByteCount(s) / rowBytes;
        // Rows above the rectangle are only counted; with y = 100, picture row 100 becomes bitmap
        // row 0.
        for (std::uint64_t k = 0; k < rows; ++k, ++row, data += rowBytes)
            if (row >= std::uint64_t(y) && row < std::uint64_t(y) + height)
                dib->SetRow(static_cast<int>(row - y), data + 3ull * x);
    }
    FreeBitmap();
    m_dib = dib.release();
    m_scaleNum = 1;
    m_scaleDenom = 1;
    return 1;
}

void CTiffPicture::GetExifBlock(std::uint8_t*& block, std::uint32_t& length, bool& callerFrees)
{
    // The whole file serves as the block, because a TIFF keeps its EXIF tags in its own IFDs. It
    // still belongs to the picture, so the caller must not free it.
    block = m_data;
    length = m_length;
    callerFrees = false;
}

void CTiffPicture::Rotate(int quarterTurns)
{
    if (quarterTurns == 0)
        return;
    if (quarterTurns != 1 && quarterTurns != 3)
        throw _w32_error(W32_ERROR_INVALID_PARAMETER);
    // The rewriter frees the old block and puts its own in place: a std::malloc'd one.
    MakeDataMalloced();
    // Only a layout the decoder can show is turned: the rewriter reads the strips as
    // 8-bit samples, which other layouts are not. The refusal says what the view shows in
    // the picture's place.
    if (!PrepareFile())
        throw _TIFF_Error(W32_ERROR_NOT_SUPPORTED, m_message, kNotTurned);
    m_file->Rotate(quarterTurns);
    // The old bitmap shows the unturned picture. After a DecodeRect the kept scale is 1/1, so this
    // brings back the whole picture, not the rectangle.
    Decode(m_scaleNum, m_scaleDenom);
}

int CTiffPicture::GetImageWidth()
{
    if (m_dib == nullptr)
        return kMessageWidth;
    if (!m_file)
        PrepareFile();  // a copy that took the bitmap along parses its bytes now
    return static_cast<int>(m_file->GetImageWidth());
}

int CTiffPicture::GetImageHeight()
{
    if (m_dib == nullptr)
        return kMessageHeight;
    if (!m_file)
        PrepareFile();
    return static_cast<int>(m_file->GetImageLength());
}
// The size of the bitmap, not of the picture: 4000 pixels decoded at a denom of 4 report 1000 here
// and 4000 from GetImageWidth.
int CTiffPicture::GetOutputWidth() { return m_dib != nullptr ? m_dib->Width() : kMessageWidth; }
int CTiffPicture::GetOutputHeight() { return m_dib != nullptr ? m_dib->Height() : kMessageHeight; }

int CTiffPicture::Draw(QPainter& dc, int xDest, int yDest, int xSrc, int ySrc, int width, int height)
{
    if (m_dib != nullptr)
        return CPicture::Draw(dc, xDest, yDest, xSrc, ySrc, width, height);
    dc.fillRect(QRect(0, 0, 380, 50), QGuiApplication::palette().color(QPalette::Base));
    const QFontMetrics metrics = dc.fontMetrics();
    // drawText places the baseline, so adding the ascent puts the top of the text at yDest.
    dc.drawText(QPoint(xDest, yDest + metrics.ascent()), QString::fromStdString(m_message));
    dc.drawText(QPoint(xDest, 20 + metrics.ascent()), QStringLiteral("But you can save the file as normal."));
    return 1;
}

}  // namespace dravik
