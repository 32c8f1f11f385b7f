// libFuzzer target: any bytes as a picture file opened the way a picture window opens one
// (the application's picture object: detection, full load), then drawn and summarised, and
// opened again for reading only and as a thumbnail. Each must end with a picture or a refusal
// documented for some road (ExpectDocumentedRefusal; the picture services' CComException of code
// -2 too), never a crash, a leak or undefined behaviour, and the file is never changed. The bytes also go to the data-offset finder of the information window.

#include <QImage>
#include <QPainter>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "CQLImage.h"
#include "PictureDataOffset.h"
#include "Image/CComImage.h"
#include "Image/ImageFormat.h"
#include "Image/MemBlock.h"
#include "Image/fuzz/DocumentedRefusal.h"
#include "Win32/CDC.h"
#include "Win32/CException.h"

namespace {

std::string FilePath()
{
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        return std::string(tmp && *tmp ? tmp : "/tmp") + "/lumbra-picture-fuzz-" + std::to_string(getpid()) + ".pic";
    }();
    return path;
}

std::string ReadBack(const std::string& path)
{
    std::string out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        while (size_t n = std::fread(buf, 1, sizeof buf, f))
            out.append(buf, n);
        std::fclose(f);
    }
    return out;
}

void Exercise(const std::string& path, int mode)
{
    try {
        CQLImage picture(1, mode);
        if (!picture.Open(path, 1))
            return;
        int w = 0, h = 0;
        picture.GetSize(&w, &h);
        // Pictures the fuzzer may claim are limited, so that a header cannot ask for gigabytes.
        if (picture.m_pImage && w > 0 && h > 0 && int64_t(w) * h <= (1 << 20)) {
            QImage surface(64, 64, QImage::Format_RGB32);
            QPainter painter(&surface);
            CDC dc(&painter);
            RECT r{0, 0, 64, 64};
            picture.Draw(&dc, &r, 1, 1);
        }
        CQLImage::PictureSummary summary;
        picture.GetSummary(summary);
    } catch (CException* e) {
        // The picture services' own error (code -2: no picture they read) is theirs to raise.
        ExpectDocumentedRefusal(ImageFormatNone, e, -2);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20))
        return 0;
    // A picture of a few hundred bytes can claim millions of rows; one that needs a block of
    // more than 64 MB takes the library's out-of-memory road, so that each input stays quick.
    static const bool bounded = [] {
        MemSetFailureHook([](size_t n) { return n > (size_t(64) << 20); });
        return true;
    }();
    (void)bounded;
    const std::string path = FilePath();
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    const std::string before(reinterpret_cast<const char*>(data), size);
    for (int mode : {1, 2, 0})
        Exercise(path, mode);
    if (ReadBack(path) != before)
        std::abort();  // opening must never write into the file
    // The information's data offset, found in any bytes, from memory and from the file alike,
    // and always inside them.
    const long inMemory = PictureDataOffsetOfMemory(data, long(size));
    if (inMemory < 0 || (inMemory > 0 && size_t(inMemory) >= size) || PictureDataOffsetOfFile(path) != inMemory)
        std::abort();
    std::remove(path.c_str());
    return 0;
}
