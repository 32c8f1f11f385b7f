// Reads a JPEG stream from SOI up to and including the first scan header, filling the
// compressed-image record. Every length, count and index taken from the stream is checked
// against what the segment holds before it is used.
#include <cstdio>
#include <cstring>

#include "JCmpImage.h"
#include "JCodecFrame.h"
#include "JHuffman.h"
#include "JMemory.h"

namespace {

// GetByte signals the end or a failure with a negative value; *v is written only on success.
bool Get8(_JStream* s, int* v) {
  int c = s->ops.GetByte(s);
  if (c < 0)
    return false;
  *v = c;
  return true;
}

bool Get16(_JStream* s, int* v) {
  uint16_t x;
  if (JStream_Read16(s, &x) != 2)
    return false;
  *v = x;
  return true;
}

// A count of zero or less succeeds without touching the stream, so empty payloads need no special
// case in the callers. A short read counts as failure.
bool GetBytes(_JStream* s, uint8_t* dst, int32_t n) {
  if (n <= 0)
    return true;
  uint8_t* p = dst;
  return s->ops.Read(s, &p, n) == n;
}

// Returns 0, the failure value of the int readers here, so a caller can report and leave in one
// statement.
int Fail(int errorNo) {
  _JError(errorNo);
  return 0;
}

// Reads the length field of a segment and gives what remains after it.
bool SegmentLength(_JStream* s, int* remaining) {
  // The length field counts its own two bytes: 67 leaves 65, 2 leaves an empty segment, and
  // anything smaller would make the remainder negative.
  int length;
  if (!Get16(s, &length) || length < 2)
    return false;
  *remaining = length - 2;
  return true;
}

bool Skip(_JStream* s, int n) {
  uint8_t scratch[256];
  // Reads and drops the bytes in pieces that fit the scratch buffer: 600 bytes go as 256, 256 and
  // 88.
  while (n > 0) {
    int k = n < 256 ? n : 256;
    if (!GetBytes(s, scratch, k))
      return false;
    n -= k;
  }
  return true;
}

// Reads a marker: 0xFF, any fill bytes 0xFF, then the code.
bool ReadMarker(_JStream* s, int* code) {
  int b;
  if (!Get8(s, &b) || b != 0xFF)
    return false;
  // FF FF FF DB gives DB and leaves the stream at the segment's length field. A code of 0 is not
  // filtered here; Dispatch refuses it.
  do {
    if (!Get8(s, &b))
      return false;
  } while (b == 0xFF);
  *code = b;
  return true;
}

// C4, C8 and CC lie in the same range but start no frame; C4 (DHT) and CC (DAC) have to reach
// Dispatch. Frame types the codec cannot decode count as well, so that ReadFrame can refuse them
// as an unsupported process.
bool IsSOF(int m) {
  return (m >= 0xC0 && m <= 0xC3) || (m >= 0xC5 && m <= 0xC7) || (m >= 0xC9 && m <= 0xCB) ||
         (m >= 0xCD && m <= 0xCF);
}

int ReadDQT(JCmpImage* image, _JStream* s) {
  // Only the first DQT sets this. The marker's two bytes are already consumed, hence the step back
  // by 2.
  if (image->tablesOffset == 0)
    image->tablesOffset = JStream_Position(s) - 2;
  int remaining;
  if (!SegmentLength(s, &remaining))
    return Fail(JE_BadJpeg);
  // One segment may carry several tables of 1 + 64 bytes each, so a remainder of 130 means two.
  // Each part is checked before it is subtracted, which keeps the count from going below zero.
  while (remaining > 0) {
    int pqtq;
    if (!Get8(s, &pqtq))
      return Fail(JE_BadJpeg);
    remaining -= 1;
    // The high nibble is the entry size; only 8-bit entries (0) are taken, which is why a table is
    // always 64 bytes below.
    if ((pqtq >> 4) != 0)
      return Fail(JE_UnsupportedQTable);
    int id = pqtq & 15;
    if (id >= 4)
      return Fail(JE_BadQTableId);
    if (remaining < 64)
      return Fail(JE_BadJpeg);
    uint8_t zz[64];
    uint8_t* p = zz;
    int32_t got = s->ops.Read(s, &p, 64);
    if (got != 64) {
      std::printf("%d %d \n", got, 64);
      return Fail(JE_BadJpeg);
    }
    int16_t natural[64];
    // The file lists the entries in zigzag order, while the registry is given them in natural
    // order.
    for (int i = 0; i < 64; ++i)
      natural[JZigzag[i]] = zz[i];
    if (!JPEGRegisterQTable(image, natural, static_cast<int16_t>(id)))
      return 0;
    remaining -= 64;
  }
  image->process = JP_Baseline;
  return 1;
}

// `refuseChanges`: between scans a table that is already in use may not be redefined (the
// scans of a picture are decoded side by side and share the registry).
int ReadDHT(JCmpImage* image, _JStream* s, bool refuseChanges) {
  int remaining;
  if (!SegmentLength(s, &remaining))
    return Fail(JE_BadJpeg);
  while (remaining > 0) {
    int tcth;
    if (!Get8(s, &tcth))
      return Fail(JE_BadJpeg);
    remaining -= 1;
    int tc = tcth >> 4;
    int th = tcth & 15;
    // A table of a class other than DC (0) and AC (1) is refused like an id out of range:
    // dropped, it would leave the scan decoding with whatever table held its place.
    if (tc > 1 || th >= 4)
      return Fail(JE_BadHTableId);
    JBasicHTable table;
    // The whole structure is compared with memcmp further down, so value slots past the last code
    // and any padding must be zero; leftover stack bytes would make equal tables look different.
    std::memset(&table, 0, sizeof table);
    if (remaining < 16 || !GetBytes(s, table.bits, 16))
      return Fail(JE_BadJpeg);
    remaining -= 16;
    // bits[l] is the number of codes of length l + 1, so the sum is also the number of value bytes
    // that follow. It is bounded before it serves as a read length.
    int sum = 0;
    for (int l = 0; l < 16; ++l)
      sum += table.bits[l];
    if (sum > 256 || !JHTable_IsValidCode(&table))
      return Fail(JE_TooManyHuffCodes);
    if (remaining < sum || !GetBytes(s, table.values, sum))
      return Fail(JE_BadJpeg);
    remaining -= sum;
    // Repeating an identical table between scans passes, and so does a table the registry does not
    // hold yet.
    if (refuseChanges) {
      const JBasicHTable* old =
          JPEGGetHTable(image, MakeHTableID(static_cast<JHTableClass>(tc), static_cast<int16_t>(th)));
      if (old && std::memcmp(old, &table, sizeof table) != 0)
        return Fail(JE_NotImplemented);
    }
    JPEGRegisterHTable(image, &table, static_cast<JHTableClass>(tc), static_cast<int16_t>(th));
    // One bit per table: DC ids take bits 0 to 3 and AC ids bits 4 to 7, so AC table 1 sets 0x20.
    // ReadScanHeader tests the same layout.
    image->hTablesDefined = static_cast<uint8_t>(image->hTablesDefined | (1u << (4 * tc + th)));
  }
  return 1;
}

// The transform byte of an APP14 segment written by Adobe's applications: "Adobe", version,
// two flag words, transform.
void NoteAdobeSegment(JCmpImage* image, const uint8_t* data, int length) {
  // Five letters, a two-byte version and two two-byte flag words make 11 bytes, so the transform
  // is at index 11 and the segment needs at least 12.
  if (length >= 12 && std::memcmp(data, "Adobe", 5) == 0)
    image->adobeTransform = data[11];
}

int ReadDRI(JCmpImage* image, _JStream* s) {
  int length;
  int interval;
  if (!Get16(s, &length) || length != 4 || !Get16(s, &interval))
    return Fail(JE_BadJpeg);
  image->restartInterval = static_cast<uint16_t>(interval);
  return 1;
}

int ReadAppN(JCmpImage* image, _JStream* s, int marker) {
  int remaining;
  if (!SegmentLength(s, &remaining))
    return Fail(JE_BadJpeg);
  if (image->appCount >= JMaxAppSegments) {
    // The list is full: the segment is passed over, not written past the list (an Adobe
    // segment still tells its transform).
    if (marker == 0xEE && remaining >= 12 && remaining <= 256) {
      uint8_t head[256];
      if (!GetBytes(s, head, remaining))
        return Fail(JE_BadJpeg);
      NoteAdobeSegment(image, head, remaining);
      return 1;
    }
    return Skip(s, remaining) ? 1 : Fail(JE_BadJpeg);
  }
  uint8_t* data = static_cast<uint8_t*>(JMemAlloc(static_cast<uint32_t>(remaining), 0));
  if (!data)
    return 0;
  int32_t offset = JStream_Position(s);
  if (!GetBytes(s, data, remaining)) {
    JMemFree(data);
    return Fail(JE_BadJpeg);
  }
  if (marker == 0xEE)
    NoteAdobeSegment(image, data, remaining);
  // The four lists share one index. The count goes up only once the payload has been read in full,
  // so a failed read leaves no half-filled entry; from here the image holds the buffer.
  int n = image->appCount++;
  image->appData[n] = data;
  image->appLength[n] = static_cast<uint16_t>(remaining);
  image->appOffset[n] = offset;
  image->appMarker[n] = static_cast<uint8_t>(marker);
  return 1;
}

int ReadCOM(JCmpImage* image, _JStream* s) {
  int remaining;
  if (!SegmentLength(s, &remaining))
    return Fail(JE_BadJpeg);
  if (remaining > 0) {
    uint8_t* data = static_cast<uint8_t*>(JMemAlloc(static_cast<uint32_t>(remaining), 0));
    if (!data) {
      Skip(s, remaining);
      return 0;
    }
    if (!GetBytes(s, data, remaining)) {
      JMemFree(data);
      return Fail(JE_BadJpeg);
    }
    // A later comment replaces an earlier one, which is freed only after the new bytes have
    // arrived. An empty comment segment leaves the earlier one in place.
    JMemFree(image->comment);
    image->comment = data;
    image->commentLength = static_cast<uint16_t>(remaining);
  }
  return 1;
}

// Handles one segment, with the stream just past its marker code. Only DHT treats the place
// between scans differently. Codes without a case fail, which also refuses a second frame header
// or an EOI met before the first scan.
int Dispatch(JCmpImage* image, _JStream* s, int marker, bool betweenScans) {
  switch (marker) {
    case JM_DHT: return ReadDHT(image, s, betweenScans);
    case JM_DAC: return Fail(JE_Arithmetic);
    case JM_DQT: return ReadDQT(image, s);
    case JM_DRI: return ReadDRI(image, s);
    case JM_APP0: return JCmpImage_ReadJFIFAPP0(image, s);
    case JM_APP1: return JCmpImage_ReadZOPHAPP1(image, s);
    case JM_COM: return ReadCOM(image, s);
    default:
      if (marker >= 0xE2 && marker <= 0xEF)
        return ReadAppN(image, s, marker);
      return Fail(JE_BadJpeg);
  }
}

// `f` is the index of the first component of this scan: 0 for the first scan, higher for later
// ones. Gives the number of components in the scan, or 0 on failure.
int ReadScanHeader(JCmpImage* image, _JStream* s, int f) {
  int length;
  int ns;
  if (!Get16(s, &length) || !Get8(s, &ns))
    return Fail(JE_BadJpeg);
  // The length covers itself (2), the count (1), two bytes per component and three closing bytes:
  // for three components it is 12, and 12 - 3 = 2 * 3 + 3.
  if (length - 3 != 2 * ns + 3)
    return Fail(JE_BadJpeg);
  if (ns > 4 || ns > image->numComponents)
    return Fail(JE_TooManyComponents);
  // One component per scan, or all of them in one: a scan of some of several components
  // would leave the others without data.
  if ((ns != 1 && ns != 3 && ns != 4) || (f != 0 && ns != 1) ||
      (ns != 1 && ns != image->numComponents))
    return Fail(JE_UnsupportedComponentCount);
  for (int j = 0; j < ns; ++j) {
    int selector;
    int tables;
    if (!Get8(s, &selector) || !Get8(s, &tables))
      return Fail(JE_BadJpeg);
    // The checks above keep the index in range for f = 0. For a later scan ns is 1, so the caller
    // must pass an f below the component count.
    JComponent* c = &image->components[f + j];
    // Scans must come in frame order; a scan of another component than the one expected
    // here would be decoded into the wrong plane.
    if ((selector & 0xFF) != (c->id & 0xFF))
      return Fail(JE_BadJpeg);
    c->dcTableId = MakeHTableID(JHC_DC, static_cast<int16_t>(tables >> 4));
    c->acTableId = MakeHTableID(JHC_AC, static_cast<int16_t>(tables & 15));
    // Lossless scans code no AC coefficients: only their DC table is used.
    const int dc = tables >> 4, ac = tables & 15;
    // An undefined table is only flagged here, not refused. The range test has to come first: a DC
    // id of 5 would otherwise test the bit of AC table 1.
    if (dc >= 4 || !(image->hTablesDefined & (1u << dc)) ||
        (image->process != JP_Lossless && (ac >= 4 || !(image->hTablesDefined & (1u << (4 + ac))))))
      image->undefinedTableUsed = 1;
  }
  int ss;
  int se;
  int ahal;
  if (!Get8(s, &ss) || !Get8(s, &se) || !Get8(s, &ahal))
    return Fail(JE_BadJpeg);
  // In a lossless scan the first of these bytes selects the predictor and the low nibble of the
  // last is the point transform. The middle byte is read only to reach the coded data.
  image->predictor = static_cast<uint8_t>(ss);
  image->pointTransform = static_cast<uint8_t>(ahal & 15);
  // The stream now stands at the first coded byte. In an interleaved scan only the first component
  // gets the offset, since all share one run of coded data.
  image->components[f].scanOffset = JStream_Position(s);
  return ns;
}

// Reads the frame header and then goes on through the segments after it, up to and including the
// first scan header; on success the stream is at the coded data.
int ReadFrame(JCmpImage* image, _JStream* s, int marker) {
  if (marker == JM_SOF0)
    image->process = JP_Baseline;
  else if (marker == JM_SOF3)
    image->process = JP_Lossless;
  else
    return Fail(JE_UnsupportedProcess);
  int length;
  int precision;
  int y;
  int x;
  int nf;
  if (!Get16(s, &length) || !Get8(s, &precision) || !Get16(s, &y) || !Get16(s, &x) ||
      !Get8(s, &nf))
    return Fail(JE_BadJpeg);
  // JPEG uses height 0 to leave the line count to a DNL marker after the scan. That form is
  // refused, so FindNextScan only has to compare a DNL with the height stored here.
  if (y == 0)
    return Fail(JE_ZeroHeight);
  if (nf > 4)
    return Fail(JE_TooManyComponents);
  if (nf != 1 && nf != 3 && nf != 4)
    return Fail(JE_UnsupportedComponentCount);
  // Samples are 8-bit throughout the codec; other precisions would decode to wrong values.
  if (precision != 8)
    return Fail(JE_UnsupportedPrecision);
  if (x == 0)
    return Fail(JE_BadJpeg);
  image->size.width = static_cast<uint32_t>(x);
  image->size.height = static_cast<uint32_t>(y);
  image->numComponents = static_cast<int16_t>(nf);
  // Eight fixed bytes plus three per component: 17 for three components.
  if (length - 8 != 3 * nf)
    return Fail(JE_BadJpeg);
  for (int i = 0; i < nf; ++i) {
    int id;
    int hv;
    int tq;
    if (!Get8(s, &id) || !Get8(s, &hv) || !Get8(s, &tq))
      return Fail(JE_BadJpeg);
    int h = hv >> 4;
    int v = hv & 15;
    // Each factor is one nibble, so 0x21 means h = 2 and v = 1; both must be 1 to 4.
    if (h < 1 || h > 4 || v < 1 || v > 4)
      return Fail(JE_BadSamplingFactor);
    // Only the range of the id is checked, since the table itself may still follow the frame
    // header.
    if (tq >= 4)
      return Fail(JE_BadQTableId);
    JComponent* c = &image->components[i];
    c->id = static_cast<int16_t>(id);
    c->h = static_cast<uint8_t>(h);
    c->v = static_cast<uint8_t>(v);
    c->qTableId = static_cast<int16_t>(tq);
  }
  image->frameSeen = 1;
  for (;;) {
    int m;
    if (!ReadMarker(s, &m))
      return Fail(JE_BadJpeg);
    if (m == JM_SOS)
      break;
    if (!Dispatch(image, s, m, false))
      return 0;
  }
  int ns = ReadScanHeader(image, s, 0);
  if (!ns)
    return 0;
  // 0 covers both a single-component picture and one whose components come in separate scans;
  // numComponents tells the two apart.
  image->interleave = ns == 1 ? 0 : 1;
  return 1;
}

int ParseHeader(JCmpImage* image, _JStream* s) {
  for (;;) {
    int m;
    if (!ReadMarker(s, &m))
      return Fail(JE_BadJpeg);
    if (IsSOF(m))
      return ReadFrame(image, s, m);
    // An end before any frame header is a valid stream that holds tables only. The data format set
    // here makes JCmpImage_BeginDecompressDefault leave out the decoder set-up.
    if (m == JM_EOI) {
      JCmpImage_ChangeClass(image, JFF_ZOPH);
      image->dataFormat = JDF_AbbreviatedTable;
      return 1;
    }
    if (!Dispatch(image, s, m, false))
      return 0;
  }
}

}  // namespace

int JCmpImage_BeginDecompressDefault(JCmpImage* image) {
  _JStream* s = image->components[0].stream;
  if (!s)
    return Fail(JE_BadStream);
  uint8_t soi[2];
  if (!GetBytes(s, soi, 2))
    return Fail(JE_CannotRead);
  if (soi[0] != 0xFF || soi[1] != JM_SOI)
    return Fail(JE_NotJpeg);
  // Starts directly after SOI; JCmpImage_ReadJFIFAPP0 moves it past a JFIF or JFXX segment.
  image->insertionOffset = JStream_Position(s);
  if (!ParseHeader(image, s))
    return 0;
  if (image->dataFormat != JDF_AbbreviatedTable) {
    if (!JCmpImage_SetUpDecodeStreams(image))
      return 0;
    JHuffman_InitDecoder(image);
  }
  return 1;
}

int JCmpImage_ReadJFIFAPP0(JCmpImage* image, _JStream* s) {
  int remaining;
  if (!SegmentLength(s, &remaining))
    return Fail(JE_BadJpeg);
  if (remaining == 0) {
    image->insertionOffset = JStream_Position(s);
    return 1;
  }
  // Zeroed so that a segment too short for an identifier matches neither name and is passed over
  // below. The comparisons cover five bytes, the closing zero included.
  uint8_t ident[5] = {0, 0, 0, 0, 0};
  if (remaining >= 5) {
    if (!GetBytes(s, ident, 5))
      return Fail(JE_BadJpeg);
    remaining -= 5;
  }
  if (std::memcmp(ident, "JFIF", 5) == 0) {
    int version;
    int unit;
    int hd;
    int vd;
    int tw;
    int th;
    if (remaining < 9)
      return Fail(JE_BadJpeg);
    if (!Get16(s, &version) || !Get8(s, &unit) || !Get16(s, &hd) || !Get16(s, &vd) ||
        !Get8(s, &tw) || !Get8(s, &th))
      return Fail(JE_BadJpeg);
    remaining -= 9;
    int32_t thumbBytes = 3 * tw * th;
    // The thumbnail must fill the rest of the segment exactly: 16 by 16 pixels need 768 bytes.
    if (remaining != thumbBytes)
      return Fail(JE_BadJpeg);
    if (thumbBytes > 0) {
      uint8_t* data = static_cast<uint8_t*>(JMemAlloc(static_cast<uint32_t>(thumbBytes), 0));
      if (!data)
        return 0;
      image->thumbOffset = JStream_Position(s);
      if (!GetBytes(s, data, thumbBytes)) {
        JMemFree(data);
        return Fail(JE_BadJpeg);
      }
      JMemFree(image->thumbData);
      image->thumbData = data;
      image->thumbLength = thumbBytes;
      image->thumbFormat = JThumbRgb;
      image->thumbWidth = static_cast<uint8_t>(tw);
      image->thumbHeight = static_cast<uint8_t>(th);
    }
    image->insertionOffset = JStream_Position(s);
    JCmpImage_ChangeClass(image, JFF_JFIF);
    // Turns dots per centimetre into dots per inch in whole numbers, rounding down: 118 gives
    // 29972 / 100 = 299. Large values are capped, as 30000 would give 76200, too much for 16 bits.
    auto toInch = [](int d) {
      int v = d * 254 / 100;
      return static_cast<uint16_t>(v > 65535 ? 65535 : v);
    };
    if (unit == 1) {
      image->resolution = {1, static_cast<uint16_t>(hd), static_cast<uint16_t>(vd)};
    } else if (unit == 2) {
      image->resolution = {1, toInch(hd), toInch(vd)};
    } else if (unit == 0) {
      // Unit 0 gives only a pixel aspect ratio, so the two values are dropped for a fixed density.
      // A unit above 2 leaves the resolution as it was.
      image->resolution = {1, 72, 72};
    }
    return 1;
  }
  if (std::memcmp(ident, "JFXX", 5) != 0) {
    // Another application's APP0: passed over.
    return Skip(s, remaining) ? 1 : Fail(JE_BadJpeg);
  }
  // JFIF extension: a thumbnail.
  int code;
  if (remaining < 1 || !Get8(s, &code))
    return Fail(JE_BadJpeg);
  remaining -= 1;
  int width = 0;
  int height = 0;
  // Only these two forms carry their size in front of the data; for other codes width and height
  // stay 0.
  if (code == JThumbPalette || code == JThumbRgb) {
    if (remaining < 2 || !Get8(s, &width) || !Get8(s, &height))
      return Fail(JE_BadJpeg);
    remaining -= 2;
  }
  if (code == JThumbPalette) {
    if (remaining < 768)
      return Fail(JE_BadJpeg);
    uint8_t* palette = static_cast<uint8_t*>(JMemAlloc(768, 0));
    if (!palette)
      return 0;
    if (!GetBytes(s, palette, 768)) {
      JMemFree(palette);
      return Fail(JE_BadJpeg);
    }
    remaining -= 768;
    // The record may point at a palette it does not own, which must not be freed. The one read
    // here is owned, so the flag is set with it.
    if (image->ownsThumbPalette)
      JMemFree(image->thumbPalette);
    image->thumbPalette = palette;
    image->ownsThumbPalette = 1;
  }
  uint8_t* data = static_cast<uint8_t*>(JMemAlloc(static_cast<uint32_t>(remaining), 0));
  if (!data)
    return 0;
  image->thumbOffset = JStream_Position(s);
  if (!GetBytes(s, data, remaining)) {
    JMemFree(data);
    return Fail(JE_BadJpeg);
  }
  JMemFree(image->thumbData);
  image->thumbData = data;
  image->thumbLength = remaining;
  image->thumbFormat = static_cast<uint8_t>(code);
  image->thumbWidth = static_cast<uint8_t>(width);
  image->thumbHeight = static_cast<uint8_t>(height);
  image->insertionOffset = JStream_Position(s);
  return 1;
}

int JCmpImage_ReadZOPHAPP1(JCmpImage* image, _JStream* s) {
  int remaining;
  if (!SegmentLength(s, &remaining))
    return Fail(JE_BadJpeg);
  // Five identifier bytes, a two-byte version and the colour space make 8.
  if (remaining >= 8) {
    uint8_t ident[5];
    if (!GetBytes(s, ident, 5))
      return Fail(JE_BadJpeg);
    remaining -= 5;
    if (std::memcmp(ident, "ZOPH", 5) == 0) {
      int version;
      int space;
      if (!Get16(s, &version) || !Get8(s, &space))
        return Fail(JE_BadJpeg);
      remaining -= 3;
      // Only a segment of exactly this size is taken; one with another version is accepted but
      // changes nothing. `remaining` follows every read, so a longer segment falls through to Skip
      // with the right count left.
      if (remaining == 0) {
        if (version == 0x0100) {
          JCmpImage_SetColorSpace(image, static_cast<JColorSpace>(space));
          JCmpImage_ChangeClass(image, JFF_ZOPH);
        }
        return 1;
      }
    }
  }
  return Skip(s, remaining) ? 1 : Fail(JE_BadJpeg);
}

// Gives 1 when the expected marker was read, -1 when the stream ended first and 0 for other bytes.
// The expected number is kept per component and moves on only after a match, going from 7 back to
// 0.
int JCmpImage_ReadRestartMarker(JCmpImage*, JComponent* c) {
  // Read where the bit reader stands, from its read-ahead chunk when it has one.
  _JStream* s = c->stream;
  int a = JStream_ReadCodedByte(s);
  int b = a < 0 ? -1 : JStream_ReadCodedByte(s);
  if (a == 0xFF && b == JM_RST0 + c->restartNumber) {
    c->restartNumber = static_cast<uint8_t>((c->restartNumber + 1) & 7);
    return 1;
  }
  // The stream ends where the marker is due (a cut file): no error here, the decoder
  // reports the unexpected end.
  if (a < 0 || (a == 0xFF && b < 0))
    return -1;
  return Fail(JE_RestartMarker);
}

// Searches forward from the current position, through any coded data left over, for the scan
// header of component `f`. On success the stream is at that scan's first coded byte.
int JCmpImage_FindNextScan(JCmpImage* image, _JStream* s, int f) {
  for (;;) {
    int b;
    if (!Get8(s, &b))
      return Fail(JE_CannotRead);
    if (b != 0xFF)
      continue;
    int m;
    do {
      if (!Get8(s, &m))
        return Fail(JE_CannotRead);
    } while (m == 0xFF);
    // FF 00 is a data byte 0xFF with its stuffed zero, and restart markers belong to the scan
    // being passed. Neither has a length field, so the search simply goes on.
    if (m == 0x00 || (m >= JM_RST0 && m <= JM_RST7))
      continue;
    if (m == JM_SOS)
      return ReadScanHeader(image, s, f) ? 1 : 0;
    if (m == JM_DNL) {
      int length;
      int lines;
      if (!Get16(s, &length) || length != 4 || !Get16(s, &lines))
        return Fail(JE_BadJpeg);
      if (static_cast<uint32_t>(lines) != image->size.height)
        return Fail(JE_DnlMarker);
      continue;
    }
    // Tables and other segments may stand between the scans.
    if (m == JM_DHT || m == JM_DQT || m == JM_DRI || m == JM_COM || (m >= 0xE0 && m <= 0xEF)) {
      // Application segments between scans are passed over without being stored, so they change
      // neither the lists nor the insertion offset.
      if (m == JM_APP0 || m == JM_APP1 || (m >= 0xE2 && m <= 0xEF)) {
        int remaining;
        if (!SegmentLength(s, &remaining) || !Skip(s, remaining))
          return Fail(JE_BadJpeg);
        continue;
      }
      if (!Dispatch(image, s, m, true))
        return 0;
      continue;
    }
    // EOI ends up here too: the scan of component `f` was still due.
    return Fail(JE_BadJpeg);
  }
}
