// The set-up the codec's tests share: the codec started with its error number cleared, and
// the processor's best kernel level put back afterwards, so a test that lowers the level
// leaves the next one as it found it.
#pragma once

#include <gtest/gtest.h>

#include "JCodecFrame.h"
#include "JKernel.h"

namespace jpegtest {

class CodecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    JPEGInit(1);
    JPEGClearError();
  }
  void TearDown() override {
    JKernel_SetLevel(JKernel_Best());
    JPEGTerm();
  }
};

}  // namespace jpegtest
