// The settings store stays the user's own and private, with every program of the suite as it
// starts: a store the user may not write (no write bit for its owner, also for a program run
// as root) and a store or empty file of another user are refused with their reason and left
// as they are, in bytes, mode and owner; a store that others could read is made private
// before a journal beside it holds anything, so no -wal or -shm file is ever readable by more
// people than the store itself, also journals that another program's connection keeps; and in
// a folder everybody may write, journals another user makes in the moment before SQLite opens
// them never receive the store's data.
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iostream>

#include "RefusedStores.h"
#include "StoreLocks.h"
#include "StorePrograms.h"
#include "testing/FileFixtures.h"
#include "testing/MeasuredRun.h"
#include "testing/Skip.h"
#include "testing/CtestEnvironment.h"

using namespace zel::storetest;

namespace {

TEST(PrivateStorePrograms, EveryProgramLeavesAReadOnlyOrAnotherUsersStoreAsItIs) {
    const bool root = ::geteuid() == 0;
    const uid_t other = root ? UnusedId() : 0;
    if (root) {
        ASSERT_NE(other, 0u) << "no unused user id";
    }
    for (const ForeignStore& store : ForeignStores()) {
        if (store.needsRoot && !root) {
            zel::testing::skipRow(store.name, "needs a second user, which only root can act as");
            continue;
        }
        // Not read, so not called damaged: nothing tells the user to move it away.
        ExpectEveryProgramRefuses(store.name, [&](const std::string& path) { store.make(path, other); },
                                  store.ReasonFor(other) + ")", false);
    }
}

// Watches a store's folder while a program runs and, at every change there, compares the
// modes of the store and its journals (the store first: it only ever narrows, so a journal
// looked at afterwards is never compared with an older, wider store).
class ModeWatch {
public:
    explicit ModeWatch(const std::string& store) : store_(store) {
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        EXPECT_GE(fd_, 0);
        EXPECT_GE(::inotify_add_watch(fd_, store.substr(0, store.find_last_of('/')).c_str(),
                                      IN_CREATE | IN_ATTRIB | IN_MODIFY | IN_OPEN | IN_CLOSE | IN_MOVED_TO),
                  0);
        Look();
    }
    ~ModeWatch() { ::close(fd_); }
    int fd() const { return fd_; }

    // Takes the pending events and looks at the files once.
    void Take() {
        char buf[8192];
        while (::read(fd_, buf, sizeof buf) > 0) {
        }
        Look();
    }

    std::vector<std::string> wider;  // what was seen wider than the store
    int journalsSeen = 0;            // looks that found a journal there

private:
    void Look() {
        struct stat st {};
        if (::stat(store_.c_str(), &st) != 0) return;
        const mode_t store = st.st_mode & 0777;
        for (const char* suffix : {"-wal", "-shm"}) {
            struct stat js {};
            if (::stat((store_ + suffix).c_str(), &js) != 0) continue;
            ++journalsSeen;
            const mode_t journal = js.st_mode & 0777;
            if (journal & ~store) {
                char text[64];
                std::snprintf(text, sizeof text, "%s %03o beside a store of %03o", suffix, journal, store);
                wider.emplace_back(text);
            }
        }
    }

    std::string store_;
    int fd_ = -1;
};

// Runs `program` with the arguments on the store, watching the modes until it ends; its exit
// code.
int RunWatched(const std::string& program, const std::vector<std::string>& args, const std::string& store,
               const std::string& input, ModeWatch& watch, std::string& err) {
    int in[2], errPipe[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(errPipe, O_CLOEXEC), 0);
    const std::string path = zel::testing::buildDir() + "/bin/" + program;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(errPipe[1], 2);
        ::setenv("ZEL_REGISTRY", store.c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(path.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(errPipe[1]);
    EXPECT_EQ(::write(in[1], input.data(), input.size()), ssize_t(input.size()));
    ::close(in[1]);
    // Until its standard error ends (with the program), every change in the folder is looked at.
    for (bool open = true; open;) {
        pollfd fds[2] = {{watch.fd(), POLLIN, 0}, {errPipe[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
        if (fds[0].revents & POLLIN) watch.Take();
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char chunk[1024];
            const ssize_t n = ::read(errPipe[0], chunk, sizeof chunk);
            if (n > 0) err.append(chunk, size_t(n));
            open = n > 0 || (n < 0 && errno == EINTR);
        }
    }
    ::close(errPipe[0]);
    watch.Take();
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A store left readable by others, its journals beside it as wide, kept open by another
// program's connection (so they stay): a program that writes to it makes the journals no
// wider than the store at every moment, and all of it private in the end; the other
// connection's settings and the new ones are both there. The same with journals that a
// killed program left behind.
TEST(PrivateStorePrograms, JournalsAreNeverWiderThanTheStoreDuringARun) {
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "journals of a killed program" : "journals of a connection in use");
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const std::string path = dir.filePath("registry.db").toStdString();
        MakeStore(path);
        ::chmod(path.c_str(), 0644);
        // Another program's connection: it opens the store as it lies and writes a setting,
        // which stays in the -wal it made with the store's mode.
        sqlite3* other = nullptr;
        auto otherWrites = [&] {
            return sqlite3_open_v2(path.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                   sqlite3_exec(other, "PRAGMA wal_autocheckpoint=0; UPDATE vals SET data = X'2A000000' "
                                       "WHERE name = 'Count';",
                                nullptr, nullptr, nullptr) == SQLITE_OK;
        };
        if (killed) {
            const pid_t pid = ::fork();
            if (pid == 0) ::_exit(otherWrites() ? 0 : 1);  // without closing: the journals stay
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        } else {
            ASSERT_TRUE(otherWrites()) << sqlite3_errmsg(other);
        }
        for (const char* suffix : {"-wal", "-shm"}) {
            ASSERT_EQ(::chmod((path + suffix).c_str(), 0644), 0) << suffix;
        }

        ModeWatch watch(path);
        std::string err;
        const std::string text = "Vellmar Registry Export 1.0\n\n[HKEY_CURRENT_USER\\Software\\Vellmar\\Probe]\n"
                                 "\"Secret\"=\"kept private\"\n";
        EXPECT_EQ(RunWatched("zelreg", {"import"}, path, text, watch, err), 0) << err;
        EXPECT_TRUE(watch.wider.empty()) << ::testing::PrintToString(watch.wider);
        EXPECT_GT(watch.journalsSeen, 0);
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        if (!killed) {
            for (const char* suffix : {"-wal", "-shm"}) {
                ASSERT_EQ(::stat((path + suffix).c_str(), &st), 0) << suffix;
                EXPECT_EQ(st.st_mode & 0777, 0600u) << suffix;
            }
            sqlite3_close_v2(other);
        }

        std::shared_ptr<zel::Registry> reg;
        ASSERT_EQ(zel::Registry::Open(path, reg), zel::ERROR_SUCCESS) << zel::Registry::LastErrorText();
        zel::RegKey k;
        uint32_t count = 0;
        std::string secret;
        ASSERT_EQ(k.Open(zel::RegKey::Root(reg, zel::HKEY_CURRENT_USER), "Software\\Vellmar\\Framewick\\1.5"),
                  zel::ERROR_SUCCESS);
        EXPECT_EQ(k.GetDWord("Count", count), zel::ERROR_SUCCESS);
        EXPECT_EQ(count, 42u) << "the other connection's setting";
        ASSERT_EQ(k.Open(zel::RegKey::Root(reg, zel::HKEY_CURRENT_USER), "Software\\Vellmar\\Probe"),
                  zel::ERROR_SUCCESS);
        EXPECT_EQ(k.GetString("Secret", secret), zel::ERROR_SUCCESS);
        EXPECT_EQ(secret, "kept private");
    }
}

// Runs `argv` as the user `id` (user and group, no other groups) through setpriv; its exit
// code.
int RunAsUser(uid_t id, const std::vector<std::string>& command) {
    std::vector<std::string> args = {"/usr/bin/setpriv", "--reuid=" + std::to_string(id),
                                      "--regid=" + std::to_string(id), "--clear-groups", "--"};
    args.insert(args.end(), command.begin(), command.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// In a folder everybody may write (sticky, as /tmp), a second user keeps making the store's
// journals (0666) to catch its pages. The tests' switch holds zelreg import in the moment
// between its look at the store and SQLite's open, and the second user makes them right then,
// every round, for a new store and an existing one: the import refuses the store, naming the
// journal and its owner, and the second user's files stay empty; the store holds nothing of
// the import, and a new store the import made is removed again. With nobody in the way, the import goes through on journals of the user's own.
// (SQLite would write into another user's file there only where the kernel lets it open one:
// fs.protected_regular=0.)
TEST(PrivateStorePrograms, JournalsAnotherUserMakesJustBeforeTheOpenNeverGetTheStoresData) {
    if (::geteuid() != 0) ZEL_SKIP_CHECK() << "needs a second user, which only root can act as";
    const uid_t other = UnusedId();
    ASSERT_NE(other, 0u) << "no unused user id";
    {
        std::ifstream sysctl("/proc/sys/fs/protected_regular");
        int value = -1;
        sysctl >> value;
        RecordProperty("fs.protected_regular", value);
        if (value != 0)
            std::cout << "note: fs.protected_regular=" << value
                      << ": the kernel itself keeps SQLite out of another user's file in a sticky folder here, "
                         "so the leak cannot happen on this machine; the refusal is checked all the same\n";
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The shared folder lies where the second user can reach it, whatever the run's temporary
    // folder lets others do.
    const zel::testing::BuildFolder sharedBase("private-store-shared");
    ASSERT_FALSE(sharedBase.path().empty());
    const std::string folder = sharedBase.at("shared");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string path = folder + "/reg.db";
    MakeSharedFolder(path);
    Switchboard board(dir.filePath("switch.sock").toStdString());
    const std::string secret = "settings-secret-5e1f";
    const std::string text = "Vellmar Registry Export 1.0\n[HKEY_CURRENT_USER\\Software\\Probe]\n\"Secret\"=\"" +
                             secret + "\"\n";
    auto removeAll = [&] {
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((path + suffix).c_str());
    };
    auto runImport = [&](std::string& err) {
        QProcess zelreg;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ZEL_REGISTRY", QString::fromStdString(path));
        env.insert("ZEL_REGISTRY_TESTS_SOCKET", QString::fromStdString(board.path()));
        zelreg.setProcessEnvironment(env);
        zelreg.start(QString::fromLocal8Bit(zel::testing::buildDir().c_str()) + "/bin/zelreg", {"import"});
        EXPECT_TRUE(zelreg.waitForStarted(30000));
        zelreg.write(text.data(), qint64(text.size()));
        zelreg.closeWriteChannel();
        EXPECT_TRUE(zelreg.waitForFinished(60000));
        err = zelreg.readAllStandardError().toStdString();
        return zelreg.exitCode();
    };

    struct Round {
        const char* what;
        std::vector<std::string> made;  // the journals the second user makes
        bool existing;                  // an existing store, or a new one
    };
    const Round rounds[] = {
        {"-wal and -shm beside a new store", {"-wal", "-shm"}, false},
        {"-wal beside a new store", {"-wal"}, false},
        {"-shm beside a new store", {"-shm"}, false},
        {"-wal and -shm beside an existing store", {"-wal", "-shm"}, true},
        {"-wal beside an existing store", {"-wal"}, true},
        {"-shm beside an existing store", {"-shm"}, true},
        {"-journal beside a new store", {"-journal"}, false},
        {"-journal beside an existing store", {"-journal"}, true},
    };
    for (int repeat = 0; repeat < 3; ++repeat) {
        for (const Round& round : rounds) {
            SCOPED_TRACE(std::string(round.what) + ", round " + std::to_string(repeat));
            removeAll();
            if (round.existing) {
                MakeStore(path);
                ::chmod(folder.c_str(), 01777);
            }
            bool made = false;
            board.SetHandler([&](const std::string& event, const std::string&) {
                if (event != "checked" || made) return;
                made = true;
                std::vector<std::string> command = {"/bin/sh", "-c", "umask 0 && for f; do : > \"$f\"; done", "sh"};
                for (const std::string& suffix : round.made) command.push_back(path + suffix);
                EXPECT_EQ(RunAsUser(other, command), 0);
            });
            std::string err;
            EXPECT_EQ(runImport(err), 1) << err;
            ASSERT_TRUE(made) << "the program never stopped between its look and the open";
            // A new store the refused import made is gone again: no store, nothing to keep.
            EXPECT_EQ(err, "zelreg: The settings store " + path + " cannot be used (its journal reg.db" +
                               round.made.front() + " belongs to another user (user id " + std::to_string(other) +
                               "))." + (round.existing ? " Nothing in it was changed." : "") + "\n");
            struct stat store {};
            EXPECT_EQ(::lstat(path.c_str(), &store) == 0, round.existing);
            for (const std::string& suffix : round.made) {
                struct stat st {};
                ASSERT_EQ(::lstat((path + suffix).c_str(), &st), 0) << suffix;
                EXPECT_EQ(st.st_uid, other) << suffix;
                EXPECT_EQ(st.st_size, 0) << "the store's data went into the other user's " << suffix;
            }
            for (const char* suffix : {"", "-wal", "-shm", "-journal"})
                EXPECT_EQ(ReadAll(path + suffix).find(secret), std::string::npos) << "the secret is in " << suffix;
        }
    }

    // Nobody in the way: the import goes through, on journals of the user's own.
    board.SetHandler(nullptr);
    removeAll();
    std::string err;
    EXPECT_EQ(runImport(err), 0) << err;
    for (const char* suffix : {"-wal", "-shm"}) {
        struct stat st {};
        ASSERT_EQ(::lstat((path + suffix).c_str(), &st), 0) << suffix;
        EXPECT_EQ(st.st_uid, ::geteuid()) << suffix;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << suffix;
        EXPECT_EQ(st.st_nlink, 1u) << suffix;
    }
    std::shared_ptr<zel::Registry> reg;
    ASSERT_EQ(zel::Registry::Open(path, reg), zel::ERROR_SUCCESS) << zel::Registry::LastErrorText();
    zel::RegKey k;
    std::string value;
    ASSERT_EQ(k.Open(zel::RegKey::Root(reg, zel::HKEY_CURRENT_USER), "Software\\Probe"), zel::ERROR_SUCCESS);
    EXPECT_EQ(k.GetString("Secret", value), zel::ERROR_SUCCESS);
    EXPECT_EQ(value, secret);
}

// A database of the second user's with `marker` in it, and from it what would make another
// store hold it when SQLite meets it beside that store: a hot rollback journal (a transaction
// cut short, its pages the marker's database) or a WAL with committed frames. Made with the
// SQLite library the store links, in `dir`; the file's path.
std::string CraftJournal(const std::string& dir, const std::string& marker, bool wal) {
    const std::string db = dir + (wal ? "/crafted-for-wal.db" : "/crafted-for-journal.db");
    MakeStore(db);
    for (const char* suffix : {"-wal", "-shm", "-journal"}) ::unlink((db + suffix).c_str());
    if (!wal) RawSql(db, "PRAGMA journal_mode=DELETE;");
    RawSql(db, "UPDATE vals SET data = CAST('" + marker + "' AS BLOB) WHERE name = 'CurrentConfiguration';");
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A writer that dies in the middle: its journal stays as it was at that moment.
        sqlite3* c = nullptr;
        const std::string cut = wal ? "PRAGMA wal_autocheckpoint=0; UPDATE vals SET data = CAST('" + marker +
                                          "-in-wal' AS BLOB) WHERE name = 'CurrentConfiguration';"
                                    : "PRAGMA cache_size=5; BEGIN; UPDATE vals SET data = zeroblob(2000);"
                                      "INSERT INTO vals(key, name, folded, type, data) "
                                      "VALUES(2, 'Filler', 'filler', 3, zeroblob(1000000));";
        const bool ok = sqlite3_open_v2(db.c_str(), &c, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                        sqlite3_exec(c, cut.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string journal = db + (wal ? "-wal" : "-journal");
    struct stat st {};
    EXPECT_EQ(::stat(journal.c_str(), &st), 0) << journal;
    EXPECT_GT(st.st_size, 0) << journal;
    return journal;
}

// In a folder everybody may write (sticky, as /tmp), a second user puts a crafted hot rollback
// journal, or a WAL with committed frames, at the store's journal name in the moment after
// the program's checks and before SQLite opens it (the tests' switch holds it there): first
// as that user would (where the program made the name its own first, the kernel refuses
// that), then, where that was refused, the test itself swaps the file in (as if the name had
// been free). For a store in WAL mode and in a rollback journal mode, for a victim that is
// root and one that is not, zelreg import and export refuse the store, naming the journal and
// its owner; the store never holds the other user's marker and keeps the victim's settings.
TEST(PrivateStorePrograms, AJournalAnotherUserPutsBesideTheStoreIsNeverReadIntoIt) {
    if (::geteuid() != 0) ZEL_SKIP_CHECK() << "needs a second user, which only root can act as";
    const uid_t other = UnusedId();
    ASSERT_NE(other, 0u) << "no unused user id";
    uid_t victimId = other + 1;
    while (::getpwuid(victimId) != nullptr) ++victimId;
    // The test's folder lies where the second user and the victim can reach it (the victim's
    // program writes its output there and reaches the switch), whatever the run's temporary
    // folder lets others do.
    const zel::testing::BuildFolder dir("private-store-journal");
    ASSERT_FALSE(dir.path().empty());
    const std::string folder = dir.at("shared");
    const std::string work = dir.at("work");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(work.c_str(), 0700), 0);
    const std::string path = folder + "/reg.db";
    MakeSharedFolder(path);
    Switchboard board(dir.at("switch.sock"));
    const std::string marker = "marker-of-the-other-user-77d1";
    const std::string input = folder + "/probe.reg";
    std::ofstream(input) << "Vellmar Registry Export 1.0\n[HKEY_CURRENT_USER\\Software\\Probe]\n\"Secret\"=\"victim\"\n";
    ::chmod(input.c_str(), 0644);

    for (const bool walStore : {true, false}) {
        for (const char* planted : {"-journal", "-wal"}) {
            const std::string crafted = CraftJournal(work, marker, std::string(planted) == "-wal");
            for (const bool victimRoot : {true, false}) {
                for (const char* program : {"import", "export"}) {
                    SCOPED_TRACE(std::string(walStore ? "WAL store" : "rollback store") + ", " + planted +
                                 (victimRoot ? ", victim root, " : ", victim not root, ") + program);
                    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((path + suffix).c_str());
                    MakeStore(path);
                    ::unlink((path + "-journal").c_str());
                    if (!walStore) RawSql(path, "PRAGMA journal_mode=DELETE;");
                    const uid_t victim = victimRoot ? 0 : victimId;
                    ASSERT_EQ(::chown(path.c_str(), victim, victim), 0);
                    const std::string bait = folder + "/bait";
                    ASSERT_EQ(std::system(("cp " + crafted + " " + bait).c_str()), 0);
                    ASSERT_EQ(::chown(bait.c_str(), other, other), 0);
                    ASSERT_EQ(::chmod(bait.c_str(), 0666), 0);

                    bool put = false, asTheUser = false;
                    board.SetHandler([&](const std::string& event, const std::string&) {
                        if (event != "opening" || put) return;
                        put = true;
                        const std::string target = path + planted;
                        asTheUser = RunAsUser(other, {"/bin/mv", "-f", bait, target}) == 0;
                        if (!asTheUser) {
                            EXPECT_EQ(::rename(bait.c_str(), target.c_str()), 0) << std::strerror(errno);
                        }
                    });
                    zel::testing::RunOptions run;
                    run.environment = {"ZEL_REGISTRY=" + path, "ZEL_REGISTRY_TESTS_SOCKET=" + board.path()};
                    run.errFile = work + "/err.txt";
                    run.uid = victimRoot ? -1 : long(victimId);
                    std::vector<std::string> argv = {zel::testing::buildDir() + "/bin/zelreg", program};
                    if (std::string(program) == "import") {
                        argv.push_back(input);
                    } else {
                        argv.push_back("HKEY_CURRENT_USER\\Software");
                    }
                    const zel::testing::MeasuredRun r = zel::testing::runMeasured(argv, run);
                    ASSERT_TRUE(put) << "the program never stopped between its checks and the open: " << r.err;
                    // Only a free name lets the other user in; a name the program made first is its own.
                    EXPECT_EQ(asTheUser, !walStore && std::string(planted) == "-wal");
                    EXPECT_EQ(r.exitCode, 1) << r.err;
                    EXPECT_EQ(r.err, "zelreg: The settings store " + path + " cannot be used (its journal reg.db" +
                                         planted + " belongs to another user (user id " + std::to_string(other) +
                                         ")). Nothing in it was changed.\n");
                    const std::string store = ReadAll(path);
                    EXPECT_EQ(store.find(marker), std::string::npos) << "the other user's marker is in the store";
                    EXPECT_NE(store.find("Default"), std::string::npos) << "the victim's settings are gone";
                    EXPECT_EQ(store.find("victim"), std::string::npos);
                    struct stat st {};
                    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
                    EXPECT_EQ(st.st_uid, victim);
                    board.SetHandler(nullptr);
                    ::unlink(bait.c_str());
                }
            }
        }
    }
}

}  // namespace
