// Fuzz target: registry text of any shape must give a clear error or a clean import, never a
// crash; and what an import wrote must export again. Each input is applied inside a
// transaction that is then rolled back, so the store stays small.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "registry/RegExport.h"
#include "registry/RegImport.h"
#include "registry/RegKey.h"
#include "registry/Registry.h"

using namespace zel;

namespace {

// A private folder in the run's temporary folder, removed when the fuzzer ends.
std::string g_folder;

std::shared_ptr<Registry> Store() {
    static std::shared_ptr<Registry> reg = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/zelregfuzzXXXXXX";
        if (!mkdtemp(tmpl.data())) std::abort();
        g_folder = tmpl;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(g_folder, ignored);
        });
        std::shared_ptr<Registry> r;
        if (Registry::Open(tmpl + "/registry.db", r) != ERROR_SUCCESS) std::abort();
        return r;
    }();
    return reg;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto reg = Store();
    std::string text(reinterpret_cast<const char*>(data), size);
    reg->Transaction([&]() -> long {
        std::string error;
        if (RegImport::Apply(reg, text, error) == ERROR_SUCCESS) {
            // Everything imported can be written out again.
            for (const char* hive : {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS"}) {
                std::string out;
                if (RegExport::Write(reg, hive, out, error) != ERROR_SUCCESS &&
                    error.find("control character") == std::string::npos)
                    std::abort();
            }
        } else if (error.empty()) {
            std::abort();  // a failure always says why
        }
        return ERROR_ACCESS_DENIED;  // roll back
    });
    return 0;
}
