/*
 * Answers questions about a picture, edits its information block and makes derived images, each in
 * one static call. Most calls build a Source, which picks the caller's image or opens one from the
 * stream, and then ask that image directly or through a CPictureInfoRecord. Edits set fields in
 * the record and finish with WriteBack. Some queries turn a CException into a neutral answer,
 * while the others let it reach the caller.
 */
#include "Image/UComImg.h"

#include <cstring>
#include <memory>

#include "Image/CComException.h"
#include "Image/CComImage.h"
#include "Image/CImageException.h"
#include "Image/CConversionJobs.h"
#include "Image/CMemoryFile.h"
#include "Image/ImageFiles.h"
#include "Image/ImageFormat.h"
#include "Win32/CException.h"

void UComImg::Raise(int code, int line)
{
    throw new CComException(code, -1, "", kSourceName, line);
}

// ---- the holder -------------------------------------------------------------------------------

UComImg::CImageOpener::CImageOpener(CComFile* stream, int mode) { Open(stream, mode); }

UComImg::CImageOpener::~CImageOpener() { delete m_pImage; }

// The new picture is loaded before SetImage drops the old one, so a failed load leaves m_pImage as
// it was. A CImageException is replaced by this unit's own error; other exceptions pass through.
CComImage* UComImg::CImageOpener::Open(CComFile* stream, int mode)
{
    CComImage* image = nullptr;
    try {
        image = mode != 0 ? LoadImageFile(stream, nullptr, nullptr) : OpenImageAuto(stream, 0);
    } catch (CImageException* e) {
        // A stream without a picture this library reads.
        e->Delete();
        Raise(-2, __LINE__);
    }
    if (!image)
        Raise(-2, __LINE__);
    SetImage(image, mode);
    return m_pImage;
}

void UComImg::CImageOpener::SetImage(CComImage* image, int mode)
{
    // The held image is deleted first, so image must not be the one already held; null just
    // empties the holder.
    delete m_pImage;
    m_pImage = image;
    if (image) {
        image->SetRemoveOnDestroy(mode);
        // In mode 0 the picture still reads from the caller's stream, so the image must not own
        // it; one loaded into memory owns its stream.
        image->SetStreamNotOwned(mode == 0 ? 1 : 0);
    }
}

// ---- services ---------------------------------------------------------------------------------

namespace {
// The first present source: a caller's image, or one opened from the stream for the call.
struct Source {
    UComImg::CImageOpener opener;
    CComImage* image = nullptr;
    bool fromFallback = false;

    Source(CComImage* preferred, CComFile* stream, CComImage* fallback, int mode = 0)
    {
        if (preferred)
            image = preferred;
        else if (stream)
            image = opener.Open(stream, mode);
        else if (fallback) {
            image = fallback;
            fromFallback = true;
        }
    }
};

// Runs f and returns its result, or value if a CException ends it. The exception is thrown as a
// heap pointer, so it is deleted here.
template <typename F, typename T>
T Neutral(T value, F f)
{
    try {
        return f();
    } catch (CException* e) {
        e->Delete();
        return value;
    }
}
}

int UComImg::GetImageFormat(CComFile* stream, CComImage* image)
{
    Source s(nullptr, stream, image);
    return s.image ? s.image->GetFormat() : -1;
}

int UComImg::GetImageInfo(CComFile* stream, CComImage* fallback, CComImage* preferred, int* pixelType)
{
    Source s(preferred, stream, fallback);
    if (!s.image) {
        if (pixelType)
            *pixelType = -1;
        return 0;
    }
    PixelFormat f;
    s.image->GetPixelFormat(&f);
    if (pixelType)
        *pixelType = f.type;
    // Type 0 or 1 answers 0, unless the image came as the fallback: then the palette is asked
    // about whatever the type.
    if (!s.fromFallback && f.type <= 1)
        return 0;
    return s.image->HasDefaultPalette();
}

// Tries boundsImage, then the stream, then recordImage. The first two give display bounds; the
// last gives the size written in the information block, which UpdateEditedInfo may have set to 0 x
// 0.
IntPoint UComImg::GetImageSize(CComFile* stream, CComImage* recordImage, CComImage* boundsImage)
{
    return Neutral(IntPoint(0, 0), [&] {
        ImageRect b;
        if (boundsImage) {
            GetDisplayBounds(boundsImage, &b);
            return IntPoint(int32_t(b.Width()), int32_t(b.Height()));
        }
        if (stream) {
            CImageOpener opener(stream, 0);
            GetDisplayBounds(opener.Image(), &b);
            return IntPoint(int32_t(b.Width()), int32_t(b.Height()));
        }
        if (recordImage) {
            CPictureInfoRecord record(recordImage);
            int32_t w = 0, h = 0;
            if (!record.GetImageSize(&w, &h))
                Raise(-3, __LINE__);
            return IntPoint(w, h);
        }
        return IntPoint(0, 0);
    });
}

int UComImg::GetDataLength(CComFile* stream, CComImage* fallback, CComImage* preferred)
{
    return Neutral(0, [&] {
        // Mode 1 loads a stream's picture whole, so the length is that of the in-memory image, not
        // of the caller's stream.
        Source s(preferred, stream, fallback, 1);
        return s.image ? int(s.image->GetDataLength()) : 0;
    });
}

int UComImg::GetPictureInfo(CComFile* stream, CComImage* fallback, CComImage* preferred, PictureSummary* out)
{
    Source s(preferred, stream, fallback);
    if (!s.image)
        return 0;
    CPictureInfoRecord record(s.image);
    return record.GetSummary(out) ? 1 : 0;
}

int UComImg::HasPictureInfo(CComFile* stream, CComImage* fallback, CComImage* preferred)
{
    Source s(preferred, stream, fallback);
    if (!s.image)
        return 0;
    CPictureInfoRecord record(s.image);
    return record.HasBlock() ? 1 : 0;
}

int UComImg::IsTemplate(CComFile* stream, CComImage* fallback, CComImage* preferred)
{
    return Neutral(0, [&] {
        Source s(preferred, stream, fallback);
        if (!s.image)
            return 0;
        CPictureInfoRecord record(s.image);
        return record.IsTemplate() ? 1 : 0;
    });
}

int UComImg::GetUserTexts(CComFile* stream, CComImage* fallback, CComImage* preferred, char* comment, char* second)
{
    if (comment)
        comment[0] = 0;
    if (second)
        second[0] = 0;
    // Kept outside the try block so that a failure while reading the texts still reports a block
    // already found.
    int answer = 0;
    try {
        Source s(preferred, stream, fallback);
        if (!s.image)
            return 0;
        CPictureInfoRecord record(s.image);
        answer = record.HasBlock() ? 1 : 0;
        if (comment && !record.GetUserText(comment))
            comment[0] = 0;
        if (second && !record.GetUserLines(second))
            second[0] = 0;
    } catch (CException* e) {
        e->Delete();
    }
    return answer;
}

int UComImg::SetUserComment(CComFile* stream, CComImage* image, const char* comment)
{
    Source s(image, stream, nullptr);
    if (!s.image)
        return 0;
    CPictureInfoRecord record(s.image);
    char stored[CPictureInfoRecord::kUserTextSize + 1] = {};
    if (!record.GetUserText(stored))
        stored[0] = 0;
    // The field keeps at most its size less one byte: compare what would be stored.
    const size_t keep = std::min(std::strlen(comment), size_t(CPictureInfoRecord::kUserTextSize - 1));
    // Nothing is written when the field already holds this text. A longer comment is compared by
    // its first kUserTextSize - 1 characters, so setting it again returns 0 too.
    if (std::strlen(stored) == keep && std::strncmp(stored, comment, keep) == 0)
        return 0;
    if (!record.SetUserText(comment))
        return 0;
    // Must happen before returning: an image opened from the stream is deleted together with s.
    record.WriteBack();
    return 1;
}

// Time, shutter, flash, macro and the user texts are not set here, so they survive the edit;
// ResetPictureInfo clears the first four as well. An image without a block is left alone.
void UComImg::UpdateEditedInfo(CComImage* image, const IntPoint* newSize)
{
    if (!image)
        Raise(-2, __LINE__);
    CPictureInfoRecord record(image);
    if (!record.HasBlock())
        return;
    static const uint8_t marks[2] = {0xFF, 0x00};
    record.SetResolution(0);
    record.SetImageSize(newSize ? newSize->x : 0, newSize ? newSize->y : 0);
    record.SetType("");
    record.SetUserMarks(marks);
    record.SetPicLen(-1);
    record.SetThmLen(-1);
    record.WriteBack();
}

void UComImg::ResetPictureInfo(CComImage* image)
{
    if (!image)
        Raise(-2, __LINE__);
    CPictureInfoRecord record(image);
    if (!record.HasBlock())
        return;
    static const uint8_t marks[2] = {0xFF, 0x00};
    record.SetTimeDate(-1);
    record.SetShutter(-1);
    record.SetFlash(0);
    record.SetResolution(0);
    record.SetImageSize(0, 0);
    record.SetMacro(0);
    record.SetType("");
    record.SetUserMarks(marks);
    record.SetPicLen(-1);
    record.SetThmLen(-1);
    record.WriteBack();
}

// Narrower than ResetPictureInfo: time, resolution, image size, type and user marks are not
// touched.
void UComImg::ClearShotInfo(CComImage* image)
{
    if (!image)
        Raise(-2, __LINE__);
    CPictureInfoRecord record(image);
    if (!record.HasBlock())
        return;
    record.SetShutter(-1);
    record.SetFlash(0);
    record.SetMacro(0);
    record.SetPicLen(-1);
    record.SetThmLen(-1);
    record.WriteBack();
}

CComImage* UComImg::AddThumbnail(CComFile* stream, CComImage* image, ProgressFn callback, void* data)
{
    Source s(image, stream, nullptr);
    if (!s.image)
        return nullptr;
    return AddImageThumbnail(s.image, callback, data, 0);
}

CMemoryFile* UComImg::MakeTiffCopy(void*, CComImage* image, ProgressFn callback, void* data)
{
    if (!image)
        Raise(-2, __LINE__);
    std::unique_ptr<CMemoryFile> first(CreateImageMemoryFileOrThrow(image, nullptr));
    // Declared after first, so that on an exception the image is deleted while its stream still
    // exists.
    std::unique_ptr<CComImage> out;
    {
        // The inner scope destroys the job before the stream changes owner.
        CConvertJob job(image, first.get());
        job.SetProgress(callback, data);
        job.SetOutputFormat(ImageFormatTiff);
        out.reset(job.Run());
    }
    if (!out)
        Raise(-2, __LINE__);
    out->SetRemoveOnDestroy(1);
    out->SetStreamNotOwned(0);
    first.release();  // the output image owns it now
    // Exactly the TIFF's bytes: the memory stream's slack behind them stays behind.
    const long length = out->GetDataLength();
    std::unique_ptr<CMemoryFile> second(CreateMemoryFile(length));
    second->Open(CComFile::modeReadWrite);
    // Points into the stream behind out, so out must live until the copy is done.
    const auto* bytes = static_cast<const char*>(out->GetFile()->GetBuffer());
    if (length > 0 && second->Write(bytes, int(length)) != int(length))
        Raise(-2, __LINE__);
    second->Seek(0, CComFile::seekStart);
    // The caller receives the stream closed and owns it.
    second->Close();
    return second.release();
}
