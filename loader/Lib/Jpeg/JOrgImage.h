// The uncompressed side of a conversion: 8-bit samples held in codec streams in one of three
// layouts (separate planes in several streams, planes in one stream, interleaved pixels),
// moved to and from sample blocks by the layout's class operations.
#pragma once

#include <cstdint>

#include "JSampleBlock.h"
#include "JStream.h"
#include "JTypes.h"

struct _JOrgImage;

struct JStreamList {
  int32_t count;
  _JStream* streams[4];
};

struct JOrgImageClass {
  JOrgImageClass* parent;
  void (*initialize)(JOrgImageClass*);
  _JOrgImage* (*create)(ImgFileFormat);
  void (*Delete)(_JOrgImage*);
  int (*Validate)(_JOrgImage*, int checkSize);
  int (*InitRead)(_JOrgImage*);
  int (*PrepareBuffer)(_JOrgImage*, JProcess, int32_t rows);
  int (*TermRead)(_JOrgImage*);
  int (*ReadRow)(_JOrgImage*, JSampleBlock*, int32_t row);
  int (*ReadBlock)(_JOrgImage*, JSampleBlock*);
  int (*InitWrite)(_JOrgImage*, JProcess, int32_t rows);
  int (*TermWrite)(_JOrgImage*);
  int (*WriteRow)(_JOrgImage*, JSampleBlock*, int32_t row);
  int (*WriteBlock)(_JOrgImage*, JSampleBlock*);
  int (*InitRowBlock)(_JOrgImage*, int32_t firstRow, int32_t rows);
  int (*TermRowBlock)(_JOrgImage*);
  void (*Describe)(_JOrgImage*);
};

struct _JOrgImage {
  JOrgImageClass* cls;
  ImgFileFormat layout;
  JStreamList streams;
  ImgSize size;
  ImgResolution resolution;
  ImgRect region;
  int16_t numComponents;
  int32_t colorSpace;
  int32_t rowCounter;
  int32_t skip;
  int32_t dataOffset;
  // Clones made by the plane layout's InitRead (deleted by its TermRead).
  _JStream* clones[4];
  _JStream* original;  // the plane layout's single stream while clones stand in for it
  // 1 between InitRead and TermRead: row blocks are read (from the region's rows).
  int32_t reading;
  // Set by the decoding driver around InitRowBlock when it will write every byte of the row
  // block (every sample of every column): a window over the output file then is neither read
  // nor cleared before the rows are written into it.
  int32_t wholeRows;
};

typedef _JOrgImage JOrgImage;

int JOrgImage_Initialize();
JOrgImage* JOrgImage_Create(ImgFileFormat layout);
void JOrgImage_Delete(JOrgImage* image);
int JOrgImage_SetStreams(JOrgImage* image, JStreamList list);
int JOrgImage_SetSize(JOrgImage* image, ImgSize size);
int JOrgImage_SetResolution(JOrgImage* image, ImgResolution resolution);
int JOrgImage_SetRegion(JOrgImage* image, ImgRect region);
int JOrgImage_SetNumComponents(JOrgImage* image, int16_t count);
JStreamList* JOrgImage_GetStreams(JOrgImage* image);
ImgSize* JOrgImage_GetSize(JOrgImage* image);
ImgResolution* JOrgImage_GetResolution(JOrgImage* image);
ImgRect* JOrgImage_GetRegion(JOrgImage* image);
int16_t JOrgImage_GetNumComponents(JOrgImage* image);
void JOrgImage_Describe(JOrgImage* image);

int JOIPixel_InitRead(JOrgImage*);
int JOIPixel_PrepareBuffer(JOrgImage*, JProcess, int32_t rows);
int JOIPixel_TermRead(JOrgImage*);
int JOIPixel_ReadRow(JOrgImage*, JSampleBlock*, int32_t row);
int JOIPixel_ReadBlock(JOrgImage*, JSampleBlock*);
int JOIPixel_InitWrite(JOrgImage*, JProcess, int32_t rows);
int JOIPixel_TermWrite(JOrgImage*);
int JOIPixel_WriteRow(JOrgImage*, JSampleBlock*, int32_t row);
int JOIPixel_WriteBlock(JOrgImage*, JSampleBlock*);
int JOIPixel_InitRowBlock(JOrgImage*, int32_t firstRow, int32_t rows);
int JOIPixel_TermRowBlock(JOrgImage*);
// Where a pixel-layout image of one or three samples a pixel holds rows [first, first + rows)
// whole in memory (a memory block, or the window InitRowBlock mapped), the first byte of row
// `first`, rows `W x samples` bytes apart; null otherwise, and then WriteBlock is the way to
// write them.
uint8_t* JOIPixel_HeldOutputRows(JOrgImage*, int32_t first, int32_t rows);
// The samples of `rows` rows of the region from its row `firstRow` (counted as row blocks
// count them), `columns` wide from the region's first column, where a memory block or the
// read window holds all of them: the first one, and the bytes from row to row in *stride.
// Null where they are not held (ReadBlock reads them from the stream).
const uint8_t* JOIPixel_HeldRows(JOrgImage* image, int32_t firstRow, int32_t rows,
                                 int32_t columns, int32_t* stride);

int JOISepa_InitRead(JOrgImage*);
int JOISepa_PrepareBuffer(JOrgImage*, JProcess, int32_t rows);
int JOISepa_TermRead(JOrgImage*);
int JOISepa_ReadRow(JOrgImage*, JSampleBlock*, int32_t row);
int JOISepa_ReadBlock(JOrgImage*, JSampleBlock*);
int JOISepa_InitWrite(JOrgImage*, JProcess, int32_t rows);
int JOISepa_TermWrite(JOrgImage*);
int JOISepa_WriteRow(JOrgImage*, JSampleBlock*, int32_t row);
int JOISepa_WriteBlock(JOrgImage*, JSampleBlock*);
int JOISepa_InitRowBlock(JOrgImage*, int32_t firstRow, int32_t rows);
int JOISepa_TermRowBlock(JOrgImage*);
