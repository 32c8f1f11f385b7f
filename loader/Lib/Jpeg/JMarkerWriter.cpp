// Writes the marker segments of the encoder, the header sequence of each file-format class
// and the scan header, and edits written streams in place (application segments and
// thumbnails), moving the bytes and every recorded offset behind the edit.
#include <cstring>

#include "JCmpImage.h"
#include "JCodecFrame.h"
#include "JMemory.h"

namespace {

void Put8(_JStream* s, int v) { s->ops.PutByte(s, v & 0xFF); }

// The value is cut to 16 bits without a report, so a segment length has to be bounded before it
// gets here. The in-place editors below refuse segments whose length field would pass 65535.
void Put16(_JStream* s, int v) {
  uint16_t x = static_cast<uint16_t>(v);
  JStream_Write16(s, &x);
}

void PutMarker(_JStream* s, int code) {
  Put8(s, 0xFF);
  Put8(s, code);
}

// Turns dots per centimetre into dots per inch with integers: 118 gives 118 * 254 / 100 = 299, the
// fraction dropped. The product needs 32 bits, and results too large for the 16-bit field, from an
// input of 25802 on, are held at 65535.
uint16_t ToInch(uint16_t d) {
  uint32_t v = static_cast<uint32_t>(d) * 254 / 100;
  return static_cast<uint16_t>(v > 65535 ? 65535 : v);
}

// Size of the data in a stream that is edited in place: what the encoder wrote, else the
// whole stream.
int32_t DataEnd(JCmpImage* image, _JStream* s) {
  int32_t size = JStream_Size(s);
  // A compressedSize of 0 counts as no size recorded. One at or above the stream's size is ignored
  // too, so the result never lies beyond the stream.
  if (image->compressedSize > 0 && image->compressedSize < size)
    return image->compressedSize;
  return size;
}

// Moves the bytes from offset `a` to the end of the data by `d` (d > 0: later, making room;
// d < 0: earlier, closing a gap that ends at `a`). 1 on success.
int Shift(JCmpImage* image, int32_t a, int32_t d) {
  // Only bytes move here; the caller runs MoveOffsets afterwards to bring the recorded positions
  // in line. An `a` equal to the end of the data is accepted and moves nothing, so a segment can
  // also be added at the very end.
  _JStream* s = image->components[0].stream;
  if (!s || a < 0)
    return 0;
  int32_t size = DataEnd(image, s);
  if (a > size || a + d < 0)
    return 0;
  if (s->kind == JSK_Memory || s->kind == JSK_Extensible) {
    if (d > 0 && static_cast<int64_t>(size) + d > s->length) {
      // The length is checked again after the growth. Keep reading s->start after this call, not
      // before: a pointer taken earlier is stale if growing moves the block.
      if (s->kind != JSK_Extensible || JStream_MakeSpace(s, s->origin + size + d) != 0 ||
          static_cast<int64_t>(size) + d > s->length)
        return 0;  // a caller's block without room for the grown data
    }
    // Source and target overlap when the shift is shorter than the moved data, so this must be an
    // overlapping move, not a plain copy.
    JMemMove(s->start + a + d, s->start + a, static_cast<uint32_t>(size - a));
    return 1;
  }
  if (s->kind != JSK_File)
    return 0;
  uint8_t* buffer = static_cast<uint8_t*>(JMemAlloc(16384, 0));
  if (!buffer)
    return 0;
  int ok = 1;
  if (d > 0) {
    if (JStream_MakeSpace(s, size + d) != 0 || JStream_Size(s) < size + d) {
      ok = 0;
    } else {
      // Making room works from the end backwards, so that a chunk lands only on bytes already
      // copied or on new space. With size 40000, a = 100 and d = 20 the chunks start at 23616,
      // 7232 and 100.
      int32_t end = size;
      while (ok && end > a) {
        int32_t from = end - 16384 < a ? a : end - 16384;
        int32_t n = end - from;
        // JStream_ReadBytes takes the address of the pointer, so it gets a copy and `buffer` stays
        // fit for the write and the free.
        uint8_t* p = buffer;
        if (JStream_Seek(s, from, JSeekSet) != 0 || JStream_ReadBytes(s, &p, n) != n ||
            JStream_Seek(s, from + d, JSeekSet) != 0 || JStream_WriteBytes(s, buffer, n) != n)
          ok = 0;
        JStream_Flush(s);
        end = from;
      }
    }
  } else if (d < 0) {
    // Closing a gap runs forwards for the mirrored reason: the target lies before the source, and
    // writing overlays only the gap or bytes already copied.
    int32_t from = a;
    while (ok && from < size) {
      int32_t n = size - from < 16384 ? size - from : 16384;
      uint8_t* p = buffer;
      if (JStream_Seek(s, from, JSeekSet) != 0 || JStream_ReadBytes(s, &p, n) != n ||
          JStream_Seek(s, from + d, JSeekSet) != 0 || JStream_WriteBytes(s, buffer, n) != n)
        ok = 0;
      JStream_Flush(s);
      from += n;
    }
    // The stream ends where the moved data ends: no stale bytes after the end of image.
    if (ok && s->fileName && size == JStream_Size(s))
      ok = JStream_Truncate(s, size + d);
  }
  JStream_Flush(s);
  JMemFree(buffer);
  return ok;
}

// Moves every recorded offset that lies at or behind `at` by `d`.
void MoveOffsets(JCmpImage* image, int32_t at, int32_t d) {
  // An offset of 0 means nothing was recorded and must stay 0. One equal to `at` counts as behind
  // the edit and moves.
  auto move = [&](int32_t& offset) {
    if (offset > 0 && offset >= at)
      offset += d;
  };
  move(image->tablesOffset);
  move(image->insertionOffset);
  move(image->thumbOffset);
  for (int n = 0; n < image->appCount; ++n)
    move(image->appOffset[n]);
  for (int k = 0; k < JMaxComponents; ++k)
    move(image->components[k].scanOffset);
  for (JQTable& q : image->qTables)
    move(q.offset);
  for (JHTable& h : image->hTables)
    move(h.offset);
  // An unrecorded size stays 0, so DataEnd keeps falling back to the stream's size.
  if (image->compressedSize > 0)
    image->compressedSize += d;
}

}  // namespace

int JCmpImage_WriteMarker(JCmpImage*, JMarker marker, _JStream* s) {
  PutMarker(s, marker);
  return 1;
}

int JCmpImage_WriteRestartMarker(JCmpImage*, JComponent* c) {
  PutMarker(c->stream, JM_RST0 + c->restartNumber);
  // The number cycles through 0 to 7 per component, so RST7 is followed by RST0: (7 + 1) & 7 = 0.
  c->restartNumber = static_cast<uint8_t>((c->restartNumber + 1) & 7);
  return 1;
}

int JCmpImage_WriteCOM(JCmpImage* image, _JStream* s) {
  if (image->comment) {
    PutMarker(s, JM_COM);
    // A segment length counts its own two bytes but not the marker: a 10-byte comment is announced
    // as 12.
    Put16(s, image->commentLength + 2);
    JStream_WriteBytes(s, image->comment, image->commentLength);
  }
  return 1;
}

int JCmpImage_WriteDQT(JCmpImage* image, _JStream* s) {
  if (image->dataFormat == JDF_AbbreviatedImage || image->process == JP_Lossless)
    return 1;
  // Tables are marked first and written afterwards, so one shared by several components goes out
  // once. Ids outside 0 to 3, such as the negative id of a component without a table, mark
  // nothing.
  bool marked[4] = {false, false, false, false};
  for (int k = 0; k < image->numComponents; ++k) {
    int16_t id = image->components[k].qTableId;
    if (id >= 0 && id < 4)
      marked[id] = true;
  }
  for (int16_t id = 0; id < 4; ++id) {
    if (!marked[id])
      continue;
    PutMarker(s, JM_DQT);
    // 67 is 2 length bytes, 1 id byte and 64 values. The id byte's upper half stays 0, which
    // declares 8-bit values.
    Put16(s, 67);
    Put8(s, id);
    // The recorded position is that of the first table value, behind the id byte; MoveOffsets
    // keeps it right through later edits.
    JQTableManager_SetOffset(image, id, JStream_Position(s));
    uint8_t bytes[64];
    for (int i = 0; i < 64; ++i)
      bytes[i] = static_cast<uint8_t>(image->qTables[id].values[JZigzag[i]] & 0xFF);
    JStream_WriteBytes(s, bytes, 64);
  }
  return 1;
}

int JCmpImage_WriteDRI(JCmpImage* image, _JStream* s) {
  if (image->dataFormat == JDF_AbbreviatedTable || !image->restartInterval)
    return 1;
  PutMarker(s, JM_DRI);
  Put16(s, 4);
  Put16(s, image->restartInterval);
  return 1;
}

int JCmpImage_WriteSOF(JCmpImage* image, _JStream* s) {
  PutMarker(s, image->process == JP_Baseline ? JM_SOF0 : JM_SOF3);
  // Eight fixed bytes and three per component, so 17 for three components. Height goes before
  // width, as the JPEG frame header demands.
  Put16(s, 8 + 3 * image->numComponents);
  Put8(s, 8);
  Put16(s, static_cast<int>(image->size.height));
  Put16(s, static_cast<int>(image->size.width));
  Put8(s, image->numComponents);
  for (int k = 0; k < image->numComponents; ++k) {
    const JComponent& c = image->components[k];
    Put8(s, c.id);
    // Both sampling factors share a byte: h = 2 and v = 1 give 0x21.
    Put8(s, c.h * 16 + c.v);
    Put8(s, c.qTableId < 0 ? 0 : c.qTableId);  // lossless components have no table: 0
  }
  image->frameSeen = 1;
  return 1;
}

int JCmpImage_WriteDHT(JCmpImage* image, _JStream* s) {
  if (image->dataFormat == JDF_AbbreviatedImage)
    return 1;
  // Flags left from an earlier header are dropped first; then the tables this image's components
  // refer to are flagged, so a shared table is written once.
  JHTableManager_ClearNeedToWrite(image);
  auto mark = [&](int16_t id) {
    JBasicHTable* t = JPEGGetHTable(image, id);
    // The cast holds only while the basic table sits at the very start of its JHTable.
    if (t)
      reinterpret_cast<JHTable*>(t)->needToWrite = 1;
  };
  for (int k = 0; k < image->numComponents; ++k) {
    mark(image->components[k].dcTableId);
    if (image->process == JP_Baseline)
      mark(image->components[k].acTableId);
  }
  for (int slot = 0; slot < 4; ++slot) {
    JHTable* t = &image->hTables[slot];
    if (!t->needToWrite)
      continue;
    PutMarker(s, JM_DHT);
    // 19 is 2 length bytes, 1 class and index byte and 16 code counts; a table with 12 codes
    // announces 31.
    Put16(s, 19 + t->numCodes);
    Put8(s, t->tableClass * 16 + t->classIndex);
    JHTable_SetOffset(t, JStream_Position(s));
    JStream_WriteBytes(s, t->basic.bits, 16);
    JStream_WriteBytes(s, t->basic.values, t->numCodes);
  }
  return 1;
}

int JCmpImage_WriteAppMarker(JCmpImage* image, _JStream* s) {
  for (int n = 0; n < image->appCount; ++n) {
    if (!image->appData[n])
      continue;
    int code = image->appMarker[n];
    // APP0 is refused because the JFIF header writes that segment itself. Segments before the
    // refused one are already in the stream by then.
    if (code < 0xE1 || code > 0xEF) {
      _JError(JE_AppMarkerRange);
      return 0;
    }
    PutMarker(s, code);
    Put16(s, image->appLength[n] + 2);
    // The offset points at the payload, so the length field lies two bytes before it;
    // JCmpImage_ChangeAndWriteAppMaker relies on that.
    image->appOffset[n] = JStream_Position(s);
    JStream_WriteBytes(s, image->appData[n], image->appLength[n]);
  }
  return 1;
}

int JCmpImage_WriteHeaderInterchange(JCmpImage*, _JStream*) { return 1; }

// These segments must precede the scan header that refers to them. The DQT, DRI and DHT steps
// decide for themselves whether there is anything to write.
static void WriteTablesAndFrame(JCmpImage* image, _JStream* s) {
  JCmpImage_WriteDQT(image, s);
  JCmpImage_WriteDRI(image, s);
  JCmpImage_WriteSOF(image, s);
  JCmpImage_WriteDHT(image, s);
}

int JCmpImage_WriteHeaderJFIF(JCmpImage* image, _JStream* s) {
  if (!image->isThumbnail) {
    // Only an RGB thumbnail fits inside the JFIF segment; the other two formats follow in a JFXX
    // segment, and the size here is then 0 by 0.
    bool rgbThumb = image->thumbFormat == JThumbRgb && image->thumbData;
    int tw = rgbThumb ? image->thumbWidth : 0;
    int th = rgbThumb ? image->thumbHeight : 0;
    PutMarker(s, JM_APP0);
    // The fixed part is 16 bytes, so an 80 by 60 RGB thumbnail gives 16 + 14400 = 14416.
    Put16(s, 16 + 3 * tw * th);
    // Five bytes, because the terminating zero of the string belongs to the identifier.
    JStream_WriteBytes(s, reinterpret_cast<const uint8_t*>("JFIF"), 5);
    Put16(s, 0x0102);
    const ImgResolution& r = image->resolution;
    // Dots per centimetre are converted, so a file states either dots per inch (1) or no unit (0).
    Put8(s, r.unit == 1 || r.unit == 2 ? 1 : 0);
    Put16(s, r.unit == 2 ? ToInch(r.horizontal) : r.horizontal);
    Put16(s, r.unit == 2 ? ToInch(r.vertical) : r.vertical);
    Put8(s, tw);
    Put8(s, th);
    if (rgbThumb) {
      int32_t n = 3 * tw * th;
      image->thumbOffset = JStream_Position(s);
      JStream_WriteBytes(s, image->thumbData, n < image->thumbLength ? n : image->thumbLength);
    }
    if (image->thumbData && (image->thumbFormat == JThumbPalette || image->thumbFormat == JThumbJpeg)) {
      bool palette = image->thumbFormat == JThumbPalette;
      PutMarker(s, JM_APP0);
      // 8 is length, identifier and format byte; a palette adds 2 size bytes and 768 colour bytes,
      // making 778.
      Put16(s, image->thumbLength + (palette ? 778 : 8));
      JStream_WriteBytes(s, reinterpret_cast<const uint8_t*>("JFXX"), 5);
      Put8(s, image->thumbFormat);
      if (palette) {
        Put8(s, image->thumbWidth);
        Put8(s, image->thumbHeight);
        uint8_t zeros[768] = {};
        // A missing palette is written as zeros to keep the announced length true.
        JStream_WriteBytes(s, image->thumbPalette ? image->thumbPalette : zeros, 768);
      }
      image->thumbOffset = JStream_Position(s);
      JStream_WriteBytes(s, image->thumbData, image->thumbLength);
    }
    // Later insertions go here, behind the JFIF and JFXX segments and before the application
    // segments.
    image->insertionOffset = JStream_Position(s);
    if (!JCmpImage_WriteAppMarker(image, s))
      return 0;
    JCmpImage_WriteCOM(image, s);
  }
  image->tablesOffset = JStream_Position(s);
  WriteTablesAndFrame(image, s);
  return 1;
}

int JCmpImage_WriteHeaderZOPH(JCmpImage* image, _JStream* s) {
  PutMarker(s, JM_APP1);
  // 2 length bytes, 5 for the identifier, 2 for the number and 1 for the colour space. This header
  // records no insertionOffset, which both ForceToWriite functions need.
  Put16(s, 10);
  JStream_WriteBytes(s, reinterpret_cast<const uint8_t*>("ZOPH"), 5);
  Put16(s, 0x0100);
  Put8(s, image->colorSpace);
  JCmpImage_WriteCOM(image, s);
  image->tablesOffset = JStream_Position(s);
  WriteTablesAndFrame(image, s);
  return 1;
}

int JCmpImage_WriteScanHeaderDefault(JCmpImage* image, _JStream* s, int component) {
  // A negative component asks for one scan over all components even without interleaving.
  bool all = image->interleave || component < 0;
  int ns = all ? image->numComponents : 1;
  int first = all ? 0 : component;
  PutMarker(s, JM_SOS);
  Put16(s, 2 * ns + 6);
  Put8(s, ns);
  for (int j = 0; j < ns; ++j) {
    const JComponent& c = image->components[first + j];
    Put8(s, c.id);
    int dc = c.dcTableId & 15;
    int ac = image->process == JP_Baseline ? (c.acTableId & 15) : 0;
    Put8(s, dc * 16 + ac);
  }
  if (image->process == JP_Baseline) {
    // A baseline scan covers coefficients 0 to 63 with no approximation; a lossless scan puts the
    // predictor and the point transform in the same three bytes.
    Put8(s, 0);
    Put8(s, 63);
    Put8(s, 0);
  } else {
    Put8(s, image->predictor);
    Put8(s, 0);
    Put8(s, image->pointTransform & 15);
  }
  // This is the first byte of entropy-coded data, recorded only at the scan's first component.
  image->components[first].scanOffset = JStream_Position(s);
  return 1;
}

int JCmpImage_ChangeAndWriteAppMaker(JCmpImage* image, const uint8_t* bytes, uint16_t length,
                                     uint16_t marker, int16_t* sizeChange) {
  *sizeChange = 0;
  int n = -1;
  for (int i = 0; i < image->appCount; ++i) {
    if (image->appMarker[i] == (marker & 0xFF)) {
      n = i;
      break;
    }
  }
  if (n < 0 || image->appOffset[n] <= 0 || length > 65533)
    return 0;
  _JStream* s = image->components[0].stream;
  int32_t at = image->appOffset[n];
  int32_t d = static_cast<int32_t>(length) - image->appLength[n];
  // From 100 to 60 bytes d is -40, and everything from at + 40 moves back to `at`; what followed
  // at + 100 then starts at + 60. Growing moves the whole old payload along, which is overwritten
  // below.
  if (d != 0 && !Shift(image, d > 0 ? at : at - d, d))
    return 0;
  // Everything behind the old data moved by d.
  int32_t oldEnd = at + image->appLength[n];
  if (d != 0)
    MoveOffsets(image, oldEnd, d);
  uint8_t* copy = static_cast<uint8_t*>(JMemAlloc(length, 0));
  if (!copy)
    return 0;
  if (length)
    std::memcpy(copy, bytes, length);
  // The image owns its payloads, so it keeps a copy and the caller's bytes may go away after the
  // call.
  JMemFree(image->appData[n]);
  image->appData[n] = copy;
  image->appLength[n] = length;
  // The marker stays as it is; rewriting starts at the length field.
  if (JStream_Seek(s, at - 2, JSeekSet) != 0)
    return 0;
  Put16(s, length + 2);
  JStream_WriteBytes(s, bytes, length);
  JStream_Flush(s);
  *sizeChange = static_cast<int16_t>(d);
  return 1;
}

int32_t JCmpImage_ForceToWriiteAppXXMarker(JCmpImage* image, const uint8_t* bytes,
                                           uint32_t length, uint16_t marker) {
  if (image->insertionOffset <= 0 || length > 65533)
    return 0;
  // Marker and length field add 4 bytes: a payload of 100 takes 104, and its length field says
  // 102. The return value is this growth, or 0 on failure.
  int32_t t = static_cast<int32_t>(length) + 4;
  int32_t at = image->insertionOffset;
  if (!Shift(image, at, t))
    return 0;
  MoveOffsets(image, at, t);
  _JStream* s = image->components[0].stream;
  if (JStream_Seek(s, at, JSeekSet) != 0)
    return 0;
  PutMarker(s, marker & 0xFF);
  Put16(s, t - 2);
  JStream_WriteBytes(s, bytes, static_cast<int32_t>(length));
  JStream_Flush(s);
  // The next insertion goes behind this segment, so segments stand in the order of the calls. The
  // segment does not enter the image's application list.
  image->insertionOffset = at + t;
  return t;
}

int32_t JCmpImage_ForceToWriiteThumbnail(JCmpImage* image, const uint8_t* data, uint32_t length,
                                         uint8_t format, uint8_t width, uint8_t height,
                                         uint8_t*) {
  if (image->insertionOffset <= 0)
    return 0;
  // These bytes follow the marker and precede the data. A JPEG thumbnail may thus hold 65527 bytes
  // at most, as 65527 + 8 = 65535.
  int32_t extra = format == JThumbJpeg ? 8 : format == JThumbPalette ? 778 : 10;
  int64_t total = static_cast<int64_t>(length) + 2 + extra;
  if ((format != JThumbJpeg && format != JThumbPalette && format != JThumbRgb) ||
      total - 2 > 65535)
    return 0;  // a segment length holds at most 65535
  int32_t t = static_cast<int32_t>(total);
  int32_t at = image->insertionOffset;
  if (!Shift(image, at, t))
    return 0;
  MoveOffsets(image, at, t);
  _JStream* s = image->components[0].stream;
  if (JStream_Seek(s, at, JSeekSet) != 0)
    return 0;
  PutMarker(s, JM_APP0);
  Put16(s, t - 2);
  JStream_WriteBytes(s, reinterpret_cast<const uint8_t*>("JFXX"), 5);
  Put8(s, format);
  if (format != JThumbJpeg) {
    Put8(s, width);
    Put8(s, height);
  }
  if (format == JThumbPalette) {
    uint8_t zeros[768] = {};
    JStream_WriteBytes(s, image->thumbPalette ? image->thumbPalette : zeros, 768);
  }
  // From here on the image records describe the inserted thumbnail, and the offset is that of its
  // data, not of its segment.
  image->thumbOffset = JStream_Position(s);
  JStream_WriteBytes(s, data, static_cast<int32_t>(length));
  JStream_Flush(s);
  image->insertionOffset = at + t;
  image->thumbFormat = format;
  image->thumbWidth = width;
  image->thumbHeight = height;
  return t;
}
