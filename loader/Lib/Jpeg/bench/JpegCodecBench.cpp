// Encodes and decodes a 12-megapixel photo-like picture (made here: soft gradients, shapes with
// hard edges, fine texture and sensor noise) with our codec and with the reference library's
// accurate integer DCT (with its SIMD code), 4:2:0 and 4:2:2 at quality 75 and 90, in memory
// and file to file. Each measurement is the median of several repetitions; the run ends with a
// table of our time over the reference's time for every case (below 1.0: ours is faster).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

#include "JCmpImage.h"
#include "JCodecFrame.h"
#include "JDriver.h"
#include "JOrgImage.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

struct Config {
  int h0;  // horizontal factor of luminance; 2 x 2 is 4:2:0, 2 x 1 is 4:2:2
  int v0;
  int quality;
  const char* Name() const { return v0 == 2 ? "420" : "422"; }
};

const std::vector<uint8_t>& Picture() {
  static std::vector<uint8_t> p = [] {
    std::vector<uint8_t> v(static_cast<size_t>(kWidth) * kHeight * 3);
    unsigned state = 7;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        double fx = x / static_cast<double>(kWidth);
        double fy = y / static_cast<double>(kHeight);
        // Sky-to-ground light, a few soft blobs, and a pattern of fine texture.
        double base = 150 + 70 * std::sin(3.1 * fx + 1.3 * fy) * std::cos(2.3 * fy);
        double tex = 10 * std::sin(x * 0.37 + std::sin(y * 0.05) * 4) * std::sin(y * 0.29);
        int r = static_cast<int>(base + tex + 40 * fy);
        int g = static_cast<int>(base * 0.9 + tex + 30 * std::sin(5 * fx));
        int b = static_cast<int>(base * 0.7 + 60 * (1 - fy) + tex);
        // Shapes with hard edges: discs and bars.
        int dx = x % 800 - 400;
        int dy = y % 750 - 375;
        if (dx * dx + dy * dy < 200 * 200) {
          r = 255 - r / 2;
          g = g / 2;
        }
        if ((x / 37 + y / 211) % 9 == 0)
          b = 30;
        state = state * 1103515245u + 12345u;
        int noise = static_cast<int>((state >> 16) % 7) - 3;
        uint8_t* px = &v[(static_cast<size_t>(y) * kWidth + x) * 3];
        px[0] = static_cast<uint8_t>(std::clamp(r + noise, 0, 255));
        px[1] = static_cast<uint8_t>(std::clamp(g + noise, 0, 255));
        px[2] = static_cast<uint8_t>(std::clamp(b + noise, 0, 255));
      }
    }
    return v;
  }();
  return p;
}

std::string TempPath(const std::string& name) {
  static const std::string dir = [] {
    char templ[] = "/tmp/jpegbenchXXXXXX";
    const char* d = mkdtemp(templ);
    return std::string(d ? d : "/tmp");
  }();
  return dir + "/" + name;
}

void WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
}

// The raw RGB samples of the picture as a file (the input of file-to-file encoding).
const std::string& RawFile() {
  static const std::string path = [] {
    std::string p = TempPath("picture.rgb");
    WriteBytes(p, Picture().data(), Picture().size());
    return p;
  }();
  return path;
}

// ---- reference library ------------------------------------------------------------------

void RefSetUp(jpeg_compress_struct* c, const Config& cfg) {
  c->image_width = kWidth;
  c->image_height = kHeight;
  c->input_components = 3;
  c->in_color_space = JCS_RGB;
  jpeg_set_defaults(c);
  jpeg_set_quality(c, cfg.quality, TRUE);
  c->dct_method = JDCT_ISLOW;
  c->comp_info[0].h_samp_factor = cfg.h0;
  c->comp_info[0].v_samp_factor = cfg.v0;
}

void RefWriteRows(jpeg_compress_struct* c, const uint8_t* rgb) {
  jpeg_start_compress(c, TRUE);
  while (c->next_scanline < c->image_height) {
    JSAMPROW rows[16];
    int n = 0;
    while (n < 16 && c->next_scanline + n < c->image_height) {
      rows[n] = const_cast<JSAMPROW>(rgb + static_cast<size_t>(c->next_scanline + n) * kWidth * 3);
      ++n;
    }
    jpeg_write_scanlines(c, rows, static_cast<JDIMENSION>(n));
  }
  jpeg_finish_compress(c);
}

// Encodes into `buffer` (grown by the library when too small); the size written.
size_t RefEncodeInto(const std::vector<uint8_t>& rgb, const Config& cfg, unsigned char** buffer,
                     unsigned long* capacity) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned long size = *capacity;
  jpeg_mem_dest(&c, buffer, &size);
  RefSetUp(&c, cfg);
  RefWriteRows(&c, rgb.data());
  jpeg_destroy_compress(&c);
  *capacity = std::max(*capacity, size);
  return size;
}

std::vector<uint8_t> RefEncodeMemory(const std::vector<uint8_t>& rgb, const Config& cfg) {
  unsigned char* out = nullptr;
  unsigned long capacity = 0;
  size_t size = RefEncodeInto(rgb, cfg, &out, &capacity);
  std::vector<uint8_t> result(out, out + size);
  std::free(out);
  return result;
}

bool RefEncodeFile(const std::string& rawPath, const std::string& jpegPath, const Config& cfg) {
  FILE* in = std::fopen(rawPath.c_str(), "rb");
  FILE* out = std::fopen(jpegPath.c_str(), "wb");
  if (!in || !out) {
    if (in)
      std::fclose(in);
    if (out)
      std::fclose(out);
    return false;
  }
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, out);
  RefSetUp(&c, cfg);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(kWidth) * 3);
  bool ok = true;
  while (ok && c.next_scanline < c.image_height) {
    ok = std::fread(row.data(), 1, row.size(), in) == row.size();
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(in);
  return std::fclose(out) == 0 && ok;
}

void RefReadRows(jpeg_decompress_struct* d, uint8_t* rgb, FILE* out) {
  jpeg_read_header(d, TRUE);
  d->dct_method = JDCT_ISLOW;
  d->out_color_space = JCS_RGB;
  jpeg_start_decompress(d);
  size_t rowBytes = static_cast<size_t>(d->output_width) * 3;
  std::vector<uint8_t> band;
  if (out)
    band.resize(rowBytes * 16);
  while (d->output_scanline < d->output_height) {
    JSAMPROW rows[16];
    JDIMENSION first = d->output_scanline;
    for (int k = 0; k < 16; ++k)
      rows[k] = out ? &band[rowBytes * k] : rgb + (first + std::min<JDIMENSION>(k, d->output_height - 1 - first)) * rowBytes;
    JDIMENSION n = jpeg_read_scanlines(d, rows, 16);
    if (out)
      std::fwrite(band.data(), 1, rowBytes * n, out);
  }
  jpeg_finish_decompress(d);
}

void RefDecodeMemory(const std::vector<uint8_t>& jpeg, std::vector<uint8_t>* rgb) {
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, jpeg.data(), jpeg.size());
  rgb->resize(static_cast<size_t>(kWidth) * kHeight * 3);
  RefReadRows(&d, rgb->data(), nullptr);
  jpeg_destroy_decompress(&d);
}

bool RefDecodeFile(const std::string& jpegPath, const std::string& rawPath) {
  FILE* in = std::fopen(jpegPath.c_str(), "rb");
  FILE* out = std::fopen(rawPath.c_str(), "wb");
  if (!in || !out) {
    if (in)
      std::fclose(in);
    if (out)
      std::fclose(out);
    return false;
  }
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_stdio_src(&d, in);
  RefReadRows(&d, nullptr, out);
  jpeg_destroy_decompress(&d);
  std::fclose(in);
  return std::fclose(out) == 0;
}

// ---- our codec --------------------------------------------------------------------------

void SetUpEncoder(JCmpImage* image, _JStream* out, const Config& cfg) {
  JCmpImage_SetDataFormat(image, JDF_InterchangeImage);
  JCmpImage_SetStream(image, out);
  JCmpImage_SetProcess(image, JP_Baseline);
  JCmpImage_SetColorSpace(image, JColorYCbCr);
  JCmpImage_SetInterleave(image, 1);
  int16_t lum[64];
  int16_t chrom[64];
  std::memcpy(lum, luminanceQTableSample, sizeof lum);
  std::memcpy(chrom, chrominanceQTableSample, sizeof chrom);
  JPEGSet_QTable_Scale(lum, static_cast<int16_t>(cfg.quality));
  JPEGSet_QTable_Scale(chrom, static_cast<int16_t>(cfg.quality));
  JPEGRegisterQTable(image, lum, 0);
  JPEGRegisterQTable(image, chrom, 1);
  JPEGRegisterHTable(image, &luminanceDCHTableSample, JHC_DC, 0);
  JPEGRegisterHTable(image, &luminanceACHTableSample, JHC_AC, 0);
  JPEGRegisterHTable(image, &chrominanceDCHTableSample, JHC_DC, 1);
  JPEGRegisterHTable(image, &chrominanceACHTableSample, JHC_AC, 1);
  for (int16_t c = 0; c < 3; ++c) {
    JSamplingFactor f = c == 0 ? JSamplingFactor{static_cast<uint8_t>(cfg.h0), static_cast<uint8_t>(cfg.v0)}
                               : JSamplingFactor{1, 1};
    JCmpImage_SetSamplingFactor(image, c, f);
    JCmpImage_SetQTable(image, c, c == 0 ? 0 : 1);
    JCmpImage_SetHTable(image, c, c == 0 ? 0x00 : 0x01, c == 0 ? 0x10 : 0x11);
  }
  JCmpImage_SetOverallSize(image, ImgSize{kWidth, kHeight});
  JCmpImage_SetResolution(image, ImgResolution{1, 72, 72});
}

// Encodes the samples of `in` into `out`; the size written, 0 on failure.
size_t OurEncode(_JStream* in, _JStream* out, const Config& cfg) {
  JCmpImage* image = JCmpImage_Create(JFF_JFIF);
  SetUpEncoder(image, out, cfg);
  JOrgImage* org = JOrgImage_Create(IFF_Pixel);
  JOrgImage_SetStreams(org, JStreamList{1, {in, nullptr, nullptr, nullptr}});
  JOrgImage_SetSize(org, ImgSize{kWidth, kHeight});
  JOrgImage_SetNumComponents(org, 3);
  bool ok = org->cls->Validate(org, 1) && JCmpImage_Prepare(image, 1) &&
            org->cls->InitRead(org) && JCmpImage_BeginCompress(image);
  int32_t row = 0;
  while (ok && row >= 0)
    ok = BaselineCompressorOneBlockLine(org, image, &row, 0);
  ok = JCmpImage_EndCompress(image) && ok;
  size_t size = static_cast<size_t>(JCmpImage_CompressedSize(image));
  org->cls->TermRead(org);
  JOrgImage_Delete(org);
  JCmpImage_Delete(image);
  return ok ? size : 0;
}

// Decodes `in` into `out` (interleaved RGB); false on failure.
bool OurDecode(_JStream* in, _JStream* out) {
  JPEGClearError();
  JCmpImage* image = JCmpImage_Create(JFF_JFIF);
  JCmpImage_SetDataFormat(image, JDF_InterchangeImage);
  JCmpImage_SetStream(image, in);
  bool ok = JCmpImage_BeginDecompress(image) && JCmpImage_Prepare(image, 0);
  JOrgImage* org = JOrgImage_Create(IFF_Pixel);
  JOrgImage_SetStreams(org, JStreamList{1, {out, nullptr, nullptr, nullptr}});
  JOrgImage_SetSize(org, ImgSize{kWidth, kHeight});
  JOrgImage_SetNumComponents(org, 3);
  ok = ok && org->cls->Validate(org, 1) && org->cls->InitWrite(org, JP_Baseline, 8 * image->maxV);
  int32_t row = 0;
  while (ok && row < kHeight)
    ok = BaselineDecompressorOneBlockLine(image, org, &row, 0);
  org->cls->TermWrite(org);
  JCmpImage_EndDecompress(image);
  JOrgImage_Delete(org);
  JCmpImage_Delete(image);
  return ok && JPEGErrorNo() == JE_None;
}

// The reference library's stream of the picture, the input of every decoding case.
const std::vector<uint8_t>& RefStream(const Config& cfg) {
  static std::map<std::string, std::vector<uint8_t>> streams;
  std::string key = std::string(cfg.Name()) + "q" + std::to_string(cfg.quality);
  auto it = streams.find(key);
  if (it == streams.end())
    it = streams.emplace(key, RefEncodeMemory(Picture(), cfg)).first;
  return it->second;
}

const std::string& RefStreamFile(const Config& cfg) {
  static std::map<std::string, std::string> files;
  std::string key = std::string(cfg.Name()) + "q" + std::to_string(cfg.quality);
  auto it = files.find(key);
  if (it == files.end()) {
    std::string path = TempPath(key + ".jpg");
    WriteBytes(path, RefStream(cfg).data(), RefStream(cfg).size());
    it = files.emplace(key, path).first;
  }
  return it->second;
}

void OursEncodeMemory(benchmark::State& state, Config cfg) {
  std::vector<uint8_t> rgb = Picture();
  _JStream* out = JStream_CreateExtensibleMemory(8 << 20, 1 << 20);
  size_t size = 0;
  for (auto _ : state) {
    _JStream* in = JStream_CreateFromMemory(rgb.data(), static_cast<int32_t>(rgb.size()));
    JStream_Seek(out, 0, JSeekSet);
    out->written = 0;
    benchmark::DoNotOptimize(size = OurEncode(in, out, cfg));
    JStream_Delete(in);
  }
  JStream_Delete(out);
  if (!size)
    state.SkipWithError("encoding failed");
}

void OursEncodeFile(benchmark::State& state, Config cfg) {
  std::string target = TempPath("ours.jpg");
  size_t size = 0;
  for (auto _ : state) {
    _JStream* in = JStream_CreateFromFile(RawFile().c_str(), JRead);
    _JStream* out = JStream_CreateFromFile(target.c_str(), JWrite);
    size = in && out ? OurEncode(in, out, cfg) : 0;
    JStream_Delete(in);
    JStream_Delete(out);
  }
  if (!size)
    state.SkipWithError("encoding failed");
}

void OursDecodeMemory(benchmark::State& state, Config cfg) {
  std::vector<uint8_t> jpeg = RefStream(cfg);
  std::vector<uint8_t> rgb(static_cast<size_t>(kWidth) * kHeight * 3);
  bool ok = true;
  for (auto _ : state) {
    _JStream* in = JStream_CreateFromMemory(jpeg.data(), static_cast<int32_t>(jpeg.size()));
    _JStream* out = JStream_CreateFromMemory(rgb.data(), static_cast<int32_t>(rgb.size()));
    ok = OurDecode(in, out) && ok;
    benchmark::DoNotOptimize(rgb.data());
    JStream_Delete(out);
    JStream_Delete(in);
  }
  if (!ok)
    state.SkipWithError("decoding failed");
}

void OursDecodeFile(benchmark::State& state, Config cfg) {
  std::string source = RefStreamFile(cfg);
  std::string target = TempPath("ours.rgb");
  bool ok = true;
  for (auto _ : state) {
    _JStream* in = JStream_CreateFromFile(source.c_str(), JRead);
    _JStream* out = JStream_CreateFromFile(target.c_str(), JWrite);
    ok = in && out && OurDecode(in, out) && ok;
    JStream_Delete(in);
    JStream_Delete(out);
  }
  if (!ok)
    state.SkipWithError("decoding failed");
}

void RefEncodeMemoryBench(benchmark::State& state, Config cfg) {
  // Into one buffer of ample size, as ours writes into one growing block.
  unsigned long capacity = 8 << 20;
  unsigned char* buffer = static_cast<unsigned char*>(std::malloc(capacity));
  const std::vector<uint8_t>& rgb = Picture();
  for (auto _ : state)
    benchmark::DoNotOptimize(RefEncodeInto(rgb, cfg, &buffer, &capacity));
  std::free(buffer);
}

void RefEncodeFileBench(benchmark::State& state, Config cfg) {
  std::string target = TempPath("reference.jpg");
  bool ok = true;
  for (auto _ : state)
    ok = RefEncodeFile(RawFile(), target, cfg) && ok;
  if (!ok)
    state.SkipWithError("encoding failed");
}

void RefDecodeMemoryBench(benchmark::State& state, Config cfg) {
  std::vector<uint8_t> rgb(static_cast<size_t>(kWidth) * kHeight * 3);
  for (auto _ : state) {
    RefDecodeMemory(RefStream(cfg), &rgb);
    benchmark::DoNotOptimize(rgb.data());
  }
}

void RefDecodeFileBench(benchmark::State& state, Config cfg) {
  std::string source = RefStreamFile(cfg);
  std::string target = TempPath("reference.rgb");
  bool ok = true;
  for (auto _ : state)
    ok = RefDecodeFile(source, target) && ok;
  if (!ok)
    state.SkipWithError("decoding failed");
}

// Collects the medians of the repetitions for the table of ratios, and shows every run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> medians;  // name without the "_median" suffix -> ms
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" && !run.error_occurred)
        medians[run.run_name.function_name] = run.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  JPEGInit(1);
  const Config configs[] = {{2, 2, 75}, {2, 2, 90}, {2, 1, 75}, {2, 1, 90}};
  struct Kind {
    const char* op;
    const char* where;
    void (*ours)(benchmark::State&, Config);
    void (*reference)(benchmark::State&, Config);
  };
  const Kind kinds[] = {
      {"Decode", "memory", OursDecodeMemory, RefDecodeMemoryBench},
      {"Decode", "file", OursDecodeFile, RefDecodeFileBench},
      {"Encode", "memory", OursEncodeMemory, RefEncodeMemoryBench},
      {"Encode", "file", OursEncodeFile, RefEncodeFileBench},
  };
  // A minimum time given on the command line (for profiling: long runs of one case) wins
  // over the short default of each case.
  bool ownMinTime = false;
  for (int a = 1; a < argc; ++a)
    ownMinTime = ownMinTime || std::strncmp(argv[a], "--benchmark_min_time", 20) == 0;
  std::vector<std::string> cases;
  for (const Kind& k : kinds) {
    for (const Config& c : configs) {
      std::string name = std::string(k.op) + "/" + c.Name() + "/q" + std::to_string(c.quality) +
                         "/" + k.where;
      cases.push_back(name);
      for (int ours = 1; ours >= 0; --ours)
      {
        benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(
            (std::string(ours ? "Ours/" : "Reference/") + name).c_str(), ours ? k.ours : k.reference, c);
        b->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
        if (!ownMinTime)
          b->MinTime(0.1);
      }
    }
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("\n12 MP (%d x %d), medians of 5, CPU time: ours / reference (SIMD, accurate "
              "integer DCT)\n",
              kWidth, kHeight);
  for (const std::string& name : cases) {
    auto ours = reporter.medians.find("Ours/" + name);
    auto ref = reporter.medians.find("Reference/" + name);
    if (ours == reporter.medians.end() || ref == reporter.medians.end() || ref->second <= 0)
      continue;
    std::printf("  %-22s ours %8.1f ms  reference %8.1f ms  ratio %.2f\n", name.c_str(),
                ours->second, ref->second, ours->second / ref->second);
  }
  std::fflush(stdout);
  std::remove(TempPath("picture.rgb").c_str());
  std::remove(TempPath("ours.jpg").c_str());
  std::remove(TempPath("ours.rgb").c_str());
  std::remove(TempPath("reference.jpg").c_str());
  std::remove(TempPath("reference.rgb").c_str());
  for (const Config& c : configs)
    std::remove(TempPath(std::string(c.Name()) + "q" + std::to_string(c.quality) + ".jpg").c_str());
  rmdir(TempPath("").c_str());
  JPEGTerm();
  return 0;
}
