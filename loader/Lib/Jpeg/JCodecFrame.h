// The codec's frame: counted start-up and shut-down, the process-wide error state with its
// numbered messages, and small helpers used across the codec.
#pragma once

#include "JTypes.h"

int JPEGInit(int lossless);
void JPEGTerm();
int JPEGInitCount();  // the start-up counter (tests and assertions)

void JSetError(int errorNo);
void _JError(int errorNo);
void JPEGClearError();
int JPEGErrorNo();
const char* JPEGErrorMessage(int errorNo);  // Shift-JIS text
void JSetErrorHook(void (*hook)(int));

int JClipTable_Init();
// Clamps a value in -256..511 to 0..255 by a lookup (index 0 of the table).
extern const uint8_t* const JClipTable;

int32_t JRoundUp(int32_t value, int32_t unit);
char* JStrdup(const char* text);
char* JMakeTempFilename();
void JRemoveFile(const char* name);
JEndian GetCpuEndian();
