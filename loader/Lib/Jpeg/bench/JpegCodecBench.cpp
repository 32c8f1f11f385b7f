// Encodes and decodes one 1280 x 1024 picture with 4:2:2 chroma, with our codec and with the
// reference library's accurate integer DCT, with and without the reference library's SIMD
// code. The reference library reads JSIMD_FORCENONE once per process, so the run repeats its
// reference benchmarks in a child process with that variable set.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

#include "JCmpImage.h"
#include "JCodecFrame.h"
#include "JDriver.h"
#include "JOrgImage.h"

extern char** environ;

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 1024;
constexpr int kQuality = 75;

std::vector<uint8_t>& Picture() {
  static std::vector<uint8_t> p = [] {
    std::vector<uint8_t> v(static_cast<size_t>(kWidth) * kHeight * 3);
    unsigned state = 7;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        state = state * 1103515245u + 12345u;
        int noise = static_cast<int>((state >> 16) & 15) - 8;
        int r = (x * 255) / kWidth + noise;
        int g = (y * 255) / kHeight + noise;
        int b = 128 + ((x / 7 + y / 5) % 40) + noise;
        if ((x - 640) * (x - 640) + (y - 512) * (y - 512) < 300 * 300)
          r = 255 - r;
        uint8_t* px = &v[(static_cast<size_t>(y) * kWidth + x) * 3];
        px[0] = static_cast<uint8_t>(r < 0 ? 0 : r > 255 ? 255 : r);
        px[1] = static_cast<uint8_t>(g < 0 ? 0 : g > 255 ? 255 : g);
        px[2] = static_cast<uint8_t>(b < 0 ? 0 : b > 255 ? 255 : b);
      }
    return v;
  }();
  return p;
}

// ---- reference library ------------------------------------------------------------------

std::vector<uint8_t> RefEncode(const std::vector<uint8_t>& rgb) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = kWidth;
  c.image_height = kHeight;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, kQuality, TRUE);
  c.dct_method = JDCT_ISLOW;
  c.comp_info[0].h_samp_factor = 2;
  c.comp_info[0].v_samp_factor = 1;
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(&rgb[static_cast<size_t>(c.next_scanline) * kWidth * 3]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<uint8_t> result(out, out + size);
  std::free(out);
  return result;
}

void RefDecode(const std::vector<uint8_t>& jpeg, std::vector<uint8_t>* rgb) {
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, jpeg.data(), jpeg.size());
  jpeg_read_header(&d, TRUE);
  d.dct_method = JDCT_ISLOW;
  d.out_color_space = JCS_RGB;
  jpeg_start_decompress(&d);
  rgb->resize(static_cast<size_t>(d.output_width) * d.output_height * 3);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = &(*rgb)[static_cast<size_t>(d.output_scanline) * d.output_width * 3];
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
}

const std::vector<uint8_t>& RefStream() {
  static std::vector<uint8_t> s = RefEncode(Picture());
  return s;
}

const char* SimdLabel() { return std::getenv("JSIMD_FORCENONE") ? "without SIMD" : "with SIMD"; }

void BM_ReferenceEncode(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(RefEncode(Picture()));
  state.SetLabel(SimdLabel());
}

void BM_ReferenceDecode(benchmark::State& state) {
  std::vector<uint8_t> rgb;
  for (auto _ : state) {
    RefDecode(RefStream(), &rgb);
    benchmark::DoNotOptimize(rgb.data());
  }
  state.SetLabel(SimdLabel());
}

// ---- our codec --------------------------------------------------------------------------

int16_t RegisterTables(JCmpImage* image) {
  int16_t lum[64];
  int16_t chrom[64];
  std::memcpy(lum, luminanceQTableSample, sizeof lum);
  std::memcpy(chrom, chrominanceQTableSample, sizeof chrom);
  JPEGSet_QTable_Scale(lum, kQuality);
  JPEGSet_QTable_Scale(chrom, kQuality);
  JPEGRegisterQTable(image, lum, 0);
  JPEGRegisterQTable(image, chrom, 1);
  JPEGRegisterHTable(image, &luminanceDCHTableSample, JHC_DC, 0);
  JPEGRegisterHTable(image, &luminanceACHTableSample, JHC_AC, 0);
  JPEGRegisterHTable(image, &chrominanceDCHTableSample, JHC_DC, 1);
  JPEGRegisterHTable(image, &chrominanceACHTableSample, JHC_AC, 1);
  return 1;
}

size_t OurEncode(std::vector<uint8_t>& rgb, _JStream* out) {
  JStream_Seek(out, 0, JSeekSet);
  out->written = 0;
  _JStream* in = JStream_CreateFromMemory(rgb.data(), static_cast<int32_t>(rgb.size()));
  JCmpImage* image = JCmpImage_Create(JFF_JFIF);
  JCmpImage_SetDataFormat(image, JDF_InterchangeImage);
  JCmpImage_SetStream(image, out);
  JCmpImage_SetProcess(image, JP_Baseline);
  JCmpImage_SetColorSpace(image, JColorYCbCr);
  JCmpImage_SetInterleave(image, 1);
  RegisterTables(image);
  for (int16_t c = 0; c < 3; ++c) {
    JCmpImage_SetSamplingFactor(image, c, c == 0 ? JSamplingFactor{2, 1} : JSamplingFactor{1, 1});
    JCmpImage_SetQTable(image, c, c == 0 ? 0 : 1);
    JCmpImage_SetHTable(image, c, c == 0 ? 0x00 : 0x01, c == 0 ? 0x10 : 0x11);
  }
  JCmpImage_SetOverallSize(image, ImgSize{kWidth, kHeight});
  JCmpImage_SetResolution(image, ImgResolution{1, 72, 72});
  JOrgImage* org = JOrgImage_Create(IFF_Pixel);
  JOrgImage_SetStreams(org, JStreamList{1, {in, nullptr, nullptr, nullptr}});
  JOrgImage_SetSize(org, ImgSize{kWidth, kHeight});
  JOrgImage_SetNumComponents(org, 3);
  bool ok = org->cls->Validate(org, 1) && JCmpImage_Prepare(image, 1) &&
            org->cls->InitRead(org) && JCmpImage_BeginCompress(image);
  int32_t row = 0;
  while (ok && row >= 0)
    ok = BaselineCompressorOneBlockLine(org, image, &row, 0);
  JCmpImage_EndCompress(image);
  size_t size = static_cast<size_t>(JCmpImage_CompressedSize(image));
  org->cls->TermRead(org);
  JOrgImage_Delete(org);
  JCmpImage_Delete(image);
  JStream_Delete(in);
  return ok ? size : 0;
}

bool OurDecode(const std::vector<uint8_t>& jpeg, std::vector<uint8_t>* rgb) {
  _JStream* in = JStream_CreateFromMemory(const_cast<uint8_t*>(jpeg.data()),
                                          static_cast<int32_t>(jpeg.size()));
  JCmpImage* image = JCmpImage_Create(JFF_JFIF);
  JCmpImage_SetDataFormat(image, JDF_InterchangeImage);
  JCmpImage_SetStream(image, in);
  bool ok = JCmpImage_BeginDecompress(image) && JCmpImage_Prepare(image, 0);
  rgb->resize(static_cast<size_t>(kWidth) * kHeight * 3);
  _JStream* out = JStream_CreateFromMemory(rgb->data(), static_cast<int32_t>(rgb->size()));
  JOrgImage* org = JOrgImage_Create(IFF_Pixel);
  JOrgImage_SetStreams(org, JStreamList{1, {out, nullptr, nullptr, nullptr}});
  JOrgImage_SetSize(org, ImgSize{kWidth, kHeight});
  JOrgImage_SetNumComponents(org, 3);
  ok = ok && org->cls->Validate(org, 1) && org->cls->InitWrite(org, JP_Baseline, 8);
  int32_t row = 0;
  while (ok && row < kHeight)
    ok = BaselineDecompressorOneBlockLine(image, org, &row, 0);
  org->cls->TermWrite(org);
  JCmpImage_EndDecompress(image);
  JOrgImage_Delete(org);
  JCmpImage_Delete(image);
  JStream_Delete(out);
  JStream_Delete(in);
  return ok;
}

void BM_OurEncode(benchmark::State& state) {
  std::vector<uint8_t> rgb = Picture();
  _JStream* out = JStream_CreateExtensibleMemory(1 << 20, 1 << 20);
  size_t size = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(size = OurEncode(rgb, out));
  JStream_Delete(out);
  if (!size)
    state.SkipWithError("encoding failed");
}

void BM_OurDecode(benchmark::State& state) {
  std::vector<uint8_t> rgb;
  bool ok = true;
  for (auto _ : state) {
    ok = OurDecode(RefStream(), &rgb) && ok;
    benchmark::DoNotOptimize(rgb.data());
  }
  if (!ok)
    state.SkipWithError("decoding failed");
}

}  // namespace

BENCHMARK(BM_OurEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OurDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceDecode)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  JPEGInit(1);
  bool child = std::getenv("JSIMD_FORCENONE") != nullptr;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!child) {
    std::printf("\nReference library without SIMD (JSIMD_FORCENONE=1):\n");
    std::fflush(stdout);
    setenv("JSIMD_FORCENONE", "1", 1);
    std::string self = "/proc/self/exe";
    std::string filter = "--benchmark_filter=Reference";
    char* args[] = {argv[0], filter.data(), nullptr};
    pid_t pid;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, args, environ) == 0) {
      int status = 0;
      waitpid(pid, &status, 0);
    }
  }
  JPEGTerm();
  return 0;
}
