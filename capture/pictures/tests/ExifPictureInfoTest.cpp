// The texts of picture information read from an EXIF block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "PictureMaker.h"
#include "PictureTestSupport.h"
#include "TiffBuilder.h"
#include "pictures/CExifPictureInfo.h"
#include "pictures/CJpegPicture.h"
#include "pictures/CTiffFile.h"

using namespace dravik;
using namespace picturetest;

namespace {

using Info = CExifPictureInfo;

TEST(ExifTexts, ValuesBecomeTheirTexts)
{
    struct Case {
        std::string got;
        std::string want;
    };
    // Exposure times below one second are reduced to 1/n, so 10/1250 becomes 1/125; from one
    // second up they are decimals, and a zero denominator gives ERROR. The INT32_MIN case needs
    // 2147483648 as its denominator, which a signed 32-bit value cannot hold. Decimal texts are
    // padded to four characters before the unit, which is why 2.8 ends in a space and 6.5 has two
    // spaces before mm, while 35.0 has one. Codes without a text of their own appear as # and the
    // number.
    const std::vector<Case> cases = {
        {Info::ExposureTimeText(1, 125), "1/125 sec"},
        {Info::ExposureTimeText(10, 1250), "1/125 sec"},
        {Info::ExposureTimeText(10, 600), "1/60 sec"},
        {Info::ExposureTimeText(1, 2), "1/2 sec"},
        {Info::ExposureTimeText(1, 1), "1.000000 sec"},
        {Info::ExposureTimeText(10, 10), "1.000000 sec"},
        {Info::ExposureTimeText(2, 1), "2.000000 sec"},
        {Info::ExposureTimeText(0, 0), "ERROR"},
        {Info::ExposureTimeText(0, 1), "0.000000 sec"},
        {Info::ExposureTimeText(-1, INT32_MIN), "1/2147483648 sec"},
        {Info::DecimalText(28, 10, ""), "2.8 "},
        {Info::DecimalText(-3, 10, ""), "-0.3"},
        {Info::DecimalText(65, 10, " mm"), "6.5  mm"},
        {Info::DecimalText(1, 0, " mm"), "ERROR"},
        {Info::DecimalText(350, 10, " mm"), "35.0 mm"},
        {Info::MeteringText(5), "Multi-segment"},
        {Info::MeteringText(2), "Center Weighted Avg"},
        {Info::MeteringText(255), "Other"},
        {Info::MeteringText(7), "#7"},
        {Info::LightSourceText(0), "Unknown"},
        {Info::LightSourceText(21), "D65"},
        {Info::LightSourceText(4), "#4"},
        {Info::FlashText(16), "No"},
        {Info::FlashText(0), "No"},
        {Info::FlashText(9), "Yes"},
        {Info::FlashText(24), "#24"},
        {Info::OrientationText(1), "Top Left"},
        {Info::OrientationText(6), "Right Top"},
        {Info::OrientationText(8), "Left Bottom"},
        {Info::OrientationText(9), "#9"},
        {Info::OrientationText(0), "#0"},
    };
    // The index is printed on failure because many cases share the same expected text.
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(cases[i].got, cases[i].want) << i;
}

// Owns a heap copy of the bytes together with the reader that works on it. Parsing comes last in
// the constructor, after the bytes have been copied in, and the copy is released with the block.
struct Block {
    explicit Block(const Bytes& b) : length(static_cast<std::uint32_t>(b.size()))
    {
        data = static_cast<std::uint8_t*>(std::malloc(b.size()));
        std::memcpy(data, b.data(), b.size());
        file.Parse();
    }
    ~Block() { std::free(data); }
    std::uint8_t* data;
    std::uint32_t length;
    CTiffFile file{data, length};
};

TEST(ExifPictureInfo, TextsOfABlockAndItsCopy)
{
    CameraTiffShape shape;
    shape.thumbnail = Bytes(10, 1);
    shape.width = 1024;
    shape.height = 16;
    // Leaves the pixel sizes out of the EXIF data, so the dimensions asked for below have to come
    // from the main directory.
    shape.pixelDimensions = false;
    auto block = std::make_unique<Block>(MakeCameraTiff(shape).bytes);
    auto info = std::make_unique<CExifPictureInfo>(&block->file);
    EXPECT_EQ(info->GetOrientation(), "Top Left");
    EXPECT_EQ(info->GetExposureTime(), "1/125 sec");
    EXPECT_EQ(info->GetAperture(), "2.8 ");
    EXPECT_EQ(info->GetDate(), "2026:12:14 10:20:30");
    EXPECT_EQ(info->GetExposureBias(), "-0.3");
    EXPECT_EQ(info->GetMeteringMode(), "Multi-segment");
    EXPECT_EQ(info->GetLightSource(), "Unknown");
    EXPECT_EQ(info->GetWhiteBalanceSetting(), "Unknown");
    EXPECT_EQ(info->GetWhiteBalance(), "Unknown");
    EXPECT_EQ(info->GetFlash(), "No");
    EXPECT_EQ(info->GetIsoSpeed(), "200");
    EXPECT_EQ(info->GetFocalLength(), "6.5  mm");
    // The pattern asks for a comma but the text still has an x, so the pattern does not shape the
    // result. GetSize likewise adds its unit to a bare "%d".
    EXPECT_EQ(info->GetDimensions("%d,%d"), "1024x16") << "from IFD0 when the EXIF sizes are missing";
    EXPECT_EQ(info->GetSize("%d"), std::to_string(block->length) + " bytes");
    EXPECT_EQ(info->GetResolution(), 0);
    // Setting dimensions must not replace those read from the block.
    info->SetDimensions(1, 1);
    EXPECT_EQ(info->GetDimensions("%dx%d"), "1024x16");

    // The original information and its block are destroyed before the copy is read, so the clone
    // has to hold its own values and must not reach back into the block.
    std::unique_ptr<CPictureInfo> copy(info->Clone());
    info.reset();
    block.reset();
    EXPECT_EQ(copy->GetExposureTime(), "1/125 sec");
    EXPECT_EQ(copy->GetDate(), "2026:12:14 10:20:30");
    EXPECT_EQ(copy->GetDimensions(""), "1024x16");

    // With no reader at all the texts are empty, unlike a block that merely lacks a value, which
    // gives texts such as ERROR or 0.
    CExifPictureInfo empty(nullptr);
    EXPECT_EQ(empty.GetExposureTime(), "");
    EXPECT_EQ(empty.GetSize("%d"), "");
}

TEST(ExifPictureInfo, BlockWithoutExifSubIfd)
{
    TiffBuilder b(true);
    b.Header();
    // Only width (256), length (257) and orientation (274) are present. The missing exposure time
    // then gives ERROR, the text of 0/0, and the missing flash value gives No, the text of code 0.
    b.WriteIfd({b.Long(256, {1024}), b.Long(257, {768}), b.Short(274, {3})});
    Block block(b.Result());
    CExifPictureInfo info(&block.file);
    EXPECT_EQ(info.GetExposureTime(), "ERROR");
    EXPECT_EQ(info.GetIsoSpeed(), "0");
    EXPECT_EQ(info.GetDate(), "");
    EXPECT_EQ(info.GetOrientation(), "Bottom Right");
    EXPECT_EQ(info.GetDimensions(""), "1024x768");
    EXPECT_EQ(info.GetFlash(), "No");
    EXPECT_EQ(info.GetMeteringMode(), "Unknown");
}

TEST(ExifPictureInfo, CameraPictureTextsMatchExiftool)
{
    TempFolder folder;
    korvath::sim::CaptureSettings s;
    // The values differ from those of the block test above, so a text that was fixed or left at a
    // default would not match.
    s.quality = 1;
    s.shutterUs = 1250;
    s.aperture = 56;
    s.biasTenths = -7;
    s.zoom = 123;
    s.isoSpeed = 400;
    s.metering = 3;
    s.whiteBalance = 1;
    s.flash = 1;
    s.cameraTime = 1765000000;
    const Bytes jpeg = korvath::sim::PictureMaker::Make(s, 2, false);
    WriteFile(folder.Path("p.jpg"), jpeg);
    CJpegPicture picture;
    picture.SetData(jpeg.data(), static_cast<std::uint32_t>(jpeg.size()));
    std::uint8_t* block = nullptr;
    std::uint32_t length = 0;
    bool frees = false;
    picture.GetExifBlock(block, length, frees);
    ASSERT_NE(block, nullptr);
    CTiffFile file(block, length);
    file.Parse();
    CExifPictureInfo info(&file);

    // The option -n asks for plain numbers and -s3 for values without tag names. With -f a missing
    // tag still prints a line, so each value keeps the position of its tag in this list.
    const std::string out = RunText("exiftool", {"-n", "-s3", "-f", "-ExposureTime", "-FNumber", "-ExposureCompensation",
                                                 "-ISO", "-MeteringMode", "-LightSource", "-Flash", "-FocalLength",
                                                 "-DateTimeOriginal", "-ExifImageWidth", "-ExifImageHeight",
                                                 folder.QPath("p.jpg")});
    std::vector<std::string> v;
    for (std::size_t start = 0; start < out.size();) {
        const std::size_t end = out.find('\n', start);
        v.push_back(out.substr(start, end - start));
        start = end + 1;
    }
    // Stops here on a wrong count, because the checks below index the values up to 10.
    ASSERT_EQ(v.size(), 11u) << out;
    char text[64];
    // Exiftool prints the time as a decimal, so its reciprocal is rounded to get the denominator:
    // 0.00125 gives 1/800 sec.
    std::snprintf(text, sizeof text, "1/%d sec", static_cast<int>(std::lround(1 / std::stod(v[0]))));
    EXPECT_EQ(info.GetExposureTime(), text);
    std::snprintf(text, sizeof text, "%-4.1f", std::stod(v[1]));
    EXPECT_EQ(info.GetAperture(), text);
    std::snprintf(text, sizeof text, "%-4.1f", std::stod(v[2]));
    EXPECT_EQ(info.GetExposureBias(), text);
    EXPECT_EQ(info.GetIsoSpeed(), v[3]);
    // The expected text comes from the same table the picture information uses, so these checks
    // cover the code that was read; the table itself is tested in ValuesBecomeTheirTexts.
    EXPECT_EQ(info.GetMeteringMode(), CExifPictureInfo::MeteringText(std::stoul(v[4])));
    EXPECT_EQ(info.GetLightSource(), CExifPictureInfo::LightSourceText(std::stoul(v[5])));
    EXPECT_EQ(info.GetFlash(), CExifPictureInfo::FlashText(std::stoul(v[6])));
    std::snprintf(text, sizeof text, "%-4.1f mm", std::stod(v[7]));
    EXPECT_EQ(info.GetFocalLength(), text);
    EXPECT_EQ(info.GetDate(), v[8]);
    EXPECT_EQ(info.GetDimensions("%dx%d"), v[9] + "x" + v[10]);
    // The size reported is that of the EXIF block, not of the whole JPEG file.
    EXPECT_EQ(info.GetSize("%d bytes"), std::to_string(length) + " bytes");
    std::free(block);
}

}  // namespace
