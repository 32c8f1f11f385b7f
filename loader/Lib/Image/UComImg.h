#pragma once

#include <cstdint>

#include "Image/CImageJob.h"
#include "Image/CPictureInfoRecord.h"
#include "Image/IntPoint.h"

class CComFile;
class CComImage;
class CMemoryFile;

// One-call answers about a picture and one-call updates of its picture-information block. A
// picture comes as a stream (opened as an image for the length of the call and deleted before
// the call returns) or as an image of the caller's, which is never closed or deleted here.
// Services that take several sources use the first present in their order. The unit's own
// error is a CComException with code -2 (-3 for a block without ImageSize=), subcode -1.
class UComImg {
public:
    static constexpr const char* kSourceName = "Lib\\Image\\UComImg";

    // Holds one image opened from a stream: mode 0 opens the picture over the caller's stream,
    // any other mode loads it whole into memory. Destruction deletes the image.
    class CImageOpener {
    public:
        CImageOpener() = default;
        CImageOpener(CComFile* stream, int mode);
        virtual ~CImageOpener();
        CImageOpener(const CImageOpener&) = delete;
        CImageOpener& operator=(const CImageOpener&) = delete;

        virtual CComImage* Open(CComFile* stream, int mode);
        virtual void SetImage(CComImage* image, int mode);
        CComImage* Image() const { return m_pImage; }

        CComImage* m_pImage = nullptr;
    };

    static int GetImageFormat(CComFile* stream, CComImage* image);
    static int GetImageInfo(CComFile* stream, CComImage* fallback, CComImage* preferred, int* pixelType);
    static IntPoint GetImageSize(CComFile* stream, CComImage* recordImage, CComImage* boundsImage);
    static int GetDataLength(CComFile* stream, CComImage* fallback, CComImage* preferred);
    static int GetPictureInfo(CComFile* stream, CComImage* fallback, CComImage* preferred, PictureSummary* out);
    static int HasPictureInfo(CComFile* stream, CComImage* fallback, CComImage* preferred);
    static int IsTemplate(CComFile* stream, CComImage* fallback, CComImage* preferred);
    // comment: at least 119 bytes; second: at least 91.
    static int GetUserTexts(CComFile* stream, CComImage* fallback, CComImage* preferred, char* comment,
                            char* second);
    static int SetUserComment(CComFile* stream, CComImage* image, const char* comment);
    static void UpdateEditedInfo(CComImage* image, const IntPoint* newSize);
    static void ResetPictureInfo(CComImage* image);
    static void ClearShotInfo(CComImage* image);
    static CComImage* AddThumbnail(CComFile* stream, CComImage* image, ProgressFn callback, void* data);
    static CMemoryFile* MakeTiffCopy(void* ignored, CComImage* image, ProgressFn callback, void* data);

    [[noreturn]] static void Raise(int code, int line);
};
