// Path tokens, special folders and the small utilities.
#include "TestFolder.h"
#include "CMiscUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using namespace zel;

namespace {

// Gives back the record f throws. If nothing is thrown, the test fails but continues with an empty
// record.
ErrorRecord raised(const std::function<void()>& f) {
    try {
        f();
    } catch (const ErrorRecord& e) {
        return e;
    }
    ADD_FAILURE() << "nothing raised";
    return {};
}

// A home of its own, so the user folders the tokens name are the test's.
class Paths : public ::testing::Test {
protected:
    std::filesystem::path home = testFolder("home");
    std::filesystem::path tmp = testFolder("tmp");
    void SetUp() override {
        // The folder names are the same for each test of this fixture, so leftovers are cleared
        // first. Without that, a temporary folder opened to everyone by one test would still stand
        // in the way of the next.
        std::filesystem::remove_all(home);
        std::filesystem::remove_all(tmp);
        std::filesystem::create_directories(home);
        std::filesystem::create_directories(tmp);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("TMPDIR", tmp.c_str(), 1);
        ::unsetenv("XDG_PICTURES_DIR");
        ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    }
    CMiscUtils misc;
};

} // namespace

TEST_F(Paths, TokensExpandFirstOccurrenceOnly) {
    std::string temp = tmp.string() + "/vellmar-" + std::to_string(::getuid());
    struct Case { std::string path; std::string want; };
    // Tokens are matched without regard to case, and the second $(AppPath) in a path stays as
    // text. The application path is passed with a slash at its end, which is dropped, so
    // "$(AppPath)/motion.rgn" gets one slash and not two.
    const Case cases[] = {
        {"$(AppPath)/motion.rgn", "/opt/fw/motion.rgn"},
        {"$(apppath)\\motion.rgn", "/opt/fw\\motion.rgn"},
        {"$(AppPath)/a/$(AppPath)", "/opt/fw/a/$(AppPath)"},
        {"/plain/path", "/plain/path"},
        {"", ""},
        {"$(TempPath)/", temp + "/"},
        {"$(MyPicturesPath)/", (home / "Pictures").string() + "/"},
        {"$(WinPath)", "/etc"},
    };
    for (const auto& c : cases) EXPECT_EQ(misc.SubstitutePathTokens(c.path, std::string("/opt/fw/")), c.want) << c.path;

    struct stat st {};
    // SetUp emptied the folder, so it was the expansion itself that created this one, open to its
    // owner alone. The Pictures folder came about in the same way.
    ASSERT_EQ(::stat(temp.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(std::filesystem::is_directory(home / "Pictures"));
}

TEST_F(Paths, MissingFolderAndUnsafeTempRaise) {
    // The send-to folder does not exist here: a numbered error, not a code inside the path.
    ErrorRecord e = raised([&] { misc.SubstitutePathTokens("$(SendToPath)/x", std::string("/a")); });
    EXPECT_EQ(e.number(), 76);
    EXPECT_EQ(e.source(), "CMiscUtils.SubstitutePathTokens!");
    // A failing call must leave the output string alone, both for a known folder that is absent
    // and for a number that names none.
    std::string out = "unchanged";
    EXPECT_EQ(misc.GetFolderPath(CSIDL_SENDTO, out), S_FALSE_FOLDER);
    EXPECT_EQ(out, "unchanged");
    EXPECT_EQ(misc.GetFolderPath(12345, out), E_INVALIDARG_FOLDER);

    // A temporary folder others can reach is refused.
    std::string temp = tmp.string() + "/vellmar-" + std::to_string(::getuid());
    // The folder is made beforehand and then opened up with chmod, because the mode of a newly
    // created folder depends on the process's umask.
    std::filesystem::create_directories(temp);
    ::chmod(temp.c_str(), 0777);
    e = raised([&] { misc.SubstitutePathTokens("$(TempPath)/p.jpg", std::string("/a")); });
    EXPECT_EQ(e.number(), 75);
}

TEST(MiscUtils, FormatHex) {
    CMiscUtils misc;
    // The width is a minimum: "1A" is filled up to "001A", while the five digits of "12345" are
    // not cut to four. Padding has a limit, which a width of 20 goes beyond, and text that is not
    // hexadecimal passes through unchecked.
    EXPECT_EQ(misc.FormatHex("1A", 4), "0x001A");
    EXPECT_EQ(misc.FormatHex("12345", 4), "0x12345");
    EXPECT_EQ(misc.FormatHex("1", 20), "0x00000000000000001");
    EXPECT_EQ(misc.FormatHex("A", 2), "0x0A");
    EXPECT_EQ(misc.FormatHex("zz", 0), "0xzz");
}

TEST(MiscUtils, ExtractFilenamePart) {
    CMiscUtils misc;
    struct Case { std::string path; std::int32_t part; std::string want; };
    // Both kinds of slash separate folders, and the path part keeps its last separator. A name
    // without a dot counts as its own type, so "readme" gives "readme" for both. An unknown part
    // number gives an empty string, whereas an empty path, tested below, raises error 9.
    const Case cases[] = {
        {"C:\\Pics\\img.001.jpg", fpPath, "C:\\Pics\\"},
        {"C:\\Pics\\img.001.jpg", fpName, "img.001"},
        {"C:\\Pics\\img.001.jpg", fpType, "jpg"},
        {"C:\\Pics\\img.001.jpg", fpNameAndType, "img.001.jpg"},
        {"/home/u/pics/a.b.jpg", fpPath, "/home/u/pics/"},
        {"/home/u/pics/a.b.jpg", fpName, "a.b"},
        {"readme", fpPath, ""},
        {"readme", fpName, "readme"},
        {"readme", fpType, "readme"},
        {"C:\\a.b\\file", fpType, "file"},     // the type comes from the file name only
        {"x.jpg", 7, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(misc.ExtractFilenamePart(c.path, c.part), c.want) << c.path << " " << c.part;
    ErrorRecord e = raised([&] { misc.ExtractFilenamePart("", fpName); });
    EXPECT_EQ(e.number(), 9);
    EXPECT_EQ(e.source(), "CMiscUtils.ExtractFilenamePart!");
}

TEST(MiscUtils, NamesOfThisComputer) {
    CMiscUtils misc;
    // The names differ from machine to machine, so the test can ask no more than that they are not
    // empty.
    EXPECT_FALSE(misc.GetComputerName().empty());
    EXPECT_FALSE(misc.GetUserName().empty());
}
