// Cost of a late-bound call and of the common conversions.

#include <benchmark/benchmark.h>

#include "automation/DispatchBinding.h"
#include "automation/DispatchObject.h"
#include "automation/LateBinding.h"

namespace zel {
namespace {

using B = DispatchBinding;

// Gives the benchmarks one method per kind of call: a plain value, by-reference results, and
// optional arguments that are left out. The bodies do almost nothing, so the time measured is
// mainly that of the dispatch.
class Target : public DispatchObject {
 public:
  int total = 0;
  int CapturePic(int n) { return total += n; }
  void GetExposureProps(int& mode, double& aperture, double& shutter) {
    mode = 3;
    aperture = 2.8;
    shutter = 0.00125;
  }
  bool CheckForCamera(int port, int speed) { return port == speed; }

 protected:
  const DispatchTable& dispatchTable() const override {
    // A function-local static is built on first use and then reused, so table construction is not
    // paid on each Invoke.
    static const DispatchTable t("Target", {
        B::method<&Target::CapturePic>("CapturePic", 0x6003001A, {"nResolution"}),
        B::method<&Target::GetExposureProps>("GetExposureProps", 0x6003001F, {"nMode", "nAperture", "nShutter"}),
        B::method<&Target::CheckForCamera>("CheckForCamera", 0x6003001B, {opt("nPort", -1), opt("nSpeed", -1)}),
    });
    return t;
  }
};

void InvokeById(benchmark::State& state) {
  auto t = makeObject<Target>();
  std::vector<Variant> args{5};
  Variant result;
  for (auto _ : state) {
    // The id is passed directly, so no name lookup is included here; CallByName adds that cost.
    t->Invoke(0x6003001A, DispatchKind::Method, args, &result, nullptr, nullptr);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(InvokeById);

void InvokeByIdWithByReferenceResults(benchmark::State& state) {
  auto t = makeObject<Target>();
  int mode = 0;
  double aperture = 0, shutter = 0;
  // The Variants point at the three locals above, which must outlive args. Results go to those
  // locals, so the same argument list serves every pass.
  std::vector<Variant> args{Variant::byRef(&mode), Variant::byRef(&aperture), Variant::byRef(&shutter)};
  for (auto _ : state) {
    t->Invoke(0x6003001F, DispatchKind::Method, args, nullptr, nullptr, nullptr);
    benchmark::DoNotOptimize(mode);
  }
}
BENCHMARK(InvokeByIdWithByReferenceResults);

void InvokeByIdFillingOptionals(benchmark::State& state) {
  auto t = makeObject<Target>();
  // Both arguments stay left out, so each Invoke fills in -1 and -1, and the method returns true.
  std::vector<Variant> args;
  Variant result;
  for (auto _ : state) {
    t->Invoke(0x6003001B, DispatchKind::Method, args, &result, nullptr, nullptr);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(InvokeByIdFillingOptionals);

void CallByName(benchmark::State& state) {
  auto t = makeObject<Target>();
  for (auto _ : state) benchmark::DoNotOptimize(LateBinding::call(t, "capturepic", {5}));
}
BENCHMARK(CallByName);

void DoubleToText(benchmark::State& state) {
  const Variant v(1.0 / 3.0);
  for (auto _ : state) benchmark::DoNotOptimize(v.toString());
}
BENCHMARK(DoubleToText);

void TextToLong(benchmark::State& state) {
  // The spaces make trimming part of the measured work; the result is 12345.
  const Variant v(" 12345 ");
  for (auto _ : state) benchmark::DoNotOptimize(v.toI4());
}
BENCHMARK(TextToLong);

}  // namespace
}  // namespace zel

BENCHMARK_MAIN();
