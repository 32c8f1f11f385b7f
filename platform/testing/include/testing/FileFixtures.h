#pragma once
// What tests of files make and read back: a private folder in the build folder, device
// nodes where the machine lets them be made, POSIX access lists set with setxattr in their
// binary form and read back with getfacl, `user.*` attributes, and files marked immutable or
// append-only with chattr.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "testing/Privileges.h"
#include "testing/Skip.h"

namespace zel::testing {

// A private folder under the build folder (ZEL_BUILD_DIR, else the working folder), removed
// with the object: fixtures never live where the test does not own the name.
class BuildFolder {
public:
    explicit BuildFolder(const std::string& what) {
        const char* build = std::getenv("ZEL_BUILD_DIR");
        const std::string base = std::string(build && *build ? build : ".") + "/test-files";
        std::filesystem::create_directories(base);
        std::string tmpl = base + "/" + what + "-XXXXXX";
        if (::mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
    }
    ~BuildFolder() {
        if (path_.empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    BuildFolder(const BuildFolder&) = delete;
    BuildFolder& operator=(const BuildFolder&) = delete;
    const std::string& path() const { return path_; }
    std::string at(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A character device node at `path`: the null device's numbers where the machine lets this
// process make device nodes, else the 0/0 node every file system user may make (the kernel
// allows it without CAP_MKNOD). False (errno set) when neither can be made.
inline bool makeDeviceNode(const std::string& path) {
    if (::mknod(path.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0) return true;
    return ::mknod(path.c_str(), S_IFCHR | 0600, ::makedev(0, 0)) == 0;
}

// One entry of an access list: a tag (below), its permissions (rwx as 4, 2, 1) and the id of
// a named user or group.
struct AclEntry {
    std::uint16_t tag;
    std::uint16_t perm;
    std::uint32_t id;
};
constexpr std::uint16_t kAclUserObj = 0x01, kAclUser = 0x02, kAclGroupObj = 0x04, kAclGroup = 0x08,
                        kAclMask = 0x10, kAclOther = 0x20;
constexpr std::uint32_t kAclUndefinedId = 0xffffffffu;

// The system's binary form of an access list (version 2, little-endian entries sorted by tag
// and id), as `system.posix_acl_access` holds it.
inline std::string aclBytes(const std::vector<AclEntry>& entries) {
    std::string bytes;
    auto put = [&](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    };
    put(2, 4);
    for (const AclEntry& e : entries) {
        put(e.tag, 2);
        put(e.perm, 2);
        put(e.tag == kAclUser || e.tag == kAclGroup ? e.id : kAclUndefinedId, 4);
    }
    return bytes;
}

// The access list of `mode` with one more user, `user` with `userPerm`: the owner's, group's
// and others' bits of the mode, the mode's group bits as the mask and no rights for the group.
inline std::string aclForMode(mode_t mode, std::uint32_t user, std::uint16_t userPerm) {
    return aclBytes({{kAclUserObj, std::uint16_t((mode >> 6) & 7), 0},
                     {kAclUser, userPerm, user},
                     {kAclGroupObj, 0, 0},
                     {kAclMask, std::uint16_t((mode >> 3) & 7), 0},
                     {kAclOther, std::uint16_t(mode & 7), 0}});
}

// An extended attribute of `path` (not following a link); "" with errno set when it has none.
inline std::string attribute(const std::string& path, const char* name) {
    char buf[4096];
    const ssize_t n = ::lgetxattr(path.c_str(), name, buf, sizeof buf);
    return n < 0 ? std::string() : std::string(buf, static_cast<std::size_t>(n));
}

inline bool setAttribute(const std::string& path, const char* name, const std::string& value) {
    return ::lsetxattr(path.c_str(), name, value.data(), value.size(), 0) == 0;
}

// What the reference tool reads of a file's access list: getfacl's entries, numeric, without
// its header ("user::rw-\nuser:4244:rw-\n..."); "" when getfacl cannot be run.
inline std::string getfacl(const std::string& path) {
    if (::access("/usr/bin/getfacl", X_OK) != 0) return {};
    const std::string command = "/usr/bin/getfacl --omit-header --numeric --absolute-names '" + path + "' 2>&1";
    std::string out;
    if (std::FILE* p = ::popen(command.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    // getfacl ends with an empty line and adds "#effective:" remarks to entries the mask cuts.
    std::string entries;
    std::size_t at = 0;
    while (at < out.size()) {
        std::size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(at, end - at);
        if (const std::size_t tab = line.find('\t'); tab != std::string::npos) line.resize(tab);
        if (!line.empty()) entries += line + "\n";
        at = end + 1;
    }
    return entries;
}

// Makes the regular file `path` with `bytes` (mode 0600 until the caller changes it).
inline void putFile(const std::string& path, const std::string& bytes) {
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    ::chmod(path.c_str(), 0600);
}

// Reads a whole small file ("" when it cannot be read).
inline std::string fileBytes(const std::string& path) {
    std::string bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
        std::fclose(f);
    }
    return bytes;
}

// The rows that show a program's save of a file a user names goes through the suite's
// whole-file writer (the writers' list, platform/files/tests/user-file-writers.txt, names
// each): as root over another user's file 4242:4343 mode 0640 with an access list (user 4244
// may read and write, the mask r--) and a `user.comment` attribute, the saved file keeps owner,
// group, mode, list and attribute; and a named pipe put at the name just before the new file
// takes it survives. Then two rows of a save by the second user (4245, in the group 4343 it
// shares with 4242), in a child, in a folder the two share: 4242's 0644 file of group 4343,
// which the saver may only read, and 4242's 0660 file of the saver's own group, whose owner
// would be locked out, are both refused and left as they were (after a row in which the
// second user saves its own file, so the program is seen to work as that user). `save(path, node)` saves at
// `path`; with `node` not empty it first has the writer's swap switch rename `node` onto the
// name (in process through zel::files::setSwapBeforePlace, in a program through
// ZEL_FILES_SWAP_BEFORE_PLACE), and expects the save to fail (the second user's rows give a
// node that is not there: nothing is swapped, and the save fails by the writer's own rule).
// `old` makes the file that is saved over (the writer's input may be that file itself).
inline void expectSavedThroughTheWriter(const BuildFolder& folder, const std::string& name,
                                        const std::function<void(const std::string& path)>& old,
                                        const std::function<void(const std::string& path, const std::string& node)>& save) {
    const std::string path = folder.at(name), node = folder.at(".swapped-in-node");
    {
        SCOPED_TRACE(name + ": another user's file with an access list and an attribute");
        if (::geteuid() != 0) {
            skipRow(name, "the row of another user's file needs root (chown to 4242)");
        } else {
            old(path);
            const std::string list = aclForMode(0640, 4244, 6);
            ASSERT_EQ(::chown(path.c_str(), 4242, 4343), 0);
            ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
            ASSERT_EQ(::setxattr(path.c_str(), "system.posix_acl_access", list.data(), list.size(), 0), 0)
                << std::strerror(errno);
            ASSERT_TRUE(setAttribute(path, "user.comment", "kept by every save"));
            const std::string before = fileBytes(path);
            save(path, "");
            struct stat st {};
            ASSERT_EQ(::lstat(path.c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_uid, 4242u);
            EXPECT_EQ(st.st_gid, 4343u);
            EXPECT_EQ(st.st_mode & 07777, 0640u);
            EXPECT_EQ(attribute(path, "system.posix_acl_access"), list);
            EXPECT_EQ(attribute(path, "user.comment"), "kept by every save");
            EXPECT_NE(fileBytes(path), before) << "the save wrote the file";
            ::unlink(path.c_str());
        }
    }
    {
        SCOPED_TRACE(name + ": a named pipe put at the name just before the new file takes it");
        old(path);
        ASSERT_EQ(::mkfifo(node.c_str(), 0600), 0);
        struct stat made {};
        ASSERT_EQ(::lstat(node.c_str(), &made), 0);
        save(path, node);
        struct stat now {};
        ASSERT_EQ(::lstat(path.c_str(), &now), 0);
        EXPECT_TRUE(S_ISFIFO(now.st_mode)) << "the pipe is at the name";
        EXPECT_EQ(now.st_ino, made.st_ino);
        ::unlink(path.c_str());
        ::unlink(node.c_str());
    }
    struct OtherUsersRow {
        const char* what;
        uid_t owner;
        mode_t mode;
        gid_t group;
        bool saved;
    };
    // First the second user's own file, saved: the program works as that user.
    for (const OtherUsersRow row :
         {OtherUsersRow{"its own 0644 file", kSecondUid, 0644, kSharedGid, true},
          OtherUsersRow{"another owner's 0644 file it may only read", kOtherUid, 0644, kSharedGid, false},
          OtherUsersRow{"a 0660 file whose owner is not in the group", kOtherUid, 0660, kSecondGid, false}}) {
        SCOPED_TRACE(name + ": saved by the second user: " + row.what);
        if (::geteuid() != 0) {
            skipRow(name, "the rows of a second user need root (chown, setresuid)");
            break;
        }
        struct stat was {};
        ASSERT_EQ(::stat(folder.path().c_str(), &was), 0);
        // The folder the two users share: 4242:4343, 2775.
        ASSERT_EQ(::chown(folder.path().c_str(), kOtherUid, kSharedGid), 0);
        ASSERT_EQ(::chmod(folder.path().c_str(), 02775), 0);
        old(path);
        ASSERT_EQ(::chown(path.c_str(), row.owner, row.group), 0);
        ASSERT_EQ(::chmod(path.c_str(), row.mode), 0);
        struct stat before {};
        ASSERT_EQ(::lstat(path.c_str(), &before), 0);
        const std::string bytes = fileBytes(path);
        const OtherUserRun run = asSecondUser([&] {
            save(path, row.saved ? std::string() : folder.at(".no-node"));
            return std::string();
        });
        struct stat after {};
        const int looked = ::lstat(path.c_str(), &after);
        const std::string bytesAfter = fileBytes(path);
        ::unlink(path.c_str());
        ::chown(folder.path().c_str(), was.st_uid, was.st_gid);
        ::chmod(folder.path().c_str(), was.st_mode & 07777);
        if (!run.ran) {
            skipRow(name, run.text);
            continue;
        }
        ASSERT_EQ(looked, 0);
        if (row.saved) {
            EXPECT_NE(bytesAfter, bytes) << "the second user's save wrote nothing";
            continue;
        }
        EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
        EXPECT_EQ(after.st_uid, kOtherUid);
        EXPECT_EQ(after.st_gid, row.group);
        EXPECT_EQ(after.st_mode & 07777, row.mode);
        EXPECT_EQ(bytesAfter, bytes);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    }
}

// Runs chattr (Debian's e2fsprogs) with `args` ("+i", "-a") on `path`: "" when it did, else
// what it said.
inline std::string chattr(const std::string& args, const std::string& path) {
    if (::access("/usr/bin/chattr", X_OK) != 0) return "chattr (e2fsprogs) is not installed";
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

// A file flag set with chattr on one file for a row of a table, and taken off again when the
// object goes (so the file and its folder can be removed). Where the flag cannot be set the row
// is skipped with what chattr said: for the file system alone where it lacks the flag (tmpfs of
// older kernels, some network file systems: skipRowForFileSystem), else as a right this process
// lacks (CAP_LINUX_IMMUTABLE; CI runs as root with it: skipRow, a failure under the strict switch).
class MarkedFile {
public:
    // `flag`: 'i' (immutable) or 'a' (append-only).
    MarkedFile(const std::string& row, const std::string& path, char flag) : path_(path), flag_(flag) {
        const std::string said = chattr(std::string("+") + flag, path);
        marked_ = said.empty();
        if (marked_) return;
        const bool lacking = said.find("Operation not supported") != std::string::npos ||
                             said.find("Inappropriate ioctl") != std::string::npos ||
                             said.find("Invalid argument") != std::string::npos;
        if (lacking)
            skipRowForFileSystem(row, fileSystemOf(path) + " under the build folder: " + said);
        else
            skipRow(row, "this process may not mark files (no CAP_LINUX_IMMUTABLE): " + said);
    }
    ~MarkedFile() { unmark(); }
    MarkedFile(const MarkedFile&) = delete;
    MarkedFile& operator=(const MarkedFile&) = delete;
    bool marked() const { return marked_; }
    // Takes the flag off now; "" or what chattr said.
    std::string unmark() {
        if (!marked_) return "";
        marked_ = false;
        return chattr(std::string("-") + flag_, path_);
    }

    // The file system's name under `path`, for a row it cannot make.
    static std::string fileSystemOf(const std::string& path) {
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

private:
    std::string path_;
    char flag_;
    bool marked_ = false;
};

// The attributes that keep a file from being replaced, each with the writer's words for it.
struct MarkedRow {
    const char* what;
    char flag;
    std::string reason;
};
inline const std::vector<MarkedRow>& markedFileRows() {
    static const std::vector<MarkedRow> rows = {
        {"chattr +i", 'i', "it is marked immutable, so it cannot be replaced"},
        {"chattr +a", 'a', "it is marked append-only, so it can only be added to, not replaced"},
    };
    return rows;
}

// The refusals the system itself makes of a save, through one writer of a file a user names:
// the file marked immutable (chattr +i) and append-only (chattr +a), saved by this process; and
// (root only) another user's 0666 file in a sticky folder everyone may write (as /tmp), saved by
// the second user (in a child: a program it starts runs as that user). Each is refused with
// `refusal(path, reason)` (what the program says for the writer's reason, exactly) and left as it
// was, nothing beside it. `old` makes the file saved over; `save(path)` saves at `path` and
// returns "" when it saved, else what it said (a message, a program's standard error). A flag
// the build folder's file system lacks skips its row (MarkedFile).
inline void expectRefusalsNamed(const BuildFolder& folder, const std::string& name,
                                const std::function<void(const std::string& path)>& old,
                                const std::function<std::string(const std::string& path)>& save,
                                const std::function<std::string(const std::string& path, const std::string& reason)>& refusal) {
    struct Looked {
        ino_t inode = 0;
        uid_t owner = 0;
        mode_t mode = 0;
        std::string bytes;
        std::int64_t modified = 0;
        bool operator==(const Looked&) const = default;
    };
    const auto look = [](const std::string& at) {
        Looked l;
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0) return l;
        return Looked{st.st_ino, st.st_uid, st.st_mode, fileBytes(at),
                      std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    };
    const auto entries = [](const std::string& in) {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(in)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::string path = folder.at(name);
    for (const MarkedRow& row : markedFileRows()) {
        SCOPED_TRACE(name + ": " + row.what);
        old(path);
        MarkedFile marked(name + ", " + row.what, path, row.flag);
        if (!marked.marked()) {
            ::unlink(path.c_str());
            continue;
        }
        const Looked before = look(path);
        const std::string said = save(path);
        const Looked after = look(path);
        const std::vector<std::string> left = entries(folder.path());
        EXPECT_EQ(marked.unmark(), "");
        ::unlink(path.c_str());
        EXPECT_EQ(said, refusal(path, row.reason));
        EXPECT_TRUE(after == before) << "the marked file was changed";
        EXPECT_EQ(left, std::vector<std::string>{name}) << "nothing is left beside the file";
    }
    {
        SCOPED_TRACE(name + ": another user's file in a sticky folder, saved by the second user");
        if (::geteuid() != 0) {
            skipRow(name, "the sticky folder's row needs root (chown to another user, setresuid)");
            return;
        }
        const std::string sticky = folder.at("sticky"), theirs = sticky + "/" + name;
        ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0) << "the second user passes through the folder";
        ASSERT_EQ(::mkdir(sticky.c_str(), 0755), 0) << std::strerror(errno);
        ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
        old(theirs);
        ASSERT_EQ(::chown(theirs.c_str(), kOtherUid, kOtherGid), 0);
        ASSERT_EQ(::chmod(theirs.c_str(), 0666), 0);
        const Looked before = look(theirs);
        const OtherUserRun run = asSecondUser([&] { return save(theirs); });
        const Looked after = look(theirs);
        const std::vector<std::string> left = entries(sticky);
        ::unlink(theirs.c_str());
        ::rmdir(sticky.c_str());
        if (!run.ran) {
            skipRow(name, run.text);
            return;
        }
        EXPECT_EQ(run.text, refusal(theirs, "the folder lets only a file's owner replace it"));
        EXPECT_TRUE(after == before) << "the other user's file was changed";
        EXPECT_EQ(left, std::vector<std::string>{name}) << "nothing is left beside the file";
    }
}

// A user id the machine's account database does not know, from 5000 up (an id mapped from a
// network file system, a removed user); the test's accounts (4242, 4245) are below it.
inline uid_t idWithoutAccount() {
    for (uid_t id = 5000; id < 60000; ++id)
        if (::getpwuid(id) == nullptr) return id;
    return 0;
}

// The owner rule's rows through one writer of a file a user names (platform/files/README.md):
// in a folder an administrator shares with the group 4343 (root:4343, 2775), the second user
// (4245, a member, with the test's accounts, in a child) saves
// - root's 0664 and 0660 files of the group, each with an access list (4244 may read and
//   write) and a `user.comment` attribute: saved, its bytes starting with `newBytes`, the new
//   file the saver's with root's group, mode, list and attribute kept;
// - a 0660 file of the group whose owner has no account here: refused with `refusal(path,
//   reason)` (what the writer says for that reason, exactly), the file as it was, nothing
//   left beside it.
// `old` makes the file saved over; `save(path)`, called as the second user, saves at `path`
// and returns "" when it saved, else what it said (a message, a program's standard error).
inline void expectOwnerRule(const BuildFolder& folder, const std::string& name,
                            const std::function<void(const std::string& path)>& old, const std::string& newBytes,
                            const std::function<std::string(const std::string& path)>& save,
                            const std::function<std::string(const std::string& path, const std::string& reason)>& refusal) {
    if (::geteuid() != 0) {
        skipRow(name, "the owner rule's rows need root (chown to root's and other users' files, setresuid)");
        return;
    }
    const uid_t stranger = idWithoutAccount();
    ASSERT_NE(stranger, 0u) << "every id from 5000 has an account";
    const std::string shared = folder.at("shared"), path = shared + "/" + name;
    ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0) << std::strerror(errno);
    ASSERT_EQ(::chown(shared.c_str(), 0, kSharedGid), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 02775), 0);
    struct Row {
        std::string what;
        uid_t owner;
        mode_t mode;
        std::uint16_t other;  // the list's other entry
        bool saved;
    };
    const Row rows[] = {
        {"root's 0664 file of the group", 0, 0664, 4, true},
        {"root's 0660 file of the group", 0, 0660, 0, true},
        {"a 0660 file of user " + std::to_string(stranger) + ", which has no account here", stranger, 0660, 0, false},
    };
    struct Looked {
        ino_t inode = 0;
        uid_t owner = 0;
        gid_t group = 0;
        mode_t mode = 0;
        std::string list, comment, bytes;
        std::int64_t modified = 0;
    };
    const auto look = [](const std::string& at) {
        Looked l;
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0) return l;
        l = {st.st_ino, st.st_uid, st.st_gid, st.st_mode & 07777, attribute(at, "system.posix_acl_access"),
             attribute(at, "user.comment"), fileBytes(at),
             std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
        return l;
    };
    const auto entries = [&] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(shared)) names.push_back(e.path().filename().string());
        return names;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(name + ": the second user saves " + row.what);
        old(path);
        const std::string list = aclBytes({{kAclUserObj, 6, 0}, {kAclUser, 6, 4244}, {kAclGroupObj, 6, 0},
                                           {kAclMask, 6, 0}, {kAclOther, row.other, 0}});
        ASSERT_EQ(::chown(path.c_str(), row.owner, kSharedGid), 0);
        ASSERT_EQ(::chmod(path.c_str(), row.mode), 0);
        ASSERT_EQ(::setxattr(path.c_str(), "system.posix_acl_access", list.data(), list.size(), 0), 0)
            << std::strerror(errno);
        ASSERT_TRUE(setAttribute(path, "user.comment", "kept by every save"));
        const Looked before = look(path);
        ASSERT_EQ(before.mode, row.mode);
        const OtherUserRun run = asSecondUser(
            [&]() -> std::string {
                if (const passwd* known = ::getpwuid(stranger))
                    return "user " + std::to_string(stranger) + " has an account here: " + known->pw_name;
                return save(path);
            },
            true);
        const Looked after = look(path);
        const std::vector<std::string> left = entries();
        ::unlink(path.c_str());
        if (!run.ran) {
            skipRow(name, run.text);
            break;
        }
        const std::string reason = "it belongs to user " + std::to_string(stranger) +
                                   ", which has no account here, so its access cannot be kept; save it under another name";
        EXPECT_EQ(left, std::vector<std::string>{name}) << "nothing is left beside the file";
        if (row.saved) {
            EXPECT_EQ(run.text, "");
            EXPECT_EQ(after.owner, kSecondUid) << "the new file is the saver's";
            EXPECT_EQ(after.group, kSharedGid);
            EXPECT_EQ(after.mode, row.mode);
            EXPECT_EQ(after.list, list);
            EXPECT_EQ(after.comment, "kept by every save");
            EXPECT_NE(after.bytes, before.bytes);
            EXPECT_EQ(after.bytes.rfind(newBytes, 0), 0u) << after.bytes.substr(0, 40);
        } else {
            EXPECT_EQ(run.text, refusal(path, reason));
            EXPECT_EQ(after.inode, before.inode) << "the file was replaced";
            EXPECT_EQ(after.owner, before.owner);
            EXPECT_EQ(after.group, before.group);
            EXPECT_EQ(after.mode, before.mode);
            EXPECT_EQ(after.list, before.list);
            EXPECT_EQ(after.comment, before.comment);
            EXPECT_EQ(after.bytes, before.bytes);
            EXPECT_EQ(after.modified, before.modified);
        }
    }
    ::rmdir(shared.c_str());
}

}  // namespace zel::testing
