// The suite's writers of whole files on every kind of name: the INI writer (a file the program
// keeps) refuses whatever is not a regular file, with its message, and leaves it as it was;
// `zelreg export KEY FILE` (a command-line output) also feeds a named pipe's reader and a
// character device, and refuses a pipe that nobody reads at once. A link stays a link.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "files/RegularFile.h"
#include "inifile/ZelIniFile.h"
#include "registry/RegKey.h"
#include "registry/Registry.h"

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
        char tmpl[] = "/tmp/writers-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        store_ = dir_ + "/registry.db";
        std::shared_ptr<zel::Registry> reg;
        ASSERT_EQ(zel::Registry::Open(store_, reg), zel::ERROR_SUCCESS);
        zel::RegKey key;
        ASSERT_EQ(key.Create(zel::RegKey::Root(reg, zel::HKEY_CURRENT_USER), "Software\\Vellmar\\Writers"),
                  zel::ERROR_SUCCESS);
        ASSERT_EQ(key.SetString("Folder", "/home/someone/Pictures"), zel::ERROR_SUCCESS);
        const char* build = std::getenv("ZEL_BUILD_DIR");
        zelreg_ = std::string(build ? build : ".") + "/bin/zelreg";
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
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        env.insert(env.end(), extra.begin(), extra.end());
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        int out[2], err[2];
        EXPECT_EQ(::pipe(out), 0);
        EXPECT_EQ(::pipe(err), 0);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_adddup2(&fa, err[1], 2);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        posix_spawn_file_actions_addclose(&fa, err[0]);
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, zelreg_.c_str(), &fa, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&fa);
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
         // right to make or use device nodes in this folder the case is skipped.
         if (::mknod(p.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) != 0) return false;
         const int fd = ::open(p.c_str(), O_WRONLY);
         if (fd < 0) return false;
         ::close(fd);
         return true;
     },
     "it is a device, not a file", ""},
    {"link to the standard output",
     [](const std::string& p, const std::string&) { return ::symlink("/proc/self/fd/1", p.c_str()) == 0; },
     "it is a named pipe, not a file", ""},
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
};

TEST_F(Writers, EveryKindOfNameThroughTheIniWriterAndZelregExport) {
    for (const NameCase& c : kNames) {
        SCOPED_TRACE(c.name);
        const std::string ini = at("ini"), exported = at("exported");
        g_reader = -1;
        if (!c.make(ini, dir_)) {
            std::printf("[ SKIPPED  ] %s: cannot be made here (%s)\n", c.name, std::strerror(errno));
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

}  // namespace
