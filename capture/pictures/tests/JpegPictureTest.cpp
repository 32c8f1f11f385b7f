// JPEG pictures against djpeg, jpegtran and exiftool, on ImageMagick fixtures and the
// simulated camera's pictures.
#include <gtest/gtest.h>

#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>

#include <cstring>
#include <memory>

#include "PictureMaker.h"
#include "PictureTestSupport.h"
#include "errors/_w32_error.h"
#include "pictures/CDib24.h"
#include "pictures/CJpegPicture.h"
#include "pictures/_JPEG_Error.h"

using namespace dravik;
using namespace picturetest;

namespace {

// The quality code selects the picture size: 1 gives 640x480, 2 gives 2048x1536 and 20 gives
// 3200x2400. The time is fixed so that the date in the picture does not change between runs, and
// the camera name is later expected back as the EXIF model.
Bytes CameraJpeg(int quality, int number = 1)
{
    korvath::sim::CaptureSettings s;
    s.quality = quality;
    s.cameraTime = 1700000000;
    s.cameraName = "Korvath DX-2";
    return korvath::sim::PictureMaker::Make(s, number, false);
}

// Many callers pass a temporary that is gone once the statement ends, so the tests rely on SetData
// keeping its own copy of the bytes.
std::unique_ptr<CJpegPicture> Picture(const Bytes& bytes)
{
    auto p = std::make_unique<CJpegPicture>();
    p->SetData(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return p;
}

class JpegPictureTest : public ::testing::Test {
protected:
    // The fixture files: a camera picture (2048x1536), odd sizes and a grey picture.
    static void SetUpTestSuite()
    {
        // Made once for the whole suite and shared by its tests. A test that adds a file must use
        // a new name, as camera3200.jpg and turned.jpg do, or it would change the input of the
        // others.
        folder = new TempFolder();
        WriteFile(folder->Path("camera.jpg"), CameraJpeg(2));
        WriteFile(folder->Path("camera640.jpg"), CameraJpeg(1, 7));
        // Neither 333 nor 201 is a multiple of 8, so this picture has partial blocks at its right
        // and bottom edges. The seed keeps the pattern the same on each run.
        RunTool("convert", {"-size", "333x201", "-seed", "4", "plasma:fractal", "-quality", "88", folder->QPath("odd.jpg")});
        RunTool("convert", {"-size", "257x130", "-seed", "5", "plasma:fractal", "-colorspace", "Gray", "-type", "Grayscale",
                        folder->QPath("grey.jpg")});
        RunTool("convert", {"-size", "64x48", "xc:red", folder->QPath("red.tif")});
        // Used for a picture whose coefficients can be read and turned but whose pixels cannot be
        // decoded to the bitmap.
        RunTool("convert", {"-size", "64x48", "-seed", "6", "plasma:fractal", "-colorspace", "CMYK", folder->QPath("cmyk.jpg")});
    }
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }
    // Static because the suite's set-up and tear-down run without a test object.
    static TempFolder* folder;
};

TempFolder* JpegPictureTest::folder = nullptr;

TEST_F(JpegPictureTest, DecodeIsPixelExactWithTheReferenceDecoder)
{
    struct Case {
        const char* file;
        int width;
        int height;
    };
    for (const Case& c : {Case{"camera.jpg", 2048, 1536}, Case{"odd.jpg", 333, 201}, Case{"grey.jpg", 257, 130}}) {
        auto picture = Picture(ReadFile(folder->Path(c.file)));
        EXPECT_EQ(picture->GetWidth(), 0) << "no bitmap before the first decode";
        for (int d : {1, 2, 4}) {
            SCOPED_TRACE(std::string(c.file) + " 1/" + std::to_string(d));
            picture->Decode(1, d);
            const Image ours = FromDib(*picture->GetBitmap());
            // With -pnm the tool writes a colour or a grey file depending on the picture, so the
            // parser has to bring both to the RGB form that FromDib gives.
            const Image reference =
                ParsePnm(RunTool("djpeg", {"-scale", QString("1/%1").arg(d), "-pnm", folder->QPath(c.file)}));
            // Sizes that do not divide evenly are rounded up by the library: 333x201 at 1/2
            // becomes 167x101, and at 1/4 it becomes 84x51.
            ASSERT_EQ(ours.width, reference.width);
            ASSERT_EQ(ours.height, reference.height);
            EXPECT_TRUE(ours.rgb == reference.rgb) << "pixels differ";
            // The image size stays that of the file at every scale, while the output size follows
            // the scale.
            EXPECT_EQ(picture->GetImageWidth(), c.width);
            EXPECT_EQ(picture->GetImageHeight(), c.height);
            EXPECT_EQ(picture->GetOutputWidth(), reference.width);
            EXPECT_EQ(picture->GetOutputHeight(), reference.height);
            EXPECT_EQ(picture->GetScaleDenominator(), d);
        }
    }
    auto camera = Picture(ReadFile(folder->Path("camera.jpg")));
    camera->Decode(1, 2);
    EXPECT_EQ(camera->GetWidth(), 1024);
    EXPECT_EQ(camera->GetHeight(), 768);
    camera->Decode(1, 4);
    EXPECT_EQ(camera->GetOutputWidth(), 512);
    EXPECT_EQ(camera->GetOutputHeight(), 384);
}

TEST_F(JpegPictureTest, DecodeRectKeepsTheRectangleOrRefusesAndKeepsTheOldBitmap)
{
    auto picture = Picture(ReadFile(folder->Path("odd.jpg")));
    picture->Decode(1, 1);
    const Image full = FromDib(*picture->GetBitmap());

    struct Case {
        int x, y, w, h;
    };
    // Covers one row over the full width, a rectangle inside the picture, and the last pixel
    // alone, at column 332 of 333 and row 200 of 201.
    for (const Case& c : {Case{0, 0, 333, 1}, Case{10, 20, 100, 50}, Case{332, 200, 1, 1}}) {
        EXPECT_EQ(picture->DecodeRect(c.x, c.y, c.w, c.h), 1);
        const Image rect = FromDib(*picture->GetBitmap());
        ASSERT_EQ(rect.width, c.w);
        ASSERT_EQ(rect.height, c.h);
        // Compares row by row, since a row of the rectangle is only a part of the full picture's
        // row: 3 bytes per pixel, starting at column x of row y + c.y.
        for (int y = 0; y < c.h; ++y)
            ASSERT_EQ(std::memcmp(rect.Pixel(0, y), full.Pixel(c.x, c.y + y), 3 * c.w), 0) << "row " << y;
        EXPECT_EQ(picture->GetScaleDenominator(), 1);
    }

    // Decodes at half scale first, so a refused rectangle that still replaced the bitmap would
    // show up as another size and other pixels.
    picture->Decode(1, 2);
    const CDib24* before = picture->GetBitmap();
    const Image kept = FromDib(*before);
    // Each case breaks one limit: 1 + 333 passes the width, 1 + 201 passes the height, then a
    // negative column and an empty width.
    for (const Case& c : {Case{1, 0, 333, 1}, Case{0, 1, 1, 201}, Case{-1, 0, 5, 5}, Case{0, 0, 0, 5}}) {
        try {
            picture->DecodeRect(c.x, c.y, c.w, c.h);
            ADD_FAILURE() << "accepted " << c.x << "," << c.y << " " << c.w << "x" << c.h;
        } catch (_w32_error& e) {
            EXPECT_EQ(e.GetCode(), 87u);
        }
        // Checks the pointer as well as the pixels: the bitmap object itself must survive, because
        // a caller may still hold it.
        ASSERT_EQ(picture->GetBitmap(), before);
        EXPECT_TRUE(FromDib(*picture->GetBitmap()).rgb == kept.rgb);
    }
    picture->Decode(1, 1);  // the library object is usable again
    EXPECT_EQ(picture->GetWidth(), 333);
}

TEST_F(JpegPictureTest, RotationIsByteIdenticalWithTheReferenceTransform)
{
    for (const char* file : {"camera640.jpg", "odd.jpg", "grey.jpg"}) {
        const Bytes source = ReadFile(folder->Path(file));
        struct Turn {
            int turns;
            const char* degrees;
        };
        for (const Turn t : {Turn{1, "90"}, Turn{2, "180"}, Turn{3, "270"}}) {
            SCOPED_TRACE(std::string(file) + " " + t.degrees);
            auto picture = Picture(source);
            // Sets a scale other than 1 before the turn, so the check below can tell a remembered
            // scale from a default one.
            picture->Decode(1, 2);
            picture->Rotate(t.turns);
            // Run without trimming or a demand for a perfect transform, which matches the options
            // in TransformJpeg. The odd-sized picture therefore also tests how partial edge blocks
            // are handled.
            const Bytes reference = RunTool("jpegtran", {"-rotate", t.degrees, "-copy", "all", folder->QPath(file)});
            const Bytes ours(picture->GetData(), picture->GetData() + picture->GetLength());
            EXPECT_TRUE(ours == reference) << "bytes differ: " << ours.size() << " vs " << reference.size();
            EXPECT_EQ(picture->GetScaleDenominator(), 2) << "decoded again at the remembered scale";
            EXPECT_NE(picture->GetBitmap(), nullptr);
        }
    }
}

TEST_F(JpegPictureTest, LargeCameraPictureTurnsLikeTheReferenceTransform)
{
    WriteFile(folder->Path("camera3200.jpg"), CameraJpeg(20));
    auto picture = Picture(ReadFile(folder->Path("camera3200.jpg")));
    // RotatedData returns the turned bytes in a buffer of the caller's, so this compares the
    // transform without the decode that follows in Rotate. The picture is large enough to show
    // faults that small files might not.
    const auto [data, length] = picture->RotatedData(1);
    const Bytes reference = RunTool("jpegtran", {"-rotate", "90", "-copy", "all", folder->QPath("camera3200.jpg")});
    EXPECT_TRUE(Bytes(data, data + length) == reference);
    std::free(data);
}

TEST_F(JpegPictureTest, RotationTurnsTheFrameAndCarriesTheExifBlock)
{
    const Bytes source = ReadFile(folder->Path("camera640.jpg"));
    auto picture = Picture(source);
    std::uint8_t* exifBefore = nullptr;
    std::uint32_t lengthBefore = 0;
    bool frees = false;
    picture->GetExifBlock(exifBefore, lengthBefore, frees);
    ASSERT_NE(exifBefore, nullptr);
    picture->Decode(1, 1);
    // Kept as the reference for the comparison after four turns.
    const Image original = FromDib(*picture->GetBitmap());

    picture->Rotate(1);
    EXPECT_EQ(picture->GetWidth(), 480);
    EXPECT_EQ(picture->GetHeight(), 640);
    std::uint8_t* exifAfter = nullptr;
    std::uint32_t lengthAfter = 0;
    picture->GetExifBlock(exifAfter, lengthAfter, frees);
    ASSERT_EQ(lengthAfter, lengthBefore) << "the EXIF block travels whole";
    // The library's transform updates only the two pixel-dimension values of the block.
    WriteFile(folder->Path("turned.jpg"), Bytes(picture->GetData(), picture->GetData() + picture->GetLength()));
    // The stored sizes must follow the turned frame, 480 by 640, while the model text proves that
    // the rest of the block is still readable.
    EXPECT_EQ(RunText("exiftool", {"-n", "-s3", "-ExifImageWidth", "-ExifImageHeight", "-Model",
                                   folder->QPath("turned.jpg")}),
              "480\n640\nKorvath DX-2\n");
    std::size_t differing = 0;
    for (std::uint32_t i = 0; i < lengthAfter; ++i)
        differing += exifBefore[i] != exifAfter[i];
    // Two 16-bit values may change. 640 is 0x0280 and 480 is 0x01E0, so both bytes differ in each
    // of them, which makes 4 at most.
    EXPECT_LE(differing, 4u);
    std::free(exifBefore);
    std::free(exifAfter);

    // With the turn above these make four. Both 640 and 480 are multiples of 16, so there are no
    // partial edge blocks, and the coefficients return to their first arrangement without loss.
    picture->Rotate(1);
    picture->Rotate(1);
    picture->Rotate(1);
    EXPECT_TRUE(FromDib(*picture->GetBitmap()).rgb == original.rgb) << "four turns give the same pixels";

    const Bytes before(picture->GetData(), picture->GetData() + picture->GetLength());
    // Zero turns is accepted and leaves the bytes as they are; it does not raise like the counts
    // tried next.
    picture->Rotate(0);
    EXPECT_TRUE(Bytes(picture->GetData(), picture->GetData() + picture->GetLength()) == before);
    // The first pass tries scale 1/0 and four turns, the second scale 1/-1 and minus one turn.
    // Turn counts are not reduced modulo four, so 4 is refused instead of being taken as no turn.
    for (int bad : {4, -1}) {
        try {
            picture->Decode(1, bad == 4 ? 0 : bad);
            ADD_FAILURE() << "scale 1/" << bad;
        } catch (_w32_error& e) {
            EXPECT_EQ(e.GetCode(), 87u);
        }
        try {
            picture->Rotate(bad);
            ADD_FAILURE() << bad;
        } catch (_w32_error& e) {
            EXPECT_EQ(e.GetCode(), 87u);
        }
    }
    EXPECT_TRUE(Bytes(picture->GetData(), picture->GetData() + picture->GetLength()) == before);
}

TEST_F(JpegPictureTest, LibraryFaultsRaiseTheLibrarysCodeAndLeaveThePictureUsable)
{
    // A TIFF file serves as input that is surely not a JPEG, so each operation fails at the first
    // marker.
    auto picture = Picture(ReadFile(folder->Path("red.tif")));
    for (int op = 0; op < 3; ++op) {
        try {
            if (op == 0)
                picture->Decode(1, 1);
            else if (op == 1)
                picture->DecodeRect(0, 0, 1, 1);
            else
                picture->Rotate(1);
            ADD_FAILURE() << "operation " << op;
        } catch (_JPEG_Error& e) {
            EXPECT_EQ(e.GetCode(), static_cast<std::uint32_t>(JERR_NO_SOI));
            EXPECT_TRUE(e.HasCode());
            // Only the start of the message is compared, because the library adds the bytes it
            // found instead.
            EXPECT_EQ(e.GetName().rfind("Not a JPEG file", 0), 0u) << e.GetName();
            EXPECT_EQ(e.GetContext(), "");
        }
    }
    const Bytes good = ReadFile(folder->Path("odd.jpg"));
    // Reuses the object that has just failed three times, to show that no error state is carried
    // into the next decode.
    picture->SetData(good.data(), static_cast<std::uint32_t>(good.size()));
    picture->Decode(1, 1);
    EXPECT_EQ(picture->GetWidth(), 333);

    // An empty message makes GetName build its text from the code.
    _JPEG_Error unnamed(0x3F, "");
    EXPECT_EQ(unnamed.GetName(), "Error 0x3F");
}

// A picture that holds the bitmap of an earlier decode beside bytes the decoder refuses (CMYK:
// the library reads and turns its coefficients, but has no conversion of it to the bitmap).
class PictureWithBitmap : public CJpegPicture {
public:
    // Sets m_dib directly and releases nothing, so it is meant for a picture that has no bitmap
    // yet.
    void KeepBitmap(const CDib24& dib) { m_dib = new CDib24(dib); }
};

TEST_F(JpegPictureTest, ATurnWhoseDecodeFailsLeavesBytesAndBitmapAsTheyWere)
{
    auto shown = Picture(ReadFile(folder->Path("odd.jpg")));
    shown->Decode(1, 1);
    const Bytes cmyk = ReadFile(folder->Path("cmyk.jpg"));
    PictureWithBitmap picture;
    picture.SetData(cmyk.data(), static_cast<std::uint32_t>(cmyk.size()));
    picture.KeepBitmap(*shown->GetBitmap());
    // The pointer and the pixels are both recorded, so a bitmap that was replaced by an equal copy
    // would still be noticed.
    const CDib24* bitmap = picture.GetBitmap();
    const Image pixels = FromDib(*bitmap);
    for (int turns : {1, 2, 3}) {
        SCOPED_TRACE(turns);
        try {
            picture.Rotate(turns);
            ADD_FAILURE() << "the CMYK picture decoded";
        } catch (_JPEG_Error& e) {
            // This code comes from the decode, so the turn itself had already succeeded. The new
            // bytes may be taken over only after their decode works, or the picture would hold
            // bytes that do not match its bitmap.
            EXPECT_EQ(e.GetCode(), static_cast<std::uint32_t>(JERR_CONVERSION_NOTIMPL)) << e.GetName();
        }
        EXPECT_TRUE(Bytes(picture.GetData(), picture.GetData() + picture.GetLength()) == cmyk) << "bytes unchanged";
        EXPECT_EQ(picture.GetBitmap(), bitmap);
        EXPECT_TRUE(FromDib(*picture.GetBitmap()).rgb == pixels.rgb) << "bitmap unchanged";
        EXPECT_EQ(picture.GetWidth(), 333);
        EXPECT_EQ(picture.GetScaleDenominator(), 1);
    }
    // The picture stays usable: bytes it can decode turn as ever.
    const Bytes good = ReadFile(folder->Path("camera640.jpg"));
    picture.SetData(good.data(), static_cast<std::uint32_t>(good.size()));
    picture.Decode(1, 2);
    picture.Rotate(1);
    // The source is 640x480, so half scale gives 320x240 and the turn makes it 240x320.
    EXPECT_EQ(picture.GetWidth(), 240);
    EXPECT_EQ(picture.GetHeight(), 320);
}

TEST_F(JpegPictureTest, ACutOrCorruptFileDecodesMarkedAsDamaged)
{
    const Bytes whole = ReadFile(folder->Path("camera640.jpg"));
    auto picture = Picture(whole);
    picture->Decode(1, 1);
    EXPECT_FALSE(picture->IsDamaged());
    // A rectangle at the top leaves the rest of the file unread, and that alone must not count as
    // damage.
    picture->DecodeRect(0, 0, 100, 100);
    EXPECT_FALSE(picture->IsDamaged());

    // Half of the file still holds complete headers, so the decoder can start and runs out of data
    // only within the picture.
    const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
    auto damaged = Picture(cut);
    damaged->Decode(1, 2);
    EXPECT_TRUE(damaged->IsDamaged());
    EXPECT_EQ(damaged->GetWidth(), 320) << "what could be read is shown";
    // The flag must also be set by a rectangle decode, not only by a decode of the whole picture.
    damaged->DecodeRect(0, 0, 100, 100);
    EXPECT_TRUE(damaged->IsDamaged());
    // A copy with the bitmap is as damaged; the whole bytes again are not.
    CJpegPicture copy;
    copy.CopyFrom(*damaged, true);
    EXPECT_TRUE(copy.IsDamaged());
    copy.SetData(whole.data(), static_cast<std::uint32_t>(whole.size()));
    // New bytes clear the flag at once, before any decode has looked at them.
    EXPECT_FALSE(copy.IsDamaged());
    copy.Decode(1, 4);
    EXPECT_FALSE(copy.IsDamaged());
}

// A cut or corrupt file is shown as far as it can be read, but never turned: the turn would
// make a whole-looking file with the missing part grey. The refusal carries the library's
// warning and says the picture stays as taken; the library writes nothing to standard error.
TEST_F(JpegPictureTest, ADamagedPictureIsNotTurnedAndTheLibraryStaysQuiet)
{
    const Bytes whole = ReadFile(folder->Path("camera640.jpg"));
    // Stray bytes before the quantisation tables: the library skips them with a warning.
    Bytes corrupt = whole;
    // The search starts after the two-byte start marker and stops at the first FF DB, which opens
    // a quantisation table. Only the first one gets stray bytes in front of it.
    for (std::size_t i = 2; i + 1 < corrupt.size(); ++i)
        if (corrupt[i] == 0xFF && corrupt[i + 1] == 0xDB) {
            corrupt.insert(corrupt.begin() + static_cast<std::ptrdiff_t>(i), {0x01, 0x02, 0x03});
            break;
        }
    // Proves that a table was found; without the three added bytes the corrupt case would just be
    // the whole picture.
    ASSERT_EQ(corrupt.size(), whole.size() + 3);
    struct Case {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"cut", Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2))},
        {"corrupt", corrupt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto picture = Picture(c.bytes);
        ::testing::internal::CaptureStderr();
        picture->Decode(1, 2);
        // The bitmap is used right below, and the case means nothing unless the decode noticed the
        // damage.
        ASSERT_TRUE(picture->IsDamaged());
        const CDib24* bitmap = picture->GetBitmap();
        const Image pixels = FromDib(*bitmap);
        // All three turns run on the same object, so each refusal must leave it fit for the next
        // attempt.
        for (int turns : {1, 2, 3}) {
            try {
                picture->Rotate(turns);
                ADD_FAILURE() << turns;
            } catch (_JPEG_Error& e) {
                EXPECT_TRUE(e.HasCode());
                EXPECT_FALSE(e.GetName().empty());
                EXPECT_EQ(e.GetContext(),
                          "The picture is damaged (its file is cut or corrupt) and was not turned: it stays as taken.");
            }
        }
        // The library's standard error manager prints its messages to standard error, so an empty
        // capture shows that its output was replaced. The capture spans the decode and all turns,
        // and reading it here ends it before the next case starts a new one.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_TRUE(Bytes(picture->GetData(), picture->GetData() + picture->GetLength()) == c.bytes);
        EXPECT_EQ(picture->GetBitmap(), bitmap);
        EXPECT_TRUE(FromDib(*picture->GetBitmap()).rgb == pixels.rgb);
        EXPECT_TRUE(picture->IsDamaged());
    }
    // The cut one names the library's own warning.
    auto cut = Picture(cases[0].bytes);
    try {
        cut->Rotate(1);
        ADD_FAILURE();
    } catch (_JPEG_Error& e) {
        EXPECT_EQ(e.GetCode(), static_cast<std::uint32_t>(JWRN_JPEG_EOF));
        EXPECT_EQ(e.GetName(), "Premature end of JPEG file");
    }
}

TEST_F(JpegPictureTest, TruncatedDownloadsNeverReadPastTheirBytes)
{
    const Bytes whole = ReadFile(folder->Path("camera640.jpg"));
    // The lengths run from half the file, through one that lacks only the two-byte end marker,
    // down to cuts in the headers and a bare 3 bytes.
    for (std::size_t keep : {whole.size() / 2, whole.size() - 2, std::size_t(700), std::size_t(20), std::size_t(3)}) {
        SCOPED_TRACE(keep);
        auto picture = Picture(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(keep)));
        try {
            // Two outcomes are accepted: a full-width bitmap marked as damaged, or a library error
            // with a code when too little is left to start decoding.
            picture->Decode(1, 1);
            EXPECT_EQ(picture->GetWidth(), 640) << "a cut picture decodes with a padded end";
            EXPECT_TRUE(picture->IsDamaged());
        } catch (_JPEG_Error& e) {
            EXPECT_NE(e.GetCode(), 0u);
        }
        // A cut picture is never turned into a whole-looking one.
        const Bytes before(picture->GetData(), picture->GetData() + picture->GetLength());
        // Expected for each length, even where only the end marker is missing and the decoded
        // picture would look complete.
        EXPECT_THROW(picture->Rotate(1), _JPEG_Error);
        EXPECT_TRUE(Bytes(picture->GetData(), picture->GetData() + picture->GetLength()) == before);
        // Starts as null because the call may raise before setting it, and the pointer is freed
        // either way.
        std::uint8_t* block = nullptr;
        std::uint32_t length = 0;
        bool frees = false;
        try {
            picture->GetExifBlock(block, length, frees);
        } catch (_JPEG_Error&) {
        }
        std::free(block);
    }
}

TEST_F(JpegPictureTest, ExifBlockIsTheOneExiftoolExtracts)
{
    for (const char* file : {"camera.jpg", "camera640.jpg"}) {
        auto picture = Picture(ReadFile(folder->Path(file)));
        std::uint8_t* block = nullptr;
        std::uint32_t length = 0;
        bool frees = false;
        picture->GetExifBlock(block, length, frees);
        EXPECT_TRUE(frees);
        ASSERT_NE(block, nullptr);
        // With -b exiftool writes the raw block, so this is a byte comparison that also fixes
        // where the block begins and ends.
        EXPECT_TRUE(Bytes(block, block + length) == RunTool("exiftool", {"-b", "-EXIF", folder->QPath(file)})) << file;
        std::free(block);
    }

    // A first APP1 segment that is not EXIF (an XMP packet before the EXIF block) gives nothing.
    Bytes jpeg = ReadFile(folder->Path("camera640.jpg"));
    const std::string xmp = "http://ns.adobe.com/xap/1.0/";
    // The marker is followed by two placeholder bytes for the segment length, which is known only
    // once the rest has been added.
    Bytes segment = {0xFF, 0xE1, 0, 0};
    segment.insert(segment.end(), xmp.begin(), xmp.end());
    segment.push_back(0);
    const std::string packet = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
    segment.insert(segment.end(), packet.begin(), packet.end());
    // The length is stored high byte first and counts itself but not the marker, hence the minus
    // 2. This segment is 70 bytes long, so 68 is stored, as 0x00 and 0x44.
    segment[2] = static_cast<std::uint8_t>((segment.size() - 2) >> 8);
    segment[3] = static_cast<std::uint8_t>(segment.size() - 2);
    // Placed straight after the start marker, so it comes ahead of the camera's own EXIF segment.
    jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
    auto picture = Picture(jpeg);
    // The outputs start with values that are neither null nor zero, so the checks prove that the
    // call itself clears them when it finds no block.
    std::uint8_t* block = reinterpret_cast<std::uint8_t*>(1);
    std::uint32_t length = 99;
    bool frees = false;
    picture->GetExifBlock(block, length, frees);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_TRUE(frees);

    // No APP1 at all, and "exif" written in small letters followed by zero bytes only.
    auto plain = Picture(ReadFile(folder->Path("odd.jpg")));
    plain->GetExifBlock(block, length, frees);
    EXPECT_EQ(block, nullptr);
    // A start marker and one APP1 segment whose length of 8 covers the two length bytes, the four
    // letters and two zeros, so nothing follows the identifier.
    Bytes empty = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x08, 'e', 'x', 'i', 'f', 0, 0};
    const Bytes odd = ReadFile(folder->Path("odd.jpg"));
    // Skips the first two bytes of the other picture, because the start marker is already there.
    empty.insert(empty.end(), odd.begin() + 2, odd.end());
    auto zeros = Picture(empty);
    zeros->GetExifBlock(block, length, frees);
    EXPECT_EQ(block, nullptr);
}

}  // namespace
