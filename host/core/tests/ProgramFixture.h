#pragma once
// The host program framewick as a real process, for the tests of its roads: runs it with
// arguments and the windows answered through the program's scripted answers, and reads back
// what it left (files, transcript, standard error).
#include "StartupFixture.h"
#include "testing/CtestEnvironment.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>

class ProgramTest : public StartupFixture {
 protected:
  // Runs framewick with the arguments; the folder choice and other windows are answered by
  // `script` (lines "<window> <actions>"). A `fileSizeLimit` (bytes) is set in framewick's own
  // process, as `ulimit -f` in the shell that starts it; -1 when it did not exit normally.
  int run(const std::vector<std::string>& arguments, const std::string& script, rlim_t fileSizeLimit = 0) {
    std::string scriptFile = (dir_ / "answers.txt").string();
    std::ofstream(scriptFile) << script;
    ::setenv("ZEL_FORMS_SCRIPT", scriptFile.c_str(), 1);
    ::setenv("ZEL_FORMS_TRANSCRIPT", (dir_ / "transcript.txt").c_str(), 1);
    std::string program = zel::testing::buildDir() + "/bin/framewick";
    const std::string errors = (dir_ / "stderr.txt").string();
    pid_t pid = ::fork();
    if (pid == 0) {
      // Standard error into a file of the test's (what a terminal would show).
      int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (fd >= 0) ::dup2(fd, 2);
      if (fileSizeLimit != 0) {
        const struct rlimit limit {fileSizeLimit, fileSizeLimit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(121);
      }
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  std::vector<std::string> filesIn(const std::filesystem::path& p) {
    std::vector<std::string> names;
    if (std::filesystem::exists(p))
      for (auto& e : std::filesystem::directory_iterator(p)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  void prepare() {
    useRegistry(true);
    configureFolderCamera(",TestOne,TestTwo");
    configure("Default", {{"LogFilePath", (dir_ / "errors.log").string()}});
  }
  // Pictures with an EXIF-less JPEG body of some size.
  void addPictures(int n) {
    for (int i = 1; i <= n; ++i) {
      std::string bytes = "\xFF\xD8\xFF\xE0";
      for (int k = 0; k < 200 * i; ++k) bytes += static_cast<char>((k * 7 + i) & 0x7F);
      bytes += "\xFF\xD9";
      char name[16];
      std::snprintf(name, sizeof name, "P%04d.JPG", i);
      addPicture(name, bytes);
    }
  }
};
