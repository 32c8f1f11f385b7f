/*
 * Brings the codec's parts up on the first JPEGInit and takes them down when the matching last
 * JPEGTerm brings the count back to zero. Errors go into one global number that stays until it is
 * overwritten or cleared; callers read it, turn it into text or sort it into a kind. The clamp
 * table filled during start-up must be in place before JClipTable is used.
 */
#include "JCodecFrame.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "JCmpImage.h"
#include "JColor.h"
#include "JDCT.h"
#include "JDriver.h"
#include "JMemory.h"
#include "JOrgImage.h"

namespace {

int g_initCount = 0;
int g_errorNo = JE_None;
void DefaultHook(int) {}
// Never null: JSetErrorHook puts DefaultHook in place of a null, so _JError calls it unchecked.
void (*g_hook)(int) = DefaultHook;

uint8_t g_clip[768];

// Texts of the error numbers, as stored (Shift-JIS); index 0 is the text for any number
// outside 10001..10058.
const char* const kMessages[59] = {
#include "JErrorMessages.inc"
};

}  // namespace

// Points 256 entries in, so negative indexes are valid: JClipTable[-5] reads g_clip[251], which is
// 0, and JClipTable[300] reads g_clip[556], which is 255.
const uint8_t* const JClipTable = g_clip + 256;

int JPEGInit(int lossless) {
  if (g_initCount++ > 0)
    return 1;
  if (!JOrgImage_Initialize() || !JCmpImage_Initialize() || !JColor_Init())
    return 0;
  if (lossless == 1 && !AllocLosslessBuffer())
    return 0;
  if (!JDCT_Init() || !JClipTable_Init())
    return 0;
  return 1;
}

void JPEGTerm() {
  if (g_initCount-- != 1)
    return;
  FreeLosslessBuffer();
  g_initCount = 0;
  JDCT_Term();
  JColor_Term();
}

int JPEGInitCount() { return g_initCount; }

// Records the number without calling the hook, unlike _JError.
void JSetError(int errorNo) { g_errorNo = errorNo; }

void _JError(int errorNo) {
  // Stored before the call so that the hook can already read it through JPEGErrorNo.
  g_errorNo = errorNo;
  g_hook(errorNo);
}

void JPEGClearError() { g_errorNo = JE_None; }
int JPEGErrorNo() { return g_errorNo; }

const char* JPEGErrorMessage(int errorNo) {
  if (errorNo >= 10001 && errorNo <= 10058)
    return kMessages[errorNo - 10000];
  return kMessages[0];
}

void JSetErrorHook(void (*hook)(int)) { g_hook = hook ? hook : DefaultHook; }

bool JPEGIsDataError(int errorNo) {
  switch (errorNo) {
    case JE_BadQTableId: case JE_BadQTableValue: case JE_BadHTableId: case JE_NotJpeg:
    case JE_BadJpeg: case JE_TooManyHuffCodes: case JE_BadHuffCode: case JE_RestartMarker:
    case JE_DnlMarker: case JE_UnexpectedEnd:
      return true;
    default:
      return false;
  }
}

// A number in neither list gets false from both this and JPEGIsDataError.
bool JPEGIsUnsupported(int errorNo) {
  switch (errorNo) {
    case JE_BadSamplingFactor: case JE_Arithmetic: case JE_UnsupportedProcess:
    case JE_UnsupportedQTable: case JE_UnsupportedPrecision: case JE_TooManyComponents:
    case JE_UnsupportedComponentCount: case JE_UnknownJpegFormat: case JE_ProcessFormatMismatch:
      return true;
    default:
      return false;
  }
}

int JClipTable_Init() {
  for (int i = -256; i < 512; ++i)
    g_clip[i + 256] = static_cast<uint8_t>(i < 0 ? 0 : (i > 255 ? 255 : i));
  return 1;
}

// For a non-negative value and a positive unit: 17 with unit 8 leaves 1 and gives 17 + 8 - 1 = 24,
// while 16 stays 16.
int32_t JRoundUp(int32_t value, int32_t unit) {
  int32_t rest = value % unit;
  return rest == 0 ? value : value + unit - rest;
}

char* JStrdup(const char* text) {
  size_t n = std::strlen(text);
  char* copy = static_cast<char*>(JMemAlloc(static_cast<uint32_t>(n + 1), 0));
  if (copy)
    std::memcpy(copy, text, n + 1);
  return copy;
}

char* JMakeTempFilename() {
  char* name = static_cast<char*>(JMemAlloc(32, 0));
  if (!name)
    return nullptr;
  std::snprintf(name, 32, "%s/jtempXXXXXX", "/tmp");
  // mkstemp makes the name unique and reserves it by creating the file, so two names made
  // in a row (or by two processes) never coincide.
  int fd = mkstemp(name);
  if (fd < 0)
    return static_cast<char*>(JMemFree(name));
  // Only the name is wanted; the empty file stays on disk until JRemoveFile, which does not free
  // the name.
  close(fd);
  return name;
}

void JRemoveFile(const char* name) {
  if (name)
    std::remove(name);
}

JEndian GetCpuEndian() {
  const uint16_t probe = 1;
  return *reinterpret_cast<const uint8_t*>(&probe) == 1 ? JLittleEndian : JBigEndian;
}
