/*
 * Manages the record that describes one JPEG image to be compressed or decompressed: its creation,
 * settings, attached data and deletion. Behaviour that depends on the file format goes through a
 * table of function pointers, one shared table per format, which the image points to.
 * JCmpImage_Initialize has to fill these tables before the first image is created, since creation
 * itself is called through them. An image owns its copies of the comment, application segments and
 * thumbnail data, but only borrows its stream. Setters return 1 when the value is stored and 0
 * when it is refused.
 */
#include "JCmpImage.h"

#include <cstdio>
#include <cstring>

#include "JCodecFrame.h"
#include "JMemory.h"

namespace {

// Images of one format share the same table, so changing a slot here changes every image of that
// format.
JCmpImageClass g_interchange;
JCmpImageClass g_jfif;
JCmpImageClass g_zoph;
bool g_classesReady = false;

void DeleteImage(JCmpImage* image) {
  if (!image)
    return;
  JMemFree(image->comment);
  JMemFree(image->components);
  // Only the first appCount slots have been filled by JCmpImage_SetAppMaker.
  for (int i = 0; i < image->appCount; ++i)
    JMemFree(image->appData[i]);
  // A palette handed in through JCmpImage_SetThumbnail stays the caller's, and the flag is 0 for
  // it.
  if (image->ownsThumbPalette)
    JMemFree(image->thumbPalette);
  JMemFree(image->thumbData);
  // The record goes last because the pointers to its parts are stored in it.
  JMemFree(image);
}

const char* DataFormatName(JDataFormat f) {
  switch (f) {
    case JDF_InterchangeImage: return "Interchange Image";
    case JDF_AbbreviatedImage: return "Abbreviated Image";
    case JDF_AbbreviatedTable: return "Abbreviated Table";
    default: return "Unknown";
  }
}

// Formulas of the lossless JPEG predictors, where a is the sample to the left, b the one above and
// c the one above and to the left. Values outside 1 to 7 give "Unknown".
const char* PredictorName(int p) {
  switch (p) {
    case 1: return "a";
    case 2: return "b";
    case 3: return "c";
    case 4: return "a+b-c";
    case 5: return "a+(b-c)/2";
    case 6: return "b+(a-c)/2";
    case 7: return "(a+b)/2";
    default: return "Unknown";
  }
}

void DescribeImage(JCmpImage* image) {
  std::fprintf(stderr, ">>>>>>>>>> COMPRESSION IMAGE [%s] <<<<<<<<<<\n",
               image->fileFormat == JFF_JFIF ? "JFIF"
               : image->fileFormat == JFF_ZOPH ? "JZOPH"
                                               : "Unknown");
  std::fprintf(stderr, "[DFormat:%s] [Process:%s] [Color:%s] [Interleave:%d]\n",
               DataFormatName(image->dataFormat),
               image->process == JP_Baseline   ? "Baseline"
               : image->process == JP_Lossless ? "Lossless"
                                               : "Unknown",
               image->colorSpace == JColorGray ? "Grayscale"
               : image->colorSpace == JColorRGB     ? "RGB"
               : image->colorSpace == JColorYCbCr   ? "YCbCr"
                                                  : "Unknown",
               image->interleave);
  std::fprintf(stderr, "[RSTI:%d] [Pred:%d(%s)] [PointTrans:%d]\n", image->restartInterval,
               image->predictor, PredictorName(image->predictor), image->pointTransform);
  std::fprintf(stderr, "[MaxSF:H=%d,V=%d] [Size:(%d,%d)] [#MCUs:(%d,%d)]\n", image->maxH,
               image->maxV, static_cast<int>(image->size.width),
               static_cast<int>(image->size.height), image->mcusPerRow, image->mcuRows);
  std::fprintf(stderr, "[#compo:%d] [#blocks/MCU:%d] ", image->numComponents,
               image->blocksPerMCU);
  // The second bound ends the printing at JMaxBlocksPerMCU, whatever count the image holds.
  for (int b = 0; b < image->blocksPerMCU && b < JMaxBlocksPerMCU; ++b)
    std::fprintf(stderr, "[%d:%d/%d]", b, image->blockComponent[b], image->blockDirect[b]);
  std::fprintf(stderr, "\n");
  // CreateImage allocates JMaxComponents records, so the loop stops there even if numComponents is
  // larger.
  for (int c = 0; c < image->numComponents && c < JMaxComponents; ++c) {
    std::fprintf(stderr, "Component[#%d]----------\n", c);
    JComponent_Describe(&image->components[c]);
  }
}

// Declared early because InitInterchange stores its address ahead of the definition.
JCmpImage* CreateImage(JFileFormat format);

// Fills the base table, from which the other two formats start. A new slot in JCmpImageClass
// should be set here so that all three tables receive it.
void InitInterchange(JCmpImageClass* c) {
  c->parent = nullptr;
  c->initialize = InitInterchange;
  c->create = CreateImage;
  c->Delete = DeleteImage;
  c->Prepare = JCmpImage_PrepareDefault;
  c->BeginCompress = JCmpImage_BeginCompressDefault;
  c->WriteHeader = JCmpImage_WriteHeaderInterchange;
  c->EndCompress = JCmpImage_EndCompressDefault;
  c->EncodeBlocks = JCmpImage_EncodeBlocksDefault;
  c->EncodePostponed = JCmpImage_EncodePostponedDefault;
  c->WriteScanHeader = JCmpImage_WriteScanHeaderDefault;
  c->BeginDecompress = JCmpImage_BeginDecompressDefault;
  c->EndDecompress = JCmpImage_EndDecompressDefault;
  c->DecodeBlocks = JCmpImage_DecodeBlocksDefault;
  c->DecodePostponed = JCmpImage_DecodePostponedDefault;
  c->Describe = DescribeImage;
  c->identifier[0] = 0;
}

void InitJfif(JCmpImageClass* c) {
  // This must come first: it writes every slot set below, so a later call would undo the parent,
  // the header writer and the identifier.
  InitInterchange(c);
  c->parent = &g_interchange;
  c->initialize = InitJfif;
  c->WriteHeader = JCmpImage_WriteHeaderJFIF;
  // Five bytes, so that the terminating zero is copied along with the four letters.
  std::memcpy(c->identifier, "JFIF", 5);
}

// Follows the pattern of InitJfif: apart from the header writer, the encoding and decoding slots
// stay those of the interchange table.
void InitZoph(JCmpImageClass* c) {
  InitInterchange(c);
  c->parent = &g_interchange;
  c->initialize = InitZoph;
  c->WriteHeader = JCmpImage_WriteHeaderZOPH;
  std::memcpy(c->identifier, "ZOPH", 5);
}

// Shared by all three tables, so the class is looked up from the format argument. On a failed
// allocation it returns null and keeps nothing allocated.
JCmpImage* CreateImage(JFileFormat format) {
  JCmpImage* image = static_cast<JCmpImage*>(JMemAlloc(sizeof(JCmpImage), 1));
  if (!image)
    return nullptr;
  // The array has its full length whatever number of components is used later; the index checks in
  // the setters and getters rely on this.
  image->components = JComponent_AllocArray(JMaxComponents);
  if (!image->components) {
    JMemFree(image);
    return nullptr;
  }
  image->cls = JCmpImage_ClassOf(format);
  image->fileFormat = format;
  image->dataFormat = JDF_InterchangeImage;
  image->interleave = 1;
  image->predictor = 1;
  image->adobeTransform = -1;
  return image;
}

}  // namespace

// Returns the table's address even before JCmpImage_Initialize has filled it, and null for an
// unknown format.
JCmpImageClass* JCmpImage_ClassOf(JFileFormat format) {
  switch (format) {
    case JFF_Interchange: return &g_interchange;
    case JFF_JFIF: return &g_jfif;
    case JFF_ZOPH: return &g_zoph;
    default: return nullptr;
  }
}

int JCmpImage_Initialize() {
  // Lets JCmpImage_Initialize be called repeatedly: later calls leave the filled tables as they
  // are.
  if (!g_classesReady) {
    InitInterchange(&g_interchange);
    InitJfif(&g_jfif);
    InitZoph(&g_zoph);
    g_classesReady = true;
  }
  return 1;
}

JCmpImage* JCmpImage_Create(JFileFormat format) {
  if (JPEGInitCount() <= 0) {
    _JError(JE_NotInitialized);
    return nullptr;
  }
  // The range test relies on the three formats being consecutive enum values. It also ensures that
  // JCmpImage_ClassOf finds a table below, so a new format has to be added in both places.
  if (format < JFF_Interchange || format > JFF_ZOPH) {
    _JError(JE_BadFormat);
    return nullptr;
  }
  return JCmpImage_ClassOf(format)->create(format);
}

// Switches an existing image to another format while its components, comment and other settings
// stay, for instance to write the same image with a different header. An unknown format leaves the
// image unchanged.
int JCmpImage_ChangeClass(JCmpImage* image, JFileFormat format) {
  JCmpImageClass* c = JCmpImage_ClassOf(format);
  if (!c) {
    _JError(JE_BadFormat);
    return 0;
  }
  // Class and format change together, because other code reads either of them to learn what the
  // image is.
  image->cls = c;
  image->fileFormat = format;
  return 1;
}

// Null is accepted here; the test has to come before the dispatch, which reads the class from the
// image.
void JCmpImage_Delete(JCmpImage* image) {
  if (image)
    image->cls->Delete(image);
}

void JCmpImage_Describe(JCmpImage* image) { image->cls->Describe(image); }

int JCmpImage_SetDataFormat(JCmpImage* i, JDataFormat f) { i->dataFormat = f; return 1; }
// The stream is kept in the first component record, not in the image itself, so running
// JComponent_Init on that record would lose it.
int JCmpImage_SetStream(JCmpImage* i, _JStream* s) { i->components[0].stream = s; return 1; }
int JCmpImage_SetProcess(JCmpImage* i, JProcess p) { i->process = p; return 1; }

// Also sets the number of components: 1 for gray, 3 up to JColorYCbCr and 4 for the spaces after
// it, which depends on the order of the enum. A different count must therefore be set after this
// call. A refused space changes neither field.
int JCmpImage_SetColorSpace(JCmpImage* i, JColorSpace space) {
  if (space < JColorGray || space > JColorFour)
    return 0;
  i->colorSpace = space;
  i->numComponents = space == JColorGray ? 1 : (space <= JColorYCbCr ? 3 : 4);
  return 1;
}

int JCmpImage_SetInterleave(JCmpImage* i, int32_t v) { i->interleave = v; return 1; }
int JCmpImage_SetRestartInterval(JCmpImage* i, uint16_t n) { i->restartInterval = n; return 1; }
int JCmpImage_SetRestartIntervalRows(JCmpImage* i, uint16_t n) {
  i->restartIntervalRows = n;
  return 1;
}

// c is an index from 0, not the component's id, which starts at 1. It is checked against the
// allocated records and not numComponents, so factors can be set before the number of components
// is known.
int JCmpImage_SetSamplingFactor(JCmpImage* i, int16_t c, JSamplingFactor f) {
  if (c < 0 || c >= JMaxComponents)
    return 0;
  i->components[c].h = f.h;
  i->components[c].v = f.v;
  return 1;
}

int JCmpImage_SetPredictor(JCmpImage* i, uint8_t p) { i->predictor = p; return 1; }
int JCmpImage_SetPointTransformation(JCmpImage* i, uint8_t t) { i->pointTransform = t; return 1; }

// If the index or the table id is refused, the component keeps its former table.
int JCmpImage_SetQTable(JCmpImage* i, int16_t c, int16_t id) {
  if (c < 0 || c >= JMaxComponents || !CheckQTableID(id))
    return 0;
  i->components[c].qTableId = id;
  return 1;
}

int JCmpImage_SetHTable(JCmpImage* i, int16_t c, int16_t dc, int16_t ac) {
  if (c < 0 || c >= JMaxComponents)
    return 0;
  i->components[c].dcTableId = dc;
  i->components[c].acTableId = ac;
  return 1;
}

int JCmpImage_SetNumComponents(JCmpImage* i, int16_t n) {
  // The component array has four records; more would address past it.
  if (n < 0 || n > JMaxComponents)
    return 0;
  i->numComponents = n;
  return 1;
}

int JCmpImage_SetOverallSize(JCmpImage* i, ImgSize s) { i->size = s; return 1; }
int JCmpImage_SetResolution(JCmpImage* i, ImgResolution r) { i->resolution = r; return 1; }

JDataFormat JCmpImage_GetDataFormat(JCmpImage* i) { return i->dataFormat; }
_JStream* JCmpImage_GetStream(JCmpImage* i) { return i->components[0].stream; }
JProcess JCmpImage_GetProcess(JCmpImage* i) { return i->process; }
JColorSpace JCmpImage_GetColorSpace(JCmpImage* i) { return i->colorSpace; }
int32_t JCmpImage_GetInterleave(JCmpImage* i) { return i->interleave; }
uint16_t JCmpImage_GetRestartInterval(JCmpImage* i) { return i->restartInterval; }

// Returns a pointer into the component record, so writing through it changes the image. The cast
// needs h and v to lie next to each other in JComponent with the layout of JSamplingFactor.
JSamplingFactor* JCmpImage_GetSamplingFactor(JCmpImage* i, int16_t c) {
  if (c < 0 || c >= JMaxComponents)
    return nullptr;
  return reinterpret_cast<JSamplingFactor*>(&i->components[c].h);
}

uint8_t JCmpImage_GetPredictor(JCmpImage* i) { return i->predictor; }
uint8_t JCmpImage_GetPointTransformation(JCmpImage* i) { return i->pointTransform; }

// -1 is the answer both for an index out of range and for a component whose table was never set.
int16_t JCmpImage_GetQTable(JCmpImage* i, int16_t c) {
  return c >= 0 && c < JMaxComponents ? i->components[c].qTableId : -1;
}

// An index out of range leaves both outputs unwritten, so callers should give them a value
// beforehand.
void JCmpImage_GetHTable(JCmpImage* i, int16_t c, int16_t* dc, int16_t* ac) {
  if (c < 0 || c >= JMaxComponents)
    return;
  *dc = i->components[c].dcTableId;
  *ac = i->components[c].acTableId;
}

// The bytes still belong to the image; the pointer is good until the next JCmpImage_SetComment or
// the deletion of the image.
void JCmpImage_GetComment(JCmpImage* i, uint8_t** bytes, uint16_t* length) {
  *bytes = i->comment;
  *length = i->commentLength;
}

int16_t JCmpImage_GetNumComponents(JCmpImage* i) { return i->numComponents; }
ImgSize* JCmpImage_GetOverallSize(JCmpImage* i) { return &i->size; }
ImgResolution* JCmpImage_GetResolution(JCmpImage* i) { return &i->resolution; }
int32_t JCmpImage_CompressedSize(JCmpImage* i) { return i->compressedSize; }

int JCmpImage_SetComment(JCmpImage* i, const uint8_t* bytes, uint32_t length) {
  // The longest comment accepted is 65534 bytes, so the cast to 16 bits below loses nothing.
  if (length >= 65535) {
    _JError(JE_CommentTooLong);
    return 0;
  }
  // The copy is made before the old comment is freed: a failed allocation leaves the old one in
  // place, and bytes may even point into it.
  uint8_t* copy = static_cast<uint8_t*>(JMemAlloc(length, 0));
  if (!copy)
    return 0;
  if (length)
    std::memcpy(copy, bytes, length);
  JMemFree(i->comment);  // a replaced comment is not kept
  i->comment = copy;
  i->commentLength = static_cast<uint16_t>(length);
  return 1;
}

// Adds a copy of the segment and never replaces one, so a marker can occur several times.
int JCmpImage_SetAppMaker(JCmpImage* i, const uint8_t* bytes, uint32_t length,
                          uint16_t marker) {
  if (length >= 65535) {
    _JError(JE_CommentTooLong);
    return 0;
  }
  if (i->appCount >= JMaxAppSegments) {
    // The list holds fifteen segments; a sixteenth is refused rather than written past it.
    _JError(JE_AppMarkerRange);
    return 0;
  }
  uint8_t* copy = static_cast<uint8_t*>(JMemAlloc(length, 0));
  if (!copy)
    return 0;
  if (length)
    std::memcpy(copy, bytes, length);
  // The count goes up only once the copy exists, so DeleteImage finds a valid pointer in each
  // counted slot.
  int n = i->appCount++;
  i->appData[n] = copy;
  i->appLength[n] = static_cast<uint16_t>(length);
  i->appOffset[n] = 0;
  // Only the low byte is kept: 0xFFE1 is stored as 0xE1. JCmpImage_GetAppMaker masks its argument
  // likewise, so both forms find the segment.
  i->appMarker[n] = static_cast<uint8_t>(marker & 0xFF);
  return 1;
}

uint8_t* JCmpImage_GetAppMaker(JCmpImage* i, uint16_t marker, uint16_t* length) {
  // Searching from the end returns the segment added last when a marker occurs more than once. If
  // none matches, the length is left unwritten.
  for (int n = i->appCount - 1; n >= 0; --n) {
    if (i->appMarker[n] == (marker & 0xFF)) {
      *length = i->appLength[n];
      return i->appData[n];
    }
  }
  return nullptr;
}

// The thumbnail bytes are copied but the palette is only referenced, so the caller must keep it
// alive as long as the image uses it.
int JCmpImage_SetThumbnail(JCmpImage* i, const uint8_t* data, int32_t length, uint8_t format,
                           uint8_t width, uint8_t height, uint8_t* palette) {
  if (length < 0)
    return 0;
  uint8_t* copy = static_cast<uint8_t*>(JMemAlloc(static_cast<uint32_t>(length), 0));
  if (!copy)
    return 0;
  if (length)
    std::memcpy(copy, data, static_cast<size_t>(length));
  JMemFree(i->thumbData);
  i->thumbData = copy;
  i->thumbLength = length;
  i->thumbFormat = format;
  i->thumbWidth = width;
  i->thumbHeight = height;
  // Has to run before the pointer and the flag are overwritten, as afterwards an owned palette
  // could no longer be found.
  if (i->ownsThumbPalette)
    JMemFree(i->thumbPalette);
  i->thumbPalette = palette;
  i->ownsThumbPalette = 0;
  return 1;
}

uint8_t* JCmpImage_GetThumbnail(JCmpImage* i, int32_t* length, uint8_t* format, uint8_t* width,
                                uint8_t* height, uint8_t** palette) {
  *length = i->thumbLength;
  *format = i->thumbFormat;
  *width = i->thumbWidth;
  *height = i->thumbHeight;
  // The palette output is optional, while the other four must point to storage.
  if (palette)
    *palette = i->thumbPalette;
  return i->thumbData;
}

// Gives the same outputs as JCmpImage_GetThumbnail, but returns the stored offset in place of the
// data pointer.
int32_t JCmpImage_GetThumbnailOffset(JCmpImage* i, int32_t* length, uint8_t* format,
                                     uint8_t* width, uint8_t* height, uint8_t** palette) {
  JCmpImage_GetThumbnail(i, length, format, width, height, palette);
  return i->thumbOffset;
}

int JCmpImage_SetIsThumbnailImage(JCmpImage* i, int32_t flag) {
  i->isThumbnail = flag;
  return 1;
}

JComponent* JComponent_AllocArray(int count) {
  JComponent* a = static_cast<JComponent*>(JMemAlloc(sizeof(JComponent) * count, 1));
  if (!a)
    return nullptr;
  for (int k = 0; k < count; ++k) {
    JComponent_Init(&a[k]);
    // Ids count from 1, so records 0 to 3 get ids 1 to 4. This follows JComponent_Init, which
    // clears the whole record.
    a[k].id = static_cast<int16_t>(k + 1);
  }
  return a;
}

// Resets a record to 1x1 sampling with no tables chosen, shown by -1 since 0 is a usable table id.
// The id and stream are cleared too and have to be set again.
void JComponent_Init(JComponent* c) {
  std::memset(c, 0, sizeof *c);
  c->h = c->v = 1;
  c->qTableId = c->dcTableId = c->acTableId = -1;
}

void JComponent_Describe(JComponent* c) {
  // The mask prints an unset id of -1 as ff; without it the sign-extended value would print as
  // ffffffff.
  std::fprintf(stderr, "[ID:%d][QTID:%d][HTID:DC=%02x,AC=%02x][SF:H=%d,V=%d]\n", c->id,
               c->qTableId, c->dcTableId & 0xFF, c->acTableId & 0xFF, c->h, c->v);
  std::fprintf(stderr, "[MCU:H%dxV%d=%d][DownSize:(%d,%d)][PadedSize:(%d, %d)]\n", c->blocksH,
               c->blocksV, c->blocksPerMCU, static_cast<int>(c->scaledWidth),
               static_cast<int>(c->scaledHeight), static_cast<int>(c->paddedWidth),
               static_cast<int>(c->paddedHeight));
}
