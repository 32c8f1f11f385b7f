#pragma once
// The temporary folders of tests.
//
// The temporary folder of the programs a test starts: "tmp" inside a folder the test owns and
// removes, made here (0700) and given to the programs as their TMPDIR. What a program makes in
// its temporary folder (Framewick's work folder, $(TempPath), among it) then goes with the
// test's folder instead of staying behind in the run's.
#include <sys/stat.h>
#include <sys/un.h>

#include <cstdlib>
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

// A new private folder of a test in the run's temporary folder (TMPDIR, else /tmp), named
// `what` and six random letters; "" where none could be made. Where socket paths of
// `roomAfter` bytes must fit after it and TMPDIR is too long for them, the folder is made in
// /tmp instead. The test removes it.
inline std::string newTempFolder(const std::string& what, std::size_t roomAfter = 0) {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp && *tmp == '/' ? tmp : "/tmp";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    const std::size_t longest = sizeof(sockaddr_un{}.sun_path) - 1;
    if (roomAfter > 0 && base.size() + 1 + what.size() + 6 + roomAfter > longest) base = "/tmp";
    std::string tmpl = base + "/" + what + "XXXXXX";
    return ::mkdtemp(tmpl.data()) ? tmpl : std::string();
}

}  // namespace zel::testing
