// A program that records how it was started: its arguments, one a line, into the file
// named by $ZEL_ARGV_RECORD (written under another name and renamed when complete).
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const char* out = std::getenv("ZEL_ARGV_RECORD");
    if (!out)
        return 2;
    const std::string tmp = std::string(out) + ".part";
    std::FILE* f = std::fopen(tmp.c_str(), "w");
    if (!f)
        return 3;
    std::fprintf(f, "argc=%d\n", argc);
    for (int i = 1; i < argc; ++i)
        std::fprintf(f, "%s\n", argv[i]);
    std::fclose(f);
    return std::rename(tmp.c_str(), out) == 0 ? 0 : 4;
}
