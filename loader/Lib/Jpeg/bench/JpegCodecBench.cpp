// Our codec against the reference library (its accurate integer DCT, with its SIMD code), fed
// as an application feeds it: strips of 16 rows per call, files through stdio with the same
// 64 KB buffers as ours. Pictures made here: a photo-like one (4000 x 3000: soft gradients,
// shapes with hard edges, fine texture, sensor noise) and a camera-like one (sky, clouds,
// foliage, buildings with windows, defocused and sharp parts, sensor noise in light and
// colour) at 12 megapixels (4032 x 3024) and at 3 (2048 x 1536, a small camera's picture),
// and the camera-like one as a grey picture (its luminance) at both sizes.
// Cases: 4:2:0, 4:2:2, 4:4:0 and 4:4:4 at several qualities, without restart markers and with
// one every 4 MCUs or every row of MCUs, and grey at quality 75 and 92, decoded and encoded in
// memory and file to file.
//
// The reference does the same work as ours: grey streams decode to grey rows and are encoded
// from them, and colour streams decode with its default upsampling, which smooths the chroma
// with a triangle filter as ours does (our pixels lie nearer to those than to its fast
// upsampling's). Colour decodes are also timed with the reference's fast upsampling (chroma
// only repeated, less work than ours), a column of its own.
//
// The columns: "ours ms" and "reference ms" are the CPU time of one whole run of the case on
// each side (a decode from the stream to the pixels, an encode from the pixels to the stream;
// in memory, or file to file with the reading and writing of both files); "fast upsampling ms"
// the reference's colour decode with fast upsampling; the ratios are ours over the reference
// (of the medians shown), the wall ratio the same of the medians of the time on the clock.
//
// Fair measurement on a shared machine: the process pins itself to one core (unless started
// on one already, e.g. under `taskset -c N`), each case runs ours and the reference's in turn
// (alternating which goes first), and the table gives the medians of the CPU times (user and
// system) with the machine's load before and after. Encoding cases also give the stream sizes
// and the PSNR of both streams (decoded by the reference) at the same quantisation tables.
#include <benchmark/benchmark.h>

#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

#include "JCmpImage.h"
#include "JCodecFrame.h"
#include "JDriver.h"
#include "JKernel.h"
#include "JOrgImage.h"
#include "testing/ScratchFolder.h"

namespace {

constexpr int kStripRows = 16;         // rows per call into the reference library
constexpr size_t kFileBuffer = 1 << 16;  // the stdio buffer of every file, as ours have
constexpr int kRuns = 11;               // timed runs of each side per case

enum class Scene { Photo, Camera, SmallCamera };

const char* SceneName(Scene scene) {
  return scene == Scene::Photo ? "photo" : scene == Scene::Camera ? "camera" : "camera3mp";
}

struct Config {
  Scene scene;
  int h0;  // factors of luminance: 2 x 2 is 4:2:0, 2 x 1 4:2:2, 1 x 2 4:4:0, 1 x 1 4:4:4
  int v0;
  int quality;
  int restartMcus = 0;
  int restartRows = 0;
  bool grey = false;  // one component, the picture's luminance (factors 1 x 1)
  int Components() const { return grey ? 1 : 3; }
  int Width() const { return scene == Scene::Photo ? 4000 : scene == Scene::Camera ? 4032 : 2048; }
  int Height() const { return scene == Scene::Photo ? 3000 : scene == Scene::Camera ? 3024 : 1536; }
  std::string Name() const {
    const char* sampling = grey      ? "grey"
                           : h0 == 2 ? (v0 == 2 ? "420" : "422")
                                     : (v0 == 2 ? "440" : "444");
    std::string n = std::string(SceneName(scene)) + "/" + sampling + "/q" +
                    std::to_string(quality);
    if (restartMcus)
      n += "/rst" + std::to_string(restartMcus);
    if (restartRows)
      n += "/rstrow";
    return n;
  }
};

// ---- pictures ---------------------------------------------------------------------------

std::vector<uint8_t> MakePhoto(int w, int h) {
  std::vector<uint8_t> v(static_cast<size_t>(w) * h * 3);
  unsigned state = 7;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      double fx = x / static_cast<double>(w);
      double fy = y / static_cast<double>(h);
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
      uint8_t* px = &v[(static_cast<size_t>(y) * w + x) * 3];
      px[0] = static_cast<uint8_t>(std::clamp(r + noise, 0, 255));
      px[1] = static_cast<uint8_t>(std::clamp(g + noise, 0, 255));
      px[2] = static_cast<uint8_t>(std::clamp(b + noise, 0, 255));
    }
  }
  return v;
}

// Smooth random values on a grid of `cell` pixels, interpolated (one octave of value noise).
class ValueNoise {
 public:
  ValueNoise(int w, int h, int cell, unsigned seed) : cell_(cell), gw_(w / cell + 2) {
    int gh = h / cell + 2;
    grid_.resize(static_cast<size_t>(gw_) * gh);
    for (float& g : grid_) {
      seed = seed * 1664525u + 1013904223u;
      g = static_cast<float>(seed >> 8) / 16777216.0f * 2 - 1;
    }
  }
  float At(int x, int y) const {
    int gx = x / cell_, gy = y / cell_;
    float tx = static_cast<float>(x % cell_) / cell_, ty = static_cast<float>(y % cell_) / cell_;
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    const float* g = &grid_[static_cast<size_t>(gy) * gw_ + gx];
    float top = g[0] + (g[1] - g[0]) * tx;
    float bottom = g[gw_] + (g[gw_ + 1] - g[gw_]) * tx;
    return top + (bottom - top) * ty;
  }

 private:
  int cell_;
  int gw_;
  std::vector<float> grid_;
};

// A landscape as a camera sees it: a sky with clouds over a horizon, buildings with windows
// and hard edges, foliage with fine detail in the sharp middle distance and soft, defocused
// foreground, and sensor noise (light and colour) over all of it.
std::vector<uint8_t> MakeCameraPicture(int w, int h) {
  std::vector<uint8_t> v(static_cast<size_t>(w) * h * 3);
  ValueNoise clouds1(w, h, 400, 1), clouds2(w, h, 90, 2), leaves1(w, h, 24, 3),
      leaves2(w, h, 5, 4), leaves3(w, h, 2, 5), soft(w, h, 160, 6), facade(w, h, 12, 7);
  unsigned state = 11;
  int horizon = h * 2 / 5;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      float r, g, b;
      // Buildings: blocks of varying height between a third and two thirds of the width.
      int block = x / 260;
      int roof = horizon - 120 - (block * 7919 % 5) * 90;
      bool building = x > w / 3 && x < 2 * w / 3 && y >= roof && y < horizon + 200;
      if (y < horizon && !building) {
        float t = static_cast<float>(y) / horizon;
        float c = std::max(0.0f, clouds1.At(x, y) * 0.7f + clouds2.At(x, y) * 0.3f);
        r = 90 + 80 * t + 150 * c;
        g = 140 + 60 * t + 120 * c;
        b = 220 - 20 * t + 30 * c;
      } else if (building) {
        float shade = 150 + (block % 3) * 25 + 12 * facade.At(x, y);
        r = shade;
        g = shade * 0.95f;
        b = shade * 0.85f;
        // Windows: dark glass with bright frames.
        int wx = (x - w / 3) % 60, wy = (y - roof) % 80;
        if (wx > 12 && wx < 48 && wy > 16 && wy < 64) {
          r = 40 + 30 * clouds2.At(x, y);
          g = 55 + 30 * clouds2.At(x, y);
          b = 70 + 40 * clouds2.At(x, y);
        } else if (wx >= 8 && wx <= 52 && wy >= 12 && wy <= 68) {
          r = g = b = 235;
        }
      } else {
        // Foliage: sharp detail in the middle distance, soft towards the bottom (defocus).
        float depth = static_cast<float>(y - horizon) / (h - horizon);
        float sharp = std::max(0.0f, 1 - 2.5f * std::abs(depth - 0.3f));
        float detail = leaves1.At(x, y) * 0.5f + sharp * (leaves2.At(x, y) * 0.35f +
                                                          leaves3.At(x, y) * 0.25f);
        float light = 0.6f + 0.4f * soft.At(x, y) + detail;
        r = 60 * light + 30 * depth;
        g = 110 * light + 20 * depth;
        b = 40 * light;
      }
      state = state * 1103515245u + 12345u;
      float noise = static_cast<float>((state >> 16) % 9) - 4;
      float chroma = static_cast<float>((state >> 8) % 5) - 2;
      uint8_t* px = &v[(static_cast<size_t>(y) * w + x) * 3];
      px[0] = static_cast<uint8_t>(std::clamp(static_cast<int>(r + noise + chroma), 0, 255));
      px[1] = static_cast<uint8_t>(std::clamp(static_cast<int>(g + noise), 0, 255));
      px[2] = static_cast<uint8_t>(std::clamp(static_cast<int>(b + noise - chroma), 0, 255));
    }
  }
  return v;
}

// The luminance of interleaved RGB, rounded (the weights of the YCbCr conversion).
std::vector<uint8_t> Luminance(const std::vector<uint8_t>& rgb) {
  std::vector<uint8_t> grey(rgb.size() / 3);
  for (size_t i = 0; i < grey.size(); ++i) {
    const uint8_t* px = &rgb[3 * i];
    grey[i] = static_cast<uint8_t>((19595 * px[0] + 38470 * px[1] + 7471 * px[2] + 32768) >> 16);
  }
  return grey;
}

// The samples of a case's picture: interleaved RGB, or one grey sample a pixel.
const std::vector<uint8_t>& Picture(Scene scene, bool grey) {
  static std::map<std::pair<Scene, bool>, std::vector<uint8_t>> pictures;
  std::vector<uint8_t>& p = pictures[{scene, grey}];
  if (p.empty()) {
    Config size{scene, 1, 1, 0};
    p = grey                    ? Luminance(Picture(scene, false))
        : scene == Scene::Photo ? MakePhoto(size.Width(), size.Height())
                                : MakeCameraPicture(size.Width(), size.Height());
  }
  return p;
}

const std::vector<uint8_t>& Picture(const Config& cfg) { return Picture(cfg.scene, cfg.grey); }

// The benchmark's private folder in the run's temporary folder (made in main, removed on every
// road the process ends by).
std::string g_folder;

std::string TempPath(const std::string& name) { return g_folder + "/" + name; }

// The cases that failed, with what failed; reported after the run (exit status 1). No case is
// skipped through the library: the system's version crashes when a repetition's first run is.
std::vector<std::string> g_failures;

void WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
}

// The raw samples of a case's picture as a file (the input of file-to-file encoding).
const std::string& RawFile(const Config& cfg) {
  static std::map<std::pair<Scene, bool>, std::string> files;
  auto it = files.find({cfg.scene, cfg.grey});
  if (it == files.end()) {
    std::string p = TempPath(std::string(SceneName(cfg.scene)) + (cfg.grey ? ".grey" : ".rgb"));
    WriteBytes(p, Picture(cfg).data(), Picture(cfg).size());
    it = files.emplace(std::make_pair(cfg.scene, cfg.grey), p).first;
  }
  return it->second;
}

// A stdio file with the buffer every file of the bench has.
struct BufferedFile {
  FILE* f = nullptr;
  std::vector<char> buffer;
  BufferedFile(const std::string& path, const char* mode) : buffer(kFileBuffer) {
    f = std::fopen(path.c_str(), mode);
    if (f)
      std::setvbuf(f, buffer.data(), _IOFBF, buffer.size());
  }
  bool Close() {
    bool ok = f && std::fclose(f) == 0;
    f = nullptr;
    return ok;
  }
  ~BufferedFile() {
    if (f)
      std::fclose(f);
  }
};

// ---- reference library ------------------------------------------------------------------

void RefSetUp(jpeg_compress_struct* c, const Config& cfg) {
  c->image_width = static_cast<JDIMENSION>(cfg.Width());
  c->image_height = static_cast<JDIMENSION>(cfg.Height());
  c->input_components = cfg.Components();
  c->in_color_space = cfg.grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(c);
  jpeg_set_quality(c, cfg.quality, TRUE);
  c->dct_method = JDCT_ISLOW;
  c->comp_info[0].h_samp_factor = cfg.grey ? 1 : cfg.h0;
  c->comp_info[0].v_samp_factor = cfg.grey ? 1 : cfg.v0;
  c->restart_interval = static_cast<unsigned>(cfg.restartMcus);
  c->restart_in_rows = cfg.restartRows;
}

// A strip of rows per call, straight from the picture in memory.
void RefWriteRows(jpeg_compress_struct* c, const uint8_t* rgb, size_t rowBytes) {
  jpeg_start_compress(c, TRUE);
  while (c->next_scanline < c->image_height) {
    JSAMPROW rows[kStripRows];
    int n = 0;
    while (n < kStripRows && c->next_scanline + n < c->image_height) {
      rows[n] = const_cast<JSAMPROW>(rgb + static_cast<size_t>(c->next_scanline + n) * rowBytes);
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
  RefWriteRows(&c, rgb.data(), static_cast<size_t>(cfg.Width()) * cfg.Components());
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

// File to file: a strip of 16 rows read with one fread and written with one call.
bool RefEncodeFile(const std::string& rawPath, const std::string& jpegPath, const Config& cfg) {
  BufferedFile in(rawPath, "rb");
  BufferedFile out(jpegPath, "wb");
  if (!in.f || !out.f)
    return false;
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, out.f);
  RefSetUp(&c, cfg);
  jpeg_start_compress(&c, TRUE);
  size_t rowBytes = static_cast<size_t>(cfg.Width()) * cfg.Components();
  std::vector<uint8_t> strip(rowBytes * kStripRows);
  bool ok = true;
  while (ok && c.next_scanline < c.image_height) {
    size_t n = std::min<size_t>(kStripRows, c.image_height - c.next_scanline);
    ok = std::fread(strip.data(), rowBytes, n, in.f) == n;
    JSAMPROW rows[kStripRows];
    for (size_t k = 0; k < n; ++k)
      rows[k] = strip.data() + k * rowBytes;
    jpeg_write_scanlines(&c, rows, static_cast<JDIMENSION>(n));
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return out.Close() && ok;
}

// How the reference decodes: its default (smooth chroma upsampling) or with fast upsampling.
enum class Upsampling { Smooth, Fast };

// After the header: a strip of rows per call, into the picture in memory or into one strip
// written out with one fwrite. A grey stream gives grey rows, a colour one RGB.
void RefReadRows(jpeg_decompress_struct* d, uint8_t* rgb, FILE* out, Upsampling up) {
  d->dct_method = JDCT_ISLOW;
  d->out_color_space = d->num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  d->do_fancy_upsampling = up == Upsampling::Fast ? FALSE : TRUE;
  jpeg_start_decompress(d);
  size_t rowBytes = static_cast<size_t>(d->output_width) * d->output_components;
  std::vector<uint8_t> strip;
  if (out)
    strip.resize(rowBytes * kStripRows);
  while (d->output_scanline < d->output_height) {
    JSAMPROW rows[kStripRows];
    JDIMENSION first = d->output_scanline;
    for (int k = 0; k < kStripRows; ++k)
      rows[k] = out ? &strip[rowBytes * k]
                    : rgb + (first + std::min<JDIMENSION>(k, d->output_height - 1 - first)) * rowBytes;
    JDIMENSION n = jpeg_read_scanlines(d, rows, kStripRows);
    if (out)
      std::fwrite(strip.data(), 1, rowBytes * n, out);
  }
  jpeg_finish_decompress(d);
}

void RefDecodeMemory(const std::vector<uint8_t>& jpeg, std::vector<uint8_t>* rgb,
                     Upsampling up = Upsampling::Smooth) {
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, jpeg.data(), jpeg.size());
  jpeg_read_header(&d, TRUE);
  rgb->resize(static_cast<size_t>(d.image_width) * d.image_height * d.num_components);
  RefReadRows(&d, rgb->data(), nullptr, up);
  jpeg_destroy_decompress(&d);
}

bool RefDecodeFile(const std::string& jpegPath, const std::string& rawPath, Upsampling up) {
  BufferedFile in(jpegPath, "rb");
  BufferedFile out(rawPath, "wb");
  if (!in.f || !out.f)
    return false;
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_stdio_src(&d, in.f);
  jpeg_read_header(&d, TRUE);
  RefReadRows(&d, nullptr, out.f, up);
  jpeg_destroy_decompress(&d);
  return out.Close();
}

// ---- our codec --------------------------------------------------------------------------

void SetUpEncoder(JCmpImage* image, _JStream* out, const Config& cfg) {
  JCmpImage_SetDataFormat(image, JDF_InterchangeImage);
  JCmpImage_SetStream(image, out);
  JCmpImage_SetProcess(image, JP_Baseline);
  JCmpImage_SetColorSpace(image, cfg.grey ? JColorGray : JColorYCbCr);
  JCmpImage_SetInterleave(image, cfg.grey ? 0 : 1);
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
  for (int16_t c = 0; c < cfg.Components(); ++c) {
    JSamplingFactor f = c == 0 ? JSamplingFactor{static_cast<uint8_t>(cfg.grey ? 1 : cfg.h0),
                                                 static_cast<uint8_t>(cfg.grey ? 1 : cfg.v0)}
                               : JSamplingFactor{1, 1};
    JCmpImage_SetSamplingFactor(image, c, f);
    JCmpImage_SetQTable(image, c, c == 0 ? 0 : 1);
    JCmpImage_SetHTable(image, c, c == 0 ? 0x00 : 0x01, c == 0 ? 0x10 : 0x11);
  }
  JCmpImage_SetRestartInterval(image, static_cast<uint16_t>(cfg.restartMcus));
  JCmpImage_SetRestartIntervalRows(image, static_cast<uint16_t>(cfg.restartRows));
  JCmpImage_SetOverallSize(image, ImgSize{static_cast<uint32_t>(cfg.Width()),
                                          static_cast<uint32_t>(cfg.Height())});
  JCmpImage_SetResolution(image, ImgResolution{1, 72, 72});
}

// Encodes the samples of `in` into `out`; the size written, 0 on failure.
size_t OurEncode(_JStream* in, _JStream* out, const Config& cfg) {
  JCmpImage* image = JCmpImage_Create(JFF_JFIF);
  SetUpEncoder(image, out, cfg);
  JOrgImage* org = JOrgImage_Create(IFF_Pixel);
  JOrgImage_SetStreams(org, JStreamList{1, {in, nullptr, nullptr, nullptr}});
  JOrgImage_SetSize(org, ImgSize{static_cast<uint32_t>(cfg.Width()), static_cast<uint32_t>(cfg.Height())});
  JOrgImage_SetNumComponents(org, static_cast<int16_t>(cfg.Components()));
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

// Decodes `in` into `out` (interleaved RGB, or grey rows); false on failure.
bool OurDecode(_JStream* in, _JStream* out, const Config& cfg) {
  JPEGClearError();
  JCmpImage* image = JCmpImage_Create(JFF_JFIF);
  JCmpImage_SetDataFormat(image, JDF_InterchangeImage);
  JCmpImage_SetStream(image, in);
  bool ok = JCmpImage_BeginDecompress(image) && JCmpImage_Prepare(image, 0);
  JOrgImage* org = JOrgImage_Create(IFF_Pixel);
  JOrgImage_SetStreams(org, JStreamList{1, {out, nullptr, nullptr, nullptr}});
  JOrgImage_SetSize(org, ImgSize{static_cast<uint32_t>(cfg.Width()), static_cast<uint32_t>(cfg.Height())});
  JOrgImage_SetNumComponents(org, static_cast<int16_t>(cfg.Components()));
  ok = ok && org->cls->Validate(org, 1) && org->cls->InitWrite(org, JP_Baseline, 8 * image->maxV);
  int32_t row = 0;
  while (ok && row < cfg.Height())
    ok = BaselineDecompressorOneBlockLine(image, org, &row, 0);
  org->cls->TermWrite(org);
  JCmpImage_EndDecompress(image);
  JOrgImage_Delete(org);
  JCmpImage_Delete(image);
  return ok && JPEGErrorNo() == JE_None;
}

std::vector<uint8_t> OurEncodeMemory(const Config& cfg) {
  std::vector<uint8_t> rgb = Picture(cfg);
  _JStream* in = JStream_CreateFromMemory(rgb.data(), static_cast<int32_t>(rgb.size()));
  _JStream* out = JStream_CreateExtensibleMemory(8 << 20, 1 << 20);
  size_t size = OurEncode(in, out, cfg);
  std::vector<uint8_t> result(out->base, out->base + size);
  JStream_Delete(in);
  JStream_Delete(out);
  return result;
}

// The reference library's stream of the picture, the input of every decoding case (as a
// camera or another program wrote it).
const std::vector<uint8_t>& RefStream(const Config& cfg) {
  static std::map<std::string, std::vector<uint8_t>> streams;
  auto it = streams.find(cfg.Name());
  if (it == streams.end())
    it = streams.emplace(cfg.Name(), RefEncodeMemory(Picture(cfg), cfg)).first;
  return it->second;
}

const std::string& RefStreamFile(const Config& cfg) {
  static std::map<std::string, std::string> files;
  auto it = files.find(cfg.Name());
  if (it == files.end()) {
    std::string key = cfg.Name();
    std::replace(key.begin(), key.end(), '/', '-');
    std::string path = TempPath(key + ".jpg");
    WriteBytes(path, RefStream(cfg).data(), RefStream(cfg).size());
    it = files.emplace(cfg.Name(), path).first;
  }
  return it->second;
}

// ---- the cases: one run of each side ------------------------------------------------------

enum class Op { DecodeMemory, DecodeFile, EncodeMemory, EncodeFile };

const char* OpName(Op op) {
  switch (op) {
    case Op::DecodeMemory: return "Decode/memory";
    case Op::DecodeFile: return "Decode/file";
    case Op::EncodeMemory: return "Encode/memory";
    case Op::EncodeFile: return "Encode/file";
  }
  return "";
}

// What a side keeps between its runs of one case (buffers made once, as an application
// reuses them).
struct Side {
  std::vector<uint8_t> rgb;
  std::vector<uint8_t> jpeg;
  _JStream* grow = nullptr;
  unsigned char* refBuffer = nullptr;
  unsigned long refCapacity = 0;
  ~Side() {
    JStream_Delete(grow);
    std::free(refBuffer);
  }
};

bool RunOurs(Op op, const Config& cfg, Side& s) {
  switch (op) {
    case Op::DecodeMemory: {
      _JStream* in = JStream_CreateFromMemory(s.jpeg.data(), static_cast<int32_t>(s.jpeg.size()));
      _JStream* out = JStream_CreateFromMemory(s.rgb.data(), static_cast<int32_t>(s.rgb.size()));
      bool ok = OurDecode(in, out, cfg);
      benchmark::DoNotOptimize(s.rgb.data());
      JStream_Delete(out);
      JStream_Delete(in);
      return ok;
    }
    case Op::DecodeFile: {
      _JStream* in = JStream_CreateFromFile(RefStreamFile(cfg).c_str(), JRead);
      _JStream* out = JStream_CreateFromFile(TempPath("ours.rgb").c_str(), JWrite);
      bool ok = in && out && OurDecode(in, out, cfg);
      JStream_Delete(in);
      JStream_Delete(out);
      return ok;
    }
    case Op::EncodeMemory: {
      _JStream* in = JStream_CreateFromMemory(s.rgb.data(), static_cast<int32_t>(s.rgb.size()));
      JStream_Seek(s.grow, 0, JSeekSet);
      s.grow->written = 0;
      size_t size = OurEncode(in, s.grow, cfg);
      JStream_Delete(in);
      return size > 0;
    }
    case Op::EncodeFile: {
      _JStream* in = JStream_CreateFromFile(RawFile(cfg).c_str(), JRead);
      _JStream* out = JStream_CreateFromFile(TempPath("ours.jpg").c_str(), JWrite);
      size_t size = in && out ? OurEncode(in, out, cfg) : 0;
      JStream_Delete(in);
      JStream_Delete(out);
      return size > 0;
    }
  }
  return false;
}

bool RunReference(Op op, const Config& cfg, Side& s, Upsampling up) {
  switch (op) {
    case Op::DecodeMemory:
      RefDecodeMemory(s.jpeg, &s.rgb, up);
      benchmark::DoNotOptimize(s.rgb.data());
      return true;
    case Op::DecodeFile:
      return RefDecodeFile(RefStreamFile(cfg), TempPath("reference.rgb"), up);
    case Op::EncodeMemory:
      // Into one buffer of ample size, as ours writes into one growing block.
      return RefEncodeInto(s.rgb, cfg, &s.refBuffer, &s.refCapacity) > 0;
    case Op::EncodeFile:
      return RefEncodeFile(RawFile(cfg), TempPath("reference.jpg"), cfg);
  }
  return false;
}

double Now(clockid_t clock) {
  timespec t;
  clock_gettime(clock, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double Median(std::vector<double> v) {
  if (v.empty())
    return 0;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Result {
  std::string name;
  // Ours, the reference as it is, and for colour decodes the reference with fast upsampling.
  std::vector<double> cpu[3], wall[3];
  // Encoding: stream sizes and PSNR (decoded by the reference) at equal tables.
  size_t oursSize = 0, refSize = 0;
  bool sameTables = false;
  double oursPsnr = 0, refPsnr = 0;
  // Colour decodes in memory: the mean absolute difference of our samples from the
  // reference's with its default smoothing and with its fast upsampling (-1: not measured).
  double fromSmooth = -1, fromFast = -1;
};
std::vector<Result> g_results;

// The quantisation table segments of a stream, in order.
std::vector<uint8_t> QuantTables(const std::vector<uint8_t>& jpeg) {
  std::vector<uint8_t> tables;
  size_t i = 2;
  while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF && jpeg[i + 1] != 0xDA) {
    size_t length = static_cast<size_t>(jpeg[i + 2] << 8 | jpeg[i + 3]);
    if (jpeg[i + 1] == 0xDB && i + 2 + length <= jpeg.size())
      tables.insert(tables.end(), jpeg.begin() + static_cast<long>(i + 4),
                    jpeg.begin() + static_cast<long>(i + 2 + length));
    i += 2 + length;
  }
  return tables;
}

double MeanAbsDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty())
    return -1;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i)
    sum += std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
  return sum / static_cast<double>(a.size());
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty())
    return 0;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    double d = static_cast<double>(a[i]) - b[i];
    sum += d * d;
  }
  double mse = sum / static_cast<double>(a.size());
  return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
}

// One case: a run of each side untimed, then kRuns timed runs of each, in turn (the side that
// goes first rotates), so that all meet the same load on the machine. The sides: ours, the
// reference, and for colour decodes the reference with fast upsampling.
void RunCase(benchmark::State& state, Op op, Config cfg) {
  Side ours, ref, fast;
  const bool colourDecode = !cfg.grey && (op == Op::DecodeMemory || op == Op::DecodeFile);
  const int sides = colourDecode ? 3 : 2;
  for (Side* s : {&ours, &ref, &fast}) {
    if (op == Op::DecodeMemory) {
      s->jpeg = RefStream(cfg);
      s->rgb.assign(static_cast<size_t>(cfg.Width()) * cfg.Height() * cfg.Components(), 0);
    } else if (op == Op::EncodeMemory) {
      s->rgb = Picture(cfg);
    }
  }
  auto runSide = [&](int side) {
    return side == 0   ? RunOurs(op, cfg, ours)
           : side == 1 ? RunReference(op, cfg, ref, Upsampling::Smooth)
                       : RunReference(op, cfg, fast, Upsampling::Fast);
  };
  if (op == Op::EncodeMemory) {
    ours.grow = JStream_CreateExtensibleMemory(8 << 20, 1 << 20);
    ref.refCapacity = 8 << 20;
    ref.refBuffer = static_cast<unsigned char*>(std::malloc(ref.refCapacity));
  }
  if (op == Op::DecodeFile)
    RefStreamFile(cfg);
  if (op == Op::EncodeFile)
    RawFile(cfg);
  Result r;
  r.name = cfg.Name() + "/" + OpName(op);
  const char* sideNames[] = {"ours", "the reference", "the reference with fast upsampling"};
  // A side that fails ends the case's runs; the iterations the library counts pass empty.
  std::string failed;
  for (int side = 0; side < sides && failed.empty(); ++side)
    if (!runSide(side))
      failed = sideNames[side];
  int run = 0;
  for (auto _ : state) {
    for (int k = 0; k < sides && failed.empty(); ++k) {
      int side = (run + k) % sides;
      double c0 = Now(CLOCK_PROCESS_CPUTIME_ID), w0 = Now(CLOCK_MONOTONIC);
      bool ok = runSide(side);
      double c1 = Now(CLOCK_PROCESS_CPUTIME_ID), w1 = Now(CLOCK_MONOTONIC);
      if (!ok)
        failed = sideNames[side];
      r.cpu[side].push_back(c1 - c0);
      r.wall[side].push_back(w1 - w0);
    }
    ++run;
  }
  if (!failed.empty()) {
    g_failures.push_back(r.name + ": " + failed + " failed");
    state.counters["failed"] = 1;
    return;
  }
  double o = Median(r.cpu[0]), f = Median(r.cpu[1]), fastMs = Median(r.cpu[2]);
  state.counters["ours_ms"] = o;
  state.counters["ref_ms"] = f;
  state.counters["ratio"] = f > 0 ? o / f : 0;
  if (fastMs > 0)
    state.counters["fast_upsampling_ratio"] = o / fastMs;
  if (op == Op::DecodeMemory && colourDecode) {
    r.fromSmooth = MeanAbsDifference(ours.rgb, ref.rgb);
    r.fromFast = MeanAbsDifference(ours.rgb, fast.rgb);
  }
  if (op == Op::EncodeMemory) {
    std::vector<uint8_t> a = OurEncodeMemory(cfg);
    const std::vector<uint8_t>& b = RefStream(cfg);
    std::vector<uint8_t> da, db;
    RefDecodeMemory(a, &da);
    RefDecodeMemory(b, &db);
    r.sameTables = QuantTables(a) == QuantTables(b);
    r.oursSize = a.size();
    r.refSize = b.size();
    r.oursPsnr = Psnr(da, Picture(cfg));
    r.refPsnr = Psnr(db, Picture(cfg));
  }
  g_results.push_back(r);
}

std::string LoadAverage() {
  std::ifstream f("/proc/loadavg");
  std::string line;
  std::getline(f, line);
  return line;
}

// Pins the process to the core it runs on, unless it was started on one core already.
int PinToOneCore() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) == 1) {
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &set))
        return c;
  }
  int cpu = sched_getcpu();
  if (cpu < 0)
    return -1;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return sched_setaffinity(0, sizeof set, &set) == 0 ? cpu : -1;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything else: the folder's keeper is forked here, while the process has one thread.
  const zel::testing::ScratchFolder folder("jpegbench");
  if (folder.path().empty()) {
    std::fprintf(stderr, "JpegCodecBench: %s\n", folder.error().c_str());
    return 1;
  }
  g_folder = folder.path();
  JPEGInit(1);
  int cpu = PinToOneCore();
  std::string loadBefore = LoadAverage();
  struct Entry {
    Config cfg;
    std::vector<Op> ops;
  };
  const std::vector<Op> all = {Op::DecodeMemory, Op::DecodeFile, Op::EncodeMemory, Op::EncodeFile};
  const std::vector<Op> decode = {Op::DecodeMemory, Op::DecodeFile};
  const Entry entries[] = {
      {{Scene::Photo, 2, 2, 75}, all},
      {{Scene::Photo, 2, 2, 90}, all},
      {{Scene::Photo, 2, 1, 75}, all},
      {{Scene::Photo, 2, 1, 90}, all},
      {{Scene::Photo, 2, 2, 90, 4, 0}, all},
      {{Scene::Photo, 2, 2, 90, 0, 1}, all},
      {{Scene::Photo, 1, 2, 75}, all},
      {{Scene::Photo, 1, 2, 90}, all},
      {{Scene::Photo, 1, 1, 90}, all},
      {{Scene::Camera, 2, 2, 92}, decode},
      {{Scene::Camera, 2, 2, 92, 4, 0}, all},
      {{Scene::Camera, 2, 1, 95, 0, 1}, all},
      {{Scene::Camera, 1, 2, 92}, all},
      {{Scene::SmallCamera, 2, 1, 95}, all},
      {{Scene::SmallCamera, 2, 1, 95, 0, 1}, all},
      {{Scene::SmallCamera, 2, 2, 92, 4, 0}, all},
      {{Scene::Camera, 1, 1, 75, 0, 0, true}, all},
      {{Scene::Camera, 1, 1, 92, 0, 0, true}, all},
      {{Scene::SmallCamera, 1, 1, 75, 0, 0, true}, all},
      {{Scene::SmallCamera, 1, 1, 92, 0, 0, true}, all},
  };
  for (const Entry& e : entries) {
    for (Op op : e.ops) {
      std::string name = e.cfg.Name() + "/" + OpName(op);
      benchmark::RegisterBenchmark(name.c_str(), RunCase, op, e.cfg)
          ->Unit(benchmark::kMillisecond)
          ->Iterations(kRuns);
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::string loadAfter = LoadAverage();

  std::printf("\nOurs / reference (SIMD, accurate integer DCT), fed 16 rows per call, 64 KB stdio "
              "buffers; medians of %d interleaved runs each, CPU time (user + system); kernel "
              "level %d\n", kRuns, JKernel_Level());
  std::printf("Pinned to CPU %d of %ld; load average before: %s; after: %s\n", cpu,
              sysconf(_SC_NPROCESSORS_ONLN), loadBefore.c_str(), loadAfter.c_str());
  std::printf("Reference: as it is (colour decodes with its default smoothing of the chroma, as "
              "ours smooths it); fast upsampling: its colour decodes with the chroma only "
              "repeated (a dash for the other cases)\n");
  std::printf("| case | ours ms | reference ms | ratio | fast upsampling ms | ratio to fast "
              "upsampling | wall ratio |\n|---|---:|---:|---:|---:|---:|---:|\n");
  for (const Result& r : g_results) {
    double o = Median(r.cpu[0]), f = Median(r.cpu[1]), fast = Median(r.cpu[2]);
    double ow = Median(r.wall[0]), fw = Median(r.wall[1]);
    char fastMs[32] = "-", fastRatio[32] = "-";
    if (fast > 0) {
      std::snprintf(fastMs, sizeof fastMs, "%.1f", fast);
      std::snprintf(fastRatio, sizeof fastRatio, "%.2f", o / fast);
    }
    std::printf("| %s | %.1f | %.1f | %.2f | %s | %s | %.2f |\n", r.name.c_str(), o, f,
                f > 0 ? o / f : 0, fastMs, fastRatio, fw > 0 ? ow / fw : 0);
  }
  std::printf("\nColour decodes: mean absolute difference of our samples from the reference's\n");
  std::printf("| case | from its default smoothing | from its fast upsampling |\n|---|---:|---:|\n");
  for (const Result& r : g_results) {
    if (r.fromSmooth >= 0)
      std::printf("| %s | %.3f | %.3f |\n", r.name.c_str(), r.fromSmooth, r.fromFast);
  }
  std::printf("\nStreams at equal quantisation tables (both decoded by the reference):\n");
  std::printf("| case | ours bytes | reference bytes | size | ours PSNR dB | reference PSNR dB | "
              "same tables |\n|---|---:|---:|---:|---:|---:|---|\n");
  for (const Result& r : g_results) {
    if (!r.refSize)
      continue;
    std::printf("| %s | %zu | %zu | %+.1f %% | %.2f | %.2f | %s |\n", r.name.c_str(), r.oursSize,
                r.refSize, 100.0 * (static_cast<double>(r.oursSize) / r.refSize - 1), r.oursPsnr,
                r.refPsnr, r.sameTables ? "yes" : "no");
  }
  std::fflush(stdout);
  JPEGTerm();
  if (!g_failures.empty()) {
    std::fprintf(stderr, "JpegCodecBench: %zu case(s) failed:\n", g_failures.size());
    for (const std::string& f : g_failures)
      std::fprintf(stderr, "%s\n", f.c_str());
    return 1;
  }
  return 0;
}
