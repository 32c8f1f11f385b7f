// The compressed-image object: coding parameters, frame, table registries, application
// segments, comment and thumbnail of one JPEG stream, with a class record per file format
// (interchange, JFIF, ZOPH) that selects its header writer.
#pragma once

#include <cstdint>

#include "JHTable.h"
#include "JQTable.h"
#include "JStream.h"
#include "JTypes.h"

struct _JCmpImage;
struct _JSampleBlock;

enum { JMaxAppSegments = 15, JMaxBlocksPerMCU = 10, JMaxComponents = 4 };

typedef void (*JResampleFn)(_JSampleBlock* block, int16_t component);

struct JComponent {
  int16_t id;
  uint8_t h;
  uint8_t v;
  uint32_t scaledWidth;
  uint32_t scaledHeight;
  int32_t blocksH;
  int32_t blocksV;
  int32_t blocksPerMCU;
  uint32_t paddedWidth;
  uint32_t paddedHeight;
  int16_t qTableId;
  JQTable* qTable;
  int16_t dcTableId;
  int16_t acTableId;
  JHTable* dcTable;
  JHTable* acTable;
  int16_t dcPredictor;
  _JStream* stream;
  _JStream* postponed;
  uint16_t restartCountdown;
  uint8_t restartNumber;
  // Decoding a damaged picture (the restart counting component: the first of an interleaved
  // scan, each of a scan of one component): `lost` once the decoder lost its place in the
  // stream; its blocks are mid-grey until it finds its place again at a restart marker.
  // `intervalsAhead`: restart intervals still to pass grey before decoding resumes where the
  // stream stands (the restart marker found was a later one); INT32_MAX for the rest of the
  // scan. `badCodesNoted`: the stream's count of bad codes when last looked at.
  uint8_t lost;
  int32_t intervalsAhead;
  int32_t badCodesNoted;
  int32_t scanOffset;
  JResampleFn downsample;
  JResampleFn upsample;
};

struct JCmpImageClass {
  JCmpImageClass* parent;
  void (*initialize)(JCmpImageClass*);
  _JCmpImage* (*create)(JFileFormat);
  void (*Delete)(_JCmpImage*);
  int (*Prepare)(_JCmpImage*, int direction);
  int (*BeginCompress)(_JCmpImage*);
  int (*WriteHeader)(_JCmpImage*, _JStream*);
  int (*EndCompress)(_JCmpImage*);
  int (*EncodeBlocks)(_JCmpImage*, int16_t* blocks);
  int (*EncodePostponed)(_JCmpImage*);
  int (*WriteScanHeader)(_JCmpImage*, _JStream*, int component);
  int (*BeginDecompress)(_JCmpImage*);
  int (*EndDecompress)(_JCmpImage*);
  int (*DecodeBlocks)(_JCmpImage*, int16_t* blocks);
  int (*DecodePostponed)(_JCmpImage*);
  void (*Describe)(_JCmpImage*);
  char identifier[5];
};

struct _JCmpImage {
  JCmpImageClass* cls;
  JDataFormat dataFormat;
  JFileFormat fileFormat;
  JProcess process;
  JColorSpace colorSpace;
  int32_t interleave;
  uint16_t restartInterval;
  uint16_t restartIntervalRows;
  uint8_t predictor;
  uint8_t pointTransform;
  uint8_t* comment;
  uint16_t commentLength;
  int32_t compressedSize;
  int32_t appCount;
  uint8_t* appData[JMaxAppSegments];
  uint16_t appLength[JMaxAppSegments];
  int32_t appOffset[JMaxAppSegments];
  uint8_t appMarker[JMaxAppSegments];
  uint8_t thumbWidth;
  uint8_t thumbHeight;
  uint8_t thumbFormat;
  int32_t thumbLength;
  uint8_t* thumbPalette;
  uint8_t* thumbData;
  int32_t thumbOffset;
  int32_t isThumbnail;
  int32_t insertionOffset;
  int32_t tablesOffset;
  uint8_t maxH;
  uint8_t maxV;
  ImgSize size;
  ImgResolution resolution;
  int32_t mcusPerRow;
  int32_t mcuRows;
  int16_t blocksPerMCU;
  uint8_t blockComponent[JMaxBlocksPerMCU];
  uint8_t blockDirect[JMaxBlocksPerMCU];
  int16_t numComponents;
  JComponent* components;
  JHTable hTables[4];
  JQTable qTables[4];
  // Set when the frame header has been read (decoding) or the frame written.
  int32_t frameSeen;
  // 1 when the thumbnail palette block belongs to the image (read from a stream).
  int32_t ownsThumbPalette;
  // MCUs coded or decoded so far, and each block's row and column inside its component's
  // part of the MCU: a scan of one component codes only the blocks that hold samples.
  int32_t mcuCount;
  uint8_t blockRow[JMaxBlocksPerMCU];
  uint8_t blockCol[JMaxBlocksPerMCU];
  // Set once decoding has used up the entropy-coded data before the picture was complete
  // (a cut file, or a scan whose data stops early): decoding goes on over made-up bits and
  // the error number stays at "unexpected end of file".
  int32_t dataRanOut;
  // The transform byte of an APP14 "Adobe" segment (0 samples as they are, 1 YCbCr, 2 YCCK);
  // -1 when the stream has none.
  int32_t adobeTransform;
  // The Huffman tables the stream itself defined: bit 4 x class + id per DHT entry read.
  uint8_t hTablesDefined;
  // Set when a scan header names a table that no DHT segment read before it defined: the
  // scan decodes with whatever table held the place (the sample tables a caller installs).
  int32_t undefinedTableUsed;
  // Set once decoding read a code no table holds (10032) from the stream's own bits: the
  // picture is damaged. Together with undefinedTableUsed it turns what follows from the
  // damage (restart markers met early or late, data that run out) into more of the same
  // damage: decoding finds its place at the next restart marker, fills what it cannot decode
  // with mid-grey and goes on.
  int32_t badCodeSeen;
};

typedef _JCmpImage JCmpImage;

int JCmpImage_Initialize();
JCmpImage* JCmpImage_Create(JFileFormat format);
int JCmpImage_ChangeClass(JCmpImage* image, JFileFormat format);
void JCmpImage_Delete(JCmpImage* image);
void JCmpImage_Describe(JCmpImage* image);
JCmpImageClass* JCmpImage_ClassOf(JFileFormat format);

int JCmpImage_SetDataFormat(JCmpImage* image, JDataFormat format);
int JCmpImage_SetStream(JCmpImage* image, _JStream* stream);
int JCmpImage_SetProcess(JCmpImage* image, JProcess process);
int JCmpImage_SetColorSpace(JCmpImage* image, JColorSpace space);
int JCmpImage_SetInterleave(JCmpImage* image, int32_t interleave);
int JCmpImage_SetRestartInterval(JCmpImage* image, uint16_t mcus);
int JCmpImage_SetRestartIntervalRows(JCmpImage* image, uint16_t rows);
int JCmpImage_SetSamplingFactor(JCmpImage* image, int16_t component, JSamplingFactor factor);
int JCmpImage_SetPredictor(JCmpImage* image, uint8_t predictor);
int JCmpImage_SetPointTransformation(JCmpImage* image, uint8_t transform);
int JCmpImage_SetQTable(JCmpImage* image, int16_t component, int16_t id);
int JCmpImage_SetHTable(JCmpImage* image, int16_t component, int16_t dcId, int16_t acId);
int JCmpImage_SetNumComponents(JCmpImage* image, int16_t count);
int JCmpImage_SetOverallSize(JCmpImage* image, ImgSize size);
int JCmpImage_SetResolution(JCmpImage* image, ImgResolution resolution);

JDataFormat JCmpImage_GetDataFormat(JCmpImage* image);
_JStream* JCmpImage_GetStream(JCmpImage* image);
JProcess JCmpImage_GetProcess(JCmpImage* image);
JColorSpace JCmpImage_GetColorSpace(JCmpImage* image);
int32_t JCmpImage_GetInterleave(JCmpImage* image);
uint16_t JCmpImage_GetRestartInterval(JCmpImage* image);
JSamplingFactor* JCmpImage_GetSamplingFactor(JCmpImage* image, int16_t component);
uint8_t JCmpImage_GetPredictor(JCmpImage* image);
uint8_t JCmpImage_GetPointTransformation(JCmpImage* image);
int16_t JCmpImage_GetQTable(JCmpImage* image, int16_t component);
void JCmpImage_GetHTable(JCmpImage* image, int16_t component, int16_t* dcId, int16_t* acId);
void JCmpImage_GetComment(JCmpImage* image, uint8_t** bytes, uint16_t* length);
int16_t JCmpImage_GetNumComponents(JCmpImage* image);
ImgSize* JCmpImage_GetOverallSize(JCmpImage* image);
ImgResolution* JCmpImage_GetResolution(JCmpImage* image);
int32_t JCmpImage_CompressedSize(JCmpImage* image);

int JCmpImage_SetComment(JCmpImage* image, const uint8_t* bytes, uint32_t length);
int JCmpImage_SetAppMaker(JCmpImage* image, const uint8_t* bytes, uint32_t length,
                          uint16_t marker);
uint8_t* JCmpImage_GetAppMaker(JCmpImage* image, uint16_t marker, uint16_t* length);

int JCmpImage_SetThumbnail(JCmpImage* image, const uint8_t* data, int32_t length,
                           uint8_t format, uint8_t width, uint8_t height, uint8_t* palette);
uint8_t* JCmpImage_GetThumbnail(JCmpImage* image, int32_t* length, uint8_t* format,
                                uint8_t* width, uint8_t* height, uint8_t** palette);
int32_t JCmpImage_GetThumbnailOffset(JCmpImage* image, int32_t* length, uint8_t* format,
                                     uint8_t* width, uint8_t* height, uint8_t** palette);
int JCmpImage_SetIsThumbnailImage(JCmpImage* image, int32_t flag);

JComponent* JComponent_AllocArray(int count);
void JComponent_Init(JComponent* component);
void JComponent_Describe(JComponent* component);

// Class operations reached through the image's class record.
inline int JCmpImage_Prepare(JCmpImage* i, int direction) { return i->cls->Prepare(i, direction); }
inline int JCmpImage_BeginCompress(JCmpImage* i) { return i->cls->BeginCompress(i); }
inline int JCmpImage_EndCompress(JCmpImage* i) { return i->cls->EndCompress(i); }
inline int JCmpImage_BeginDecompress(JCmpImage* i) { return i->cls->BeginDecompress(i); }
inline int JCmpImage_EndDecompress(JCmpImage* i) { return i->cls->EndDecompress(i); }

// Marker reader (exported parts).
int JCmpImage_ReadJFIFAPP0(JCmpImage* image, _JStream* stream);
int JCmpImage_ReadZOPHAPP1(JCmpImage* image, _JStream* stream);
// 1: the expected restart marker was read; 0: another byte or marker stood there (10034);
// -1: the stream ended before the marker (a cut file; no error number set).
int JCmpImage_ReadRestartMarker(JCmpImage* image, JComponent* component);
int JCmpImage_BeginDecompressDefault(JCmpImage* image);
// Finds the scan header of `component` from the stream's position (non-interleaved scans).
int JCmpImage_FindNextScan(JCmpImage* image, _JStream* stream, int component);

// Marker writer.
int JCmpImage_WriteMarker(JCmpImage* image, JMarker marker, _JStream* stream);
int JCmpImage_WriteRestartMarker(JCmpImage* image, JComponent* component);
int JCmpImage_WriteCOM(JCmpImage* image, _JStream* stream);
int JCmpImage_WriteDQT(JCmpImage* image, _JStream* stream);
int JCmpImage_WriteDRI(JCmpImage* image, _JStream* stream);
int JCmpImage_WriteSOF(JCmpImage* image, _JStream* stream);
int JCmpImage_WriteDHT(JCmpImage* image, _JStream* stream);
int JCmpImage_WriteAppMarker(JCmpImage* image, _JStream* stream);
int JCmpImage_WriteHeaderInterchange(JCmpImage* image, _JStream* stream);
int JCmpImage_WriteHeaderJFIF(JCmpImage* image, _JStream* stream);
int JCmpImage_WriteHeaderZOPH(JCmpImage* image, _JStream* stream);
int JCmpImage_WriteScanHeaderDefault(JCmpImage* image, _JStream* stream, int component);
int JCmpImage_ChangeAndWriteAppMaker(JCmpImage* image, const uint8_t* bytes, uint16_t length,
                                     uint16_t marker, int16_t* sizeChange);
int32_t JCmpImage_ForceToWriiteAppXXMarker(JCmpImage* image, const uint8_t* bytes,
                                           uint32_t length, uint16_t marker);
int32_t JCmpImage_ForceToWriiteThumbnail(JCmpImage* image, const uint8_t* data,
                                         uint32_t length, uint8_t format, uint8_t width,
                                         uint8_t height, uint8_t* palette);

// Scan control.
int JCmpImage_PrepareDefault(JCmpImage* image, int direction);
int JCmpImage_BeginCompressDefault(JCmpImage* image);
int JCmpImage_EndCompressDefault(JCmpImage* image);
int JCmpImage_EncodeBlocksDefault(JCmpImage* image, int16_t* blocks);
int JCmpImage_EncodePostponedDefault(JCmpImage* image);
int JCmpImage_SetUpDecodeStreams(JCmpImage* image);
int JCmpImage_EndDecompressDefault(JCmpImage* image);
int JCmpImage_DecodeBlocksDefault(JCmpImage* image, int16_t* blocks);
int JCmpImage_DecodePostponedDefault(JCmpImage* image);
// Runs of MCUs of one block each (a scan of one component whose factors are 1 x 1, a grey
// picture mostly): `count` MCUs (at most JMaxMcuRun) whose blocks lie one after another in
// `blocks`, coded or decoded exactly as that many EncodeBlocks or DecodeBlocks calls of the
// default class operations code them, with one call into the entropy coder.
// JCmpImage_HasMcuRuns tells whether the image's MCUs can be taken so (its class keeps the
// default operations); JCmpImage_McuRunLength how many of the `wanted` next MCUs one decoding
// run may take: none past the MCU before which a restart marker is due, so that a marker that
// cannot be read fails the run before any block of it is decoded, as it fails that MCU's call.
constexpr int JMaxMcuRun = JMaxBlocksPerMCU;
// `mcus` MCUs one after another in `blocks` (blocksPerMCU blocks each), coded as that many
// EncodeBlocks calls code them; an interleaved scan of a class that keeps the default operation
// codes them with one call into the entropy coder.
int JCmpImage_EncodeMcus(JCmpImage* image, int16_t* blocks, int mcus);
int JCmpImage_HasMcuRuns(const JCmpImage* image);
int JCmpImage_McuRunLength(const JCmpImage* image, int wanted);
int JCmpImage_EncodeMcuRun(JCmpImage* image, int16_t* blocks, int count);
int JCmpImage_DecodeMcuRun(JCmpImage* image, int16_t* blocks, int count);
int JCmpImage_CheckQTable(JCmpImage* image, int component);
int JCmpImage_CheckHTable(JCmpImage* image, int component, JHTableClass tableClass);
