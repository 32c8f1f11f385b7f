// The error object: messages, raising, the log file.
#include "TestFolder.h"
#include "CUserErr.h"

#include "automation/AutomationDate.h"
#include "automation/ManualClock.h"
#include "automation/SafeArray.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

using namespace zel;

namespace {

// Path of the module whose text table gives the English messages expected below.
std::string ownFile() { return programFile(); }

// Message data in the form Raise and FormatMessage take it: an array inside a Variant, with one
// element for each % mark.
Variant data(std::initializer_list<Variant> values) { return Variant(SafeArray::of(VT_VARIANT, values)); }

// Runs f and hands back the record it throws. When nothing is thrown the test is marked as failed
// but goes on with an empty record; an exception of another type passes through to googletest.
ErrorRecord raised(const std::function<void()>& f) {
    try {
        f();
    } catch (const ErrorRecord& e) {
        return e;
    }
    ADD_FAILURE() << "nothing raised";
    return {};
}

// Binary mode keeps each "\r\n" as it is on disk, which the byte comparisons need. A file that
// cannot be opened reads as an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Whatever an earlier test left under this name is removed, so the path does not exist when it is
// returned.
std::string tempPath(const std::string& name) {
    auto dir = testFolder("log");
    std::filesystem::create_directories(dir);
    auto p = dir / name;
    std::filesystem::remove(p);
    return p.string();
}

} // namespace

TEST(CUserErr, RaiseFillsTheMessageText) {
    CUserErr err;
    err.Init(ownFile());
    struct Case {
        std::int32_t number;
        std::string description;
        std::int32_t helpContext;
        Variant messageData;
        std::string wantDescription;
        std::int32_t wantHelpContext;
    };
    // An empty or blank description is replaced by the table text, while a given one stays
    // untouched, its % included. A help context of 0 becomes the message number without the type
    // bits: the informational code of 1011 keeps its full value in number() but gives 1011 as help
    // context. A help context that was given, 77, is kept.
    const Case cases[] = {
        {1011, "", 0, data({"a.jpg"}), "File 'a.jpg' already exists.", 1011},
        {1011, "   ", 0, data({"b.jpg"}), "File 'b.jpg' already exists.", 1011},
        {1011, "Keep % as it is", 0, data({"c"}), "Keep % as it is", 1011},
        {CUserErr::MakeErrorCode(1011, zelmtInformational), "", 0, data({"d"}), "File 'd' already exists.", 1011},
        {2101, "", 0, Variant::missing(), "", 2101},
        {1011, "given", 77, Variant::missing(), "given", 77},
        {1099, "", 0, Variant::missing(), "Message '1099' was not found in the resource table.", 1099},
    };
    for (const auto& c : cases) {
        ErrorRecord e = raised([&] { err.Raise(c.number, "CApplication.WritePic!", c.description, "", c.helpContext, c.messageData); });
        EXPECT_EQ(e.number(), c.number);
        EXPECT_EQ(e.source(), "CApplication.WritePic!");
        EXPECT_EQ(e.description(), c.wantDescription) << c.number;
        EXPECT_EQ(e.helpContext(), c.wantHelpContext) << c.number;
        EXPECT_EQ(e.helpFile(), "");
    }
}

TEST(CUserErr, FormatMessageFillsMarksInOrder) {
    CUserErr err;
    err.Init(ownFile());
    SafeArray fromOne(VT_VARIANT, 1, 2);   // lower bound 1: element 0 does not exist
    fromOne.put(1, Variant(7));
    fromOne.put(2, Variant(8));
    struct Case { std::int32_t id; Variant data; std::string want; };
    // Without data the marks stay as they are. With too few elements the text stops at the first
    // mark that has none, so {3} ends after " of ", and a plain 5, being no array, fills nothing.
    // In the array from 1 to 2, element 1 serves the second mark: 7 stands right before the final
    // dot, and the first mark and " of " are gone.
    const Case cases[] = {
        {231, data({3, 10}), "Downloading picture 3 of 10."},
        {231, data({3}), "Downloading picture 3 of "},
        {231, Variant::missing(), "Downloading picture % of %."},
        {232, data({"x", "y"}), "xypair"},
        {231, Variant(fromOne), "Downloading picture 7."},
        {231, Variant(5), "Downloading picture "},
        {231, data({2.5, true}), "Downloading picture 2.5 of True."},
    };
    for (const auto& c : cases) EXPECT_EQ(err.FormatMessage(c.id, c.data), c.want) << c.id;
    EXPECT_EQ(err.FormatMessage(1500).size(), 254u);   // cut to the buffer
    EXPECT_EQ(err.GetStringResource(0), "");
    EXPECT_EQ(err.GetStringResource(4711), "");
}

TEST(CUserErr, SecondBinaryGivesItsOwnTexts) {
    CUserErr err;
    err.Init(OTHER_MODULE);
    EXPECT_EQ(err.FormatMessage(1011, data({"a.jpg"})), "Datei 'a.jpg' gibt es schon.");
    // Pointing the object at a file that does not exist raises nothing; it shows at the next
    // lookup, which must not fall back on the texts of the module before.
    err.Init("/no/such/file");
    EXPECT_EQ(err.FormatMessage(1011), "Message '1011' was not found in the resource table.");
}

// A module's texts are read once and shared by every error object pointed at it; a file put
// in its place afterwards is read again, for new and for existing objects alike.
TEST(CUserErr, ModuleReplacedOnDiskGivesItsNewTexts) {
    // The test works on a copy, since the module is replaced and deleted further down.
    const std::string module = tempPath("module.so");
    std::filesystem::copy_file(ownFile(), module);
    CUserErr first;
    first.Init(module);
    CUserErr second;
    second.Init(module);
    EXPECT_EQ(first.FormatMessage(1011, data({"a.jpg"})), "File 'a.jpg' already exists.");
    EXPECT_EQ(second.FormatMessage(1011, data({"a.jpg"})), "File 'a.jpg' already exists.");

    const std::string next = tempPath("module.next");
    std::filesystem::copy_file(OTHER_MODULE, next);
    // The rename puts a different file under the same path in one step, so the old file is not
    // written over while its texts are in use.
    std::filesystem::rename(next, module);
    second.Init(module);
    EXPECT_EQ(second.FormatMessage(1011, data({"a.jpg"})), "Datei 'a.jpg' gibt es schon.");
    EXPECT_EQ(first.FormatMessage(1011, data({"a.jpg"})), "File 'a.jpg' already exists.")
        << "an object keeps the texts it was pointed at until its next Init";

    std::filesystem::remove(module);
    // With the file gone, Init must not go on serving the texts read from it earlier.
    second.Init(module);
    EXPECT_EQ(second.FormatMessage(1011), "Message '1011' was not found in the resource table.");
}

TEST(CUserErr, ErrorCodesRecordAndCopy) {
    // The message number sits in the low bits under a pattern for the type: 5 as a warning is
    // 0xA0040000 + 5. An informational code also has 0x8000 set, so 1030, which is 0x406, ends in
    // 0x8406. A type of 3 gives 0 instead of a code.
    EXPECT_EQ(static_cast<std::uint32_t>(CUserErr::MakeErrorCode(5, zelmtWarning)), 0xA0040005u);
    EXPECT_EQ(static_cast<std::uint32_t>(CUserErr::MakeErrorCode(1030, zelmtInformational)), 0xA0048406u);
    EXPECT_EQ(static_cast<std::uint32_t>(CUserErr::MakeErrorCode(12, zelmtError)), 0xE004000Cu);
    EXPECT_EQ(CUserErr::MakeErrorCode(7, 3), 0);

    CUserErr err;
    ErrorRecord e(1030, "A.x!B.y!", "text", "help.chm", 5);
    // The call returns the object it was made on, not a copy, which is why the addresses are
    // compared.
    CUserErr& same = err.CopyErrorInfo(e);
    EXPECT_EQ(&same, &err);
    EXPECT_EQ(err.Number(), 1030);
    EXPECT_EQ(err.Source(), "A.x!B.y!");
    EXPECT_EQ(err.HelpFile(), "help.chm");
    EXPECT_EQ(err.HelpContext(), 5);
    err.Clear();
    EXPECT_EQ(err.Number(), 0);
    EXPECT_EQ(err.Source(), "");
    EXPECT_EQ(err.Description(), "");
}

TEST(CUserErr, ChainThroughThreeProceduresKeepsTheRecord) {
    CUserErr err;
    err.Init(ownFile());
    auto inner = [&] { err.Raise(1011, "CFileIO.Open", "", "fw.chm", 0, data({"a.jpg"})); };
    // Each passOn puts its own name and "!" before the source and leaves the rest of the record
    // alone. The chain therefore grows from "CFileIO.Open" to "CApplication.WritePic!CFileIO.Open"
    // and at last starts with the outermost procedure.
    auto middle = [&] { ErrorRecord::passOn("CApplication.WritePic", inner); };
    auto outer = [&] { ErrorRecord::passOn("frmMain.tb_ButtonClick", middle); };
    ErrorRecord e = raised(outer);
    EXPECT_EQ(e.source(), "frmMain.tb_ButtonClick!CApplication.WritePic!CFileIO.Open");
    EXPECT_EQ(e.description(), "File 'a.jpg' already exists.");
    EXPECT_EQ(e.helpFile(), "fw.chm");
    EXPECT_EQ(e.helpContext(), 1011);
}

// Gives the log tests a clock that stands still until at() moves it, so that time stamps can be
// compared exactly. The clock is declared before scoped, which refers to it, and so outlives it.
class CUserErrLog : public ::testing::Test {
protected:
    ManualClock clock;
    Clock::Scoped scoped{clock};
    void at(int y, int mo, int d, int h, int mi, int s) { clock.setNow(AutomationDate::fromParts(y, mo, d, h, mi, s)); }
};

TEST_F(CUserErrLog, FileBytesAreAsWritten) {
    std::string path = tempPath("error.log");
    CUserErr err;
    err.Init(ownFile());
    at(2026, 3, 5, 14, 7, 9);
    ASSERT_EQ(err.OpenLog(path), 0);
    EXPECT_TRUE(err.IsLogOpen());
    EXPECT_EQ(err.LogPath(), path);
    err.WriteLog("CApplication.CapturePic!", 1011, "File 'a.jpg' already exists.");
    err.WriteLog("frmMain");
    // At midnight the stamp is the date alone: "#2026-03-06#" without a time.
    at(2026, 3, 6, 0, 0, 0);
    err.WriteLog("frmDisplayError", 0, "Form_QueryUnload,1");
    // A quote inside the message is doubled, and a line break is written as the characters \r\n,
    // so that a record stays on one line of the file.
    err.WriteLog("Q", -5, "say \"hi\"\r\nnext line");
    EXPECT_EQ(err.CloseLog(), 0);
    EXPECT_FALSE(err.IsLogOpen());
    EXPECT_EQ(err.LogPath(), path);

    const std::string header = "\"EventTime\",\"ExeName\",\"FunctionName\",\"ErrorNumber\",\"Message\"\r\n";
    std::string want = header +
        "#2026-03-05 14:07:09#,\"ZelErr\",\"CApplication.CapturePic!\",1011,\"File 'a.jpg' already exists.\"\r\n"
        "#2026-03-05 14:07:09#,\"ZelErr\",\"frmMain\",0,\"\"\r\n"
        "#2026-03-06#,\"ZelErr\",\"frmDisplayError\",0,\"Form_QueryUnload,1\"\r\n"
        "#2026-03-06#,\"ZelErr\",\"Q\",-5,\"say \"\"hi\"\"\\r\\nnext line\"\r\n";
    EXPECT_EQ(readFile(path), want);

    // A second opening appends one more header after the old content.
    ASSERT_EQ(err.OpenLog(path), 0);
    err.CloseLog();
    EXPECT_EQ(readFile(path), want + header);
}

TEST_F(CUserErrLog, OpeningRulesAndFailures) {
    CUserErr err;
    std::string first = tempPath("first.log"), second = tempPath("second.log");
    // Writing without an open log is no error: it returns 0 and does nothing.
    EXPECT_EQ(err.WriteLog("nothing open"), 0);
    EXPECT_FALSE(std::filesystem::exists(first));

    EXPECT_NE(err.OpenLog(""), 0);
    EXPECT_FALSE(err.IsLogOpen());
    EXPECT_NE(err.OpenLog("/no/such/folder/x.log"), 0);
    EXPECT_FALSE(err.IsLogOpen());
    // What is not a regular file is no log, and opening it never waits for a reader.
    const std::string pipe = tempPath("pipe.log"), folder = tempPath("folder.log");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::filesystem::create_directory(folder);
    for (const std::string& unusable : {pipe, folder}) {
        // Opening a pipe for writing in the ordinary way would wait until somebody reads it, and
        // this test would hang here. Both the pipe and the folder must give 75 at once.
        EXPECT_EQ(err.OpenLog(unusable), 75) << unusable;
        EXPECT_FALSE(err.IsLogOpen());
    }
    // The refused pipe must still be there, not replaced by a log file.
    EXPECT_TRUE(std::filesystem::is_fifo(pipe));

    ASSERT_EQ(err.OpenLog(first), 0);
    EXPECT_EQ(err.OpenLog(second), 0);          // an open log stays the one
    EXPECT_EQ(err.LogPath(), first);
    EXPECT_FALSE(std::filesystem::exists(second));
    err.Init(ownFile());                        // Init leaves the log open, logging off
    EXPECT_TRUE(err.IsLogOpen());
    EXPECT_FALSE(err.LogErrors());
    err.CloseLog();
}

TEST_F(CUserErrLog, RaiseWritesOneRecordWhenLogging) {
    std::string path = tempPath("raise.log");
    CUserErr err;
    err.Init(ownFile());
    at(2026, 1, 2, 3, 4, 5);
    err.OpenLog(path);
    // An open log alone does not make Raise write. The two calls differ in the file name, so the
    // log shows which of them was recorded: x.jpg must be missing, y.jpg present.
    raised([&] { err.Raise(1011, "A.b!", "", "", 0, data({"x.jpg"})); });   // logging off
    err.setLogErrors(true);
    raised([&] { err.Raise(1011, "A.b!", "", "", 0, data({"y.jpg"})); });
    err.CloseLog();
    std::string log = readFile(path);
    EXPECT_EQ(log.find("x.jpg"), std::string::npos);
    EXPECT_NE(log.find("\"A.b!\",1011,\"File 'y.jpg' already exists.\""), std::string::npos);
}
