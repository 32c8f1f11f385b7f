/*
 * Owns one picture object and the camera's information about it, and passes drawing, decoding and
 * size queries on to the picture. Without a picture the queries return 0, null, false or an empty
 * string, while saving raises an error. New content is prepared in fresh objects before the old
 * ones are deleted. Both decode calls also write the picture's image size into the information.
 */
#include "app/CSeriesPicture.h"

#include "errors/_w32_error.h"
#include "pictures/CPicture.h"
#include "pictures/CPictureInfo.h"
#include "pictures/PictureFactory.h"

namespace dravik {

namespace {
// Used from the destructor and from catch blocks, where a second exception must not get out. Null
// is allowed.
void DeleteQuietly(CPictureInfo* info)
{
    try {
        delete info;
    } catch (...) {
    }
}
}  // namespace

CSeriesPicture::CSeriesPicture() = default;

CSeriesPicture::CSeriesPicture(const CSeriesPicture& other, bool copyBitmap)
{
    if (other.m_picture != nullptr) {
        // Made here with the other's type, so CopyFrom finds a matching object and only has to
        // fill it.
        m_picture = CreatePictureObject(other.m_picture->GetType());
        if (m_picture == nullptr)
            throw _w32_error(W32_ERROR_NOT_ENOUGH_MEMORY);
    }
    try {
        CopyFrom(other, copyBitmap);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so both members are
        // freed here.
        delete m_picture;
        DeleteQuietly(m_info);
        throw;
    }
}

CSeriesPicture& CSeriesPicture::operator=(const CSeriesPicture& other)
{
    if (&other != this)
        CopyFrom(other, true);
    return *this;
}

CSeriesPicture::~CSeriesPicture()
{
    try {
        delete m_picture;
    } catch (...) {
    }
    DeleteQuietly(m_info);
}

void CSeriesPicture::ReplaceInfo(CPictureInfo* copy)
{
    DeleteQuietly(m_info);
    m_info = copy;
}

void CSeriesPicture::CopyFrom(const CSeriesPicture& other, bool copyBitmap)
{
    if (&other == this)
        return;
    // Cloned before anything changes, so a failed clone leaves this item as it was.
    CPictureInfo* info = other.m_info != nullptr ? other.m_info->Clone() : nullptr;
    try {
        if (other.m_picture != nullptr) {
            // A picture object of the same type is reused; another type needs a new object, which
            // is created before the old one is deleted.
            if (m_picture == nullptr || m_picture->GetType() != other.m_picture->GetType()) {
                CPicture* fresh = CreatePictureObject(other.m_picture->GetType());
                if (fresh == nullptr)
                    throw _w32_error(W32_ERROR_NOT_ENOUGH_MEMORY);
                delete m_picture;
                m_picture = fresh;
            }
            m_picture->CopyFrom(*other.m_picture, copyBitmap);
        } else if (m_picture != nullptr) {
            // The picture object itself stays, so m_picture is still not null after copying from
            // an item without a picture.
            m_picture->Release();
        }
    } catch (...) {
        // The clone belongs to this item only once ReplaceInfo has run; until then it has to be
        // freed here.
        DeleteQuietly(info);
        throw;
    }
    m_fileName = other.m_fileName;
    m_reduction = other.m_reduction;
    ReplaceInfo(info);
}

void CSeriesPicture::SetPicture(const std::uint8_t* bytes, std::uint32_t length, CPictureInfo* info)
{
    // The steps that can fail work on the new picture and the cloned information, so the item
    // keeps its old content when one of them throws. Cloning before ReplaceInfo also lets a caller
    // pass this item's own information.
    CPicture* picture = DetectPictureType(bytes, length);
    if (picture == nullptr)
        throw _w32_error(W32_ERROR_NOT_ENOUGH_MEMORY);
    CPictureInfo* copy = nullptr;
    try {
        picture->SetData(bytes, length);
        if (info != nullptr)
            copy = info->Clone();
    } catch (...) {
        delete picture;
        throw;
    }
    delete m_picture;
    m_picture = picture;
    m_reduction = 1;
    ReplaceInfo(copy);
}

void CSeriesPicture::SetPicture(std::vector<std::uint8_t>&& bytes, CPictureInfo* info)
{
    // The kind is detected while the vector still holds the bytes; after AdoptData its content can
    // no longer be relied on.
    CPicture* picture = DetectPictureType(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    if (picture == nullptr)
        throw _w32_error(W32_ERROR_NOT_ENOUGH_MEMORY);
    CPictureInfo* copy = nullptr;
    try {
        picture->AdoptData(std::move(bytes));
        if (info != nullptr)
            copy = info->Clone();
    } catch (...) {
        delete picture;
        throw;
    }
    delete m_picture;
    m_picture = picture;
    m_reduction = 1;
    ReplaceInfo(copy);
}

// Needs a picture: both callers return early when there is none.
void CSeriesPicture::UpdateDimensions()
{
    if (m_info != nullptr)
        m_info->SetDimensions(m_picture->GetImageWidth(), m_picture->GetImageHeight());
}

void CSeriesPicture::Decode(int num, int denom)
{
    if (m_picture == nullptr)
        return;
    m_picture->Decode(num, denom);
    // Only the denominator is kept, so Decode(1, 4) records 4. DecodeRect leaves this value alone.
    m_reduction = denom;
    UpdateDimensions();
}

int CSeriesPicture::DecodeRect(int x, int y, int width, int height)
{
    if (m_picture == nullptr)
        return 0;
    const int result = m_picture->DecodeRect(x, y, width, height);
    UpdateDimensions();
    return result;
}

void CSeriesPicture::Rotate(int quarterTurns)
{
    if (m_picture != nullptr)
        m_picture->Rotate(quarterTurns);
}

int CSeriesPicture::GetImageWidth() { return m_picture != nullptr ? m_picture->GetImageWidth() : 0; }
int CSeriesPicture::GetImageHeight() { return m_picture != nullptr ? m_picture->GetImageHeight() : 0; }
int CSeriesPicture::GetOutputWidth() { return m_picture != nullptr ? m_picture->GetOutputWidth() : 0; }
int CSeriesPicture::GetOutputHeight() { return m_picture != nullptr ? m_picture->GetOutputHeight() : 0; }

void CSeriesPicture::GetExifBlock(std::uint8_t*& block, std::uint32_t& length, bool& callerFrees)
{
    // Cleared first, so without a picture the caller gets no block and nothing to free.
    block = nullptr;
    length = 0;
    callerFrees = false;
    if (m_picture != nullptr)
        m_picture->GetExifBlock(block, length, callerFrees);
}

int CSeriesPicture::Draw(QPainter& dc, int xDest, int yDest, int xSrc, int ySrc, int width, int height)
{
    return m_picture != nullptr ? m_picture->Draw(dc, xDest, yDest, xSrc, ySrc, width, height) : 0;
}

void CSeriesPicture::SaveToFile(const std::string& fileName)
{
    if (m_picture == nullptr)
        throw _w32_error(W32_ERROR_INVALID_PARAMETER, fileName);
    m_picture->SaveToFile(fileName);
}

int CSeriesPicture::GetWidth() { return m_picture != nullptr ? m_picture->GetWidth() : 0; }
int CSeriesPicture::GetHeight() { return m_picture != nullptr ? m_picture->GetHeight() : 0; }
const std::uint8_t* CSeriesPicture::GetData() const { return m_picture != nullptr ? m_picture->GetData() : nullptr; }
std::uint32_t CSeriesPicture::GetLength() const { return m_picture != nullptr ? m_picture->GetLength() : 0; }
const std::uint8_t* CSeriesPicture::GetDibInfo() const { return m_picture != nullptr ? m_picture->GetDibInfo() : nullptr; }
std::uint32_t CSeriesPicture::GetDibSize() const { return m_picture != nullptr ? m_picture->GetDibSize() : 0; }
std::string CSeriesPicture::GetTypeName() const { return m_picture != nullptr ? m_picture->GetTypeName() : std::string(); }
std::string CSeriesPicture::GetExtension() const { return m_picture != nullptr ? m_picture->GetExtension() : std::string(); }

bool CSeriesPicture::IsDamaged() const { return m_picture != nullptr && m_picture->IsDamaged(); }

}  // namespace dravik
