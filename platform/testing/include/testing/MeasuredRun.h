#pragma once
// Runs a program to its end and measures what it cost: its exit code, its standard error and
// its peak resident memory as the kernel counted it (wait4's ru_maxrss), optionally as another
// user (a test that runs as root acting as a second uid), under limits set in its own process
// as a shell's `ulimit` sets them (file size, open files, address space), on fewer processors,
// and with a deadline after which it is killed. For tests that bound a program's memory against
// the same run without the cause, and for tests of what a program does under a limit.
//
// A program run under a limit keeps the fonts' caches of the system as they are: the font
// library of a window program that cannot map a cache (too little address space) or open one
// (too few files) reads the fonts again and writes the cache anew, and for a test that runs as
// root the first cache folder it may write is the system's own, so a start that ran short left
// an empty cache there and every later program on the machine drew its texts as boxes. Such a
// run gets a font configuration of its own (FONTCONFIG_FILE) that reads the inherited one and
// puts a cache folder of the run's first, removed with it.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace zel::testing {

struct MeasuredRun {
  int exitCode = -1;      // -1: it did not end by itself (a signal), or could not be started
  int signal = 0;         // the signal that ended it (0: none)
  bool timedOut = false;  // killed at the deadline
  std::string err;        // its standard error
  long peakKb = 0;        // its peak resident memory, in KB
};

struct RunOptions {
  std::vector<std::string> environment;  // NAME=value, added to this process's environment
  bool inherit = true;                    // false: `environment` is the whole environment
  std::string input;                      // a file for its standard input ("": /dev/null)
  std::string errFile;                    // where its standard error goes (read back)
  long uid = -1;                          // run as this user and group (-1: as this process)
  long fileSizeLimit = -1;                // its file-size limit in bytes (ulimit -f; -1: as this process's)
  long openFilesSoft = -1;                // its open-file limit (ulimit -n), soft and hard (-1: as this
  long openFilesHard = -1;                //   process's)
  long addressSpace = -1;                 // its address-space limit in bytes (ulimit -v; -1: as this process's)
  int processors = 0;                     // runs on the first this many processors it may use (0: all)
  int processorFrom = 0;                  //   counted from this one of them (taken round), so that
                                          //   runs side by side keep to processors of their own
  int timeoutSeconds = 0;                 // killed when it has not ended by then (0: waited for)
};

// The processors this process may run on (its affinity), as `processors` counts them.
inline int processorsAllowed() {
  cpu_set_t own;
  CPU_ZERO(&own);
  return ::sched_getaffinity(0, sizeof own, &own) == 0 ? CPU_COUNT(&own) : 0;
}

// "1 processor", "2 processors": as the programs' limit lines name them.
inline std::string processorsText(unsigned n) {
  return std::to_string(n) + (n == 1 ? " processor" : " processors");
}

// Sets NAME=value in `envText`, in place of any value it had.
inline void setEnvironmentText(std::vector<std::string>& envText, const std::string& entry) {
  const std::string name = entry.substr(0, entry.find('=') + 1);
  for (auto it = envText.begin(); it != envText.end();)
    it = it->compare(0, name.size(), name) == 0 ? envText.erase(it) : it + 1;
  envText.push_back(entry);
}

// The value of NAME in `envText` ("" where it has none).
inline std::string environmentValue(const std::vector<std::string>& envText, const std::string& name) {
  for (const std::string& e : envText)
    if (e.compare(0, name.size() + 1, name + "=") == 0) return e.substr(name.size() + 1);
  return {};
}

// A folder (in TMPDIR) holding a font configuration that reads `base` and writes its caches
// into the folder itself, removed when this object goes; empty where none could be made.
class PrivateFontCache {
public:
  explicit PrivateFontCache(const std::string& base) {
    const char* tmp = std::getenv("TMPDIR");
    std::string name = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zel-fonts.XXXXXX";
    if (::mkdtemp(name.data()) == nullptr) return;
    folder_ = name;
    // The paths as XML text.
    const auto text = [](const std::string& path) {
      std::string out;
      for (const char c : path) out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
      return out;
    };
    std::ofstream conf(folder_ + "/fonts.conf", std::ios::binary);
    conf << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n"
         << "  <cachedir>" << text(folder_) << "/cache</cachedir>\n"
         << "  <include ignore_missing=\"yes\">" << text(base) << "</include>\n</fontconfig>\n";
    if (!conf.flush()) remove();
  }
  ~PrivateFontCache() { remove(); }
  PrivateFontCache(const PrivateFontCache&) = delete;
  PrivateFontCache& operator=(const PrivateFontCache&) = delete;

  std::string file() const { return folder_.empty() ? std::string() : folder_ + "/fonts.conf"; }

private:
  void remove() {
    if (folder_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    folder_.clear();
  }
  std::string folder_;
};

// Runs `argv` (a program's path and its arguments), waiting for its end.
inline MeasuredRun runMeasured(const std::vector<std::string>& argv, const RunOptions& options) {
  std::vector<std::string> envText;
  for (char** e = environ; options.inherit && *e; ++e) envText.emplace_back(*e);
  for (const std::string& e : options.environment) setEnvironmentText(envText, e);
  // Under a limit: the fonts' caches of the run's own (see the top of this file).
  std::unique_ptr<PrivateFontCache> fonts;
  if (options.fileSizeLimit >= 0 || options.openFilesSoft >= 0 || options.openFilesHard >= 0 ||
      options.addressSpace >= 0) {
    const std::string inherited = environmentValue(envText, "FONTCONFIG_FILE");
    fonts = std::make_unique<PrivateFontCache>(inherited.empty() ? "/etc/fonts/fonts.conf" : inherited);
    if (fonts->file().empty()) return MeasuredRun{};
    setEnvironmentText(envText, "FONTCONFIG_FILE=" + fonts->file());
  }
  std::vector<std::string> args = argv;
  std::vector<char*> argp, envp;
  for (std::string& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string input = options.input.empty() ? "/dev/null" : options.input;
  MeasuredRun run;
  // Computed before the fork: only what may be called between fork and exec runs there.
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (options.processors > 0) {
    cpu_set_t own;
    CPU_ZERO(&own);
    ::sched_getaffinity(0, sizeof own, &own);
    std::vector<int> allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &own)) allowed.push_back(cpu);
    for (int taken = 0; taken < options.processors && taken < int(allowed.size()); ++taken)
      CPU_SET(allowed[(std::size_t(options.processorFrom) + std::size_t(taken)) % allowed.size()], &cpus);
  }
  struct rlimit files {};
  ::getrlimit(RLIMIT_NOFILE, &files);
  if (options.openFilesSoft >= 0) files.rlim_cur = static_cast<rlim_t>(options.openFilesSoft);
  if (options.openFilesHard >= 0) files.rlim_max = static_cast<rlim_t>(options.openFilesHard);
  const int in = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
  const int err = ::open(options.errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (in < 0 || err < 0 || out < 0) return run;
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only what may be called between fork and exec.
    if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
    // The program gets its three standard descriptors and nothing else, as from a user's
    // shell: what the test's own callers left open without close-on-exec (ctest's log of the
    // run, a descriptor of the shell or tool that started ctest) would take places under an
    // open-file limit, and how many there are depends on how the tests were started.
    if (::syscall(SYS_close_range, 3u, ~0u, 0u) != 0) ::_exit(126);
    if (options.fileSizeLimit >= 0) {
      const struct rlimit limit = {static_cast<rlim_t>(options.fileSizeLimit), static_cast<rlim_t>(options.fileSizeLimit)};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    }
    if ((options.openFilesSoft >= 0 || options.openFilesHard >= 0) && ::setrlimit(RLIMIT_NOFILE, &files) != 0)
      ::_exit(126);
    if (options.addressSpace >= 0) {
      const struct rlimit limit = {static_cast<rlim_t>(options.addressSpace), static_cast<rlim_t>(options.addressSpace)};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
    }
    if (options.processors > 0 && ::sched_setaffinity(0, sizeof cpus, &cpus) != 0) ::_exit(126);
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
  if (options.timeoutSeconds > 0) {
    // Its end, or the deadline, seen through a descriptor of the process.
    const int process = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
    while (process >= 0) {  // (a system without such descriptors: waited for)
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      struct pollfd ended = {process, POLLIN, 0};
      const int n = left > 0 ? ::poll(&ended, 1, static_cast<int>(left)) : 0;
      if (n > 0) break;
      if (n < 0 && errno == EINTR) continue;
      run.timedOut = true;
      ::kill(pid, SIGKILL);
      break;
    }
    if (process >= 0) ::close(process);
  }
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
