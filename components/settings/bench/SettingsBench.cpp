// Loading and saving a configuration of 70 values, as a program does at start and end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "settings/Settings.h"

using namespace zel;

namespace {

// Store writes this number of values and BM_Load70 compares it with get_Count, so both follow when
// it changes.
constexpr int kValues = 70;
constexpr const char* kKey = "Software\\Vellmar\\Framewick\\1.5\\Configs\\Default";

// A fresh store holding one configuration of 70 values: half texts, half numbers.
class Store {
public:
    // mkdtemp fills in the X characters in place, so the template has to be a writable string.
    // ZEL_REGISTRY must be set before the first Settings call, or the values would go to another
    // store. Load comes before the items so that they are saved under kKey.
    Store() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "zelregbenchXXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        dir_ = tmpl;
        setenv("ZEL_REGISTRY", (dir_ + "/registry.db").c_str(), 1);
        auto s = makeObject<Settings>();
        s->Load("HKEY_LOCAL_MACHINE", kKey);
        for (int i = 0; i < kValues; ++i) {
            // i = 0 gives the text "C:/Pictures/Camera/value number 0", i = 1 the number 1000: 35
            // of each kind.
            if (i % 2)
                s->get_Item("Setting" + std::to_string(i), i * 1000);
            else
                s->get_Item("Setting" + std::to_string(i), "C:/Pictures/Camera/value number " + std::to_string(i));
        }
        s->Save();
    }
    ~Store() {
        unsetenv("ZEL_REGISTRY");
        std::filesystem::remove_all(dir_);
    }

private:
    std::string dir_;
};

void BM_Load70(benchmark::State& state) {
    Store store;
    for (auto _ : state) {
        auto s = makeObject<Settings>();
        s->Load("HKEY_LOCAL_MACHINE", kKey);
        if (s->get_Count() != kValues) state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_Load70)->Unit(benchmark::kMicrosecond);

void BM_Save70(benchmark::State& state) {
    Store store;
    auto s = makeObject<Settings>();
    s->Load("HKEY_LOCAL_MACHINE", kKey);
    int n = 0;
    for (auto _ : state) {
        // The counter gives each round a new value to write. Load stays outside the loop, so its
        // time is not counted.
        s->get_Item("Setting1")->put_Value(Variant(++n));
        s->Save();
    }
}
BENCHMARK(BM_Save70)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
