// A test program run by hand, without the environment ctest gives it (the build folder, the
// sources, the build's test registry), ends with the name of what is missing and how to run it
// instead: no signal, no start of "/bin/framewick", nothing left in its TMPDIR. And every read of
// those variables in the sources goes through testing/CtestEnvironment.h or checks for a missing
// value, so a test added later cannot bring the crash back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "testing/CtestEnvironment.h"
#include "testing/FileFixtures.h"
#include "testing/MeasuredRun.h"

namespace {

namespace fs = std::filesystem;

std::string listing(const fs::path& folder) {
  std::string names;
  for (const auto& e : fs::recursive_directory_iterator(folder)) names += e.path().lexically_relative(folder).string() + " ";
  return names;
}

TEST(CtestEnvironment, TestProgramsRunByHandNameWhatIsMissingAndLeaveNothing) {
  const std::string bin = zel::testing::buildDir() + "/bin/";
  // One case each of programs that read the variables in different places: a fixture's SetUp
  // that copies the store, a helper that names a program's path, a test body, a TearDown that
  // puts the store back, and helper programs with a main of their own.
  struct Row {
    std::string program;
    std::vector<std::string> args;
    int exitCode;
  };
  const std::vector<Row> rows = {
      {"framewick_claim_program_test", {"--gtest_filter=CameraClaimProgramTest.StoppedLockHolderEndsTheOtherRunWithTheBusyErrorAfterOneTimeOut"}, 1},
      {"framewick_e2e_test", {"--gtest_filter=EndToEndTest.DownloadAllSavesEveryPictureThenErasesIt"}, 1},
      {"registry_store_sizes_programs_test", {"--gtest_filter=StoreSizesPrograms.ExportPassesALargeValueThroughInPieces"}, 1},
      {"SlidoraTest", {"--gtest_filter=Slidora.FirstStartOnAnEmptyRegistry"}, 1},
      {"TrigwellTest", {"--gtest_filter=Trigwell.OneShotTakesOnePictureAndLeavesTheCommand"}, 1},
      {"LumbraLargePrintTest", {}, 1},
      {"dravik_limits_test", {"--gtest_filter=DravikLimits.FewOpenFilesAreRaisedOrNamedAndNeverEndTheProgramBySignal"}, 1},
      {"dravik_program_test", {"--gtest_filter=DravikTest.TheCommandRunnerStartsTheProgramWithOneArgumentForThePath"}, 1},
      {"KorRegTest", {"--gtest_filter=KorRegTest.AStoreThatCannotBeUsedEndsTheStartWithNobodyToAnswer"}, 1},
      {"FramewickDialogsTest", {"--gtest_filter=frmSelectCamera.ChoosesBetweenTwoSimulatedCameras"}, 1},
      {"slidora_screenshot", {"shot.png", "settings.png"}, 2},
      {"trigwell_screenshot", {"shot.png"}, 2},
      {"lumbra_screenshot", {"shot.png"}, 2},
  };
  zel::testing::BuildFolder root("ctest-environment");
  ASSERT_FALSE(root.path().empty());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.program);
    const fs::path place = fs::path(root.path()) / row.program;
    for (const char* sub : {"tmp", "home", "runtime"}) fs::create_directories(place / sub);
    fs::permissions(place / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    zel::testing::RunOptions options;
    options.inherit = false;
    const char* path = std::getenv("PATH");
    options.environment = {"PATH=" + std::string(path != nullptr ? path : "/usr/bin:/bin"),
                           "HOME=" + (place / "home").string(), "TMPDIR=" + (place / "tmp").string(),
                           "XDG_RUNTIME_DIR=" + (place / "runtime").string(), "QT_QPA_PLATFORM=offscreen"};
    options.errFile = (place / "output.txt").string();
    options.timeoutSeconds = 120;
    // GoogleTest reports on standard output: both go to the one file.
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 1>&2", bin + row.program};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    const zel::testing::MeasuredRun run = zel::testing::runMeasured(argv, options);
    EXPECT_EQ(run.signal, 0) << run.err;
    EXPECT_EQ(run.exitCode, row.exitCode) << run.err;
    EXPECT_NE(run.err.find(" is not set: the test runs through ctest, which sets it (scripts/with-session ctest --test-dir BUILD -R TEST)"),
              std::string::npos)
        << run.err;
    // The exception of a string made from a null pointer: a read left unchecked.
    EXPECT_EQ(run.err.find("basic_string"), std::string::npos) << run.err;
    EXPECT_EQ(listing(place / "tmp"), "") << "left in TMPDIR";
  }
}

// Every read of ctest's variables: through the helpers, or a `const char*` whose next lines
// check it for a missing value (a fallback or an assertion), or a test of it in an `if`.
TEST(CtestEnvironment, EveryReadOfTheVariablesIsCheckedOrGoesThroughTheHelpers) {
  const fs::path source = zel::testing::sourceDir();
  // getenv with or without its namespace, and Qt's readers of the environment.
  const std::regex read(R"re(\b(getenv|qgetenv|qEnvironmentVariable|qEnvironmentVariableIsSet)\("(ZEL_BUILD_DIR|ZEL_SOURCE_DIR|ZEL_TEST_REGISTRY)"\))re");
  const std::regex kept(R"re(const char\* (\w+) = (std::|::)?getenv\("\w+"\);)re");
  const std::regex tested(R"re(if \(const char\* \w+ = (std::|::)?getenv\(|getenv\("\w+"\) [!=]= nullptr|qEnvironmentVariableIsSet\()re");
  std::string unchecked;
  int seen = 0;
  for (auto it = fs::recursive_directory_iterator(source); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& p = it->path();
    if (it->is_directory() && (p.filename() == ".git" || fs::exists(p / "CMakeCache.txt"))) {
      it.disable_recursion_pending();  // a build tree inside the checkout
      continue;
    }
    const std::string ext = p.extension().string();
    if (!it->is_regular_file() || (ext != ".cpp" && ext != ".h") || p.filename() == "CtestEnvironment.h") continue;
    std::ifstream in(p);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    for (size_t i = 0; i < lines.size(); ++i) {
      if (!std::regex_search(lines[i], read)) continue;
      ++seen;
      if (std::regex_search(lines[i], tested)) continue;
      std::smatch m;
      bool checked = false;
      if (std::regex_search(lines[i], m, kept)) {
        const std::string name = m[1];
        const std::regex check("\\b" + name + " (\\?|&&|[!=]= nullptr)|\\(!?" + name + "\\)");
        for (size_t j = i + 1; j < lines.size() && j <= i + 3 && !checked; ++j) checked = std::regex_search(lines[j], check);
      }
      if (!checked) unchecked += p.lexically_relative(source).string() + ":" + std::to_string(i + 1) + ": " + lines[i] + "\n";
    }
  }
  EXPECT_GT(seen, 0) << "no read found under " << source << ": the scan looks in the wrong place";
  EXPECT_EQ(unchecked, "") << "reads of ctest's variables that a run by hand would meet unset; use "
                              "zel::testing::buildDir(), sourceDir() or testRegistry() (testing/CtestEnvironment.h)";
}

}  // namespace
