// What a save keeps and what it never replaces: as root over another user's file with an
// access list and a `user.` attribute, every kind of name the writer meets (modes 0600 to
// 0664, read-only, a second name, nodes put at the name just before it is taken) ends with 0
// files destroyed and never wider access; a list that cannot be carried over refuses the save;
// the roads of file systems without the newer renames, a give-back that fails, another user's
// link in /tmp, a name near the system's limit, a folder the user may not write and a pipe
// whose reader left each say what they met and lose nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sched.h>
#include <sys/mount.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "testing/FileFixtures.h"
#include "files/RegularFile.h"
#include "files/WholeFile.h"
#include "testing/Skip.h"

namespace fs = std::filesystem;
using zel::files::FileWrite;
using zel::files::FileWriteResult;
using zel::files::WholeFileWriter;
using zel::files::WriteOptions;
using zel::files::writeWholeFile;
namespace fx = zel::testing;

namespace {

constexpr uid_t kOwner = 4242;
constexpr gid_t kGroup = 4343;
constexpr std::uint32_t kListedUser = 4244;
const char* const kAttribute = "user.comment";

std::string readFile(const std::string& path) {
    std::string bytes;
    EXPECT_TRUE(zel::files::readRegularFile(path, 1 << 20, bytes).ok()) << path;
    return bytes;
}

void putFile(const std::string& path, const std::string& bytes, mode_t mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// What decides who may read or write a file, and its bytes.
struct Kept {
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;
    std::string list, attribute, bytes;
    bool operator==(const Kept&) const = default;
};

Kept keptOf(const std::string& path) {
    Kept k;
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    k.owner = st.st_uid;
    k.group = st.st_gid;
    k.mode = st.st_mode & 07777;
    k.list = fx::attribute(path, "system.posix_acl_access");
    k.attribute = fx::attribute(path, kAttribute);
    k.bytes = readFile(path);
    return k;
}

std::ostream& operator<<(std::ostream& os, const Kept& k) {
    return os << k.owner << ":" << k.group << " mode " << std::oct << k.mode << std::dec << ", list of "
              << k.list.size() << " bytes, attribute '" << k.attribute << "', " << k.bytes.size() << " bytes";
}

class WholeFileKeeps : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder.path().empty());
        ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    }
    void TearDown() override {
        zel::files::setSwapBeforePlace("");
        zel::files::setPlacingCalls(nullptr);
    }
    // The file of another user: 4242:4343, `mode`, an access list giving user 4244 read and
    // write (the mode's group bits as its mask) and a `user.` attribute. False when the list
    // or the attribute cannot be set here (`why` says so).
    bool anotherUsersFile(const std::string& path, mode_t mode, std::string& why) {
        putFile(path, "old bytes", 0600);
        if (::chown(path.c_str(), kOwner, kGroup) != 0) {
            why = std::string("chown to 4242: ") + std::strerror(errno);
            return false;
        }
        if (::chmod(path.c_str(), mode) != 0) return false;
        const std::string list = fx::aclForMode(mode, kListedUser, 6);
        if (::setxattr(path.c_str(), "system.posix_acl_access", list.data(), list.size(), 0) != 0) {
            why = std::string("an access list cannot be set here: ") + std::strerror(errno);
            return false;
        }
        if (!fx::setAttribute(path, kAttribute, "taken on the first of May")) {
            why = std::string("a user. attribute cannot be set here: ") + std::strerror(errno);
            return false;
        }
        return true;
    }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder.path())) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    fx::BuildFolder folder{"whole-file-keeps"};
};

// The full table against the writer, as root over another user's file: what is replaced keeps
// owner, group, mode, list and attribute (read back by getfacl as well); a read-only file and
// every node put at the name just before the new file takes it are left as they are. No row
// destroys a file or widens access.
TEST_F(WholeFileKeeps, EveryKindOfNameKeepsWhoMayReadOrWriteOrIsRefused) {
    if (::geteuid() != 0) ZEL_SKIP_CHECK() << "the table writes over another user's file: it needs root";
    const std::string other = folder.at("elsewhere.txt");
    putFile(other, "not to be touched", 0644);
    struct Row {
        const char* name;
        mode_t mode;
        std::function<bool(const std::string& node)> swapIn;  // a node put at the name meanwhile
        bool secondName = false;
        FileWrite outcome = FileWrite::Written;
        std::string reason = std::string();
    };
    const Row rows[] = {
        {"0600", 0600, nullptr},
        {"0640", 0640, nullptr},
        {"0660 (the list's mask as group bits)", 0660, nullptr},
        {"0664", 0664, nullptr},
        {"0444", 0444, nullptr, false, FileWrite::ReadOnly, "it is read-only"},
        {"a second name", 0640, nullptr, true},
        {"a named pipe put at the name", 0640, [](const std::string& p) { return ::mkfifo(p.c_str(), 0600) == 0; },
         false, FileWrite::NotAFile, "it is a named pipe, not a file"},
        {"a device node put at the name", 0640, [](const std::string& p) { return fx::makeDeviceNode(p); }, false,
         FileWrite::NotAFile, "it is a device, not a file"},
        {"a link put at the name", 0640, [&](const std::string& p) { return ::symlink(other.c_str(), p.c_str()) == 0; },
         false, FileWrite::NotAFile, "it is a symbolic link, not a file"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string file = folder.at("picture.jpg"), second = folder.at("second-name.jpg"),
                          node = folder.at("node");
        std::string why;
        if (!anotherUsersFile(file, row.mode, why)) {
            zel::testing::skipRow(row.name, why);
            continue;
        }
        if (row.secondName) {
            ASSERT_EQ(::link(file.c_str(), second.c_str()), 0);
        }
        const Kept before = keptOf(file);
        const std::string listBefore = fx::getfacl(file);
        struct stat made {};
        if (row.swapIn) {
            if (!row.swapIn(node)) {
                zel::testing::skipRow(row.name, std::string("cannot be made here: ") + std::strerror(errno));
                fs::remove(file);
                continue;
            }
            ASSERT_EQ(::lstat(node.c_str(), &made), 0);
            zel::files::setSwapBeforePlace(node);
        }
        const FileWriteResult r = writeWholeFile(file, std::string_view("new bytes"));
        zel::files::setSwapBeforePlace("");
        EXPECT_EQ(r.outcome, row.outcome) << r.message(file);
        if (!row.reason.empty()) {
            EXPECT_EQ(r.reason(), row.reason);
        }
        if (row.swapIn) {
            struct stat now {};
            ASSERT_EQ(::lstat(file.c_str(), &now), 0);
            EXPECT_EQ(now.st_ino, made.st_ino) << "what was put at the name is still there";
            EXPECT_EQ(now.st_mode & S_IFMT, made.st_mode & S_IFMT);
            EXPECT_EQ(readFile(other), "not to be touched");
        } else {
            Kept want = before;
            if (row.outcome == FileWrite::Written) want.bytes = "new bytes";
            EXPECT_EQ(keptOf(file), want);
            const std::string listAfter = fx::getfacl(file);
            if (listAfter.empty()) {
                zel::testing::skipRow(row.name, "getfacl (Debian's acl) is not installed: the list is not read back by it");
            } else {
                EXPECT_EQ(listAfter, listBefore);
                EXPECT_NE(listAfter.find("user:4244:rw-"), std::string::npos) << listAfter;
            }
        }
        if (row.secondName) {
            EXPECT_EQ(keptOf(second), before) << "the other name keeps the old file as it was";
            fs::remove(second);
        }
        EXPECT_EQ(entries(), (std::vector<std::string>{"elsewhere.txt", "picture.jpg"})) << "no temporary is left";
        fs::remove(file);
    }
}

// The list is exactly the old one's: a list the folder's default puts on the new file is taken
// off where the old file had none (else the default's named users would gain access). A new
// file gets the folder's default, as a plain create gives it.
TEST_F(WholeFileKeeps, AFoldersDefaultListIsTakenOffWhereTheOldFileHadNone) {
    const std::string defaults = fx::aclBytes({{fx::kAclUserObj, 7, 0},
                                               {fx::kAclUser, 6, kListedUser},
                                               {fx::kAclGroupObj, 5, 0},
                                               {fx::kAclMask, 7, 0},
                                               {fx::kAclOther, 5, 0}});
    const std::string sub = folder.at("shared");
    ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
    if (::setxattr(sub.c_str(), "system.posix_acl_default", defaults.data(), defaults.size(), 0) != 0)
        ZEL_SKIP_CHECK() << "a default access list cannot be set here: " << std::strerror(errno);
    const std::string file = sub + "/settings.ini";
    putFile(file, "old", 0600);
    ASSERT_EQ(::removexattr(file.c_str(), "system.posix_acl_access"), 0) << "the old file has no list";
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    ASSERT_TRUE(writeWholeFile(file, std::string_view("new")).ok());
    EXPECT_EQ(fx::attribute(file, "system.posix_acl_access"), "");
    EXPECT_EQ(errno, ENODATA) << "no list at all";
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(readFile(file), "new");

    ASSERT_TRUE(writeWholeFile(sub + "/fresh.ini", std::string_view("new")).ok());
    EXPECT_NE(fx::attribute(sub + "/fresh.ini", "system.posix_acl_access"), "") << "a new file takes the default";
}

// A list the writer cannot give the new file refuses the save and keeps the old file: here the
// writer runs in a user namespace where the listed user has no number, so the system refuses
// the list on the new file.
TEST_F(WholeFileKeeps, AListThatCannotBeCarriedOverRefusesTheSave) {
    if (::geteuid() != 0) ZEL_SKIP_CHECK() << "the file is root's, written from root's own user namespace";
    const std::string file = folder.at("report.txt");
    putFile(file, "old bytes", 0660);
    const std::string list = fx::aclForMode(0660, kListedUser, 6);
    if (::setxattr(file.c_str(), "system.posix_acl_access", list.data(), list.size(), 0) != 0)
        ZEL_SKIP_CHECK() << "an access list cannot be set here: " << std::strerror(errno);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        auto say = [&](const std::string& text) {
            (void)!::write(report[1], text.data(), text.size());
            ::_exit(0);
        };
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        if (::unshare(CLONE_NEWUSER) != 0) say(std::string("no user namespace: ") + std::strerror(errno));
        auto put = [](const char* path, const std::string& text) {
            const int fd = ::open(path, O_WRONLY);
            const bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
            if (fd >= 0) ::close(fd);
            return ok;
        };
        if (!put("/proc/self/setgroups", "deny") || !put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
            !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n"))
            say(std::string("no id map: ") + std::strerror(errno));
        const FileWriteResult r = writeWholeFile(file, std::string_view("new bytes"));
        say(r.message(file));
    }
    ::close(report[1]);
    std::string said;
    char buf[512];
    for (ssize_t n; (n = ::read(report[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<std::size_t>(n));
    ::close(report[0]);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    if (said.rfind("no ", 0) == 0) ZEL_SKIP_CHECK() << said;
    EXPECT_EQ(said, "'" + file + "' cannot be written: its access list cannot be given to the new file (" +
                        std::strerror(EINVAL) + "), and a save never widens who may read or write it.");
    EXPECT_EQ(readFile(file), "old bytes");
    EXPECT_EQ(fx::attribute(file, "system.posix_acl_access"), list);
    EXPECT_EQ(entries(), std::vector<std::string>{"report.txt"}) << "no temporary is left";
}

// A file system without the newer renames: renameat2 answers EINVAL to every flag and link
// fails (EPERM), as on a FUSE mount without rename2 and hard links. A new name is still written
// whole through a reservation of the name; a node put at the name before or over the
// reservation survives, and no reservation or temporary is left.
TEST_F(WholeFileKeeps, WithoutTheNewerRenamesANewNameIsWrittenWholeAndNothingReplaced) {
    std::function<void(int, const char*)> afterReserve;
    int reservations = 0;
    zel::files::PlacingCalls calls;
    calls.renameat2 = [](int, const char*, int, const char*, unsigned) {
        errno = EINVAL;
        return -1;
    };
    calls.linkat = [](int, const char*, int, const char*) {
        errno = EPERM;
        return -1;
    };
    calls.reserve = [&](int dir, const char* name) {
        ++reservations;
        const int fd = ::openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 && afterReserve) afterReserve(dir, name);
        return fd;
    };
    zel::files::setPlacingCalls(&calls);

    const std::string file = folder.at("IMG_0001.JPG");
    ASSERT_TRUE(writeWholeFile(file, std::string_view("the whole picture")).ok());
    EXPECT_EQ(readFile(file), "the whole picture");
    EXPECT_EQ(reservations, 1) << "the name was reserved";
    EXPECT_EQ(entries(), std::vector<std::string>{"IMG_0001.JPG"});
    fs::remove(file);

    struct Case {
        const char* name;
        bool overTheReservation;  // else put at the free name before the reservation
    };
    for (const Case c : {Case{"a named pipe at the free name", false}, Case{"a named pipe over the reservation", true}}) {
        SCOPED_TRACE(c.name);
        const std::string node = folder.at("pipe");
        ASSERT_EQ(::mkfifo(node.c_str(), 0600), 0);
        struct stat made {};
        ASSERT_EQ(::lstat(node.c_str(), &made), 0);
        WholeFileWriter writer;
        ASSERT_TRUE(writer.open(file).ok());
        ASSERT_TRUE(writer.write("new", 3).ok());
        if (c.overTheReservation) {
            afterReserve = [&](int, const char*) { ASSERT_EQ(::rename(node.c_str(), file.c_str()), 0); };
        } else {
            ASSERT_EQ(::rename(node.c_str(), file.c_str()), 0);
        }
        const FileWriteResult r = writer.commit();
        afterReserve = nullptr;
        EXPECT_EQ(r.outcome, FileWrite::NotAFile) << r.message(file);
        EXPECT_EQ(r.reason(), "it is a named pipe, not a file");
        struct stat now {};
        ASSERT_EQ(::lstat(file.c_str(), &now), 0);
        EXPECT_EQ(now.st_ino, made.st_ino) << "the pipe is still at the name";
        EXPECT_EQ(entries(), std::vector<std::string>{"IMG_0001.JPG"}) << "no reservation or temporary is left";
        fs::remove(file);
    }
}

// The exchange back fails: what came out is given a name of its own beside the file, never left
// under a temporary's name that the cleaner removes, and the refusal says where it is.
TEST_F(WholeFileKeeps, WhatCameOutIsNeverLeftWhereTheCleanerRemovesIt) {
    int exchanges = 0;
    zel::files::PlacingCalls calls;
    calls.renameat2 = [&](int from, const char* a, int to, const char* b, unsigned flags) {
        if ((flags & 2) && ++exchanges == 2) {  // RENAME_EXCHANGE, the way back
            errno = EPERM;
            return -1;
        }
        return ::renameat2(from, a, to, b, flags);
    };
    zel::files::setPlacingCalls(&calls);
    const std::string file = folder.at("notes.txt"), theirs = folder.at("theirs");
    putFile(file, "old", 0644);
    putFile(theirs, "another program's notes", 0644);
    zel::files::setSwapBeforePlace(theirs);
    const FileWriteResult r = writeWholeFile(file, std::string_view("new"));
    EXPECT_EQ(r.outcome, FileWrite::NotGivenBack);
    EXPECT_EQ(r.name, file + ".kept");
    EXPECT_EQ(r.reason(), "another file was put at its name while it was written and could not be given its name back (" +
                              std::string(std::strerror(EPERM)) + "); that file is now '" + file + ".kept'");
    EXPECT_EQ(readFile(file + ".kept"), "another program's notes");
    EXPECT_EQ(zel::files::removeAbandonedTemporaries(folder.path()), 0);
    EXPECT_EQ(entries(), (std::vector<std::string>{"notes.txt", "notes.txt.kept"}));
}

// Another user's link in a sticky folder everyone may write (as /tmp) is not followed, whether
// the system's protected-links rule is on or off; the writer's own link there, and the folder
// owner's, are.
TEST_F(WholeFileKeeps, AnotherUsersLinkInASharedStickyFolderIsNotFollowed) {
    if (::geteuid() != 0) ZEL_SKIP_CHECK() << "the link of another user is made by chown as root";
    const std::string shared = folder.at("shared");
    ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::string mine = folder.at("root-owned.conf");
    putFile(mine, "root's own", 0644);
    struct Case {
        const char* name;
        uid_t linkOwner;
        uid_t folderOwner;
        bool followed;
    };
    const Case cases[] = {
        {"another user's link", 4242, 0, false},
        {"the writer's own link", 0, 0, true},
        {"the folder owner's link", 4242, 4242, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        putFile(mine, "root's own", 0644);
        ASSERT_EQ(::chown(shared.c_str(), c.folderOwner, c.folderOwner), 0);
        const std::string link = shared + "/report.txt";
        ASSERT_EQ(::symlink(mine.c_str(), link.c_str()), 0);
        ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
        const FileWriteResult r = writeWholeFile(link, std::string_view("written through the link"));
        if (c.followed) {
            EXPECT_TRUE(r.ok()) << r.message(link);
            EXPECT_EQ(readFile(mine), "written through the link");
        } else {
            EXPECT_EQ(r.outcome, FileWrite::ForeignLink);
            EXPECT_EQ(r.reason(), "it is another user's symbolic link in a folder everyone may write, which is not followed");
            EXPECT_EQ(readFile(mine), "root's own");
        }
        EXPECT_TRUE(fs::is_symlink(link));
        fs::remove(link);
    }
}

// A name as long as the system allows (4,091 characters, the file existing) is saved: the
// temporary is made and renamed relative to its folder, so its own longer full name never
// counts.
TEST_F(WholeFileKeeps, ANameNearTheSystemsLimitIsSaved) {
    std::string path = folder.path();
    // Folders of up to 200 characters until the file's own name (at most 250) ends at 4,091.
    while (4091 - path.size() - 1 > 250) {
        path += "/" + std::string(std::min<std::size_t>(200, 4091 - path.size() - 1 - 1 - 100), 'd');
        ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path.size();
    }
    path += "/" + std::string(4091 - path.size() - 1, 'f');
    ASSERT_EQ(path.size(), 4091u);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0640);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ::close(fd);
    const FileWriteResult r = writeWholeFile(path, std::string_view("saved whole"));
    ASSERT_TRUE(r.ok()) << r.message("the long name");
    EXPECT_EQ(readFile(path), "saved whole");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A user's own file in a folder it may not write: the folder is named as the cause, and the
// file keeps its bytes; a folder it may write and search but not list (a drop box) is enough
// for a save. (Run as a second user where the test is root.)
TEST_F(WholeFileKeeps, AFolderTheUserMayNotWriteIsNamedAsTheCause) {
    struct Case {
        const char* name;
        mode_t folderMode;
        bool saved;
    };
    for (const Case c : {Case{"a folder it may not write", 0555, false}, Case{"a drop box", 0300, true}}) {
        SCOPED_TRACE(c.name);
        const std::string sub = folder.at("locked"), file = sub + "/mine.ini";
        ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
        putFile(file, "old", 0644);
        int report[2];
        ASSERT_EQ(::pipe(report), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(report[0]);
            if (::geteuid() == 0) {
                // Root may write any folder: the file and the folder's rights are a second user's.
                if (::chown(file.c_str(), kOwner, kOwner) != 0 || ::chown(sub.c_str(), kOwner, kOwner) != 0 ||
                    ::chmod(sub.c_str(), c.folderMode) != 0 || ::setgid(kOwner) != 0 || ::setuid(kOwner) != 0)
                    ::_exit(2);
            } else if (::chmod(sub.c_str(), c.folderMode) != 0) {
                ::_exit(2);
            }
            const FileWriteResult r = writeWholeFile(file, std::string_view("new"));
            const std::string said = r.ok() ? std::string("written") : r.message(file);
            (void)!::write(report[1], said.data(), said.size());
            ::_exit(0);
        }
        ::close(report[1]);
        std::string said;
        char buf[512];
        for (ssize_t n; (n = ::read(report[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<std::size_t>(n));
        ::close(report[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the second user could not be taken on";
        ::chmod(sub.c_str(), 0755);
        if (c.saved) {
            EXPECT_EQ(said, "written");
            EXPECT_EQ(readFile(file), "new");
        } else {
            EXPECT_EQ(said, "'" + file + "' cannot be written: its folder '" + sub +
                                "' does not let this user make files in it (" + std::strerror(EACCES) + ").");
            EXPECT_EQ(readFile(file), "old");
        }
        fs::remove_all(sub);
    }
}

// A file another file is bind-mounted over cannot be replaced: the refusal says it is a mount
// point (not the system's "Device or resource busy" alone), and both files keep their bytes.
// The mount is made in a mount namespace of a child (with a user namespace where the test may
// not make one itself).
TEST_F(WholeFileKeeps, AFileMountedOverIsNamedAMountPoint) {
    const std::string file = folder.at("settings.ini"), over = folder.at("other.ini");
    putFile(file, "old bytes", 0644);
    putFile(over, "the mounted file", 0644);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        auto say = [&](const std::string& text) {
            (void)!::write(report[1], text.data(), text.size());
            ::_exit(0);
        };
        if (::unshare(CLONE_NEWNS) != 0) {
            const uid_t uid = ::geteuid();
            const gid_t gid = ::getegid();
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) say(std::string("no mount namespace: ") + std::strerror(errno));
            auto put = [](const char* path, const std::string& text) {
                const int fd = ::open(path, O_WRONLY);
                const bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
                if (fd >= 0) ::close(fd);
                return ok;
            };
            if (!put("/proc/self/setgroups", "deny") || !put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
                !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n"))
                say(std::string("no id map: ") + std::strerror(errno));
        }
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(over.c_str(), file.c_str(), nullptr, MS_BIND, nullptr) != 0)
            say(std::string("no bind mount: ") + std::strerror(errno));
        say(writeWholeFile(file, std::string_view("new bytes")).message(file));
    }
    ::close(report[1]);
    std::string said;
    char buf[512];
    for (ssize_t n; (n = ::read(report[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<std::size_t>(n));
    ::close(report[0]);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    if (said.rfind("no ", 0) == 0) ZEL_SKIP_CHECK() << said;
    EXPECT_EQ(said, "'" + file +
                        "' cannot be written: it is a mount point (another file system is mounted over it), which "
                        "cannot be replaced.");
    EXPECT_EQ(readFile(file), "old bytes");
    EXPECT_EQ(readFile(over), "the mounted file");
    EXPECT_EQ(entries(), (std::vector<std::string>{"other.ini", "settings.ini"})) << "no temporary is left";
}

// A pipe whose reader has gone is a failed write (EPIPE), never the end of the program.
TEST_F(WholeFileKeeps, APipeWhoseReaderLeftIsAFailedWrite) {
    const std::string fifo = folder.at("report.pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    WriteOptions output;
    output.toPipeOrDevice = true;
    WholeFileWriter writer;
    ASSERT_TRUE(writer.open(fifo, output).ok());
    ::close(reader);  // the reader leaves before a byte is written
    const FileWriteResult r = writer.write("lost", 4);
    EXPECT_EQ(r.outcome, FileWrite::Failed);
    EXPECT_EQ(r.error, EPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    ASSERT_EQ(::sigpending(&pending), 0);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0) << "no SIGPIPE is left waiting";
}

}  // namespace
