/*
 * Manages the two heap blocks behind a picture, the file's bytes and the decoded bitmap, for the
 * kinds that derive from it. SetData, AdoptData and CopyFrom replace both by way of Release, which
 * also resets the scale. The bytes are held either by malloc or inside m_adopted, and FreeData
 * tells the two apart by comparing m_data with the vector's data.
 */
#include "pictures/CPicture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdint>
#include <cstring>

#include "errors/WriteFailure.h"
#include "errors/_w32_error.h"
#include "files/WholeFile.h"
#include "pictures/CDib24.h"

namespace dravik {

// The derived part is already destroyed here, so Release reaches the empty base DataChanging, not
// an override.
CPicture::~CPicture() { Release(); }

int CPicture::GetWidth() { return m_dib != nullptr ? m_dib->Width() : GetOutputWidth(); }

int CPicture::GetHeight() { return m_dib != nullptr ? m_dib->Height() : GetOutputHeight(); }

int CPicture::Draw(QPainter& dc, int xDest, int yDest, int xSrc, int ySrc, int width, int height)
{
    if (m_dib == nullptr)
        return 0;
    return m_dib->Draw(dc, xDest, yDest, xSrc, ySrc, width, height);
}

void CPicture::SaveToFile(const std::string& fileName)
{
    // The bytes go to a new file beside the target, which then replaces it: a failed write
    // (full disk, say) leaves neither a cut picture nor a damaged old file behind; a folder,
    // pipe or device under the name is refused and left as it is.
    const zel::files::FileWriteResult written =
        zel::files::writeWholeFile(fileName, std::span<const std::uint8_t>(m_data, m_length));
    if (!written.ok())
        throw WriteFailure(written, fileName);
}

void CPicture::SetData(const std::uint8_t* bytes, std::uint32_t length)
{
    // Copied before Release, so the bytes may lie in this picture's own block and a failed
    // allocation leaves the old picture whole. One byte is asked for when the length is 0, because
    // malloc(0) may return null.
    auto* copy = static_cast<std::uint8_t*>(std::malloc(length == 0 ? 1 : length));
    if (copy == nullptr)
        throw _w32_error(W32_ERROR_NOT_ENOUGH_MEMORY);
    if (length != 0)
        std::memcpy(copy, bytes, length);
    Release();
    m_data = copy;
    m_length = length;
}

void CPicture::AdoptData(std::vector<std::uint8_t>&& bytes)
{
    const std::size_t size = bytes.size();
    if (size > UINT32_MAX)
        throw _w32_error(W32_ERROR_NOT_ENOUGH_MEMORY);
    Release();
    m_adopted = std::move(bytes);
    if (m_adopted.empty())
        m_adopted.resize(1);  // a valid block even for no bytes, as SetData has
    m_length = static_cast<std::uint32_t>(size);
    m_data = m_adopted.data();
}

void CPicture::FreeData()
{
    // Swapping with an empty vector gives the memory back, which clear() need not do. m_length is
    // left to the caller.
    if (m_data != nullptr && !m_adopted.empty() && m_data == m_adopted.data())
        std::vector<std::uint8_t>().swap(m_adopted);
    else
        std::free(m_data);
    m_data = nullptr;
}

void CPicture::MakeDataMalloced()
{
    if (m_data == nullptr || m_adopted.empty() || m_data != m_adopted.data())
        return;
    auto* copy = static_cast<std::uint8_t*>(std::malloc(m_adopted.size()));
    if (copy == nullptr)
        throw _w32_error(W32_ERROR_NOT_ENOUGH_MEMORY);
    std::memcpy(copy, m_adopted.data(), m_adopted.size());
    // The copy is complete before the hook runs, and the old bytes are still there for structures
    // that must end.
    DataChanging();
    m_data = copy;
    std::vector<std::uint8_t>().swap(m_adopted);
}

void CPicture::CopyFrom(const CPicture& other, bool withBitmap)
{
    if (&other == this)
        return;
    auto* copy = static_cast<std::uint8_t*>(std::malloc(other.m_length == 0 ? 1 : other.m_length));
    if (copy == nullptr)
        throw _w32_error(W32_ERROR_NOT_ENOUGH_MEMORY);
    if (other.m_length != 0)
        std::memcpy(copy, other.m_data, other.m_length);
    CDib24* dib = nullptr;
    if (withBitmap && other.m_dib != nullptr) {
        try {
            dib = new CDib24(*other.m_dib);
        } catch (...) {
            std::free(copy);
            throw _w32_error(W32_ERROR_NOT_ENOUGH_MEMORY);
        }
    }
    // Both copies exist by now, so running out of memory has left this picture unchanged.
    Release();
    m_data = copy;
    m_length = other.m_length;
    m_dib = dib;
    m_scaleNum = other.m_scaleNum;
    m_scaleDenom = other.m_scaleDenom;
    // The mark describes the bitmap, so it is not taken over when only the bytes are copied.
    m_damaged = dib != nullptr && other.m_damaged;
}

void CPicture::Release()
{
    FreeBitmap();
    DataChanging();
    FreeData();
    m_length = 0;
    m_scaleNum = 1;
    m_scaleDenom = 1;
}

void CPicture::FreeBitmap()
{
    delete m_dib;
    m_dib = nullptr;
    m_damaged = false;
}

const std::uint8_t* CPicture::GetDibInfo() const { return m_dib != nullptr ? m_dib->Block() : nullptr; }

std::uint32_t CPicture::GetDibSize() const { return m_dib != nullptr ? m_dib->BlockLength() : 0; }

}  // namespace dravik
