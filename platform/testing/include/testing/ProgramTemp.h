#pragma once
// The temporary folder of the programs a test starts: "tmp" inside a folder the test owns and
// removes, made here (0700) and given to the programs as their TMPDIR. What a program makes in
// its temporary folder (Framewick's work folder, $(TempPath), among it) then goes with the
// test's folder instead of staying behind in the run's.
#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace zel::testing {

inline std::string programTempFolder(const std::string& testFolder) {
    const std::string tmp = testFolder + "/tmp";
    std::error_code ignored;
    std::filesystem::create_directories(tmp, ignored);
    ::chmod(tmp.c_str(), 0700);
    return tmp;
}

}  // namespace zel::testing
