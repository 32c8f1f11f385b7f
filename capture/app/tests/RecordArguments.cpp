// A program that records how it was started: each argument on a line of its own in the file
// named by DRAVIK_RECORD (appended), then "end". Used by the command-runner tests.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const char* path = std::getenv("DRAVIK_RECORD");
    if (!path) return 2;
    std::FILE* f = std::fopen(path, "a");
    if (!f) return 3;
    for (int i = 1; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
    std::fprintf(f, "end\n");
    std::fclose(f);
    return 0;
}
