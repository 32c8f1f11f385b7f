#pragma once
// The build's programs, as the build lists them in $ZEL_BUILD_DIR/programs.txt (one path a
// line): file name to path. Empty where the variable or the list is missing.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace zel::testing {

inline std::map<std::string, std::string> buildPrograms()
{
    std::map<std::string, std::string> programs;
    const char* build = std::getenv("ZEL_BUILD_DIR");
    if (build == nullptr)
        return programs;
    std::ifstream list(std::string(build) + "/programs.txt");
    for (std::string line; std::getline(list, line);)
        if (!line.empty())
            programs[std::filesystem::path(line).filename().string()] = line;
    return programs;
}

}  // namespace zel::testing
