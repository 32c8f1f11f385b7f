// Value types and enumerations shared by every part of the picture loader's JPEG codec.
// The codec is a library of plain functions over plain records; the numeric values of the
// enumerations are part of its interface.
#pragma once

#include <cstdint>

enum JEndian : int32_t { JBigEndian = 0, JLittleEndian = 1 };
enum JDirection : int32_t { JRead = 0, JWrite = 1, JReadWrite = 2 };
enum JWhence : int32_t { JSeekSet = 0, JSeekCur = 1, JSeekEnd = 2 };

enum JFileFormat : int32_t { JFF_Unknown = 0, JFF_Interchange = 1, JFF_JFIF = 2, JFF_ZOPH = 3 };
enum JDataFormat : int32_t {
  JDF_InterchangeImage = 0,
  JDF_AbbreviatedImage = 1,
  JDF_AbbreviatedTable = 2
};
enum JProcess : int32_t { JP_Unknown = 0, JP_Baseline = 1, JP_Lossless = 2 };
enum JColorSpace : int32_t {
  JColorUnknown = 0,
  JColorGray = 1,
  JColorRGB = 2,
  JColorYCbCr = 3,
  JColorCMY = 4,       // four components coded through the YCbCr conversion
  JColorFour = 5   // four components coded as they are
};
enum JHTableClass : int32_t { JHC_DC = 0, JHC_AC = 1 };

// The second byte of a marker (the first is always 0xFF).
enum JMarker : int32_t {
  JM_SOF0 = 0xC0, JM_SOF1 = 0xC1, JM_SOF2 = 0xC2, JM_SOF3 = 0xC3, JM_DHT = 0xC4,
  JM_SOF5 = 0xC5, JM_SOF6 = 0xC6, JM_SOF7 = 0xC7, JM_JPG = 0xC8, JM_SOF9 = 0xC9,
  JM_SOF10 = 0xCA, JM_SOF11 = 0xCB, JM_DAC = 0xCC, JM_SOF13 = 0xCD, JM_SOF14 = 0xCE,
  JM_SOF15 = 0xCF, JM_RST0 = 0xD0, JM_RST7 = 0xD7, JM_SOI = 0xD8, JM_EOI = 0xD9,
  JM_SOS = 0xDA, JM_DQT = 0xDB, JM_DNL = 0xDC, JM_DRI = 0xDD, JM_APP0 = 0xE0,
  JM_APP1 = 0xE1, JM_APP12 = 0xEC, JM_APP15 = 0xEF, JM_COM = 0xFE
};

// Layout of the samples of an uncompressed image.
enum ImgFileFormat : int32_t {
  IFF_None = 0,
  IFF_Plain = 1,
  IFF_Separate = 2,
  IFF_Plane = 3,
  IFF_Pixel = 4
};

struct JSamplingFactor {
  uint8_t h;
  uint8_t v;
};

struct ImgSize {
  uint32_t width;
  uint32_t height;
};

struct ImgResolution {
  int32_t unit;  // 1 dots per inch, 2 dots per centimetre, other values unknown
  uint16_t horizontal;
  uint16_t vertical;
};

struct ImgRect {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};

// The exchange form of a Huffman table (273 bytes): byte 0 unused, bytes 1..16 the number of
// codes of each length, then up to 256 symbol values in code order.
struct JBasicHTable {
  uint8_t unused;
  uint8_t bits[16];
  uint8_t values[256];
};
static_assert(sizeof(JBasicHTable) == 273);

// Thumbnail formats of the JFIF extension segment.
enum : uint8_t { JThumbJpeg = 16, JThumbPalette = 17, JThumbRgb = 18 };

// Error numbers of the codec (10000 means none).
enum JErrorNo : int32_t {
  JE_None = 10000,
  JE_NotImplemented = 10001,
  JE_BadFormat = 10002,
  JE_NoMemory = 10003,
  JE_NoReadBuffer = 10004,
  JE_CannotOpen = 10005,
  JE_CannotSeek = 10006,
  JE_CannotFlush = 10007,
  JE_CannotRead = 10008,
  JE_CannotWrite = 10009,
  JE_BadSamplingFactor = 10010,
  JE_BadImageLayout = 10011,
  JE_BadStream = 10012,
  JE_BadImageSize = 10013,
  JE_BadRegion = 10014,
  JE_BadProcess = 10015,
  JE_BadQTableId = 10016,
  JE_BadQTableValue = 10017,
  JE_BadHTableId = 10018,
  JE_BadPredictor = 10019,
  JE_BadColorSpace = 10020,
  JE_ImageTooLarge = 10021,
  JE_NotJpeg = 10022,
  JE_Arithmetic = 10023,
  JE_BadJpeg = 10024,
  JE_JfifVersion = 10025,
  JE_UnsupportedProcess = 10026,
  JE_UnsupportedQTable = 10027,
  JE_TooManyHuffCodes = 10028,
  JE_UnsupportedPrecision = 10029,
  JE_TooManyComponents = 10030,
  JE_UnsupportedComponentCount = 10031,
  JE_BadHuffCode = 10032,
  JE_UnknownJpegFormat = 10033,
  JE_RestartMarker = 10034,
  JE_BadDataFormat = 10038,
  JE_CommentTooLong = 10039,
  JE_ProcessFormatMismatch = 10040,
  JE_CannotNarrow = 10041,
  JE_BadRestartInterval = 10042,
  JE_RestartIntervalTooLarge = 10043,
  JE_FileTooSmall = 10044,
  JE_ZeroHeight = 10045,
  JE_DnlMarker = 10046,
  JE_NotInitialized = 10052,
  JE_UnexpectedEnd = 10054,
  JE_AppMarkerRange = 10058
};
