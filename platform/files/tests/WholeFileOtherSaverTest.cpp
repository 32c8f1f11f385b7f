// A save by a user that is not the file's owner (the members of a group sharing a folder): a
// file the saver may not write is refused, and so is one whose owner would lose what it could
// do with it; what goes on keeps the owner's access. Files marked immutable or append-only, and
// a sticky folder's rule, are named as the cause on every road; the flags no dump, no access
// time and synchronous reach the new file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <linux/fs.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

#include "files/WholeFile.h"
#include "testing/FileFixtures.h"
#include "testing/Privileges.h"
#include "testing/Skip.h"

namespace fs = std::filesystem;
using zel::files::FileWrite;
using zel::files::FileWriteResult;
using zel::files::writeWholeFile;
namespace fx = zel::testing;

namespace {

struct State {
    ino_t inode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;
    std::string list, bytes;
    bool operator==(const State&) const = default;
};

std::ostream& operator<<(std::ostream& os, const State& s) {
    return os << "inode " << s.inode << ", " << s.owner << ":" << s.group << " mode " << std::oct << s.mode << std::dec
              << ", list of " << s.list.size() << " bytes, '" << s.bytes << "'";
}

State stateOf(const std::string& path) {
    State s;
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    s.inode = st.st_ino;
    s.owner = st.st_uid;
    s.group = st.st_gid;
    s.mode = st.st_mode & 07777;
    s.list = fx::attribute(path, "system.posix_acl_access");
    s.bytes = fx::fileBytes(path);
    return s;
}

std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// What a save said: "written" or its message.
std::string said(const FileWriteResult& r, const std::string& path) { return r.ok() ? "written" : r.message(path); }

// The owner, acting with the groups its account gives it, opens the file for reading and
// writing and reads `bytes` from it.
std::string ownerReadsAndWrites(const std::string& path, const std::string& bytes) {
    const fx::OtherUserRun run =
        fx::asUser(fx::ActAs{fx::kOtherUid, fx::kOtherGid, {fx::kSharedGid}, true}, [&]() -> std::string {
            const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
            if (fd < 0) return std::string("the owner cannot open it to read and write: ") + std::strerror(errno);
            char buf[256];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            ::close(fd);
            if (n < 0 || std::string(buf, static_cast<std::size_t>(n)) != bytes) return "the owner reads other bytes";
            return "";
        });
    return run.ran ? run.text : "the owner could not be acted as: " + run.text;
}

class OtherSaver : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder.path().empty());
        ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    }
    void TearDown() override { zel::files::setPlacingCalls(nullptr); }
    fx::BuildFolder folder{"whole-file-other-saver"};
};

// The second user (4245, in the group 4343 it shares with the owner 4242) saves the owner's
// files in their shared folder (4242:4343, 2775), in a child after setgroups, setresgid and
// setresuid, with accounts that put 4242 in 4343. A file the saver may not write is refused; a
// file whose owner would lose read or write is refused naming the owner; both are left as they
// were. What is saved keeps group, mode and list, and its owner still reads and writes it.
TEST_F(OtherSaver, AFileIsReplacedOnlyWhereTheSaverMayWriteItAndTheOwnerKeepsItsAccess) {
    if (::geteuid() != 0) ZEL_SKIP_CHECK() << "the files of other users are made by chown as root";
    const std::string shared = folder.at("shared");
    ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
    ASSERT_EQ(::chown(shared.c_str(), fx::kOtherUid, fx::kSharedGid), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 02775), 0);
    const std::string readOnly = "it is read-only for this user";
    const std::string lockedOut = "locked out";
    struct Row {
        const char* name;
        mode_t mode;
        gid_t group;
        std::string list;
        std::string refusal;  // "" when saved
    };
    // The owner 4242's own entry gives it read and write where the group (4245's own) would not.
    const std::string ownersEntry =
        fx::aclBytes({{fx::kAclUserObj, 6, 0}, {fx::kAclUser, 6, fx::kOtherUid}, {fx::kAclGroupObj, 6, 0},
                      {fx::kAclMask, 6, 0}, {fx::kAclOther, 0, 0}});
    const Row rows[] = {
        {"another owner's 0644 file", 0644, fx::kSharedGid, "", readOnly},
        {"another owner's 0640 file", 0640, fx::kSharedGid, "", readOnly},
        {"another owner's 0604 file", 0604, fx::kSharedGid, "", readOnly},
        {"another owner's 0600 file", 0600, fx::kSharedGid, "", readOnly},
        {"a 0664 file whose owner is in the group", 0664, fx::kSharedGid, "", ""},
        {"a 0660 file whose owner is in the group", 0660, fx::kSharedGid, "", ""},
        {"a 0660 file whose owner is not in the group", 0660, fx::kSecondGid, "", lockedOut},
        {"a 0666 file: the other bits keep the owner's access", 0666, fx::kSecondGid, "", ""},
        {"a 0660 file whose owner keeps access through its entry in the list", 0660, fx::kSecondGid, ownersEntry, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = shared + "/picture.jpg";
        fx::putFile(path, "old bytes");
        ASSERT_EQ(::chown(path.c_str(), fx::kOtherUid, row.group), 0);
        ASSERT_EQ(::chmod(path.c_str(), row.mode), 0);
        if (!row.list.empty() &&
            ::setxattr(path.c_str(), "system.posix_acl_access", row.list.data(), row.list.size(), 0) != 0) {
            fx::skipRow(row.name, std::string("an access list cannot be set here: ") + std::strerror(errno));
            ::unlink(path.c_str());
            continue;
        }
        const State before = stateOf(path);
        const std::vector<std::string> entries = entriesOf(shared);
        const fx::OtherUserRun run =
            fx::asSecondUser([&] { return said(writeWholeFile(path, std::string_view("new bytes")), path); }, true);
        if (!run.ran) ZEL_SKIP_CHECK() << run.text;
        if (row.refusal.empty()) {
            EXPECT_EQ(run.text, "written");
            const State after = stateOf(path);
            EXPECT_EQ(after.owner, fx::kSecondUid) << "the saver may not give the file its owner";
            EXPECT_EQ(after.group, row.group);
            EXPECT_EQ(after.mode, row.mode);
            EXPECT_EQ(after.list, row.list);
            EXPECT_EQ(after.bytes, "new bytes");
            EXPECT_EQ(ownerReadsAndWrites(path, "new bytes"), "");
        } else {
            const std::string expected =
                row.refusal == lockedOut
                    ? "'" + path + "' cannot be written by this user: it belongs to user 4242, who could no longer "
                                   "read or write it; save it under another name."
                    : "'" + path + "' cannot be written: " + row.refusal + ".";
            EXPECT_EQ(run.text, expected);
            EXPECT_EQ(stateOf(path), before) << "the file is as it was";
            EXPECT_EQ(entriesOf(shared), entries) << "no temporary is left";
        }
        ::unlink(path.c_str());
    }
}

// The owner rule's table (testing/FileFixtures.h) through the writer itself: root's
// group-writable files in a shared folder are saved by a member of the group, the new file its
// own with root's group, mode, list and attribute; a file whose owner has no account is refused
// naming that.
TEST_F(OtherSaver, RootsFilesAreSavedByAMemberOfTheGroupAndAnOwnerWithoutAnAccountIsNamed) {
    fx::expectOwnerRule(
        folder, "picture.jpg", [](const std::string& path) { fx::putFile(path, "old bytes"); }, "new bytes",
        [](const std::string& path) {
            const FileWriteResult r = writeWholeFile(path, std::string_view("new bytes"));
            return r.ok() ? std::string() : r.message(path);
        },
        [](const std::string& path, const std::string& reason) {
            return "'" + path + "' cannot be written by this user: " + reason + ".";
        });
}

// An owner the account database does not know may belong to any group: the save goes on only
// where it keeps read and write whatever its groups are (the other bits and every group entry
// give them, or an entry of its own does); otherwise it is refused naming that it has no
// account, and the file is left as it was.
TEST_F(OtherSaver, AnOwnerWithoutAnAccountKeepsItsAccessWhateverItsGroups) {
    if (::geteuid() != 0) ZEL_SKIP_CHECK() << "the files of other users are made by chown as root";
    const uid_t stranger = fx::idWithoutAccount();
    ASSERT_NE(stranger, 0u);
    const std::string shared = folder.at("shared");
    ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
    ASSERT_EQ(::chown(shared.c_str(), fx::kOtherUid, fx::kSharedGid), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 02775), 0);
    struct Row {
        const char* name;
        mode_t mode;
        gid_t group;
        std::string list;
        bool saved;
    };
    // 4444: a group neither user belongs to; the new file then takes the folder's group, 4343.
    const Row rows[] = {
        {"0666: the group's bits and the other bits give read and write", 0666, fx::kSharedGid, "", true},
        {"0606: a member of the new file's group could no longer read or write it", 0606, 4444, "", false},
        {"0664: the other bits only read", 0664, fx::kSharedGid, "", false},
        {"0660 with an entry of its own in the list", 0660, fx::kSharedGid,
         fx::aclBytes({{fx::kAclUserObj, 6, 0}, {fx::kAclUser, 6, stranger}, {fx::kAclGroupObj, 6, 0},
                       {fx::kAclMask, 6, 0}, {fx::kAclOther, 0, 0}}),
         true},
        {"0666 where a named group's entry only reads", 0666, fx::kSharedGid,
         fx::aclBytes({{fx::kAclUserObj, 6, 0}, {fx::kAclGroupObj, 6, 0}, {fx::kAclGroup, 4, 4444},
                       {fx::kAclMask, 6, 0}, {fx::kAclOther, 6, 0}}),
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = shared + "/picture.jpg";
        fx::putFile(path, "old bytes");
        ASSERT_EQ(::chown(path.c_str(), stranger, row.group), 0);
        ASSERT_EQ(::chmod(path.c_str(), row.mode), 0);
        if (!row.list.empty())
            ASSERT_EQ(::setxattr(path.c_str(), "system.posix_acl_access", row.list.data(), row.list.size(), 0), 0)
                << std::strerror(errno);
        const State before = stateOf(path);
        const fx::OtherUserRun run =
            fx::asSecondUser([&] { return said(writeWholeFile(path, std::string_view("new bytes")), path); }, true);
        if (!run.ran) ZEL_SKIP_CHECK() << run.text;
        if (row.saved) {
            EXPECT_EQ(run.text, "written");
            const State after = stateOf(path);
            EXPECT_EQ(after.owner, fx::kSecondUid);
            EXPECT_EQ(after.mode, row.mode);
            EXPECT_EQ(after.list, row.list);
            EXPECT_EQ(after.bytes, "new bytes");
        } else {
            EXPECT_EQ(run.text, "'" + path + "' cannot be written by this user: it belongs to user " +
                                    std::to_string(stranger) +
                                    ", which has no account here, so its access cannot be kept; save it under "
                                    "another name.");
            EXPECT_EQ(stateOf(path), before);
        }
        EXPECT_EQ(entriesOf(shared), std::vector<std::string>{"picture.jpg"}) << "no temporary is left";
        ::unlink(path.c_str());
    }
}

// A sticky folder everyone may write (as /tmp): another user's file there is refused naming the
// folder's rule, before anything is written, and at the rename where the check did not see it;
// the saver's own file there is saved.
TEST_F(OtherSaver, AStickyFolderSaysOnlyAFilesOwnerMayReplaceIt) {
    if (::geteuid() != 0) ZEL_SKIP_CHECK() << "the file of another user is made by chown as root";
    const std::string sticky = folder.at("sticky");
    ASSERT_EQ(::mkdir(sticky.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
    const std::string theirs = sticky + "/theirs.txt", mine = sticky + "/mine.txt";
    fx::putFile(theirs, "their bytes");
    ASSERT_EQ(::chown(theirs.c_str(), fx::kOtherUid, fx::kSharedGid), 0);
    ASSERT_EQ(::chmod(theirs.c_str(), 0666), 0);
    fx::putFile(mine, "my bytes");
    ASSERT_EQ(::chown(mine.c_str(), fx::kSecondUid, fx::kSecondGid), 0);
    const State before = stateOf(theirs);
    const fx::OtherUserRun run = fx::asSecondUser([&] {
        std::string text = said(writeWholeFile(theirs, std::string_view("new")), theirs) + "\n";
        text += said(writeWholeFile(mine, std::string_view("new")), mine);
        return text;
    });
    if (!run.ran) ZEL_SKIP_CHECK() << run.text;
    EXPECT_EQ(run.text, "'" + theirs + "' cannot be written: the folder lets only a file's owner replace it.\nwritten");
    EXPECT_EQ(stateOf(theirs), before);
    EXPECT_EQ(fx::fileBytes(mine), "new");
    EXPECT_EQ(entriesOf(sticky), (std::vector<std::string>{"mine.txt", "theirs.txt"}));
}

// The flag query answers immutable or append-only: the save is refused naming the flag, when
// the file is checked and when the flag came meanwhile and the rename is refused (EPERM), on
// the exchange and on the older road; a rename refused for no flag is the system's error.
TEST_F(OtherSaver, AFileMarkedImmutableOrAppendOnlyIsRefusedNamingTheFlag) {
    struct Row {
        const char* name;
        unsigned atCheck, atRename;
        bool olderRoad;
        std::string reason;
    };
    const std::string immutable = "it is marked immutable, so it cannot be replaced";
    const std::string appendOnly = "it is marked append-only, so it can only be added to, not replaced";
    const Row rows[] = {
        {"immutable when checked", FS_IMMUTABLE_FL, FS_IMMUTABLE_FL, false, immutable},
        {"append-only when checked", FS_APPEND_FL | FS_NODUMP_FL, FS_APPEND_FL, false, appendOnly},
        {"made immutable while written", 0, FS_IMMUTABLE_FL, false, immutable},
        {"made append-only while written", 0, FS_APPEND_FL, false, appendOnly},
        {"made immutable while written, without the exchange", 0, FS_IMMUTABLE_FL, true, immutable},
        {"made append-only while written, without the exchange", 0, FS_APPEND_FL, true, appendOnly},
        {"a rename refused without a flag", 0, 0, false, std::strerror(EPERM)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = folder.at("notes.txt");
        fx::putFile(path, "old bytes");
        bool checked = false;
        zel::files::PlacingCalls calls;
        calls.flags = [&](const char*, unsigned& flags) {
            flags = checked ? row.atRename : row.atCheck;
            checked = true;
            return 0;
        };
        calls.renameat2 = [&](int, const char*, int, const char*, unsigned) {
            errno = row.olderRoad ? EINVAL : EPERM;
            return -1;
        };
        calls.renameat = [](int, const char*, int, const char*) {
            errno = EPERM;
            return -1;
        };
        zel::files::setPlacingCalls(&calls);
        const State before = stateOf(path);
        const FileWriteResult r = writeWholeFile(path, std::string_view("new bytes"));
        zel::files::setPlacingCalls(nullptr);
        EXPECT_EQ(r.message(path), "'" + path + "' cannot be written: " + row.reason + ".");
        EXPECT_EQ(stateOf(path), before);
        EXPECT_EQ(entriesOf(folder.path()), std::vector<std::string>{"notes.txt"}) << "no temporary is left";
        ::unlink(path.c_str());
    }
}

// The file system's name under `path`, for a row it cannot make.
std::string fileSystemOf(const std::string& path) {
    struct statfs sf {};
    if (::statfs(path.c_str(), &sf) != 0) return "its file system";
    switch (sf.f_type) {
    case 0xEF53: return "ext4";
    case 0x01021994: return "tmpfs";
    case 0x794c7630: return "overlayfs";
    case 0x58465342: return "xfs";
    case 0x9123683E: return "btrfs";
    default: break;
    }
    char hex[32];
    std::snprintf(hex, sizeof hex, "file system 0x%lx", static_cast<unsigned long>(sf.f_type));
    return hex;
}

// Runs chattr (e2fsprogs) with `args` on `path`: "" or what it said.
std::string chattr(const std::string& args, const std::string& path) {
    const std::string command = "/usr/bin/chattr " + args + " '" + path + "' 2>&1";
    std::string out;
    if (std::FILE* p = ::popen(command.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        const int status = ::pclose(p);
        if (status == 0) return "";
        if (out.empty()) out = "chattr failed";
    } else {
        out = std::string("popen: ") + std::strerror(errno);
    }
    return out;
}

// Whether what chattr said is a file system without the flag (not a missing right).
bool fileSystemLacksIt(const std::string& said) {
    return said.find("Operation not supported") != std::string::npos ||
           said.find("Inappropriate ioctl") != std::string::npos || said.find("Invalid argument") != std::string::npos;
}

// The real flags set with chattr, where this process has the right to mark files (root with
// CAP_LINUX_IMMUTABLE): the save is refused naming the flag and the file is left.
TEST_F(OtherSaver, AFileMarkedWithChattrIsRefusedNamingTheFlag) {
    if (::access("/usr/bin/chattr", X_OK) != 0) ZEL_SKIP_CHECK() << "chattr (Debian's e2fsprogs) is not installed";
    struct Row {
        const char* name;
        const char* flag;
        std::string reason;
    };
    const Row rows[] = {
        {"chattr +i", "i", "it is marked immutable, so it cannot be replaced"},
        {"chattr +a", "a", "it is marked append-only, so it can only be added to, not replaced"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = folder.at("marked.txt");
        fx::putFile(path, "old bytes");
        const std::string set = chattr(std::string("+") + row.flag, path);
        if (!set.empty()) {
            // A flag the file system lacks cannot be given it by any test; a right this process
            // lacks is the machine's to give (CI runs as root with it): a failure under the
            // strict switch.
            if (fileSystemLacksIt(set))
                fx::skipRowForFileSystem(row.name, fileSystemOf(path) + " under the build folder: " + set);
            else
                fx::skipRow(row.name, "this process may not mark files (no CAP_LINUX_IMMUTABLE): " + set);
            ::unlink(path.c_str());
            continue;
        }
        const State before = stateOf(path);
        const FileWriteResult r = writeWholeFile(path, std::string_view("new bytes"));
        const State after = stateOf(path);
        // Taken off before anything can fail, so the folder can be removed.
        EXPECT_EQ(chattr(std::string("-") + row.flag, path), "");
        EXPECT_EQ(r.message(path), "'" + path + "' cannot be written: " + row.reason + ".");
        EXPECT_EQ(after, before);
        EXPECT_EQ(entriesOf(folder.path()), std::vector<std::string>{"marked.txt"});
        ::unlink(path.c_str());
    }
}

// Each of the flags no dump, no access time and synchronous, alone on the old file, is on the
// new one (read back by lsattr); a flag the build folder's file system lacks skips its row alone.
TEST_F(OtherSaver, NoDumpNoAccessTimeAndSynchronousReachTheNewFile) {
    struct Row {
        const char* name;
        unsigned flag;
        char letter;  // as lsattr shows it
    };
    const Row rows[] = {
        {"no dump", FS_NODUMP_FL, 'd'},
        {"no access time", FS_NOATIME_FL, 'A'},
        {"synchronous", FS_SYNC_FL, 'S'},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = folder.at("flagged.txt");
        fx::putFile(path, "old bytes");
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        int flags = 0;
        int setError = 0;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
            setError = errno;
        } else {
            int with = flags | static_cast<int>(row.flag);
            if (::ioctl(fd, FS_IOC_SETFLAGS, &with) != 0) setError = errno;
            else if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0 || !(flags & static_cast<int>(row.flag)))
                setError = EOPNOTSUPP;  // taken without a word and not kept
        }
        ::close(fd);
        if (setError != 0) {
            const std::string why = std::string("the flag cannot be set on ") + fileSystemOf(path) +
                                    " under the build folder (" + std::strerror(setError) + ")";
            if (setError == EPERM || setError == EACCES)
                fx::skipRow(row.name, why);
            else
                fx::skipRowForFileSystem(row.name, why);
            ::unlink(path.c_str());
            continue;
        }
        const FileWriteResult r = writeWholeFile(path, std::string_view("new bytes"));
        EXPECT_TRUE(r.ok()) << r.message(path);
        EXPECT_EQ(fx::fileBytes(path), "new bytes");
        const int now = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(now, 0);
        int got = 0;
        EXPECT_EQ(::ioctl(now, FS_IOC_GETFLAGS, &got), 0);
        ::close(now);
        EXPECT_EQ(static_cast<unsigned>(got) & (FS_NODUMP_FL | FS_NOATIME_FL | FS_SYNC_FL), row.flag);
        if (::access("/usr/bin/lsattr", X_OK) == 0) {
            std::string out;
            if (std::FILE* p = ::popen(("/usr/bin/lsattr '" + path + "' 2>&1").c_str(), "r")) {
                char buf[512];
                while (std::fgets(buf, sizeof buf, p)) out += buf;
                ::pclose(p);
            }
            const std::string letters = out.substr(0, out.find(' '));
            EXPECT_NE(letters.find(row.letter), std::string::npos) << "lsattr: " << out;
        }
        ::unlink(path.c_str());
    }
}

}  // namespace
