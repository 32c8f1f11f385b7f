// Conversion jobs asked to run without a place for their rows: no output stream, a raw source
// without an output format, a source without a stream. Each raises the library's parameter
// error and leaves nothing behind (built in the sanitizer tree as well).

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "Image/CConversionJobs.h"
#include "Image/CImageBuffer.h"
#include "Image/CImageException.h"
#include "Image/CMemoryFile.h"
#include "Image/CRawImage.h"
#include "Image/ImageErrors.h"
#include "Image/ImageFormat.h"
#include "Image/PaletteData.h"
#include "Win32/CException.h"
#include "PictureFileTestUtil.h"

namespace {

using pictest::CodeOf;

// A raw RGB picture over a buffer of its own.
std::unique_ptr<CRawImage> RawPicture(int w, int h)
{
    auto image = std::make_unique<CRawImage>(ImageResolution{0x00480000, 0x00480000});
    auto* buffer = new CImageBuffer(BandRegion{w, h, ImageRect{0, 0, w, h}});
    buffer->SetFormat(PixelFormat::ForWidth(w, 7));
    for (int i = 0; i < h * buffer->Format().rowBytes; ++i)
        buffer->GetData()[i] = uint8_t(i * 13);
    image->CreateFromBuffer(buffer, 1);
    return image;
}

using MakeJob = std::function<std::unique_ptr<CImageJob>(CComImage*, CComFile*)>;

template <typename Job>
MakeJob Make()
{
    return [](CComImage* source, CComFile* stream) { return std::make_unique<Job>(source, stream); };
}

TEST(JobGuards, EveryKindWithoutAnOutputStreamRaisesTheParameterError)
{
    auto source = RawPicture(24, 10);
    const std::pair<const char*, MakeJob> kinds[] = {
        {"convert", Make<CConvertJob>()}, {"scale", Make<CScaleJob>()},      {"flip", Make<CFlipJob>()},
        {"crop", Make<CCropJob>()},       {"quarter turn", Make<CQuarterTurnJob>()},
        {"tone", Make<CToneJob>()},       {"rotate", Make<CRotateJob>()},
    };
    for (const auto& [name, make] : kinds)
        for (const int format : {0, int(ImageFormatBmp), int(ImageFormatTiff), int(ImageFormatJpeg)}) {
            std::unique_ptr<CImageJob> job = make(source.get(), nullptr);
            if (format != 0)
                job->SetOutputFormat(format);
            EXPECT_EQ(CodeOf([&] { delete job->Run(); }), ImageParamErr) << name << " into format " << format;
            EXPECT_EQ(job->GetOutputImage(), nullptr) << name;
        }
    // The source is untouched: it still reads.
    CImageBuffer band(BandRegion{24, 10, ImageRect{0, 0, 24, 10}});
    EXPECT_EQ(CodeOf([&] { source->ReadRows(&band); }), 0);
    EXPECT_EQ(band.GetData()[5], uint8_t(5 * 13));
}

TEST(JobGuards, RawSourceWithoutAnOutputFormatRaisesTheParameterError)
{
    auto source = RawPicture(24, 10);
    std::unique_ptr<CMemoryFile> stream(CreateMemoryFile(4096));
    {
        CConvertJob job(source.get(), stream.get());
        ASSERT_EQ(job.GetOutputFormat(), ImageFormatRaw);
        EXPECT_EQ(CodeOf([&] { delete job.Run(); }), ImageParamErr);
    }
    // The stream stays the caller's and serves a run with an output format.
    CConvertJob job(source.get(), stream.get());
    job.SetOutputFormat(ImageFormatBmp);
    CComImage* out = nullptr;
    EXPECT_EQ(CodeOf([&] { out = job.Run(); }), 0);
    ASSERT_NE(out, nullptr);
    out->SetStreamNotOwned(1);
    CImageBuffer band(BandRegion{24, 10, ImageRect{0, 0, 24, 10}});
    out->ReadRows(&band);
    EXPECT_EQ(band.GetData()[7], uint8_t(7 * 13));
    delete out;
}

TEST(JobGuards, SourceWithoutAStreamRaisesTheParameterError)
{
    CRawImage empty(ImageResolution{0x00480000, 0x00480000});
    std::unique_ptr<CMemoryFile> stream(CreateMemoryFile(4096));
    CConvertJob job(&empty, stream.get());
    job.SetOutputFormat(ImageFormatBmp);
    EXPECT_EQ(CodeOf([&] { delete job.Run(); }), ImageParamErr);
    // A thumbnail job has nowhere to write either.
    CThumbnailJob thumbnail(&empty, nullptr);
    thumbnail.SetOutputFormat(ImageFormatJpeg);
    EXPECT_EQ(CodeOf([&] { delete thumbnail.Run(); }), ImageParamErr);
}

TEST(JobGuards, ImageClassesRefuseToWriteWithoutAStream)
{
    const ImageRect bounds{0, 0, 8, 8};
    const ImageResolution res{0x00480000, 0x00480000};
    for (const int format : {int(ImageFormatTiff), int(ImageFormatJpeg), int(ImageFormatX3K), int(ImageFormatBmp)}) {
        std::unique_ptr<CComImage> image(CComImage::CreateByFormat(format));
        // The palette block handed over is freed on the way out (no leak under the sanitizers).
        EXPECT_EQ(CodeOf([&] { image->OpenWrite(nullptr, &bounds, 7, &res, PaletteAlloc(4)); }),
                  ImageParamErr)
            << format;
    }
}

}  // namespace
