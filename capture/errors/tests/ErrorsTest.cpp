// The error family, the box text and the reporting switch.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QString>

#include <cerrno>
#include <functional>
#include <map>
#include <new>
#include <stdexcept>
#include <sys/stat.h>
#include <string>
#include <vector>

#include "FormsRuntime.h"
#include "errors/ReportError.h"
#include "errors/SystemMessages.h"
#include "errors/WriteFailure.h"
#include "errors/_w32_error.h"

using namespace dravik;

namespace {

struct Box {
    std::string text;
    std::string caption;
    int style = 0;
};

// Records the boxes shown and keeps the switch back at 0 afterwards.
class ReportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        while (!ErrorReportsMuted())
            EnableErrorReports(false);
        zel::forms::setMessageBoxHook([this](const QString& text, const QString& caption, int style) {
            boxes.push_back({text.toStdString(), caption.toStdString(), style});
            return 1;
        });
    }
    void TearDown() override
    {
        zel::forms::setMessageBoxHook({});
        SetSystemMessageLookup({});
        while (!ErrorReportsMuted())
            EnableErrorReports(false);
    }
    std::vector<Box> boxes;
};

// A kind of the family that has a code and a fixed name, as the library kinds do.
class CodedError : public _kor_take_error {
public:
    CodedError(std::uint32_t code, const std::string& name) : _kor_take_error(code, name, std::string()) {}
    bool HasCode() override { return true; }
};

}  // namespace

TEST_F(ReportTest, BoxTextsForTheKindsOfError)
{
    EnableErrorReports(true);
    struct Case {
        std::string label;
        std::function<void()> raise;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"invalid parameter", [] { throw _w32_error(87); }, "Error: The parameter is incorrect.(0x57)\n"},
        {"out of memory", [] { throw _w32_error(8); },
         "Error: Not enough memory is available to process this command.(0x08)\n"},
        {"access denied with a file", [] { throw _w32_error(5, "/home/u/Pictures/DSC00001.JPG"); },
         "Error: Access is denied.(0x05)\n/home/u/Pictures/DSC00001.JPG"},
        {"code 0 with a sentence", [] { throw _w32_error(0, "Cannot create directory"); },
         "Unknown Error\n\nCannot create directory"},
        {"unknown error", [] { throw _kor_take_error(); }, "Unknown Error\n\n"},
        {"code without system text", [] { throw _w32_error(9999, "x"); }, "Error: (0x270f)\nx"},
        {"large code, all digits", [] { throw CodedError(0x8002802C, "Bounds"); }, "Error: Bounds(0x8002802c)\n"},
    };
    for (const Case& c : cases) {
        try {
            c.raise();
            FAIL() << c.label;
        } catch (_kor_take_error& e) {
            ReportError(e);
        }
        ASSERT_FALSE(boxes.empty()) << c.label;
        EXPECT_EQ(boxes.back().text, c.text) << c.label;
        EXPECT_EQ(boxes.back().caption, "Dravik");
        EXPECT_EQ(boxes.back().style, 0x30) << "OK button with the exclamation icon";
    }
    EXPECT_EQ(boxes.size(), cases.size());
}

// What a command's catch-all reports: an error of the family as it is, memory that ran out as
// not enough memory, another exception as the unknown error in its own words, anything else as
// the bare unknown error; the line on what became of the pictures is kept in every case, and a
// line added to an error of the family reaches the object that goes on.
TEST_F(ReportTest, CatchAllsNameMemoryAndForeignWordsAndKeepTheirLine)
{
    EnableErrorReports(true);
    const std::string line = "The download stopped at KVR_0028.JPG: it and the pictures after it are still on the camera.";
    struct Case {
        std::string label;
        std::function<void()> raise;
        std::string text;  // the box without a line; with one, the line follows on a line of its own
    };
    const std::vector<Case> cases = {
        {"memory", [] { throw std::bad_alloc(); }, "Error: Not enough memory is available to process this command.(0x08)\n"},
        {"an array too long", [] { throw std::bad_array_new_length(); },
         "Error: Not enough memory is available to process this command.(0x08)\n"},
        {"another exception", [] { throw std::runtime_error("the transfer was cut"); },
         "Unknown Error\n\nthe transfer was cut"},
        {"an error of the family", [] { throw _w32_error(5, "/home/u/Pictures/DSC00001.JPG"); },
         "Error: Access is denied.(0x05)\n/home/u/Pictures/DSC00001.JPG"},
        {"no exception class at all", [] { throw 42; }, "Unknown Error\n\n"},
    };
    for (const Case& c : cases) {
        for (const bool withLine : {false, true}) {
            SCOPED_TRACE(c.label + (withLine ? ", with the line" : ""));
            boxes.clear();
            try {
                c.raise();
                FAIL();
            } catch (...) {
                ReportException(std::current_exception(), withLine ? line : std::string());
            }
            ASSERT_EQ(boxes.size(), 1u);
            const bool endsInBreak = c.text.back() == '\n';
            EXPECT_EQ(boxes[0].text, withLine ? c.text + (endsInBreak ? "" : "\n") + line : c.text);
            EXPECT_EQ(boxes[0].caption, "Dravik");
        }
    }
    // The line added to the family's form travels with the object: a caller that adds it and
    // reports later shows both.
    std::exception_ptr held;
    try {
        throw std::bad_alloc();
    } catch (...) {
        held = FamilyError(std::current_exception());
    }
    AddContextLine(held, "The picture was left on the camera.");
    boxes.clear();
    ReportException(held);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Error: Not enough memory is available to process this command.(0x08)\n"
                             "The picture was left on the camera.");
}

TEST_F(ReportTest, CounterDecidesWhetherBoxesAppear)
{
    _w32_error e(87);
    EXPECT_TRUE(ErrorReportsMuted());
    ReportError(e);
    EXPECT_TRUE(boxes.empty()) << "muted at start";

    EnableErrorReports(false);  // at 0 stays 0
    EnableErrorReports(true);
    ReportError(e);
    EXPECT_EQ(boxes.size(), 1u) << "(false) at 0 must not have gone below 0";

    EnableErrorReports(true);
    EnableErrorReports(false);
    EXPECT_FALSE(ErrorReportsMuted());
    ReportError(e);
    EXPECT_EQ(boxes.size(), 2u);

    EnableErrorReports(false);
    EXPECT_TRUE(ErrorReportsMuted());
    ReportError(e);
    EXPECT_EQ(boxes.size(), 2u);
}

TEST_F(ReportTest, NameIsAskedOfTheSystemOnceAndCopiesKeepIt)
{
    std::map<std::uint32_t, int> asked;
    SetSystemMessageLookup([&](std::uint32_t code) {
        ++asked[code];
        return SystemMessageTable(code);
    });
    _w32_error e(5, "file");
    EXPECT_EQ(e.GetName(), "Access is denied.");
    EXPECT_EQ(e.GetName(), "Access is denied.");
    EXPECT_EQ(asked[5], 1);
    _w32_error copy = e;
    EXPECT_EQ(copy.GetName(), "Access is denied.");
    EXPECT_EQ(copy.GetContext(), "file");
    EXPECT_EQ(copy.GetCode(), 5u);
    EXPECT_EQ(asked[5], 1) << "the copy took the name along";
}

TEST_F(ReportTest, WithoutADisplayTheTextAlsoGoesToStandardErrorOnOneLine)
{
    ASSERT_EQ(QGuiApplication::platformName(), "offscreen");
    EnableErrorReports(true);
    _w32_error e(5, "/tmp/x.jpg");
    ::testing::internal::CaptureStderr();
    ReportError(e);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: Access is denied.(0x05) /tmp/x.jpg\n");
    EXPECT_EQ(boxes.size(), 1u);
    EnableErrorReports(false);
    ::testing::internal::CaptureStderr();
    ReportError(e);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "muted: nothing at all";
}

TEST(ErrorTexts, LongTextsAreCutAt259Characters)
{
    const std::string ascii(400, 'a');
    EXPECT_EQ(_w32_error(2, ascii).GetContext(), std::string(259, 'a'));
    std::string wide;
    for (int i = 0; i < 300; ++i)
        wide += "\xC3\xA9";  // é, two bytes
    const std::string cut = _w32_error(2, wide).GetContext();
    EXPECT_EQ(cut.size(), 259u * 2) << "counted in characters, never splitting one";
    EXPECT_EQ(_w32_error(2).GetContext(), "");
}

TEST(ErrorTexts, AnAddedContextLineIsKeptWholeAndTheOldContextMakesRoom)
{
    const std::string note = "The picture was left on the camera.";
    struct Case {
        std::string context, expected;
    } cases[] = {
        {"", note},
        {"Unknown Image Type: 0x0", "Unknown Image Type: 0x0\n" + note},
        {std::string(400, 'a'), std::string(259 - note.size() - 1, 'a') + "\n" + note},
    };
    for (const Case& c : cases) {
        _w32_error e(1804, c.context);
        e.AddContextLine(note);
        EXPECT_EQ(e.GetContext(), c.expected) << c.context.size();
        EXPECT_LE(e.GetContext().size(), 259u);
    }
    std::string wide;
    for (int i = 0; i < 300; ++i)
        wide += "\xC3\xA9";  // é, two bytes
    _w32_error e(2, wide);
    e.AddContextLine(note);
    EXPECT_EQ(e.GetContext().size(), (259 - note.size() - 1) * 2 + 1 + note.size()) << "cut in characters";
}

// Every errno a raise site meets becomes a number whose name says what happened: the Win32
// number of the same meaning where there is one, else the errno itself with the system's text
// for it; nothing becomes "A device attached to the system is not functioning." by default.
TEST(ErrorTexts, ErrnoBecomesTheSystemNumberAndItsText)
{
    struct Case {
        int err;
        std::uint32_t code;
        std::string name;
    } cases[] = {
        {0, 0u, "The operation completed successfully."},
        {ENOENT, 2u, "The system cannot find the file specified."},
        {ENOTDIR, 3u, "The system cannot find the path specified."},
        {EMFILE, 0x21u, "Too many open files: the system lets Dravik open no more"},
        {ENFILE, 0x21u, "Too many open files: the system lets Dravik open no more"},
        {EACCES, 5u, "Access is denied."},
        {EPERM, 5u, "Access is denied."},
        {EISDIR, 5u, "Access is denied."},
        {ENOMEM, 8u, "Not enough memory is available to process this command."},
        {EROFS, 19u, "The media is write protected."},
        {ENODEV, 21u, "The device is not ready."},
        {EBUSY, 32u, "The process cannot access the file because it is being used by another process."},
        {EINVAL, 87u, "The parameter is incorrect."},
        {ENOSPC, 112u, "There is not enough space on the disk."},
        {EDQUOT, 112u, "There is not enough space on the disk."},
        {ENOTEMPTY, 145u, "The directory is not empty."},
        {EEXIST, 183u, "Cannot create a file when that file already exists."},
        {ENAMETOOLONG, 206u, "The filename or extension is too long."},
        {EFBIG, 223u, "The file size exceeds the limit allowed and cannot be saved."},
        {ELOOP, 1921u, "The name of the file cannot be resolved by the system."},
        {EIO, W32_ERRNO_BASE | EIO, "Input/output error."},
        {EXDEV, W32_ERRNO_BASE | EXDEV, "Invalid cross-device link."},
        {EOPNOTSUPP, W32_ERRNO_BASE | EOPNOTSUPP, "Operation not supported."},
        {ESTALE, W32_ERRNO_BASE | ESTALE, "Stale file handle."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        EXPECT_EQ(W32FromErrno(c.err), c.code);
        EXPECT_EQ(_w32_error(W32FromErrno(c.err)).GetName(), c.name);
    }
    // Every value the system knows has a text of its own, and none falls to the device failure.
    for (int err = 1; err < 134; ++err) {
        const std::string name = _w32_error(W32FromErrno(err)).GetName();
        EXPECT_FALSE(name.empty()) << err;
        EXPECT_NE(W32FromErrno(err), 31u) << err << " " << name;
    }
    // A number outside every table (a broken caller) still reads as a failure.
    EXPECT_EQ(W32FromErrno(-1), 31u);
}

TEST_F(ReportTest, AnErrnoWithoutAWin32NumberShowsItsOwnTextInTheBox)
{
    EnableErrorReports(true);
    _w32_error link(W32FromErrno(ELOOP), "/home/u/Pictures/loop.JPG");
    ReportError(link);
    _w32_error io(W32FromErrno(EIO), "/media/card/A0612000.JPG");
    ReportError(io);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Error: The name of the file cannot be resolved by the system.(0x781)\n/home/u/Pictures/loop.JPG");
    EXPECT_EQ(boxes[1].text, "Error: Input/output error.(0x20000005)\n/media/card/A0612000.JPG");
}

// A save the whole-file writer refused, in the box: every refusal of the writer's own names its
// reason under the number of its errno (a file marked immutable is not just "Access is denied");
// only a step the system refused shows the system's message for the number, which is the reason
// there. The context (the file, the line on what became of the pictures) follows as it stands.
TEST_F(ReportTest, AFileTheWriterRefusedNamesItsReasonInTheBox)
{
    using zel::files::FileWrite;
    using zel::files::FileWriteResult;
    struct Row {
        FileWriteResult refused;
        std::string box;
    };
    const auto with = [](FileWrite outcome, int err, mode_t kind = 0, const std::string& name = {}) {
        FileWriteResult r{outcome, err, kind};
        r.name = name;
        return r;
    };
    FileWriteResult otherProcess = with(FileWrite::Descriptor, EINVAL);
    otherProcess.otherProcess = true;
    FileWriteResult unknownOwner = with(FileWrite::OwnerLockedOut, EACCES, 0, "5000");
    unknownOwner.ownerUnknown = true;
    const std::string cannot = "Error: The file cannot be written: ";
    const Row rows[] = {
        {with(FileWrite::ReadOnly, EACCES), cannot + "it is read-only.(0x05)"},
        {with(FileWrite::ReadOnlyForUser, EACCES), cannot + "it is read-only for this user.(0x05)"},
        {with(FileWrite::Immutable, EPERM), cannot + "it is marked immutable, so it cannot be replaced.(0x05)"},
        {with(FileWrite::AppendOnly, EPERM),
         cannot + "it is marked append-only, so it can only be added to, not replaced.(0x05)"},
        {with(FileWrite::StickyFolder, EPERM), cannot + "the folder lets only a file's owner replace it.(0x05)"},
        {with(FileWrite::Descriptor, EINVAL), cannot + "it is an open file of the program, not a file of its own.(0x57)"},
        {otherProcess, cannot + "it is another program's open file, not a file of its own.(0x57)"},
        {with(FileWrite::Changed, EAGAIN),
         cannot + "it was replaced by another file while it was written.(0x2000000b)"},
        {with(FileWrite::Exists, EEXIST), cannot + "File exists.(0xb7)"},
        {with(FileWrite::NotAFile, EINVAL, S_IFIFO), cannot + "it is a named pipe, not a file.(0x57)"},
        {with(FileWrite::NotAFile, EISDIR, S_IFDIR), cannot + "it is a folder, not a file.(0x05)"},
        {with(FileWrite::NoReader, ENXIO, S_IFIFO), cannot + "it is a named pipe that no program reads.(0x15)"},
        {with(FileWrite::Taken, EEXIST), cannot + "another file took its name while it was written.(0xb7)"},
        {with(FileWrite::MountPoint, EBUSY),
         cannot + "it is a mount point (another file system is mounted over it), which cannot be replaced.(0x20)"},
        {with(FileWrite::ForeignLink, EACCES, S_IFLNK),
         cannot + "it is another user's symbolic link in a folder everyone may write, which is not followed.(0x05)"},
        {with(FileWrite::AccessNotKept, EOPNOTSUPP, 0, "system.posix_acl_access"),
         cannot + "its access list cannot be given to the new file (Operation not supported), and a save never "
                  "widens who may read or write it.(0x2000005f)"},
        {with(FileWrite::FolderRefused, EACCES, 0, "/pictures"),
         cannot + "its folder '/pictures' does not let this user make files in it (Permission denied).(0x05)"},
        {with(FileWrite::NotGivenBack, EXDEV, 0, "/pictures/P1.JPG.kept"),
         cannot + "another file was put at its name while it was written and could not be given its name back "
                  "(Invalid cross-device link); that file is now '/pictures/P1.JPG.kept'.(0x20000012)"},
        {with(FileWrite::OwnerLockedOut, EACCES, 0, "4242"),
         "Error: The file cannot be written by this user: it belongs to user 4242, who could no longer read or write "
         "it; save it under another name.(0x05)"},
        {unknownOwner, "Error: The file cannot be written by this user: it belongs to user 5000, which has no account "
                       "here, so its access cannot be kept; save it under another name.(0x05)"},
        // The system's refusals: its message for the number.
        {FileWriteResult::failed(ENOSPC), "Error: There is not enough space on the disk.(0x70)"},
        {FileWriteResult::failed(EPERM), "Error: Access is denied.(0x05)"},
        {FileWriteResult::failed(EFBIG), "Error: The file size exceeds the limit allowed and cannot be saved.(0xdf)"},
    };
    const std::string context = "P0000012.JPG\nThe download stopped at P0000012.JPG: it and the pictures after it are "
                                "still on the camera.";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.box);
        _w32_error e = WriteFailure(row.refused, "P0000012.JPG");
        e.AddContextLine("The download stopped at P0000012.JPG: it and the pictures after it are still on the camera.");
        EXPECT_EQ(e.GetCode(), W32FromErrno(row.refused.error));
        EXPECT_EQ(ErrorReportText(e), row.box + "\n" + context);
    }
}

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
