#pragma once
// A private registry for one test of the host's start-up: either empty, or a copy of the
// build's test registry (where the test camera module and the test snap-ins are registered).
// Lines written by the camera module, the snap-ins, the window recorder and the shut-down
// trace all go into one file, so their order can be read back.

#include "RecordingHostWindows.h"
#include "modMain.h"
#include "registry/RegKey.h"
#include "testing/ProgramTemp.h"
#include "testing/CtestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

class StartupFixture : public ::testing::Test {
 public:
  static constexpr const char* kMain = "SOFTWARE\\Vellmar\\Framewick\\1.5";

 protected:

  void SetUp() override {
    // Short: the simulator's socket paths inside it must fit a socket address.
    static int count = 0;
    dir_ = std::filesystem::temp_directory_path() /
           ("fw-" + std::to_string(::getpid()) + "-" + std::to_string(++count));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "pictures");
    logFile_ = (dir_ / "calls.log").string();
    ::setenv("ZEL_TEST_CAMERA_LOG", logFile_.c_str(), 1);
    ::setenv("ZEL_TEST_CAMERA_PICTURES", (dir_ / "pictures").c_str(), 1);
    windows_.sink = [this](const std::string& line) { append("window." + line); };
    // The host's work folder ($(TempPath), the preview folder) is made in the temporary folder,
    // in this process and in the programs it starts: one inside the test's folder goes with it.
    const char* tmp = std::getenv("TMPDIR");
    hadTmp_ = tmp != nullptr;
    if (hadTmp_) oldTmp_ = tmp;
    ::setenv("TMPDIR", zel::testing::programTempFolder(dir_.string()).c_str(), 1);
  }
  void TearDown() override {
    host_.reset();
    ::unsetenv("ZEL_REGISTRY");
    if (hadTmp_)
      ::setenv("TMPDIR", oldTmp_.c_str(), 1);
    else
      ::unsetenv("TMPDIR");
    std::filesystem::remove_all(dir_);
  }

  // An empty registry, or a copy of the build's test registry.
  void useRegistry(bool copyTestRegistry) {
    std::string db = (dir_ / "registry.db").string();
    if (copyTestRegistry) {
      const std::string source = zel::testing::testRegistry();
      for (const char* suffix : {"", "-wal", "-shm"}) {
        std::filesystem::path from = std::string(source) + suffix;
        if (std::filesystem::exists(from))
          std::filesystem::copy_file(from, db + suffix, std::filesystem::copy_options::overwrite_existing);
      }
    }
    ::setenv("ZEL_REGISTRY", db.c_str(), 1);
  }

  // A configuration written before the start, as an earlier run or the user left it.
  void configure(const std::string& config, const std::vector<std::pair<std::string, std::string>>& texts) {
    zel::RegKey key;
    ASSERT_EQ(key.Create(zel::HKEY_LOCAL_MACHINE, std::string(kMain) + "\\Configs\\" + config), 0);
    for (auto& [name, value] : texts) ASSERT_EQ(key.SetString(name, value), 0);
  }
  void setValue(const std::string& path, const std::string& name, const std::string& value) {
    zel::RegKey key;
    ASSERT_EQ(key.Create(zel::HKEY_LOCAL_MACHINE, path), 0);
    ASSERT_EQ(key.SetString(name, value), 0);
  }
  // The folder camera as the configured model, with `snapIns` enabled.
  void configureFolderCamera(const std::string& snapIns) {
    setValue(std::string(kMain) + "\\Models", "Folder", "FramewickTest.FolderCamera");
    configure("Default", {{"CameraType", "Folder"},
                          {"CameraID", "TESTCAM-1"},
                          {"EnabledSnapIns", snapIns},
                          {"TestSnapInLog", logFile_},
                          {"DownloadTargetDir", (dir_ / "out").string() + "/"},
                          {"ShowTips", "16385"}});
    std::filesystem::create_directories(dir_ / "out");
    // The snap-ins load in the order of their entries: TestOne, then TestTwo.
    zel::RegKey entries;
    ASSERT_EQ(entries.Create(zel::HKEY_LOCAL_MACHINE, std::string(kMain) + "\\SnapIns"), 0);
    for (const char* n : {"TestOne", "TestTwo"}) entries.DeleteValue(n);
    ASSERT_EQ(entries.SetString("TestOne", "FramewickTest.SnapInOne"), 0);
    ASSERT_EQ(entries.SetString("TestTwo", "FramewickTest.SnapInTwo"), 0);
  }
  void addPicture(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / "pictures" / name, std::ios::binary) << bytes;
  }

  zel::modMain& host() {
    if (!host_) {
      host_ = std::make_unique<zel::modMain>(windows_, programFile());
      host_->Trace = [this](const std::string& s) { append("trace." + s); };
    }
    return *host_;
  }
  static std::string programFile() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

  void append(const std::string& line) {
    std::ofstream(logFile_, std::ios::app) << line << "\n";
  }
  std::vector<std::string> calls() const {
    std::vector<std::string> lines;
    std::ifstream in(logFile_);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  std::vector<std::string> callsStartingWith(const std::string& prefix) const {
    std::vector<std::string> out;
    for (auto& l : calls())
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }

  // Every value of a key as "name=type:value" (type 1 text, 4 number).
  static std::vector<std::string> values(const std::string& path) {
    std::vector<std::string> out;
    zel::RegKey key;
    if (key.Open(zel::HKEY_LOCAL_MACHINE, path) != 0) return out;
    std::string name;
    zel::RegValue v;
    for (std::uint32_t i = 0; key.EnumValue(i, name, nullptr, &v) == 0; ++i) {
      std::string text;
      if (v.type == zel::REG_DWORD) {
        std::uint32_t n = 0;
        key.GetDWord(name, n);
        text = std::to_string(static_cast<std::int32_t>(n));
      } else {
        key.GetString(name, text);
      }
      out.push_back(name + "=" + std::to_string(v.type) + ":" + text);
    }
    return out;
  }

  std::filesystem::path dir_;
  std::string oldTmp_;  // the run's TMPDIR, given back at the end
  bool hadTmp_ = false;
  std::string logFile_;
  RecordingHostWindows windows_;
  std::unique_ptr<zel::modMain> host_;
};
