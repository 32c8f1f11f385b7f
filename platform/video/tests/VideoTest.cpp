// The video layer: the slot table, the synthetic scene on a manual clock, the file-sequence
// source and bitmap files read back by ImageMagick.
#include <gtest/gtest.h>

#include "files/WholeFile.h"
#include "testing/FileFixtures.h"

#include <QImage>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "BmpWriter.h"
#include "DriverSlots.h"
#include "SyntheticDriver.h"
#include "automation/ManualClock.h"

using namespace zel::video;
namespace fs = std::filesystem;

namespace {

// Drives the picture sources and the bitmap writer through real files in throwaway folders and
// compares single pixels as 0xRRGGBB. Sources that change with time run on a manual clock put in
// place before the driver is made, so a test advances time itself and never sleeps. Parsers are
// fed malformed text that must be refused as a whole. Written bitmaps are read back by an outside
// program, so a mistake shared by writer and reader cannot hide.
struct TempDir {
    fs::path path;
    TempDir()
    {
        // mkdtemp replaces the six X in place, so it needs a writable string of its own.
        std::string tmpl = (std::filesystem::temp_directory_path() / "zelvideoXXXXXX").string();
        path = mkdtemp(tmpl.data());
    }
    ~TempDir() { fs::remove_all(path); }
    std::string write(const std::string& name, const std::string& text) const
    {
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before its path is returned.
        std::ofstream(path / name) << text;
        return (path / name).string();
    }
};

// Returns what the command prints on standard output, gathered in pieces of up to 255 characters.
// If the command cannot be started the result is empty, and the comparison in the test fails.
std::string run(const std::string& cmd)
{
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    char buf[256];
    while (p && fgets(buf, sizeof buf, p))
        out += buf;
    if (p)
        pclose(p);
    return out;
}

}  // namespace

TEST(DriverSlots, ParsesEntriesInSlotOrder)
{
    // Slot 2 is written first but must come second in the table, and the closing semicolon adds no
    // entry.
    auto table = DriverSlots::parse("2=files:/pics;0=synthetic:scene.txt;");
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0].index, 0);
    EXPECT_EQ(table[0].kind, "synthetic");
    EXPECT_EQ(table[0].argument, "scene.txt");
    EXPECT_EQ(table[1].index, 2);
    EXPECT_EQ(table[1].argument, "/pics");
    // A long argument may not push the description past 79 characters.
    EXPECT_LE(DriverSlots::parse("0=files:/" + std::string(200, 'x'))[0].description.size(), 79u);
}

TEST(DriverSlots, RefusesMalformedValuesWhole)
{
    // Among these are an empty entry between two good ones, a two-digit slot, an unknown kind, a
    // missing argument and the same slot used twice. One bad entry spoils the whole value, even
    // when the others are good.
    for (const char* bad : {"", ";", "0=synthetic:a;;1=files:b", "10=files:a", "a=files:x", "0files:x",
                            "0=camera:x", "0=files:", "0=files", "0=files:a;0=files:b", "-1=files:a"}) {
        EXPECT_THROW(DriverSlots::parse(bad), std::invalid_argument) << bad;
    }
}

TEST(Scene, RejectsUnknownOrOutOfRangeStatements)
{
    // Too few and too many values are both refused, as are a colour above 255 and a size of zero.
    for (const char* bad : {"size 0 10", "background 1 2 300", "rect 1 2 3", "caps zoom", "fail everything",
                            "paint 1", "size 10 10 10", "log"}) {
        EXPECT_THROW(Scene::parse(bad), std::invalid_argument) << bad;
    }
    const Scene s = Scene::parse("# comment\nsize 8 4\ncaps overlay format\nformat 4 2\n");
    EXPECT_EQ(s.width, 8);
    EXPECT_TRUE(s.caps.hasOverlay);
    EXPECT_FALSE(s.caps.hasSourceDialog);
    EXPECT_EQ(s.formatWidth, 4);
}

TEST(SyntheticDriver, RectangleMovesWithTheManualClock)
{
    TempDir dir;
    // The rect line gives position 0,0, size 4x4, colour red, then a speed of 10 pixels a second
    // to the right and none downwards.
    const std::string scene = dir.write("scene.txt", "size 40 20\nbackground 0 0 255\nrect 0 0 4 4 255 0 0 10 0\n");
    zel::ManualClock clock;
    zel::Clock::Scoped use(clock);
    SyntheticDriver d(scene);
    Frame f;
    // No frame is given before connect.
    EXPECT_FALSE(d.grab(f));
    ASSERT_TRUE(d.connect()) << d.lastErrorText();
    EXPECT_EQ(d.imageWidth(), 40);
    ASSERT_TRUE(d.grab(f));
    EXPECT_EQ(f.pixel(1, 1), 0xFF0000u);
    EXPECT_EQ(f.pixel(20, 1), 0x0000FFu);
    clock.advance(2000);  // 20 pixels to the right
    ASSERT_TRUE(d.grab(f));
    EXPECT_EQ(f.pixel(1, 1), 0x0000FFu);
    EXPECT_EQ(f.pixel(21, 1), 0xFF0000u);
    // 4000 ms in total make 40 pixels, the full width, so the rectangle is back at 0.
    clock.advance(2000);  // wraps round at the right edge
    ASSERT_TRUE(d.grab(f));
    EXPECT_EQ(f.pixel(1, 1), 0xFF0000u);
}

TEST(SyntheticDriver, ScriptedFailuresAndRecordedCalls)
{
    TempDir dir;
    const std::string log = (dir.path / "calls.log").string();
    SyntheticDriver refuses(dir.write("a.txt", "fail connect\n"));
    EXPECT_FALSE(refuses.connect());
    EXPECT_NE(refuses.lastError(), 0);
    SyntheticDriver unreadable(dir.write("b.txt", "wobble\n"));
    EXPECT_FALSE(unreadable.connect());
    // The error text has to name the line at fault.
    EXPECT_NE(unreadable.lastErrorText().find("line 1"), std::string::npos);
    SyntheticDriver missing((dir.path / "none.txt").string());
    EXPECT_FALSE(missing.connect());

    SyntheticDriver d(dir.write("c.txt", "fail capturefile\nlog " + log + "\n"));
    ASSERT_TRUE(d.connect());
    EXPECT_FALSE(d.setCaptureFile(""));
    EXPECT_FALSE(d.setOverlay(true));  // no overlay in its caps
    EXPECT_TRUE(d.setPreview(true));
    d.setPreviewRate(66);
    // The log is read while the driver still exists, so each call must have reached the file by
    // the time it returned.
    std::ifstream in(log);
    std::string all((std::istreambuf_iterator<char>(in)), {});
    // Refused calls are recorded too: the capture file and the overlay both failed above and still
    // appear, in call order.
    EXPECT_EQ(all, "connect\ncapturefile \"\"\noverlay 1\npreview 1\nrate 66\n");
}

TEST(FileSequenceDriver, ShowsNumberedPicturesInNumericOrderBySecond)
{
    TempDir dir;
    // As text, pic10 sorts before pic2; by number, red pic2 comes first. The text file must not
    // count as a picture.
    for (auto [name, color] : {std::pair{"pic10.png", Qt::blue}, {"pic2.png", Qt::red}, {"notes.txt", Qt::black}}) {
        QImage img(6, 4, QImage::Format_RGB32);
        img.fill(color);
        if (std::string(name).ends_with(".png"))
            img.save(QString::fromStdString((dir.path / name).string()));
        else
            dir.write(name, "not a picture");
    }
    zel::ManualClock clock;
    zel::Clock::Scoped use(clock);
    FileSequenceDriver d(dir.path.string());
    ASSERT_TRUE(d.connect()) << d.lastErrorText();
    EXPECT_EQ(d.imageWidth(), 6);
    Frame f;
    ASSERT_TRUE(d.grab(f));
    EXPECT_EQ(f.pixel(0, 0), 0xFF0000u);
    // One second moves on by one picture, from red pic2 to blue pic10.
    clock.advance(1000);
    ASSERT_TRUE(d.grab(f));
    EXPECT_EQ(f.pixel(5, 3), 0x0000FFu);
    FileSequenceDriver empty((dir.path / "nothing").string());
    EXPECT_FALSE(empty.connect());
}

TEST(BmpWriter, ImageMagickReadsSizeAndColours)
{
    TempDir dir;
    Frame f;
    f.width = 5;  // odd width: rows are padded
    f.height = 3;
    f.bgrx.assign(5 * 3 * 4, 0);
    auto set = [&](int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        // Rows follow one another without gaps, four bytes a pixel in the order B, G, R, X. Pixel
        // 4,2 starts at (2 * 5 + 4) * 4 = 56.
        std::uint8_t* p = &f.bgrx[(y * 5 + x) * 4];
        p[0] = b, p[1] = g, p[2] = r;
    };
    set(0, 0, 255, 0, 0);
    set(4, 2, 0, 128, 255);
    const std::string path = (dir.path / "shot with space.bmp").string();
    ASSERT_TRUE(writeBmpFile(path, f).ok());
    // The quotes keep the name with spaces a single argument in the shell.
    EXPECT_EQ(run("identify -format '%w %h' '" + path + "'"), "5 3");
    EXPECT_EQ(run("convert '" + path + "' -format '%[pixel:p{0,0}]' info:"), "srgb(255,0,0)");
    // Opposite corners in different colours reveal rows stored upside down, a wrong row length or
    // swapped channels.
    EXPECT_EQ(run("convert '" + path + "' -format '%[pixel:p{4,2}]' info:"), "srgb(0,128,255)");
    // Only the picture is left in the folder: no temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator{}), 1);
}

TEST(BmpWriter, UnwritablePlaceLeavesNothing)
{
    TempDir dir;
    Frame f{2, 2, std::vector<std::uint8_t>(16, 7)};
    // A missing parent folder and an empty path both have to report ENOENT.
    for (const std::string& path : {(dir.path / "no/such/folder/x.bmp").string(), std::string()}) {
        const zel::files::FileWriteResult r = writeBmpFile(path, f);
        EXPECT_EQ(r.outcome, zel::files::FileWrite::Failed) << path;
        EXPECT_EQ(r.error, ENOENT) << path;
    }
    // A long path works when the file system takes it.
    const fs::path deep = dir.path / std::string(200, 'd') / std::string(200, 'e');
    fs::create_directories(deep);
    EXPECT_TRUE(writeBmpFile((deep / "x.bmp").string(), f).ok());
}

// The writers' list (platform/files/tests/user-file-writers.txt): the video window's snapshot
// (a path its settings give) goes through the whole-file writer.
TEST(UserFileWriter, Snapshot) {
    zel::testing::BuildFolder folder("writer-snapshot");
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    zel::video::Frame frame;
    frame.width = 2;
    frame.height = 2;
    // 2 * 2 pixels of four bytes, all white.
    frame.bgrx.assign(16, 255);
    zel::testing::expectSavedThroughTheWriter(
        folder, "snapshot.bmp", [](const std::string& p) { zel::testing::putFile(p, "an older snapshot"); },
        [&](const std::string& path, const std::string& node) {
            zel::files::setSwapBeforePlace(node);
            // The save must succeed exactly when no node is given; with one set to be swapped in
            // before the file is placed, it has to fail.
            EXPECT_EQ(zel::video::writeBmpFile(path, frame).ok(), node.empty());
            // The setting belongs to no object and would otherwise carry over into later saves.
            zel::files::setSwapBeforePlace("");
        });
}
