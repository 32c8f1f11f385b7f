#pragma once
// scripts/run-main of this build as a new user runs it, without a display, with the simulated
// camera it starts, in a home folder, settings store and temporary folder of the test's own.
#include "CamSimControlClient.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QImageReader>
#include <QJsonArray>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <regex>
#include <sys/wait.h>
#include <unistd.h>

#include "registry/RegKey.h"
#include "registry/Registry.h"
#include "testing/CtestEnvironment.h"

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

inline int Lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

// One run of the script: started with its arguments and the test's environment; standard
// output can be read line by line while it runs.
class ScriptRun {
 public:
  ScriptRun(const std::vector<std::string>& arguments, const std::vector<std::pair<std::string, std::string>>& env) {
    const std::string script = zel::testing::sourceDir() + "/scripts/run-main";
    const std::string build = zel::testing::buildDir();
    int out[2], err[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      for (auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
      for (const char* gone : {"DISPLAY", "WAYLAND_DISPLAY", "ZEL_FORMS_SCRIPT", "ZEL_FORMS_TRANSCRIPT",
                               "ZEL_REGISTRY", "ZEL_RUN_MAIN_PRIVATE_BUS", "QT_QPA_PLATFORM"})
        if (std::none_of(env.begin(), env.end(), [&](auto& e) { return e.first == gone; })) ::unsetenv(gone);
      std::vector<std::string> all{"/bin/bash", script, build};
      all.insert(all.end(), arguments.begin(), arguments.end());
      std::vector<char*> argv;
      for (auto& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~ScriptRun() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      Finish();
    }
  }

  // The next line of standard output (without its end); empty at the end of the output.
  std::string NextLine() {
    for (;;) {
      size_t end = out.find('\n', taken_);
      if (end != std::string::npos) {
        std::string line = out.substr(taken_, end - taken_);
        taken_ = end + 1;
        return line;
      }
      if (!Pump()) return {};
    }
  }

  // Waits for the end; the exit code (-1 when it did not exit by itself).
  int Finish() {
    while (Pump()) {
    }
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string out, err;

 private:
  // Reads what is there from both pipes; false once both have ended.
  bool Pump() {
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    int open = (out_ >= 0) + (err_ >= 0);
    if (open == 0) return false;
    if (::poll(fds, 2, -1) < 0) return errno == EINTR;
    char chunk[4096];
    for (auto [fd, text] : {std::pair{&out_, &out}, std::pair{&err_, &err}}) {
      if (*fd < 0) continue;
      pollfd& p = fd == &out_ ? fds[0] : fds[1];
      if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(*fd, chunk, sizeof chunk);
      if (n > 0) {
        text->append(chunk, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(*fd);
        *fd = -1;
      }
    }
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  size_t taken_ = 0;
};

class RunMainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Short: the simulator's socket paths inside it must fit a socket address.
    dir_ = fs::temp_directory_path() / ("rm-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    for (const char* sub : {"home", "tmp", "dev"}) fs::create_directories(dir_ / sub);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::vector<std::pair<std::string, std::string>> Environment(bool fullSize = false) const {
    std::vector<std::pair<std::string, std::string>> env = {
        {"HOME", (dir_ / "home").string()},
        {"XDG_CONFIG_HOME", (dir_ / "home" / ".config").string()},
        {"XDG_DATA_HOME", (dir_ / "home" / ".local" / "share").string()},
        {"TMPDIR", (dir_ / "tmp").string()},
        {"ZEL_REGISTRY", (dir_ / "run-registry.db").string()},
        {"KORVATH_DEVICES", (dir_ / "dev").string()}};
    if (!fullSize) env.emplace_back("KORVATH_SIM_ARGS", "");
    return env;
  }

  // "N pictures saved in FOLDER" of a run's output: the folder (empty when there is none).
  static std::string SavedFolder(const std::string& out, int count) {
    std::smatch m;
    std::regex line("(^|\n)" + std::to_string(count) + " pictures? saved in ([^\n]*)\n");
    return std::regex_search(out, m, line) ? m[2].str() : std::string();
  }

  // The files the temporary folder holds (the script's and framewick's own temporary files).
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(dir_ / "tmp")) names.push_back(e.path().filename().string());
    return names;
  }

  fs::path dir_;
};
