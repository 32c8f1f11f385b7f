// The utilities: temporary names for saving over a file (free space stubbed), the message-box
// forms and the date text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "CQLApp.h"
#include "Image/CComException.h"
#include "Image/CSafeSave.h"
#include "LumbraTestSupport.h"
#include "Util.h"
#include "Win32/AfxFormat.h"
#include "Win32/CFileException.h"

using namespace lumbratest;
namespace fs = std::filesystem;

namespace {

// Checks the helpers that choose a temporary name beside a file about to be replaced, show message
// boxes, and turn times and format strings into text. Each fixture test gets a fresh directory
// holding one file of 10000 bytes, and the free space is supplied by a replaceable query, so
// disk-full cases need no full disk. Errors arrive as exception pointers, which the handlers
// release with Delete().
class UtilTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(res.loaded);
        // The process number keeps test programs running at the same time apart, and clearing the
        // directory first removes what an earlier process with the same number may have left.
        dir = fs::temp_directory_path() / ("lumbra-util-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        target = (dir / "P0001.JPG").string();
        // The unnamed stream closes at the end of this statement, so the full 10000 bytes are on
        // disk before a test measures the file.
        std::ofstream(target, std::ios::binary) << std::string(10000, 'x');
    }
    void TearDown() override
    {
        // The query outlives the fixture, so it is reset here; otherwise the next test would see
        // this one's free space.
        SetFreeSpaceQuery({});
        fs::remove_all(dir);
    }
    void FreeBytes(uint64_t bytes)
    {
        // The amount is captured by value because the query is called after this function has
        // returned. A result of 0 means success.
        SetFreeSpaceQuery([bytes](const std::string&, uint64_t* out) {
            *out = bytes;
            return 0;
        });
    }
    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        // Directory iteration has no fixed order, so the names are sorted to make comparisons
        // repeatable.
        std::sort(names.begin(), names.end());
        return names;
    }

    ResourcesInstalled res;
    CQLApp app;
    fs::path dir;
    std::string target;
};

}  // namespace

TEST_F(UtilTest, MissingFileIsWrittenDirectly)
{
    // Even with no space free the path comes back unchanged: without an old file there is nothing
    // to preserve, and the space check does not apply.
    FreeBytes(0);
    const std::string path = (dir / "new.jpg").string();
    EXPECT_EQ(MakeTempFileName(path), path);
    EXPECT_EQ(Files(), std::vector<std::string>{"P0001.JPG"}) << "nothing was created";
}

TEST_F(UtilTest, DiskFullUnlessMoreThanTwiceTheFileIsFree)
{
    // Exactly twice the 10000 bytes is still too little; one byte more, 20001, is enough. A
    // refused call must also leave no temporary file behind.
    FreeBytes(20000);
    try {
        MakeTempFileName(target);
        FAIL() << "no disk-full error";
    } catch (CFileException* e) {
        EXPECT_EQ(e->m_cause, CFileException::diskFull);
        EXPECT_EQ(e->m_lOsError, -1);
        e->Delete();
    }
    EXPECT_EQ(Files().size(), 1u);

    FreeBytes(20001);
    const std::string temp = MakeTempFileName(target);
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(fs::path(temp).parent_path(), dir);
    EXPECT_EQ(fs::path(temp).filename().string().rfind("QL", 0), 0u) << temp;
    // The name is already taken by an empty file that only its owner can read and write.
    EXPECT_EQ(fs::file_size(temp), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(temp.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Beyond 4 GiB free: measured in 64 bits, so neither wrapped into a false disk-full nor
    // a false room.
    FreeBytes((uint64_t(5) << 30));
    EXPECT_FALSE(MakeTempFileName(target).empty());
    // Twice 3 GiB is 6 GiB, more than the 5 GiB free. In 32 bits the doubled size would wrap to 2
    // GiB and seem to fit.
    fs::resize_file(target, (uint64_t(3) << 30));  // sparse: 3 GiB needs 6 GiB free
    // EXPECT_THROW would not release a thrown pointer, so the inner handler deletes the exception
    // and throws a plain int in its place.
    EXPECT_THROW(
        {
            try {
                MakeTempFileName(target);
            } catch (CFileException* e) {
                e->Delete();
                throw 1;
            }
        },
        int);
}

TEST_F(UtilTest, FreeSpaceThatCannotBeReadIsTheSystemsError)
{
    // A non-zero result is an error number. It is kept as the system error and also mapped to a
    // cause, unlike disk-full, which carries -1.
    SetFreeSpaceQuery([](const std::string&, uint64_t*) { return EACCES; });
    try {
        MakeTempFileName(target);
        FAIL();
    } catch (CFileException* e) {
        EXPECT_EQ(e->m_lOsError, EACCES);
        EXPECT_EQ(e->m_cause, CFileException::accessDenied);
        e->Delete();
    }
}

TEST_F(UtilTest, SafeSaveNameMakerProposesOnly)
{
    FreeBytes(20001);
    // The call reads the path from this buffer and writes the proposal over it, so the buffer
    // needs the full agreed size, not just room for the path.
    std::vector<char> buffer(CSafeSave::kNameBuffer, 0);
    std::strcpy(buffer.data(), target.c_str());
    MakeTempFileNameInPlace(buffer.data());
    const std::string proposal(buffer.data());
    EXPECT_NE(proposal, target);
    EXPECT_EQ(fs::path(proposal).parent_path(), dir);
    EXPECT_EQ(fs::path(proposal).filename().string().rfind("QL", 0), 0u);
    EXPECT_FALSE(fs::exists(proposal)) << "the safe save creates it exclusively";

    FreeBytes(20000);
    // The first call replaced the path with its proposal, so the target is put back before the
    // second.
    std::strcpy(buffer.data(), target.c_str());
    EXPECT_THROW(
        {
            try {
                MakeTempFileNameInPlace(buffer.data());
            } catch (CFileException* e) {
                const int cause = e->m_cause;
                e->Delete();
                // Any other cause throws nothing further, which makes the surrounding EXPECT_THROW
                // fail.
                if (cause == CFileException::diskFull)
                    throw 1;
            }
        },
        int);
}

TEST_F(UtilTest, MessageBoxForms)
{
    {
        // The recorder's number is the answer given to the box: 7 makes the question return 0, and
        // 6 below makes it non-zero. Each block has its own recorder, so its list of boxes starts
        // empty.
        BoxRecorder rec(7);
        EXPECT_EQ(AskYesNo(0x8D), 0);
        ASSERT_EQ(rec.boxes.size(), 1u);
        EXPECT_EQ(rec.boxes[0].style, 0x24);
        EXPECT_EQ(rec.beeps, std::vector<unsigned>{0x20});
    }
    {
        BoxRecorder rec(6);
        EXPECT_NE(AskYesNoArg(0x258, 12), 0);
        EXPECT_EQ(rec.boxes[0].text, AfxFormatString1(res.lib.LoadString(0x258), 12));
    }
    {
        BoxRecorder rec;
        ShowMessageArg(0xF101, "P0001.JPG");
        ShowMessage(0x266);
        ASSERT_EQ(rec.boxes.size(), 2u);
        EXPECT_EQ(rec.boxes[0].text, AfxFormatString1(res.lib.LoadString(0xF101), std::string("P0001.JPG")));
        EXPECT_EQ(rec.boxes[1].text, res.lib.LoadString(0x266));
        EXPECT_EQ(rec.boxes[1].style, 0x30);
        EXPECT_EQ(rec.beeps, (std::vector<unsigned>{0x30, 0x30}));
    }
}

TEST_F(UtilTest, DateTimeText)
{
    // Zero and negative times are refused, so one second, used below, is the smallest time
    // accepted.
    for (std::time_t t : {std::time_t(0), std::time_t(-5)}) {
        try {
            FormatDateTime(t);
            FAIL() << t;
        } catch (CComException* e) {
            EXPECT_EQ(e->GetCode(), -3);
            EXPECT_EQ(e->GetSubCode(), -1);
            EXPECT_EQ(e->m_strFile, "App\\Win\\Util");
            EXPECT_EQ(e->m_nLine, 127);
            e->Delete();
        }
    }
    const std::string text = FormatDateTime(1);
    EXPECT_NE(text.find("1970"), std::string::npos) << text;
    EXPECT_NE(text.find("January"), std::string::npos) << text;
    // Takes the last eight characters, the length of the time of day. A shorter text would make
    // substr throw.
    EXPECT_EQ(text.substr(text.size() - 8), "00:00:01") << text;
}

TEST(AfxFormatTest, OnlyMatchingConversionsAreFilled)
{
    EXPECT_EQ(AfxFormatString1("Error %d.", 7), "Error 7.");
    // The width is honoured, so 5 fills three places, and the doubled percent sign becomes a
    // single one.
    EXPECT_EQ(AfxFormatString1("%3d%%", 5), "  5%");
    EXPECT_EQ(AfxFormatString1("File %s!", std::string("a.jpg")), "File a.jpg!");
    EXPECT_EQ(AfxFormatString1("File %s!", 5), "File %s!") << "a text conversion never reads a number";
    // One value cannot fill two conversions, so the text is returned whole instead of half filled.
    EXPECT_EQ(AfxFormatString1("%d of %d", 5), "%d of %d");
    // One letter per conversion: s for text, d for numbers, with %ld and %c both counted as
    // numbers and %% left out.
    EXPECT_EQ(AfxFormatKinds("%s: %ld, %%, %c"), "sdd");
    // Two numbers only into a text made for two numbers.
    EXPECT_EQ(AfxFormatNumbers2("Reading picture %d of %d", 2, 5), "Reading picture 2 of 5");
    EXPECT_EQ(AfxFormatNumbers2("%d x %d pixels", 640, 480), "640 x 480 pixels");
    EXPECT_EQ(AfxFormatNumbers2("Picture %s of %d", 2, 5), "Picture %s of %d") << "a text conversion never reads a number";
    EXPECT_EQ(AfxFormatNumbers2("Picture %d", 2, 5), "Picture %d");
}
