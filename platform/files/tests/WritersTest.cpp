// The suite's writers of whole files on every kind of name: the INI writer (a file the program
// keeps) refuses whatever is not a regular file, with its message, and leaves it as it was;
// `zelreg export KEY FILE` (a command-line output) also feeds a named pipe's reader and a
// character device, and refuses a pipe that nobody reads at once. A link stays a link.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include "files/RegularFile.h"
#include "files/WholeFile.h"
#include "inifile/ZelIniFile.h"
#include "registry/RegKey.h"
#include "registry/Registry.h"
#include "testing/FileFixtures.h"
#include "testing/Privileges.h"
#include "testing/Skip.h"
#include "testing/CtestEnvironment.h"

namespace fs = std::filesystem;

extern char** environ;

namespace {

const char* const kKey = "HKEY_CURRENT_USER\\Software\\Vellmar\\Writers";

std::string readAll(int fd) {
    std::string out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

class Writers : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "writers-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        store_ = dir_ + "/registry.db";
        std::shared_ptr<zel::Registry> reg;
        ASSERT_EQ(zel::Registry::Open(store_, reg), zel::ERROR_SUCCESS);
        zel::RegKey key;
        ASSERT_EQ(key.Create(zel::RegKey::Root(reg, zel::HKEY_CURRENT_USER), "Software\\Vellmar\\Writers"),
                  zel::ERROR_SUCCESS);
        ASSERT_EQ(key.SetString("Folder", "/home/someone/Pictures"), zel::ERROR_SUCCESS);
        zelreg_ = zel::testing::buildDir() + "/bin/zelreg";
        ASSERT_TRUE(fs::exists(zelreg_)) << zelreg_;
        ASSERT_EQ(Export({"-"}), 0) << err_;
        text_ = out_;
        ASSERT_NE(text_.find("Folder"), std::string::npos);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string at(const std::string& name) const { return dir_ + "/" + name; }

    // zelreg export KEY <args> with its standard output and error on pipes; `extra` holds
    // more environment. Returns the exit status.
    int Export(std::vector<std::string> args, const std::vector<std::string>& extra = {}) {
        args.insert(args.begin(), {zelreg_, "--registry", store_, "export", kKey});
        int out[2], err[2];
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
        const pid_t pid = Spawn(std::move(args), {{1, out[1]}, {2, err[1]}}, extra);
        ::close(out[1]);
        ::close(err[1]);
        // The outputs are a few hundred bytes: they fit the pipes until the program ends.
        int status = 0;
        EXPECT_EQ(::waitpid(pid, &status, 0), pid);
        out_ = readAll(out[0]);
        err_ = readAll(err[0]);
        ::close(out[0]);
        ::close(err[0]);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // What stands at a name, to compare before and after.
    static std::string shape(const std::string& path) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return "missing";
        std::string s = std::to_string(st.st_mode) + "/" + std::to_string(st.st_rdev) + "/" + std::to_string(st.st_ino);
        if (S_ISLNK(st.st_mode)) s += " -> " + fs::read_symlink(path).string();
        return s;
    }

    // Starts `argv` with more environment and the given descriptors (child's number, the
    // test's descriptor); standard input is /dev/null unless given.
    pid_t Spawn(std::vector<std::string> args, const std::vector<std::pair<int, int>>& fds,
                const std::vector<std::string>& extra = {}) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        env.insert(env.end(), extra.begin(), extra.end());
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        int highest = 2;
        for (const auto& [child, ours] : fds) {
            posix_spawn_file_actions_adddup2(&fa, ours, child);
            highest = std::max(highest, child);
        }
        // Nothing else of the test's reaches the program: its descriptors are the ones given.
        posix_spawn_file_actions_addclosefrom_np(&fa, highest + 1);
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&fa);
        return pid;
    }

    // Runs a shell script with $1 = zelreg, $2 = the store, $3 = the key, $4 = a path; its
    // standard error is collected into err_. Returns the exit status.
    int Shell(const std::string& script, const std::string& path) {
        const std::string errors = at("shell-errors");
        const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        const pid_t pid = Spawn({"/bin/sh", "-c", script, "sh", zelreg_, store_, kKey, path}, {{1, out}, {2, err}});
        ::close(err);
        ::close(out);
        int status = 0;
        EXPECT_EQ(::waitpid(pid, &status, 0), pid);
        zel::files::readRegularFile(errors, 1 << 20, err_);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string Read(const std::string& path) {
        std::string bytes;
        EXPECT_TRUE(zel::files::readRegularFile(path, 64 << 20, bytes).ok()) << path;
        return bytes;
    }

    std::string dir_, store_, zelreg_, out_, err_, text_;
};

struct NameCase {
    const char* name;
    // Makes the name in the folder; false skips the case (no right to make it here).
    std::function<bool(const std::string& path, const std::string& dir)> make;
    // The INI writer's refusal ("" when it writes), and zelreg's ("" when it writes).
    const char* iniReason;
    const char* exportReason;
};

// A reader on a named pipe, opened before the writer comes.
int g_reader = -1;

const NameCase kNames[] = {
    {"pipe with a reader",
     [](const std::string& p, const std::string&) {
         if (::mkfifo(p.c_str(), 0600) != 0) return false;
         g_reader = ::open(p.c_str(), O_RDONLY | O_NONBLOCK);
         return g_reader >= 0;
     },
     "it is a named pipe, not a file", ""},
    {"pipe without a reader", [](const std::string& p, const std::string&) { return ::mkfifo(p.c_str(), 0600) == 0; },
     "it is a named pipe, not a file", "it is a named pipe that no program reads"},
    {"character device",
     [](const std::string& p, const std::string&) {
         // The numbers of the null device, made here; writes to it go nowhere. Without the
         // right to make or use device nodes in this folder the case is skipped (the 0/0 node
         // anyone may make opens nowhere).
         if (::mknod(p.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) != 0) return false;
         const int fd = ::open(p.c_str(), O_WRONLY);
         if (fd < 0) return false;
         ::close(fd);
         return true;
     },
     "it is a device, not a file", ""},
    // The INI writer's own standard output is no file of its own; zelreg writes into the one
    // its caller handed it.
    {"link to the standard output",
     [](const std::string& p, const std::string&) { return ::symlink("/proc/self/fd/1", p.c_str()) == 0; },
     "it is an open file of the program, not a file of its own", ""},
    {"folder", [](const std::string& p, const std::string&) { return ::mkdir(p.c_str(), 0700) == 0; },
     "it is a folder, not a file", "it is a folder, not a file"},
    {"link to a regular file",
     [](const std::string& p, const std::string& dir) {
         const int fd = ::open((dir + "/target.txt").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0640);
         if (fd < 0) return false;
         ::close(fd);
         return ::symlink("target.txt", p.c_str()) == 0;
     },
     "", ""},
    {"regular file",
     [](const std::string& p, const std::string&) {
         const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0640);
         if (fd < 0) return false;
         ::close(fd);
         return true;
     },
     "", ""},
    // A file whose owner may not write it: refused by both, whoever runs them (root too).
    {"read-only file",
     [](const std::string& p, const std::string&) {
         const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0444);
         if (fd < 0) return false;
         ::close(fd);
         return ::chmod(p.c_str(), 0444) == 0;
     },
     "it is read-only", "it is read-only"},
};

TEST_F(Writers, EveryKindOfNameThroughTheIniWriterAndZelregExport) {
    for (const NameCase& c : kNames) {
        SCOPED_TRACE(c.name);
        const std::string ini = at("ini"), exported = at("exported");
        g_reader = -1;
        if (!c.make(ini, dir_)) {
            zel::testing::skipRow(c.name, std::string("cannot be made here: ") + std::strerror(errno));
            fs::remove_all(ini);
            continue;
        }
        const int iniReader = g_reader;
        const std::string iniBefore = shape(ini);

        // The INI writer, in this process. Its standard output is a pipe of the test's own
        // while it writes, so the link to it leads somewhere known.
        int ownOut[2];
        ASSERT_EQ(::pipe(ownOut), 0);
        std::fflush(stdout);
        const int savedOut = ::dup(1);
        ::dup2(ownOut[1], 1);
        zel::ZelIniFile file(ini);
        const bool written = file.writeString("Camera", "Folder", "/home/someone/Pictures");
        ::dup2(savedOut, 1);
        ::close(savedOut);
        ::close(ownOut[1]);
        ::fcntl(ownOut[0], F_SETFL, O_NONBLOCK);
        EXPECT_EQ(readAll(ownOut[0]), "") << "nothing reached the standard output";
        ::close(ownOut[0]);
        if (*c.iniReason) {
            EXPECT_FALSE(written);
            EXPECT_EQ(file.lastErrorMessage(), "'" + ini + "' cannot be written: " + c.iniReason + ".");
            EXPECT_EQ(shape(ini), iniBefore) << "left as it was";
        } else {
            EXPECT_TRUE(written) << file.lastErrorMessage();
            std::string bytes;
            ASSERT_TRUE(zel::files::readRegularFile(ini, 1 << 20, bytes).ok());
            EXPECT_EQ(bytes, "[Camera]\r\nFolder=/home/someone/Pictures\r\n");
            struct stat st {};
            ASSERT_EQ(::stat(ini.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0640u) << "keeps its mode";
        }
        if (iniReader >= 0) {
            EXPECT_EQ(readAll(iniReader), "") << "nothing reached the pipe's reader";
            ::close(iniReader);
        }
        if (fs::is_symlink(ini)) {
            EXPECT_EQ(shape(ini), iniBefore) << "a link stays the link it was";
        }

        // zelreg export to the same kind of name.
        g_reader = -1;
        fs::remove(at("target.txt"));
        ASSERT_TRUE(c.make(exported, dir_));
        const int exportReader = g_reader;
        const std::string exportBefore = shape(exported);
        const int rc = Export({exported});
        if (*c.exportReason) {
            EXPECT_EQ(rc, 1);
            EXPECT_EQ(err_, "zelreg: cannot write " + exported + ": " + c.exportReason + "\n");
            EXPECT_EQ(shape(exported), exportBefore) << "left as it was";
        } else {
            EXPECT_EQ(rc, 0) << err_;
            EXPECT_EQ(err_, "");
            struct stat st {};
            ASSERT_EQ(::lstat(exported.c_str(), &st), 0);
            if (exportReader >= 0) {
                EXPECT_EQ(readAll(exportReader), text_) << "the pipe's reader got the export";
            } else if (std::string(c.name) == "link to the standard output") {
                EXPECT_EQ(out_, text_) << "written into zelreg's standard output, as it stands";
            } else if (S_ISLNK(st.st_mode) || S_ISREG(st.st_mode)) {
                std::string bytes;
                ASSERT_TRUE(zel::files::readRegularFile(exported, 1 << 20, bytes).ok());
                EXPECT_EQ(bytes, text_);
                struct stat target {};
                ASSERT_EQ(::stat(exported.c_str(), &target), 0);
                EXPECT_EQ(target.st_mode & 07777, 0640u) << "keeps its mode";
            }
            if (!S_ISREG(st.st_mode)) {
                EXPECT_EQ(shape(exported), exportBefore) << "stays what it was";
            }
        }
        if (exportReader >= 0) ::close(exportReader);
        fs::remove_all(ini);
        fs::remove_all(exported);
        fs::remove(at("target.txt"));
    }
    // No temporary was left behind anywhere.
    for (const auto& e : fs::directory_iterator(dir_))
        EXPECT_TRUE(e.path().filename() == "registry.db" || e.path().filename().string().rfind("registry.db-", 0) == 0)
            << e.path();
}

// The tests' switch reaches a whole program through its environment: the export fails for
// lack of space, says so, and the file it would have replaced stays whole.
TEST_F(Writers, ZelregExportIntoAFullDiskKeepsTheOldFile) {
    const std::string file = at("settings.reg");
    {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "old", 3), 3);
        ::close(fd);
    }
    EXPECT_EQ(Export({file}, {"ZEL_FILES_NOSPACE_AFTER=10"}), 1);
    EXPECT_EQ(err_, "zelreg: cannot write " + file + ": " + std::strerror(ENOSPC) + "\n");
    std::string bytes;
    ASSERT_TRUE(zel::files::readRegularFile(file, 100, bytes).ok());
    EXPECT_EQ(bytes, "old");
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_))
        if (e.path().filename().string().rfind("registry.db", 0) != 0) ++entries;
    EXPECT_EQ(entries, 1) << "no temporary left";

    EXPECT_EQ(Export({file}, {"ZEL_FILES_NOSPACE_AFTER=100000"}), 0) << err_;
    ASSERT_TRUE(zel::files::readRegularFile(file, 1 << 20, bytes).ok());
    EXPECT_EQ(bytes, text_);
}

// A name that stands for a descriptor the caller handed zelreg (a script's redirection) is
// written through that descriptor, after what the script wrote there before and before what
// it writes after: "> report" keeps the header, ">> log" the earlier log, "3> file" is
// reached as /dev/fd/3; spelled /dev/stdout, /proc/self/fd/1 or a link to it, and through a
// pipe as well.
TEST_F(Writers, ZelregExportToTheCallersDescriptorKeepsWhatCameBeforeAndAfter) {
    ASSERT_EQ(::symlink("/proc/self/fd/1", at("to-stdout.reg").c_str()), 0);
    const std::string run = "\"$1\" --registry \"$2\" export \"$3\"";
    struct Case {
        const char* name;
        std::string script;  // $4 is the report
        std::string before;  // what the report held before the script ran
    };
    const Case cases[] = {
        {"/dev/stdout", "{ echo HEADER; " + run + " /dev/stdout; echo FOOTER; } > \"$4\"", ""},
        {"/dev/stderr", "{ echo HEADER >&2; " + run + " /dev/stderr; echo FOOTER >&2; } 2> \"$4\"", ""},
        {"/proc/self/fd/1", "{ echo HEADER; " + run + " /proc/self/fd/1; echo FOOTER; } > \"$4\"", ""},
        {"a link to /proc/self/fd/1", "{ echo HEADER; " + run + " \"$(dirname \"$4\")/to-stdout.reg\"; echo FOOTER; } > \"$4\"", ""},
        {"/dev/fd/3 passed by the shell", "{ echo HEADER >&3; " + run + " /dev/fd/3; echo FOOTER >&3; } 3> \"$4\"", ""},
        {">> log", "{ echo HEADER; " + run + " /dev/stdout; echo FOOTER; } >> \"$4\"", "EARLIER\n"},
        {"a pipe", "{ echo HEADER; " + run + " /dev/stdout; echo FOOTER; } | cat > \"$4\"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string report = at("report.txt");
        {
            const int fd = ::open(report.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::write(fd, c.before.data(), c.before.size()), static_cast<ssize_t>(c.before.size()));
            ::close(fd);
        }
        EXPECT_EQ(Shell(c.script, report), 0) << err_;
        EXPECT_EQ(err_, "");
        EXPECT_EQ(Read(report), c.before + "HEADER\n" + text_ + "FOOTER\n");
    }
    EXPECT_TRUE(fs::is_symlink(at("to-stdout.reg")));
}

// A descriptor zelreg opened itself (the store, its journal) is not the caller's: every
// /dev/fd/N that is not one the caller passed is refused, and the store stays as it was.
TEST_F(Writers, ZelregExportToADescriptorOfItsOwnIsRefusedAndTheStoreUnchanged) {
    const std::string before = Read(store_);
    int refusedAsOwn = 0;
    for (int n = 3; n < 16; ++n) {
        const std::string name = "/dev/fd/" + std::to_string(n);
        SCOPED_TRACE(name);
        // Started with its standard descriptors only.
        const std::string errors = at("errors");
        const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int out = ::open(at("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const pid_t pid = Spawn({zelreg_, "--registry", store_, "export", kKey, name}, {{1, out}, {2, err}});
        ::close(err);
        ::close(out);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
        err_ = Read(errors);
        if (err_ == "zelreg: cannot write " + name + ": it is an open file of the program, not a file of its own\n")
            ++refusedAsOwn;
        else
            EXPECT_EQ(err_, "zelreg: cannot write " + name + ": " + std::strerror(EBADF) + "\n") << "not open";
        EXPECT_EQ(Read(at("out")), "");
        EXPECT_EQ(Read(store_), before) << "the store keeps its bytes";
    }
    EXPECT_GE(refusedAsOwn, 1) << "the store's own descriptor is among them";
    std::shared_ptr<zel::Registry> reg;
    ASSERT_EQ(zel::Registry::Open(store_, reg), zel::ERROR_SUCCESS);
    zel::RegKey key;
    ASSERT_EQ(key.Open(zel::RegKey::Root(reg, zel::HKEY_CURRENT_USER), "Software\\Vellmar\\Writers"), zel::ERROR_SUCCESS);
    std::string folder;
    EXPECT_EQ(key.GetString("Folder", folder), zel::ERROR_SUCCESS);
    EXPECT_EQ(folder, "/home/someone/Pictures");
}

// The tests' switch puts a node at the name after zelreg looked at it and before its new file
// takes the name: a named pipe, a device made here and a link all survive, and the export
// says what it met. (The device row is skipped where device nodes cannot be made.)
TEST_F(Writers, ZelregExportNeverReplacesWhatIsPutAtTheNameMeanwhile) {
    struct Case {
        const char* name;
        std::function<bool(const std::string&)> make;
        const char* reason;
    };
    const Case cases[] = {
        {"named pipe", [](const std::string& p) { return ::mkfifo(p.c_str(), 0600) == 0; }, "it is a named pipe, not a file"},
        {"device", [](const std::string& p) { return zel::testing::makeDeviceNode(p); }, "it is a device, not a file"},
        {"link", [&](const std::string& p) { return ::symlink(at("elsewhere.txt").c_str(), p.c_str()) == 0; },
         "it is a symbolic link, not a file"},
    };
    // Where the link leads: a file of the test's own, which keeps its bytes.
    {
        const int fd = ::open(at("elsewhere.txt").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_EQ(::write(fd, "elsewhere", 9), 9);
        ::close(fd);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = at("settings.reg"), side = at("side");
        {
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ASSERT_GE(fd, 0);
            ::close(fd);
        }
        if (!c.make(side)) {
            zel::testing::skipRow(c.name, std::string("cannot be made here: ") + std::strerror(errno));
            fs::remove(file);
            continue;
        }
        const std::string made = shape(side);
        EXPECT_EQ(Export({file}, {"ZEL_FILES_SWAP_BEFORE_PLACE=" + side}), 1);
        EXPECT_EQ(err_, "zelreg: cannot write " + file + ": " + c.reason + "\n");
        EXPECT_EQ(shape(file), made) << "what was put at the name is still there";
        fs::remove(file);
        int others = 0;
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().filename().string().rfind("registry.db", 0) != 0 && e.path().filename() != "elsewhere.txt")
                ++others;
        EXPECT_EQ(others, 0) << "no temporary is left";
        EXPECT_EQ(Read(at("elsewhere.txt")), "elsewhere");
    }
}

// Whoever runs the export, root too: a replaced file of another user keeps its owner, group
// and mode; a read-only file (0444) is refused and kept; a file with two names gets the export
// under the name given while the other name keeps the old file.
TEST_F(Writers, ZelregExportKeepsOwnerAndModeRefusesReadOnlyAndLeavesOtherNames) {
    const bool root = ::geteuid() == 0;
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    struct Case {
        const char* name;
        mode_t mode;
        uid_t owner;  // 0: the test's own user
        const char* refusal;
    };
    const Case cases[] = {
        {"another user's file", 0664, 4242, ""},
        {"read-only file", 0444, 0, "it is read-only"},
        {"another user's read-only file", 0444, 4242, "it is read-only"},
        {"file with two names", 0640, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.owner && !root) {
            zel::testing::skipRow(c.name, "a file of another owner needs root (chown to uid 4242)");
            continue;
        }
        const std::string file = at("settings.reg"), second = at("second-name.reg");
        {
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ASSERT_EQ(::write(fd, "old", 3), 3);
            ::close(fd);
        }
        const uid_t owner = c.owner ? c.owner : ::geteuid();
        const gid_t group = c.owner ? static_cast<gid_t>(c.owner) : ::getegid();
        ASSERT_EQ(::chown(file.c_str(), owner, group), 0);
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        ASSERT_EQ(::link(file.c_str(), second.c_str()), 0);
        const int rc = Export({file});
        if (*c.refusal) {
            EXPECT_EQ(rc, 1);
            EXPECT_EQ(err_, "zelreg: cannot write " + file + ": " + c.refusal + "\n");
            EXPECT_EQ(Read(file), "old");
        } else {
            EXPECT_EQ(rc, 0) << err_;
            EXPECT_EQ(Read(file), text_);
        }
        EXPECT_EQ(Read(second), "old") << "the other name keeps the old file";
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, owner);
        EXPECT_EQ(st.st_gid, group);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        ::chmod(file.c_str(), 0600);
        fs::remove(file);
        fs::remove(second);
    }
}

// The CPU time a process has spent so far, in seconds.
double CpuSeconds(pid_t pid) {
    std::string stat;
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return -1;
    stat = readAll(fd);
    ::close(fd);
    // utime and stime: the 12th and 13th fields after the command's closing parenthesis.
    std::size_t at = stat.rfind(')') + 2;
    for (int field = 0; field < 11; ++field) at = stat.find(' ', at) + 1;
    const unsigned long long user = std::strtoull(stat.c_str() + at, nullptr, 10);
    at = stat.find(' ', at) + 1;
    const unsigned long long system = std::strtoull(stat.c_str() + at, nullptr, 10);
    return double(user + system) / double(::sysconf(_SC_CLK_TCK));
}

// Whether process `pid` is asleep in the kernel in a call that waits without end for its
// output: a blocking write, or a poll with no time limit. A writer that retries a full
// non-blocking pipe is never seen so, however the machine schedules it.
bool WaitsForItsOutput(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/syscall";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const std::string line = readAll(fd);
    ::close(fd);
    // "number arg1 arg2 ... sp pc", or "running".
    char* end = nullptr;
    const long number = std::strtol(line.c_str(), &end, 10);
    if (end == line.c_str()) return false;
    unsigned long long args[3] = {};
    for (unsigned long long& arg : args) arg = std::strtoull(end, &end, 16);
    if (number == SYS_write) return true;
#ifdef SYS_poll
    if (number == SYS_poll) return static_cast<int>(args[2]) < 0;  // a negative timeout: none
#endif
    if (number == SYS_ppoll) return args[2] == 0;  // no timespec: no time limit
    return false;
}

// A key of 20,000 values is exported in one pass: into a file in well under a second of CPU
// more than the same export of the key with one value (the program's start and the store's
// opening are not the export's cost); into a named pipe and into the caller's non-blocking pipe
// whose readers stop, the exports wait in the kernel for their readers without spending time,
// and each arrives whole once read.
TEST_F(Writers, ALargeExportCostsLittleAndWaitsForAStoppedReaderWithoutSpinning) {
    const int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // The processor time of the whole run of an export into FILE.
    const auto exportSeconds = [&](const std::string& file) {
        const pid_t pid = Spawn({zelreg_, "--registry", store_, "export", kKey, file}, {{1, devnull}, {2, devnull}});
        int status = 0;
        rusage usage{};
        EXPECT_EQ(::wait4(pid, &status, 0, &usage), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
    };
    const auto fill = [&](int values) {
        std::shared_ptr<zel::Registry> reg;
        ASSERT_EQ(zel::Registry::Open(store_, reg), zel::ERROR_SUCCESS);
        ASSERT_EQ(reg->Transaction([&]() -> long {
            zel::RegKey key;
            long rc = key.Open(zel::RegKey::Root(reg, zel::HKEY_CURRENT_USER), "Software\\Vellmar\\Writers", zel::KEY_ALL_ACCESS);
            for (int i = 0; i < values && rc == zel::ERROR_SUCCESS; ++i)
                rc = key.SetString("Value " + std::to_string(i), "Picture folder number " + std::to_string(i));
            return rc;
        }),
                  zel::ERROR_SUCCESS);
    };
    ASSERT_NO_FATAL_FAILURE(fill(1));
    const double one = exportSeconds(at("one.reg"));
    ASSERT_NO_FATAL_FAILURE(fill(20000));
    // Into a regular file: the whole run's CPU time, less the export of one value.
    const std::string file = at("large.reg");
    const double large = exportSeconds(file);
    EXPECT_LT(large - one, 1.0) << "seconds of CPU for the export of 20,000 values into a file (" << large
                                << ") over the export of one (" << one << ")";
    const std::string whole = Read(file);
    ASSERT_GT(whole.size(), 20000u * 40);
    EXPECT_NE(whole.find("\"Value 19999\"=\"Picture folder number 19999\"\n"), std::string::npos);

    // Into pipes whose readers stop: a named pipe, and the caller's pipe made non-blocking.
    struct Reader {
        const char* name;
        pid_t pid = -1;
        int fd = -1;
        std::string got;
    };
    Reader readers[2] = {{"named pipe", -1, -1, {}}, {"the caller's non-blocking pipe as /dev/stdout", -1, -1, {}}};
    const std::string fifo = at("pipe.reg");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    readers[0].fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(readers[0].fd, 0);
    readers[0].pid = Spawn({zelreg_, "--registry", store_, "export", kKey, fifo}, {{1, devnull}, {2, devnull}});
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    ::fcntl(out[1], F_SETFL, O_NONBLOCK);
    readers[1].fd = out[0];
    readers[1].pid = Spawn({zelreg_, "--registry", store_, "export", kKey, "/dev/stdout"}, {{1, out[1]}, {2, devnull}});
    ::close(out[1]);
    // Each has begun to write once its first bytes arrive; then nobody reads until it waits.
    for (Reader& r : readers) {
        pollfd p{r.fd, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 60000), 1) << r.name;
        char buf[4096];
        const ssize_t n = ::read(r.fd, buf, sizeof buf);
        ASSERT_GT(n, 0) << r.name;
        r.got.assign(buf, static_cast<std::size_t>(n));
    }
    // Once the pipe is full the writer must go to sleep in the kernel until its reader comes
    // back; the CPU it spends from its first bytes to then is the filling of one pipe.
    for (Reader& r : readers) {
        const double before = CpuSeconds(r.pid);
        bool waits = false;
        for (int look = 0; look < 6000 && !(waits = WaitsForItsOutput(r.pid)); ++look) {
            pollfd none{-1, 0, 0};
            ::poll(&none, 0, 10);
        }
        EXPECT_TRUE(waits) << r.name << ": never seen waiting for its reader in a minute";
        EXPECT_LT(CpuSeconds(r.pid) - before, 0.2) << r.name << ": seconds of CPU until it waits";
    }
    for (Reader& r : readers) {
        ::fcntl(r.fd, F_SETFL, 0);
        r.got += readAll(r.fd);
        ::close(r.fd);
        int status = 0;
        ASSERT_EQ(::waitpid(r.pid, &status, 0), r.pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << r.name;
        EXPECT_EQ(r.got, whole) << r.name << ": arrives whole";
    }
    ::close(devnull);
}

// A pipe whose reader has left: zelreg says so in one line and ends with 1, whether it writes
// its standard output itself ("-") or through the writer (/dev/stdout), never killed by SIGPIPE.
TEST_F(Writers, ZelregExportIntoAPipeWhoseReaderLeftSaysSoAndEndsWithOne) {
    struct Case {
        const char* output;
        std::string line;
    };
    const Case cases[] = {
        {"-", "zelreg: cannot write the standard output\n"},
        {"/dev/stdout", std::string("zelreg: cannot write /dev/stdout: ") + std::strerror(EPIPE) + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        int out[2], err[2];
        ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
        ::close(out[0]);  // the reader has left before the first byte
        const pid_t pid = Spawn({zelreg_, "--registry", store_, "export", kKey, c.output}, {{1, out[1]}, {2, err[1]}});
        ::close(out[1]);
        ::close(err[1]);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        const std::string said = readAll(err[0]);
        ::close(err[0]);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(said, c.line);
    }
}

// The writers' list (user-file-writers.txt): zelreg's export and the INI writer save a file a
// user names through the whole-file writer.
class UserFileWriter : public Writers {
protected:
    // The second user's rows export from a store of that user's own (a store is opened only by
    // its owner), beside the files it saves.
    void MakeTheirStore() {
        std::shared_ptr<zel::Registry> reg;
        ASSERT_EQ(zel::Registry::Open(theirStore_, reg), zel::ERROR_SUCCESS);
        zel::RegKey key;
        ASSERT_EQ(key.Create(zel::RegKey::Root(reg, zel::HKEY_CURRENT_USER), "Software\\Vellmar\\Writers"),
                  zel::ERROR_SUCCESS);
        ASSERT_EQ(key.SetString("Folder", "/home/someone/Pictures"), zel::ERROR_SUCCESS);
        if (::geteuid() == 0) {
            ASSERT_EQ(::chmod(theirs_.path().c_str(), 0700), 0);
            ASSERT_EQ(::chown(theirs_.path().c_str(), zel::testing::kSecondUid, zel::testing::kSecondGid), 0);
            for (const auto& e : fs::directory_iterator(theirs_.path()))
                ASSERT_EQ(::chown(e.path().c_str(), zel::testing::kSecondUid, zel::testing::kSecondGid), 0);
        }
    }

    zel::testing::BuildFolder theirs_{"writer-zelreg-store"};
    const std::string theirStore_ = theirs_.at("registry.db");
};

TEST_F(UserFileWriter, ZelregExport) {
    zel::testing::BuildFolder folder("writer-zelreg");
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    ASSERT_NO_FATAL_FAILURE(MakeTheirStore());
    zel::testing::expectSavedThroughTheWriter(
        folder, "settings.reg", [](const std::string& p) { zel::testing::putFile(p, "old export"); },
        [&](const std::string& path, const std::string& node) {
            std::vector<std::string> swap;
            if (!node.empty()) swap.push_back("ZEL_FILES_SWAP_BEFORE_PLACE=" + node);
            if (::geteuid() == zel::testing::kSecondUid) store_ = theirStore_;
            EXPECT_EQ(Export({path}, swap), node.empty() ? 0 : 1) << err_;
        });
}

// The owner rule's table (testing/FileFixtures.h) through `zelreg export KEY FILE`: root's
// files in a shared folder are saved by a member of the group (the export in them); an owner
// without an account is named in zelreg's one line, with exit 1.
TEST_F(UserFileWriter, ZelregExportKeepsTheOwnerRule) {
    zel::testing::BuildFolder folder("writer-zelreg-owner");
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    ASSERT_NO_FATAL_FAILURE(MakeTheirStore());
    store_ = theirStore_;
    zel::testing::expectOwnerRule(
        folder, "settings.reg", [](const std::string& p) { zel::testing::putFile(p, "old export"); }, text_,
        [&](const std::string& path) {
            const int code = Export({path});
            if (code == 0 && err_.empty()) return std::string();
            return "exit " + std::to_string(code) + ": " + err_;
        },
        [](const std::string& path, const std::string& reason) {
            return "exit 1: zelreg: cannot write " + path + ": " + reason + "\n";
        });
}

// `zelreg export KEY FILE` over a file the system refuses for a rule of the writer's: marked
// immutable or append-only (chattr), or another user's in a sticky folder (saved by the second
// user, from its own store): zelreg's one line names the writer's reason, exit 1, the file as
// it was.
TEST_F(UserFileWriter, ZelregExportNamesEachRefusal) {
    zel::testing::BuildFolder folder("writer-zelreg-refusals");
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    ASSERT_NO_FATAL_FAILURE(MakeTheirStore());
    zel::testing::expectRefusalsNamed(
        folder, "settings.reg", [](const std::string& p) { zel::testing::putFile(p, "old export"); },
        [&](const std::string& path) {
            if (::geteuid() == zel::testing::kSecondUid) store_ = theirStore_;
            const int code = Export({path});
            if (code == 0 && err_.empty()) return std::string();
            return "exit " + std::to_string(code) + ": " + err_;
        },
        [](const std::string& path, const std::string& reason) {
            return "exit 1: zelreg: cannot write " + path + ": " + reason + "\n";
        });
}

TEST_F(UserFileWriter, IniWriter) {
    zel::testing::BuildFolder folder("writer-ini");
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    zel::testing::expectSavedThroughTheWriter(
        folder, "camera.ini", [](const std::string& p) { zel::testing::putFile(p, "[Camera]\r\nFolder=old\r\n"); },
        [](const std::string& path, const std::string& node) {
            zel::files::setSwapBeforePlace(node);
            zel::ZelIniFile file(path);
            EXPECT_EQ(file.writeString("Camera", "Folder", "/home/someone/Pictures"), node.empty());
            zel::files::setSwapBeforePlace("");
        });
}

}  // namespace
