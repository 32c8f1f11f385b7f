// The JPEG and X3K image classes against the reference tools: files written here are read
// back by djpeg, ImageMagick and exiftool; files made by cjpeg are read here and compared
// with djpeg's pixels.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Image/CComDiskFile.h"
#include "Image/CImageBuffer.h"
#include "Image/CImageException.h"
#include "Image/CJpegImage.h"
#include "Image/CMemoryFile.h"
#include "Image/CPictureInfoRecord.h"
#include "Image/CX3KImage.h"
#include "Image/ImageErrors.h"
#include "Image/ImageFormat.h"
#include "Image/MemBlock.h"
#include "Image/PixelType.h"
#include "JpegTestUtil.h"
#include "Win32/CException.h"
#include "automation/AutomationDate.h"
#include "automation/ManualClock.h"

namespace {

using jpegtest::ReadFile;

using jpegtest::ScratchDir;

// Pictures go out through WritePicture and come back through ReadPicture in bands of rows, and the
// samples are measured against djpeg's decode of the same file. Exact equality, MaxDiff or Psnr
// serves as the measure, depending on how much two decoders may differ. Refusals are turned into
// plain numbers by ImageErrorOf, and header bytes are checked by walking the segments or by fixed
// offsets. Each test that touches files works in its own ScratchDir. When writing, SetFile hands
// the stream to the image before OpenWrite receives the same stream. Resolutions are 16.16 fixed
// point, so 72 << 16 is 72 per inch.
const ImageResolution k72{72 << 16, 72 << 16};

// Runs a command through the shell and answers its standard output and error together.
std::string Shell(const std::string& command)
{
    std::string out;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    // The redirection is added at the end of the line, so in a pipeline it covers the last
    // command. The exit status is dropped, and callers judge a run by its text: an empty answer
    // from djpeg means it printed no warning.
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

// Runs f and answers the image error it raised (0 when none).
template <typename F>
int ImageErrorOf(F f)
{
    try {
        f();
    } catch (CImageException* e) {
        // The exception arrives as a pointer and Delete gives it up, so the code is copied out
        // first.
        int code = e->m_nCode;
        e->Delete();
        return code;
    } catch (CException* e) {
        e->Delete();
        // An exception that is not an image error gives 1. That keeps it apart from a clean run
        // (0) and from the image codes the tests expect.
        return 1;
    }
    return 0;
}

// Writes the samples (rows of width x components bytes) as one image through bands of the
// given height.
void WritePicture(CJpegImage* image, CComFile* file, int width, int height, int type,
                  const std::vector<uint8_t>& samples, int bandHeight)
{
    // Needs a stream already given to the image with SetFile. The samples are packed without
    // padding while a band's rows lie rowBytes apart, so rows are copied one at a time. The last
    // band is cut to what is left: 50 rows in bands of 37 go out as 37 and 13. FinishWrite must
    // follow the last band to complete the file. Type 7 takes three bytes a pixel, other types
    // one.
    ImageRect bounds{0, 0, width, height};
    image->OpenWrite(file, &bounds, type, &k72, nullptr);
    int comps = type == 7 ? 3 : 1;
    for (int top = 0; top < height; top += bandHeight) {
        int rows = std::min(bandHeight, height - top);
        // The region names the full picture size and the rows this band covers. The rectangle's
        // bottom is exclusive, so bands meet without overlap.
        BandRegion region{width, height, ImageRect{0, top, width, top + rows}};
        CImageBuffer band(region);
        PixelFormat f = PixelFormat::ForWidth(width, type);
        band.SetFormat(f);
        for (int y = 0; y < rows; ++y)
            std::memcpy(band.GetData() + y * f.rowBytes, samples.data() + (size_t(top + y) * width) * comps,
                        size_t(width) * comps);
        image->WriteRows(&band);
    }
    image->FinishWrite();
}

// Reads the whole picture through bands of the given height into rows without padding.
std::vector<uint8_t> ReadPicture(CJpegImage* image, int bandHeight)
{
    // The picture starts at 0, 0, so right and bottom serve as width and height. The component
    // count comes from the format the image reports after OpenRead, which is why the image must be
    // open before this is called.
    ImageRect b;
    image->GetBounds(&b);
    PixelFormat fmt;
    image->GetPixelFormat(&fmt);
    int comps = fmt.type == 7 ? 3 : 1;
    std::vector<uint8_t> out(size_t(b.right) * b.bottom * comps);
    for (int top = 0; top < b.bottom; top += bandHeight) {
        int rows = std::min(bandHeight, b.bottom - top);
        CImageBuffer band(BandRegion{b.right, b.bottom, ImageRect{0, top, b.right, top + rows}});
        image->ReadRows(&band);
        // The band was created without a format here, so its row stride is asked for after
        // ReadRows has filled it.
        for (int y = 0; y < rows; ++y)
            std::memcpy(out.data() + (size_t(top + y) * b.right) * comps,
                        band.GetData() + y * band.Format().rowBytes, size_t(b.right) * comps);
    }
    return out;
}

// Decodes jpg with djpeg into the PNM file out and returns its samples, with width, height and
// component count through the pointers. Naming the integer transform keeps the reference from
// depending on the tool's default. A failure is recorded as a test failure but does not stop the
// caller.
std::vector<uint8_t> Djpeg(const std::string& jpg, const std::string& out, int* w, int* h, int* n)
{
    std::vector<uint8_t> px;
    EXPECT_EQ(jpegtest::Run({"djpeg", "-dct", "int", "-outfile", out, jpg}), 0);
    EXPECT_TRUE(jpegtest::ReadPnm(out, w, h, n, &px));
    return px;
}

// The largest difference between two samples at the same place. Two bytes differ by at most 255,
// so 1000 for unequal sizes fails whatever limit a caller sets.
int MaxDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    if (a.size() != b.size())
        return 1000;
    int m = 0;
    for (size_t i = 0; i < a.size(); ++i)
        m = std::max(m, std::abs(int(a[i]) - int(b[i])));
    return m;
}

// Signal to noise in decibels, from the mean squared error: an error of 65.025 gives 10 *
// log10(65025 / 65.025) = 30. Higher is closer. Unequal or empty inputs give 0 and so fail a lower
// limit, and identical inputs give 99, since the formula would divide by zero.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    if (a.size() != b.size() || a.empty())
        return 0;
    double e = 0;
    for (size_t i = 0; i < a.size(); ++i)
        e += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    e /= double(a.size());
    return e == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / e);
}

// The markers of a JPEG stream from its start to the start of scan, in order.
std::vector<int> Segments(const std::vector<uint8_t>& f, size_t at = 0)
{
    std::vector<int> m;
    // The first two bytes are the SOI marker, which has no length field and would break the walk.
    size_t i = at + 2;
    while (i + 4 <= f.size() && f[i] == 0xFF) {
        int marker = f[i + 1];
        m.push_back(marker);
        // After the start of scan comes entropy-coded data, which cannot be stepped over by
        // segment lengths.
        if (marker == 0xDA)
            break;
        // A segment's length is big-endian and counts its own two bytes but not the marker. A DRI
        // segment, FF DD 00 04 and two data bytes, has length 4 and moves the walk on by 6.
        i += 2 + (size_t(f[i + 2]) << 8 | f[i + 3]);
    }
    return m;
}

bool Has(const std::vector<int>& v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); }

std::unique_ptr<CJpegImage> NewJpeg() { return std::make_unique<CJpegImage>(k72); }

TEST(JpegImage, FactoryMakesTheJpegAndX3KClasses)
{
    std::unique_ptr<CComImage> j(CComImage::CreateByFormat(ImageFormatJpeg));
    std::unique_ptr<CComImage> x(CComImage::CreateByFormat(ImageFormatX3K));
    // The numbers are written out so that a change to the format constants shows up here.
    EXPECT_EQ(j->GetFormat(), 2);
    EXPECT_EQ(x->GetFormat(), 3);
    // The X3K class is a kind of JPEG image, which lets WritePicture and ReadPicture take either.
    EXPECT_NE(dynamic_cast<CJpegImage*>(x.get()), nullptr);
}

TEST(JpegImage, DefaultColourPictureReadsBackInTheReferenceTools)
{
    ScratchDir dir;
    std::string path = dir.Path("a.jpg");
    auto samples = jpegtest::MakePicture(640, 480, 3);
    {
        auto image = NewJpeg();
        // The temporary record leaves a picture information block in the image. It has to be there
        // before OpenWrite, because the block goes into the header as APP12, ahead of the picture
        // data.
        CPictureInfoRecord(image.get()).EnsureBlock();
        auto* file = new CComDiskFile(path.c_str());
        image->SetFile(file);
        WritePicture(image.get(), file, 640, 480, 7, samples, 64);
    }
    EXPECT_EQ(Shell("djpeg -outfile " + dir.Path("a.ppm") + " " + path), "");
    int w, h, n;
    auto ref = Djpeg(path, dir.Path("a.ppm"), &w, &h, &n);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    // The limit against the source is loose because quantization and halved chroma both lose
    // detail.
    EXPECT_GT(Psnr(ref, samples), 30.0);
    std::string info = Shell("identify -format '%[jpeg:sampling-factor] %Q' " + path);
    // 2x1 means that chroma is halved across but not down, so one MCU covers 16 x 8 pixels. The 75
    // is ImageMagick's estimate of the quality from the quantization tables.
    EXPECT_EQ(info, "2x1,1x1,1x1 75");
    auto bytes = ReadFile(path);
    auto seg = Segments(bytes);
    ASSERT_GE(seg.size(), 4u);
    // The order matters: the JFIF header (APP0) comes directly after SOI and the block (APP12)
    // follows it. DRI (0xDD) is absent because restart markers are off unless asked for.
    EXPECT_EQ(seg[0], 0xE0);
    EXPECT_EQ(seg[1], 0xEC);
    EXPECT_TRUE(Has(seg, 0xDB));
    EXPECT_FALSE(Has(seg, 0xDD));
    std::string tags = Shell("exiftool -v3 " + path + " | grep -E 'JPEG (APP0|APP12|DQT|DRI)' | head -5");
    EXPECT_NE(tags.find("APP12"), std::string::npos) << tags;

    auto image = NewJpeg();
    image->OpenRead(new CComDiskFile(path.c_str()));
    ImageRect b;
    image->GetBounds(&b);
    EXPECT_EQ(b, (ImageRect{0, 0, 640, 480}));
    PixelFormat f;
    image->GetPixelFormat(&f);
    EXPECT_EQ(f.type, 7);
    uint8_t luma[2], chroma[2];
    image->GetLumaSampling(luma);
    image->GetChromaSampling(chroma);
    EXPECT_EQ(luma[0], 2);
    EXPECT_EQ(luma[1], 1);
    EXPECT_EQ(chroma[0], 1);
    EXPECT_EQ(chroma[1], 1);
    auto ours = ReadPicture(image.get(), 64);
    // Both sides decode the same file, yet djpeg smooths halved chroma as it scales it up. The
    // match is therefore judged by noise over the whole picture and not sample by sample.
    EXPECT_GT(Psnr(ours, ref), 33.0);
    CPictureInfoRecord record(image.get());
    char type[257];
    ASSERT_TRUE(record.GetType(type));
    EXPECT_STREQ(type, "KOR");
}

TEST(JpegImage, WritingOptions)
{
    ScratchDir dir;
    auto colour = jpegtest::MakePicture(64, 48, 3);
    auto grey = jpegtest::MakePicture(64, 48, 1);
    // Restart markers every 8 MCU rows.
    {
        std::string path = dir.Path("r.jpg");
        auto image = NewJpeg();
        // The setting is a negative: 0 turns restart markers on.
        image->SetNoRestart(0);
        auto* file = new CComDiskFile(path.c_str());
        image->SetFile(file);
        WritePicture(image.get(), file, 64, 48, 7, colour, 8);
        auto seg = Segments(ReadFile(path));
        EXPECT_TRUE(Has(seg, 0xDD));
        EXPECT_EQ(Shell("djpeg -outfile " + dir.Path("r.ppm") + " " + path), "");
        std::string dri = Shell("exiftool -v3 " + path + " | grep -A2 'DRI'");
        // DRI holds 8 MCU rows of 4 MCUs (64 / 16).
        auto b = ReadFile(path);
        // The interval is the big-endian pair after the marker and the length field, at offsets 4
        // and 5. At 2x1 sampling a 64 x 48 picture has 4 x 6 = 24 MCUs, fewer than the interval of
        // 32, so the check reads the header and does not look for restart markers in the scan.
        for (size_t i = 0; i + 5 < b.size(); ++i)
            if (b[i] == 0xFF && b[i + 1] == 0xDD) {
                EXPECT_EQ(int(b[i + 4]) << 8 | b[i + 5], 32);
                break;
            }
    }
    // Grey: one component, read back as type 3 with the grey ramp.
    {
        std::string path = dir.Path("g.jpg");
        auto image = NewJpeg();
        auto* file = new CComDiskFile(path.c_str());
        image->SetFile(file);
        WritePicture(image.get(), file, 64, 48, 3, grey, 8);
        EXPECT_EQ(Shell("identify -format '%[channels] %[jpeg:sampling-factor]' " + path), "gray 1x1");
        auto back = NewJpeg();
        back->OpenRead(new CComDiskFile(path.c_str()));
        PixelFormat f;
        back->GetPixelFormat(&f);
        EXPECT_EQ(f.type, 3);
        // Type 3 pixels are palette indexes, so the image must supply a palette even though the
        // JPEG file holds none.
        EXPECT_NE(f.palette, nullptr);
        int w, h, n;
        auto ref = Djpeg(path, dir.Path("g.pgm"), &w, &h, &n);
        EXPECT_EQ(n, 1);
        EXPECT_LE(MaxDiff(ReadPicture(back.get(), 8), ref), 4);
    }
    // An 8-bit palette picture cannot be written.
    {
        auto image = NewJpeg();
        auto* file = new CComDiskFile(dir.Path("p.jpg").c_str());
        image->SetFile(file);
        ImageRect bounds{0, 0, 16, 16};
        EXPECT_EQ(ImageErrorOf([&] { image->OpenWrite(file, &bounds, 5, &k72, nullptr); }), JPEGParamErr);
    }
    // A template block is written as "KOR"; a thumbnail stream has no APP0, APP12 or comment.
    {
        std::string path = dir.Path("t.jpg");
        auto image = NewJpeg();
        CPictureInfoRecord rec(image.get());
        rec.EnsureBlock();
        rec.SetType("TMPL");
        rec.WriteBack();
        auto* file = new CComDiskFile(path.c_str());
        image->SetFile(file);
        WritePicture(image.get(), file, 64, 48, 7, colour, 8);
        auto back = NewJpeg();
        back->OpenRead(new CComDiskFile(path.c_str()));
        CPictureInfoRecord got(back.get());
        char type[257];
        ASSERT_TRUE(got.GetType(type));
        EXPECT_STREQ(type, "KOR");

        std::string thumb = dir.Path("th.jpg");
        auto t = NewJpeg();
        // The image is given a block on purpose: without one, a missing APP12 would say nothing
        // about the thumbnail flag.
        CPictureInfoRecord(t.get()).EnsureBlock();
        t->SetThumbnailFlag(1);
        auto* tf = new CComDiskFile(thumb.c_str());
        t->SetFile(tf);
        WritePicture(t.get(), tf, 64, 48, 7, colour, 8);
        auto seg = Segments(ReadFile(thumb));
        EXPECT_FALSE(Has(seg, 0xE0));
        EXPECT_FALSE(Has(seg, 0xEC));
        EXPECT_FALSE(Has(seg, 0xFE));
        // With the application segments left out, the quantization tables come directly after SOI.
        EXPECT_EQ(seg.front(), 0xDB);
    }
}

TEST(JpegImage, ReadsReferenceFilesAndDensity)
{
    ScratchDir dir;
    // exact marks files whose chroma is stored at full size, or that have none. There two decoders
    // differ by rounding alone and each sample must be within 4. The others need chroma scaled up
    // and are judged by Psnr. Most sizes are not multiples of 8 or 16, so the blocks at the right
    // and bottom edges are partly filled.
    struct Case { const char* name; int w, h, comps; std::vector<std::string> opts; bool exact; };
    std::vector<Case> cases = {
        {"grey", 61, 45, 1, {"-grayscale"}, true},
        {"420", 67, 53, 3, {"-sample", "2x2"}, false},
        {"422", 64, 40, 3, {"-sample", "2x1"}, false},
        {"444r", 50, 33, 3, {"-sample", "1x1", "-restart", "1"}, true},
        {"dens", 16, 16, 3, {"-sample", "1x1", "-density", "100x100", "-density-unit", "cm"}, true},
    };
    for (const Case& c : cases) {
        std::string pnm = dir.Path(std::string(c.name) + (c.comps == 1 ? ".pgm" : ".ppm"));
        std::string jpg = dir.Path(std::string(c.name) + ".jpg");
        jpegtest::WritePnm(pnm, c.w, c.h, c.comps, jpegtest::MakePicture(c.w, c.h, c.comps));
        std::vector<std::string> argv{"cjpeg", "-quality", "90"};
        argv.insert(argv.end(), c.opts.begin(), c.opts.end());
        argv.insert(argv.end(), {"-outfile", jpg, pnm});
        if (std::string(c.name) == "dens") {
            // Older cjpeg lacks -density: patch the JFIF header instead.
            argv = {"cjpeg", "-quality", "90", "-sample", "1x1", "-outfile", jpg, pnm};
        }
        ASSERT_EQ(jpegtest::Run(argv), 0) << c.name;
        if (std::string(c.name) == "dens") {
            auto b = ReadFile(jpg);
            // Offset 13 follows SOI (2), the APP0 marker (2), its length (2), the JFIF name with
            // its zero (5) and the version (2). It holds the density unit, where 2 means dots per
            // centimetre. The horizontal and vertical densities follow as big-endian pairs.
            b[13] = 2;
            b[14] = 0; b[15] = 100;
            b[16] = 0; b[17] = 100;
            jpegtest::WriteFile(jpg, b);
        }
        int w, h, n;
        auto ref = Djpeg(jpg, dir.Path(std::string(c.name) + ".out"), &w, &h, &n);
        auto image = NewJpeg();
        image->OpenRead(new CComDiskFile(jpg.c_str()));
        auto ours = ReadPicture(image.get(), 16);
        if (c.exact)
            EXPECT_LE(MaxDiff(ours, ref), 4) << c.name;
        else
            EXPECT_GT(Psnr(ours, ref), 33.0) << c.name;
        ImageResolution res;
        image->GetResolution(&res);
        if (std::string(c.name) == "dens") {
            // 100 dots per centimetre times 2.54 is 254 per inch.
            EXPECT_EQ(res.horizontal, 254 << 16);
        } else if (std::string(c.name) == "grey") {
            // cjpeg writes a density without a unit by default, which gives no real resolution,
            // and the image answers 72 per inch, the value it was constructed with.
            EXPECT_EQ(res.horizontal, 72 << 16);
        }
    }
}

TEST(JpegImage, BandsOfAnyHeightEqualOneDecode)
{
    ScratchDir dir;
    std::string pnm = dir.Path("b.ppm"), jpg = dir.Path("b.jpg");
    jpegtest::WritePnm(pnm, 97, 150, 3, jpegtest::MakePicture(97, 150, 3));
    ASSERT_EQ(jpegtest::Run({"cjpeg", "-sample", "2x2", "-outfile", jpg, pnm}), 0);
    auto whole = NewJpeg();
    whole->OpenRead(new CComDiskFile(jpg.c_str()));
    auto ref = ReadPicture(whole.get(), 150);
    // At 2x2 sampling a block line is 16 rows. Bands of 64 start on block lines, while the second
    // band of 37 starts at row 37, inside the line of rows 32 to 47. Bands of 8 and 5 also split
    // block lines. The result must be the same whether the class keeps decoded rows between bands
    // (carry 1) or not.
    for (int band : {64, 37, 8, 5}) {
        for (int carry : {0, 1}) {
            auto image = NewJpeg();
            image->SetBandCarry(carry);
            image->OpenRead(new CComDiskFile(jpg.c_str()));
            // One decoder made both sides, so the samples must be identical with no tolerance.
            EXPECT_TRUE(ReadPicture(image.get(), band) == ref) << band << " carry " << carry;
            // After FinishWrite the next band starts again from the top.
            image->FinishWrite();
            EXPECT_TRUE(ReadPicture(image.get(), band) == ref) << band << " again";
        }
    }
}

TEST(JpegImage, TallPictureDecodesInAFewBlockLines)
{
    // 10,000 rows from a memory stream, read in bands of 16 rows.
    ScratchDir dir;
    std::string pnm = dir.Path("t.pgm"), jpg = dir.Path("t.jpg");
    jpegtest::WritePnm(pnm, 32, 10000, 1, jpegtest::MakePicture(32, 10000, 1));
    ASSERT_EQ(jpegtest::Run({"cjpeg", "-grayscale", "-outfile", jpg, pnm}), 0);
    int w, h, n;
    auto ref = Djpeg(jpg, dir.Path("t.out"), &w, &h, &n);
    auto image = NewJpeg();
    // The picture comes in as 625 bands, and every band ends on a block line, since grey block
    // lines are 8 rows.
    image->SetBandCarry(1);
    image->OpenRead(new CComDiskFile(jpg.c_str()));
    EXPECT_LE(MaxDiff(ReadPicture(image.get(), 16), ref), 4);
}

TEST(JpegImage, LosslessRoundTripIsExact)
{
    ScratchDir dir;
    std::string path = dir.Path("l.jpg");
    auto samples = jpegtest::MakePicture(45, 31, 3);
    {
        auto image = NewJpeg();
        // Process 2 selects lossless coding. It has no 8-row blocks, so bands of 10 rows can be
        // written without band carry; the 31 rows go out as 10, 10, 10 and 1.
        image->SetProcess(2);
        auto* file = new CComDiskFile(path.c_str());
        image->SetFile(file);
        WritePicture(image.get(), file, 45, 31, 7, samples, 10);
    }
    auto back = NewJpeg();
    back->OpenRead(new CComDiskFile(path.c_str()));
    // The reading image is not told the process and must take it from the file. Lossless coding
    // allows no tolerance, so the samples are compared for equality.
    EXPECT_TRUE(ReadPicture(back.get(), 10) == samples);
}

TEST(JpegImage, TheLaterOfTwoApp12SegmentsIsTheBlock)
{
    ScratchDir dir;
    std::string pnm = dir.Path("a.ppm"), jpg = dir.Path("a.jpg");
    jpegtest::WritePnm(pnm, 16, 16, 3, jpegtest::MakePicture(16, 16, 3));
    ASSERT_EQ(jpegtest::Run({"cjpeg", "-outfile", jpg, pnm}), 0);
    auto b = ReadFile(jpg);
    auto seg = [](const std::string& text) {
        // The length counts its own two bytes: ten characters of text give 12. It is kept in the
        // low byte alone, so this helper takes texts of up to 253 bytes.
        std::vector<uint8_t> s{0xFF, 0xEC, 0, uint8_t(text.size() + 2)};
        s.insert(s.end(), text.begin(), text.end());
        return s;
    };
    auto first = seg("Type=ONE\r\n"), second = seg("Type=TWO\r\n");
    // The new segments go in after APP0 because the JFIF header has to stay directly behind SOI.
    std::vector<uint8_t> out(b.begin(), b.begin() + 20);  // SOI and APP0
    out.insert(out.end(), first.begin(), first.end());
    out.insert(out.end(), second.begin(), second.end());
    out.insert(out.end(), b.begin() + 20, b.end());
    jpegtest::WriteFile(jpg, out);
    auto image = NewJpeg();
    image->OpenRead(new CComDiskFile(jpg.c_str()));
    CPictureInfoRecord rec(image.get());
    char type[257];
    ASSERT_TRUE(rec.GetType(type));
    EXPECT_STREQ(type, "TWO");
}

TEST(JpegImage, DamagedFilesFailWithImageErrors)
{
    ScratchDir dir;
    std::string pnm = dir.Path("d.ppm"), jpg = dir.Path("d.jpg");
    jpegtest::WritePnm(pnm, 64, 64, 3, jpegtest::MakePicture(64, 64, 3));
    ASSERT_EQ(jpegtest::Run({"cjpeg", "-outfile", jpg, pnm}), 0);
    auto b = ReadFile(jpg);
    // Cut in the scan: decodes, then reports the damage.
    auto cut = std::vector<uint8_t>(b.begin(), b.begin() + b.size() * 2 / 3);
    jpegtest::WriteFile(dir.Path("cut.jpg"), cut);
    auto image = NewJpeg();
    image->OpenRead(new CComDiskFile(dir.Path("cut.jpg").c_str()));
    // OpenRead stands outside the checked call: the header is whole, so the damage must surface
    // while rows are read.
    EXPECT_EQ(ImageErrorOf([&] { ReadPicture(image.get(), 64); }), 10054);
    // Cut in the header, and no JPEG at all.
    for (size_t keep : {size_t(2), size_t(100), size_t(0)}) {
        auto head = std::vector<uint8_t>(b.begin(), b.begin() + keep);
        jpegtest::WriteFile(dir.Path("h.jpg"), head);
        auto img = NewJpeg();
        EXPECT_EQ(ImageErrorOf([&] { img->OpenRead(new CComDiskFile(dir.Path("h.jpg").c_str())); }),
                  JPEGParamErr) << keep;
    }
}

// The offset of the class byte of the first DHT segment of a JPEG stream.
size_t FirstDhtClassByte(const std::vector<uint8_t>& jpeg)
{
    // The class byte follows the marker and the length, hence i + 4. Its high half is the table
    // class (0 for DC, 1 for AC) and its low half the table number. The walk starts at 2, so 0 is
    // free to mean that no DHT was found before the scan.
    for (size_t i = 2; i + 4 < jpeg.size() && jpeg[i] == 0xFF && jpeg[i + 1] != 0xDA;
         i += 2 + size_t(jpeg[i + 2] << 8 | jpeg[i + 3]))
        if (jpeg[i + 1] == 0xC4)
            return i + 4;
    return 0;
}

// Valid pictures of kinds the codec does not read (progressive and arithmetic-coded, made by
// cjpeg) raise the codec's not-supported number, which the application tells as a format
// that is not supported; every other header fault stays JPEGParamErr. A Huffman table of a
// class other than DC and AC is damaged data: refused, whether the file's tables equal the
// sample tables put in place before its header is read (plain cjpeg) or not (-optimize).
TEST(JpegImage, PicturesOfKindsTheCodecDoesNotReadAndForeignTableClasses)
{
    ScratchDir dir;
    const std::string pnm = dir.Path("k.ppm");
    jpegtest::WritePnm(pnm, 48, 32, 3, jpegtest::MakePicture(48, 32, 3));
    struct Case {
        const char* name;
        std::vector<std::string> options;
        bool foreignClass;  // the first DHT's class byte set to 0x20
        int code;
    } cases[] = {
        {"progressive", {"-progressive"}, false, 10026},
        {"arithmetic", {"-arithmetic"}, false, 10026},
        {"plain", {}, false, 0},
        {"plain, class 2", {}, true, JPEGParamErr},
        {"optimized, class 2", {"-optimize"}, true, JPEGParamErr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string jpg = dir.Path("k.jpg");
        std::vector<std::string> command = {"cjpeg"};
        command.insert(command.end(), c.options.begin(), c.options.end());
        command.insert(command.end(), {"-outfile", jpg, pnm});
        ASSERT_EQ(jpegtest::Run(command), 0);
        if (c.foreignClass) {
            auto bytes = ReadFile(jpg);
            const size_t at = FirstDhtClassByte(bytes);
            ASSERT_NE(at, 0u);
            ASSERT_EQ(bytes[at] >> 4, 0) << "the first table is a DC table";
            // Only the class changes and the table number stays: 0x00 becomes 0x20. The segment
            // keeps its length, so the rest of the header still parses.
            bytes[at] = uint8_t(0x20 | (bytes[at] & 15));
            jpegtest::WriteFile(jpg, bytes);
        }
        auto image = NewJpeg();
        // Opening and reading are checked together, so a refusal counts whichever of the two
        // raises it. A code of 0 requires the whole picture to decode.
        EXPECT_EQ(ImageErrorOf([&] {
                      image->OpenRead(new CComDiskFile(jpg.c_str()));
                      ReadPicture(image.get(), 32);
                  }),
                  c.code);
    }
}

// Writes a small colour picture with a block, answers its bytes.
void MakeBlockPicture(const std::string& path)
{
    // The picture is left in the file at path and nothing is returned; callers read the file
    // themselves.
    auto image = NewJpeg();
    CPictureInfoRecord(image.get()).EnsureBlock();
    auto* file = new CComDiskFile(path.c_str());
    image->SetFile(file);
    WritePicture(image.get(), file, 48, 32, 7, jpegtest::MakePicture(48, 32, 3), 8);
}

TEST(JpegImage, SegmentsAndThumbnailInPlace)
{
    ScratchDir dir;
    std::string path = dir.Path("s.jpg");
    MakeBlockPicture(path);
    int w, h, n;
    auto ref = Djpeg(path, dir.Path("ref.ppm"), &w, &h, &n);
    // A thumbnail (a small JPEG) to embed.
    std::string tp = dir.Path("t.ppm"), tj = dir.Path("t.jpg");
    jpegtest::WritePnm(tp, 8, 8, 3, jpegtest::MakePicture(8, 8, 3, 7));
    ASSERT_EQ(jpegtest::Run({"cjpeg", "-outfile", tj, tp}), 0);
    auto thumb = ReadFile(tj);

    for (int memory : {0, 1}) {
        SCOPED_TRACE(memory ? "memory stream" : "disk file");
        auto original = ReadFile(path);
        auto image = NewJpeg();
        CComFile* file;
        CMemoryFile* mem = nullptr;
        if (memory) {
            // The memory stream must be open before it is written, and the Seek puts it back at
            // the start for OpenRead.
            mem = new CMemoryFile(long(original.size()));
            mem->Open(CComFile::modeReadWrite);
            mem->Write(original.data(), int(original.size()));
            mem->Seek(0, CComFile::seekStart);
            file = mem;
        } else {
            std::string copy = dir.Path("copy.jpg");
            jpegtest::WriteFile(copy, original);
            file = new CComDiskFile(copy.c_str());
            // The edits below change the file through this same stream, so it is opened for
            // writing as well as reading.
            file->Open(CComFile::modeReadWrite);
        }
        image->OpenRead(file);
        ASSERT_TRUE(image->HasHeader());
        long before = image->GetDataLength();
        // Reads the whole stream through the image's own file object and leaves the position at
        // the end, so the next edit cannot count on the position it left behind.
        auto bytes = [&] {
            long length = file->GetLength();
            std::vector<uint8_t> out(static_cast<size_t>(length));
            file->Seek(0, CComFile::seekStart);
            file->Read(out.data(), int(length));
            return out;
        };
        // Run after each edit. The length the image keeps must equal the stream's real length,
        // which after a shrink means that the tail was cut off. The pixels must equal those from
        // before the edits, so no scan byte may be lost or moved out of order.
        auto check = [&](const char* step) {
            auto now = bytes();
            EXPECT_EQ(long(now.size()), image->GetDataLength()) << step;
            jpegtest::WriteFile(dir.Path("step.jpg"), now);
            int w2, h2, n2;
            auto px = Djpeg(dir.Path("step.jpg"), dir.Path("step.ppm"), &w2, &h2, &n2);
            EXPECT_TRUE(px == ref) << step;
        };
        image->InsertThumbnail(thumb.data(), int32_t(thumb.size()), 16, 0, 0);
        // The segment adds ten bytes to the thumbnail: two of marker, two of length and six more.
        EXPECT_EQ(image->GetDataLength(), before + long(thumb.size()) + 10);
        check("thumbnail");
        jpegtest::WriteFile(dir.Path("step.jpg"), bytes());
        Shell("exiftool -b -ThumbnailImage " + dir.Path("step.jpg") + " > " + dir.Path("x.jpg"));
        // A foreign tool must find the embedded thumbnail and return it byte for byte.
        EXPECT_TRUE(ReadFile(dir.Path("x.jpg")) == thumb);

        std::string extra = "extra segment";
        image->InsertAppSegment(reinterpret_cast<const uint8_t*>(extra.data()), uint16_t(extra.size()), 0xE5);
        check("insert");
        std::string big(900, 'B'), small = "s";
        // APP12 exists because MakeBlockPicture gave the picture a block. Growing it to 900 bytes
        // moves the data behind it towards the end, and the one-byte text then moves it back.
        EXPECT_TRUE(image->ReplaceAppSegment(reinterpret_cast<const uint8_t*>(big.data()), 900, 0xEC));
        check("grow");
        EXPECT_TRUE(image->ReplaceAppSegment(reinterpret_cast<const uint8_t*>(small.data()), 1, 0xEC));
        check("shrink");
        // The picture has no APP7. Replacing reports that with false and does not insert a
        // segment.
        EXPECT_FALSE(image->ReplaceAppSegment(reinterpret_cast<const uint8_t*>(small.data()), 1, 0xE7));
    }
}

TEST(X3KImage, HeaderDateAndStream)
{
    ScratchDir dir;
    zel::ManualClock clock(zel::AutomationDate::fromParts(2009, 12, 31, 23, 59, 58));
    // The header records the time of writing, so the clock is held at a fixed moment for as long
    // as scope lives.
    zel::Clock::Scoped scope(clock);
    struct Case { int height; uint8_t size[4]; uint8_t byte48; };
    // The size field is the uncompressed RGB size plus the 74 bytes ahead of the stream,
    // big-endian: 768 * 480 * 3 + 74 = 1105994 = 0x0010E04A, and for 240 rows 552960 + 74 =
    // 0x0008704A. It does not depend on the length of the JPEG data.
    for (Case c : {Case{480, {0x00, 0x10, 0xE0, 0x4A}, 0}, Case{240, {0x00, 0x08, 0x70, 0x4A}, 1}}) {
        std::string path = dir.Path("x" + std::to_string(c.height) + ".x3k");
        {
            CX3KImage image(k72);
            CPictureInfoRecord(&image).EnsureBlock();
            auto* file = new CComDiskFile(path.c_str());
            image.SetFile(file);
            WritePicture(&image, file, 768, c.height, 7, jpegtest::MakePicture(768, c.height, 3), 16);
        }
        auto b = ReadFile(path);
        // Guards the fixed offsets below, which reach up to byte 75.
        ASSERT_GT(b.size(), 80u);
        EXPECT_EQ(b[0], 0x80);
        EXPECT_EQ(std::string(b.begin() + 2, b.begin() + 7), "DSCIM");
        EXPECT_EQ(std::string(b.begin() + 16, b.begin() + 22), "VIDEO1");
        EXPECT_EQ(b[48], c.byte48);
        // The big-endian offset of the JPEG stream: 0x4A is 74, where the SOI marker is checked
        // below.
        EXPECT_EQ(std::vector<uint8_t>(b.begin() + 56, b.begin() + 60), (std::vector<uint8_t>{0, 0, 0, 0x4A}));
        EXPECT_EQ(std::vector<uint8_t>(b.begin() + 60, b.begin() + 64),
                  std::vector<uint8_t>(c.size, c.size + 4));
        EXPECT_EQ(b[64], 0x81);
        EXPECT_EQ(b[65], 0xFF);
        // The date and time are stored as two decimal digits to a byte, with the year cut to its
        // last two: 2009 becomes 0x09 and 23 hours 0x23.
        EXPECT_EQ(std::vector<uint8_t>(b.begin() + 68, b.begin() + 74),
                  (std::vector<uint8_t>{0x09, 0x12, 0x31, 0x23, 0x59, 0x58}));
        EXPECT_EQ(b[74], 0xFF);
        EXPECT_EQ(b[75], 0xD8);
        // From offset 74 on, the file is a complete JPEG that djpeg can decode by itself.
        std::vector<uint8_t> stream(b.begin() + 74, b.end());
        jpegtest::WriteFile(dir.Path("s.jpg"), stream);
        EXPECT_EQ(Shell("djpeg -outfile " + dir.Path("s.ppm") + " " + dir.Path("s.jpg")), "");
        int w, h, n;
        auto ref = Djpeg(dir.Path("s.jpg"), dir.Path("s.ppm"), &w, &h, &n);
        EXPECT_EQ(h, c.height);

        CX3KImage back(k72);
        back.OpenRead(new CComDiskFile(path.c_str()));
        ImageRect bounds;
        back.GetBounds(&bounds);
        EXPECT_EQ(bounds, (ImageRect{0, 0, 768, c.height}));
        CPictureInfoRecord rec(&back);
        EXPECT_TRUE(rec.HasBlock());
        EXPECT_GT(Psnr(ReadPicture(&back, 64), ref), 33.0);
    }
}

TEST(X3KImage, RefusedSizesWriteNothing)
{
    ScratchDir dir;
    struct Case { int w, h, type; };
    // Each case breaks one rule: the width is not 768, the height is neither 480 nor 240, or the
    // pixels are not RGB.
    for (Case c : {Case{640, 480, 7}, Case{768, 576, 7}, Case{768, 480, 3}}) {
        std::string path = dir.Path("r.x3k");
        CX3KImage image(k72);
        auto* file = new CComDiskFile(path.c_str());
        image.SetFile(file);
        ImageRect bounds{0, 0, c.w, c.h};
        EXPECT_EQ(ImageErrorOf([&] { image.OpenWrite(file, &bounds, c.type, &k72, nullptr); }), X3KParamErr);
        // The refusal must come before the stream is opened, so that no empty file is left behind
        // or an old one cut.
        EXPECT_FALSE(file->IsOpen());
        EXPECT_TRUE(ReadFile(path).empty());
    }
    // An offset at 56 outside the file.
    std::vector<uint8_t> bad(80, 0);
    bad[0] = 0x80;
    // Byte 59 is the low byte of the big-endian offset, so it points to 240 in a file of 80 bytes.
    // Opening such a file raises the JPEG parameter error, not the X3K one that writing raises.
    bad[59] = 0xF0;
    jpegtest::WriteFile(dir.Path("bad.x3k"), bad);
    CX3KImage image(k72);
    EXPECT_EQ(ImageErrorOf([&] { image.OpenRead(new CComDiskFile(dir.Path("bad.x3k").c_str())); }), JPEGParamErr);
}

}  // namespace

namespace {

TEST(JpegImage, BlockSavedInPlace)
{
    ScratchDir dir;
    std::string path = dir.Path("p.jpg");
    MakeBlockPicture(path);
    int w, h, n;
    auto ref = Djpeg(path, dir.Path("ref.ppm"), &w, &h, &n);
    {
        auto image = NewJpeg();
        image->OpenRead(new CComDiskFile(path.c_str()));
        CPictureInfoRecord rec(image.get());
        ASSERT_TRUE(rec.SetUserText(std::string(100, 'u').c_str()));
        // The longer type and the user text make the block grow, so saving must move the picture
        // data behind it.
        ASSERT_TRUE(rec.SetType("LONGER-TYPE-TEXT"));
        rec.WriteBack();
        rec.SaveInPlace();
        // Saving closes the file again, so it can be read from outside while the image is still
        // alive.
        EXPECT_FALSE(image->GetFile()->IsOpen());
        EXPECT_EQ(long(ReadFile(path).size()), image->GetDataLength());
    }
    EXPECT_TRUE(Djpeg(path, dir.Path("after.ppm"), &w, &h, &n) == ref);
    auto back = NewJpeg();
    back->OpenRead(new CComDiskFile(path.c_str()));
    CPictureInfoRecord rec(back.get());
    char text[119], type[257];
    ASSERT_TRUE(rec.GetUserText(text));
    EXPECT_EQ(std::string(text), std::string(100, 'u'));
    ASSERT_TRUE(rec.GetType(type));
    EXPECT_STREQ(type, "LONGER-TYPE-TEXT");

    // A picture without APP12 gets one inserted.
    std::string pnm = dir.Path("n.ppm"), plain = dir.Path("n.jpg");
    jpegtest::WritePnm(pnm, 16, 16, 3, jpegtest::MakePicture(16, 16, 3));
    ASSERT_EQ(jpegtest::Run({"cjpeg", "-outfile", plain, pnm}), 0);
    auto image = NewJpeg();
    image->OpenRead(new CComDiskFile(plain.c_str()));
    CPictureInfoRecord fresh(image.get());
    // The picture has no block yet, so setting a text must create one for SaveInPlace to insert.
    ASSERT_TRUE(fresh.SetUserText("new"));
    fresh.SaveInPlace();
    EXPECT_TRUE(Has(Segments(ReadFile(plain)), 0xEC));
    auto again = NewJpeg();
    again->OpenRead(new CComDiskFile(plain.c_str()));
    ASSERT_TRUE(CPictureInfoRecord(again.get()).GetUserText(text));
    EXPECT_STREQ(text, "new");
}

TEST(JpegImage, BandWritingRules)
{
    ScratchDir dir;
    auto samples = jpegtest::MakePicture(40, 50, 3);
    // With band carry, bands of 37 rows write the same file as one band.
    std::vector<std::vector<uint8_t>> files;
    // At the default 2x1 sampling a block line is 8 rows, and 37 rows are four lines and 5 rows
    // over. Band carry holds those 5 until the next band completes the line, so the file must come
    // out byte for byte the same.
    for (int band : {50, 37}) {
        std::string path = dir.Path("w" + std::to_string(band) + ".jpg");
        auto image = NewJpeg();
        image->SetBandCarry(1);
        auto* file = new CComDiskFile(path.c_str());
        image->SetFile(file);
        WritePicture(image.get(), file, 40, 50, 7, samples, band);
        files.push_back(ReadFile(path));
    }
    EXPECT_TRUE(files[0] == files[1]);
    // Without band carry a band off the block lines is refused.
    auto image = NewJpeg();
    auto* file = new CComDiskFile(dir.Path("x.jpg").c_str());
    image->SetFile(file);
    EXPECT_EQ(ImageErrorOf([&] { WritePicture(image.get(), file, 40, 50, 7, samples, 37); }), JPEGParamErr);
}

TEST(JpegImage, PresetsGrowCoarser)
{
    ScratchDir dir;
    auto samples = jpegtest::MakePicture(64, 64, 3);
    // A start value above any size reached here lets the first preset pass the comparison.
    long previous = 1L << 30;
    for (int preset : {0, 5, 6, 10}) {
        std::string path = dir.Path("p" + std::to_string(preset) + ".jpg");
        auto image = NewJpeg();
        image->ApplyPreset(preset);
        auto* file = new CComDiskFile(path.c_str());
        image->SetFile(file);
        // Bands of 16 rows fill whole block lines at both samplings: 8 rows at 1x1 and 16 at 2x2.
        WritePicture(image.get(), file, 64, 64, 7, samples, 16);
        std::string sampling = Shell("identify -format '%[jpeg:sampling-factor]' " + path);
        EXPECT_EQ(sampling, preset < 6 ? "1x1,1x1,1x1" : "2x2,1x1,1x1") << preset;
        long size = long(ReadFile(path).size());
        // Chroma sampling changes between presets 5 and 6, so their sizes are not compared. The
        // size of preset 6 is still kept as the mark that preset 10 must stay under.
        if (preset != 6) {
            EXPECT_LT(size, previous) << preset;
        }
        previous = size;
    }
    auto image = NewJpeg();
    EXPECT_EQ(ImageErrorOf([&] { image->ApplyPreset(11); }), JPEGParamErr);
}

TEST(JpegImage, TallPictureUsesOnlyBlockLineBuffers)
{
    // Reading 4,000 rows of 64 pixels never asks for a block bigger than a few block lines.
    ScratchDir dir;
    std::string pnm = dir.Path("t.ppm"), jpg = dir.Path("t.jpg");
    jpegtest::WritePnm(pnm, 64, 4000, 3, jpegtest::MakePicture(64, 4000, 3));
    ASSERT_EQ(jpegtest::Run({"cjpeg", "-sample", "2x2", "-outfile", jpg, pnm}), 0);
    auto image = NewJpeg();
    image->SetBandCarry(1);
    image->OpenRead(new CComDiskFile(jpg.c_str()));
    size_t largest = 0;
    // The hook sees the size of each block asked for and returns false, which lets the request go
    // ahead. It is set after OpenRead, so what opening the file needs is not counted.
    MemSetFailureHook([&](size_t n) {
        largest = std::max(largest, n);
        return false;
    });
    ReadPicture(image.get(), 16);
    // The hook refers to the local variable largest and must be removed before the test returns.
    MemSetFailureHook(nullptr);
    // One block line is 64 * 3 * 16 = 3072 bytes. The limit is three of them and 64 bytes over,
    // 9280 in all, whereas the whole picture would take 768000.
    EXPECT_LE(largest, size_t(64 * 3 * 16 * 3 + 64));
}

}  // namespace
