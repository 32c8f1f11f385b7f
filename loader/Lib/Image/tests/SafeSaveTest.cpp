/*
 * Runs CSafeSave against real temporary folders and checks what is left on disk after each
 * outcome. The protocol is the same throughout: GetWriteFile gives the stream to write, the caller
 * opens, fills and closes it, and Commit puts the result at the target's name; after an error the
 * caller removes what it wrote and calls Discard. The helper Save runs this in one call and
 * returns the error cause, while tests that look between the steps spell it out. Faults are
 * injected through replaceable system calls, which stay in force until they are reset or their
 * scope ends.
 */
#include "FaultyFileSystem.h"
#include "TempDir.h"

#include "Image/CComDiskFile.h"
#include "Image/CSafeSave.h"
#include "Win32/CFileException.h"
#include "files/WholeFile.h"
#include "testing/FileFixtures.h"
#include "testing/Skip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <sys/xattr.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Compared byte for byte after a failed save, so a truncated or partly overwritten original is
// noticed as well as a missing one.
const std::string kOld = "old picture bytes, which must survive any failed save";

// The application's save protocol over a target path: returns the error cause, or -1 (and, when
// asked, the error's message as the user is shown it).
int Save(const std::string& targetPath, const std::string& content, CSafeSave::NameMaker maker = nullptr,
         std::string* writtenName = nullptr, std::string* message = nullptr)
{
    // On the heap because its ownership depends on the outcome: once a separate temporary has been
    // committed or discarded, the caller no longer deletes the target, but when the target was
    // itself the write stream the caller still does.
    auto* target = new CComDiskFile(targetPath.c_str());
    CSafeSave save(target);
    if (maker)
        save.SetNameMaker(maker);
    // Stays null until GetWriteFile returns, which lets the handler tell a refusal before any
    // writing from a failure after it.
    CComDiskFile* out = nullptr;
    try {
        out = save.GetWriteFile();
        if (writtenName)
            *writtenName = out->GetName();
        out->OpenOrCreate(CComFile::modeWrite);
        // A buffer of 16 bytes under pieces of 10 makes the content go out in many writes, so a
        // test can let the first succeed and a later one fail.
        out->SetBufferSize(16);
        // The last piece is whatever remains: 11 bytes go as 10 and 1. Empty content skips the
        // loop and leaves an empty file.
        for (size_t at = 0; at < content.size(); at += 10)  // small pieces through the buffer
            out->Write(content.data() + at, static_cast<int>(std::min<size_t>(10, content.size() - at)));
        out->SetBufferSize(0);
        // Closing has to come before Commit: a failed buffered write is reported at the latest
        // here, and only complete content may take the target's place.
        out->Close();
        save.Commit();
        // Read a second time because Commit renames the stream: the first value was the
        // temporary's name, this one is the target's. After a failed save the caller keeps the
        // first value.
        if (writtenName)
            *writtenName = out->GetName();
        // With a separate temporary only the written stream is left to delete; otherwise both
        // pointers are the same object, which must be deleted once.
        if (out != target)
            delete out;
        else
            delete target;
        return -1;
    } catch (CFileException* e) {
        // Copied out now because the exception object is gone after Delete.
        const int cause = e->m_cause;
        if (message) {
            char text[1024] = {};
            e->GetErrorMessage(text, sizeof text);
            *message = text;
        }
        e->Delete();
        if (out) {
            // Removal can fail in its turn, for instance when the file was never opened. That
            // second error is swallowed and freed, so the caller still gets the cause of the
            // first.
            try {
                out->Remove();
            } catch (CException* again) {
                again->Delete();
            }
            if (out != target)
                delete out;
        }
        // Comes after the temporary's file and stream are gone. The target is then deleted here
        // only if it was the write stream itself or no write stream was handed out; in the
        // remaining case it is left to the save object.
        save.Discard();
        if (out == target || !out)
            delete target;
        return cause;
    }
}

// With nothing at the name there is no old content to protect, so GetWriteFile returns the target
// pointer itself. The caller keeps owning it, hence the single delete at the end.
TEST(SafeSave, SavingOverAMissingFileWritesTheTargetDirectly)
{
    TempDir dir;
    auto* target = new CComDiskFile(dir.File("new.jpg").c_str());
    CSafeSave save(target);
    EXPECT_EQ(target, save.GetWriteFile());
    EXPECT_TRUE(dir.List().empty()) << "nothing is made before the writer opens the target";
    target->OpenOrCreate(CComFile::modeWrite);
    target->Write("new", 3);
    target->Close();
    save.Commit();
    EXPECT_EQ(target, save.GetTarget()) << "Commit does nothing without a temporary";
    EXPECT_EQ((std::vector<std::string>{"new.jpg"}), dir.List());
    delete target;
}

// Goes through the protocol by hand in order to look at the folder between the steps: the
// temporary exists before the writer opens it, and the old picture stays readable until Commit.
TEST(SafeSave, SavingOverAnExistingFileReplacesItAtOnce)
{
    TempDir dir;
    const std::string path = dir.File("P0001.JPG");
    TempDir::WriteFile(path, kOld);
    ::chmod(path.c_str(), 0640);
    // P00011 is the first name tried for P0001.JPG: the extension goes and 1 is added. With it
    // taken the next number gives P00012, and the content of this file is checked at the end to
    // show it was passed over.
    TempDir::WriteFile(dir.File("P00011"), "someone else's file");

    auto* target = new CComDiskFile(path.c_str());
    CSafeSave save(target);
    CComDiskFile* out = save.GetWriteFile();
    ASSERT_NE(target, out);
    EXPECT_EQ(dir.File("P00012"), out->GetName()) << "no extension, the first free number";
    EXPECT_TRUE(TempDir::Exists(dir.File("P00012"))) << "made exclusively, before the writer runs";
    out->OpenOrCreate(CComFile::modeWrite);
    out->Write("new content", 11);
    out->Close();
    EXPECT_EQ(kOld, TempDir::ReadFile(path)) << "the old file is untouched until Commit";
    save.Commit();
    // A null target means the save has let go of the old stream, so only the written one is left
    // for the caller to delete.
    EXPECT_EQ(nullptr, save.GetTarget());
    EXPECT_EQ(path, out->GetName()) << "the written stream now names the target";
    delete out;

    EXPECT_EQ("new content", TempDir::ReadFile(path));
    EXPECT_EQ((std::vector<std::string>{"P0001.JPG", "P00011"}), dir.List());
    EXPECT_EQ("someone else's file", TempDir::ReadFile(dir.File("P00011")));
    struct stat st {};
    ::stat(path.c_str(), &st);
    // The mask drops the file type and keeps the permission bits. 0640 differs from the 0644 a new
    // file gets under the common umask 022, so a match has to come from the old file.
    EXPECT_EQ(0640u, st.st_mode & 07777) << "the new file keeps the old permissions";
}

// What stands at the name decides as for every writer of the suite: a folder or a named pipe
// is refused before anything is written and stays as it was; a link stays a link and the
// picture it leads to is replaced, with its temporary beside that picture.
TEST(SafeSave, ANamedPipeOrAFolderIsRefusedAndALinkStaysALink)
{
    TempDir dir;
    // Nobody reads this pipe, so a plain blocking open for writing would hang the test instead of
    // failing it.
    ASSERT_EQ(0, ::mkfifo(dir.File("pipe.jpg").c_str(), 0600));
    ASSERT_EQ(0, ::mkdir(dir.File("folder.jpg").c_str(), 0700));
    for (const char* name : {"pipe.jpg", "folder.jpg"}) {
        EXPECT_EQ(CFileException::notAFile, Save(dir.File(name), "new picture")) << name;
        // Checked after each refusal, since a temporary made before the kind was looked at would
        // show up as a third name.
        EXPECT_EQ((std::vector<std::string>{"folder.jpg", "pipe.jpg"}), dir.List()) << name;
    }
    struct stat st {};
    ASSERT_EQ(0, ::lstat(dir.File("pipe.jpg").c_str(), &st));
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    ASSERT_EQ(0, ::mkdir(dir.File("pictures").c_str(), 0700));
    TempDir::WriteFile(dir.File("pictures/P0001.JPG"), kOld);
    // The link text is relative, so it is resolved from the link's own folder and not from the
    // current directory of the process.
    ASSERT_EQ(0, ::symlink("pictures/P0001.JPG", dir.File("link.jpg").c_str()));
    std::string written;
    EXPECT_EQ(-1, Save(dir.File("link.jpg"), "new picture", nullptr, &written));
    EXPECT_EQ("new picture", TempDir::ReadFile(dir.File("pictures/P0001.JPG")));
    // lstat looks at the name itself. stat would follow the link and report a regular file,
    // whether or not the link had been kept.
    ASSERT_EQ(0, ::lstat(dir.File("link.jpg").c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ((std::vector<std::string>{"folder.jpg", "link.jpg", "pictures", "pipe.jpg"}), dir.List());
}

// The writer's refusals as the file layer's exception: each refusal of the writer's own carries
// its reason in the message the user is shown, under the cause of its errno (a read-only file or
// one marked immutable is not just "Access to ... was denied."); a folder, pipe, device or socket
// names its kind; only a step the system refused keeps the cause's own words and the system's.
TEST(SafeSave, EachRefusalOfTheWriterCarriesItsReason)
{
    using zel::files::FileWrite;
    using zel::files::FileWriteResult;
    // Builds a writer's result without touching the disk. The name field carries the detail some
    // messages quote: the folder's path for FolderRefused, the owner's number for OwnerLockedOut.
    const auto with = [](FileWrite outcome, int err, mode_t kind = 0, const std::string& name = {}) {
        FileWriteResult r{outcome, err, kind};
        r.name = name;
        return r;
    };
    const std::string p = "/pictures/P0001.JPG", q = "'" + p + "'";
    struct Row {
        FileWriteResult refused;
        int cause;
        std::string message;
    };
    // The errno alone cannot choose the words: EACCES stands in six rows with six different
    // messages, all under accessDenied. Nor does it always choose the cause: EINVAL gives badPath
    // for a descriptor but notAFile for a pipe.
    const Row rows[] = {
        {with(FileWrite::ReadOnly, EACCES), CFileException::accessDenied, q + " cannot be written: it is read-only."},
        {with(FileWrite::ReadOnlyForUser, EACCES), CFileException::accessDenied,
         q + " cannot be written: it is read-only for this user."},
        {with(FileWrite::Immutable, EPERM), CFileException::accessDenied,
         q + " cannot be written: it is marked immutable, so it cannot be replaced."},
        {with(FileWrite::AppendOnly, EPERM), CFileException::accessDenied,
         q + " cannot be written: it is marked append-only, so it can only be added to, not replaced."},
        {with(FileWrite::StickyFolder, EPERM), CFileException::accessDenied,
         q + " cannot be written: the folder lets only a file's owner replace it."},
        {with(FileWrite::Exists, EEXIST), CFileException::accessDenied, q + " cannot be written: File exists."},
        {with(FileWrite::Descriptor, EINVAL), CFileException::badPath,
         q + " cannot be written: it is an open file of the program, not a file of its own."},
        {with(FileWrite::Changed, EAGAIN), CFileException::generic,
         q + " cannot be written: it was replaced by another file while it was written."},
        {with(FileWrite::ForeignLink, EACCES, S_IFLNK), CFileException::accessDenied,
         q + " cannot be written: it is another user's symbolic link in a folder everyone may write, which is not "
             "followed."},
        {with(FileWrite::FolderRefused, EACCES, 0, "/pictures"), CFileException::accessDenied,
         q + " cannot be written: its folder '/pictures' does not let this user make files in it (Permission denied)."},
        {with(FileWrite::OwnerLockedOut, EACCES, 0, "4242"), CFileException::accessDenied,
         q + " cannot be written by this user: it belongs to user 4242, who could no longer read or write it; save "
             "it under another name."},
        {with(FileWrite::NotAFile, EINVAL, S_IFIFO), CFileException::notAFile, q + " is a named pipe, not a file."},
        {with(FileWrite::NotAFile, EISDIR, S_IFDIR), CFileException::notAFile, q + " is a folder, not a file."},
        // The system's refusals: the cause's words and the system's.
        {FileWriteResult::failed(ENOSPC), CFileException::diskFull,
         "The disk is full while writing " + q + ". (" + std::strerror(ENOSPC) + ")"},
        {FileWriteResult::failed(EACCES), CFileException::accessDenied,
         "Access to " + q + " was denied. (" + std::strerror(EACCES) + ")"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        // The exception is returned, not thrown, so the caller owns it and has to end it with
        // Delete once the text has been taken.
        CFileException* e = CSafeSave::RefusalException(row.refused, p);
        char text[1024] = {};
        EXPECT_TRUE(e->GetErrorMessage(text, sizeof text));
        EXPECT_EQ(e->m_cause, row.cause);
        EXPECT_EQ(e->m_strFileName, p);
        EXPECT_EQ(std::string(text), row.message);
        e->Delete();
    }
}

// What the system refuses for a rule of the writer's (a read-only file; one marked immutable or
// append-only; another user's file in a sticky folder, saved by the second user): the message
// names it, and the file is left as it was.
TEST(SafeSave, ARefusedSaveSaysWhyInTheWritersWords)
{
    zel::testing::BuildFolder folder("safesave-refusals");
    // Some refusals are tried as a second user, who needs search permission on the folder to reach
    // the file at all.
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    // Turns a save into its message, with an empty string for success, so a save that wrongly goes
    // through fails the comparison of texts.
    const auto save = [](const std::string& path) {
        std::string message;
        return Save(path, "new picture", nullptr, nullptr, &message) == -1 ? std::string() : message;
    };
    // The helper receives how to make the file, how to save it and how a reason is framed in a
    // sentence, so the same refusals can be checked against this layer's own wording.
    zel::testing::expectRefusalsNamed(
        folder, "P0001.JPG", [](const std::string& p) { zel::testing::putFile(p, kOld); }, save,
        [](const std::string& path, const std::string& reason) {
            return "'" + path + "' cannot be written: " + reason + ".";
        });
    // A file whose owner may not write it is read-only for every saver, root too.
    const std::string readOnly = folder.at("P0002.JPG");
    zel::testing::putFile(readOnly, kOld);
    // The system would let root write despite mode 0444, so this refusal has to come from reading
    // the mode bits and not from a failed open.
    ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
    EXPECT_EQ(save(readOnly), "'" + readOnly + "' cannot be written: it is read-only.");
    EXPECT_EQ(zel::testing::fileBytes(readOnly), kOld);
}

// Each row breaks one step of an otherwise good save and expects three things: the cause that
// belongs to the errno, the old bytes unchanged, and a folder with nothing but the original in it.
TEST(SafeSave, AFailureAtAnyStepLeavesTheOriginalAndNoTemporary)
{
    struct Case {
        const char* step;
        FaultyFileSystem::Op op;  // None: the rename, which the whole-file writer makes
        // nth counts operations of the chosen kind from 1, err is the errno given to the failing
        // call, and cause is what the save must report for it.
        int nth, err, cause;
    } cases[] = {
        {"first write", FaultyFileSystem::WriteOp, 1, ENOSPC, CFileException::diskFull},
        {"a later write", FaultyFileSystem::WriteOp, 3, EIO, CFileException::hardIO},
        {"sync", FaultyFileSystem::SyncOp, 1, EIO, CFileException::hardIO},
        {"rename", FaultyFileSystem::None, 1, EXDEV, CFileException::generic},
        {"opening the temporary", FaultyFileSystem::OpenOp, 1, EACCES, CFileException::accessDenied},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir.File("photo.tif");
        // Written before the faulty file system is put in place, so that this setup neither counts
        // towards nth nor meets the injected fault.
        TempDir::WriteFile(path, kOld);
        FaultyFileSystem fs;
        FileSystemScope scope(fs);
        fs.FailAt(c.op, c.nth, c.err);
        zel::files::PlacingCalls failing;
        const int err = c.err;
        // Fails the way the system call does, with errno set and -1 returned, because the writer
        // reads the reason from errno.
        failing.renameat2 = [err](int, const char*, int, const char*, unsigned) {
            errno = err;
            return -1;
        };
        // Only the rename row uses the replaced call; in the other rows the real one stays, so the
        // fault armed above is the only one.
        if (c.op == FaultyFileSystem::None)
            zel::files::setPlacingCalls(&failing);
        // The 100 bytes do not fit Save's 16-byte buffer, so they need more than three writes and
        // the row that fails the third one really reaches it.
        EXPECT_EQ(c.cause, Save(path, std::string(100, 'N'))) << c.step;
        // Must run before the end of the pass, because the pointer refers to the local object and
        // would dangle in the next one. Clearing it when nothing was set does no harm.
        zel::files::setPlacingCalls(nullptr);
        EXPECT_EQ(kOld, TempDir::ReadFile(path)) << c.step;
        EXPECT_EQ((std::vector<std::string>{"photo.tif"}), dir.List()) << c.step;
    }
}

// A write of the temporary file that fails (here past a file-size limit) is the save's failure:
// within its handler the error is made to name the file being saved, which is what the user
// chose, not the temporary; an error about another file keeps its name.
TEST(SafeSave, AFailedWriteOfTheTemporaryNamesTheFileSaved)
{
    // Both errors reach the same handler. The first run fails the temporary's own write, the
    // second throws an error about an unrelated file before anything is written.
    for (const bool aboutTheTemporary : {true, false}) {
        SCOPED_TRACE(aboutTheTemporary ? "the temporary's write" : "another file");
        TempDir dir;
        const std::string path = dir.File("photo.jpg");
        TempDir::WriteFile(path, kOld);
        FaultyFileSystem fs;
        FileSystemScope scope(fs);
        auto* target = new CComDiskFile(path.c_str());
        CSafeSave save(target);
        CComDiskFile* out = save.GetWriteFile();
        ASSERT_NE(out, target);
        const std::string temporary = out->GetPath();
        std::string named;
        try {
            if (!aboutTheTemporary)
                AfxThrowFileException(CFileException::fileNotFound, ENOENT, dir.File("template.jpg"));
            // Armed only after GetWriteFile, so making the temporary succeeds and the fault hits
            // the picture's bytes. EFBIG is the errno for passing a file-size limit.
            fs.FailAt(FaultyFileSystem::WriteOp, 1, EFBIG);
            out->OpenOrCreate(CComFile::modeWrite);
            out->Write("new picture", 11);
            out->Close();
            save.Commit();
        } catch (CFileException* e) {
            // Works on the error being handled at the moment, so it has to be called inside the
            // catch block. It changes the object e points to, which is why the name is read only
            // afterwards.
            save.NameTargetInCurrentError();
            named = e->m_strFileName;
            e->Delete();
            try {
                out->Remove();
            } catch (CException* again) {
                again->Delete();
            }
            delete out;
            save.Discard();
        }
        EXPECT_EQ(named, aboutTheTemporary ? path : dir.File("template.jpg")) << "the temporary: " << temporary;
        EXPECT_EQ(kOld, TempDir::ReadFile(path));
        EXPECT_EQ((std::vector<std::string>{"photo.jpg"}), dir.List());
    }
}

TEST(SafeSave, TheTemporaryGoesWhenTheCallerSkipsTheProtocol)
{
    TempDir dir;
    const std::string path = dir.File("a.bmp");
    TempDir::WriteFile(path, kOld);
    auto* target = new CComDiskFile(path.c_str());
    CComDiskFile* out = nullptr;
    {
        // The inner block makes the save object end while both streams still exist, so its
        // destructor is what has to remove the half-written temporary.
        CSafeSave save(target);
        out = save.GetWriteFile();
        out->OpenOrCreate(CComFile::modeWrite);
        out->Write("half", 4);
        out->Close();
        // no Commit, no Discard
    }
    // Without Commit or Discard neither stream changed hands, so the caller deletes both.
    delete out;
    delete target;
    EXPECT_EQ((std::vector<std::string>{"a.bmp"}), dir.List());
    EXPECT_EQ(kOld, TempDir::ReadFile(path));
}

TEST(SafeSave, DefaultTemporaryNames)
{
    TempDir dir;
    ::mkdir(dir.File("v1.2").c_str(), 0700);
    TempDir::WriteFile(dir.File("v1.2/x1"), "");
    // The rule by example: the file name is cut at its last dot and the first free number is
    // added, so archive.tar.gz becomes archive.tar and then archive.tar1.
    struct Case {
        std::string path, want;
    } cases[] = {
        {dir.File("P0001.JPG"), dir.File("P00011")},
        {dir.File("archive.tar.gz"), dir.File("archive.tar1")},
        {dir.File("v1.2/noext"), dir.File("v1.2/noext1")},  // a dot in the folder does not count
        {dir.File("v1.2/x.jpg"), dir.File("v1.2/x2")},       // x1 exists
    };
    for (const Case& c : cases) {
        // The name is edited in place and can grow, as noext does to noext1, so the buffer needs
        // more room than the path itself takes.
        std::vector<char> buf(CSafeSave::kNameBuffer, '\0');
        std::memcpy(buf.data(), c.path.c_str(), c.path.size() + 1);
        CSafeSave::MakeTempName(buf.data());
        EXPECT_EQ(c.want, std::string(buf.data())) << c.path;
    }
}

// A name function that has only one answer: it keeps the folder and puts "fixed" after it, so
// asking again cannot find a free name. For a path without a slash find_last_of gives npos, adding
// 1 wraps to 0, and the result is plain "fixed".
void SameNameEveryTime(char* path)
{
    std::string p(path);
    p = p.substr(0, p.find_last_of('/') + 1) + "fixed";
    std::memcpy(path, p.c_str(), p.size() + 1);
}

// Points into another folder. A rename puts a file in place in one step only within one file
// system, and another folder may lie on a different one.
void ElsewhereName(char* path) { std::strcpy(path, "/tmp/lumbra-elsewhere"); }

TEST(SafeSave, TemporaryNamesThatAreTakenOrElsewhereAreRefused)
{
    TempDir dir;
    const std::string path = dir.File("pic.jpg");
    TempDir::WriteFile(path, kOld);
    TempDir::WriteFile(dir.File("fixed"), "not ours");
    // The temporary must be newly created, so the file already standing at "fixed" ends the save
    // with the same cause as an EEXIST refusal in the table above.
    EXPECT_EQ(CFileException::accessDenied, Save(path, "new", &SameNameEveryTime));
    EXPECT_EQ("not ours", TempDir::ReadFile(dir.File("fixed"))) << "an existing file is never opened";
    EXPECT_EQ(kOld, TempDir::ReadFile(path));

    EXPECT_EQ(CFileException::badPath, Save(path, "new", &ElsewhereName));
    EXPECT_FALSE(TempDir::Exists("/tmp/lumbra-elsewhere"));
    EXPECT_EQ(kOld, TempDir::ReadFile(path));
    EXPECT_EQ((std::vector<std::string>{"fixed", "pic.jpg"}), dir.List());
}

TEST(SafeSave, ASuccessfulSaveThroughTheProtocol)
{
    TempDir dir;
    const std::string path = dir.File("b.jpg");
    TempDir::WriteFile(path, kOld);
    std::string written;
    // 5000 bytes make 500 pieces and more than 300 fillings of the 16-byte buffer, so a piece lost
    // or doubled at a buffer's edge would change the content.
    EXPECT_EQ(-1, Save(path, std::string(5000, 'n'), nullptr, &written));
    EXPECT_EQ(path, written);
    EXPECT_EQ(std::string(5000, 'n'), TempDir::ReadFile(path));
    EXPECT_EQ((std::vector<std::string>{"b.jpg"}), dir.List());
}

}  // namespace

namespace {

// The picture loader's saves keep what decides who may read or write a picture, as the suite's
// one writer does: as root over another user's private picture with an access list and a
// `user.` attribute, the saved picture keeps them all and its temporary had the name function's
// name; a named pipe, a device node or a link put at the name while the picture is written
// survives, and the save says what it met.
TEST(SafeSave, ASaveKeepsWhoMayReadThePictureAndNeverReplacesWhatIsPutAtTheName)
{
    if (::geteuid() != 0)
        ZEL_SKIP_CHECK() << "the picture of another user is made with chown: it needs root";
    zel::testing::BuildFolder folder("safe-save");
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    const std::string path = folder.at("P0001.JPG");
    TempDir::WriteFile(path, kOld);
    ASSERT_EQ(::chown(path.c_str(), 4242, 4343), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    // Kept as raw bytes, because the attribute read back after the save is compared with it whole.
    const std::string list = zel::testing::aclForMode(0600, 4244, 4);
    if (::setxattr(path.c_str(), "system.posix_acl_access", list.data(), list.size(), 0) != 0 ||
        !zel::testing::setAttribute(path, "user.comment", "first of May"))
        ZEL_SKIP_CHECK() << "no access lists or user. attributes here: " << std::strerror(errno);
    std::string written;
    EXPECT_EQ(-1, Save(path, "new picture", nullptr, &written));
    EXPECT_EQ("new picture", TempDir::ReadFile(path));
    struct stat st {};
    ASSERT_EQ(0, ::stat(path.c_str(), &st));
    // A file newly made by root would belong to root, so these numbers can only have been carried
    // over from the old picture.
    EXPECT_EQ(4242u, st.st_uid);
    EXPECT_EQ(4343u, st.st_gid);
    // With an access list present the group bits of the mode show the list's mask, so this also
    // catches a mask widened on the way.
    EXPECT_EQ(0600u, st.st_mode & 07777) << "still private to its owner";
    EXPECT_EQ(list, zel::testing::attribute(path, "system.posix_acl_access"));
    EXPECT_EQ("first of May", zel::testing::attribute(path, "user.comment"));

    struct Node {
        const char* name;
        std::function<bool(const std::string&)> make;
        std::string message;
    };
    const Node nodes[] = {
        {"named pipe", [](const std::string& p) { return ::mkfifo(p.c_str(), 0600) == 0; }, "is a named pipe, not a file"},
        {"device node", [](const std::string& p) { return zel::testing::makeDeviceNode(p); }, "is a device, not a file"},
        {"link", [&](const std::string& p) { return ::symlink("/etc/hostname", p.c_str()) == 0; }, "is a symbolic link, not a file"},
    };
    for (const Node& n : nodes) {
        SCOPED_TRACE(n.name);
        TempDir::WriteFile(path, kOld);
        const std::string node = folder.at("node");
        // Some environments do not allow device nodes even for root. Such a row is reported as
        // skipped and the others still run.
        if (!n.make(node)) {
            zel::testing::skipRow(n.name, std::string("cannot be made here: ") + std::strerror(errno));
            continue;
        }
        // The inode is noted before the save, since it identifies this very node later, even after
        // it has been moved to the picture's name.
        struct stat made {};
        ASSERT_EQ(0, ::lstat(node.c_str(), &made));
        // Arranges for the node to be moved to the picture's name just before the finished file is
        // placed. The save has looked at the name by then and found an ordinary file, so only a
        // check at the placing itself can notice the change.
        zel::files::setSwapBeforePlace(node);
        auto* target = new CComDiskFile(path.c_str());
        CSafeSave save(target);
        std::string said;
        CComDiskFile* out = save.GetWriteFile();
        try {
            out->OpenOrCreate(CComFile::modeWrite);
            out->Write("new picture", 11);
            out->Close();
            save.Commit();
        } catch (CFileException* e) {
            char buf[1024];
            e->GetErrorMessage(buf, sizeof buf);
            said = buf;
            e->Delete();
            save.Discard();
        }
        // Reset on both paths and before the checks, because the setting is global and would
        // otherwise act on later saves.
        zel::files::setSwapBeforePlace("");
        delete out;
        // The text stays empty when nothing is thrown, so a save that silently replaced the node
        // fails here.
        EXPECT_EQ("'" + path + "' " + n.message + ".", said);
        struct stat now {};
        ASSERT_EQ(0, ::lstat(path.c_str(), &now));
        // A rename keeps the inode, so equal numbers prove it is the same node and not a new one
        // of the same kind. With lstat this holds for the link too, which has an inode of its own.
        EXPECT_EQ(made.st_ino, now.st_ino) << "what was put at the name is still there";
        ::unlink(path.c_str());
    }
}

}  // namespace
