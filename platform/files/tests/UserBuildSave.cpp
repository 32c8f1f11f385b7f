// A program of a build for users (ZEL_TEST_SWITCHES=0) that saves one file through the
// whole-file writer: `whole_file_user_build FILE` writes "new bytes" to FILE and prints the
// writer's message when it refuses. With the tests' switches compiled out, nothing in its
// environment (ZEL_FILES_SWAP_BEFORE_PLACE, ZEL_FILES_NOSPACE_AFTER) can change what it does.
#include <cstdio>

#include "files/FileSizeLimit.h"
#include "files/WholeFile.h"

int main(int argc, char** argv) {
    zel::files::treatFileSizeLimitAsWriteError();
    if (argc != 2) {
        std::fprintf(stderr, "usage: whole_file_user_build FILE\n");
        return 2;
    }
    const zel::files::FileWriteResult r = zel::files::writeWholeFile(argv[1], std::string_view("new bytes"));
    if (!r.ok()) {
        std::fprintf(stderr, "%s\n", r.message(argv[1]).c_str());
        return 1;
    }
    return 0;
}
