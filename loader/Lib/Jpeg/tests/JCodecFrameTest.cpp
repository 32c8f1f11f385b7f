/*
 * Exercises the codec's process-wide state and its small helpers: the error number with its hook
 * and message table, the start-up count that gates the creation of images, and rounding, temporary
 * names, string copies and the clip table. The error number, hook and count outlive a test, so the
 * first two tests put them back before they end: the hook is removed, the number cleared and the
 * count returned to zero. An early exit from one of them would leave its changes to whatever runs
 * next in the process.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "JCmpImage.h"
#include "JCodecFrame.h"
#include "JMemory.h"
#include "JOrgImage.h"

namespace {

int g_hookSeen = 0;
void Hook(int n) { g_hookSeen = n; }

TEST(JCodecFrame, ErrorStateAndMessages) {
  JPEGClearError();
  EXPECT_EQ(JPEGErrorNo(), 10000);
  // The text of the cleared state, 10000, also answers for numbers that have no text, so 10059 and
  // 0 are compared with it and not with null.
  const char* undefined = JPEGErrorMessage(10000);
  EXPECT_STREQ(JPEGErrorMessage(10059), undefined);
  EXPECT_STREQ(JPEGErrorMessage(0), undefined);
  // Shift-JIS texts as stored: "not implemented yet" and "APP marker out of range".
  EXPECT_STREQ(JPEGErrorMessage(10001),
               "\x82\xdc\x82\xbe\x8e\xc0\x91\x95\x82\xb3\x82\xea\x82\xc4\x82\xa2\x82\xdc\x82\xb9"
               "\x82\xf1");
  EXPECT_EQ(std::strncmp(JPEGErrorMessage(10058), "\x82\xb1\x82\xcc\x82`\x82o\x82o", 10), 0);
  EXPECT_STRNE(JPEGErrorMessage(10024), undefined);

  JSetErrorHook(Hook);
  _JError(10024);
  EXPECT_EQ(g_hookSeen, 10024);
  EXPECT_EQ(JPEGErrorNo(), 10024);
  JSetError(10005);  // stores without the hook
  EXPECT_EQ(g_hookSeen, 10024);
  EXPECT_EQ(JPEGErrorNo(), 10005);
  JSetErrorHook(nullptr);
  JPEGClearError();
}

TEST(JCodecFrame, StartUpIsCounted) {
  // Holds only if every earlier test in the process paired its JPEGInit and JPEGTerm calls.
  ASSERT_EQ(JPEGInitCount(), 0);
  EXPECT_EQ(JCmpImage_Create(JFF_JFIF), nullptr);
  EXPECT_EQ(JPEGErrorNo(), 10052);
  EXPECT_EQ(JOrgImage_Create(IFF_Pixel), nullptr);

  EXPECT_EQ(JPEGInit(0), 1);
  EXPECT_EQ(JPEGInit(1), 1);
  EXPECT_EQ(JPEGInitCount(), 2);
  JCmpImage* image = JCmpImage_Create(JFF_JFIF);
  ASSERT_NE(image, nullptr);
  JCmpImage_Delete(image);
  JPEGTerm();
  JPEGTerm();
  EXPECT_EQ(JPEGInitCount(), 0);

  // A Term too many drives the counter below zero; creation fails until it is positive.
  JPEGTerm();
  EXPECT_EQ(JPEGInitCount(), -1);
  // This start only lifts the count from -1 to 0, so creation is still refused with 10052; the
  // next one makes it 1 and creation works.
  JPEGInit(1);
  JPEGClearError();
  EXPECT_EQ(JCmpImage_Create(JFF_Interchange), nullptr);
  EXPECT_EQ(JPEGErrorNo(), 10052);
  JPEGInit(1);
  image = JCmpImage_Create(JFF_Interchange);
  EXPECT_NE(image, nullptr);
  JCmpImage_Delete(image);
  EXPECT_EQ(JCmpImage_Create(static_cast<JFileFormat>(4)), nullptr);
  EXPECT_EQ(JPEGErrorNo(), 10002);
  JPEGTerm();
  JPEGTerm();
  EXPECT_EQ(JPEGInitCount(), -1);
  // The two JPEGTerm calls took the count from 1 to -1; this brings it back to 0 for later tests.
  JPEGInit(0);
  EXPECT_EQ(JPEGInitCount(), 0);
  JPEGClearError();
}

TEST(JCodecFrame, Helpers) {
  EXPECT_EQ(JRoundUp(16, 16), 16);
  EXPECT_EQ(JRoundUp(17, 16), 32);
  EXPECT_EQ(JRoundUp(0, 8), 0);

  char* a = JMakeTempFilename();
  char* b = JMakeTempFilename();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(std::strncmp(a, "/tmp/jtemp", 10), 0);
  EXPECT_STRNE(a, b);
  JRemoveFile(a);
  JRemoveFile(b);
  JRemoveFile(a);  // a second removal is ignored
  JMemFree(a);
  JMemFree(b);

  char* copy = JStrdup("ZOPH");
  EXPECT_STREQ(copy, "ZOPH");
  JMemFree(copy);
  EXPECT_EQ(GetCpuEndian(), JLittleEndian);

  JClipTable_Init();
  EXPECT_EQ(JClipTable[-256], 0);
  EXPECT_EQ(JClipTable[-1], 0);
  EXPECT_EQ(JClipTable[0], 0);
  EXPECT_EQ(JClipTable[200], 200);
  EXPECT_EQ(JClipTable[256], 255);
  EXPECT_EQ(JClipTable[511], 255);
}

}  // namespace
