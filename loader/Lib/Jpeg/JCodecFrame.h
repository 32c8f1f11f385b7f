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
// The two kinds of error number a caller tells a user apart: bytes that are not a valid
// picture (a table id out of range or never defined, a zero quantisation step, no
// start-of-image marker, a segment cut short or out of place, Huffman code lengths no table
// can have, a code no table holds, a missing or misplaced restart marker, a line count that
// contradicts the frame, data that end before the picture does), and a valid picture of a
// kind this codec does not read (sampling factors other than 1 and 2, arithmetic coding, a
// progressive or hierarchical process, 16-bit quantisation tables, more components than it
// takes, a precision other than 8 bits, a frame kind it does not know).
bool JPEGIsDataError(int errorNo);
bool JPEGIsUnsupported(int errorNo);

int JClipTable_Init();
// Clamps a value in -256..511 to 0..255 by a lookup (index 0 of the table).
extern const uint8_t* const JClipTable;

int32_t JRoundUp(int32_t value, int32_t unit);
char* JStrdup(const char* text);
char* JMakeTempFilename();
void JRemoveFile(const char* name);
JEndian GetCpuEndian();
