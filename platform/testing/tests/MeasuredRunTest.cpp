// A run under a limit gets a font configuration of its own: it reads the inherited one and
// writes the fonts' caches into a folder of the run's, removed with it, so that a window program
// that ran short of address space or files as root cannot leave an empty cache in the system's
// folder. A run without a limit keeps the environment it was given.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "testing/MeasuredRun.h"

namespace {

namespace fs = std::filesystem;

struct Seen {
  zel::testing::MeasuredRun run;
  std::string file;    // FONTCONFIG_FILE as the program saw it
  std::string config;  // what that file held while it ran
};

// Runs a shell that writes its FONTCONFIG_FILE and that file to standard error.
Seen Show(zel::testing::RunOptions options, const std::string& errFile) {
  options.errFile = errFile;
  Seen seen;
  seen.run = zel::testing::runMeasured(
      {"/bin/sh", "-c", "printf '%s\\n' \"$FONTCONFIG_FILE\" >&2; if [ -f \"$FONTCONFIG_FILE\" ]; then cat \"$FONTCONFIG_FILE\" >&2; fi"},
      options);
  const std::string& err = seen.run.err;
  seen.file = err.substr(0, err.find('\n'));
  seen.config = err.find('\n') == std::string::npos ? "" : err.substr(err.find('\n') + 1);
  return seen;
}

class MeasuredRunFonts : public ::testing::Test {
protected:
  void SetUp() override {
    std::string name = ::testing::TempDir() + "/measured-run.XXXXXX";
    ASSERT_NE(::mkdtemp(name.data()), nullptr);
    dir_ = name;
    // The run's folder lies in this process's temporary folder.
    const char* tmp = std::getenv("TMPDIR");
    if (tmp != nullptr) oldTmp_ = tmp;
    hadTmp_ = tmp != nullptr;
    ::setenv("TMPDIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (hadTmp_)
      ::setenv("TMPDIR", oldTmp_.c_str(), 1);
    else
      ::unsetenv("TMPDIR");
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  std::string dir_;
  std::string oldTmp_;
  bool hadTmp_ = false;
};

TEST_F(MeasuredRunFonts, EachLimitGivesTheRunACacheFolderOfItsOwnRemovedAfterIt) {
  const struct {
    const char* what;
    void (*set)(zel::testing::RunOptions&);
  } limits[] = {
      {"file size", [](zel::testing::RunOptions& o) { o.fileSizeLimit = 1 << 30; }},
      {"open files (soft)", [](zel::testing::RunOptions& o) { o.openFilesSoft = 64; }},
      {"open files (hard)",
       [](zel::testing::RunOptions& o) {
         struct rlimit files {};
         ::getrlimit(RLIMIT_NOFILE, &files);
         o.openFilesHard = long(files.rlim_max);
       }},
      {"address space", [](zel::testing::RunOptions& o) { o.addressSpace = 1L << 32; }},
  };
  for (const auto& limit : limits) {
    SCOPED_TRACE(limit.what);
    for (const std::string inherited : {"", "/etc/fonts/other.conf"}) {
      SCOPED_TRACE("inherited \"" + inherited + "\"");
      zel::testing::RunOptions options;
      options.inherit = false;
      options.environment = {"PATH=/usr/bin:/bin"};
      if (!inherited.empty()) options.environment.push_back("FONTCONFIG_FILE=" + inherited);
      limit.set(options);
      const Seen seen = Show(options, dir_ + "/err");
      ASSERT_EQ(seen.run.exitCode, 0) << seen.run.err;
      // A folder of the run's own in TMPDIR, the cache folder first, then the inherited
      // configuration (the system's where none was set).
      const fs::path folder = fs::path(seen.file).parent_path();
      EXPECT_EQ(folder.parent_path(), fs::path(dir_)) << seen.file;
      EXPECT_EQ(fs::path(seen.file).filename(), "fonts.conf");
      const std::string cache = "<cachedir>" + folder.string() + "/cache</cachedir>";
      const std::string include =
          "<include ignore_missing=\"yes\">" + (inherited.empty() ? std::string("/etc/fonts/fonts.conf") : inherited) + "</include>";
      ASSERT_NE(seen.config.find(cache), std::string::npos) << seen.config;
      ASSERT_NE(seen.config.find(include), std::string::npos) << seen.config;
      EXPECT_LT(seen.config.find(cache), seen.config.find(include)) << seen.config;
      EXPECT_EQ(seen.config.find("<cachedir>", seen.config.find(cache) + 1), std::string::npos) << seen.config;
      EXPECT_FALSE(fs::exists(folder)) << "left behind: " << folder;
    }
  }
}

TEST_F(MeasuredRunFonts, ARunWithoutALimitKeepsItsFontConfiguration) {
  for (const std::string inherited : {"", "/etc/fonts/other.conf"}) {
    zel::testing::RunOptions options;
    options.inherit = false;
    options.environment = {"PATH=/usr/bin:/bin"};
    if (!inherited.empty()) options.environment.push_back("FONTCONFIG_FILE=" + inherited);
    const Seen seen = Show(options, dir_ + "/err");
    ASSERT_EQ(seen.run.exitCode, 0) << seen.run.err;
    EXPECT_EQ(seen.file, inherited);
  }
}

// The font library itself reads the configuration: under a limit it still finds the system's
// fonts, and its caches, where it writes any, go into the run's folder.
TEST_F(MeasuredRunFonts, TheFontLibraryFindsTheSystemsFontsThroughIt) {
  zel::testing::RunOptions options;
  options.addressSpace = 1L << 32;
  options.errFile = dir_ + "/err";
  const zel::testing::MeasuredRun run = zel::testing::runMeasured(
      {"/bin/sh", "-c", "fc-match -f '%{file}\\n' sans >&2 && printf '%s\\n' \"$FONTCONFIG_FILE\" >&2"}, options);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err.rfind("/usr/share/fonts/", 0), 0u) << run.err;
  EXPECT_NE(run.err.find(dir_ + "/zel-fonts."), std::string::npos) << run.err;
}

// The run gets its three standard descriptors and no other: descriptors this process holds
// without close-on-exec (as ctest hands its tests its log) would take places under the run's
// open-file limit, so a need measured from one caller failed under another. A low one and a
// high one, with and without a limit.
TEST_F(MeasuredRunFonts, TheRunGetsOnlyItsStandardDescriptors) {
  const int low = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(low, 3);
  const int high = ::fcntl(low, F_DUPFD, 200);
  ASSERT_GE(high, 200);
  for (const long hard : {-1L, 64L}) {
    SCOPED_TRACE("hard open-file limit " + std::to_string(hard));
    zel::testing::RunOptions options;
    options.openFilesHard = hard;
    options.openFilesSoft = hard;
    options.errFile = dir_ + "/err";
    const zel::testing::MeasuredRun run =
        zel::testing::runMeasured({"/bin/sh", "-c", "cd /proc/self/fd && echo * >&2"}, options);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The shell's own listing of the folder adds the descriptor it reads it by.
    EXPECT_TRUE(run.err == "0 1 2\n" || run.err == "0 1 2 3\n") << run.err;
  }
  ::close(high);
  ::close(low);
}

}  // namespace
