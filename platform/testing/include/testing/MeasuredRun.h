#pragma once
// Runs a program to its end and measures what it cost: its exit code, its standard error and
// its peak resident memory as the kernel counted it (wait4's ru_maxrss), optionally as another
// user (a test that runs as root acting as a second uid), under a file-size limit or an
// address-space limit. For tests that bound a program's
// memory against the same run without the cause.
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace zel::testing {

struct MeasuredRun {
  int exitCode = -1;  // -1: it did not end by itself (a signal), or could not be started
  int signal = 0;     // the signal that ended it (0: it ended by itself)
  std::string err;    // its standard error
  long peakKb = 0;    // its peak resident memory, in KB
};

struct RunOptions {
  std::vector<std::string> environment;  // NAME=value, added to this process's environment
  bool inherit = true;                    // false: `environment` is the whole environment
  std::string input;                      // a file for its standard input ("": /dev/null)
  std::string errFile;                    // where its standard error goes (read back)
  long uid = -1;                          // run as this user and group (-1: as this process)
  long fileSizeLimit = -1;                // its file-size limit in bytes (ulimit -f; -1: as this process's)
  long long addressSpaceLimit = -1;       // its address-space limit in bytes (ulimit -v; -1: as this process's)
};

// Runs `argv` (a program's path and its arguments), waiting for its end.
inline MeasuredRun runMeasured(const std::vector<std::string>& argv, const RunOptions& options) {
  std::vector<std::string> envText;
  for (char** e = environ; options.inherit && *e; ++e) envText.emplace_back(*e);
  for (const std::string& e : options.environment) {
    const std::string name = e.substr(0, e.find('=') + 1);
    for (auto it = envText.begin(); it != envText.end();)
      it = it->compare(0, name.size(), name) == 0 ? envText.erase(it) : it + 1;
    envText.push_back(e);
  }
  std::vector<std::string> args = argv;
  std::vector<char*> argp, envp;
  for (std::string& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string input = options.input.empty() ? "/dev/null" : options.input;
  MeasuredRun run;
  const int in = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
  const int err = ::open(options.errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (in < 0 || err < 0 || out < 0) return run;
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only what may be called between fork and exec.
    if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
    if (options.fileSizeLimit >= 0) {
      const struct rlimit limit = {static_cast<rlim_t>(options.fileSizeLimit), static_cast<rlim_t>(options.fileSizeLimit)};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    }
    if (options.addressSpaceLimit >= 0) {
      const struct rlimit limit = {static_cast<rlim_t>(options.addressSpaceLimit),
                                   static_cast<rlim_t>(options.addressSpaceLimit)};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
    }
    if (options.uid >= 0) {
      const auto id = static_cast<uid_t>(options.uid);
      if (::setgroups(0, nullptr) != 0 || ::setresgid(id, id, id) != 0 || ::setresuid(id, id, id) != 0) ::_exit(126);
    }
    ::execve(argp[0], argp.data(), envp.data());
    ::_exit(127);
  }
  ::close(in);
  ::close(err);
  ::close(out);
  if (pid < 0) return run;
  int status = 0;
  struct rusage usage {};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  run.peakKb = usage.ru_maxrss;
  std::ifstream text(options.errFile, std::ios::binary);
  std::stringstream all;
  all << text.rdbuf();
  run.err = all.str();
  return run;
}

}  // namespace zel::testing
