#pragma once
// How the suite's tests skip a check they cannot make on this machine.
//
// A skip hides a check. Under the tests' strict switch (ZEL_TESTS_STRICT=1, set by CI) a
// skipped check fails with its reason, so a machine that cannot give a check what it needs
// is mended (a user namespace, a second uid) instead of passing quietly. Only the short list
// of hardware below may skip under the switch: a machine lacks a capture device or has one,
// and no test can change that.
//
// A case that is not meant to run in some registration (it runs inside an outer test, or
// under an X server) is not a skip at all: filter it out where the test is registered.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace zel::testing {

// Hardware a test may find missing, or present where it must not be, on a machine.
enum class Hardware {
  CaptureDevice,     // a V4L2 capture device (/dev/video*)
  NoCaptureDevice,   // the check needs a machine without one
  SerialAdapter,     // the check needs a machine without a /dev/ttyUSB0
  Avx2,              // a processor with AVX2
  DisplayDevice,     // the check needs a machine without a DRM or framebuffer device
};

inline const char* hardwareName(Hardware h) {
  switch (h) {
    case Hardware::CaptureDevice: return "no V4L2 capture device";
    case Hardware::NoCaptureDevice: return "this machine has a V4L2 capture device";
    case Hardware::SerialAdapter: return "this machine has a /dev/ttyUSB0";
    case Hardware::Avx2: return "no AVX2 on this processor";
    case Hardware::DisplayDevice: return "this machine has a DRM or framebuffer device";
  }
  return "hardware";
}

// True under ZEL_TESTS_STRICT=1 (any value but empty and "0").
inline bool strict() {
  const char* v = std::getenv("ZEL_TESTS_STRICT");
  return v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0;
}

// The text a skipped check fails with under the strict switch.
inline std::string strictFailure(const std::string& reason) {
  return "a check was skipped under ZEL_TESTS_STRICT=1: " + reason;
}

// A row of a table test that cannot be made here: the row says why. Under the strict switch
// this is a failure of the test (the other rows go on); otherwise a line in the output.
inline void skipRow(const std::string& row, const std::string& reason) {
  if (strict())
    ADD_FAILURE() << strictFailure(row + ": " + reason);
  else
    std::printf("[ SKIPPED  ] %s: %s\n", row.c_str(), reason.c_str());
}

// A row that needs what the file system under the build folder does not have (a file flag
// that tmpfs lacks): a line in the output naming it, also under the strict switch, as no test
// can give a file system a flag. A row that could be made here and was not (a right missing)
// is skipRow's.
inline void skipRowForFileSystem(const std::string& row, const std::string& reason) {
  std::printf("[ SKIPPED  ] %s: %s (the file system does not have it)\n", row.c_str(), reason.c_str());
}

}  // namespace zel::testing

// Ends the test: a skip with the streamed reason, or under the strict switch a failure.
//   if (!canMakeNamespace) ZEL_SKIP_CHECK() << "no pid namespace here: " << why;
#define ZEL_SKIP_CHECK()                                                                \
  return GTEST_MESSAGE_AT_(__FILE__, __LINE__,                                          \
                           ::zel::testing::strict()                                     \
                               ? "a check was skipped under ZEL_TESTS_STRICT=1:"        \
                               : "Skipped",                                             \
                           ::zel::testing::strict()                                     \
                               ? ::testing::TestPartResult::kFatalFailure               \
                               : ::testing::TestPartResult::kSkip)

// Ends the test with a skip for hardware of the list above, also under the strict switch.
#define ZEL_SKIP_FOR_HARDWARE(h) GTEST_SKIP() << ::zel::testing::hardwareName(h) << ": "
