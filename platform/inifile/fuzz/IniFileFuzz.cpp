// Fuzz target: INI text of any shape (parameter files, camera lists) must read without a crash,
// and a section written back must read back as written.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "inifile/ZelIniFile.h"

namespace {

// A private folder in the run's temporary folder, removed when the fuzzer ends.
std::string g_folder;

const std::string& FilePath() {
    static std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/zelinifuzzXXXXXX";
        if (!mkdtemp(tmpl.data())) std::abort();
        g_folder = tmpl;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(g_folder, ignored);
        });
        return tmpl + "/fuzz.ini";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = FilePath();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    zel::ZelIniFile ini(path);
    for (const auto& name : ini.sectionNames()) {
        auto lines = ini.readSection(name);
        if (!lines) continue;
        for (const auto& l : *lines) {
            auto eq = l.find('=');
            if (eq != std::string::npos) (void)ini.getInt(name, l.substr(0, eq), -1);
        }
    }
    (void)ini.getString("Used Cameras", "x", "");
    if (ini.writeSection("ISOSpeed", {"0=Auto", "1=100"})) {
        auto back = ini.readSection("ISOSpeed");
        // Only the first of several equal sections is replaced, and it is the one read.
        if (!back || back->size() != 2 || (*back)[0] != "0=Auto" || (*back)[1] != "1=100")
            std::abort();
    }
    return 0;
}
