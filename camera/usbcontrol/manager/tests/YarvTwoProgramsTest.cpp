// Two programs on one camera at the same time, against the simulator daemon in strict mode:
// one captures while the other downloads every picture. Each protocol operation holds the
// device exclusively, so their packets never interleave: no protocol violation, every
// picture byte for byte, both finish. And two programs emptying the card take turns, also
// from pid namespaces of their own.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CamSimControlClient.h"
#include "CamSimProcess.h"
#include "YarvClaimWatch.h"
#include "YarvTestRegistry.h"
#include "testing/Skip.h"
#include "testing/CtestEnvironment.h"

namespace {

struct Peer {
    pid_t pid = -1;    // the process started; -1 once it has been waited for
    pid_t inner = -1;  // in a pid namespace of its own: the peer, the namespace's first process
    int out = -1;
    int gate = -1;     // started gated: a byte written here lets it begin
    int ended = -1;    // a pidfd of the process started: readable once it has ended
    std::string text;  // what it printed and was read before Finish
};

// Where no pid namespace can be made, the process started says why and exits with this.
constexpr int kNoPidNamespace = 99;

// Makes this process's children start in a pid namespace of their own, with unshare(2); where
// this process may not make one, in a user namespace of its own as well (this user mapped to root
// there). False, after saying why on standard output, when neither can be made.
bool NewPidNamespaceForChildren(const std::string& uidMap, const std::string& gidMap)
{
    const auto say = [](const std::string& text) { (void)!::write(1, text.data(), text.size()); };
    const auto put = [](const char* path, const std::string& text) {
        const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
        const bool done = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        if (fd >= 0)
            ::close(fd);
        return done;
    };
    if (::unshare(CLONE_NEWPID) == 0)
        return true;
    const std::string plain = std::strerror(errno);
    if (::unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0) {
        say("a pid namespace cannot be made here (unshare: " + plain + "), nor in a user namespace (" +
            std::strerror(errno) + ")\n");
        return false;
    }
    if (!put("/proc/self/setgroups", "deny") || !put("/proc/self/uid_map", uidMap) || !put("/proc/self/gid_map", gidMap)) {
        say(std::string("the user namespace's ids cannot be mapped: ") + std::strerror(errno) + "\n");
        return false;
    }
    return true;
}

// The peer, started with its arguments; standard output and error go to the pipe Finish reads.
// In a pid namespace of its own (`ownPidNamespace`: it is pid 1 there, as in a container) the
// process started first says "pid space <the namespace's identity>" and "host pid <the peer's
// pid here>", then the peer "pid <its pid>", in this order and before the peer runs: what the
// test needs to know of the peer is said while it cannot have ended yet. Where no namespace can
// be made, the process started says why and exits kNoPidNamespace.
Peer StartPeer(const std::vector<std::string>& arguments, bool ownPidNamespace = false, bool gated = false)
{
    std::string program = zel::testing::buildDir() + "/bin/yarv_camera_peer";
    std::vector<std::string> copy = arguments;
    std::vector<char*> argv{program.data()};
    for (auto& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string uidMap = "0 " + std::to_string(::getuid()) + " 1\n";
    const std::string gidMap = "0 " + std::to_string(::getgid()) + " 1\n";
    int out[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    int in[2] = {-1, -1};
    if (gated) {
        EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    }
    Peer peer;
    peer.pid = ::fork();
    if (peer.pid == 0) {
        // A group of its own, kept joined to its session by this test: a program the test stops
        // is never hung up because the tests' own group lost its last link to the session.
        ::setpgid(0, 0);
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        if (gated) {
            ::dup2(in[0], 0);
            ::setenv("YARV_PEER_GATE", "1", 1);
        }
        if (!ownPidNamespace) {
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        if (!NewPidNamespaceForChildren(uidMap, gidMap))
            ::_exit(kNoPidNamespace);
        // The peer starts once this process has named its namespace and its pid here (the
        // namespace can be named once its first process exists).
        int order[2];
        if (::pipe2(order, O_CLOEXEC) != 0)
            ::_exit(126);
        const pid_t inner = ::fork();
        if (inner == 0) {
            ::close(order[1]);
            char c;
            while (::read(order[0], &c, 1) < 0 && errno == EINTR) {
            }
            const std::string said = "pid " + std::to_string(::getpid()) + "\n";
            (void)!::write(1, said.data(), said.size());
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(order[0]);
        struct stat space {};
        if (inner > 0 && ::stat("/proc/self/ns/pid_for_children", &space) != 0) {
            const std::string why = std::string("the pid namespace cannot be named: ") + std::strerror(errno) + "\n";
            (void)!::write(1, why.data(), why.size());
            ::kill(inner, SIGKILL);
            ::_exit(kNoPidNamespace);
        }
        const std::string said =
            "pid space " + std::to_string(space.st_ino) + "\nhost pid " + std::to_string(inner) + "\n";
        if (inner > 0)
            (void)!::write(1, said.data(), said.size());
        ::close(order[1]);
        int status = 0;
        while (inner > 0 && ::waitpid(inner, &status, 0) < 0 && errno == EINTR) {
        }
        ::_exit(inner > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : 126);
    }
    ::close(out[1]);
    peer.out = out[0];
    if (gated) {
        ::close(in[0]);
        peer.gate = in[1];
    }
    peer.ended = static_cast<int>(::syscall(SYS_pidfd_open, peer.pid, 0));
    return peer;
}

// Waits for the peer; its exit code (128 plus the signal that ended it) and everything it
// printed.
std::pair<int, std::string> Finish(Peer& peer)
{
    std::string text = peer.text;
    char chunk[256];
    ssize_t n;
    while ((n = ::read(peer.out, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            text.append(chunk, static_cast<std::size_t>(n));
    ::close(peer.out);
    peer.out = -1;
    int status = 0;
    while (::waitpid(peer.pid, &status, 0) < 0 && errno == EINTR) {
    }
    peer.pid = -1;
    if (peer.ended >= 0)
        ::close(peer.ended);
    peer.ended = -1;
    if (peer.gate >= 0)
        ::close(peer.gate);
    peer.gate = -1;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1, text};
}

// Whether the peer's process has ended (not yet waited for).
bool HasEnded(const Peer& peer)
{
    pollfd fd{peer.ended, POLLIN, 0};
    return peer.pid > 0 && peer.ended >= 0 && ::poll(&fd, 1, 0) == 1;
}

// The two peers of a case and the folder it made, ended and removed however the case ends (a
// failed assertion returns at once): a peer still running is killed, also a stopped one. In a
// pid namespace of its own the peer is killed, the namespace's first process, which takes the
// namespace with it; the process started waits for it and then ends, so nothing outlives it.
class Case {
public:
    explicit Case(std::filesystem::path dir) : m_dir(std::move(dir)) {}
    ~Case()
    {
        for (Peer& peer : peers)
            if (peer.pid > 0) {
                ::kill(peer.inner > 0 ? peer.inner : peer.pid, SIGKILL);
                Finish(peer);
            }
        if (daemon)
            daemon->Stop();
        std::error_code error;
        std::filesystem::remove_all(m_dir, error);
    }
    Case(const Case&) = delete;
    Case& operator=(const Case&) = delete;

    // The pidfds of the peers still running, for a wait that ends when one of them ends.
    std::vector<int> Running() const
    {
        std::vector<int> fds;
        for (const Peer& peer : peers)
            if (peer.pid > 0 && peer.ended >= 0)
                fds.push_back(peer.ended);
        return fds;
    }
    // After a wait that failed: the peer that ended meanwhile, with its exit status and output,
    // or empty when both still run.
    std::string EndedPeer()
    {
        for (std::size_t i = 0; i < peers.size(); ++i)
            if (HasEnded(peers[i])) {
                auto [code, text] = Finish(peers[i]);
                return "program " + std::to_string(i + 1) + " ended with exit status " + std::to_string(code) +
                       "; it printed:\n" + text;
            }
        return {};
    }

    std::array<Peer, 2> peers;
    std::unique_ptr<camsimtest::CamSimProcess> daemon;

private:
    std::filesystem::path m_dir;
};

// The next line the peer prints (kept for Finish); empty when it ends first.
std::string ReadLine(Peer& peer)
{
    std::string line;
    char c;
    while (::read(peer.out, &c, 1) == 1) {
        peer.text += c;
        if (c == '\n')
            return line;
        line += c;
    }
    return {};
}

std::string ReadFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(YarvTwoPrograms, CaptureAndDownloadAllAtOnceNeverInterleave)
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("yarv2p-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    Case started(dir);
    std::filesystem::create_directories(dir / "no-sg");
    std::filesystem::create_directories(dir / "saved");
    yarvtest::TestRegistry registry;
    registry.SetList(zel::HKEY_CURRENT_USER, "YARV DSC");

    const int pictures = 8;
    const int captures = 8;
    started.daemon = std::make_unique<camsimtest::CamSimProcess>(
        std::vector<std::string>{"--dir", dir.string(), "--pictures", std::to_string(pictures), "--strict"});
    camsimtest::CamSimProcess& daemon = *started.daemon;
    ASSERT_EQ(daemon.FirstLine(), "ready " + dir.string());
    camsimtest::CamSimControlClient control((dir / "camsim.control").string());
    // Small data packets: a picture read is a long run of blocks for the other to cut into;
    // each capture holds its completion a little, so the two runs overlap.
    ASSERT_TRUE(control.Ask({{"cmd", "scenario"}, {"readBlock", 2048}, {"captureMs", 20}}).value("ok").toBool());

    Peer& capturing = started.peers[0] = StartPeer({"capture", dir.string(), registry.Path(), std::to_string(captures)});
    Peer& downloading = started.peers[1] =
        StartPeer({"download", dir.string(), registry.Path(), (dir / "saved").string()});
    auto [captureCode, captureText] = Finish(capturing);
    auto [downloadCode, downloadText] = Finish(downloading);
    EXPECT_EQ(captureCode, 0) << captureText;
    EXPECT_EQ(captureText, "done " + std::to_string(captures) + "\n");
    EXPECT_EQ(downloadCode, 0) << downloadText;
    // The download takes every picture there when it starts: the first ones, and as many
    // of the new ones as were taken by then.
    int downloaded = 0;
    ASSERT_EQ(std::sscanf(downloadText.c_str(), "done %d", &downloaded), 1) << downloadText;
    EXPECT_GE(downloaded, pictures);
    EXPECT_LE(downloaded, pictures + captures);

    const QJsonArray violations = control.Ask({{"cmd", "violations"}}).value("violations").toArray();
    EXPECT_TRUE(violations.isEmpty()) << QJsonDocument(violations).toJson().toStdString();
    // Pictures are only ever added, so picture k is the same now as during the download.
    for (int k = 1; k <= downloaded; ++k) {
        const QJsonObject answer = control.Ask({{"cmd", "picture"}, {"number", k}});
        ASSERT_TRUE(answer.value("ok").toBool());
        EXPECT_EQ(ReadFile(dir / "saved" / (std::to_string(k) + ".bin")),
                  QByteArray::fromBase64(answer.value("bytes").toString().toLatin1()).toStdString())
            << "picture " << k;
    }
    const QJsonObject status = control.Ask({{"cmd", "status"}});
    EXPECT_EQ(status.value("cameras").toArray().at(0).toObject().value("pictures").toInt(), pictures + captures);
}

// A program's pid as it knows it and its pid namespace: how the claim file names it.
struct Who {
    long long pid = 0;
    long long space = 0;
    pid_t here = -1;  // its pid in this test's namespace
    bool operator==(const Who& other) const { return pid == other.pid && space == other.space; }
};

// This test's own pid namespace, which a peer started without one of its own shares.
long long OwnPidSpace()
{
    struct stat info {};
    return ::stat("/proc/self/ns/pid", &info) == 0 ? static_cast<long long>(info.st_ino) : 0;
}

// Two programs emptying one card, each taking the pictures off one after the other, with one of
// them or both in a pid namespace of its own (pid 1 there, as in containers and sandboxed desktop
// programs): they see neither each other's processes nor each other's numbers, and still take
// turns. The program that gets the camera first is held at its first picture (stopped at a point
// read from the claim file) until the claim file names the other as waiting; its next picture
// then goes to the other program. Every picture is saved once, under its own name and with its
// own bytes, and the card ends empty.
TEST(YarvTwoPrograms, ProgramsInPidNamespacesOfTheirOwnTakeTurns)
{
    struct Row {
        const char* name;
        bool firstOwn;
        bool secondOwn;
    };
    const Row rows[] = {
        {"both in pid namespaces of their own", true, true},
        {"one in a pid namespace of its own, one on the host", true, false},
    };
    const int pictures = 12;
    // A check of this case's own failure road (APeerThatEndsEarlyFailsTheTakeTurnsCaseAtOnce):
    // the first program is started so that it ends at once, with its usage text.
    const bool endFirstAtOnce = std::getenv("YARV_TWO_PROGRAMS_END_FIRST_PEER") != nullptr;
    for (const Row& row : rows) {
        const std::filesystem::path dir =
            std::filesystem::temp_directory_path() / ("yarv2p-ns-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        Case started(dir);
        std::filesystem::create_directories(dir / "no-sg");
        for (const char* folder : {"a", "b"})
            std::filesystem::create_directories(dir / folder);
        yarvtest::TestRegistry registry;
        registry.SetList(zel::HKEY_CURRENT_USER, "YARV DSC");
        started.daemon = std::make_unique<camsimtest::CamSimProcess>(
            std::vector<std::string>{"--dir", dir.string(), "--pictures", std::to_string(pictures), "--strict"});
        ASSERT_EQ(started.daemon->FirstLine(), "ready " + dir.string()) << row.name;
        camsimtest::CamSimControlClient control((dir / "camsim.control").string());
        std::vector<std::string> original;
        for (int n = 1; n <= pictures; ++n)
            original.push_back(QByteArray::fromBase64(control.Ask({{"cmd", "picture"}, {"number", n}})
                                                          .value("bytes")
                                                          .toString()
                                                          .toLatin1())
                                   .toStdString());

        // Each program and how the claim file names it.
        Peer* peers = started.peers.data();
        Who who[2];
        const bool own[2] = {row.firstOwn, row.secondOwn};
        for (int i = 0; i < 2; ++i) {
            std::vector<std::string> arguments = {"take", dir.string(), registry.Path(),
                                                  (dir / (i == 0 ? "a" : "b")).string()};
            if (i == 0 && endFirstAtOnce)
                arguments.push_back("one-too-many");
            if (!own[i]) {
                peers[i] = StartPeer(arguments, false, true);
                who[i] = {peers[i].pid, OwnPidSpace(), peers[i].pid};
                continue;
            }
            // Its namespace and pids are said before it runs: a peer that ends at once (its
            // arguments refused) has named them all the same.
            peers[i] = StartPeer(arguments, true, true);
            for (int line = 0; line < 3; ++line) {
                const std::string said = ReadLine(peers[i]);
                if (said.rfind("pid space ", 0) == 0)
                    who[i].space = std::stoll(said.substr(10));
                else if (said.rfind("host pid ", 0) == 0)
                    who[i].here = peers[i].inner = static_cast<pid_t>(std::stoi(said.substr(9)));
                else if (said.rfind("pid ", 0) == 0)
                    who[i].pid = std::stoll(said.substr(4));
                else
                    break;
            }
            if (who[i].here <= 0 || who[i].space == 0 || who[i].pid == 0) {
                auto [code, text] = Finish(peers[i]);
                if (code == kNoPidNamespace)
                    ZEL_SKIP_CHECK() << text;
                FAIL() << row.name << ": program " << i + 1 << " ended with exit status " << code
                       << " before it named its pid; it printed:\n" << text;
            }
            EXPECT_EQ(who[i].pid, 1) << row.name;
        }
        ASSERT_NE(who[0].space, 0) << row.name;
        // Two namespaces have two identities while they last; the namespace of a program that
        // ended may hand its identity on to one made after it, so such a program is said first.
        // (A namespace lasts while the process that made it runs.)
        if (row.firstOwn && row.secondOwn && who[0].space == who[1].space) {
            const std::string ended = started.EndedPeer();
            FAIL() << row.name << ": "
                   << (ended.empty() ? std::string("the two pid namespaces have one identity") : ended);
        }
        // Both begin once both have found and opened the camera: started alone, the first could
        // empty the card before the second found it, and no claim would be there to look at.
        for (int i = 0; i < 2; ++i)
            if (ReadLine(peers[i]) != "ready") {
                auto [code, text] = Finish(peers[i]);
                FAIL() << row.name << ": program " << i + 1 << " ended with exit status " << code
                       << " before it was ready; it printed:\n" << text;
            }
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(::write(peers[i].gate, "g", 1), 1) << row.name;
            ::close(peers[i].gate);
            peers[i].gate = -1;
        }

        // The first to hold the camera is stopped outside an operation (the test holds the
        // device's lock while it looks and stops it), until the other has waited for it. A
        // program that ends meanwhile ends the case at once, with what it said.
        const std::string claim = (dir / "yarv0.claim").string();
        const int lock = ::open((dir / "yarv0.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        ASSERT_GE(lock, 0);
        int holder = -1;
        std::size_t held = 0;  // the card's picture the holder has selected, by its place on the card
        while (holder < 0) {
            if (!yarvtest::WaitForClaim(
                    claim, [](const std::optional<YarvClaimRecord>& r) { return r && r->pid != 0; }, 120000,
                    started.Running())) {
                ::close(lock);
                const std::string ended = started.EndedPeer();
                FAIL() << row.name << ": "
                       << (ended.empty() ? std::string("no program took the claim within 120 s") : ended);
            }
            ASSERT_EQ(::flock(lock, LOCK_EX), 0);
            const std::optional<YarvClaimRecord> record = yarvtest::ReadClaimRecord(claim);
            for (int i = 0; i < 2; ++i) {
                if (record && who[i] == Who{record->pid, record->pidSpace})
                    holder = i;
            }
            if (holder >= 0) {
                ASSERT_EQ(::kill(who[holder].here, SIGSTOP), 0);
                const std::string bytes = QByteArray::fromBase64(control.Ask({{"cmd", "picture"}, {"number", 1}})
                                                                     .value("bytes")
                                                                     .toString()
                                                                     .toLatin1())
                                              .toStdString();
                held = static_cast<std::size_t>(std::find(original.begin(), original.end(), bytes) - original.begin());
            }
            ::flock(lock, LOCK_UN);
        }
        const Who& other = who[1 - holder];
        const bool waited = yarvtest::WaitForClaim(
            claim,
            [&](const std::optional<YarvClaimRecord>& r) { return r && Who{r->waiter, r->waiterSpace} == other; },
            120000, started.Running());
        ::kill(who[holder].here, SIGCONT);
        ::close(lock);
        if (!waited) {
            const std::string ended = started.EndedPeer();
            FAIL() << row.name << ": "
                   << (ended.empty() ? std::string("the claim file never named the other program as waiting") : ended);
        }

        auto [firstCode, firstText] = Finish(peers[0]);
        auto [secondCode, secondText] = Finish(peers[1]);
        EXPECT_EQ(firstCode, 0) << row.name << ": " << firstText;
        EXPECT_EQ(secondCode, 0) << row.name << ": " << secondText;

        // Every picture once, with its own bytes; the card is empty; the picture after the one
        // the holder was stopped at went to the program that waited.
        std::multiset<std::string> saved;
        std::map<std::string, int> folderOf;
        for (int i = 0; i < 2; ++i)
            for (const auto& entry : std::filesystem::directory_iterator(dir / (i == 0 ? "a" : "b"))) {
                saved.insert(ReadFile(entry.path()));
                folderOf[ReadFile(entry.path())] = i;
            }
        EXPECT_EQ(saved, std::multiset<std::string>(original.begin(), original.end())) << row.name;
        ASSERT_LT(held + 1, original.size()) << row.name;
        EXPECT_EQ(folderOf[original[held]], holder) << row.name;
        EXPECT_EQ(folderOf[original[held + 1]], 1 - holder) << row.name << ": the waiting program did not get its turn";
        EXPECT_EQ(control.Ask({{"cmd", "status"}}).value("cameras").toArray().at(0).toObject().value("pictures").toInt(),
                  0)
            << row.name;
        const QJsonArray violations = control.Ask({{"cmd", "violations"}}).value("violations").toArray();
        EXPECT_TRUE(violations.isEmpty()) << QJsonDocument(violations).toJson().toStdString();
    }
}

// The processes whose parent is this one: what a program it started left behind once this
// process took them over as their subreaper.
std::vector<pid_t> ChildrenOfThisProcess()
{
    std::vector<pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        char state = 0;
        long parent = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &parent) == 2 && parent == ::getpid())
            children.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return children;
}

// The take-turns case when one of its programs ends early (started with one argument too many,
// it prints its usage and ends): the case fails at once (long before its wait for the claim
// would give up) with that program's exit status and what it printed, and leaves neither a
// process (the other program, the simulator, a pid namespace's first process) nor its folder.
// The case runs as a child of this test, which takes over whatever it leaves as subreaper.
TEST(YarvTwoPrograms, APeerThatEndsEarlyFailsTheTakeTurnsCaseAtOnce)
{
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    const auto started = std::chrono::steady_clock::now();
    const pid_t run = ::fork();
    if (run == 0) {
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::setenv("YARV_TWO_PROGRAMS_END_FIRST_PEER", "1", 1);
        ::execl("/proc/self/exe", "yarv_two_programs_test",
                "--gtest_filter=YarvTwoPrograms.ProgramsInPidNamespacesOfTheirOwnTakeTurns", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char chunk[512];
    for (ssize_t n; (n = ::read(out[0], chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR);)
        if (n > 0)
            text.append(chunk, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    while (::waitpid(run, &status, 0) < 0 && errno == EINTR) {
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::vector<pid_t> left = ChildrenOfThisProcess();
    for (pid_t pid : left) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);

    if (text.find("[  SKIPPED ]") != std::string::npos)
        ZEL_SKIP_CHECK() << text;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << text;
    EXPECT_NE(text.find("program 1 ended with exit status 2"), std::string::npos) << text;
    EXPECT_NE(text.find("usage: yarv_camera_peer"), std::string::npos) << "the program's own words:\n" << text;
    EXPECT_LT(seconds, 120) << "the case waited out its claim wait instead of failing at once";
    EXPECT_TRUE(left.empty()) << left.size() << " processes left behind:\n" << text;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::temp_directory_path() / ("yarv2p-ns-" + std::to_string(run))))
        << "the case's folder was left behind";
}

}  // namespace
