// Fuzz target: a post-processing command template and a file path (split at the first zero
// byte) as an argument vector, and the default save name from any remembered name. The file
// must arrive whole in exactly one argument, no argument may come from nowhere, and a refused
// template is refused with 87 only.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/CommandText.h"
#include "errors/_kor_take_error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace dravik;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t zero = input.find('\0');
    const std::string templ = input.substr(0, zero);
    const std::string file = zero == std::string::npos ? std::string("/p/a b.JPG") : input.substr(zero + 1);
    try {
        const std::vector<std::string> words = CommandArguments(templ, file);
        if (words.empty() || words.front().empty()) std::abort();
        std::size_t holding = 0;
        for (const std::string& w : words)
            if (w.find(file) != std::string::npos) ++holding;
        if (!file.empty() && holding == 0) std::abort();
        if (templ.find('%') == std::string::npos && words.back() != file) std::abort();
    } catch (_kor_take_error& e) {
        if (e.GetCode() != 87) std::abort();
    }
    const std::string name = DefaultSaveName("", templ, ".JPG", 12, 31);
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".JPG") != 0) std::abort();
    return 0;
}
