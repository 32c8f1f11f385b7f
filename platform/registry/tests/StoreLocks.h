// For tests of what a store does in the moments between its steps: the registry's tests'
// switchboard (ZEL_REGISTRY_TESTS_SOCKET), told "checked <store>" and "waiting <store>" by
// every process under test, which go on when the switchboard's handler has run; and another
// program (lock_holder.py on /usr/bin/python3's SQLite) that holds a store's lock.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace zel::storetest {

class Switchboard {
public:
    using Handler = std::function<void(const std::string& event, const std::string& store)>;

    // Listens at `socketPath` (made here; the folder is the test's own).
    explicit Switchboard(const std::string& socketPath) : path_(socketPath) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
        ::unlink(path_.c_str());
        EXPECT_EQ(::bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
        // Processes of another user (a second uid under test) may tell it too.
        ::chmod(path_.c_str(), 0777);
        EXPECT_EQ(::listen(fd_, 16), 0);
        EXPECT_EQ(::pipe2(stop_, O_CLOEXEC), 0);
        thread_ = std::thread([this] { Serve(); });
    }
    ~Switchboard() {
        (void)!::write(stop_[1], "x", 1);
        thread_.join();
        ::close(fd_);
        ::close(stop_[0]);
        ::close(stop_[1]);
        ::unlink(path_.c_str());
    }
    Switchboard(const Switchboard&) = delete;
    Switchboard& operator=(const Switchboard&) = delete;

    const std::string& path() const { return path_; }

    // Runs in the switchboard's thread for each event, while the process that told it waits.
    void SetHandler(Handler h) {
        std::lock_guard<std::mutex> lock(mutex_);
        handler_ = std::move(h);
    }
    // The events so far ("waiting /path/registry.db"), in order.
    std::vector<std::string> Events() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    int Count(const std::string& event) const {
        int n = 0;
        for (const std::string& e : Events()) n += e.compare(0, event.size() + 1, event + " ") == 0;
        return n;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.clear();
    }

private:
    void Serve() {
        for (;;) {
            pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents) return;
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            std::string line;
            char ch;
            while (::read(c, &ch, 1) == 1 && ch != '\n') line += ch;
            const size_t blank = line.find(' ');
            Handler h;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                events_.push_back(line);
                h = handler_;
            }
            if (h && blank != std::string::npos) h(line.substr(0, blank), line.substr(blank + 1));
            ::close(c);  // the process goes on
        }
    }

    std::string path_;
    int fd_ = -1;
    int stop_[2] = {-1, -1};
    std::thread thread_;
    mutable std::mutex mutex_;
    Handler handler_;
    std::vector<std::string> events_;
};

// Another program holding SQLite's lock on a store until Release() (or its end).
class LockHolder {
public:
    enum class Kind { Write, Exclusive };

    LockHolder(const std::string& store, Kind kind) {
        int in[2], out[2];
        EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        const char* script = std::getenv("ZEL_LOCK_HOLDER");
        EXPECT_NE(script, nullptr) << "ZEL_LOCK_HOLDER";
        std::vector<std::string> args = {"/usr/bin/python3", script ? script : "", store,
                                         kind == Kind::Write ? "write" : "exclusive"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        EXPECT_EQ(::posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        ::close(out[1]);
        in_ = in[1];
        out_ = out[0];
        held_ = ReadLine() == "held";
        EXPECT_TRUE(held_) << "the lock holder did not get its lock on " << store;
    }
    ~LockHolder() { Release(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    bool held() const { return held_; }

    // Ends the transaction and the program; the lock is free when this returns.
    void Release() {
        if (pid_ <= 0) return;
        (void)!::write(in_, "\n", 1);
        if (held_) {
            EXPECT_EQ(ReadLine(), "released");
        }
        ::close(in_);
        ::close(out_);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        held_ = false;
    }

private:
    std::string ReadLine() {
        std::string line;
        char ch;
        for (;;) {
            const ssize_t n = ::read(out_, &ch, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || ch == '\n') return line;
            line += ch;
        }
    }

    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    bool held_ = false;
};

}  // namespace zel::storetest
