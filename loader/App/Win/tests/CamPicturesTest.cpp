// The simulated serial camera's pictures read by the picture loader's own image library: the
// picture-information block (the library formats the same block from the same facts), the
// JFXX thumbnail, templates, panorama marks; the same files read by exiftool and
// ImageMagick; and a thumbnail and a panorama shot fetched through the camera session.
#include "CamSessionTestSupport.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include "Camera/CameraModel.h"
#include "Image/CJpegImage.h"
#include "Image/CMemoryFile.h"
#include "Image/CPictureInfoRecord.h"
#include "Image/CameraInfoRecord.h"
#include "Image/CameraJpeg.h"
#include "Image/ImageFiles.h"
#include "Image/UComImg.h"
#include "SerialPictureFile.h"

using namespace camsession;
using korvath::serialsim::SerialPicture;

namespace {

// Returns a new stream that the caller owns, so callers wrap it in a unique_ptr. The bytes are
// copied straight into the stream's own buffer, so the vector needn't outlive it.
CMemoryFile* StreamOf(const Bytes& bytes)
{
    auto* s = new CMemoryFile(long(bytes.size()));
    s->Open(CComFile::modeReadWrite);
    std::memcpy(s->GetBuffer(), bytes.data(), bytes.size());
    return s;
}

// The check is an EXPECT because gtest's ASSERT macros need a function that returns void. If
// reading fails, the test goes on with whatever the summary then holds.
PictureSummary SummaryOf(const Bytes& bytes)
{
    std::unique_ptr<CMemoryFile> s(StreamOf(bytes));
    PictureSummary summary{};
    EXPECT_TRUE(UComImg::GetPictureInfo(s.get(), nullptr, nullptr, &summary));
    return summary;
}

// Gives what the command writes to standard output. A failed popen gives an empty string and the
// exit status is dropped, so callers judge by the text alone. Error output is included only if the
// command redirects it.
std::string Shell(const std::string& command)
{
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        // Appending by count rather than as a C string keeps zero bytes, which the binary
        // thumbnail output may hold.
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

class CameraPicturesTest : public CameraSessionTest {
protected:
    void SetUp() override
    {
        // The base SetUp assigns the whole profile record, port 0 included, so port 1 has to be
        // set after it.
        CameraSessionTest::SetUp();
        g_profile.port = 1;
    }
    // A camera with two plain pictures and no serial line: the tests take its picture bytes
    // straight from memory. Whatever a test adds is numbered from 3.
    static std::unique_ptr<SimulatedSerialCamera> Camera(const std::string& type)
    {
        SimulatedSerialCamera::Options options;
        options.pictures = 2;
        options.type = type;
        return std::make_unique<SimulatedSerialCamera>(options);
    }
    static std::pair<int, int> SizeOf(CComImage& image)
    {
        ImageRect r{};
        image.GetBounds(&r);
        return {int(r.right - r.left), int(r.bottom - r.top)};
    }
};

}  // namespace

TEST_F(CameraPicturesTest, TheLibraryReadsTheBlockAndFormatsTheSameOneFromTheSameFacts)
{
    // Models 1-3 and those beyond 6 the short form, 4-6 the long one.
    for (const char* type : {"WQ1 ", "WQ7C", "WQ9E", "YMKB"}) {
        SCOPED_TRACE(type);
        auto camera = Camera(type);
        const SerialPicture& picture = *camera->Picture(1);
        // Declared before the opener and so destroyed after it, since the opener is given only a
        // plain pointer to the stream.
        std::unique_ptr<CMemoryFile> stream(StreamOf(picture.bytes));
        UComImg::CImageOpener opener(stream.get(), 0);
        ASSERT_NE(opener.Image(), nullptr);
        CPictureInfoRecord record(opener.Image());
        ASSERT_TRUE(record.HasBlock());
        EXPECT_TRUE(record.IsComplete());
        PictureSummary summary{};
        ASSERT_TRUE(record.GetSummary(&summary));
        EXPECT_EQ(summary.timeDate, picture.tags[16]);
        EXPECT_EQ(summary.resolution, 1);
        EXPECT_EQ(summary.isProtected, 0);
        const int model = LookupCameraModel(type);
        const bool longForm = model >= 4 && model <= 6;
        EXPECT_EQ(summary.macro, longForm ? 1 : 0);  // close-up focus: only the long form tells
        EXPECT_EQ(summary.signedMark, 0);
        char text[260];
        ASSERT_TRUE(record.GetType(text));
        EXPECT_STREQ(text, type);
        ASSERT_TRUE(record.GetID(text));
        EXPECT_STREQ(text, "KORVATH-S1");
        int32_t value = 0;
        ASSERT_TRUE(record.GetThmLen(&value));
        // The length in the block is 18 more than the thumbnail's JPEG: 1000 bytes of JPEG would
        // read as 1018.
        EXPECT_EQ(value, int32_t(picture.thumbnail.size() + 18));
        int32_t w = 0, h = 0;
        // The return value is what is compared: a short-form block has no image size to give, so
        // the call must answer false there.
        EXPECT_EQ(record.GetImageSize(&w, &h), longForm);

        // The library's own block from the same camera facts is byte for byte the camera's.
        CameraInfoRecord info{};
        // These facts must match what the simulated camera puts in its own block, such as the
        // resolution and ID read back above. The other fields stay zero from the initialiser.
        info.resolution = 1;
        std::strcpy(info.type, type);
        std::strcpy(info.serial, "#KORVATH-S1#");
        std::strcpy(info.version, "2.10");
        std::strcpy(info.id, "KORVATH-S1");
        std::vector<uint8_t> out(4096);
        uint16_t length = 0;
        // Takes the bare thumbnail length, without the 18 that GetThmLen includes.
        record.FormatBlock(out.data(), &length, int32_t(picture.thumbnail.size()), &info, model);
        // Comparing the two as vectors also catches a difference in length, not just in content.
        EXPECT_EQ(Bytes(out.begin(), out.begin() + length), Bytes(record.Data(), record.Data() + record.Length()));

        // The JFXX thumbnail is the JPEG the thumbnail command serves.
        auto* jpeg = dynamic_cast<CJpegImage*>(opener.Image());
        ASSERT_NE(jpeg, nullptr);
        int32_t thumbLength = 0;
        uint8_t kind = 0, tw = 0, th = 0;
        const uint8_t* thumb = jpeg->GetThumbnail(&thumbLength, &kind, &tw, &th, nullptr);
        ASSERT_NE(thumb, nullptr);
        // Extension code 0x10 marks a JFXX thumbnail that is itself coded as JPEG, which is why
        // its bytes can be compared with a complete JPEG.
        EXPECT_EQ(kind, 0x10);
        EXPECT_EQ(Bytes(thumb, thumb + thumbLength), picture.thumbnail);
        std::unique_ptr<CMemoryFile> again(StreamOf(picture.bytes));
        EXPECT_EQ(UComImg::IsTemplate(again.get(), nullptr, nullptr), 0);
    }
}

TEST_F(CameraPicturesTest, TemplatesAndPanoramaShotsAreMarkedInTheirBlocks)
{
    // Pictures are numbered in the order they are added: 1 and 2 are plain, the template is 3 and
    // the four shots are 4 to 7. Swapping the two Add calls would break the numbers used below.
    auto camera = Camera("WQ4A");
    camera->AddTemplates(1);
    camera->AddPanorama(4, 4);
    std::unique_ptr<CMemoryFile> tmpl(StreamOf(camera->Picture(3)->bytes));
    EXPECT_EQ(UComImg::IsTemplate(tmpl.get(), nullptr, nullptr), 1);
    for (int i = 0; i < 4; ++i) {
        const Bytes& bytes = camera->Picture(4 + i)->bytes;
        const PictureSummary summary = SummaryOf(bytes);
        // On a panorama shot signedMark is the number of shots in the series and unsignedMark this
        // shot's place, counted from 1. Picture 6 (i = 2) gives 4 and 3.
        EXPECT_EQ(summary.signedMark, 4);
        EXPECT_EQ(summary.unsignedMark, i + 1);
        // On its side: 240 wide, 320 high.
        std::unique_ptr<CMemoryFile> s(StreamOf(bytes));
        std::unique_ptr<CComImage> image(LoadImageFile(s.get(), nullptr, nullptr));
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(SizeOf(*image), std::make_pair(240, 320));
    }
    // The counter-case: a plain picture from the same camera must not pass for a template.
    std::unique_ptr<CMemoryFile> plain(StreamOf(camera->Picture(1)->bytes));
    EXPECT_EQ(UComImg::IsTemplate(plain.get(), nullptr, nullptr), 0);
}

TEST_F(CameraPicturesTest, ExiftoolAndImageMagickReadThePictureItsBlockAndItsThumbnail)
{
    auto camera = Camera("WQ7C");
    camera->AddPanorama(2, 1);
    // The file lies in the test's temporary folder, which TearDown removes. Picture 3 is the first
    // panorama shot, after the two plain ones.
    const std::string path = folder + "/PICT0003.JPG";
    const SerialPicture& picture = *camera->Picture(3);
    // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
    // closed before the tools open it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(picture.bytes.data()),
                                                std::streamsize(picture.bytes.size()));
    // Error output is merged in, so a complaint from the tool would show up as a mismatch. The
    // format has no newline, hence none in the expected text.
    EXPECT_EQ(Shell("identify -format '%m %w %h' '" + path + "' 2>&1"), "JPEG 320 240");
    const std::string tags =
        Shell("exiftool -s -s -s -APP12:CameraType -APP12:ImageSize -APP12:PicLen -APP12:ThmLen '" + path + "'");
    // With -s three times exiftool prints bare values, one to a line. The full tag dump after <<
    // is run only when the comparison fails.
    EXPECT_EQ(tags, "WQ7C\n320x240\n" + std::to_string(korvath::serialsim::JpegPictureLength(picture.bytes)) + "\n" +
                        std::to_string(picture.thumbnail.size() + 18) + "\n")
        << Shell("exiftool -a -G1 -s '" + path + "'");
    // With -b the tag comes out as raw bytes with no newline added, so it can be compared whole.
    const std::string thumb = Shell("exiftool -b -JFXX:ThumbnailImage '" + path + "'");
    EXPECT_EQ(Bytes(thumb.begin(), thumb.end()), picture.thumbnail);
    const std::string warnings = Shell("exiftool -s -s -s -Warning -Error '" + path + "'");
    EXPECT_EQ(warnings, "");
}

TEST_F(CameraPicturesTest, TheSessionFetchesAThumbnailAndAPanoramaShot)
{
    // One plain picture, so the middle panorama shot is picture 3: shot 2 of 3, as the marks
    // checked at the end say.
    Plug(1, "WQ7C", 1);
    On(1, [](SimulatedSerialCamera& c) { c.AddPanorama(3, 3); });  // pictures 2-4
    // The lambda returns by value, so the test keeps a copy and no reference into the camera while
    // the line is in use.
    const Bytes expectedThumb = On(1, [](SimulatedSerialCamera& c) { return c.Picture(3)->thumbnail; });
    const Bytes expectedPicture = On(1, [](SimulatedSerialCamera& c) { return c.Picture(3)->bytes; });
    // Keeps one session open across both fetches.
    CCamSessionGuard guard(TRUE);
    CMemoryFile thumb(1);
    // Starts at a value the check below would reject, so a 0 proves that the call filled it in.
    int protect = -1;
    UQLCamera::GetThumbnail(3, thumb, &protect);
    EXPECT_EQ(protect, 0);
    EXPECT_EQ(StreamBytes(thumb), expectedThumb);
    {
        std::unique_ptr<CComImage> small(LoadImageFile(&thumb, nullptr, nullptr));
        ASSERT_NE(small, nullptr);
        // Width comes first: the thumbnail stands upright, as the shot does.
        EXPECT_EQ(SizeOf(*small), std::make_pair(60, 80));
    }
    CMemoryFile picture(1);
    UQLCamera::GetImage(3, picture);
    const Bytes bytes = StreamBytes(picture);
    EXPECT_EQ(bytes, expectedPicture);
    const PictureSummary summary = SummaryOf(bytes);
    EXPECT_EQ(summary.signedMark, 3);
    EXPECT_EQ(summary.unsignedMark, 2);
    int16_t model = 0;
    // Preset to -1 for the same reason as protect above.
    int32_t resolution = -1;
    std::unique_ptr<CMemoryFile> s(StreamOf(bytes));
    model = GetPictureCameraModel(s.get(), &resolution);
    EXPECT_EQ(model, LookupCameraModel("WQ7C"));
    EXPECT_EQ(resolution, 1);
    EXPECT_TRUE(Violations(1).empty());
}
