// Reading and writing a 12-megapixel RGB TIFF picture with CTiffImage in bands of 64 rows,
// beside libtiff doing the same work with strips of 64 rows (TIFFWriteEncodedStrip,
// TIFFReadEncodedStrip), on disk and in memory, in one run. The goal: at most libtiff's time.

#include <benchmark/benchmark.h>

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "Image/CComDiskFile.h"
#include "Image/CImageBuffer.h"
#include "Image/CMemoryFile.h"
#include "Image/CTiffImage.h"

namespace {

// Times the same 36,000,000 pixel bytes through two TIFF paths. Pixels() supplies one fixed
// picture; WriteOurs and WriteLibtiff each copy it band by band into a scratch buffer and hand
// that over, so both pay for the copy. ReadOurs and ReadLibtiff return a sum of first bytes, which
// the benchmarks pass to DoNotOptimize so the reading counts as used. Read benchmarks write their
// picture before the timed loop, and disk benchmarks remove their file after it. 3000 rows make 47
// bands: 46 of 64 rows and a last one of 56.
constexpr int kWidth = 4000, kHeight = 3000, kBandRows = 64;
constexpr size_t kRowBytes = size_t(kWidth) * 3;

// Filled on the first call and shared from then on, so both libraries store identical bytes.
const std::vector<uint8_t>& Pixels()
{
    static const std::vector<uint8_t> pixels = [] {
        std::vector<uint8_t> p(kRowBytes * kHeight);
        // Keeps bits 13 to 20 of the product, giving a repeatable scattered pattern: p[0] is 0 and
        // p[1] is 187.
        for (size_t i = 0; i < p.size(); ++i)
            p[i] = uint8_t((i * 2654435761u) >> 13);
        return p;
    }();
    return pixels;
}

// The process id keeps two runs at once from sharing a file; `name` keeps the benchmarks of one
// run apart.
std::string TempPath(const char* name)
{
    return (std::filesystem::temp_directory_path() /
            (std::string("tiff-bench-") + std::to_string(getpid()) + "-" + name))
        .string();
}

BandRegion Region(int top)
{
    BandRegion r;
    r.imageWidth = kWidth;
    r.imageHeight = kHeight;
    // The bottom is clipped to the picture: top 2944 gives rows 2944 to 3000, 56 rows instead of
    // 64.
    r.rect = ImageRect{0, top, kWidth, std::min(top + kBandRows, kHeight)};
    return r;
}

// The stream must already be open for writing, and stays the caller's to close.
void WriteOurs(CComFile* file)
{
    CTiffImage image(0x00480000, 0x00480000);
    // The streams passed in are local objects of the benchmarks, so the image must not delete
    // them.
    image.SetStreamNotOwned(1);
    ImageRect bounds{0, 0, kWidth, kHeight};
    ImageResolution res;
    image.OpenWrite(file, &bounds, 7, &res, nullptr);
    CImageBuffer band(Region(0));
    for (int top = 0; top < kHeight; top += kBandRows) {
        // The region comes first and the format after it, on every pass, because the last band is
        // shorter than the others.
        band.SetRegion(Region(top));
        band.SetFormat(PixelFormat::ForWidth(kWidth, 7));
        const int rows = band.Region().Height();
        // One copy for the whole band relies on its rows lying exactly kRowBytes (12,000) apart.
        std::memcpy(band.GetData(), Pixels().data() + size_t(top) * kRowBytes, size_t(rows) * kRowBytes);
        image.WriteRows(&band);
    }
    // Must come after the last band and before the caller closes the stream.
    image.FinishWrite();
}

uint64_t ReadOurs(CComFile* file)
{
    CTiffImage image(0x00480000, 0x00480000);
    image.SetStreamNotOwned(1);
    image.OpenRead(file);
    CImageBuffer band(Region(0));
    uint64_t sum = 0;
    for (int top = 0; top < kHeight; top += kBandRows) {
        band.SetRegion(Region(top));
        image.ReadRows(&band);
        // One byte of each band goes into the result, as in ReadLibtiff, so both sides do the same
        // small extra work.
        sum += band.GetData()[0];
    }
    return sum;
}

// libtiff over a memory block.
struct MemoryTiff {
    std::vector<uint8_t> data;
    toff_t pos = 0;
    static tsize_t Read(thandle_t h, tdata_t buf, tsize_t n)
    {
        auto* m = static_cast<MemoryTiff*>(h);
        // Clamps to what is left, and to 0 at or past the end: with 100 bytes, pos 90 and n 20, k
        // is 10.
        const tsize_t k = std::max<tsize_t>(0, std::min<tsize_t>(n, tsize_t(m->data.size()) - tsize_t(m->pos)));
        std::memcpy(buf, m->data.data() + m->pos, size_t(k));
        m->pos += toff_t(k);
        return k;
    }
    static tsize_t Write(thandle_t h, tdata_t buf, tsize_t n)
    {
        auto* m = static_cast<MemoryTiff*>(h);
        // Grows the block only when the write passes its end; a gap left by an earlier seek is
        // filled with zeros by resize.
        if (m->pos + toff_t(n) > m->data.size())
            m->data.resize(size_t(m->pos + toff_t(n)));
        std::memcpy(m->data.data() + m->pos, buf, size_t(n));
        m->pos += toff_t(n);
        return n;
    }
    static toff_t Seek(thandle_t h, toff_t off, int whence)
    {
        auto* m = static_cast<MemoryTiff*>(h);
        // A seek past the end is accepted and leaves the block as it is; only Write grows it. Any
        // whence other than SEEK_SET and SEEK_CUR counts from the end.
        m->pos = whence == SEEK_SET ? off : whence == SEEK_CUR ? m->pos + off : m->data.size() + off;
        return m->pos;
    }
    // Keeps `data`, so a block written through one TIFF can be opened again for reading.
    static int Close(thandle_t) { return 0; }
    static toff_t Size(thandle_t h) { return static_cast<MemoryTiff*>(h)->data.size(); }
    TIFF* Open(const char* mode)
    {
        // Rewinds, since the previous TIFF left pos wherever it stopped.
        pos = 0;
        // `this` is the handle of the callbacks, so the object must stay in place until TIFFClose.
        // Without map callbacks libtiff fetches its data through Read.
        return TIFFClientOpen("memory", mode, this, Read, Write, Seek, Close, Size, nullptr, nullptr);
    }
};

// Takes over `tif` and closes it. The tags must be set before the first strip, because they
// determine the strip layout.
void WriteLibtiff(TIFF* tif)
{
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kBandRows);
    std::vector<uint8_t> strip(kRowBytes * kBandRows);
    // s numbers the strips in step with top: the last pass has top 2944 and s 46.
    for (int top = 0, s = 0; top < kHeight; top += kBandRows, ++s) {
        const int rows = std::min(kBandRows, kHeight - top);
        // The caller's band is copied as ours is: libtiff may modify the buffer it gets.
        std::memcpy(strip.data(), Pixels().data() + size_t(top) * kRowBytes, size_t(rows) * kRowBytes);
        // The byte count follows the rows really there: 768,000 for a full strip, 672,000 for the
        // last.
        TIFFWriteEncodedStrip(tif, uint32_t(s), strip.data(), tmsize_t(size_t(rows) * kRowBytes));
    }
    TIFFClose(tif);
}

uint64_t ReadLibtiff(TIFF* tif)
{
    // Sized for a full strip, so the shorter last one fits as well.
    std::vector<uint8_t> strip(kRowBytes * kBandRows);
    uint64_t sum = 0;
    const uint32_t strips = TIFFNumberOfStrips(tif);
    for (uint32_t s = 0; s < strips; ++s) {
        TIFFReadEncodedStrip(tif, s, strip.data(), tmsize_t(strip.size()));
        sum += strip[0];
    }
    TIFFClose(tif);
    return sum;
}

void BM_OursWriteDisk(benchmark::State& state)
{
    const std::string path = TempPath("ours.tif");
    for (auto _ : state) {
        CComDiskFile file(path.c_str());
        file.OpenOrCreate(CComFile::modeReadWrite);
        WriteOurs(&file);
        // The image does not own the stream, so it is closed here, inside the timed part, as
        // TIFFClose does on libtiff's side.
        file.Close();
    }
    std::filesystem::remove(path);
}

void BM_LibtiffWriteDisk(benchmark::State& state)
{
    const std::string path = TempPath("libtiff.tif");
    for (auto _ : state)
        WriteLibtiff(TIFFOpen(path.c_str(), "w"));
    std::filesystem::remove(path);
}

void BM_OursReadDisk(benchmark::State& state)
{
    const std::string path = TempPath("ours-r.tif");
    {
        CComDiskFile file(path.c_str());
        file.OpenOrCreate(CComFile::modeReadWrite);
        WriteOurs(&file);
        file.Close();
    }
    for (auto _ : state) {
        CComDiskFile file(path.c_str());
        file.Open(CComFile::modeRead);
        benchmark::DoNotOptimize(ReadOurs(&file));
        file.Close();
    }
    std::filesystem::remove(path);
}

void BM_LibtiffReadDisk(benchmark::State& state)
{
    const std::string path = TempPath("libtiff-r.tif");
    WriteLibtiff(TIFFOpen(path.c_str(), "w"));
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadLibtiff(TIFFOpen(path.c_str(), "r")));
    std::filesystem::remove(path);
}

void BM_OursWriteMemory(benchmark::State& state)
{
    for (auto _ : state) {
        // A new block for every iteration, so allocating it is part of the time, as it is for
        // libtiff below.
        CMemoryFile file(long(kRowBytes * kHeight + 4096));
        file.Open(CComFile::modeReadWrite);
        WriteOurs(&file);
    }
}

void BM_LibtiffWriteMemory(benchmark::State& state)
{
    for (auto _ : state) {
        MemoryTiff m;
        // Reserves the pixel bytes plus 4096 for the rest of the file, so that Write's resizing
        // need not move the block while the file fits.
        m.data.reserve(kRowBytes * kHeight + 4096);
        WriteLibtiff(m.Open("w"));
    }
}

void BM_OursReadMemory(benchmark::State& state)
{
    CMemoryFile file(long(kRowBytes * kHeight + 4096));
    file.Open(CComFile::modeReadWrite);
    WriteOurs(&file);
    // The stream is written once and stays open; each iteration puts a new image over it, which
    // needs ReadOurs to leave it open.
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadOurs(&file));
}

void BM_LibtiffReadMemory(benchmark::State& state)
{
    MemoryTiff m;
    // No reserve is needed here: the block grows before the timed loop starts.
    WriteLibtiff(m.Open("w"));
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadLibtiff(m.Open("r")));
}

}  // namespace

BENCHMARK(BM_OursWriteDisk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibtiffWriteDisk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursReadDisk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibtiffReadDisk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursWriteMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibtiffWriteMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursReadMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibtiffReadMemory)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
