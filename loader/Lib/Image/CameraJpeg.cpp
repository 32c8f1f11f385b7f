/*
 * Builds size-limited JPEG files in memory and reads the camera model back out of JPEG files.
 * MakeCameraJpeg loops over scaling, rereading, adding a thumbnail, writing the information block
 * and measuring, and lowers the quality until the result fits. WriteCameraBlock takes its camera
 * data from a file-level pointer, which MakeCameraJpeg sets just around that call. The pointer is
 * one for the whole process, so such calls must not overlap between threads.
 */
#include "Image/CameraJpeg.h"

#include <cstring>
#include <memory>
#include <new>

#include "Camera/CameraModel.h"
#include "Image/CComImage.h"
#include "Image/CConversionJobs.h"
#include "Image/CImageException.h"
#include "Image/CJpegImage.h"
#include "Image/CMemoryFile.h"
#include "Image/CPictureInfoRecord.h"
#include "Image/CheckedSize.h"
#include "Image/ImageErrors.h"
#include "Image/ImageFiles.h"
#include "Image/ImageFormat.h"
#include "Win32/CException.h"
#include "Win32/CMemoryException.h"

namespace {
const CameraInfoRecord* g_currentCameraInfo = nullptr;

// Makes a copy of the record current for the length of one block formatting.
class CurrentInfoScope {
public:
    explicit CurrentInfoScope(const CameraInfoRecord* info) : m_copy(*info) { g_currentCameraInfo = &m_copy; }
    // Goes back to null, not to an earlier record, so scopes must not be nested.
    ~CurrentInfoScope() { g_currentCameraInfo = nullptr; }

private:
    CameraInfoRecord m_copy;
};

constexpr int kVariantBLength = 1008;

bool IsVariantB(int model) { return model >= 4 && model <= 6; }
}

const CameraInfoRecord* CurrentCameraInfo() { return g_currentCameraInfo; }

bool WriteCameraBlock(CPictureInfoRecord* record, int32_t thumbLength, int16_t model)
{
    CComImage* image = record->Image();
    const int format = image ? image->GetFormat() : -1;
    if (format != ImageFormatJpeg && format != ImageFormatX3K)
        return false;
    // The cast holds for both formats let through, since CX3KImage derives from CJpegImage.
    auto* jpeg = static_cast<CJpegImage*>(image);
    CameraInfoRecord info;
    if (g_currentCameraInfo)
        info = *g_currentCameraInfo;
    else
        MakeDefaultCameraInfo(&info);
    uint8_t block[CPictureInfoRecord::kFormatMax];
    uint16_t length = 0;
    record->FormatBlock(block, &length, thumbLength, &info, model);
    // A block of 900 bytes gets 108 bytes of 0xFF; one of 1008 or more keeps its own length.
    if (IsVariantB(model) && length < kVariantBLength) {
        std::memset(block + length, 0xFF, size_t(kVariantBLength - length));
        length = kVariantBLength;
    }
    CComFile* file = image->GetFile();
    const bool opened = file && !file->IsOpen();
    if (opened)
        file->Open(CComFile::modeReadWrite);
    try {
        // Inserting runs only when the replacement answers false, so an existing segment is not
        // doubled.
        if (!jpeg->ReplaceAppSegment(block, length, 0xEC))
            jpeg->InsertAppSegment(block, length, 0xEC);
    } catch (...) {
        if (opened)
            file->Close();
        throw;
    }
    if (opened)
        file->Close();
    return true;
}

CMemoryFile* MakeCameraJpeg(CPictureInfoRecord* source, const CameraFrame* frame, const CameraInfoRecord* info,
                            ProgressFn convertProgress, void* convertData, ProgressFn thumbProgress,
                            void* thumbData)
{
    CComImage* picture = source->Image();
    if (!picture || !frame || !info)
        ThrowImageException(ImageParamErr);
    const ImageRect frameRect{0, 0, frame->width, frame->height};
    std::unique_ptr<CMemoryFile> stream(CreateMemoryFileForOrThrow(&frameRect, ImageFormatJpeg, 7));
    const int16_t model = LookupCameraModel(info->type);
    const long reserve = IsVariantB(model) ? 4018 : 0;
    // From 10 the step goes to 0, and a failed try at 0 ends the loop with the exception below.
    // Each try scales the source picture again, so compression losses do not add up.
    for (int quality = 40;; quality = quality > 10 ? quality - 10 : 0) {
        std::unique_ptr<CComImage> out;
        {
            CScaleJob job(picture, stream.get());
            job.SetOutputFormat(ImageFormatJpeg);
            job.SetFramedSize(&frameRect, frame->width, frame->height);
            job.SetScaleMethod(1);
            job.SetPixelType(7);
            job.SetJpegQuality(quality);
            job.SetJpegRestartOption(1);
            job.SetProgress(convertProgress, convertData);
            out.reset(job.Run());
            // The stream outlives this image: the next try reuses it or the caller receives it, so
            // dropping the image must not free it.
            out->SetStreamNotOwned(1);
        }
        // The written picture is read again for its thumbnail.
        out->OpenRead(stream.get());
        int32_t thumbLength = 0;
        {
            // The thumbnail has to come before the block, which is formatted with its length;
            // without a thumbnail that length stays 0.
            std::unique_ptr<CComImage> thumb(AddImageThumbnail(out.get(), thumbProgress, thumbData, reserve));
            if (thumb)
                thumbLength = int32_t(thumb->GetDataLength());
        }
        {
            CurrentInfoScope scope(info);
            CPictureInfoRecord record(out.get());
            WriteCameraBlock(&record, thumbLength, model);
        }
        // Measured after both additions, so they count against the limit: with a limit of 20000,
        // 19999 bytes pass and 20000 lead to the next quality.
        const long size = out->GetDataLength();
        out.reset();
        if (frame->sizeLimit > size) {
            stream->SetLength(size);
            return stream.release();
        }
        if (quality == 0)
            ThrowImageException(ImageParamErr);
    }
}

int16_t GetPictureCameraModel(CComFile* s, int32_t* resolution)
{
    try {
        if (DetectImageFormat(s) != ImageFormatJpeg)
            return -1;
        std::unique_ptr<CComImage> image(CComImage::CreateByFormat(ImageFormatJpeg));
        image->SetStreamNotOwned(1);
        image->OpenRead(s);
        CPictureInfoRecord record(image.get());
        char type[257] = {};
        // Read into a local first, so the caller's resolution stays untouched when either value is
        // missing.
        int32_t res = 0;
        if (!record.HasBlock() || !record.GetType(type) || !record.GetResolution(&res))
            return -1;
        if (resolution)
            *resolution = res;
        return LookupCameraModel(type);
    } catch (CException* e) {
        // The class library throws its exceptions as pointers, so a handler that swallows one must
        // delete it.
        e->Delete();
        return -1;
    }
}

CMemoryFile* LoadFileToMemory(CComFile* s)
{
    const bool opened = !s->IsOpen();
    if (opened)
        s->Open(CComFile::modeRead);
    std::unique_ptr<CMemoryFile> copy;
    try {
        // The copy's block is sized by the stream's length: that is bounded first.
        CheckPictureFileSize(s->GetLength());
        // The smart pointer holds the copy until the source has been closed again, so a failure on
        // the way frees it.
        copy.reset(CreateMemoryFile(0));
        CComFile::Copy(s, copy.get());
    } catch (...) {
        if (opened)
            s->Close();
        throw;
    }
    if (opened)
        s->Close();
    return copy.release();
}
