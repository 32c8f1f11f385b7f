// The front door of the image library: format detection, opening, loading for display,
// memory streams sized for pictures, and thumbnails found in and added to picture files,
// checked with ImageMagick, libtiff's tools, exiftool and djpeg.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "Image/ByteOrder.h"
#include "Image/CComDiskFile.h"
#include "Image/CConversionJobs.h"
#include "Image/CImageBuffer.h"
#include "Image/CJpegImage.h"
#include "Image/CameraJpeg.h"
#include "Image/CMemoryFile.h"
#include "Image/CRawImage.h"
#include "Image/CTiffImage.h"
#include "Image/CX3KImage.h"
#include "Image/CImageException.h"
#include "Image/ImageErrors.h"
#include "Image/ImageFiles.h"
#include "Image/ImageFormat.h"
#include "Image/MemBlock.h"
#include "PictureFileTestUtil.h"
#include "TempDir.h"
#include "Win32/CMemoryException.h"

using namespace pictest;

namespace {

constexpr ImageResolution kRes{0x00480000, 0x00480000};

std::string RgbOf(CComImage& image)
{
    ImageRect b;
    image.GetBounds(&b);
    auto band = ReadBand(image, b);
    return ExpandRgb(*band, b.right, b.bottom);
}

std::unique_ptr<CComImage> Load(CComFile* s)
{
    return std::unique_ptr<CComImage>(LoadImageFile(s, nullptr, nullptr));
}

int TypeOf(CComImage& image)
{
    PixelFormat f;
    image.GetPixelFormat(&f);
    return f.type;
}

// An X3K picture of 768 x 480 written by the library into a file.
void WriteX3K(const std::string& path)
{
    CImageBuffer band(BandRegion{768, 480, ImageRect{0, 0, 768, 480}});
    band.SetFormat(PixelFormat::ForWidth(768, 7));
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 768 * 3; ++x)
            band.GetData()[size_t(y) * 768 * 3 + x] = uint8_t((x / 3 + y) & 0xFF);
    CX3KImage image(kRes);
    auto* file = new CComDiskFile(path.c_str());
    file->OpenOrCreate(CComFile::modeReadWrite);
    const ImageRect b{0, 0, 768, 480};
    image.OpenWrite(file, &b, 7, &kRes, nullptr);
    image.WriteRows(&band);
    image.FinishWrite();
    file->Close();
}

size_t CountOf(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        ++n;
    return n;
}

}  // namespace

TEST(DetectImageFormat, SignaturesAndStreamState)
{
    const std::string z(12, '\0');
    struct Case {
        std::string bytes;
        int format;
    };
    const Case cases[] = {
        {"II*" + z, 1},
        {"MM" + z, 1},
        {"BM" + z, 6},
        {"BMnot a bitmap at all", 6},
        {"\xFF\xD8\xFF\xE0" + z, 2},
        {std::string("\x80\x07" "DSCIM", 7) + z, 3},
        {std::string("\x80\x00" "DSCIX", 7) + z, -1},
        {std::string("\x81\x00" "DSCIM", 7) + z, -1},
        {z, 4},
        {std::string(4, '\0') + "xyz", 4},
        {"I", -1},
        {"\xFF", -1},
        {std::string("\x80\x00" "DSCI", 6), -1},
        {"GIF89a" + z, -1},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CMemoryFile> open(MemoryStreamOf(c.bytes));
        open->SetByteOrder(!IsLittleEndianHost());
        int format = 99;
        EXPECT_EQ(CodeOf([&] { format = DetectImageFormat(open.get()); }), 0) << c.bytes.size();
        EXPECT_EQ(format, c.format) << c.bytes.size();
        EXPECT_TRUE(open->IsOpen());
        EXPECT_EQ(open->GetByteOrder(), IsLittleEndianHost());
    }
    TempDir dir;
    TempDir::WriteFile(dir.File("empty"), "");
    CComDiskFile empty(dir.File("empty").c_str());
    EXPECT_EQ(DetectImageFormat(&empty), -1);
    TempDir::WriteFile(dir.File("x.tif"), "MM" + z);
    CComDiskFile closed(dir.File("x.tif").c_str());
    EXPECT_EQ(DetectImageFormat(&closed), 1);
    EXPECT_FALSE(closed.IsOpen());
    // Opening what is not recognised raises the factory's error.
    std::unique_ptr<CMemoryFile> unknown(MemoryStreamOf("GIF89a" + z));
    EXPECT_EQ(CodeOf([&] { OpenImageAuto(unknown.get(), 0); }), NotSupportFormatErr);
    std::unique_ptr<CMemoryFile> zeros(MemoryStreamOf(z));
    EXPECT_EQ(CodeOf([&] { Load(zeros.get()); }), NotSupportFormatErr);
}

TEST(MemoryFiles, SizesForPictures)
{
    const ImageRect r{0, 0, 100, 50};
    EXPECT_EQ(MemoryFileSizeFor(&r, 6, 7), 17048);
    EXPECT_EQ(MemoryFileSizeFor(&r, 2, 7), 9548);
    EXPECT_EQ(MemoryFileSizeFor(&r, 3, 7), 174848);
    // BMP rows are rounded to 4 bytes: 33 bytes of a 33-wide grey picture become 36.
    const ImageRect odd{0, 0, 33, 10};
    EXPECT_EQ(MemoryFileSizeFor(&odd, 6, 3), 10 * 36 + 2048);
    EXPECT_EQ(MemoryFileSizeFor(&odd, 1, 3), 10 * 33 + 2048);
    std::unique_ptr<CMemoryFile> s(CreateMemoryFileFor(&r, 6, 7));
    ASSERT_NE(s, nullptr);
    s->Open(CComFile::modeReadWrite);
    EXPECT_EQ(s->GetLength(), 17048);
    const std::string bytes(static_cast<const char*>(s->GetBuffer()), 17048);
    EXPECT_EQ(bytes, std::string(17048, '\0'));
}

TEST(LoadImageFile, EveryFormatForDisplay)
{
    TempDir dir;
    // JPEG from disk: decoded from a memory copy, equal to the class's own decode.
    ASSERT_EQ(0, Shell("convert -seed 5 -size 1600x1200 plasma:fractal -depth 8 '" + dir.File("p.ppm") +
                       "' && cjpeg -quality 80 -outfile '" + dir.File("p.jpg") + "' '" + dir.File("p.ppm") + "'"));
    {
        CComDiskFile disk(dir.File("p.jpg").c_str());
        auto loaded = Load(&disk);
        EXPECT_FALSE(disk.IsOpen());
        EXPECT_EQ(loaded->GetFormat(), ImageFormatBmp);
        EXPECT_EQ(TypeOf(*loaded), 7);
        ImageRect b;
        loaded->GetBounds(&b);
        EXPECT_EQ(b, (ImageRect{0, 0, 1600, 1200}));
        CJpegImage direct(kRes);
        OpenOrDelete(direct, new CComDiskFile(dir.File("p.jpg").c_str()));
        direct.GetFile()->Open(CComFile::modeRead);
        EXPECT_TRUE(RgbOf(*loaded) == RgbOf(direct));
    }
    // A 4-bit BMP loads as an 8-bit palette picture, pixel-exact.
    ASSERT_EQ(0, Shell("convert -seed 6 -size 45x31 plasma:fractal -colors 16 -type Palette BMP3:'" +
                       dir.File("p4.bmp") + "' && identify -format '%z' '" + dir.File("p4.bmp") + "' | grep -q 4"));
    {
        CComDiskFile disk(dir.File("p4.bmp").c_str());
        auto loaded = Load(&disk);
        EXPECT_EQ(TypeOf(*loaded), 5);
        EXPECT_TRUE(SameBytes(RgbOf(*loaded), MagickRgb(dir.File("p4.bmp"))));
    }
    // TIFF, pixel-exact against ImageMagick.
    ASSERT_EQ(0, Shell("convert -seed 7 -size 61x47 plasma:fractal -depth 8 -type TrueColor -compress none TIFF:'" +
                       dir.File("p.tif") + "'"));
    {
        CComDiskFile disk(dir.File("p.tif").c_str());
        auto loaded = Load(&disk);
        EXPECT_EQ(TypeOf(*loaded), 7);
        EXPECT_TRUE(SameBytes(RgbOf(*loaded), MagickRgb(dir.File("p.tif"))));
    }
    // X3K pictures are shown 768 x 576.
    WriteX3K(dir.File("p.x3k"));
    {
        CComDiskFile disk(dir.File("p.x3k").c_str());
        auto loaded = Load(&disk);
        ImageRect b;
        loaded->GetBounds(&b);
        EXPECT_EQ(b, (ImageRect{0, 0, 768, 576}));
        std::unique_ptr<CComImage> opened(OpenImageAuto(new CComDiskFile(dir.File("p.x3k").c_str()), 0));
        GetDisplayBounds(opened.get(), &b);
        EXPECT_EQ(b, (ImageRect{0, 0, 768, 576}));
    }
    // An optimal palette for a true-colour picture.
    std::unique_ptr<CComImage> withPalette(OpenImageAuto(new CComDiskFile(dir.File("p.tif").c_str()), 1));
    PixelFormat f;
    withPalette->GetPixelFormat(&f);
    ASSERT_NE(f.palette, nullptr);
    EXPECT_GT(PaletteCount(f.palette), 16);
}

namespace {

// Whether f ends with the class library's out-of-memory exception.
bool RaisesOutOfMemory(const std::function<void()>& f)
{
    try {
        f();
    } catch (CMemoryException* e) {
        e->Delete();
        return true;
    } catch (CException* e) {
        e->Delete();
    }
    return false;
}

// Whether f ends with the image library's exception of this code.
bool RaisesImageError(const std::function<void()>& f, int code)
{
    try {
        f();
    } catch (CImageException* e) {
        const bool same = e->m_nCode == code;
        e->Delete();
        return same;
    } catch (CException* e) {
        e->Delete();
    }
    return false;
}

}  // namespace

// A small picture followed by a long tail of nothing (a sparse file, so the test costs no
// disk): the whole-file copies into memory (a JPEG, X3K or format-0 file loaded for display, a
// file uploaded to the camera unchanged, the pixel data of a BMP file) are bounded at 512 MB.
// A longer file is refused before any block of its size is asked for: a JPEG as a file larger
// than the library reads, a BMP's pixel data as out of memory; a picture with a 100 MB tail
// still loads, to the same pixels as without it.
TEST(LoadImageFile, CopiesIntoMemoryAreBoundedAt512MB)
{
    TempDir dir;
    ASSERT_EQ(0, Shell("convert -seed 3 -size 64x48 plasma:fractal -depth 8 '" + dir.File("p.ppm") +
                       "' && cjpeg -outfile '" + dir.File("p.jpg") + "' '" + dir.File("p.ppm") + "'"));
    ASSERT_EQ(0, Shell("convert -seed 3 -size 64x48 plasma:fractal -type TrueColor BMP3:'" + dir.File("p.bmp") + "'"));
    std::string expected;
    {
        CComDiskFile disk(dir.File("p.jpg").c_str());
        expected = RgbOf(*Load(&disk));
    }
    const std::string jpeg = TempDir::ReadFile(dir.File("p.jpg"));
    const std::string bmp = TempDir::ReadFile(dir.File("p.bmp"));
    // The BMP claims pixel data up to the end of the file.
    auto withTail = [&](const std::string& name, std::string bytes, long long length, bool bmpHeader) {
        if (bmpHeader) {
            const uint32_t size = uint32_t(length);
            std::memcpy(&bytes[2], &size, 4);
        }
        const std::string path = dir.File(name);
        TempDir::WriteFile(path, bytes);
        EXPECT_EQ(::truncate(path.c_str(), off_t(length)), 0);
        return path;
    };
    size_t largest = 0;
    MemSetFailureHook([&](size_t n) {
        largest = std::max(largest, n);
        return false;
    });
    const long long tooLong = 600LL << 20;
    const std::string longJpeg = withTail("long.jpg", jpeg, tooLong, false);
    const std::string longBmp = withTail("long.bmp", bmp, tooLong, true);
    {
        CComDiskFile disk(longJpeg.c_str());
        EXPECT_TRUE(RaisesImageError([&] { Load(&disk); }, PictureFileTooLargeErr));
        EXPECT_FALSE(disk.IsOpen());
        EXPECT_TRUE(RaisesImageError([&] { std::unique_ptr<CMemoryFile> copy(LoadFileToMemory(&disk)); },
                                     PictureFileTooLargeErr));
        CComDiskFile diskBmp(longBmp.c_str());
        EXPECT_TRUE(RaisesOutOfMemory([&] { Load(&diskBmp); }));
    }
    EXPECT_LT(largest, size_t(1) << 20) << "no block near the file's size was asked for";

    // Within the bound: a 100 MB tail loads as the picture itself.
    const std::string tailJpeg = withTail("tail.jpg", jpeg, 100LL << 20, false);
    largest = 0;
    {
        CComDiskFile disk(tailJpeg.c_str());
        auto loaded = Load(&disk);
        EXPECT_TRUE(SameBytes(RgbOf(*loaded), expected));
    }
    EXPECT_GE(largest, size_t(100) << 20) << "the file was copied whole";
    MemSetFailureHook(nullptr);
}

TEST(Thumbnails, JpegGainsAJfxxThumbnailThatTheToolsRead)
{
    TempDir dir;
    const std::string jpg = dir.File("p.jpg");
    ASSERT_EQ(0, Shell("convert -seed 5 -size 1600x1200 plasma:fractal -depth 8 '" + dir.File("p.ppm") +
                       "' && cjpeg -outfile '" + jpg + "' '" + dir.File("p.ppm") + "'"));
    const long before = long(TempDir::ReadFile(jpg).size());
    {
        CJpegImage image(kRes);
        OpenOrDelete(image, new CComDiskFile(jpg.c_str()));
        std::unique_ptr<CComImage> thumb(AddImageThumbnail(&image, nullptr, nullptr, 0));
        ASSERT_NE(thumb, nullptr);
        ImageRect b;
        thumb->GetBounds(&b);
        EXPECT_EQ(b, (ImageRect{0, 0, 80, 60}));
        EXPECT_GT(image.GetDataLength(), before);
    }
    ASSERT_EQ(0, Shell("exiftool -b -ThumbnailImage '" + jpg + "' > '" + dir.File("t.jpg") + "'"));
    const std::string info = Output("djpeg -pnm '" + dir.File("t.jpg") + "' | head -c 20");
    EXPECT_EQ(info.substr(0, 9), "P6\n80 60\n") << info;
    // Coded at quality 30: ImageMagick estimates the quality from the quantisation tables.
    EXPECT_EQ(Output("identify -format '%Q' '" + dir.File("t.jpg") + "'"), "30");
    // The file still decodes as before.
    EXPECT_EQ(Output("identify -format '%wx%h' '" + jpg + "'"), "1600x1200");
    CComDiskFile file(jpg.c_str());
    std::unique_ptr<CComImage> found(LoadThumbnailImage(&file, 0));
    ASSERT_NE(found, nullptr);
    ImageRect b;
    found->GetBounds(&b);
    EXPECT_EQ(b, (ImageRect{0, 0, 80, 60}));
    file.Open(CComFile::modeRead);
    EXPECT_EQ(RgbOf(*found).size(), 80u * 60 * 3);
}

TEST(Thumbnails, ReservedLengthIsPaddedWithFF)
{
    TempDir dir;
    const std::string jpg = dir.File("p.jpg");
    ASSERT_EQ(0, Shell("convert -seed 9 -size 320x240 plasma:fractal -depth 8 '" + dir.File("p.ppm") +
                       "' && cjpeg -outfile '" + jpg + "' '" + dir.File("p.ppm") + "'"));
    {
        CJpegImage image(kRes);
        OpenOrDelete(image, new CComDiskFile(jpg.c_str()));
        std::unique_ptr<CComImage> thumb(AddImageThumbnail(&image, nullptr, nullptr, 4018));
        ASSERT_NE(thumb, nullptr);
    }
    const std::string bytes = TempDir::ReadFile(jpg);
    const size_t at = bytes.find(std::string("JFXX\0\x10", 6));
    ASSERT_NE(at, std::string::npos);
    const size_t length = (uint8_t(bytes[at - 2]) << 8) | uint8_t(bytes[at - 1]);
    EXPECT_EQ(length, 2u + 5 + 1 + 4018);
    ASSERT_EQ(length, 2u + 5 + 1 + 4018);
    const std::string data = bytes.substr(at + 6, 4018);
    ASSERT_EQ(data.substr(0, 2), "\xFF\xD8");
    const size_t eoi = data.rfind("\xFF\xD9", data.find_last_not_of('\xFF'));
    ASSERT_NE(eoi, std::string::npos);
    // The thumbnail's data, zeros up to a multiple of 4, then 0xFF up to the reserve.
    const size_t end = eoi + 2, rounded = (end + 3) / 4 * 4;
    EXPECT_TRUE(data.substr(end, rounded - end) == std::string(rounded - end, '\0'));
    EXPECT_TRUE(data.substr(rounded) == std::string(4018 - rounded, '\xFF'));
}

TEST(Thumbnails, PaddingOfTheCodedThumbnail)
{
    struct Case {
        long data, reserve, size, zeros;
    };
    // Coded length, reserve -> embedded size and zeros behind the data (0xFF after those). The
    // zeros never pass the reserve.
    for (const Case c : {Case{2501, 4018, 4018, 3}, Case{2504, 4018, 4018, 0}, Case{2502, 0, 2504, 2},
                         Case{4017, 4018, 4018, 1}, Case{4018, 4018, 4018, 0}, Case{4019, 0, 4020, 1}}) {
        std::vector<uint8_t> coded(size_t(c.data));
        for (size_t i = 0; i < coded.size(); ++i)
            coded[i] = uint8_t(i % 251);
        // The memory stream may hold fewer bytes than the coded length claims: nothing beyond is read.
        const std::vector<uint8_t> out = PadThumbnailData(coded.data(), c.data, c.data, c.reserve);
        ASSERT_EQ(long(out.size()), c.size) << c.data << " " << c.reserve;
        EXPECT_TRUE(std::equal(coded.begin(), coded.end(), out.begin())) << c.data;
        const long zerosEnd = c.data + c.zeros;
        for (long i = c.data; i < long(out.size()); ++i)
            ASSERT_EQ(out[size_t(i)], i < zerosEnd ? 0 : 0xFF) << c.data << " at " << i;
    }
    // Coded data longer than the reserve cannot be embedded in it: the thumbnail job codes it
    // again instead.
    for (const long longer : {4019L, 4020L, 4100L}) {
        std::vector<uint8_t> coded(size_t(longer), 7);
        EXPECT_EQ(CodeOf([&] { PadThumbnailData(coded.data(), longer, longer, 4018); }), ImageParamErr) << longer;
    }
    const uint8_t few[3] = {1, 2, 3};
    const std::vector<uint8_t> cut = PadThumbnailData(few, 6, 3, 12);
    EXPECT_EQ(cut, (std::vector<uint8_t>{1, 2, 3, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
}

// An 80 x 60 JPEG picture of our own coding: a smooth pattern with `noisy` pixels of noise
// from the seed, which sets how long its thumbnail codes.
std::string NoisyJpeg(uint32_t seed, int noisy)
{
    CImageBuffer band(BandRegion{80, 60, ImageRect{0, 0, 80, 60}});
    band.SetFormat(PixelFormat::ForWidth(80, 7));
    uint32_t state = seed * 2654435761u + 1;
    for (int i = 0; i < 80 * 60; ++i)
        for (int c = 0; c < 3; ++c) {
            state = state * 1103515245u + 12345u;
            const int smooth = (i % 80) * 3 + (i / 80) * (c + 1);
            band.GetData()[3 * i + c] = uint8_t(i < noisy ? (state >> 20 & 1 ? 255 : 0) : smooth);
        }
    std::unique_ptr<CMemoryFile> stream(CreateMemoryFile(80 * 60 * 3 + 4096));
    stream->Open(CComFile::modeReadWrite);
    CJpegImage image(kRes);
    image.SetStreamNotOwned(1);
    image.SetQuality(95);
    const ImageRect b{0, 0, 80, 60};
    image.OpenWrite(stream.get(), &b, 7, &kRes, nullptr);
    image.WriteRows(&band);
    image.FinishWrite();
    return std::string(static_cast<const char*>(stream->GetBuffer()), size_t(image.GetDataLength()));
}

// Adds the thumbnail to a JPEG picture held in a memory stream: the thumbnail's coded length,
// and the picture's bytes afterwards.
long AddThumbnailInMemory(const std::string& jpeg, long reserve, std::string* after = nullptr)
{
    CJpegImage image(kRes);
    OpenOrDelete(image, MemoryStreamOf(jpeg));
    std::unique_ptr<CComImage> thumb(AddImageThumbnail(&image, nullptr, nullptr, reserve));
    if (!thumb)
        return -1;
    if (after)
        *after = std::string(static_cast<const char*>(image.GetFile()->GetBuffer()), size_t(image.GetDataLength()));
    return thumb->GetDataLength();
}

TEST(Thumbnails, PictureInAnEmptyMemoryStreamGainsItsThumbnail)
{
    // A memory stream made empty takes the picture as it is written, and closing it closes it.
    const std::string jpeg = NoisyJpeg(1, 500);
    CMemoryFile stream;
    stream.Open(CComFile::modeReadWrite);
    EXPECT_EQ(stream.Write(jpeg.data(), int(jpeg.size())), int(jpeg.size()));
    stream.Close();
    EXPECT_EQ(stream.IsOpen(), 0);
    {
        CJpegImage image(kRes);
        image.SetStreamNotOwned(1);
        image.OpenRead(&stream);
        EXPECT_EQ(stream.IsOpen(), 0) << "the reader closes what it opened";
        std::unique_ptr<CComImage> thumb(AddImageThumbnail(&image, nullptr, nullptr, 0));
        ASSERT_NE(thumb, nullptr);
        EXPECT_GT(image.GetDataLength(), long(jpeg.size()));
    }
    EXPECT_EQ(stream.IsOpen(), 0);
    std::unique_ptr<CComImage> found(LoadThumbnailImage(&stream, 0));
    ASSERT_NE(found, nullptr);
    stream.Open(CComFile::modeRead);
    EXPECT_EQ(RgbOf(*found).size(), 80u * 60 * 3);
}

TEST(Thumbnails, CodedLengthsAroundTheReserveStayInsideIt)
{
    // An 80 x 60 thumbnail at quality 30 codes to some 1,100 - 3,400 bytes whatever the
    // picture, so the camera's reserve of 4,018 bytes is met by reserves of the same kind
    // (2 above a multiple of 4) around real coded lengths: lengths of reserve - 1, reserve,
    // reserve + 1 and reserve + 2, as 4,017 - 4,020 are for 4,018.
    std::map<long, std::pair<std::string, long>> cases;  // reserve - length -> picture, length
    for (int n = 300; n < 80 * 60 && cases.size() < 4; n += 37) {
        const std::string jpeg = NoisyJpeg(7, n);
        const long length = AddThumbnailInMemory(jpeg, 0);
        ASSERT_GT(length, 0);
        const long reserve = length + 1 - (length + 3) % 4;  // the one of length - 2 .. length + 1
        ASSERT_EQ(reserve % 4, 2);
        cases.emplace(reserve - length, std::pair{jpeg, length});
    }
    ASSERT_EQ(cases.size(), 4u);

    for (const auto& [over, picture] : cases) {
        const auto& [jpeg, coded] = picture;
        const long reserve = coded + over;
        std::string after;
        const long length = AddThumbnailInMemory(jpeg, reserve, &after);
        const std::string what = "coded " + std::to_string(coded) + " into " + std::to_string(reserve);
        // A thumbnail that fits is kept as coded; a longer one is coded again, shorter.
        if (coded <= reserve)
            EXPECT_EQ(length, coded) << what;
        else
            EXPECT_LE(length, reserve) << what;
        const size_t at = after.find(std::string("JFXX\0\x10", 6));
        ASSERT_NE(at, std::string::npos) << what;
        const size_t segment = (uint8_t(after[at - 2]) << 8) | uint8_t(after[at - 1]);
        EXPECT_EQ(segment, 2u + 5 + 1 + size_t(reserve)) << what;
        const std::string data = after.substr(at + 6, size_t(reserve));
        ASSERT_EQ(data.substr(0, 2), "\xFF\xD8");
        ASSERT_EQ(data.substr(size_t(length) - 2, 2), "\xFF\xD9") << what;
        // Zeros up to a multiple of 4, never past the reserve, then 0xFF up to it.
        const size_t end = size_t(length), zerosEnd = std::min<size_t>((end + 3) / 4 * 4, size_t(reserve));
        EXPECT_TRUE(data.substr(end, zerosEnd - end) == std::string(zerosEnd - end, '\0')) << what;
        EXPECT_TRUE(data.substr(zerosEnd) == std::string(size_t(reserve) - zerosEnd, '\xFF')) << what;
        // The picture goes on right behind the reserve, and the thumbnail reads back.
        EXPECT_EQ(after.substr(at + 6 + size_t(reserve), 2), "\xFF\xDB") << what;
        std::unique_ptr<CMemoryFile> s(MemoryStreamOf(after));
        std::unique_ptr<CComImage> thumb(LoadThumbnailImage(s.get(), 0));
        ASSERT_NE(thumb, nullptr) << what;
        EXPECT_EQ(RgbOf(*thumb).size(), 80u * 60 * 3);
    }
    // A reserve that no coding fits is refused.
    const std::string jpeg = NoisyJpeg(7, 4000);
    std::string after;
    EXPECT_EQ(CodeOf([&] { AddThumbnailInMemory(jpeg, 200, &after); }), ImageParamErr);
}

TEST(Thumbnails, TiffGainsALinkedReducedDirectory)
{
    TempDir dir;
    const std::string magick = dir.File("m.tif"), tif = dir.File("p.tif");
    ASSERT_EQ(0, Shell("convert -seed 3 -size 640x480 plasma:fractal -depth 8 -type TrueColor -compress none TIFF:'" +
                       magick + "'"));
    // A directory without NewSubfileType counts as reduced: the picture itself comes back.
    {
        CComDiskFile file(magick.c_str());
        std::unique_ptr<CComImage> found(LoadThumbnailImage(&file, 0));
        ASSERT_NE(found, nullptr);
        ImageRect b;
        found->GetBounds(&b);
        EXPECT_EQ(b, (ImageRect{0, 0, 640, 480}));
    }
    // Saved as TIFF by a convert job: the full picture is marked as such.
    {
        std::unique_ptr<CComImage> source(OpenImageAuto(new CComDiskFile(magick.c_str()), 0));
        auto* out = new CComDiskFile(tif.c_str());
        CConvertJob job(source.get(), out);
        std::unique_ptr<CComImage> saved;
        ASSERT_EQ(CodeOf([&] { saved.reset(job.Run()); }), 0);
    }
    EXPECT_TRUE(SameBytes(MagickRgb(tif), MagickRgb(magick)));
    {
        CComDiskFile file(tif.c_str());
        EXPECT_EQ(std::unique_ptr<CComImage>(LoadThumbnailImage(&file, 0)), nullptr);
    }
    const std::string original = TempDir::ReadFile(tif);
    // A cancelled run leaves the file as it was.
    {
        auto image = std::make_unique<CTiffImage>(kRes.horizontal, kRes.vertical);
        OpenOrDelete(*image, new CComDiskFile(tif.c_str()));
        EXPECT_EQ(CodeOf([&] { AddImageThumbnail(image.get(), [](int p, int, void*) { return p == 0 ? 1 : 0; }, nullptr, 0); }),
                  AbortedErr);
    }
    EXPECT_TRUE(TempDir::ReadFile(tif) == original);
    {
        auto image = std::make_unique<CTiffImage>(kRes.horizontal, kRes.vertical);
        OpenOrDelete(*image, new CComDiskFile(tif.c_str()));
        std::unique_ptr<CComImage> thumb(AddImageThumbnail(image.get(), nullptr, nullptr, 0));
        ASSERT_NE(thumb, nullptr);
    }
    const std::string info = Output("tiffinfo '" + tif + "' 2>&1");
    EXPECT_EQ(CountOf(info, "TIFF Directory at offset"), 2u) << info;
    EXPECT_NE(info.find("Subfile Type: reduced-resolution image (1 = 0x1)"), std::string::npos) << info;
    EXPECT_NE(info.find("Image Width: 80 Image Length: 60"), std::string::npos) << info;
    CComDiskFile file(tif.c_str());
    std::unique_ptr<CComImage> found(LoadThumbnailImage(&file, 0));
    ASSERT_NE(found, nullptr);
    ImageRect b;
    found->GetBounds(&b);
    EXPECT_EQ(b, (ImageRect{0, 0, 80, 60}));
    file.Open(CComFile::modeRead);
    EXPECT_TRUE(SameBytes(RgbOf(*found), MagickRgb(tif + "[1]")));
}

TEST(Thumbnails, X3KBmpAndRawPictures)
{
    TempDir dir;
    WriteX3K(dir.File("p.x3k"));
    {
        CX3KImage image(kRes);
        OpenOrDelete(image, new CComDiskFile(dir.File("p.x3k").c_str()));
        std::unique_ptr<CComImage> thumb(AddImageThumbnail(&image, nullptr, nullptr, 0));
        ASSERT_NE(thumb, nullptr);
        ImageRect b;
        thumb->GetBounds(&b);
        EXPECT_EQ(b, (ImageRect{0, 0, 80, 60}));
    }
    CComDiskFile file(dir.File("p.x3k").c_str());
    std::unique_ptr<CComImage> found(LoadThumbnailImage(&file, 0));
    ASSERT_NE(found, nullptr);
    ImageRect b;
    found->GetBounds(&b);
    EXPECT_EQ(b, (ImageRect{0, 0, 80, 60}));

    ASSERT_EQ(0, Shell("convert -size 20x10 xc:red BMP3:'" + dir.File("p.bmp") + "'"));
    const std::string bmp = TempDir::ReadFile(dir.File("p.bmp"));
    std::unique_ptr<CComImage> image(OpenImageAuto(new CComDiskFile(dir.File("p.bmp").c_str()), 0));
    EXPECT_EQ(AddImageThumbnail(image.get(), nullptr, nullptr, 0), nullptr);
    EXPECT_TRUE(TempDir::ReadFile(dir.File("p.bmp")) == bmp);
    CRawImage raw(kRes);
    auto* buffer = new CImageBuffer(BandRegion{4, 4, ImageRect{0, 0, 4, 4}});
    buffer->SetFormat(PixelFormat::ForWidth(4, 7));
    raw.CreateFromBuffer(buffer, 1);
    EXPECT_EQ(AddImageThumbnail(&raw, nullptr, nullptr, 0), nullptr);
}

TEST(Thumbnails, X3KThumbnailIsFoundWhereTheHeaderPutsThePicture)
{
    TempDir dir;
    const std::string path = dir.File("p.x3k");
    WriteX3K(path);
    {
        CX3KImage image(kRes);
        OpenOrDelete(image, new CComDiskFile(path.c_str()));
        std::unique_ptr<CComImage> thumb(AddImageThumbnail(&image, nullptr, nullptr, 0));
        ASSERT_NE(thumb, nullptr);
    }
    std::string expected;
    {
        CComDiskFile file(path.c_str());
        std::unique_ptr<CComImage> thumb(LoadThumbnailImage(&file, 0));
        ASSERT_NE(thumb, nullptr);
        file.Open(CComFile::modeRead);
        expected = RgbOf(*thumb);
    }
    ASSERT_EQ(expected.size(), 80u * 60 * 3);

    // The same file with its JPEG stream 26 bytes further on, as the header's offset says.
    std::string moved = TempDir::ReadFile(path);
    ASSERT_EQ(moved.substr(56, 4), std::string("\0\0\0\x4a", 4));
    moved.insert(74, std::string(26, '\x55'));
    moved.replace(56, 4, std::string("\0\0\0\x64", 4));
    const std::string movedPath = dir.File("moved.x3k");
    TempDir::WriteFile(movedPath, moved);
    CComDiskFile file(movedPath.c_str());
    std::unique_ptr<CComImage> picture(LoadImageFile(&file, nullptr, nullptr));
    ASSERT_NE(picture, nullptr);
    std::unique_ptr<CComImage> thumb(LoadThumbnailImage(&file, 0));
    ASSERT_NE(thumb, nullptr);
    ImageRect b;
    thumb->GetBounds(&b);
    EXPECT_EQ(b, (ImageRect{0, 0, 80, 60}));
    file.Open(CComFile::modeRead);
    EXPECT_TRUE(SameBytes(RgbOf(*thumb), expected));
}

TEST(Thumbnails, ObserverEmbedsWhileSaving)
{
    TempDir dir;
    ASSERT_EQ(0, Shell("convert -seed 4 -size 400x300 plasma:fractal -depth 8 -type TrueColor -compress none TIFF:'" +
                       dir.File("src.tif") + "'"));
    std::unique_ptr<CComImage> source(OpenImageAuto(new CComDiskFile(dir.File("src.tif").c_str()), 0));
    for (const int format : {ImageFormatJpeg, ImageFormatTiff}) {
        const std::string path = dir.File(format == ImageFormatJpeg ? "out.jpg" : "out.tif");
        std::unique_ptr<CComImage> saved;
        {
            CConvertJob job(source.get(), new CComDiskFile(path.c_str()));
            job.SetOutputFormat(format);
            job.AddThumbnailObserver();
            ASSERT_EQ(CodeOf([&] { saved.reset(job.Run()); }), 0) << format;
        }
        saved.reset();
        if (format == ImageFormatJpeg) {
            ASSERT_EQ(0, Shell("exiftool -b -ThumbnailImage '" + path + "' > '" + dir.File("t.jpg") + "'"));
            EXPECT_EQ(Output("djpeg -pnm '" + dir.File("t.jpg") + "' | head -c 9"), "P6\n80 60\n");
            EXPECT_EQ(Output("identify -format '%wx%h' '" + path + "'"), "400x300");
        } else {
            const std::string info = Output("tiffinfo '" + path + "' 2>&1");
            EXPECT_EQ(CountOf(info, "TIFF Directory at offset"), 2u) << info;
            EXPECT_NE(info.find("Image Width: 80 Image Length: 60"), std::string::npos) << info;
            // The thumbnail is the picture made small: near the reference tool's own reduction.
            const std::string ours = MagickRgb(path + "[1]");
            const std::string theirs = Output("convert '" + path + "[0]' -sample 80x60 -depth 8 rgb:-");
            ASSERT_EQ(ours.size(), theirs.size());
            long diff = 0;
            for (size_t i = 0; i < ours.size(); ++i)
                diff += std::abs(int(uint8_t(ours[i])) - int(uint8_t(theirs[i])));
            EXPECT_LT(diff / long(ours.size()), 12);
        }
    }
}

// A rotation hands its bands to observers tile by tile (256 columns at most): the thumbnail is
// still the whole picture made small, not each tile stretched over the thumbnail's width.
TEST(Thumbnails, ObserverGathersTilesOfARotation)
{
    TempDir dir;
    ASSERT_EQ(0, Shell("convert -seed 6 -size 600x300 plasma:fractal -depth 8 -type TrueColor -compress none TIFF:'" +
                       dir.File("src.tif") + "'"));
    std::unique_ptr<CComImage> source(OpenImageAuto(new CComDiskFile(dir.File("src.tif").c_str()), 0));
    const std::string path = dir.File("out.tif");
    {
        CRotateJob job(source.get(), new CComDiskFile(path.c_str()));
        job.SetOutputFormat(ImageFormatTiff);
        job.SetAngle(0.0);
        job.AddThumbnailObserver();
        std::unique_ptr<CComImage> saved;
        ASSERT_EQ(CodeOf([&] { saved.reset(job.Run()); }), 0);
    }
    const std::string info = Output("tiffinfo '" + path + "' 2>&1");
    ASSERT_EQ(CountOf(info, "TIFF Directory at offset"), 2u) << info;
    EXPECT_NE(info.find("Image Width: 80 Image Length: 40"), std::string::npos) << info;
    const std::string ours = MagickRgb(path + "[1]");
    const std::string theirs = Output("convert '" + path + "[0]' -sample 80x40 -depth 8 rgb:-");
    ASSERT_EQ(ours.size(), theirs.size());
    ASSERT_EQ(ours.size(), 80u * 40 * 3);
    long diff = 0, worstColumn = 0;
    for (int x = 0; x < 80; ++x) {
        long column = 0;
        for (int y = 0; y < 40; ++y)
            for (int k = 0; k < 3; ++k) {
                const size_t i = (size_t(y) * 80 + x) * 3 + k;
                column += std::abs(int(uint8_t(ours[i])) - int(uint8_t(theirs[i])));
            }
        diff += column;
        worstColumn = std::max(worstColumn, column / 120);
    }
    EXPECT_LT(diff / long(ours.size()), 12);
    EXPECT_LT(worstColumn, 40);
}
