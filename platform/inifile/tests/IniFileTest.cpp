/*
 * Exercises the INI class against real files in a fresh temporary folder for each test. Most tests
 * put exact bytes on disk, call the class and compare either the returned values or the exact
 * bytes left behind. The failure tests make the system refuse a write, through folder permissions
 * or a file-size limit, and check the reported errno and that the old file survives.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "inifile/ZelIniFile.h"
#include "testing/Privileges.h"

namespace fs = std::filesystem;
using zel::ZelIniFile;

namespace {

class IniFileTest : public ::testing::Test {
protected:
    // mkdtemp replaces the X characters in tmpl in place, so dir_ must be taken from it
    // afterwards. The INI file itself is not created here, which lets a test start without one.
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "zelinitestXXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        path_ = dir_ + "/test.ini";
    }
    // The folder gets its write permission back first, because a test may leave it at 0500, where
    // an ordinary user cannot delete the file inside.
    void TearDown() override {
        ::chmod(dir_.c_str(), 0700);
        fs::remove_all(dir_);
    }
    // Binary mode keeps the line ends exactly as given. The temporary stream closes at the end of
    // the statement, so the text is on disk before the class reads it.
    void put(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
    std::string get() {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::string dir_, path_;
};

TEST_F(IniFileTest, ReadsValuesWhateverTheCaseAndLineEnds) {
    // Mixes LF and CRLF ends and puts blanks around a key and its value; Min appears in two
    // sections to show that lookups stay within one.
    put("; comment\n[FocusRange]\r\n Min = 10 \r\nMax=-1\n\n[Other]\nMin=3\n");
    ZelIniFile ini(path_);
    EXPECT_EQ(ini.getInt("focusrange", "MIN", -1), 10);
    EXPECT_EQ(ini.getInt("FocusRange", "Max", 5), -1);
    EXPECT_EQ(ini.getInt("FocusRange", "Mid", 5), 5);
    EXPECT_EQ(ini.getInt("Missing", "Min", 7), 7);
    EXPECT_EQ(ini.getInt("Other", "Min", 0), 3);
    EXPECT_EQ(ini.getString("Other", "None", "dflt"), "dflt");
    EXPECT_EQ(ZelIniFile(dir_ + "/none.ini").getInt("FocusRange", "Min", -1), -1);
    EXPECT_EQ(ini.sectionNames(), (std::vector<std::string>{"FocusRange", "Other"}));
}

TEST_F(IniFileTest, LeadingNumbers) {
    // Covers trailing text, no digits, both signs and both overflow directions. The last value is
    // written as a subtraction because 2147483648 does not fit an int.
    struct Case {
        const char* text;
        int value;
    } cases[] = {{"7", 7}, {"7abc", 7}, {"abc", 0}, {"-20", -20}, {"+3", 3}, {"", 0},
                 {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1}};
    for (const auto& c : cases) EXPECT_EQ(ZelIniFile::leadingInt(c.text), c.value) << c.text;
}

// The count and the last entry together would reveal a read that was cut short, and a=b from the
// next section would raise the count.
TEST_F(IniFileTest, ReadsAWholeLargeSection) {
    std::string text = "[ISOSpeed]\n";
    for (int i = 0; i < 400; ++i) text += std::to_string(i) + "=value number " + std::to_string(i) + "\n";
    text += "[Next]\na=b\n";
    ASSERT_GT(text.size(), 2046u * 3);
    put(text);
    auto lines = ZelIniFile(path_).readSection("isospeed");
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 400u);
    EXPECT_EQ(lines->back(), "399=value number 399");
    EXPECT_FALSE(ZelIniFile(path_).readSection("Gone"));
}

TEST_F(IniFileTest, WritesKeepTheRestOfTheFile) {
    put("[a]\nx=1\n\n[b]\ny=2\n");
    ZelIniFile ini(path_);
    ASSERT_TRUE(ini.writeInt("A", "X", 5));  // replaces in place, other case
    ASSERT_TRUE(ini.writeString("a", "z", "3"));
    ASSERT_TRUE(ini.writeString("c", "w", "4"));
    // x keeps its place and spelling, z goes before the blank line, and the new section c is
    // appended with no blank line ahead of it. The LF input comes back as CRLF throughout.
    EXPECT_EQ(get(), "[a]\r\nx=5\r\nz=3\r\n\r\n[b]\r\ny=2\r\n[c]\r\nw=4\r\n");
    ASSERT_TRUE(ini.deleteKey("a", "x"));
    ASSERT_TRUE(ini.deleteKey("a", "never"));
    ASSERT_TRUE(ini.writeSection("B", {"1=one", "2=two"}));
    EXPECT_EQ(get(), "[a]\r\nz=3\r\n\r\n[b]\r\n1=one\r\n2=two\r\n[c]\r\nw=4\r\n");
    ASSERT_TRUE(ini.writeSection("c", {}));
    EXPECT_EQ(ini.readSection("c")->size(), 0u);
    ASSERT_TRUE(ini.deleteSection("a"));
    EXPECT_EQ(ini.sectionNames(), (std::vector<std::string>{"b", "c"}));
}

// Each call is refused before anything is stored, so the file never comes into being.
TEST_F(IniFileTest, RefusesTextThatWouldChangeTheLayout) {
    ZelIniFile ini(path_);
    EXPECT_FALSE(ini.writeString("a", "k=v", "1"));
    EXPECT_FALSE(ini.writeString("a", "k", "1\n[evil]"));
    EXPECT_FALSE(ini.writeString("a]", "k", "1"));
    EXPECT_FALSE(ini.writeSection("a", {"1=x", "[evil]"}));
    EXPECT_EQ(ini.lastError(), EINVAL);
    EXPECT_FALSE(fs::exists(path_));
}

// A folder its user may not write into: the write fails with EACCES and the file stays. Root
// writes anywhere, so under root the write is made by a second user whose folder it is.
TEST_F(IniFileTest, AFailedWriteReportsAndLeavesTheFile) {
    put("[a]\nx=1\n");
    // Returns its finding as text instead of using EXPECT, so the same check can run directly or
    // through asOtherUser, which hands the text back.
    const auto write = [this]() -> std::string {
        ZelIniFile ini(path_);
        if (ini.writeInt("a", "x", 2)) return "the write into a read-only folder succeeded";
        if (ini.lastError() != EACCES) return "error " + std::to_string(ini.lastError()) + " instead of EACCES";
        return "";
    };
    if (geteuid() == 0) {
        ASSERT_EQ(::chown(dir_.c_str(), zel::testing::kOtherUid, zel::testing::kOtherGid), 0);
        ASSERT_EQ(::chown(path_.c_str(), zel::testing::kOtherUid, zel::testing::kOtherGid), 0);
        // 0500 allows listing and entering the folder but not creating a file in it, which is what
        // the temporary file needs.
        ASSERT_EQ(::chmod(dir_.c_str(), 0500), 0);
        const zel::testing::OtherUserRun run = zel::testing::asOtherUser(write);
        if (!run.ran) ZEL_SKIP_CHECK() << run.text;
        EXPECT_EQ(run.text, "");
    } else {
        ASSERT_EQ(::chmod(dir_.c_str(), 0500), 0);
        EXPECT_EQ(write(), "");
    }
    // The LF ends matter here: a rewrite, even with the same value, would have left CRLF.
    EXPECT_EQ(get(), "[a]\nx=1\n");
    EXPECT_EQ(fs::directory_iterator(dir_)->path(), path_);  // no temporary file left
}

// Works for root too: the file-size limit makes the write of the temporary file fail.
TEST_F(IniFileTest, AWriteCutShortLeavesTheOldFile) {
    put("[a]\nx=1\n");
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process; once it is ignored, the oversized write fails with
    // EFBIG instead.
    auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // The new text would be 209 bytes: 5 for the header line, 2 for "x=", 200 for the value and 2
    // for the line end. Only the soft limit is lowered, so it can be raised again without
    // privileges.
    small.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    ZelIniFile ini(path_);
    // The outcome is stored and checked after the limit is restored, as the limit applies to every
    // file this process writes.
    bool ok = ini.writeString("a", "x", std::string(200, 'v'));
    int err = ini.lastError();
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(ok);
    EXPECT_EQ(err, EFBIG);
    EXPECT_EQ(get(), "[a]\nx=1\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// The write goes through a temporary file, so the mode has to be carried over to the new file
// rather than simply staying.
TEST_F(IniFileTest, KeepsTheFileMode) {
    put("[a]\nx=1\n");
    ASSERT_EQ(::chmod(path_.c_str(), 0640), 0);
    ZelIniFile ini(path_);
    ASSERT_TRUE(ini.writeInt("a", "x", 2));
    struct stat st {};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

}  // namespace
