// The conversion jobs: the framework (output image, streams, palettes, progress, observers),
// the band loop (direct, scaled, framed), flip, crop, quarter turn, colour tone and free-angle
// rotation, each checked pixel by pixel against a reference computed here.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Image/CBmpImage.h"
#include "Image/CConversionJobs.h"
#include "Image/CImageBuffer.h"
#include "Image/CImageJob.h"
#include "Image/CJpegImage.h"
#include "Image/CMemoryFile.h"
#include "Image/CRawImage.h"
#include "Image/CX3KImage.h"
#include "Image/ImageErrors.h"
#include "Image/ImageFiles.h"
#include "Image/ImageFormat.h"
#include "Image/PaletteHelpers.h"
#include "Image/PixelType.h"
#include "PictureFileTestUtil.h"
#include "Processing/CRotator.h"

using namespace pictest;

namespace {

constexpr ImageResolution kRes{0x00480000, 0x00480000};

// A picture in memory that notes every band asked of it.
class LoggingRaw : public CRawImage {
public:
    // The resolution is fixed, since the tests look at pixels, bands and bounds and do not depend
    // on it.
    LoggingRaw() : CRawImage(kRes) {}
    void ReadRows(CImageBuffer* band) override
    {
        // Noted before the base class reads, so a request is listed even if the read itself
        // throws. The rectangle is in source coordinates, with right and bottom exclusive.
        reads.push_back(band->Region().rect);
        CRawImage::ReadRows(band);
    }
    std::vector<ImageRect> reads;
};

// Pixel value of a test picture: never 0, so that zero margins stand out.
uint8_t Sample(int x, int y, int s) { return uint8_t(1 + (x * 7 + y * 13 + s * 71 + (x * y) % 17) % 250); }

// Builds a w by h picture of the given pixel type, filled from Sample. The palette passes to this
// function, which frees it at the end, so callers hand in a fresh one and do not touch it again.
std::unique_ptr<LoggingRaw> MakeSource(int w, int h, int type, PaletteData* palette = nullptr)
{
    auto* buffer = new CImageBuffer(BandRegion{w, h, ImageRect{0, 0, w, h}});
    PixelFormat f = PixelFormat::ForWidth(w, type);
    f.palette = palette;
    buffer->SetFormat(f);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = buffer->GetData() + size_t(y) * f.rowBytes;
        for (int x = 0; x < w; ++x)
            switch (type) {
            // One bit per pixel, highest bit first: x = 9 lands in byte 1 with mask 0x40. The OR
            // can set bits but not clear them, so the rows have to start out as zero.
            case 1: if (Sample(x, y, 0) & 1) row[x / 8] |= uint8_t(0x80 >> (x % 8)); break;
            // Two pixels share a byte, the even x in the high half: x = 2 goes to the upper four
            // bits of byte 1, x = 3 to the lower four. This too relies on zeroed rows.
            case 2: case 4: row[x / 2] |= uint8_t((Sample(x, y, 0) & 15) << (x % 2 ? 0 : 4)); break;
            case 3: case 5: row[x] = Sample(x, y, 0); break;
            default:
                for (int s = 0; s < 3; ++s)
                    row[3 * x + s] = Sample(x, y, s);
            }
    }
    auto image = std::make_unique<LoggingRaw>();
    image->CreateFromBuffer(buffer, 1);
    // Done after the image has been created, because the format given to the buffer still points
    // at this palette until then.
    PaletteFree(palette);
    return image;
}

// Sixteen greys spread evenly over the byte range: entry 0 is 0, entry 1 is 17 and entry 15 is
// 255. The caller has to free the result or hand it on, as the tests do through MakeSource.
PaletteData* GreyPalette16()
{
    PaletteData* p = PaletteAlloc(16);
    for (int i = 0; i < 16; ++i)
        std::memset(PaletteEntries(p) + 3 * i, 17 * i, 3);
    return p;
}

// Reads the whole picture as one band and expands it to three bytes per pixel. The right and
// bottom edges serve as width and height, which holds because the bounds start at 0, 0. Tests that
// check a source's read list clear it after calling this on the source, or check the list first.
std::string RgbOf(CComImage& image)
{
    ImageRect b;
    image.GetBounds(&b);
    auto band = ReadBand(image, b);
    return ExpandRgb(*band, b.right, b.bottom);
}

// Records every band written and every band seen, and opens up the job's insides.
class Recorder : public CBandObserver {
public:
    // The rectangles are in output coordinates, so for a framed picture they include the margin
    // offset. The tests read the list while the job is still in scope and do not delete the
    // observer themselves.
    void AddBand(CImageBuffer* band) override { bands.push_back(band->Region().rect); }
    void End() override { ended = true; }
    std::vector<ImageRect> bands;
    bool ended = false;
};

// Progress callback that keeps the positions reported and can stop the job. Returning 0 asks for
// the stop, 1 lets the run go on.
struct Progress {
    std::vector<int> positions;
    int total = 0;
    // The reported positions start at 0, so -1 matches none of them and the job runs to its end.
    int cancelAt = -1;
    static int Fn(int position, int total, void* data)
    {
        auto* p = static_cast<Progress*>(data);
        // Stored before the decision to cancel, so the position at which a run was stopped is
        // still in the list.
        p->positions.push_back(position);
        p->total = total;
        return position == p->cancelAt ? 0 : 1;
    }
};

// Takes ownership of the raw pointer that Run returns. An error thrown by the job passes straight
// through; tests that want the error code call Run inside CodeOf instead.
template <typename Job>
std::unique_ptr<CComImage> RunJob(Job& job)
{
    return std::unique_ptr<CComImage>(job.Run());
}

// Makes an output stream for a job on this source; a negative type means the source's own pixel
// type. The pointer is bare because the output image takes the stream over when a run succeeds. If
// no output comes out of the job, the stream remains the caller's to delete.
CMemoryFile* StreamFor(const CComImage& source, int type = -1)
{
    ImageRect b;
    source.GetBounds(&b);
    PixelFormat f;
    source.GetPixelFormat(&f);
    CMemoryFile* s = CreateMemoryFileFor(&b, ImageFormatBmp, type < 0 ? f.type : type);
    // Room for a turned picture or a frame as well.
    s->SetSize(4 * MemoryFileSizeFor(&b, ImageFormatBmp, 7) + 65536);
    return s;
}

// Makes ChooseOutputPalette callable from a test, so the palette choice can be checked without
// running a job. The inherited constructors keep the job's own way of being created.
template <typename Base>
class Exposed : public Base {
public:
    using Base::Base;
    using Base::ChooseOutputPalette;
};

// RGB of a picture given as a function of (x, y) -> 3 bytes.
template <typename F>
std::string Picture(int w, int h, F at)
{
    std::string out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int s = 0; s < 3; ++s)
                out += char(at(x, y, s));
    return out;
}

}  // namespace

TEST(ImageJob, CancelAtTheStartDestroysTheOutputAndLeavesTheStream)
{
    auto source = MakeSource(100, 100, 7);
    // Counted once the source exists and compared after the job's block has closed, so a
    // difference can come only from an output image that was left behind.
    const int images = CComImage::InstanceCount();
    CMemoryFile* stream = StreamFor(*source);
    {
        CConvertJob job(source.get(), stream);
        job.SetOutputFormat(ImageFormatBmp);
        Progress p;
        // Position 0 is the first one reported, before any source row has been asked for. This is
        // why the read list must still be empty afterwards.
        p.cancelAt = 0;
        job.SetProgress(Progress::Fn, &p);
        EXPECT_EQ(CodeOf([&] { job.Run(); }), AbortedErr);
        EXPECT_EQ(job.GetOutputImage(), nullptr);
        EXPECT_EQ(p.positions, std::vector<int>{0});
    }
    EXPECT_TRUE(source->reads.empty());
    EXPECT_EQ(CComImage::InstanceCount(), images);
    // The stream is still the caller's, whole and usable.
    stream->Close();
    stream->Open(CComFile::modeReadWrite);
    EXPECT_EQ(stream->Write("x", 1), 1);
    delete stream;
}

// Checks the settings alone: no job is run here, so the stream stays with the unique_ptr and no
// output image appears.
TEST(ImageJob, OutputFormatFollowsTheStream)
{
    auto source = MakeSource(10, 10, 7);
    // Without a stream the job starts out with BMP. With one, the starting format is the raw one,
    // even though the stream was made for a BMP.
    CConvertJob none(source.get(), nullptr);
    EXPECT_EQ(none.GetOutputFormat(), ImageFormatBmp);
    std::unique_ptr<CMemoryFile> stream(StreamFor(*source));
    CConvertJob with(source.get(), stream.get());
    EXPECT_EQ(with.GetOutputFormat(), ImageFormatRaw);
    // The unsupported number is refused at the setter, not later in the run.
    EXPECT_EQ(CodeOf([&] { with.SetOutputFormat(5); }), NotSupportFormatErr);
    EXPECT_EQ(with.GetOutputImage(), nullptr);
    // The setter adjusts what it is given: 8 comes back as 7 and 4 as 5, while -1 is kept as it
    // is.
    with.SetPixelType(8);
    EXPECT_EQ(with.GetPixelType(), 7);
    with.SetPixelType(4);
    EXPECT_EQ(with.GetPixelType(), 5);
    with.SetPixelType(-1);
    EXPECT_EQ(with.GetPixelType(), -1);
}

// The content takes the proportions of the 768 by 480 frame, not those of the source. A source 640
// wide is not enlarged: its height becomes 640 * 480 / 768 = 400. A source 1280 wide is reduced to
// fill the frame.
TEST(ImageJob, X3KOutputIsFramedIn768By480)
{
    struct Case {
        int w, h;
        ImageRect content;
    };
    for (const Case& c : {Case{640, 480, {0, 0, 640, 400}}, Case{1280, 960, {0, 0, 768, 480}}}) {
        auto source = MakeSource(c.w, c.h, 7);
        // A bright flat picture: its coded blocks stay far from the zero margins.
        std::memset(source->m_pBuffer->GetData(), 180, size_t(source->m_pBuffer->Format().rowBytes) * c.h);
        // The unique_ptr holds the stream until the run has succeeded. If the assertion on the run
        // fails, the test returns early and the stream is still deleted.
        std::unique_ptr<CMemoryFile> stream(StreamFor(*source));
        CScaleJob job(source.get(), stream.get());
        job.SetOutputFormat(ImageFormatX3K);
        auto* recorder = new Recorder;
        job.AddObserver(recorder);
        std::unique_ptr<CComImage> out;
        ASSERT_EQ(CodeOf([&] { out.reset(job.Run()); }), 0);
        stream.release();  // the output owns it now
        ImageRect bounds, content;
        job.GetOutputBounds(&bounds);
        job.GetContentRect(&content);
        EXPECT_EQ(bounds, (ImageRect{0, 0, 768, 480}));
        EXPECT_EQ(content, c.content);
        // The written picture, decoded: zero margins around the scaled content.
        const std::string bytes(static_cast<const char*>(out->GetFile()->GetBuffer()), size_t(out->GetFile()->GetLength()));
        CX3KImage back(kRes);
        std::string rgb;
        ASSERT_EQ(CodeOf([&] {
                      OpenOrDelete(back, MemoryStreamOf(bytes));
                      rgb = RgbOf(back);
                  }),
                  0)
            << bytes.size();
        ASSERT_EQ(rgb.size(), 768u * 480 * 3);
        // The content rectangle gives a size starting at 0, 0, not a place in the frame, so the
        // margins are worked out here. 640 by 400 gives left 64 and top 40; 768 by 480 gives 0 and
        // 0.
        const int top = (480 - int(c.content.bottom)) / 2, left = (768 - int(c.content.right)) / 2;
        // Looks at the middle byte of the pixel alone. The source is one flat grey, so a single
        // channel is enough to tell margin from content.
        auto at = [&](int x, int y) { return uint8_t(rgb[(size_t(y) * 768 + x) * 3 + 1]); };
        // The starting values are the far ends of the range. With no margin at all, marginMax
        // stays 0 and its check passes.
        int marginMax = 0, contentMin = 255;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 768; ++x) {
                // Block edges of the coded picture blur the frame by a few pixels.
                const bool inside = y >= top && y < 480 - top && x >= left && x < 768 - left;
                // Leaves out pixels less than 4 away from an edge. With top = 40 these are rows 37
                // to 43 and 437 to 443; with left = 64 they are columns 61 to 67 and 701 to 707.
                const bool nearEdge = std::abs(y - top) < 4 || std::abs(y - (480 - top)) < 4 ||
                                      std::abs(x - left) < 4 || std::abs(x - (768 - left)) < 4;
                if (nearEdge)
                    continue;
                if (inside)
                    contentMin = std::min<int>(contentMin, at(x, y));
                else
                    marginMax = std::max<int>(marginMax, at(x, y));
            }
        EXPECT_LE(marginMax, 8) << c.w;
        if (top > 0 || left > 0) {
            EXPECT_GT(contentMin, 170) << c.w;
        }
        // Observers are shown the content rows at their place in the frame, without the margins:
        // from 40 to 440 for the smaller source.
        EXPECT_EQ(recorder->bands.front().top, top) << c.w;
        EXPECT_EQ(recorder->bands.back().bottom, 480 - top) << c.w;
    }
}

// Pairs a source and a target type with the palette the job should choose. To type 5, a source's
// own palette wins, RGB without one is measured and bilevel gets the grey ramp; with optimal 0 the
// default palette is taken instead. To type 7, an existing palette is kept, otherwise there is
// none yet and an observer is added.
TEST(ImageJob, ChooseOutputPaletteTable)
{
    auto rgbWithPalette = MakeSource(40, 30, 7);
    rgbWithPalette->SetPaletteData(DefaultPaletteData());
    auto rgb = MakeSource(40, 30, 7);
    auto bilevel = MakeSource(40, 30, 1);
    auto palette = MakeSource(40, 30, 5, GrayRampPaletteData());
    // Measured separately from the same picture, so that the job's choice has an independent
    // palette to be compared with.
    std::unique_ptr<PaletteData, PaletteData* (*)(PaletteData*)> measured(MakeOptimalPalette(rgb.get(), nullptr, nullptr),
                                                                          PaletteFree);
    std::unique_ptr<PaletteData, PaletteData* (*)(PaletteData*)> def(DefaultPaletteData(), PaletteFree),
        ramp(GrayRampPaletteData(), PaletteFree);
    struct Case {
        const char* what;
        CComImage* source;
        int dstType;
        int optimal;
        const PaletteData* expected;  // null: none
        int observers;
    };
    PixelFormat f;
    rgbWithPalette->GetPixelFormat(&f);
    // Borrowed from the image's format, not owned here. The pointer is good only while the image
    // lives, and the test does not free it.
    PaletteData* rgbOwn = f.palette;
    palette->GetPixelFormat(&f);
    PaletteData* paletteOwn = f.palette;
    const Case cases[] = {
        {"rgb with palette to 5 keeps it", rgbWithPalette.get(), 5, 1, rgbOwn, 0},
        {"rgb with palette to 5, optimal 0", rgbWithPalette.get(), 5, 0, def.get(), 0},
        {"rgb to 5 measures", rgb.get(), 5, 1, measured.get(), 0},
        {"rgb to 5, optimal 0", rgb.get(), 5, 0, def.get(), 0},
        {"bilevel to 5", bilevel.get(), 5, 1, ramp.get(), 0},
        {"palette to 5 keeps it", palette.get(), 5, 1, paletteOwn, 0},
        {"palette to 5, optimal 0", palette.get(), 5, 0, def.get(), 0},
        {"rgb to 3", rgb.get(), 3, 1, ramp.get(), 0},
        {"rgb to 7 measures at the end", rgb.get(), 7, 1, nullptr, 1},
        {"rgb with palette to 7", rgbWithPalette.get(), 7, 1, rgbOwn, 0},
        {"palette to 7 keeps the palette", palette.get(), 7, 1, paletteOwn, 0},
    };
    for (const Case& c : cases) {
        Exposed<CConvertJob> job(c.source, nullptr);
        job.SetOptimalPalette(c.optimal);
        PixelFormat sf;
        c.source->GetPixelFormat(&sf);
        // The returned palette belongs to the test and is freed at the end of the pass. It is
        // compared by content, so a copy of the expected palette is as good as the same object.
        PaletteData* p = job.ChooseOutputPalette(sf.type, c.dstType, sf.palette);
        if (c.expected)
            EXPECT_TRUE(p && PaletteEqual(p, c.expected)) << c.what;
        else
            EXPECT_EQ(p, nullptr) << c.what;
        EXPECT_EQ(job.ObserverCount(), c.observers) << c.what;
        PaletteFree(p);
    }
    // A colour-changing job measures a new palette even when the source has one.
    Exposed<CToneJob> tone(rgbWithPalette.get(), nullptr);
    // Called with a source palette present. CConvertJob adds no observer for these arguments, as
    // the table shows, but the tone job must, because its colours no longer match the old palette.
    PaletteFree(tone.ChooseOutputPalette(7, 7, rgbOwn));
    EXPECT_EQ(tone.ObserverCount(), 1);
}

TEST(ImageJob, RgbOutputGainsAMeasuredPalette)
{
    // Four colours in blocks: the measured palette holds each of them.
    auto source = MakeSource(64, 64, 7);
    const uint8_t colours[4][3] = {{200, 16, 16}, {16, 200, 16}, {16, 16, 200}, {240, 240, 8}};
    CImageBuffer& buffer = *static_cast<CRawImage*>(source.get())->m_pBuffer;
    // Each block is 32 by 32 and the colour index is column plus twice the row: pixel (40, 10)
    // gets colour 1, (10, 40) gets colour 2 and (40, 40) gets colour 3.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            std::memcpy(buffer.GetData() + size_t(y) * buffer.Format().rowBytes + 3 * x, colours[(x / 32) + 2 * (y / 32)], 3);
    CMemoryFile* stream = StreamFor(*source);
    CConvertJob job(source.get(), stream);
    job.SetOutputFormat(ImageFormatBmp);
    auto out = RunJob(job);
    PixelFormat f;
    out->GetPixelFormat(&f);
    // A fatal check, since the lines below read the palette's entries. The output itself stays
    // RGB; the palette is an addition to it.
    ASSERT_NE(f.palette, nullptr);
    ASSERT_LE(PaletteCount(f.palette), 256);
    // The match has to be exact in all three bytes. Order and extra entries do not matter.
    for (const auto& c : colours) {
        bool found = false;
        for (int i = 0; i < PaletteCount(f.palette); ++i)
            found |= std::memcmp(PaletteEntries(f.palette) + 3 * i, c, 3) == 0;
        EXPECT_TRUE(found) << int(c[0]) << "," << int(c[1]) << "," << int(c[2]);
    }
}

// A run without scaling works in bands of 64 rows, so 100 rows make one band of 64 and one of 36.
TEST(ImageJob, DirectRunProgressAndBands)
{
    auto source = MakeSource(30, 100, 3, GrayRampPaletteData());
    CMemoryFile* stream = StreamFor(*source);
    CConvertJob job(source.get(), stream);
    job.SetOutputFormat(ImageFormatBmp);
    Progress p;
    job.SetProgress(Progress::Fn, &p);
    auto out = RunJob(job);
    // The total is twice the 100 rows plus 20. Each band moves the position on by its height
    // twice: 64 and 128 for the first, 164 and 200 for the second. The last 20 are added at the
    // end.
    EXPECT_EQ(p.total, 220);
    EXPECT_EQ(p.positions, (std::vector<int>{0, 64, 128, 164, 200, 220}));
    // Checked before RgbOf reads the source again, so the list holds just what the job asked for.
    ASSERT_EQ(source->reads.size(), 2u);
    EXPECT_EQ(source->reads[0], (ImageRect{0, 0, 30, 64}));
    EXPECT_EQ(source->reads[1], (ImageRect{0, 64, 30, 100}));
    EXPECT_TRUE(SameBytes(RgbOf(*out), RgbOf(*source)));
}

TEST(ImageJob, StrongReductionsWorkInSmallBandsAndAverage)
{
    auto source = MakeSource(50, 2000, 3, GrayRampPaletteData());
    // Scales to height h while the width stays 50, so the reduction is purely vertical. The
    // recorded bands are copied into the returned pair while the job is still alive.
    auto scaled = [&](int method, int h) {
        CMemoryFile* stream = StreamFor(*source);
        CScaleJob job(source.get(), stream);
        job.SetOutputFormat(ImageFormatBmp);
        const ImageRect r{0, 0, 50, h};
        job.SetDestRect(&r);
        job.SetScaleMethod(method);
        auto* recorder = new Recorder;
        job.AddObserver(recorder);
        auto out = RunJob(job);
        return std::make_pair(RgbOf(*out), recorder->bands);
    };
    const auto [filtered, bands] = scaled(1, 100);
    ASSERT_FALSE(bands.empty());
    // Written as i + 1 < size to leave out the last band without subtracting from an unsigned
    // number. 100 output rows make twelve bands of 8 and a rest of 4.
    for (size_t i = 0; i + 1 < bands.size(); ++i)
        EXPECT_EQ(bands[i].bottom - bands[i].top, 8);
    EXPECT_EQ(bands.back().bottom - bands.back().top, 4);
    EXPECT_EQ(bands.back().bottom, 100);
    // At 5 % (and at exactly 8 %) the filter gives way to averaging; at 10 % it does not.
    EXPECT_EQ(filtered, scaled(2, 100).first);
    EXPECT_EQ(scaled(1, 160).first, scaled(2, 160).first);
    // This inequality gives the two equalities above their meaning: it shows that the methods do
    // differ on this picture when the filter is in use.
    EXPECT_NE(scaled(1, 200).first, scaled(2, 200).first);
}

// 1280 by 720 fits into 640 by 480 at one half, giving 640 by 360. The 120 rows left over are
// split into 60 above and 60 below, so the content covers rows 60 to 419.
TEST(ImageJob, FramedSizeCentresTheContent)
{
    auto source = MakeSource(1280, 720, 7);
    const ImageRect frame{0, 0, 640, 480};
    // Made for the frame and not for the source, because the output file has the frame's
    // dimensions.
    CMemoryFile* stream = CreateMemoryFileFor(&frame, ImageFormatBmp, 7);
    CScaleJob job(source.get(), stream);
    job.SetOutputFormat(ImageFormatBmp);
    job.SetFramedSize(&frame, 640, 480);
    auto out = RunJob(job);
    ImageRect content, b;
    job.GetContentRect(&content);
    out->GetBounds(&b);
    EXPECT_EQ(content, (ImageRect{0, 0, 640, 360}));
    EXPECT_EQ(b, frame);
    const std::string rgb = RgbOf(*out);
    EXPECT_EQ(rgb.substr(0, 640 * 60 * 3), std::string(640 * 60 * 3, '\0'));
    EXPECT_EQ(rgb.substr(640 * 420 * 3), std::string(640 * 60 * 3, '\0'));
    // The first content row must hold no zero byte. Sample never gives 0, so a zero here would
    // mean that the margin reaches too far down.
    EXPECT_EQ(rgb.substr(640 * 60 * 3, 640 * 3).find('\0'), std::string::npos);
}

// ---- flip, crop, quarter turn ------------------------------------------------------------------

namespace {
// The picture's pixel as RGB bytes from ExpandRgb of the source.
struct Rgb {
    std::string bytes;
    int w, h;
    // Rows follow one another without padding, three bytes per pixel: with w = 640, pixel (2, 1)
    // starts at byte 1926. There is no range check, so callers must stay within 0 to w - 1 and 0
    // to h - 1.
    const char* at(int x, int y) const { return bytes.data() + (size_t(y) * w + x) * 3; }
};

// Builds the expected picture backwards: for each target pixel, from names the source pixel it
// comes from, so no target pixel is left unset. The sizes w and h are those of the target, which
// for a crop or a turn differ from the source's.
template <typename F>
std::string Mapped(const Rgb& src, int w, int h, F from)
{
    std::string out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto [sx, sy] = from(x, y);
            out.append(src.at(sx, sy), 3);
        }
    return out;
}
}

TEST(GeometryJobs, FlipEveryWay)
{
    for (const int type : {7, 4}) {
        auto source = MakeSource(640, 480, type, type == 4 ? GreyPalette16() : nullptr);
        const Rgb src{RgbOf(*source), 640, 480};
        // The first element is spelled as std::pair so that the list has a type; the others
        // convert to it. The pair 0, 0 checks that a job with no flip copies the picture.
        for (const auto& [h, v] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}}) {
            // The picture was read for the reference above, and earlier passes use the same
            // source, so the list is emptied before each run.
            source->reads.clear();
            CFlipJob job(source.get(), StreamFor(*source));
            job.SetOutputFormat(ImageFormatBmp);
            job.SetFlip(h, v);
            auto out = RunJob(job);
            PixelFormat f;
            out->GetPixelFormat(&f);
            EXPECT_EQ(f.type, type);
            const int flipH = h, flipV = v;  // clang before 16 cannot capture a structured binding
            EXPECT_TRUE(SameBytes(RgbOf(*out), Mapped(src, 640, 480, [&](int x, int y) {
                          return std::pair{flipH ? 639 - x : x, flipV ? 479 - y : y};
                      }))) << type << " " << h << v;
            ASSERT_FALSE(source->reads.empty());
            // A vertical flip has to start with the last source rows, since they become the first
            // output rows: 480 - 64 = 416.
            EXPECT_EQ(source->reads.front(), v ? (ImageRect{0, 416, 640, 480}) : (ImageRect{0, 0, 640, 64}));
        }
    }
}

// The crop is 200 by 100, read in bands of 16 rows: six full ones and a rest of 4, seven in all.
// The last starts at 50 + 96 = 146. Just the columns inside the crop are read.
TEST(GeometryJobs, CropInSixteenRowBands)
{
    auto source = MakeSource(640, 480, 7);
    const Rgb src{RgbOf(*source), 640, 480};
    source->reads.clear();
    CCropJob job(source.get(), StreamFor(*source));
    job.SetOutputFormat(ImageFormatBmp);
    const ImageRect crop{100, 50, 300, 150};
    job.SetCropRect(&crop);
    auto out = RunJob(job);
    ImageRect b;
    out->GetBounds(&b);
    EXPECT_EQ(b, (ImageRect{0, 0, 200, 100}));
    EXPECT_TRUE(SameBytes(RgbOf(*out), Mapped(src, 200, 100, [](int x, int y) { return std::pair{x + 100, y + 50}; })));
    ASSERT_EQ(source->reads.size(), 7u);
    EXPECT_EQ(source->reads[0], (ImageRect{100, 50, 300, 66}));
    EXPECT_EQ(source->reads[6], (ImageRect{100, 146, 300, 150}));
}

TEST(GeometryJobs, QuarterTurnsInStrips)
{
    for (const int type : {7, 4})
        for (const int clockwise : {1, 0}) {
            // The type 4 picture is odd in both directions, so before and after the turn the last
            // byte of a row holds a single pixel. Mistakes in the half-byte handling show up
            // there.
            const int W = type == 7 ? 640 : 37, H = type == 7 ? 480 : 23;
            auto source = MakeSource(W, H, type, type == 4 ? GreyPalette16() : nullptr);
            const Rgb src{RgbOf(*source), W, H};
            source->reads.clear();
            CQuarterTurnJob job(source.get(), StreamFor(*source));
            job.SetOutputFormat(ImageFormatBmp);
            job.SetClockwise(clockwise);
            auto out = RunJob(job);
            ImageRect b;
            out->GetBounds(&b);
            EXPECT_EQ(b, (ImageRect{0, 0, H, W}));
            PixelFormat f;
            out->GetPixelFormat(&f);
            EXPECT_EQ(f.type, type);
            EXPECT_TRUE(SameBytes(RgbOf(*out), Mapped(src, H, W, [&](int x, int y) {
                          // Clockwise, the target's top left pixel comes from the source's bottom
                          // left, (0, H - 1). The other way round it comes from the top right, (W
                          // - 1, 0).
                          return clockwise ? std::pair{y, H - 1 - x} : std::pair{W - 1 - y, x};
                      }))) << type << " " << clockwise;
            if (type == 7) {
                // Output rows come from source columns, so the source is read in upright strips 64
                // wide: 640 / 64 = 10. Clockwise starts at the left edge, the other direction at
                // the right, with 640 - 64 = 576.
                EXPECT_EQ(source->reads.size(), 10u);
                EXPECT_EQ(source->reads.front(), clockwise ? (ImageRect{0, 0, 64, 480}) : (ImageRect{576, 0, 640, 480}));
            }
        }
}

// ---- colour tone --------------------------------------------------------------------------------

TEST(ToneJob, PresetsStepsAndRectangles)
{
    double curve[17][3];
    GetToneCurveTable(2, curve);
    EXPECT_DOUBLE_EQ(curve[16][0], 1.02521813);
    // Only the first element is set to 42. Preset 4 has no curve, and the call must leave the
    // caller's array as it was.
    double untouched[17][3] = {{42.0}};
    GetToneCurveTable(4, untouched);
    EXPECT_EQ(untouched[0][0], 42.0);

    auto source = MakeSource(100, 70, 7);
    CImageBuffer& buffer = *source->m_pBuffer;
    std::memset(buffer.GetData(), 220, size_t(buffer.Format().rowBytes) * 70);
    // Runs a tone job on the flat picture. Preset 0 means that SetTone is not called at all, which
    // checks the job's starting state.
    auto toned = [&](int preset, int step, const ImageRect* rect) {
        CToneJob job(source.get(), StreamFor(*source));
        job.SetOutputFormat(ImageFormatBmp);
        if (preset)
            job.SetTone(preset, step, rect);
        auto out = RunJob(job);
        return Rgb{RgbOf(*out), 100, 70};
    };
    const Rgb whole = toned(2, 16, nullptr);
    // The first byte is 220 * 1.02521813 = 225.5, cut to 225, or E1. The other two channels end at
    // 255, the top of the byte range.
    EXPECT_EQ(std::string(whole.at(0, 0), 3), "\xE1\xFF\xFF");
    EXPECT_EQ(std::string(whole.at(99, 69), 3), "\xE1\xFF\xFF");
    EXPECT_TRUE(SameBytes(toned(1, 0, nullptr).bytes, RgbOf(*source)));
    EXPECT_TRUE(SameBytes(toned(0, 0, nullptr).bytes, RgbOf(*source)));  // no SetTone: copied
    const ImageRect part{10, 5, 40, 66};
    const Rgb limited = toned(3, 16, &part);
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 100; ++x) {
            // Right and bottom are exclusive: columns 10 to 39 and rows 5 to 65 change. Inside,
            // 220 * 0.8826044 = 194.2 is cut to 194; outside, 220 must remain.
            const bool inside = x >= 10 && x < 40 && y >= 5 && y < 66;
            const int r = uint8_t(*limited.at(x, y));
            ASSERT_EQ(r, inside ? int(220 * 0.8826044) : 220) << x << "," << y;
        }
    // A palette picture passes unchanged.
    auto palette = MakeSource(20, 10, 5, DefaultPaletteData());
    CToneJob job(palette.get(), StreamFor(*palette));
    job.SetOutputFormat(ImageFormatBmp);
    job.SetTone(2, 16, nullptr);
    auto out = RunJob(job);
    EXPECT_TRUE(SameBytes(RgbOf(*out), RgbOf(*palette)));
    // Preset 3, step 16 on 255.
    CToneJob table(source.get(), nullptr);
    table.SetTone(3, 16, nullptr);
    // SetTone fills the table at once, without a run or a stream. It holds three bytes per input
    // value, so index 3 * 255 is the first channel of 255: 255 * 0.8826044 = 225.06, cut to 225.
    EXPECT_EQ(table.GetTable()[3 * 255], 225);
}

// ---- free-angle rotation ------------------------------------------------------------------------

namespace {
// The rotator run directly over the whole picture as one tile: the reference.
std::string RotatedReference(CComImage& source, double angle, int* outW, int* outH)
{
    ImageRect b;
    source.GetBounds(&b);
    IntRect out;
    GetRotatedBounds(IntRect(b), angle, out);
    CRotator rotator(IntRect(b), angle);
    // Right and bottom are taken as width and height, so the turned bounds are expected to start
    // at 0, 0.
    const int W = out.right, H = out.bottom;
    *outW = W;
    *outH = H;
    std::string rgb(size_t(W) * H * 3, '\0');
    // Goes over the turned picture in tiles of 256 by 256. Tiles at the right and lower edge reach
    // past the picture, and the copy at the end of the loop clips them.
    for (int ty = 0; ty < H; ty += 256)
        for (int tx = 0; tx < W; tx += 256) {
            const IntRect tile(tx, ty, tx + 256, ty + 256);
            IntRect need, area;
            // Whatever the name suggests, the rectangle is used as the part of the source that
            // this tile needs: the band read below covers exactly need.
            rotator.GetDestRectRounded(tile, need);
            rotator.GetDestRect(tile, area);
            CImageBuffer band(BandRegion{b.right, b.bottom, need.ToImageRect()});
            source.ReadRows(&band);
            // The work buffer is made at least one tile large, and larger where the area or the
            // source part needed for the tile is larger.
            const int ww = std::max({area.right, 256, need.right - need.left});
            const int wh = std::max({area.bottom, 256, need.bottom - need.top});
            CImageBuffer work(BandRegion{W, H, ImageRect{0, 0, ww, wh}});
            work.SetFormat(PixelFormat::ForWidth(ww, 7));
            // The order matters: the format is set while the region still has the full working
            // size, and only then is the buffer labelled as the tile. Its rows are therefore ww
            // pixels long, so the copy below steps by rowBytes and not by the tile's width.
            work.SetRegion(BandRegion{W, H, tile.ToImageRect()});
            rotator.Rotate(&band, &work);
            for (int y = ty; y < std::min(H, ty + 256); ++y)
                for (int x = tx; x < std::min(W, tx + 256); ++x)
                    std::memcpy(&rgb[(size_t(y) * W + x) * 3],
                                work.GetData() + size_t(y - ty) * work.Format().rowBytes + size_t(x - tx) * 3, 3);
        }
    // One rotator serves the whole run of tiles, so its buffer is released once, after the last of
    // them.
    rotator.FreeBuffer();
    return rgb;
}
}

// The first part turns by zero, where the output must equal the source byte for byte. The second
// compares real turns with RotatedReference. That uses the same CRotator, so it checks the job's
// tiling and assembly rather than the rotation formula.
TEST(RotateJob, TilesProgressAndPixels)
{
    auto source = MakeSource(300, 200, 7);
    CRotateJob job(source.get(), StreamFor(*source));
    job.SetOutputFormat(ImageFormatBmp);
    job.SetAngle(0.0);
    auto* recorder = new Recorder;
    job.AddObserver(recorder);
    Progress p;
    job.SetProgress(Progress::Fn, &p);
    auto out = RunJob(job);
    ImageRect b;
    out->GetBounds(&b);
    EXPECT_EQ(b, (ImageRect{0, 0, 300, 200}));
    EXPECT_TRUE(SameBytes(RgbOf(*out), RgbOf(*source)));
    EXPECT_EQ(p.total, 4);
    // 300 by 200 takes two tiles side by side. Each counts two steps, which gives the total of 4,
    // and the end is reported once more.
    EXPECT_EQ(p.positions, (std::vector<int>{0, 1, 2, 3, 4, 4}));
    // Observers get the tiles clipped to the picture: the second is 44 columns wide, not 256.
    EXPECT_EQ(recorder->bands, (std::vector<ImageRect>{{0, 0, 256, 200}, {256, 0, 300, 200}}));

    for (const double degrees : {30.0, -100.0}) {
        auto turned = MakeSource(300, 200, 7);
        CRotateJob rotate(turned.get(), StreamFor(*turned, 7));
        rotate.SetOutputFormat(ImageFormatBmp);
        rotate.SetAngleDegrees(degrees);
        auto result = RunJob(rotate);
        int w = 0, h = 0;
        // The reference takes radians, so the degrees are converted here: -100 becomes about
        // -1.745. The size comes back through w and h and must equal the job's output bounds.
        const std::string expected = RotatedReference(*turned, degrees * 0.017453292519444445, &w, &h);
        ImageRect rb;
        result->GetBounds(&rb);
        EXPECT_EQ(rb, (ImageRect{0, 0, w, h})) << degrees;
        EXPECT_TRUE(SameBytes(RgbOf(*result), expected)) << degrees;
    }
}

// The 320 by 240 source is not enlarged to fill the frame. It sits in the middle with 160 columns
// free on either side and 120 rows above and below.
TEST(ImageJob, FramedJpegOutputDecodesWhole)
{
    auto source = MakeSource(320, 240, 7);
    const ImageRect frame{0, 0, 640, 480};
    CMemoryFile* stream = CreateMemoryFileFor(&frame, ImageFormatJpeg, 7);
    CScaleJob job(source.get(), stream);
    job.SetOutputFormat(ImageFormatJpeg);
    job.SetFramedSize(&frame, 640, 480);
    job.SetScaleMethod(1);
    auto* recorder = new Recorder;
    job.AddObserver(recorder);
    std::unique_ptr<CComImage> out;
    ASSERT_EQ(CodeOf([&] { out.reset(job.Run()); }), 0);
    // The length comes from the image's data, not from the stream's size. The output owns the
    // stream after the run, so the bytes are copied while out is alive.
    const std::string bytes(static_cast<const char*>(stream->GetBuffer()), size_t(out->GetDataLength()));
    CJpegImage back(kRes);
    std::string rgb;
    EXPECT_EQ(CodeOf([&] {
                  OpenOrDelete(back, MemoryStreamOf(bytes));
                  rgb = RgbOf(back);
              }),
              0);
    ASSERT_EQ(rgb.size(), 640u * 480 * 3);
    // Zero margins around the picture (away from the coded block edges), the picture inside.
    const Rgb decoded{rgb, 640, 480};
    int margin = 0;
    for (int x = 0; x < 640; ++x)
        margin = std::max({margin, int(uint8_t(*decoded.at(x, 60))), int(uint8_t(*decoded.at(x, 420)))});
    EXPECT_LE(margin, 8);
    const Rgb src{RgbOf(*source), 320, 240};
    // The frame's centre (320, 240) less the margins of 160 and 120 is source pixel (160, 120).
    // JPEG is lossy, so the values may differ by up to 24.
    EXPECT_LE(std::abs(int(uint8_t(*decoded.at(320, 240))) - int(uint8_t(*src.at(160, 120)))), 24);
    ASSERT_FALSE(recorder->bands.empty());
    EXPECT_EQ(recorder->bands.front().top, 120);
    EXPECT_EQ(recorder->bands.back().bottom, 360);
}
