// libFuzzer target: any bytes as a picture file, through format detection, loading for
// display, the thumbnail finder (and reading the thumbnail's rows) and the picture-information
// summary. Each must end with a picture or a refusal documented for some road
// (ExpectDocumentedRefusal; the picture services' own error, a CComException of code -2, for
// the summary), never a crash, a leak or undefined behaviour.

#include <cstdint>
#include <cstring>
#include <memory>

#include "Image/CComImage.h"
#include "Image/CImageBuffer.h"
#include "Image/CMemoryFile.h"
#include "Image/ImageFiles.h"
#include "Image/ImageFormat.h"
#include "Image/UComImg.h"
#include "Image/fuzz/DocumentedRefusal.h"
#include "Win32/CException.h"

namespace {
std::unique_ptr<CMemoryFile> StreamOf(const uint8_t* data, size_t size)
{
    std::unique_ptr<CMemoryFile> file(new CMemoryFile(long(size)));
    file->Open(CComFile::modeReadWrite);
    std::memcpy(file->GetBuffer(), data, size);
    return file;
}

// Runs f; what it raises must be a documented refusal (`alsoAccepted`: see
// ExpectDocumentedRefusal).
template <typename F>
void Quietly(F f, int alsoAccepted = 0)
{
    try {
        f();
    } catch (CException* e) {
        ExpectDocumentedRefusal(ImageFormatNone, e, alsoAccepted);
    }
}

// Pictures the fuzzer may claim are limited, so that a header cannot ask for gigabytes.
bool SmallEnough(CComImage* image)
{
    ImageRect b;
    image->GetBounds(&b);
    return b.Width() > 0 && b.Height() > 0 && b.Width() * b.Height() <= 1 << 20;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1 << 20))
        return 0;
    auto file = StreamOf(data, size);
    int format = -1;
    Quietly([&] { format = DetectImageFormat(file.get()); });
    bool small = false;
    Quietly([&] {
        std::unique_ptr<CComImage> opened(OpenImage(file.get(), format, 0));
        opened->SetStreamNotOwned(1);
        small = SmallEnough(opened.get());
    });
    if (small)
        Quietly([&] { std::unique_ptr<CComImage> loaded(LoadImageFile(file.get(), nullptr, nullptr)); });
    Quietly([&] {
        std::unique_ptr<CComImage> thumb(LoadThumbnailImage(file.get(), 0));
        if (thumb && SmallEnough(thumb.get())) {
            ImageRect b;
            thumb->GetBounds(&b);
            CImageBuffer band(BandRegion{b.right, b.bottom, b});
            thumb->ReadRows(&band);
        }
    });
    Quietly(
        [&] {
            PictureSummary summary;
            UComImg::GetPictureInfo(file.get(), nullptr, nullptr, &summary);
        },
        -2);
    return 0;
}
