// The camera-upload JPEG and the picture-file services, checked with exiftool, djpeg, tiffinfo
// and ImageMagick.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Camera/CameraModel.h"
#include "Image/CComDiskFile.h"
#include "Image/CComException.h"
#include "Image/CConversionJobs.h"
#include "Image/CImageBuffer.h"
#include "Image/CJpegImage.h"
#include "Image/CMemoryFile.h"
#include "Image/CPictureInfoRecord.h"
#include "Image/CRawImage.h"
#include "Image/CameraJpeg.h"
#include "Image/ImageErrors.h"
#include "Image/ImageFiles.h"
#include "Image/ImageFormat.h"
#include "Image/PaletteHelpers.h"
#include "Image/UComImg.h"
#include "PictureFileTestUtil.h"
#include "TempDir.h"

using namespace pictest;

namespace {

// Runs small synthetic pictures through the camera upload, the model lookup and the UComImg
// services, then checks the results by walking the bytes and by asking command-line tools.
// RawPicture makes the pixels, GiveBlock attaches a block with known values, and Camera supplies
// the info of the receiving camera. The block and the camera info differ on purpose, so a test can
// tell which of them a value came from. Files that the services return belong to the caller and
// are held in a unique_ptr. The resolution is 72 in 16.16 fixed point.
constexpr ImageResolution kRes{0x00480000, 0x00480000};

// Takes over the palette: it is freed here once the image exists, so a caller must not use or free
// it afterwards. The buffer is handed to the image and not deleted here.
std::unique_ptr<CRawImage> RawPicture(int w, int h, int type = 7, PaletteData* palette = nullptr)
{
    auto* buffer = new CImageBuffer(BandRegion{w, h, ImageRect{0, 0, w, h}});
    PixelFormat f = PixelFormat::ForWidth(w, type);
    f.palette = palette;
    buffer->SetFormat(f);
    // The loop covers whole rows in bytes, not pixels, so it fits each pixel type. The pattern
    // depends on both coordinates and is the same in every run: x = 2, y = 3 gives 10 + 9 + 6 =
    // 25.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < f.rowBytes; ++x)
            buffer->GetData()[size_t(y) * f.rowBytes + x] = uint8_t((x * 5 + y * 3 + (x * y) % 11) & 0xFF);
    auto image = std::make_unique<CRawImage>(kRes);
    image->CreateFromBuffer(buffer, 1);
    PaletteFree(palette);
    return image;
}

// A block as a camera writes it, with a user comment and a time.
void GiveBlock(CComImage& image, const char* type = "WQ1 ", int variant = 1)
{
    CameraInfoRecord info;
    MakeDefaultCameraInfo(&info);
    // The field is cleared first because the copy brings no terminating zero; otherwise the end of
    // the default type could remain behind a shorter one. The text must fit into the field.
    std::memset(info.type, 0, sizeof info.type);
    std::memcpy(info.type, type, std::strlen(type));
    info.resolution = 2;
    // FormatBlock carries over values from the record it is called on, so an empty record gives a
    // block with nothing but defaults and the camera info.
    CPictureInfoRecord empty(nullptr, 0);
    uint8_t block[CPictureInfoRecord::kFormatMax];
    uint16_t length = 0;
    empty.FormatBlock(block, &length, 0, &info, variant);
    image.SetInfoBlock(block, length);
    // The record is created after SetInfoBlock so that it reads the new block. Its edits must then
    // be written back, because later code opens the image with a record of its own.
    CPictureInfoRecord record(&image);
    record.SetTimeDate(123456);
    record.SetShutter(30);
    record.SetFlash(1);
    record.SetUserText("hello");
    record.WriteBack();
}

// Counts encoder runs through the progress callback: a new run reports position 0 once, so every
// attempt at a lower quality adds one. The callback returns 1 each time, which lets the run go on.
struct Attempts {
    int runs = 0;
    static int Fn(int position, int, void* data)
    {
        if (position == 0)
            ++static_cast<Attempts*>(data)->runs;
        return 1;
    }
};

// Resolution 1 and this serial number differ from what GiveBlock writes, so finding them in a file
// shows that they came from the camera info and not from the source picture.
CameraInfoRecord Camera(const char* type)
{
    CameraInfoRecord info;
    MakeDefaultCameraInfo(&info);
    std::memset(info.type, 0, sizeof info.type);
    std::memcpy(info.type, type, std::strlen(type));
    std::strcpy(info.serial, "#12345678#");
    info.resolution = 1;
    return info;
}

// Leaves the file open after copying its contents. The tests call it once for each file.
std::string Bytes(CMemoryFile& s)
{
    s.Open(CComFile::modeRead);
    return std::string(static_cast<const char*>(s.GetBuffer()), size_t(s.GetLength()));
}

// The data of the first segment with this marker, or empty.
std::string Segment(const std::string& jpeg, uint8_t marker)
{
    // The walk starts behind the two-byte start-of-image marker and jumps from segment to segment.
    size_t p = 2;
    while (p + 4 <= jpeg.size() && uint8_t(jpeg[p]) == 0xFF) {
        const uint8_t m = uint8_t(jpeg[p + 1]);
        // The length is big-endian and includes its own two bytes but not the marker. The bytes 03
        // F2 mean 1010, which is 1008 bytes of data, and the next marker is 1012 bytes further on.
        const size_t length = (uint8_t(jpeg[p + 2]) << 8) | uint8_t(jpeg[p + 3]);
        if (m == marker)
            return jpeg.substr(p + 4, length - 2);
        // Compressed data follows the start-of-scan segment and has no length, so the walk cannot
        // go on past it.
        if (m == 0xDA)
            break;
        p += 2 + length;
    }
    return {};
}

}  // namespace

TEST(CameraJpeg, QualitiesStepDownUntilTheFileFits)
{
    TempDir dir;
    auto source = RawPicture(800, 600);
    GiveBlock(*source);
    CPictureInfoRecord record(source.get());
    const CameraInfoRecord info = Camera("WQ1 ");
    // Encodes the same picture for a given size limit and reports how many attempts that took.
    // Feeding the size of one result back in as the next limit forces exactly one more step down.
    auto make = [&](int32_t limit, int* runs) {
        Attempts a;
        const CameraFrame frame{640, 480, limit};
        std::unique_ptr<CMemoryFile> s(MakeCameraJpeg(&record, &frame, &info, Attempts::Fn, &a, nullptr, nullptr));
        *runs = a.runs;
        return Bytes(*s);
    };
    int runs = 0;
    const std::string q40 = make(10'000'000, &runs);
    EXPECT_EQ(runs, 1);
    // A size equal to the limit is too large.
    const std::string q30 = make(int32_t(q40.size()), &runs);
    EXPECT_EQ(runs, 2);
    EXPECT_LT(q30.size(), q40.size());
    const std::string q20 = make(int32_t(q30.size()), &runs);
    EXPECT_EQ(runs, 3);
    EXPECT_LT(q20.size(), q30.size());
    // Not even quality 0 fits.
    const CameraFrame tiny{640, 480, 100};
    EXPECT_EQ(CodeOf([&] { delete MakeCameraJpeg(&record, &tiny, &info, nullptr, nullptr, nullptr, nullptr); }),
              ImageParamErr);
    // A failed call must not leave a current camera info behind. The info is a local of this test,
    // so a pointer kept any longer would dangle.
    EXPECT_EQ(CurrentCameraInfo(), nullptr);

    // The tools read the file: 640 x 480, a thumbnail, the camera's block with the source's values.
    TempDir::WriteFile(dir.File("c.jpg"), q40);
    EXPECT_EQ(Output("identify -format '%wx%h' '" + dir.File("c.jpg") + "'"), "640x480");
    ASSERT_EQ(0, Shell("exiftool -b -ThumbnailImage '" + dir.File("c.jpg") + "' > '" + dir.File("t.jpg") + "'"));
    // The thumbnail is an eighth of the frame on each side: 640 / 8 = 80 and 480 / 8 = 60. These
    // nine bytes are the whole header of a colour PPM with that size, up to the depth line.
    EXPECT_EQ(Output("djpeg -pnm '" + dir.File("t.jpg") + "' | head -c 9"), "P6\n80 60\n");
    const std::string block = Segment(q40, 0xEC);
    // The new block is a mixture: type and serial number come from the camera info, while time,
    // flash and comment come from the source's record.
    EXPECT_NE(block.find("Type=WQ1 "), std::string::npos);
    EXPECT_NE(block.find("Serial#=#12345678#"), std::string::npos);
    EXPECT_NE(block.find("TimeDate=123456"), std::string::npos);
    EXPECT_NE(block.find("Flash=1"), std::string::npos);
    EXPECT_NE(block.find("hello"), std::string::npos);
    int32_t resolution = -5;
    std::unique_ptr<CMemoryFile> again(MemoryStreamOf(q40));
    EXPECT_EQ(GetPictureCameraModel(again.get(), &resolution), LookupCameraModel("WQ1 "));
    // The source's block says 2, so 1 shows that the camera info's resolution went into the file.
    EXPECT_EQ(resolution, 1);
}

TEST(CameraJpeg, VariantBPadsBlockAndThumbnail)
{
    auto source = RawPicture(320, 240);
    CPictureInfoRecord record(source.get());
    const CameraInfoRecord info = Camera("WQ7C");
    ASSERT_EQ(LookupCameraModel("WQ7C"), 4);
    const CameraFrame frame{640, 480, 10'000'000};
    std::unique_ptr<CMemoryFile> s;
    ASSERT_EQ(CodeOf([&] { s.reset(MakeCameraJpeg(&record, &frame, &info, nullptr, nullptr, nullptr, nullptr)); }), 0);
    const std::string jpeg = Bytes(*s);
    const std::string block = Segment(jpeg, 0xEC);
    // For this model the block is filled up with 0xFF to a fixed 1008 bytes, so its last byte is
    // filler and no longer the block's closing zero.
    ASSERT_EQ(block.size(), 1008u);
    EXPECT_EQ(uint8_t(block.back()), 0xFF);
    // The extension segment, found by its identifier.
    const size_t at = jpeg.find(std::string("JFXX\0\x10", 6));
    ASSERT_NE(at, std::string::npos);
    // The segment length stands in the two bytes before the identifier. It includes itself and the
    // six bytes of identifier and code, so 4018 bytes of thumbnail data mean a length of 4026.
    const size_t length = (uint8_t(jpeg[at - 2]) << 8) | uint8_t(jpeg[at - 1]);
    EXPECT_EQ(length - 2 - 6, 4018u);
    // ThmLen is the thumbnail's own length plus 18, not the padded one.
    const size_t thm = block.find("ThmLen=");
    ASSERT_NE(thm, std::string::npos);
    const int thmLen = std::atoi(block.c_str() + thm + 7);
    const std::string data = jpeg.substr(at + 6, 4018);
    // The end-of-image marker shows where the thumbnail stops and the padding starts. Two is added
    // for the marker itself: if it were found at 1498, the thumbnail would have 1500 bytes and
    // ThmLen would be 1518.
    const size_t eoi = data.find("\xFF\xD9");
    ASSERT_NE(eoi, std::string::npos);
    EXPECT_EQ(thmLen, int(eoi + 2) + 18);
    // Variant A pads nothing.
    const CameraInfoRecord a = Camera("WQ1 ");
    std::unique_ptr<CMemoryFile> sa(MakeCameraJpeg(&record, &frame, &a, nullptr, nullptr, nullptr, nullptr));
    const std::string ja = Bytes(*sa);
    EXPECT_NE(uint8_t(Segment(ja, 0xEC).back()), 0xFF);
    const size_t atA = ja.find(std::string("JFXX\0\x10", 6));
    ASSERT_NE(atA, std::string::npos);
    const size_t lengthA = (uint8_t(ja[atA - 2]) << 8) | uint8_t(ja[atA - 1]);
    // The 8 stands for the two length bytes and the six of identifier and code, as in the sum
    // above. Without padding the data stays shorter than the fixed size.
    EXPECT_LT(lengthA - 8, 4018u);
}

TEST(CameraJpeg, CameraModelOfFiles)
{
    TempDir dir;
    auto answer = [&](const std::string& bytes, int32_t* res) {
        std::unique_ptr<CMemoryFile> s(MemoryStreamOf(bytes));
        return GetPictureCameraModel(s.get(), res);
    };
    // A value that none of the files contains: it must still be there after each -1, because a
    // failed lookup may not touch the caller's variable.
    int32_t res = 77;
    ASSERT_EQ(0, Shell("convert -size 16x16 xc:gray '" + dir.File("p.tif") + "' && convert -size 16x16 xc:gray BMP3:'" +
                       dir.File("p.bmp") + "' && convert -size 16x16 xc:gray '" + dir.File("p.jpg") + "'"));
    EXPECT_EQ(answer(TempDir::ReadFile(dir.File("p.tif")), &res), -1);
    EXPECT_EQ(answer(TempDir::ReadFile(dir.File("p.bmp")), &res), -1);
    EXPECT_EQ(answer(TempDir::ReadFile(dir.File("p.jpg")), &res), -1);  // no block
    EXPECT_EQ(answer("\xFF\xD8garbage", &res), -1);
    EXPECT_EQ(res, 77);
    // A JPEG whose block lacks Type= or Resolution=.
    auto picture = RawPicture(32, 24);
    for (const char* drop : {"Type=", "Resolution="}) {
        GiveBlock(*picture);
        CPictureInfoRecord r(picture.get());
        std::string block(reinterpret_cast<const char*>(r.Data()), r.Length());
        // Changing one letter makes the key unknown but keeps the block's length and all its other
        // positions, so the missing key is the only difference.
        block.replace(block.find(drop), 1, "X");
        picture->SetInfoBlock(block.data(), uint16_t(block.size()));
        const ImageRect bounds{0, 0, 32, 24};
        std::unique_ptr<CMemoryFile> out(CreateMemoryFileFor(&bounds, 2, 7));
        {
            CConvertJob job(picture.get(), out.get());
            job.SetOutputFormat(ImageFormatJpeg);
            std::unique_ptr<CComImage> jpeg(job.Run());
            // The returned image would otherwise delete its file along with itself, and the file
            // already belongs to the unique_ptr outside this scope and is read again below.
            jpeg->SetStreamNotOwned(1);
        }
        EXPECT_EQ(GetPictureCameraModel(out.get(), &res), -1) << drop;
        EXPECT_EQ(res, 77) << drop;
    }
    // An X3K file carrying a complete camera block is still no camera JPEG; the same block in a
    // JPEG names the model.
    auto camera = RawPicture(64, 48);
    GiveBlock(*camera);
    for (const int format : {ImageFormatX3K, ImageFormatJpeg}) {
        const std::string path = dir.File(format == ImageFormatX3K ? "c.x3k" : "c.jpg");
        {
            // The disk file is created for the job and goes to it without a unique_ptr, unlike the
            // memory file above. The scope ends before the path is opened again, so the written
            // image is gone by then.
            CConvertJob job(camera.get(), new CComDiskFile(path.c_str()));
            job.SetOutputFormat(format);
            std::unique_ptr<CComImage> written;
            ASSERT_EQ(CodeOf([&] { written.reset(job.Run()); }), 0) << format;
            // Makes sure the block survived the conversion. Without this check, the -1 for the X3K
            // file could simply mean that there was no block to find.
            ASSERT_TRUE(CPictureInfoRecord(written.get()).HasBlock()) << format;
        }
        CComDiskFile file(path.c_str());
        res = 77;
        if (format == ImageFormatX3K) {
            EXPECT_EQ(DetectImageFormat(&file), ImageFormatX3K);
            EXPECT_EQ(GetPictureCameraModel(&file, &res), -1);
            EXPECT_EQ(res, 77);
        } else {
            EXPECT_NE(GetPictureCameraModel(&file, &res), -1);
            EXPECT_EQ(res, 2);
        }
    }
}

// ---- services -----------------------------------------------------------------------------------

namespace {
// Runs the call and returns the code of the unit's own exception, 1 for another CException and 0
// when nothing is thrown. Exceptions are thrown as pointers, so the code has to be read before
// Delete releases the object.
int CodeOfCom(const std::function<void()>& f)
{
    try {
        f();
    } catch (CComException* e) {
        const int code = e->GetCode();
        EXPECT_EQ(e->GetSubCode(), -1);
        e->Delete();
        return code;
    } catch (CException* e) {
        e->Delete();
        return 1;
    }
    return 0;
}
}

TEST(UComImg, AnswersFromStreamsAndImages)
{
    TempDir dir;
    auto withDefault = RawPicture(8, 8, 5, DefaultPaletteData());
    PaletteData* almost = DefaultPaletteData();
    // One changed bit is enough for the palette to stop counting as the default one, so the
    // comparison has to cover the entries and not just their number.
    PaletteEntries(almost)[30] ^= 1;
    auto withAlmost = RawPicture(8, 8, 5, almost);
    auto bilevel = RawPicture(8, 8, 1, DefaultPaletteData());
    int type = 0;
    EXPECT_EQ(UComImg::GetImageFormat(nullptr, nullptr), -1);
    EXPECT_EQ(UComImg::GetImageInfo(nullptr, nullptr, nullptr, &type), 0);
    EXPECT_EQ(type, -1);
    EXPECT_EQ(UComImg::GetImageInfo(nullptr, nullptr, withDefault.get(), &type), 1);
    EXPECT_EQ(type, 5);
    EXPECT_EQ(UComImg::GetImageInfo(nullptr, nullptr, withAlmost.get(), &type), 0);
    EXPECT_EQ(UComImg::GetImageInfo(nullptr, nullptr, bilevel.get(), &type), 0);
    // The same bilevel picture that was refused as the third argument is accepted as the second,
    // so the two image arguments are not interchangeable.
    EXPECT_EQ(UComImg::GetImageInfo(nullptr, bilevel.get(), nullptr, &type), 1);
    EXPECT_EQ(type, 1);

    // An X3K stream is 576 high; a record image without ImageSize= and a stream without
    // picture give 0 by 0.
    ASSERT_EQ(0, Shell("convert -size 30x20 xc:gray -depth 8 TIFF:'" + dir.File("p.tif") + "'"));
    CComDiskFile tif(dir.File("p.tif").c_str());
    // When both a stream and an image are given, the stream decides: the answer is TIFF although
    // the image is a raw one.
    EXPECT_EQ(UComImg::GetImageFormat(&tif, withDefault.get()), ImageFormatTiff);
    IntPoint size = UComImg::GetImageSize(&tif, nullptr, nullptr);
    EXPECT_EQ(size.x, 30);
    EXPECT_EQ(size.y, 20);
    // The size query had to open the file to read it, and must close it again because it was
    // closed when it was passed in.
    EXPECT_FALSE(tif.IsOpen());
    auto noBlock = RawPicture(8, 8);
    size = UComImg::GetImageSize(nullptr, noBlock.get(), nullptr);
    EXPECT_EQ(size.x, 0);
    std::unique_ptr<CMemoryFile> junk(MemoryStreamOf("not a picture at all"));
    size = UComImg::GetImageSize(junk.get(), nullptr, nullptr);
    EXPECT_EQ(size.x, 0);
    EXPECT_EQ(size.y, 0);
    PictureSummary summary;
    // The same unreadable stream is an error for GetPictureInfo, but plain "no" for IsTemplate, so
    // a caller of the latter needs no catch for it.
    EXPECT_EQ(CodeOfCom([&] { UComImg::GetPictureInfo(junk.get(), nullptr, nullptr, &summary); }), -2);
    EXPECT_EQ(UComImg::IsTemplate(junk.get(), nullptr, nullptr), 0);
    EXPECT_EQ(UComImg::GetDataLength(&tif, nullptr, nullptr) > 30 * 20, true);

    // Block values through a stream and through images.
    auto picture = RawPicture(40, 30);
    GiveBlock(*picture, "TMPL");
    EXPECT_EQ(UComImg::HasPictureInfo(nullptr, nullptr, picture.get()), 1);
    EXPECT_EQ(UComImg::GetPictureInfo(nullptr, picture.get(), nullptr, &summary), 1);
    EXPECT_EQ(summary.timeDate, 123456);
    EXPECT_EQ(summary.flash, 1);
    EXPECT_EQ(UComImg::IsTemplate(nullptr, picture.get(), nullptr), 1);
    char comment[119], second[91];
    EXPECT_EQ(UComImg::GetUserTexts(nullptr, picture.get(), nullptr, comment, second), 1);
    EXPECT_STREQ(comment, "hello");
    // The result tells whether the block was changed: setting the comment that is already there
    // gives 0, a different one gives 1.
    EXPECT_EQ(UComImg::SetUserComment(nullptr, picture.get(), "hello"), 0);
    EXPECT_EQ(UComImg::SetUserComment(nullptr, picture.get(), "bye"), 1);
    UComImg::GetUserTexts(nullptr, picture.get(), nullptr, comment, second);
    EXPECT_STREQ(comment, "bye");
    EXPECT_EQ(UComImg::HasPictureInfo(nullptr, noBlock.get(), nullptr), 0);
}

TEST(UComImg, EditUpdatesSetTheirValueTables)
{
    struct Expect {
        const char* key;
        const char* update;  // value after UpdateEditedInfo
        const char* reset;   // after ResetPictureInfo
        const char* clear;   // after ClearShotInfo
    };
    // GiveBlock and SetMacro supply the start values: time 123456, shutter 30, flash 1, resolution
    // 2, macro 1 and type TMPL. An entry equal to its start value is one the operation must leave
    // alone, such as the time in the update and clear columns.
    const Expect table[] = {
        {"TimeDate=", "123456", "-1", "123456"}, {"Shutter=", "30", "-1", "-1"}, {"Flash=", "1", "0", "0"},
        {"Resolution=", "0", "0", "2"},          {"Macro=", "", "0", "0"},       {"Type=", "", "", "TMPL"},
        {"PicLen=", "-1", "-1", "-1"},           {"ThmLen=", "-1", "-1", "-1"},
    };
    for (int which = 0; which < 3; ++which) {
        auto picture = RawPicture(40, 30);
        // Variant 4 is needed because variant A has neither Macro= nor ImageSize=, and setters do
        // not add missing keys. The picture is rebuilt for each operation, so none sees the
        // results of another.
        GiveBlock(*picture, "TMPL", 4);
        CPictureInfoRecord r(picture.get());
        r.SetMacro(1);
        r.WriteBack();
        const IntPoint size(300, 200);
        if (which == 0)
            UComImg::UpdateEditedInfo(picture.get(), &size);
        else if (which == 1)
            UComImg::ResetPictureInfo(picture.get());
        else
            UComImg::ClearShotInfo(picture.get());
        CPictureInfoRecord after(picture.get());
        for (const Expect& e : table) {
            const char* want = which == 0 ? e.update : which == 1 ? e.reset : e.clear;
            // The table leaves this entry empty; the update must keep the 1 set above.
            if (which == 0 && std::strcmp(e.key, "Macro=") == 0)
                want = "1";
            // The buffer starts as zeros, so a key that is not found compares as an empty string.
            char value[257] = {};
            after.GetText(e.key, value, 0);
            EXPECT_STREQ(value, want) << which << " " << e.key;
        }
        int32_t w = 0, h = 0;
        const bool hasSize = after.GetImageSize(&w, &h);
        if (which == 0) {
            EXPECT_TRUE(hasSize && w == 300 && h == 200);
        }
        if (which == 1) {
            EXPECT_TRUE(hasSize && w == 0 && h == 0);
        }
        uint8_t marks[2] = {};
        after.GetUserMarks(marks);
        // Updating and resetting put both marks back to the defaults 0xFF and 0. For ClearShotInfo
        // the marks are not checked.
        if (which != 2) {
            EXPECT_EQ(marks[0], 0xFF);
            EXPECT_EQ(marks[1], 0x00);
        }
        // Only ClearShotInfo keeps the type, so only then is the picture still a template; the
        // other two empty it.
        EXPECT_EQ(after.IsTemplate(), which == 2) << which;
    }
    // No block: nothing changes, none is made; a missing image is the unit's error.
    auto bare = RawPicture(8, 8);
    const IntPoint size(1, 1);
    UComImg::UpdateEditedInfo(bare.get(), &size);
    UComImg::ResetPictureInfo(bare.get());
    UComImg::ClearShotInfo(bare.get());
    EXPECT_EQ(UComImg::HasPictureInfo(nullptr, bare.get(), nullptr), 0);
    // A picture without a block is quietly left alone, but a null image raises the unit's
    // exception with code -2.
    EXPECT_EQ(CodeOfCom([&] { UComImg::ClearShotInfo(nullptr); }), -2);
    EXPECT_EQ(CodeOfCom([&] { UComImg::MakeTiffCopy(nullptr, nullptr, nullptr, nullptr); }), -2);
}

TEST(UComImg, TiffCopyAndCallersImagesStayOpen)
{
    TempDir dir;
    const std::string jpg = dir.File("p.jpg");
    // The fixed seed makes the tool draw the same picture each time.
    ASSERT_EQ(0, Shell("convert -seed 2 -size 64x48 plasma:fractal '" + jpg + "'"));
    std::unique_ptr<CComImage> picture(OpenImageAuto(new CComDiskFile(jpg.c_str()), 0));
    // The file is opened by the test before the call, so the service must work with an open file
    // and may not close it when done.
    picture->GetFile()->Open(CComFile::modeRead);
    std::unique_ptr<CMemoryFile> copy;
    ASSERT_EQ(CodeOf([&] { copy.reset(UComImg::MakeTiffCopy(nullptr, picture.get(), nullptr, nullptr)); }), 0);
    EXPECT_TRUE(picture->GetFile()->IsOpen());
    const std::string tiff = Bytes(*copy);
    TempDir::WriteFile(dir.File("c.tif"), tiff);
    const std::string info = Output("tiffinfo '" + dir.File("c.tif") + "' 2>&1");
    EXPECT_NE(info.find("Image Width: 64 Image Length: 48"), std::string::npos) << info;
    EXPECT_EQ(info.find("Error"), std::string::npos) << info;
    // Exactly the TIFF's bytes, equal to the picture.
    // Exactly the TIFF's bytes: the file ends with the last pixel row.
    const std::string dump = Output("tiffdump '" + dir.File("c.tif") + "' 2>&1");
    const size_t at = dump.find("StripOffsets (273)");
    ASSERT_NE(at, std::string::npos) << dump;
    // The dump prints the value in angle brackets, so the number is read from just behind the
    // first "<" after the tag's name.
    const long strip = std::atol(dump.c_str() + dump.find('<', at) + 1);
    // The pixels take 64 * 48 * 3 = 9216 bytes from the strip's start. A larger file would mean
    // that unused space of the memory file had been copied too.
    EXPECT_EQ(long(tiff.size()), strip + 64 * 48 * 3);
    // Decodes the JPEG a second time without the service, which gives the pixels the TIFF copy is
    // compared with.
    CJpegImage direct(kRes);
    OpenOrDelete(direct, new CComDiskFile(jpg.c_str()));
    direct.GetFile()->Open(CComFile::modeRead);
    ImageRect b{0, 0, 64, 48};
    std::unique_ptr<CImageBuffer> band;
    ASSERT_EQ(CodeOf([&] { band = ReadBand(direct, b); }), 0);
    EXPECT_TRUE(SameBytes(MagickRgb(dir.File("c.tif")), ExpandRgb(*band, 64, 48)));
    // The caller's image is used as it is: still open, still whole.
    CComDiskFile stream(jpg.c_str());
    EXPECT_EQ(UComImg::GetImageFormat(&stream, nullptr), ImageFormatJpeg);
    // A thumbnail goes into the picture's own file: it is opened for writing by the call.
    picture->GetFile()->Close();
    std::unique_ptr<CComImage> thumb;
    EXPECT_EQ(CodeOf([&] { thumb.reset(UComImg::AddThumbnail(nullptr, picture.get(), nullptr, nullptr)); }), 0);
    EXPECT_NE(thumb, nullptr);
    // Writing the thumbnail into the file must leave the main picture readable at its old size.
    EXPECT_EQ(Output("identify -format '%wx%h' '" + jpg + "'"), "64x48");
}
