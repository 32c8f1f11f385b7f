// GoogleTest main of the picture loader's application tests: a Qt application on the
// offscreen platform, a private runtime folder (the single-instance mutex lives there), a
// settings store of its own and UTC as local time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Win32/CQtApplication.h"

int main(int argc, char** argv)
{
    char folder[] = "/tmp/lumbra-test-XXXXXX";
    if (!::mkdtemp(folder))
        return 2;
    const std::string root = folder;
    ::setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
    ::setenv("ZEL_REGISTRY", (root + "/registry.db").c_str(), 1);
    ::setenv("TZ", "UTC", 1);
    ::setenv("LC_ALL", "C", 1);
    ::tzset();
    CQtApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return rc;
}
