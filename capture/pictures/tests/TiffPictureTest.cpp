// TIFF pictures: decoding at full and reduced size, the message of a refused layout, and
// rotation read back by tiffinfo, ImageMagick and exiftool.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cstring>
#include <memory>
#include <set>

#include "PictureTestSupport.h"
#include "TiffBuilder.h"
#include "errors/_w32_error.h"
#include "pictures/CDib24.h"
#include "pictures/CTiffFile.h"
#include "pictures/CTiffPicture.h"

using namespace dravik;
using namespace picturetest;

namespace {

// Several callers pass a temporary that is gone before the picture is decoded, so these tests rely
// on SetData keeping no pointer into bytes.
std::unique_ptr<CTiffPicture> TiffPicture(const Bytes& bytes)
{
    auto p = std::make_unique<CTiffPicture>();
    p->SetData(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return p;
}

Bytes Data(const CPicture& p) { return Bytes(p.GetData(), p.GetData() + p.GetLength()); }

// exiftool's warnings of a file, one per line.
std::set<std::string> Warnings(const QString& file)
{
    const std::string out = RunText("exiftool", {"-validate", "-warning", "-a", "-s3", file});
    std::set<std::string> lines;
    std::size_t start = 0;
    while (start < out.size()) {
        const std::size_t end = out.find('\n', start);
        const std::string line = out.substr(start, end - start);
        // "OK" is what the validation prints when it finds nothing; left in, a file without
        // warnings would not give an empty set.
        if (!line.empty() && line != "OK")
            lines.insert(line);
        // Without the test for npos, end + 1 would wrap to 0 and the loop would start again from
        // the top.
        start = end == std::string::npos ? out.size() : end + 1;
    }
    return lines;
}

TEST(TiffPicture, DecodesEveryRowAtFullAndReducedSize)
{
    struct Case {
        bool bigEndian;
        std::uint32_t width, height, rowsPerStrip;
    };
    // The sizes reach the uneven ends: 97 rows at 5 a strip leave 2 for the last one, 3 rows a
    // strip make 160 strips, and 17 rows at 17 a strip are a single one.
    for (const Case& c : {Case{false, 640, 480, 16}, Case{true, 640, 480, 3}, Case{false, 641, 97, 5},
                          Case{true, 33, 17, 17}}) {
        CameraTiffShape shape;
        shape.bigEndian = c.bigEndian;
        shape.width = c.width;
        shape.height = c.height;
        shape.rowsPerStrip = c.rowsPerStrip;
        shape.extras = false;
        auto picture = TiffPicture(MakeCameraTiff(shape).bytes);
        EXPECT_EQ(picture->GetWidth(), 372) << "the message area before the first decode";
        EXPECT_EQ(picture->GetHeight(), 50);
        for (int d : {1, 2, 4}) {
            SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "/" +
                         std::to_string(c.rowsPerStrip) + " 1/" + std::to_string(d));
            picture->Decode(1, d);
            const Image img = FromDib(*picture->GetBitmap());
            // Reduced sizes are rounded down: 641x97 at 1/4 gives 160x24. Each output pixel is the
            // source pixel at (x * d, y * d), taken as it is and not averaged, which is why the
            // bytes can be compared exactly.
            ASSERT_EQ(img.width, static_cast<int>(c.width) / d);
            ASSERT_EQ(img.height, static_cast<int>(c.height) / d);
            // Ends both loops at the first wrong pixel, so a bad decode reports one failure for
            // each size and not one for each pixel.
            bool same = true;
            for (int y = 0; y < img.height && same; ++y)
                for (int x = 0; x < img.width && same; ++x) {
                    std::uint8_t px[3];
                    TestPixel(x * d, y * d, px);
                    same = std::memcmp(img.Pixel(x, y), px, 3) == 0;
                    EXPECT_TRUE(same) << "pixel " << x << "," << y;
                }
            EXPECT_EQ(picture->GetImageWidth(), static_cast<int>(c.width));
            EXPECT_EQ(picture->GetOutputWidth(), img.width);
        }
    }
}

TEST(TiffPicture, RectanglesAndTheirLimits)
{
    CameraTiffShape shape;
    shape.rowsPerStrip = 7;
    shape.extras = false;
    auto picture = TiffPicture(MakeCameraTiff(shape).bytes);
    // The rectangle ends exactly at the picture's corner: 600 + 40 = 640 and 470 + 10 = 480. At 7
    // rows a strip it crosses from the strip with rows 469 to 475 into the last one, rows 476 to
    // 479, so its last pixel comes from another strip than its first.
    EXPECT_EQ(picture->DecodeRect(600, 470, 40, 10), 1);
    const Image img = FromDib(*picture->GetBitmap());
    std::uint8_t px[3];
    TestPixel(600, 470, px);
    EXPECT_EQ(std::memcmp(img.Pixel(0, 0), px, 3), 0);
    TestPixel(639, 479, px);
    EXPECT_EQ(std::memcmp(img.Pixel(39, 9), px, 3), 0);
    const CDib24* kept = picture->GetBitmap();
    // One column too far (641), one row too far (481) and an empty width. Each must be refused and
    // leave the bitmap of the last good decode in place.
    for (auto [x, y, w, h] : {std::tuple{601, 470, 40, 10}, std::tuple{0, 471, 1, 10}, std::tuple{0, 0, 0, 1}}) {
        try {
            picture->DecodeRect(x, y, w, h);
            ADD_FAILURE();
        } catch (_w32_error& e) {
            EXPECT_EQ(e.GetCode(), 87u);
        }
        EXPECT_EQ(picture->GetBitmap(), kept);
    }
}

TEST(TiffPicture, RefusedLayoutDrawsTheMessageAndCannotBeTurned)
{
    CameraTiffShape shape;
    shape.compression = 5;
    shape.extras = false;
    const Bytes bytes = MakeCameraTiff(shape).bytes;
    auto picture = TiffPicture(bytes);
    for (int d : {1, 2}) {
        picture->Decode(1, d);
        EXPECT_EQ(picture->GetBitmap(), nullptr);
        EXPECT_EQ(picture->GetMessage(), "This TIFF format has features that are not supported");
        EXPECT_EQ(picture->GetWidth(), 372);
        EXPECT_EQ(picture->GetHeight(), 50);
    }
    QImage canvas(400, 60, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    {
        QPainter dc(&canvas);
        dc.setPen(Qt::red);
        EXPECT_EQ(picture->Draw(dc, 0, 0, 0, 0, -1, -1), 1);
    }
    // Only pure red is counted, so softened letter edges add nothing, and the low bound asks for
    // visible text without depending on a certain font.
    int red = 0;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 380; ++x)
            red += canvas.pixelColor(x, y) == QColor(Qt::red);
    EXPECT_GT(red, 50) << "the two lines of text are drawn";
    // Column 379 lies past the reported width of 372, so the filled area is wider than GetWidth
    // says. The pixel at 390,55 has to keep the canvas colour.
    EXPECT_NE(canvas.pixelColor(379, 49), QColor(Qt::black)) << "the message area is filled";
    EXPECT_EQ(canvas.pixelColor(390, 55), QColor(Qt::black));
    // Turning it is refused with the text shown in its place, and the picture stays as taken.
    try {
        picture->Rotate(1);
        ADD_FAILURE();
    } catch (_kor_take_error& e) {
        EXPECT_EQ(e.GetCode(), 50u);
        EXPECT_EQ(e.GetName(), "This TIFF format has features that are not supported");
        EXPECT_EQ(e.GetContext(), "The picture was not turned: it stays as taken.");
    }
    EXPECT_TRUE(Data(*picture) == bytes);

    // A file that is not a TIFF at all is an error of the reader.
    const Bytes notTiff = {'I', 'I', 0, 42, 8, 0, 0, 0};
    auto other = TiffPicture(notTiff);
    EXPECT_ANY_THROW(other->Decode(1, 1));
}

// The parameter is the byte order, true for big-endian. Each test gets a fixture object and so a
// folder of its own.
class TiffRotation : public ::testing::TestWithParam<bool> {
protected:
    TempFolder folder;
};

TEST_P(TiffRotation, TurnedFileReadsBackInTheReferenceTools)
{
    RunTool("convert", {"-size", "160x120", "xc:blue", folder.QPath("thumb.jpg")});
    CameraTiffShape shape;
    shape.bigEndian = GetParam();
    shape.rowsPerStrip = 16;
    shape.thumbnail = ReadFile(folder.Path("thumb.jpg"));
    shape.pixelDimensions = false;  // sizes of the EXIF group are not TIFF fields
    const CameraTiff source = MakeCameraTiff(shape);
    WriteFile(folder.Path("source.tif"), source.bytes);
    // The source has to be free of warnings first; only then does the comparison after the turn
    // show what the rewrite added.
    const std::set<std::string> sourceWarnings = Warnings(folder.QPath("source.tif"));
    EXPECT_TRUE(sourceWarnings.empty())
        << RunText("exiftool", {"-validate", "-warning", "-a", "-G1", folder.QPath("source.tif")});

    for (int turns : {1, 3}) {
        SCOPED_TRACE(turns);
        auto picture = TiffPicture(source.bytes);
        picture->Rotate(turns);  // parses first: no decode yet
        const std::string out = turns == 1 ? "cw.tif" : "ccw.tif";
        WriteFile(folder.Path(out), Data(*picture));

        // tiffinfo reads IFD0 and stops at the thumbnail IFD, which has no strips of its own.
        int exitCode = 0;
        const Bytes infoBytes = RunTool("tiffinfo", {folder.QPath(out)}, &exitCode);
        const std::string info(infoBytes.begin(), infoBytes.end());
        // Width and length change places, and Rows/Strip equal to the new length means that all
        // strips were joined into one.
        EXPECT_NE(info.find("Image Width: 480 Image Length: 640"), std::string::npos) << info;
        EXPECT_NE(info.find("Rows/Strip: 640"), std::string::npos) << info;
        EXPECT_NE(info.find("Planar Configuration: single image plane"), std::string::npos) << info;

        // Pixels as ImageMagick turns them.
        const Bytes ours = RunTool("convert", {folder.QPath(out) + "[0]", "-depth", "8", "rgb:-"});
        const Bytes theirs = RunTool("convert", {folder.QPath("source.tif") + "[0]", "-rotate", turns == 1 ? "90" : "-90",
                                             "-depth", "8", "rgb:-"});
        EXPECT_EQ(ours.size(), 640u * 480 * 3);
        EXPECT_TRUE(ours == theirs) << "pixels differ";
        std::uint8_t topLeft[3];
        TestPixel(0, 0, topLeft);
        // Clockwise, the source's first pixel ends at the right of the top row, byte 479 * 3 =
        // 1437. Counterclockwise it ends at the left of the bottom row, byte 639 * 480 * 3 =
        // 920160.
        const std::size_t corner = turns == 1 ? 479 * 3 : std::size_t(639) * 480 * 3;
        EXPECT_EQ(std::memcmp(&ours[corner], topLeft, 3), 0) << "the source's top-left pixel";

        // The EXIF values, GPS and thumbnail resolve in the new layout.
        const QStringList tags = {"-n", "-s3", "-ExposureTime", "-FNumber", "-ISO", "-DateTimeOriginal", "-Software",
                                  "-GPSLatitude", "-GPSLatitudeRef", "-GPSProcessingMethod", "-InteropVersion"};
        EXPECT_EQ(RunText("exiftool", tags + QStringList{folder.QPath(out)}),
                  RunText("exiftool", tags + QStringList{folder.QPath("source.tif")}));
        EXPECT_TRUE(RunTool("exiftool", {"-b", "-ThumbnailImage", folder.QPath(out)}) == shape.thumbnail);
        EXPECT_EQ(Warnings(folder.QPath(out)), sourceWarnings);
        picture->Decode(1, 1);
        EXPECT_EQ(picture->GetWidth(), 480);
        EXPECT_EQ(picture->GetHeight(), 640);
    }
}

TEST_P(TiffRotation, PlainPictureIsCleanForTiffinfo)
{
    CameraTiffShape shape;
    shape.bigEndian = GetParam();
    shape.width = 641;
    shape.height = 97;
    shape.rowsPerStrip = 10;
    shape.extras = false;
    auto picture = TiffPicture(MakeCameraTiff(shape).bytes);
    picture->Decode(1, 2);
    // The picture was last decoded at 1/2, and Rotate decodes the turned file again at that
    // reduction: 97x641 becomes 48x320.
    picture->Rotate(3);
    EXPECT_EQ(picture->GetWidth(), 48) << "decoded again at 1/2";
    EXPECT_EQ(picture->GetHeight(), 320);
    WriteFile(folder.Path("plain.tif"), Data(*picture));
    const std::string info = RunText("tiffinfo", {"-s", folder.QPath("plain.tif")});
    EXPECT_NE(info.find("Image Width: 97 Image Length: 641"), std::string::npos) << info;
    EXPECT_NE(info.find("1 Strips:"), std::string::npos) << info;
    const Bytes pixels = RunTool("convert", {folder.QPath("plain.tif"), "-depth", "8", "rgb:-"});
    ASSERT_EQ(pixels.size(), 97u * 641 * 3);
    std::uint8_t px[3];
    TestPixel(640, 0, px);  // the top-right pixel becomes the top-left one
    EXPECT_EQ(std::memcmp(pixels.data(), px, 3), 0);
}

TEST_P(TiffRotation, OneStripAndAMovedMakerNote)
{
    CameraTiffShape shape;
    shape.bigEndian = GetParam();
    shape.rowsPerStrip = 7;
    shape.thumbnail = Bytes(64, 0x11);
    const CameraTiff source = MakeCameraTiff(shape);
    // Held in plain variables and not in a picture, so that offsets can be measured. The reader
    // works through these variables, so data has to be read afresh after Rotate, and the block is
    // freed here at the end.
    std::uint8_t* data = static_cast<std::uint8_t*>(std::malloc(source.bytes.size()));
    std::memcpy(data, source.bytes.data(), source.bytes.size());
    std::uint32_t length = static_cast<std::uint32_t>(source.bytes.size());
    CTiffFile file(data, length);
    file.Parse();
    std::uint32_t noteSize = 0;
    // Kept as an offset, since a pointer into the old block means nothing after the rewrite.
    const std::uint32_t oldNote = static_cast<std::uint32_t>(file.GetMakerNote(&noteSize) - data);

    file.Rotate(1);
    EXPECT_EQ(file.GetImageWidth(), 480u);
    EXPECT_EQ(file.GetImageLength(), 640u);
    EXPECT_EQ(file.GetRowsPerStrip(), 640u);
    EXPECT_EQ(file.GetStripCount(), 1u);
    EXPECT_EQ(file.GetStripByteCount(0), 921600u);
    EXPECT_EQ(file.GetDateTimeOriginal().value(), "2026:12:14 10:20:30");
    EXPECT_EQ(file.GetSoftware().value(), "Firmware 1.07");

    const std::uint8_t* note = file.GetMakerNote(&noteSize);
    ASSERT_NE(note, nullptr);
    const std::uint32_t newNote = static_cast<std::uint32_t>(note - data);
    EXPECT_NE(newNote, oldNote);
    // The note's IFD, 8 bytes in: the text entry moved with the note, entry 256 was copied.
    const CTiffIfd noteIfd(TiffBlock(data, length), newNote + 8);
    EXPECT_EQ(noteIfd.Find(1)->Text(), "NoteText123");
    // The entry's offset counts from the start of the file, not of the note, and its data lies
    // outside the note. Moving the note alone would leave it pointing at an old position, so the
    // data has to be copied along and the offset rewritten.
    const CTiffEntry outside = *noteIfd.Find(256);
    ASSERT_EQ(outside.Count(), source.noteData.size());
    EXPECT_TRUE(Bytes(data + outside.Offset(), data + outside.Offset() + outside.Count()) == source.noteData);
    EXPECT_GE(outside.Offset(), newNote + noteSize) << "behind the note";
    std::free(data);
}

TEST_P(TiffRotation, AFailedRewriteLeavesTheBlock)
{
    CameraTiffShape shape;
    shape.bigEndian = GetParam();
    shape.extras = false;
    const Bytes bytes = MakeCameraTiff(shape).bytes;
    auto picture = TiffPicture(bytes);
    try {
        // A half turn is refused with code 87, and the bytes stay as they were.
        picture->Rotate(2);
        ADD_FAILURE();
    } catch (_w32_error& e) {
        EXPECT_EQ(e.GetCode(), 87u);
    }
    EXPECT_TRUE(Data(*picture) == bytes);
    // Strips shorter than the picture says: the rewrite runs out of room and changes nothing.
    Bytes cut = bytes;
    std::uint8_t* data = static_cast<std::uint8_t*>(std::malloc(cut.size()));
    std::memcpy(data, cut.data(), cut.size());
    std::uint32_t length = static_cast<std::uint32_t>(cut.size());
    CTiffFile file(data, length);
    file.Parse();
    // The counts of 30 strips do not fit in the entry, so Offset leads to the array itself, and
    // writing there changes the first count.
    const std::uint32_t countsAt = file.Ifds()[0].Find(279)->Offset();
    TiffBuilder b(shape.bigEndian);
    // The builder only lends its byte order. 1920 replaces 30720, so the strip data no longer
    // covers the rows the picture claims.
    const Bytes small = b.U32(3 * 640);
    std::memcpy(data + countsAt, small.data(), 4);  // first strip: one row instead of 16
    // Taken after the damage: the refused rewrite must leave exactly this state.
    const Bytes before(data, data + length);
    try {
        file.Rotate(1);
        ADD_FAILURE();
    } catch (_w32_error& e) {
        EXPECT_EQ(e.GetCode(), 1734u);
    }
    EXPECT_TRUE(Bytes(data, data + length) == before);
    std::free(data);
}

// Names the runs by byte order; without this gtest would number them 0 and 1.
INSTANTIATE_TEST_SUITE_P(ByteOrders, TiffRotation, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "BigEndian" : "LittleEndian"; });

}  // namespace
