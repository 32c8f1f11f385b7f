// One frame of motion monitoring with 32 detection regions at 640x480, on one core:
// - detection: the control's compare step over the frame (32 regions tiling the picture);
// - forwarding: what the video window adds to it, the 32 AfterMotionCheck reports arriving
//   on the window's event sink as the control raises them, passed on as the window's own
//   event and shown by the region statistics window (UpdateStats).
// The goal: forwarding under 10% of detection.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTreeWidget>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "CApplication.h"
#include "CMiscUtils.h"
#include "DetectionRegion.h"
#include "HostDialogs.h"
#include "LUMAWATCHLib.h"
#include "WindowTestSupport.h"
#include "automation/ManualClock.h"
#include "frmRegionStats.h"
#include "frmVideo.h"

namespace {

constexpr int kW = 640, kH = 480, kRegions = 32;

struct Frames {
  std::vector<std::uint8_t> a, b;
  Frames() {
    std::mt19937 rng(7);
    a.resize(std::size_t(kW) * kH * 4);
    for (auto& v : a) v = static_cast<std::uint8_t>(rng());
    b = a;
    for (std::size_t i = 0; i < b.size(); i += 4)
      if (rng() % 4 == 0) b[i + 1] = static_cast<std::uint8_t>(b[i + 1] + 40);
  }
};

std::string regionName(int i) { return "Region " + std::to_string(i); }

// 32 regions tiling the picture, 8 across and 4 down.
void detection(benchmark::State& state) {
  const Frames f;
  const auto g = lumawatch::FrameGeometry::bgrx(kW, kH);
  lumawatch::CDetectionRegionDoc doc;
  doc.m_nWarmUp = 5;
  doc.m_nAlgorithm = static_cast<int>(state.range(0));
  doc.m_bTrackStats = true;
  for (int i = 0; i < kRegions; ++i) {
    doc.AddRegion(regionName(i), 20, 101.0);
    const int x = (i % 8) * (kW / 8), y = (i / 8) * (kH / 4);
    doc.m_lstRegions.back()->m_arrPoints = {{x, y}, {x + kW / 8, y}, {x + kW / 8, y + kH / 4}, {x, y + kH / 4}};
    doc.m_lstRegions.back()->BuildMask(g);
  }
  int reports = 0;
  doc.onAfterMotionCheck = [&](const std::string&, double, double) { ++reports; };
  for (auto _ : state) {
    doc.ProcessFrame(f.a.data(), f.b.data(), g);
    benchmark::DoNotOptimize(reports);
  }
  state.counters["reports_per_frame"] = static_cast<double>(reports) / static_cast<double>(state.iterations());
}

void forwarding(benchmark::State& state) {
  zel::CMiscUtils utils;
  zel::ManualClock clock;
  zel::CApplication app(hostErrorObject(), clock);
  zel::ComPtr<zel::_Settings> config = defaultConfiguration();
  const zel::dialogs::HostContext host{hostErrorObject(), utils, app, config, nullptr, "/opt/framewick", &clock};
  auto* video = new frmVideo(host);
  frmRegionStats* stats = zel::dialogs::ShowRegionStats(host);
  const bool show = state.range(0) != 0;
  video->AfterMotionCheck = [stats, show](const std::string& r, double c, double t) {
    if (show) stats->UpdateStats(r, c, t);
  };
  std::vector<std::string> names;
  for (int i = 0; i < kRegions; ++i) names.push_back(regionName(i));
  zel::IDispatch* sink = video->controlEvents();
  // Every region's share changes from frame to frame ("Last" is rewritten each time); its
  // largest share grows now and then.
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> share(0.0, 9600.0);
  for (auto _ : state) {
    for (int i = 0; i < kRegions; ++i) {
      // As the control raises the event: three arguments, then the call on the sink.
      std::vector<zel::Variant> args{zel::Variant(names[static_cast<std::size_t>(i)]), zel::Variant(share(rng)),
                                     zel::Variant(9600.0)};
      sink->Invoke(LUMAWATCHLib::DISPID_AfterMotionCheck, zel::DispatchKind::Method, args, nullptr, nullptr, nullptr);
    }
  }
  state.counters["rows"] = stats->lv()->topLevelItemCount();
  stats->close();
  video->Unload();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

BENCHMARK(detection)->DenseRange(1, 3)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK(forwarding)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

int main(int argc, char** argv) {
  // Offscreen windows, and the registry in which the build registered the video control.
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::setenv("ZEL_REGISTRY", ZEL_BENCH_REGISTRY, 0);
  QApplication qapp(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
