// PictureFile of a full-size simulator JPEG (3200 x 2400) into a fitted 640x480 view, against
// libjpeg-turbo decoding the same bytes at the nearest scale that still covers the view (1/4),
// the goal being within 1.5 times; and the picture box's part of an LCD update (a 320x240
// preview taken and its file deleted), which must stay far under the 500 ms between updates.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <jpeglib.h>
#include <vector>

#include "PictureMaker.h"
#include "ZELGlimviewWindow.h"

namespace {

std::vector<std::uint8_t> picture(int quality, bool preview) {
  korvath::sim::CaptureSettings s;
  s.quality = quality;
  return korvath::sim::PictureMaker::Make(s, 4, false, preview);
}

QString writeFile(const QTemporaryDir& dir, const char* name, const std::vector<std::uint8_t>& bytes) {
  const QString path = dir.filePath(name);
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
  return path;
}

void BM_PictureFileFittedInto640x480(benchmark::State& state) {
  QTemporaryDir dir;
  const QString path = writeFile(dir, "full.jpg", picture(21, false));
  ZELGlimviewWindow view;
  view.resize(640, 480);
  view.setFitToWindow(true);
  view.setCenterInWindow(true);
  for (auto _ : state) {
    if (!view.loadFile(path)) state.SkipWithError("not decoded");
    benchmark::DoNotOptimize(view.picture().image().constBits());
  }
  state.counters["denominator"] = view.picture().denominator();
}
BENCHMARK(BM_PictureFileFittedInto640x480)->Unit(benchmark::kMillisecond);

void BM_LibjpegTurboAtTheNearestScale(benchmark::State& state) {
  QTemporaryDir dir;
  const QString path = writeFile(dir, "full.jpg", picture(21, false));
  std::vector<unsigned char> row;
  for (auto _ : state) {
    // The file read as the picture box reads it, then decoded at 1/4.
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    const QByteArray bytes = f.readAll();
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.scale_num = 1;
    cinfo.scale_denom = 4;
    cinfo.out_color_space = JCS_EXT_BGRX;  // the layout the picture box keeps
    jpeg_start_decompress(&cinfo);
    std::vector<unsigned char> image(static_cast<std::size_t>(cinfo.output_width) * cinfo.output_height * 4);
    while (cinfo.output_scanline < cinfo.output_height) {
      unsigned char* line = image.data() + static_cast<std::size_t>(cinfo.output_scanline) * cinfo.output_width * 4;
      jpeg_read_scanlines(&cinfo, &line, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    benchmark::DoNotOptimize(image.data());
  }
}
BENCHMARK(BM_LibjpegTurboAtTheNearestScale)->Unit(benchmark::kMillisecond);

void BM_LCDUpdatePictureBoxPart(benchmark::State& state) {
  QTemporaryDir dir;
  const auto preview = picture(1, true);
  ZELGlimviewWindow view;
  view.resize(200, 150);
  view.setZoomPercent(100);
  for (auto _ : state) {
    const QString path = writeFile(dir, "preview.jpg", preview);
    if (!view.loadFile(path)) state.SkipWithError("not decoded");
    QFile::remove(path);
  }
}
BENCHMARK(BM_LCDUpdatePictureBoxPart)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
