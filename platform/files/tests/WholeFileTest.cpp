// Files written whole: a regular file (or none) is replaced through a temporary and keeps its
// mode, a link stays a link, anything else at the name is refused and left as it was; the
// tests' switch makes writes fail for lack of space; the cleaner removes only temporaries
// whose writer is known to be gone.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <algorithm>
#include <stdexcept>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "files/AppendFile.h"
#include "files/RegularFile.h"
#include "files/WholeFile.h"
#include "testing/Skip.h"
#include "testing/FileFixtures.h"

namespace fs = std::filesystem;
using zel::files::FileWrite;
using zel::files::FileWriteResult;
using zel::files::WholeFileWriter;
using zel::files::WriteOptions;
using zel::files::writeWholeFile;
using zel::testing::makeDeviceNode;

namespace {

class WholeFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "whole-file-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        zel::files::clearNoSpaceAfter();
        fs::remove_all(dir);
    }
    std::string at(const std::string& name) const { return dir + "/" + name; }
    std::string put(const std::string& name, const std::string& bytes, mode_t mode = 0644) {
        const std::string path = at(name);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::fchmod(fd, mode);
        ::close(fd);
        return path;
    }
    static std::string read(const std::string& path) {
        std::string bytes;
        EXPECT_TRUE(zel::files::readRegularFile(path, 1 << 20, bytes).ok()) << path;
        return bytes;
    }
    // A socket bound at `path`; the caller closes it.
    static int bindSocket(const std::string& path) {
        const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        if (::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(sock);
            return -1;
        }
        return sock;
    }
    static mode_t modeOf(const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0);
        return st.st_mode & 07777;
    }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string dir;
};

TEST_F(WholeFileTest, ARegularFileIsReplacedAndKeepsItsModeANewOneGetsTheUmasks) {
    const std::string old = put("keep.ini", "old", 0640);
    ASSERT_TRUE(writeWholeFile(old, std::string_view("new bytes")).ok());
    EXPECT_EQ(read(old), "new bytes");
    EXPECT_EQ(modeOf(old), 0640u);

    const mode_t mask = ::umask(027);
    EXPECT_TRUE(writeWholeFile(at("fresh"), std::string_view("x")).ok());
    WriteOptions privateFile;
    privateFile.newFileMode = 0600;
    EXPECT_TRUE(writeWholeFile(at("private"), std::string_view("y"), privateFile).ok());
    ::umask(mask);
    EXPECT_EQ(modeOf(at("fresh")), 0640u);
    EXPECT_EQ(modeOf(at("private")), 0600u);
    EXPECT_EQ(entries(), (std::vector<std::string>{"fresh", "keep.ini", "private"})) << "no temporary is left";
}

// A link stays a link: the file it leads to (through a chain, relative or absolute) is
// replaced; a link that leads nowhere gets its file made where the chain ends.
TEST_F(WholeFileTest, ALinkStaysALinkAndItsFileIsReplaced) {
    fs::create_directory(at("real"));
    const std::string file = put("real/settings.ini", "old", 0600);
    fs::create_symlink("real/settings.ini", at("relative"));
    fs::create_symlink(at("relative"), at("chain"));
    fs::create_symlink("real/made-here", at("dangling"));

    for (const char* name : {"relative", "chain"}) {
        ASSERT_TRUE(writeWholeFile(at(name), std::string_view(name)).ok()) << name;
        EXPECT_TRUE(fs::is_symlink(at(name))) << name;
        EXPECT_EQ(read(file), name);
        EXPECT_EQ(modeOf(file), 0600u);
    }
    ASSERT_TRUE(writeWholeFile(at("dangling"), std::string_view("made")).ok());
    EXPECT_TRUE(fs::is_symlink(at("dangling")));
    EXPECT_EQ(read(at("real/made-here")), "made");
    EXPECT_EQ(entries(), (std::vector<std::string>{"chain", "dangling", "real", "relative"}));
}

TEST_F(WholeFileTest, WhatIsNotARegularFileIsRefusedWithItsReasonAndLeftAsItWas) {
    fs::create_directory(at("folder"));
    ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);
    fs::create_symlink("pipe", at("to-pipe"));
    fs::create_symlink("loop-b", at("loop-a"));
    fs::create_symlink("loop-a", at("loop-b"));
    const int sock = bindSocket(at("socket"));
    ASSERT_GE(sock, 0);

    struct Case {
        std::string name;
        FileWrite outcome;
        std::string reason;
    };
    const Case cases[] = {
        {"folder", FileWrite::NotAFile, "it is a folder, not a file"},
        {"pipe", FileWrite::NotAFile, "it is a named pipe, not a file"},
        {"to-pipe", FileWrite::NotAFile, "it is a named pipe, not a file"},
        {"socket", FileWrite::NotAFile, "it is a socket, not a file"},
        {"loop-a", FileWrite::Failed, std::strerror(ELOOP)},
        {"folder/", FileWrite::Failed, std::strerror(EISDIR)},
        {"missing/file", FileWrite::Failed, std::strerror(ENOENT)},
    };
    const auto before = entries();
    for (const Case& c : cases) {
        const FileWriteResult r = writeWholeFile(at(c.name), std::string_view("bytes"));
        EXPECT_EQ(r.outcome, c.outcome) << c.name;
        EXPECT_EQ(r.message(at(c.name)), "'" + at(c.name) + "' cannot be written: " + c.reason + ".");
    }
    EXPECT_EQ(entries(), before);
    EXPECT_TRUE(fs::is_fifo(at("pipe")));
    EXPECT_TRUE(fs::is_symlink(at("to-pipe")));
    EXPECT_TRUE(fs::is_socket(at("socket")));
    EXPECT_TRUE(fs::is_empty(at("folder")));
    ::close(sock);
}

// A command-line output writes into a pipe that has a reader, refuses one without at once,
// and still never replaces a folder.
TEST_F(WholeFileTest, ACommandLineOutputFeedsAPipeAndRefusesOneNobodyReads) {
    WriteOptions output;
    output.toPipeOrDevice = true;
    ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);
    const FileWriteResult alone = writeWholeFile(at("pipe"), std::string_view("lost"), output);
    EXPECT_EQ(alone.outcome, FileWrite::NoReader);
    EXPECT_EQ(alone.reason(), "it is a named pipe that no program reads");

    const int reader = ::open(at("pipe").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    fs::create_symlink("pipe", at("link"));
    EXPECT_TRUE(writeWholeFile(at("link"), std::string_view("through the link"), output).ok());
    char buf[64] = {};
    EXPECT_EQ(::read(reader, buf, sizeof buf), 16);
    EXPECT_EQ(std::string(buf), "through the link");
    ::close(reader);
    EXPECT_TRUE(fs::is_fifo(at("pipe")));
    EXPECT_TRUE(fs::is_symlink(at("link")));

    fs::create_directory(at("folder"));
    EXPECT_EQ(writeWholeFile(at("folder"), std::string_view("x"), output).outcome, FileWrite::NotAFile);
    EXPECT_TRUE(writeWholeFile(at("plain"), std::string_view("file"), output).ok());
    EXPECT_EQ(read(at("plain")), "file");
}

TEST_F(WholeFileTest, NoReplaceTakesOnlyAFreeName) {
    WriteOptions fresh;
    fresh.noReplace = true;
    put("taken", "mine");
    fs::create_symlink("nowhere", at("dangling"));
    EXPECT_EQ(writeWholeFile(at("taken"), std::string_view("x"), fresh).outcome, FileWrite::Exists);
    EXPECT_EQ(writeWholeFile(at("dangling"), std::string_view("x"), fresh).outcome, FileWrite::Exists);
    EXPECT_EQ(read(at("taken")), "mine");

    // A file that appears while the new one is written wins; ours goes.
    WholeFileWriter writer;
    ASSERT_TRUE(writer.open(at("race"), fresh).ok());
    ASSERT_TRUE(writer.write("ours", 4).ok());
    put("race", "theirs");
    EXPECT_EQ(writer.commit().outcome, FileWrite::Failed);
    EXPECT_EQ(read(at("race")), "theirs");
    EXPECT_EQ(entries(), (std::vector<std::string>{"dangling", "race", "taken"}));
}

TEST_F(WholeFileTest, AWriterAbandonedOrDestroyedLeavesTheNameAsItWas) {
    const std::string file = put("doc", "old");
    {
        WholeFileWriter writer;
        ASSERT_TRUE(writer.open(file).ok());
        ASSERT_TRUE(writer.write("new", 3).ok());
        EXPECT_TRUE(zel::files::isWholeFileTemporary(fs::path(writer.temporaryPath()).filename().string()));
        EXPECT_EQ(fs::path(writer.temporaryPath()).parent_path(), fs::path(dir));
    }
    WholeFileWriter writer;
    ASSERT_TRUE(writer.open(file).ok());
    writer.abandon();
    EXPECT_EQ(read(file), "old");
    EXPECT_EQ(entries(), std::vector<std::string>{"doc"});

    // A very long name still gets a temporary beside it.
    const std::string longName(250, 'n');
    EXPECT_TRUE(writeWholeFile(at(longName), std::string_view("long")).ok());
    EXPECT_EQ(read(at(longName)), "long");
}

// The last question before the name is taken: it sees the whole new file beside the name; what
// it throws leaves the old file (or none) and no temporary, and reaches the caller. Answered
// without a throw, the file takes the name.
TEST_F(WholeFileTest, WhatTheLastQuestionThrowsLeavesTheNameAsItWas) {
    const std::string old = put("picture.jpg", "old");
    for (const std::string& path : {old, at("new.jpg")}) {
        WriteOptions asking;
        std::string seen;
        asking.beforePlacing = [&] {
            for (const auto& e : fs::directory_iterator(dir))
                if (zel::files::isWholeFileTemporary(e.path().filename().string())) seen = read(e.path().string());
            throw std::runtime_error("not ours any more");
        };
        EXPECT_THROW(writeWholeFile(path, std::string_view("new bytes"), asking), std::runtime_error) << path;
        EXPECT_EQ(seen, "new bytes") << "the bytes are complete when it is asked";
        EXPECT_EQ(entries(), std::vector<std::string>{"picture.jpg"}) << path;
        EXPECT_EQ(read(old), "old");

        int asked = 0;
        asking.beforePlacing = [&] { ++asked; };
        EXPECT_TRUE(writeWholeFile(path, std::string_view("new bytes"), asking).ok()) << path;
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(read(path), "new bytes");
        fs::remove(at("new.jpg"));
        put("picture.jpg", "old");
    }
}

// The tests' switch: writes fail for lack of space once the budget is spent, counted over
// every writer of the process; the file under the name is never touched by a failed write.
TEST_F(WholeFileTest, TheNoSpaceSwitchFailsWritesAfterTheGivenBytes) {
    const std::string file = put("picture.jpg", "old picture");
    zel::files::setNoSpaceAfter(10);
    EXPECT_TRUE(writeWholeFile(at("first"), std::string_view("123456")).ok());
    const FileWriteResult full = writeWholeFile(file, std::string_view("new picture"));
    EXPECT_EQ(full.outcome, FileWrite::Failed);
    EXPECT_EQ(full.error, ENOSPC);
    EXPECT_EQ(full.message(file), "'" + file + "' cannot be written: " + std::strerror(ENOSPC) + ".");
    EXPECT_EQ(read(file), "old picture");
    EXPECT_EQ(entries(), (std::vector<std::string>{"first", "picture.jpg"}));

    // One write(2) that crosses the end is cut there, as a full disk cuts it.
    const int fd = ::open(at("raw").c_str(), O_WRONLY | O_CREAT, 0600);
    zel::files::setNoSpaceAfter(3);
    EXPECT_EQ(zel::files::writeCounted(fd, "abcdef", 6), 3);
    errno = 0;
    EXPECT_EQ(zel::files::writeCounted(fd, "def", 3), -1);
    EXPECT_EQ(errno, ENOSPC);
    zel::files::clearNoSpaceAfter();
    EXPECT_EQ(zel::files::writeCounted(fd, "def", 3), 3);
    ::close(fd);
    EXPECT_EQ(read(at("raw")), "abcdef");
}

// What stands at the name is swapped between the writer's look at it and the step that gives
// the new file the name (the tests' switch does it at that moment, as another program might):
// a named pipe, a device, a link and another regular file put there all survive, the write is
// refused with what it met, and no temporary is left. Both for a name that held a file when
// the writer looked and for one that was free.
TEST_F(WholeFileTest, WhatIsPutAtTheNameWhileTheFileIsWrittenSurvives) {
    fs::create_directory(at("elsewhere"));
    const std::string other = put("elsewhere/other.txt", "not to be touched");
    struct Case {
        const char* name;
        std::function<bool(const std::string&)> make;  // false: cannot be made here (skipped)
        FileWrite outcome;
        std::string reason;
    };
    const Case cases[] = {
        {"named pipe", [](const std::string& p) { return ::mkfifo(p.c_str(), 0600) == 0; }, FileWrite::NotAFile,
         "it is a named pipe, not a file"},
        {"device", [](const std::string& p) { return makeDeviceNode(p); }, FileWrite::NotAFile,
         "it is a device, not a file"},
        {"link", [&](const std::string& p) { return ::symlink(other.c_str(), p.c_str()) == 0; }, FileWrite::NotAFile,
         "it is a symbolic link, not a file"},
        {"another file",
         [](const std::string& p) {
             const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
             if (fd < 0) return false;
             const bool ok = ::write(fd, "theirs", 6) == 6;
             ::close(fd);
             return ok;
         },
         FileWrite::Changed, "it was replaced by another file while it was written"},
    };
    for (const bool existed : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (existed ? " over a file" : " at a free name"));
            const std::string name = at("settings.ini"), side = at("swapped-in");
            fs::remove(name);
            if (existed) put("settings.ini", "old");
            if (!c.make(side)) {
                zel::testing::skipRow(c.name, std::string("cannot be made here: ") + std::strerror(errno));
                continue;
            }
            struct stat made {};
            ASSERT_EQ(::lstat(side.c_str(), &made), 0);
            zel::files::setSwapBeforePlace(side);
            const FileWriteResult r = writeWholeFile(name, std::string_view("new bytes"));
            zel::files::setSwapBeforePlace("");
            {
                if (!existed && std::string(c.name) == "another file") {
                    // Where the name was free, whatever took it meanwhile is never replaced,
                    // a regular file (even a read-only one, even another user's) too.
                    EXPECT_EQ(r.outcome, FileWrite::Taken);
                    EXPECT_EQ(r.reason(), "another file took its name while it was written");
                } else {
                    EXPECT_EQ(r.outcome, c.outcome);
                    EXPECT_EQ(r.reason(), c.reason);
                }
                struct stat now {};
                ASSERT_EQ(::lstat(name.c_str(), &now), 0);
                EXPECT_EQ(now.st_ino, made.st_ino) << "what was put at the name is still there";
                EXPECT_EQ(now.st_mode & S_IFMT, made.st_mode & S_IFMT);
                if (S_ISREG(now.st_mode)) {
                    EXPECT_EQ(read(name), "theirs");
                }
            }
            EXPECT_EQ(read(other), "not to be touched");
            EXPECT_EQ(entries(), (std::vector<std::string>{"elsewhere", "settings.ini"})) << "no temporary is left";
            ::unlink(name.c_str());
        }
    }
}

// A name of a descriptor (the program's own open files, another process's) is no file of a
// writer's own: refused, and nothing reaches the file it is open on. The caller's own
// descriptors of a command-line output are run as the real program (files_writers_test).
TEST_F(WholeFileTest, ANameOfAnOpenDescriptorIsRefusedAndItsFileLeftAlone) {
    const std::string store = put("store.db", "the store");
    const int own = ::open(store.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(own, 0);
    fs::create_symlink("/proc/self/fd/" + std::to_string(own), at("link-to-own"));
    // Another process holding the same file open.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        const int fd = ::open(store.c_str(), O_RDWR);
        (void)!::write(ready[1], &fd, sizeof fd);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    int childFd = -1;
    ASSERT_EQ(::read(ready[0], &childFd, sizeof childFd), static_cast<ssize_t>(sizeof childFd));
    ::close(ready[0]);

    const std::string ownText = "it is an open file of the program, not a file of its own";
    struct Case {
        std::string name;
        std::string reason;
    };
    const Case cases[] = {
        {"/proc/self/fd/" + std::to_string(own), ownText},
        {"/dev/fd/" + std::to_string(own), ownText},
        {"/proc/thread-self/fd/" + std::to_string(own), ownText},
        {"/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(own), ownText},
        {at("link-to-own"), ownText},
        {"/proc/" + std::to_string(child) + "/fd/" + std::to_string(childFd),
         "it is another program's open file, not a file of its own"},
    };
    for (const bool commandLine : {false, true}) {
        WriteOptions options;
        options.toPipeOrDevice = commandLine;
        options.toCallerDescriptor = commandLine;  // still refused: this test opened them itself
        for (const Case& c : cases) {
            const FileWriteResult r = writeWholeFile(c.name, std::string_view("overwritten"), options);
            EXPECT_EQ(r.outcome, FileWrite::Descriptor) << c.name;
            EXPECT_EQ(r.message(c.name), "'" + c.name + "' cannot be written: " + c.reason + ".");
        }
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(own);
    EXPECT_EQ(read(store), "the store");
    EXPECT_TRUE(fs::is_symlink(at("link-to-own")));
    EXPECT_EQ(entries(), (std::vector<std::string>{"link-to-own", "store.db"}));
}

// A replaced file keeps its owner, group and mode (set-id bits too); a file its owner may not
// write is refused for everyone, root too, also through a link; a file with two names gets
// the new bytes under the name written while its other name keeps the old file.
TEST_F(WholeFileTest, OwnerModeReadOnlyAndSecondNames) {
    const bool root = ::geteuid() == 0;
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    struct Case {
        const char* name;
        mode_t mode;
        uid_t owner;  // 0: the test's own user
        bool needsRoot;
        FileWrite outcome;
    };
    const Case cases[] = {
        {"another user's", 0664, 4242, true, FileWrite::Written},
        {"another user's set-id", 06775, 4242, true, FileWrite::Written},
        {"another user's private", 0600, 4242, true, FileWrite::Written},
        {"own", 0640, 0, false, FileWrite::Written},
        {"read-only", 0444, 0, false, FileWrite::ReadOnly},
        {"owner may not write", 0464, 0, false, FileWrite::ReadOnly},
        {"another user's read-only", 0444, 4242, true, FileWrite::ReadOnly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !root) {
            zel::testing::skipRow(c.name, "a file of another owner needs root (chown to uid 4242)");
            continue;
        }
        const std::string file = put("file", "old", 0600);
        const uid_t owner = c.owner ? c.owner : ::geteuid();
        const gid_t group = c.owner ? static_cast<gid_t>(c.owner) : ::getegid();
        ASSERT_EQ(::chown(file.c_str(), owner, group), 0);
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        fs::create_symlink("file", at("link"));
        for (const char* name : {"file", "link"}) {
            const FileWriteResult r = writeWholeFile(at(name), std::string_view(name));
            EXPECT_EQ(r.outcome, c.outcome) << name << ": " << r.message(at(name));
            struct stat st {};
            ASSERT_EQ(::stat(file.c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, owner) << name;
            EXPECT_EQ(st.st_gid, group) << name;
            EXPECT_EQ(st.st_mode & 07777, c.mode) << name;
            if (c.outcome == FileWrite::ReadOnly) {
                EXPECT_EQ(r.reason(), "it is read-only");
                EXPECT_EQ(read(file), "old");
            } else {
                EXPECT_EQ(read(file), name);
            }
        }
        EXPECT_EQ(entries(), (std::vector<std::string>{"file", "link"})) << "no temporary is left";
        fs::remove(at("link"));
        ::chmod(file.c_str(), 0600);
        fs::remove(file);
    }

    // Two names of one file: the name written gets the new file, the other keeps the old.
    const std::string first = put("first", "old");
    ASSERT_EQ(::link(first.c_str(), at("second").c_str()), 0);
    ASSERT_TRUE(writeWholeFile(first, std::string_view("new")).ok());
    EXPECT_EQ(read(first), "new");
    EXPECT_EQ(read(at("second")), "old");
    EXPECT_EQ(fs::hard_link_count(first), 1u);
    EXPECT_EQ(fs::hard_link_count(at("second")), 1u);
}

// A process that writes a temporary and then waits: killed, it leaves an abandoned one.
pid_t startWriter(const std::string& path, bool kill) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        WholeFileWriter writer;
        if (!writer.open(path).ok() || !writer.write("part", 4).ok()) ::_exit(1);
        (void)::write(ready[1], "r", 1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char c = 0;
    EXPECT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    if (kill) {
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    return pid;
}

TEST_F(WholeFileTest, TheCleanerRemovesOnlyTemporariesWhoseWriterIsGone) {
    startWriter(at("killed.jpg"), true);
    const pid_t alive = startWriter(at("writing.jpg"), false);
    // Names of another program's downloads, and ours with a writer of another machine.
    for (const char* other : {".video.mp4.0badcafe.part", ".video.mp4.part", "plain.part",
                              ".x.jpg.zel-00000001-00000002-3-4-5-0.part"}) {
        put(other, "theirs");
        const struct timespec old[2] = {{1, 0}, {1, 0}};
        ::utimensat(AT_FDCWD, at(other).c_str(), old, 0);
    }
    auto temporariesOf = [&](const std::string& name) {
        int n = 0;
        for (const auto& e : entries())
            if (e.rfind("." + name + ".zel-", 0) == 0) ++n;
        return n;
    };
    ASSERT_EQ(temporariesOf("killed.jpg"), 1);
    ASSERT_EQ(temporariesOf("writing.jpg"), 1);

    EXPECT_EQ(zel::files::removeAbandonedTemporaries(dir), 1);
    EXPECT_EQ(temporariesOf("killed.jpg"), 0);
    EXPECT_EQ(temporariesOf("writing.jpg"), 1);
    for (const char* other : {".video.mp4.0badcafe.part", ".video.mp4.part", "plain.part",
                              ".x.jpg.zel-00000001-00000002-3-4-5-0.part"})
        EXPECT_TRUE(fs::exists(at(other))) << other;

    ::kill(alive, SIGKILL);
    int status = 0;
    ::waitpid(alive, &status, 0);
    EXPECT_EQ(zel::files::removeAbandonedTemporaries(dir), 1);
    EXPECT_EQ(temporariesOf("writing.jpg"), 0);
}

// The append opener (a log): a regular file is opened, made when missing, and appended to;
// a named pipe (with a reader or without), a folder, a socket and a loop of links are refused
// at once and nothing reaches them.
TEST_F(WholeFileTest, TheAppendOpenerKeepsOnlyARegularFile) {
    const std::string log = put("errors.log", "first\n");
    zel::files::FileWriteResult r;
    int fd = zel::files::openAppendFile(log, r);
    ASSERT_GE(fd, 0) << r.message(log);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(::write(fd, "second\n", 7), 7);
    ::close(fd);
    EXPECT_EQ(read(log), "first\nsecond\n");
    fd = zel::files::openAppendFile(at("new.log"), r);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_TRUE(fs::is_regular_file(at("new.log")));

    ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);
    fs::create_directory(at("folder"));
    fs::create_symlink("loop-b", at("loop-a"));
    fs::create_symlink("loop-a", at("loop-b"));
    const int sock = bindSocket(at("socket"));
    ASSERT_GE(sock, 0);
    struct Case {
        const char* name;
        std::string reason;
    };
    const Case cases[] = {{"pipe", "it is a named pipe, not a file"},
                          {"folder", "it is a folder, not a file"},
                          {"socket", "it is a socket, not a file"},
                          {"loop-a", std::strerror(ELOOP)}};
    for (const Case& c : cases) {
        EXPECT_EQ(zel::files::openAppendFile(at(c.name), r), -1) << c.name;
        EXPECT_EQ(r.reason(), c.reason) << c.name;
    }
    // With a reader on the pipe it is refused all the same, and nothing reaches the reader.
    const int reader = ::open(at("pipe").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(zel::files::openAppendFile(at("pipe"), r), -1);
    EXPECT_EQ(r.reason(), "it is a named pipe, not a file");
    char buf[8];
    EXPECT_EQ(::read(reader, buf, sizeof buf), 0) << "no writer ever came";
    ::close(reader);
    EXPECT_TRUE(fs::is_fifo(at("pipe")));
    ::close(sock);
}

}  // namespace
