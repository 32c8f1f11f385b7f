// The application's picture object over real files: opening, saving in every format (read
// back by ImageMagick, djpeg and tiffinfo), colour-mode rules, edits with one-step undo, safe
// saves under injected failures, damaged files, thumbnails and the loading helpers.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "CFileSaveDlg.h"
#include "CQLApp.h"
#include "CQLImage.h"
#include "CQLThumbnail.h"
#include "CSaveTargetCheck.h"
#include "FaultyFileSystem.h"
#include "LumbraTestSupport.h"
#include "PictureDataOffset.h"
#include "PictureHelpers.h"
#include "Image/CComDiskFile.h"
#include "Image/CComImage.h"
#include "Image/CameraJpeg.h"
#include "Image/CMemoryFile.h"
#include "Image/CImageException.h"
#include "Image/CPictureInfoRecord.h"
#include "Image/ImageFormat.h"
#include "Win32/CException.h"
#include "Win32/IFileSystem.h"
#include "files/WholeFile.h"
#include "testing/FileFixtures.h"
#include "testing/Privileges.h"

using namespace lumbratest;

namespace {

// Runs f; a library error fails the test with its description.
template <class F>
bool Done(F f)
{
    try {
        f();
        return true;
    } catch (CException* e) {
        ADD_FAILURE() << e->Describe();
        e->Delete();
        return false;
    }
}

std::string Bytes(const std::string& path)
{
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<missing>");
}

void Write(const std::string& path, const std::string& bytes)
{
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes.data(), qint64(bytes.size()));
}

// Pixel difference of two pictures as ImageMagick counts it (0: identical).
long Difference(const std::string& a, const std::string& b, int fuzzPercent = 0)
{
    const std::string out = Sh("compare -metric AE -fuzz " + std::to_string(fuzzPercent) + "% " + Quote(a) + " " +
                                Quote(b) + " null: 2>&1");
    try {
        return std::stol(out);
    } catch (...) {
        return -1;
    }
}

std::string Identify(const std::string& format, const std::string& path)
{
    return Sh("identify -format '" + format + "' " + Quote(path + "[0]") + " 2>&1");
}

class PictureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(res.loaded);
        ASSERT_TRUE(dir.isValid());
        app.m_settings.makeThumb = 1;
        jpg = Path("p.jpg");
        tif = Path("p.tif");
        bmp = Path("p.bmp");
        // A 64 x 48 picture with colour everywhere.
        ASSERT_EQ(Sh("convert -size 64x48 gradient:red-blue -swirl 90 -depth 8 -type TrueColor " + Quote(Path("src.ppm")) +
                      " && cjpeg -quality 90 -outfile " + Quote(jpg) + " " + Quote(Path("src.ppm")) +
                      " && convert " + Quote(Path("src.ppm")) + " -compress none " + Quote(tif) + " && convert " +
                      Quote(Path("src.ppm")) + " -type TrueColor BMP3:" + Quote(bmp) + " && echo ok"),
                  "ok");
    }
    std::string Path(const std::string& name) const { return dir.filePath(QString::fromStdString(name)).toStdString(); }
    std::unique_ptr<CQLImage> Opened(const std::string& path, int mode = 1)
    {
        auto picture = std::make_unique<CQLImage>(1, mode);
        EXPECT_TRUE(picture->Open(path, TRUE));
        return picture;
    }
    QStringList Files() const { return QDir(dir.path()).entryList(QDir::Files, QDir::Name); }

    ResourcesInstalled res;
    CQLApp app;
    QTemporaryDir dir;
    std::string jpg, tif, bmp;
};

}  // namespace

TEST_F(PictureTest, OpensEachFormatAsItsOwnAndReadsItsSizeAndMode)
{
    struct Case {
        std::string path;
        PictureFormat format;
        PictureColorMode mode;
    };
    for (const Case& c : {Case{jpg, 1, 8}, Case{tif, 2, 8}, Case{bmp, 3, 8}}) {
        auto picture = Opened(c.path);
        ASSERT_NE(picture->m_pImage, nullptr) << c.path;
        EXPECT_EQ(picture->GetFileFormat(), c.format) << c.path;
        EXPECT_EQ(picture->GetColorMode(), c.mode) << c.path;
        EXPECT_TRUE(picture->IsTrueColor());
        int w = 0, h = 0;
        picture->GetSize(&w, &h);
        EXPECT_EQ(w, 64);
        EXPECT_EQ(h, 48);
        EXPECT_EQ(picture->GetFileName(), QFileInfo(QString::fromStdString(c.path)).fileName().toStdString());
        EXPECT_EQ(picture->GetTitle(), picture->GetFileName());
        EXPECT_FALSE(picture->IsMemoryStream());
    }
}

TEST_F(PictureTest, SaveAsWritesEveryFormatThatTheToolsReadBack)
{
    auto picture = Opened(tif);
    struct Case {
        PictureFormat format;
        const char* name;
        const char* magick;  // ImageMagick's format name
        int fuzz;            // JPEG loses a little
    };
    for (const Case& c : {Case{1, "out.jpg", "JPEG", 12}, Case{2, "out.tif", "TIFF", 0}, Case{3, "out.bmp", "BMP3", 0}}) {
        const std::string out = Path(c.name);
        const int quality = 95;
        ASSERT_TRUE(Done([&] { picture->SaveAs(out, FALSE, &c.format, &quality, nullptr, nullptr); }));
        EXPECT_EQ(Identify("%m %wx%h", out), std::string(c.magick) + " 64x48") << c.name;
        const long diff = Difference(tif, out, c.fuzz);
        EXPECT_GE(diff, 0) << c.name;
        EXPECT_LE(diff, c.fuzz ? 64 * 48 / 20 : 0) << c.name;
        EXPECT_EQ(picture->m_strPath, tif) << "a copy leaves the picture's file alone";
    }
    EXPECT_EQ(Sh("djpeg -pnm " + Quote(Path("out.jpg")) + " | head -c 2"), "P6");
    EXPECT_NE(Sh("tiffinfo " + Quote(Path("out.tif")) + " 2>&1").find("Image Width: 64 Image Length: 48"), std::string::npos);
    // X3K holds 768 x 480 RGB: the picture is fitted in and framed, and opens again as X3K.
    const PictureFormat x3k = 4;
    ASSERT_TRUE(Done([&] { picture->SaveAs(Path("out.x3k"), FALSE, &x3k, nullptr, nullptr, nullptr); }));
    CQLImage again(1, 2);
    ASSERT_TRUE(again.Open(Path("out.x3k"), TRUE));
    EXPECT_EQ(again.GetFileFormat(), 4);
    EXPECT_EQ(again.GetColorMode(), 8);
    // No temporary file is left beside the results.
    EXPECT_EQ(Files(), (QStringList{"out.bmp", "out.jpg", "out.tif", "out.x3k", "p.bmp", "p.jpg", "p.tif", "src.ppm"}));
}

TEST_F(PictureTest, SaveAsBecomingCurrentTakesOverTheNewFileAndSaveRewritesIt)
{
    auto picture = Opened(jpg);
    ASSERT_TRUE(picture->Flip(0));
    const PictureFormat bmpFormat = 3;
    ASSERT_TRUE(Done([&] { picture->SaveAs(Path("new.bmp"), TRUE, &bmpFormat, nullptr, nullptr, nullptr); }));
    EXPECT_EQ(picture->m_strPath, Path("new.bmp"));
    EXPECT_EQ(picture->GetFileFormat(), 3);
    EXPECT_EQ(picture->m_pUndoImage, nullptr) << "nothing to undo after a save";
    ASSERT_TRUE(picture->Flip(0));
    ASSERT_NE(picture->m_pUndoImage, nullptr);
    ASSERT_TRUE(Done([&] { picture->Save(); }));
    EXPECT_EQ(picture->m_pUndoImage, nullptr) << "nothing to undo after Save";
    // Flipped twice: the source's pixels again (as the JPEG decodes them).
    EXPECT_LE(Difference(Path("new.bmp"), jpg, 8), 64 * 48 / 50);
    EXPECT_EQ(Identify("%m", Path("new.bmp")), "BMP3");
}

TEST_F(PictureTest, AdjustColorModeTableAndWhatTheFilesHold)
{
    struct Case {
        PictureFormat format;
        PictureColorMode in, out;
    };
    const Case table[] = {{1, 1, 8}, {1, 5, 8}, {1, 6, 8}, {1, 4, 4}, {1, 2, 2}, {3, 2, 4}, {3, 3, 5}, {3, 1, 1},
                          {3, 8, 8}, {4, 1, 8}, {4, 4, 8}, {2, 2, 2}, {2, 3, 3}, {0, 6, 6}};
    for (const Case& c : table)
        EXPECT_EQ(CQLImage::AdjustColorMode(c.format, c.in), c.out) << c.format << "/" << c.in;
    EXPECT_EQ(CQLImage::ColorModeToPixelType(6), 5);
    EXPECT_EQ(CQLImage::ColorModeToPixelType(0), -1);
    EXPECT_EQ(CQLImage::FormatToLibrary(4), 3);
    EXPECT_EQ(CQLImage::FormatToLibrary(7), -1);

    auto picture = Opened(tif);
    // A JPEG asked for bilevel is written as 24-bit colour.
    const PictureFormat jpeg = 1, bitmap = 3;
    const PictureColorMode bilevel = 1, grey16 = 2;
    ASSERT_TRUE(Done([&] { picture->SaveAs(Path("bilevel.jpg"), FALSE, &jpeg, nullptr, &bilevel, nullptr); }));
    EXPECT_EQ(Identify("%[channels]", Path("bilevel.jpg")), "srgb");
    // A BMP asked for 16 greys holds 256 greys.
    ASSERT_TRUE(Done([&] { picture->SaveAs(Path("grey.bmp"), FALSE, &bitmap, nullptr, &grey16, nullptr); }));
    EXPECT_EQ(Identify("%[bit-depth] %[type]", Path("grey.bmp")), "8 Grayscale");
    EXPECT_EQ(int(Bytes(Path("grey.bmp"))[28]), 8) << "8 bits a pixel";
    CQLImage grey(1, 2);
    ASSERT_TRUE(grey.Open(Path("grey.bmp"), TRUE));
    EXPECT_EQ(grey.GetColorMode(), 4);
}

TEST_F(PictureTest, UndoFlipFlopsBetweenTheLastTwoPictures)
{
    auto picture = Opened(bmp);
    CComImage* original = picture->m_pImage;
    ASSERT_TRUE(picture->Rotate(0));
    CComImage* once = picture->m_pImage;
    int w = 0, h = 0;
    picture->GetSize(&w, &h);
    EXPECT_EQ(w, 48);
    EXPECT_EQ(h, 64);
    EXPECT_EQ(picture->m_pUndoImage, original);
    ASSERT_TRUE(picture->Rotate(0));
    CComImage* twice = picture->m_pImage;
    EXPECT_EQ(picture->m_pUndoImage, once) << "one level: the original is gone";
    picture->SwapUndo();
    EXPECT_EQ(picture->m_pImage, once);
    picture->SwapUndo();
    EXPECT_EQ(picture->m_pImage, twice);
    picture->GetSize(&w, &h);
    EXPECT_EQ(w, 64);
    // Crop and resize tell the new size.
    ASSERT_TRUE(picture->Crop(ImageRect{4, 4, 20, 14}));
    picture->GetSize(&w, &h);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 10);
    ASSERT_TRUE(picture->Resize(ImageRect{0, 0, 32, 20}));
    picture->GetSize(&w, &h);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 20);
    // Revert reads the file again and drops the undo image.
    ASSERT_TRUE(picture->Reload());
    picture->GetSize(&w, &h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(picture->m_pUndoImage, nullptr);
}

TEST_F(PictureTest, ResolutionFallsBackTo144LoadedAnd72Otherwise)
{
    // A JPEG whose JFIF density is 0 dots per inch: no resolution.
    std::string bytes = Bytes(jpg);
    ASSERT_EQ(bytes.substr(6, 5), std::string("JFIF\0", 5));
    bytes[13] = 1;
    bytes.replace(14, 4, std::string(4, '\0'));
    Write(Path("nores.jpg"), bytes);
    struct Case {
        int mode;
        int want;
    };
    for (const Case& c : {Case{1, 144}, Case{2, 72}}) {
        auto picture = Opened(Path("nores.jpg"), c.mode);
        int x = 0, y = 0;
        picture->GetResolution(&x, &y);
        EXPECT_EQ(x, c.want) << c.mode;
        EXPECT_EQ(y, c.want) << c.mode;
    }
}

TEST_F(PictureTest, AFailedSaveLeavesTheOriginalAndNoTemporary)
{
    struct Case {
        FaultyFileSystem::Op op;
        int nth;
        const char* step;
    };
    // The rename is the whole-file writer's: failed through its seam (None).
    const Case cases[] = {{FaultyFileSystem::WriteOp, 1, "write"},
                          {FaultyFileSystem::SyncOp, 1, "sync"},
                          {FaultyFileSystem::None, 1, "rename"}};
    zel::files::PlacingCalls failingRename;
    failingRename.renameat2 = [](int, const char*, int, const char*, unsigned) {
        errno = ENOSPC;
        return -1;
    };
    const std::string before = Bytes(jpg);
    const QStringList files = Files();
    for (const Case& c : cases) {
        for (int kind = 0; kind < 3; ++kind) {
            auto picture = Opened(jpg);
            ASSERT_TRUE(picture->Flip(1));
            FaultyFileSystem fs;
            bool failed = false;
            {
                FileSystemScope scope(fs);
                fs.FailAt(c.op, c.nth, ENOSPC);
                zel::files::setPlacingCalls(c.op == FaultyFileSystem::None ? &failingRename : nullptr);
                try {
                    if (kind == 0) {
                        picture->Save();
                    } else if (kind == 1) {
                        picture->SaveAs(jpg, TRUE, nullptr, nullptr, nullptr, nullptr);
                    } else {
                        EmbedThumbnail(jpg);
                    }
                } catch (CException* e) {
                    e->Delete();
                    failed = true;
                }
                zel::files::setPlacingCalls(nullptr);
            }
            EXPECT_TRUE(failed) << c.step << " " << kind;
            EXPECT_EQ(Bytes(jpg), before) << c.step << " " << kind;
            EXPECT_EQ(Files(), files) << c.step << " " << kind;
            EXPECT_NE(picture->m_pUndoImage, nullptr) << "the picture is unchanged after a failed save";
        }
    }
    // A new target that fails leaves no file under its name.
    auto picture = Opened(jpg);
    FaultyFileSystem fs;
    {
        FileSystemScope scope(fs);
        fs.FailAt(FaultyFileSystem::SyncOp, 1, EIO);
        const PictureFormat tiff = 2;
        EXPECT_THROW(
            {
                try {
                    picture->SaveAs(Path("fresh.tif"), TRUE, &tiff, nullptr, nullptr, nullptr);
                } catch (CException* e) {
                    e->Delete();
                    throw 1;
                }
            },
            int);
    }
    EXPECT_EQ(Files(), files);
    EXPECT_EQ(picture->m_strPath, jpg);
}

TEST_F(PictureTest, ThumbnailsAreWrittenOnlyWhenTheProfileAllowsIt)
{
    const std::string before = Bytes(jpg);
    app.m_settings.makeThumb = 1;
    {
        CQLThumbnail thumb(1, 0);
        int opened = 0;
        ASSERT_TRUE(Done([&] { opened = thumb.Open(jpg, FALSE); }));
        ASSERT_TRUE(opened);
        EXPECT_FALSE(thumb.HasImage());
        EXPECT_EQ(Bytes(jpg), before) << "MAKE_THUMB 1 never writes into a file";
    }
    app.m_settings.makeThumb = 0;
    {
        CQLThumbnail thumb(1, 0);
        int opened = 0;
        ASSERT_TRUE(Done([&] { opened = thumb.Open(jpg, TRUE); }));
        ASSERT_TRUE(opened);
        EXPECT_FALSE(thumb.HasImage()) << "the no-embed flag keeps the file";
        EXPECT_EQ(Bytes(jpg), before);
    }
    {
        CQLThumbnail thumb(1, 0);
        int opened = 0;
        ASSERT_TRUE(Done([&] { opened = thumb.Open(jpg, FALSE); }));
        ASSERT_TRUE(opened);
        ASSERT_TRUE(thumb.HasImage());
        int w = 0, h = 0;
        thumb.GetSize(&w, &h);
        EXPECT_LE(w, 80);
        EXPECT_LE(h, 60);
        EXPECT_EQ(thumb.GetName(), "p.jpg");
        EXPECT_EQ(thumb.GetTitle(), "p.jpg");
        EXPECT_TRUE(thumb.GetDateText().empty()) << "no time in the file: no date";
        EXPECT_EQ(thumb.GetTime(), 0);
    }
    EXPECT_NE(Bytes(jpg), before);
    // The tools still read the picture, and the picture is the same.
    EXPECT_EQ(Difference(jpg, Path("src.ppm"), 12) <= 64 * 48 / 20, true);
    EXPECT_EQ(Files().size(), 4) << "no temporary left";
    // BMP files hold no thumbnail: nothing written.
    const std::string bmpBefore = Bytes(bmp);
    bool embedded = true;
    EXPECT_TRUE(Done([&] { embedded = EmbedThumbnail(bmp); }));
    EXPECT_FALSE(embedded);
    EXPECT_EQ(Bytes(bmp), bmpBefore);
}

TEST_F(PictureTest, CameraThumbnailsAreNamedByTheirNumber)
{
    // A camera picture arrives as a stream; its name is string 705 with its number.
    CComDiskFile source(jpg.c_str());
    CQLThumbnail thumb(0, 1);
    ASSERT_TRUE(thumb.Load(7, LoadFileToMemory(&source)));
    EXPECT_EQ(thumb.GetName(), "PIC0007") << "zero-padded, so that name order is camera order";
    EXPECT_EQ(thumb.GetTitle(), "PIC0007");
    EXPECT_TRUE(thumb.IsMemoryStream());
    EXPECT_TRUE(thumb.GetDateText().empty());
    CQLImage::PictureSummary summary;
    thumb.GetSummary(summary);
    EXPECT_EQ(summary.location, "Camera picture 7");
    EXPECT_EQ(summary.fileSize, -1);
    EXPECT_EQ(summary.width, 64);
    EXPECT_EQ(summary.format, 1);
}

// Where the pixel data begin, found independently: behind the last start-of-scan header of
// a baseline JPEG (an embedded thumbnail's scan comes before it; coded data never hold FF DA).
long LastScanData(const std::string& bytes, size_t from = 0)
{
    const size_t sos = bytes.rfind("\xFF\xDA");
    if (sos == std::string::npos || sos < from || sos + 4 > bytes.size())
        return -1;
    return long(sos + 2 + ((uint8_t(bytes[sos + 2]) << 8) | uint8_t(bytes[sos + 3])));
}

uint32_t LittleAt(const std::string& bytes, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | uint8_t(bytes[at + i]);
    return v;
}

// The information's data offset is where the picture's pixel data begin in its file (a
// BMP's pixel rows, a TIFF's first strip as exiftool reads it, a JPEG's scan data behind its
// segments and embedded thumbnail, an X3K's behind its header), for camera bytes in memory
// too; not the picture's length. A file whose header stops early has none to show.
TEST_F(PictureTest, TheSummarysDataOffsetIsWhereThePixelsBeginInTheFile)
{
    const std::string palette = Path("palette.bmp");
    const std::string strips = Path("strips.tif");
    const std::string x3k = Path("p.x3k");
    ASSERT_EQ(Sh("convert " + Quote(Path("src.ppm")) + " -colors 16 -type Palette BMP3:" + Quote(palette) +
                 " && convert " + Quote(Path("src.ppm")) + " -compress none -define tiff:rows-per-strip=7 " +
                 Quote(strips) + " && echo ok"),
              "ok");
    {
        auto picture = Opened(jpg);
        const PictureFormat format = 4;
        const ImageRect rect{0, 0, 768, 480};
        ASSERT_TRUE(Done([&] { picture->SaveAs(x3k, FALSE, &format, nullptr, nullptr, &rect); }));
    }
    // The program's own JPEG with an embedded thumbnail (a scan of its own inside APP0).
    const std::string withThumb = Path("thumb.jpg");
    app.m_settings.makeThumb = 0;
    {
        auto picture = Opened(jpg);
        const PictureFormat format = 1;
        ASSERT_TRUE(Done([&] { picture->SaveAs(withThumb, FALSE, &format, nullptr, nullptr, nullptr); }));
    }
    app.m_settings.makeThumb = 1;
    const std::string thumbBytes = Bytes(withThumb);
    ASSERT_NE(thumbBytes.find("\xFF\xDA"), thumbBytes.rfind("\xFF\xDA")) << "two scans: thumbnail and picture";

    auto firstStrip = [&](const std::string& path) {
        return std::stol(Sh("exiftool -s3 -n -StripOffsets " + Quote(path)));
    };
    const std::string x3kBytes = Bytes(x3k);
    const uint32_t x3kStart = uint32_t(uint8_t(x3kBytes[56])) << 24 | uint32_t(uint8_t(x3kBytes[57])) << 16 |
                              uint32_t(uint8_t(x3kBytes[58])) << 8 | uint8_t(x3kBytes[59]);
    struct Case {
        std::string path;
        long offset;
    };
    const Case cases[] = {
        {bmp, long(LittleAt(Bytes(bmp), 10))},
        {palette, long(LittleAt(Bytes(palette), 10))},
        {tif, firstStrip(tif)},
        {strips, firstStrip(strips)},
        {jpg, LastScanData(Bytes(jpg))},
        {withThumb, LastScanData(thumbBytes)},
        {x3k, LastScanData(x3kBytes, x3kStart)},
    };
    for (const Case& c : cases) {
        ASSERT_GT(c.offset, 0) << c.path;
        for (int mode : {1, 0}) {
            auto picture = Opened(c.path, mode);
            CQLImage::PictureSummary summary;
            picture->GetSummary(summary);
            EXPECT_EQ(summary.dataOffset, c.offset) << c.path << " mode " << mode;
        }
    }
    EXPECT_EQ(LittleAt(Bytes(palette), 10), 54u + 4 * 16) << "header, then sixteen colours";

    // Camera bytes in memory: the same place as in the file they came from.
    CComDiskFile source(withThumb.c_str());
    CQLThumbnail camera(0, 1);
    ASSERT_TRUE(camera.Load(3, LoadFileToMemory(&source)));
    CQLImage::PictureSummary summary;
    camera.GetSummary(summary);
    EXPECT_EQ(summary.dataOffset, LastScanData(thumbBytes));

    // Headers that stop early, or point outside the file, tell nothing.
    const std::string jpeg = Bytes(jpg);
    const struct {
        std::string bytes;
        const char* what;
    } damaged[] = {
        {jpeg.substr(0, size_t(LastScanData(jpeg)) - 3), "a JPEG cut inside its scan header"},
        {jpeg.substr(0, 20), "a JPEG cut in its first segment"},
        {Bytes(bmp).substr(0, 40), "a BMP cut in its header"},
        {Bytes(tif).substr(0, 16), "a TIFF cut before its directory"},
        {std::string("BM\x10\0\0\0\0\0\0\0\xFF\xFF\xFF\x7F", 14) + std::string(60, '\0'), "a BMP offset beyond the file"},
    };
    for (const auto& d : damaged) {
        EXPECT_EQ(PictureDataOffsetOfMemory(d.bytes.data(), long(d.bytes.size())), 0) << d.what;
        const std::string path = Path("damaged.bin");
        Write(path, d.bytes);
        EXPECT_EQ(PictureDataOffsetOfFile(path), 0) << d.what;
    }
    EXPECT_EQ(PictureDataOffsetOfFile(Path("missing.jpg")), 0);
    EXPECT_EQ(PictureDataOffsetOfFile(dir.path().toStdString()), 0) << "a folder is no picture";
}

TEST_F(PictureTest, CameraTemplatePicturesAreNamedAsTemplates)
{
    // A camera picture whose information block says it is a template is named with string
    // 727 and its number; any other type of block keeps the picture name of string 705.
    struct Case {
        const char* type;
        const char* name;
    };
    for (const Case& c : {Case{"TMPL", "TMPL0012"}, Case{"TMP", "PIC0012"}, Case{"NORM", "PIC0012"}}) {
        // A TIFF file keeps the block as it stands (a JPEG written here is marked as the
        // program's own).
        const std::string marked = Path(std::string("marked-") + c.type + ".tif");
        {
            auto picture = Opened(jpg);
            CPictureInfoRecord record(picture->m_pImage);
            record.EnsureBlock();
            ASSERT_TRUE(record.SetType(c.type));
            record.WriteBack();
            const PictureFormat tiff = 2;
            ASSERT_TRUE(Done([&] { picture->SaveAs(marked, FALSE, &tiff, nullptr, nullptr, nullptr); }));
        }
        CComDiskFile source(marked.c_str());
        CQLThumbnail thumb(0, 1);
        ASSERT_TRUE(thumb.Load(12, LoadFileToMemory(&source))) << c.type;
        EXPECT_EQ(thumb.GetName(), c.name) << c.type;
        EXPECT_EQ(thumb.GetTitle(), c.name) << c.type;
    }
}

TEST_F(PictureTest, DamagedFilesGiveOneBoxAndNoPicture)
{
    QDir(dir.path()).mkdir("folder");
    const std::string jpeg = Bytes(jpg), tiff = Bytes(tif), bitmap = Bytes(bmp);
    struct Case {
        const char* name;
        std::string bytes;
        bool isFolder = false;
    };
    std::vector<Case> cases = {
        {"short.jpg", jpeg.substr(0, jpeg.size() / 2)},
        {"short.tif", tiff.substr(0, tiff.size() / 2)},
        {"short.bmp", bitmap.substr(0, bitmap.size() / 2)},
        {"header.jpg", jpeg.substr(0, 2) + std::string(40, '\x55') + jpeg.substr(42)},
        {"header.tif", tiff.substr(0, 4) + std::string("\xff\xff\xff\x7f") + tiff.substr(8)},
        {"header.bmp", bitmap.substr(0, 10) + std::string("\xff\xff\xff\x7f") + bitmap.substr(14)},
        {"text.jpg", "this is only text\n"},
        {"empty.jpg", ""},
        {"zeros.tif", std::string(4, '\0')},
        {"folder", "", true},
    };
    for (Case& c : cases) {
        const std::string path = Path(c.name);
        if (!c.isFolder)
            Write(path, c.bytes);
        const std::string before = c.isFolder ? std::string() : Bytes(path);
        BoxRecorder boxes;
        std::unique_ptr<CQLImage> picture(LoadPictureFromFile(path, 1, true, true));
        EXPECT_EQ(picture, nullptr) << c.name;
        EXPECT_EQ(boxes.boxes.size(), 1u) << c.name;
        if (!c.isFolder) {
            EXPECT_EQ(Bytes(path), before) << c.name;
        }
    }
}

TEST_F(PictureTest, OpenOfATextFileAnswersFalseAndChangesNothing)
{
    Write(Path("note.txt"), "hello");
    auto picture = Opened(jpg);
    CComImage* image = picture->m_pImage;
    EXPECT_FALSE(picture->Open(Path("note.txt"), TRUE));
    EXPECT_EQ(picture->m_strPath, jpg);
    EXPECT_EQ(picture->m_pImage, image);
}

TEST_F(PictureTest, DuplicateAndCopiedPixels)
{
    auto picture = Opened(bmp);
    std::unique_ptr<CQLImage> copy(picture->Duplicate());
    ASSERT_NE(copy->m_pImage, nullptr);
    EXPECT_TRUE(copy->m_strPath.empty());
    EXPECT_TRUE(copy->IsMemoryStream());
    int w = 0, h = 0;
    copy->GetSize(&w, &h);
    EXPECT_EQ(w, 64);
    const QImage part = picture->CreateBitmap(ImageRect{10, 5, 15, 10});
    ASSERT_EQ(part.size(), QSize(5, 5));
    const QImage whole(QString::fromStdString(bmp));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(part.pixel(x, y) & 0xFFFFFF, whole.pixel(10 + x, 5 + y) & 0xFFFFFF) << x << "," << y;
}

TEST(SaveDialogRules, ExtensionsOfTheResult)
{
    ResourcesInstalled res;
    ASSERT_TRUE(res.loaded);
    struct Case {
        const char* path;
        int type;
        const char* want;
    };
    const Case table[] = {
        {"/p/name", 1, "/p/name.JPG"},
        {"/p/name.", 1, "/p/name..JPG"},
        {"/p/name.jpg", 2, "/p/name.jpg"},
        {"/p.d/name", 2, "/p.d/name.TIF"},
        {"/p/name", 0, "/p/name.???"},
        {"/p/a.b.c", 4, "/p/a.b.c"},
    };
    for (const Case& c : table)
        EXPECT_EQ(CFileSaveDlg::WithExtension(c.path, c.type), c.want) << c.path;
}

// The question the saves ask before they write (Save on a read-only file, the sheet's and the
// download's targets, the folder dialog's overwrite check): a file read-only for this user
// counts as read-only, as the writer would refuse it; the thumbnail's protected attribute stays
// the file's own read-only bit. The second user (in a child) asks about another owner's files
// in a folder they share.
TEST(ReadOnlyForSave, AFileThisUserMayNotWriteIsReadOnlyForTheSave)
{
    ResourcesInstalled res;
    ASSERT_TRUE(res.loaded);
    zel::testing::BuildFolder folder("lumbra-read-only");
    ASSERT_FALSE(folder.path().empty());
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    struct Row {
        const char* name;
        uid_t owner;
        mode_t mode;
        bool forSave, attribute;
    };
    const Row rows[] = {
        {"a read-only file", 0, 0444, true, true},
        {"its own file", 0, 0644, false, false},
        {"another owner's 0644 file", zel::testing::kOtherUid, 0644, true, false},
        {"another owner's 0664 file of the shared group", zel::testing::kOtherUid, 0664, false, false},
        {"another owner's 0666 file", zel::testing::kOtherUid, 0666, false, false},
    };
    if (::geteuid() != 0)
        ZEL_SKIP_CHECK() << "another user's files are made by chown as root";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = folder.at("picture.jpg");
        zel::testing::putFile(path, "bytes");
        ASSERT_EQ(::chown(path.c_str(), row.owner ? row.owner : zel::testing::kSecondUid, zel::testing::kSharedGid), 0);
        ASSERT_EQ(::chmod(path.c_str(), row.mode), 0);
        const zel::testing::OtherUserRun run = zel::testing::asSecondUser([&] {
            std::string said = std::string(IsReadOnlyForSave(path) ? "read-only" : "writable") + "," +
                               (IsReadOnlyFile(path) ? "attribute" : "no attribute");
            // The folder commands' check just before a picture is written there (replacing
            // agreed): a read-only target gives 415 and the folder dialog again.
            BoxRecorder boxes;
            bool chosenAgain = false;
            CSaveTargetCheck check(folder.path() + "/", true, [&]() -> std::optional<std::string> {
                chosenAgain = true;
                return std::nullopt;
            });
            const std::string settled = check.Settle("picture.jpg");
            said += settled.empty() ? ",refused" : ",settled";
            for (const auto& box : boxes.boxes)
                said += "," + box.text;
            if (chosenAgain)
                said += ",chosen again";
            return said;
        });
        ASSERT_TRUE(run.ran) << run.text;
        const std::string refusal = ",refused," + path + " is read-only. Choose another folder.,chosen again";
        EXPECT_EQ(run.text, std::string(row.forSave ? "read-only" : "writable") + "," +
                                (row.attribute ? "attribute" : "no attribute") +
                                (row.forSave ? refusal : ",settled"));
        ::unlink(path.c_str());
    }
    EXPECT_FALSE(IsReadOnlyForSave(folder.at("none.jpg")));
}

// The writers' list (platform/files/tests/user-file-writers.txt): Lumbra's saves of a file a
// user names go through the whole-file writer. Save As writes a picture; the camera sheet's
// save and Download All write the camera's bytes through SavePictureBytes, which both call
// (DownloadPictureToFile and the download loop); EmbedThumbnail rewrites the user's picture.
namespace {

class UserFileWriter : public PictureTest {
protected:
    // The camera's bytes as the sheet's save and Download All write them.
    static void SaveCameraBytes(const std::string& path, const std::string& node)
    {
        CMemoryFile bytes;
        bytes.Open(CComFile::modeWrite);
        bytes.Write("camera bytes of a picture", 25);
        bytes.Close();
        zel::files::setSwapBeforePlace(node);
        bool saved = true;
        try {
            SavePictureBytes(&bytes, path);
        } catch (CException* e) {
            e->Delete();
            saved = false;
        }
        zel::files::setSwapBeforePlace("");
        EXPECT_EQ(saved, node.empty());
    }
    zel::testing::BuildFolder folder{"writer-lumbra"};
};

TEST_F(UserFileWriter, LumbraSaveAs)
{
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    // The picture is read from its file as it is saved: the second user's rows read it too,
    // from a folder that user can reach whatever the run's temporary folder lets others do.
    zel::testing::BuildFolder source{"writer-lumbra-source"};
    ASSERT_EQ(::chmod(source.path().c_str(), 0755), 0);
    const std::string readable = source.at("p.jpg");
    std::filesystem::copy_file(jpg, readable);
    ASSERT_EQ(::chmod(readable.c_str(), 0644), 0);
    auto picture = Opened(readable);
    zel::testing::expectSavedThroughTheWriter(
        folder, "picture.jpg", [&](const std::string& p) { zel::testing::putFile(p, "an older picture"); },
        [&](const std::string& path, const std::string& node) {
            zel::files::setSwapBeforePlace(node);
            bool saved = true;
            try {
                picture->SaveAs(path, FALSE, nullptr, nullptr, nullptr, nullptr);
            } catch (CException* e) {
                e->Delete();
                saved = false;
            }
            zel::files::setSwapBeforePlace("");
            EXPECT_EQ(saved, node.empty());
        });
}

TEST_F(UserFileWriter, CameraSheetSave)
{
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    zel::testing::expectSavedThroughTheWriter(
        folder, "PIC0001.JPG", [](const std::string& p) { zel::testing::putFile(p, "an older download"); },
        &SaveCameraBytes);
}

TEST_F(UserFileWriter, DownloadAll)
{
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    zel::testing::expectSavedThroughTheWriter(
        folder, "PIC0005.TIF", [](const std::string& p) { zel::testing::putFile(p, "an older download"); },
        &SaveCameraBytes);
}

TEST_F(UserFileWriter, EmbedThumbnail)
{
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    const std::string picture = zel::testing::fileBytes(jpg);
    zel::testing::expectSavedThroughTheWriter(
        folder, "holiday.jpg", [&](const std::string& p) { zel::testing::putFile(p, picture); },
        [](const std::string& path, const std::string& node) {
            zel::files::setSwapBeforePlace(node);
            bool embedded = false;
            try {
                embedded = EmbedThumbnail(path);
            } catch (CException* e) {
                e->Delete();
            }
            zel::files::setSwapBeforePlace("");
            EXPECT_EQ(embedded, node.empty());
        });
}

}  // namespace
