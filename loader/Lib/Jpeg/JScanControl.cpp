// Scan control: checks a parameter set, derives the MCU geometry and the block tables of one
// MCU, and organises the scans (one interleaved scan, or one scan per component with its own
// stream; components of vertical factor 2 in such scans get their block rows reordered
// through a postponed-block stream).
#include <cstring>

#include "JCmpImage.h"
#include "JCodecFrame.h"
#include "JColor.h"
#include "JHuffman.h"

namespace {

// Reports the error and yields the 0 that the functions here return on failure, so a check can
// report and leave in one statement.
int Fail(int errorNo) {
  _JError(errorNo);
  return 0;
}

// Rounds up by adding b - 1 before dividing, in 64 bits so that the sum cannot wrap; 100 samples
// in units of 16 give (100 + 15) / 16 = 7. The divisor must not be zero.
uint32_t CeilDiv(uint64_t a, uint64_t b) { return static_cast<uint32_t>((a + b - 1) / b); }

// True when the postponed streams are in play: a scan per component and at least one component
// with two block rows in an MCU.
bool NonInterleavedTall(const JCmpImage* image) { return !image->interleave && image->maxV == 2; }

// In a scan of one component the standard codes the blocks that hold the component's
// samples, ceil(width / 8) by ceil(height / 8), not the MCU grid's padded count.
bool BlockHoldsSamples(const JComponent& c, int row, int col) {
  // A block counts when its first sample lies inside the component. With a scaled width of 17,
  // column 2 starts at sample 16 and counts, while column 3 starts at 24 and does not.
  return static_cast<uint32_t>(col) * 8 < c.scaledWidth &&
         static_cast<uint32_t>(row) * 8 < c.scaledHeight;
}

// The blocks of the current MCU that are coded directly: the block table's flags, less the
// blocks past the edge of a component coded in a scan of its own.
// In an interleaved scan they are the table's flags themselves, for every MCU.
const uint8_t* DirectFlags(const JCmpImage* image, int32_t mcu, uint8_t* flags) {
  // The result points either at the image's own table or at the caller's `flags`, so it must not
  // outlive that buffer.
  if (image->interleave)
    return image->blockDirect;
  int mx = mcu % image->mcusPerRow;
  int my = mcu / image->mcusPerRow;
  for (int b = 0; b < image->blocksPerMCU; ++b) {
    const JComponent& c = image->components[image->blockComponent[b]];
    flags[b] = image->blockDirect[b];
    if (!image->interleave &&
        !BlockHoldsSamples(c, my * c.v + image->blockRow[b], mx * c.h + image->blockCol[b]))
      flags[b] = 0;
  }
  return flags;
}

// Flags of a run of `count` blocks of component `k`, block row `row`, from column `first`.
void RowFlags(const JComponent& c, int row, int first, int count, uint8_t* flags) {
  for (int j = 0; j < count; ++j)
    flags[j] = BlockHoldsSamples(c, row, first + j) ? 1 : 0;
}

}  // namespace

// Resolves the component's table id to a pointer into the image's slots. The id must be 0 to 3 and
// name a registered slot, otherwise the component's pointer is left as it was.
int JCmpImage_CheckQTable(JCmpImage* image, int k) {
  JComponent* c = &image->components[k];
  if (c->qTableId < 0 || c->qTableId > 3 || !image->qTables[c->qTableId].registered)
    return Fail(JE_BadQTableId);
  c->qTable = &image->qTables[c->qTableId];
  return 1;
}

// Resolves the DC or AC table id of a component to its table. The class is checked twice, first in
// the id, whose part above the low four bits must equal it, and then in the table found, since a
// DC table used for AC codes would decode to nonsense.
int JCmpImage_CheckHTable(JCmpImage* image, int k, JHTableClass cls) {
  JComponent* c = &image->components[k];
  int16_t id = cls == JHC_DC ? c->dcTableId : c->acTableId;
  if (id == -1 || (id >> 4) != cls)
    return Fail(JE_BadHTableId);
  JBasicHTable* t = JPEGGetHTable(image, id);
  if (!t)
    return Fail(JE_BadHTableId);
  JHTable* table = reinterpret_cast<JHTable*>(t);
  if (table->tableClass != cls)
    return Fail(JE_BadHTableId);
  (cls == JHC_DC ? c->dcTable : c->acTable) = table;
  return 1;
}

// Validates the parameters and derives what the block functions rely on: the MCU grid, the block
// tables, the scaled sizes and the resampling functions. It has to succeed before blocks are
// coded. A failing check returns 0 at once and leaves the fields set so far as they are. A
// `direction` of 1 means compression.
int JCmpImage_PrepareDefault(JCmpImage* image, int direction) {
  bool encode = direction == 1;
  bool zoph = image->fileFormat == JFF_ZOPH;
  bool jfif = image->fileFormat == JFF_JFIF;
  if (image->fileFormat == JFF_Unknown)
    return Fail(JE_UnknownJpegFormat);
  // The first component's stream stands for the whole image here; the streams of the others are
  // bound later, by JCmpImage_BeginCompressDefault or JCmpImage_SetUpDecodeStreams.
  if (!image->components[0].stream)
    return Fail(JE_BadStream);
  if (image->dataFormat != JDF_InterchangeImage &&
      !((image->dataFormat == JDF_AbbreviatedImage || image->dataFormat == JDF_AbbreviatedTable) &&
        zoph))
    return Fail(JE_BadDataFormat);
  if (image->process == JP_Lossless) {
    if (!zoph)
      return Fail(JE_ProcessFormatMismatch);
  } else if (image->process != JP_Baseline) {
    return Fail(JE_BadProcess);
  }
  switch (image->colorSpace) {
    case JColorGray:
      if (!encode)
        return Fail(JE_NotImplemented);
      break;
    case JColorRGB:
      if (encode && jfif)
        return Fail(JE_BadColorSpace);
      break;
    case JColorYCbCr:
    case JColorCMY:
    case JColorFour:
      break;
    default:
      if (encode || !jfif)
        return Fail(JE_BadColorSpace);
      // When a JFIF image is read without a colour space being set, the component count decides:
      // three give YCbCr, four give CMY and other counts give gray.
      image->colorSpace = image->numComponents == 3   ? JColorYCbCr
                          : image->numComponents == 4 ? JColorCMY
                                                      : JColorGray;
      // Three components hold red, green and blue as they are when an Adobe segment says
      // so (transform 0) or when they are named R, G and B.
      if (image->numComponents == 3 &&
          (image->adobeTransform == 0 ||
           (image->components[0].id == 'R' && image->components[1].id == 'G' &&
            image->components[2].id == 'B')))
        image->colorSpace = JColorRGB;
      break;
  }
  if (image->size.width > 65535 || image->size.height > 65535)
    return Fail(JE_ImageTooLarge);
  // A frame without samples, or with more components than the record holds, has no sound
  // geometry.
  if (image->size.width == 0 || image->size.height == 0)
    return Fail(JE_BadImageSize);
  // A scan of a single component is never interleaved.
  if (image->numComponents == 1)
    image->interleave = 0;
  // DirectFlags and the postponed functions work out the place in the image from this count, so it
  // must start at zero for each image.
  image->mcuCount = 0;
  if (image->numComponents < 1 || image->numComponents > JMaxComponents)
    return Fail(JE_UnsupportedComponentCount);
  if (image->process == JP_Lossless) {
    if (image->predictor < 1 || image->predictor > 7 || image->pointTransform > 7)
      return Fail(JE_BadPredictor);
    // In the lossless process an MCU is one sample position, so an interval must span whole rows:
    // at a width of 100, an interval of 300 passes and 250 is refused.
    if (image->restartInterval) {
      if (image->restartInterval % image->size.width != 0)
        return Fail(JE_BadRestartInterval);
    } else if (image->restartIntervalRows) {
      uint64_t n = static_cast<uint64_t>(image->restartIntervalRows) * image->size.width;
      // The interval is stored in 16 bits, so a product that does not fit is refused instead of
      // being cut.
      if (n >= 65536)
        return Fail(JE_RestartIntervalTooLarge);
      image->restartInterval = static_cast<uint16_t>(n);
    }
    image->maxH = image->maxV = 1;
    image->mcusPerRow = static_cast<int32_t>(image->size.width);
    image->mcuRows = static_cast<int32_t>(image->size.height);
  } else {
    uint8_t maxH = 1;
    uint8_t maxV = 1;
    for (int k = 0; k < image->numComponents; ++k) {
      JComponent* c = &image->components[k];
      if (c->h < 1 || c->h > 2 || c->v < 1 || c->v > 2)
        return Fail(JE_BadSamplingFactor);
      if (c->h > maxH)
        maxH = c->h;
      if (c->v > maxV)
        maxV = c->v;
    }
    image->maxH = maxH;
    image->maxV = maxV;
    // An MCU covers 8 * maxH by 8 * maxV samples. A width of 100 with maxH 2 gives ceil(100 / 16)
    // = 7 MCUs in a row, the last one partly padding.
    image->mcusPerRow = static_cast<int32_t>(CeilDiv(image->size.width, 8u * maxH));
    image->mcuRows = static_cast<int32_t>(CeilDiv(image->size.height, 8u * maxV));
    // An interval given in MCUs takes precedence; one given in rows is converted, so 2 rows of 7
    // MCUs become 14.
    if (!image->restartInterval && image->restartIntervalRows) {
      uint64_t n = static_cast<uint64_t>(image->restartIntervalRows) * image->mcusPerRow;
      if (n > 65535)
        return Fail(JE_RestartIntervalTooLarge);
      image->restartInterval = static_cast<uint16_t>(n);
    }
  }
  image->blocksPerMCU = 0;
  for (int k = 0; k < image->numComponents; ++k) {
    JComponent* c = &image->components[k];
    c->downsample = nullptr;
    c->upsample = nullptr;
    if (image->process == JP_Lossless) {
      // Lossless coding needs the DC class table alone. The block tables are skipped as well, so
      // blocksPerMCU stays 0 for this process.
      if (!JCmpImage_CheckHTable(image, k, JHC_DC))
        return 0;
      continue;
    }
    // DC values are coded as differences, so the prediction has to start from zero.
    c->dcPredictor = 0;
    if (!JCmpImage_CheckHTable(image, k, JHC_DC) || !JCmpImage_CheckHTable(image, k, JHC_AC) ||
        !JCmpImage_CheckQTable(image, k))
      return 0;
    int h = c->h;
    int v = c->v;
    // The component's own sample count, rounded up: a width of 101 with h 1 and maxH 2 gives
    // ceil(101 / 2) = 51. BlockHoldsSamples compares block positions with it.
    c->scaledWidth = CeilDiv(static_cast<uint64_t>(h) * image->size.width, image->maxH);
    c->scaledHeight = CeilDiv(static_cast<uint64_t>(v) * image->size.height, image->maxV);
    c->blocksH = h;
    c->blocksV = v;
    c->blocksPerMCU = h * v;
    // The size in whole MCUs: the 51 samples above become 56 when h is 1, which is 7 blocks.
    c->paddedWidth = static_cast<uint32_t>(JRoundUp(static_cast<int32_t>(c->scaledWidth), 8 * h));
    c->paddedHeight =
        static_cast<uint32_t>(JRoundUp(static_cast<int32_t>(c->scaledHeight), 8 * v));
    int first = image->blocksPerMCU;
    // Tested before the tables are written, as the loop below would otherwise run past their end.
    if (first + h * v > JMaxBlocksPerMCU)
      return Fail(JE_BadSamplingFactor);  // the block tables hold ten blocks
    image->blocksPerMCU = static_cast<int16_t>(first + h * v);
    for (int r = 0; r < v; ++r) {
      for (int q = 0; q < h; ++q) {
        // Blocks are numbered row by row inside a component. With h and v of 2 and `first` 0, the
        // upper row takes 0 and 1 and the lower row 2 and 3.
        int b = first + r * h + q;
        image->blockComponent[b] = static_cast<uint8_t>(k);
        image->blockRow[b] = static_cast<uint8_t>(r);
        image->blockCol[b] = static_cast<uint8_t>(q);
        uint8_t direct = 1;
        // A scan of one component runs through a whole block row before the next, while an MCU
        // delivers two rows at once. Compression therefore codes the upper row directly and
        // postpones the lower. Decompression has the upper row waiting in the postponed stream and
        // decodes the lower directly.
        if (!image->interleave && v == 2)
          direct = encode ? (r == 0 ? 1 : 0) : (r == 0 ? 0 : 1);
        image->blockDirect[b] = direct;
      }
    }
    bool halfH = h * 2 == image->maxH;
    bool halfV = v * 2 == image->maxV;
    bool fullH = h == image->maxH;
    bool fullV = v == image->maxV;
    // A component at full resolution in both directions keeps its null function pointers, which
    // mark that no resampling is needed.
    if (fullH && fullV) {
    } else if (halfH && halfV) {
      c->downsample = JDownsample_HHalfVHalf;
      c->upsample = JUpsample_HDoubleVDouble;
    } else if (halfH && fullV) {
      c->downsample = JDownsample_HHalfVFull;
      c->upsample = JUpsample_HDoubleVFull;
    } else if (fullH && halfV) {
      c->downsample = JDownsample_HFullVHalf;
      c->upsample = JUpsample_HFullVDouble;
    } else {
      return Fail(JE_BadSamplingFactor);
    }
  }
  return 1;
}

// Binds the streams and writes the start of the file. JCmpImage_PrepareDefault must have run,
// because the sampling factors and the interleave flag decide which temporary files are made. On
// failure, streams created so far stay attached to their components.
int JCmpImage_BeginCompressDefault(JCmpImage* image) {
  _JStream* s = image->components[0].stream;
  if (!s)
    return Fail(JE_BadStream);
  for (int k = 0; k < image->numComponents; ++k) {
    JComponent* c = &image->components[k];
    if (image->interleave) {
      c->stream = s;
      continue;
    }
    // Scans follow one another in the file but their data arises in parallel, so the components
    // after the first code into temporary files that are appended at the end. The first writes
    // straight to the output, where its scan comes first.
    if (k > 0 && !(c->stream = JStream_CreateTempFile()))
      return 0;
    // Holds the lower block row of the current MCU row until the upper one has been coded.
    if (image->process == JP_Baseline && c->v >= 2 && !(c->postponed = JStream_CreateTempFile()))
      return 0;
  }
  JHuffman_InitEncoder(image);
  JCmpImage_WriteMarker(image, JM_SOI, s);
  // Remembers the position right behind the SOI marker, before the header is written.
  image->insertionOffset = JStream_Position(s);
  if (!image->cls->WriteHeader(image, s))
    return 0;
  // An interleaved scan passes -1 in place of a component index; otherwise the header is the one
  // for component 0, whose data follows directly.
  image->cls->WriteScanHeader(image, s, image->interleave ? -1 : 0);
  return 1;
}

// Finishes the file. The encoder is ended before the component streams are copied, so that
// whatever it still writes to them is part of the copy. Each further component then gets its scan
// header followed by its data.
int JCmpImage_EndCompressDefault(JCmpImage* image) {
  _JStream* s = image->components[0].stream;
  JHuffman_TermEncoder(image);
  int result = 1;
  if (!image->interleave) {
    for (int k = 1; k < image->numComponents; ++k) {
      JComponent* c = &image->components[k];
      if (!c->stream || c->stream == s)
        continue;
      image->cls->WriteScanHeader(image, s, k);
      // A failed merge is noted in the result, but the loop goes on so that the remaining
      // temporary files are released too.
      if (JStream_Merge(c->stream, s) != 0)
        result = 0;
      JStream_Delete(c->stream);
      c->stream = nullptr;
    }
  }
  // Runs over the full component array, so streams left from a partly failed start are released as
  // well; JStream_Delete accepts null.
  for (int k = 0; k < JMaxComponents; ++k) {
    JStream_Delete(image->components[k].postponed);
    image->components[k].postponed = nullptr;
  }
  JCmpImage_WriteMarker(image, JM_EOI, s);
  JStream_Flush(s);
  image->compressedSize = JStream_WrittenBytes(s);
  return result;
}

// Codes one MCU. In separate scans with a tall component, the blocks flagged 0 in the block table
// are saved in their component's postponed stream, from left to right, for
// JCmpImage_EncodePostponedDefault.
int JCmpImage_EncodeBlocksDefault(JCmpImage* image, int16_t* blocks) {
  uint8_t flags[JMaxBlocksPerMCU];
  // The flags are taken for the index of this MCU, and the count then moves on to the next.
  const uint8_t* direct = DirectFlags(image, image->mcuCount++, flags);
  if (!JHuffman_Encode(image, blocks, image->blocksPerMCU, direct, image->blockComponent))
    return 0;
  if (NonInterleavedTall(image)) {
    for (int b = 0; b < image->blocksPerMCU; ++b) {
      if (image->blockDirect[b])
        continue;
      _JStream* p = image->components[image->blockComponent[b]].postponed;
      // A block is 64 coefficients of 2 bytes, hence 128 bytes.
      if (JStream_WriteBytes(p, reinterpret_cast<uint8_t*>(blocks + 64 * b), 128) != 128)
        return Fail(JE_CannotWrite);
    }
  }
  return 1;
}

// Codes the lower block rows saved during the MCU row just finished. It must be called after the
// last MCU of each row: the number of blocks read back is that of a full row, and the next row
// reuses the same file.
int JCmpImage_EncodePostponedDefault(JCmpImage* image) {
  if (!NonInterleavedTall(image))
    return 1;
  int16_t blocks[JMaxBlocksPerMCU * 64];
  uint8_t direct[JMaxBlocksPerMCU];
  uint8_t comps[JMaxBlocksPerMCU];
  for (int k = 0; k < image->numComponents; ++k) {
    JComponent* c = &image->components[k];
    if (c->v != 2 || !c->postponed)
      continue;
    std::memset(comps, k, sizeof comps);
    // The file changes from writing to reading here, which stdio permits only after a flush or a
    // seek.
    if (JStream_Flush(c->postponed) != 0 || JStream_Seek(c->postponed, 0, JSeekSet) != 0)
      return 0;
    int n = c->h * image->mcusPerRow;
    // mcuCount already stands past the finished row, hence the - 1. With 7 MCUs in a row, a count
    // of 7 gives block row 1 and a count of 14 gives (13 / 7) * 2 + 1 = 3.
    int row = ((image->mcuCount - 1) / image->mcusPerRow) * c->v + 1;  // the lower block row
    // The row goes through in batches that fit the buffers: 14 blocks are coded as 10 and then 4.
    for (int first = 0; first < n; first += 10) {
      int k10 = n - first < 10 ? n - first : 10;
      uint8_t* p = reinterpret_cast<uint8_t*>(blocks);
      if (JStream_ReadBytes(c->postponed, &p, k10 * 128) != k10 * 128)
        return Fail(JE_CannotRead);
      RowFlags(*c, row, first, k10, direct);
      if (!JHuffman_Encode(image, blocks, k10, direct, comps))
        return 0;
    }
    // Back to the start, so that the next MCU row overwrites these blocks and the file stays one
    // block row long.
    if (JStream_Seek(c->postponed, 0, JSeekSet) != 0)
      return 0;
  }
  return 1;
}

// Gives the components their reading streams. An interleaved scan is read through one shared
// stream; otherwise each component after the first gets its own stream on the same source, placed
// at its own scan, so that the scans can be decoded side by side.
int JCmpImage_SetUpDecodeStreams(JCmpImage* image) {
  _JStream* s = image->components[0].stream;
  if (image->interleave) {
    for (int k = 1; k < image->numComponents; ++k)
      image->components[k].stream = s;
  } else {
    // The search for a scan starts where the previous one was found, so the scans are expected in
    // component order.
    int32_t p = JStream_Position(s);
    for (int k = 1; k < image->numComponents; ++k) {
      JComponent* c = &image->components[k];
      _JStream* clone = JStream_CreateFromStream(s);
      if (!clone)
        return 0;
      // Stored before the search, so that JCmpImage_EndDecompressDefault releases the stream even
      // when no scan is found.
      c->stream = clone;
      if (JStream_Seek(clone, p, JSeekSet) != 0 || !JCmpImage_FindNextScan(image, clone, k))
        return 0;
      p = JStream_Position(clone);
    }
    if (image->process == JP_Baseline) {
      for (int k = 0; k < image->numComponents; ++k) {
        JComponent* c = &image->components[k];
        if (c->v >= 2 && !(c->postponed = JStream_CreateTempFile()))
          return 0;
      }
    }
  }
  return 1;
}

int JCmpImage_EndDecompressDefault(JCmpImage* image) {
  JHuffman_TermDecoder(image);
  _JStream* s = image->components[0].stream;
  if (!image->interleave) {
    for (int k = 1; k < JMaxComponents; ++k) {
      JComponent* c = &image->components[k];
      // In an interleaved image the components share the first stream, which is not released here;
      // the comparison also protects a component that still refers to it.
      if (c->stream && c->stream != s)
        JStream_Delete(c->stream);
      c->stream = nullptr;
    }
  }
  for (int k = 0; k < JMaxComponents; ++k) {
    JStream_Delete(image->components[k].postponed);
    image->components[k].postponed = nullptr;
  }
  return 1;
}

// Decodes one MCU, the counterpart of JCmpImage_EncodeBlocksDefault. For tall components in
// separate scans, JCmpImage_DecodePostponedDefault must have run for this MCU row, because the
// upper blocks are read back from its stream.
int JCmpImage_DecodeBlocksDefault(JCmpImage* image, int16_t* blocks) {
  uint8_t flags[JMaxBlocksPerMCU];
  const uint8_t* direct = DirectFlags(image, image->mcuCount++, flags);
  if (!JHuffman_Decode(image, blocks, image->blocksPerMCU, direct, image->blockComponent))
    return 0;
  if (NonInterleavedTall(image)) {
    for (int b = 0; b < image->blocksPerMCU; ++b) {
      if (image->blockDirect[b])
        continue;
      _JStream* p = image->components[image->blockComponent[b]].postponed;
      // The saved block goes to its own place in the MCU, so the caller receives all blocks in
      // table order whichever way they came.
      uint8_t* dst = reinterpret_cast<uint8_t*>(blocks + 64 * b);
      if (!p || JStream_ReadBytes(p, &dst, 128) != 128)
        return Fail(JE_CannotRead);
    }
  }
  return 1;
}

namespace {

// The direct flag of each MCU of a run of one-block MCUs from the image's next one, as
// DirectFlags gives them MCU by MCU (stepping along the rows instead of dividing each time).
void RunFlags(const JCmpImage* image, int count, uint8_t* flags) {
  const JComponent& c = image->components[image->blockComponent[0]];
  int mx = image->mcuCount % image->mcusPerRow;
  int my = image->mcuCount / image->mcusPerRow;
  for (int j = 0; j < count; ++j) {
    flags[j] = image->blockDirect[0] &&
               BlockHoldsSamples(c, my * c.v + image->blockRow[0], mx * c.h + image->blockCol[0]);
    // At the end of a row the position wraps to column 0 of the next one, so a run may span
    // several MCU rows.
    if (++mx == image->mcusPerRow) {
      mx = 0;
      ++my;
    }
  }
}

}  // namespace

// Tells whether MCUs may be coded in runs. The run functions call the entropy coder directly, so
// they stand in for the block functions only while the default ones are installed and no block is
// postponed.
int JCmpImage_HasMcuRuns(const JCmpImage* image) {
  return image->blocksPerMCU == 1 && !image->interleave && image->maxV == 1 &&
         image->cls->EncodeBlocks == JCmpImage_EncodeBlocksDefault &&
         image->cls->DecodeBlocks == JCmpImage_DecodeBlocksDefault;
}

// Limits a run so that it does not cross a restart point. With an interval of 14 and a countdown
// of 5, a wish for 8 becomes at most 5; a countdown of 0 means that a full interval lies ahead.
// The result is at least 1, so a caller looping on it moves forward.
int JCmpImage_McuRunLength(const JCmpImage* image, int wanted) {
  int n = wanted < JMaxMcuRun ? wanted : JMaxMcuRun;
  if (image->restartInterval) {
    const JComponent& c = image->components[image->blockComponent[0]];
    int due = c.restartCountdown ? c.restartCountdown : image->restartInterval;
    if (due < n)
      n = due;
  }
  return n < 1 ? 1 : n;
}

int JCmpImage_EncodeMcus(JCmpImage* image, int16_t* blocks, int mcus) {
  // In an interleaved scan all blocks are coded directly and none is postponed, so the whole group
  // can go to the coder in one call with the unchanged tables.
  if (image->interleave && image->cls->EncodeBlocks == JCmpImage_EncodeBlocksDefault) {
    image->mcuCount += mcus;
    return JHuffman_EncodeMcus(image, blocks, mcus, image->blocksPerMCU, image->blockDirect,
                               image->blockComponent);
  }
  // Otherwise the MCUs go one at a time, each starting 64 * blocksPerMCU coefficients after the
  // one before.
  for (int m = 0; m < mcus; ++m)
    if (!image->cls->EncodeBlocks(image, blocks + 64 * image->blocksPerMCU * m))
      return 0;
  return 1;
}

namespace {

// A run of `count` one-block MCUs through the entropy coder `code` (JHuffman_Encode or
// JHuffman_Decode).
int CodeMcuRun(JCmpImage* image, int16_t* blocks, int count,
               int (*code)(JCmpImage*, int16_t*, int, const uint8_t*, const uint8_t*)) {
  uint8_t direct[JMaxMcuRun];
  uint8_t comps[JMaxMcuRun];
  // The flags are derived from mcuCount, so they must be made before the count is advanced.
  // `count` may not exceed JMaxMcuRun, the size of both arrays.
  RunFlags(image, count, direct);
  std::memset(comps, image->blockComponent[0], sizeof comps);
  image->mcuCount += count;
  return code(image, blocks, count, direct, comps);
}

}  // namespace

int JCmpImage_EncodeMcuRun(JCmpImage* image, int16_t* blocks, int count) {
  return CodeMcuRun(image, blocks, count, JHuffman_Encode);
}

int JCmpImage_DecodeMcuRun(JCmpImage* image, int16_t* blocks, int count) {
  return CodeMcuRun(image, blocks, count, JHuffman_Decode);
}

// Decodes the upper block row of the coming MCU row into the postponed streams. It must run before
// the first MCU of that row, since in the coded data the upper row precedes the lower blocks that
// JCmpImage_DecodeBlocksDefault reads.
int JCmpImage_DecodePostponedDefault(JCmpImage* image) {
  if (!NonInterleavedTall(image))
    return 1;
  int16_t blocks[JMaxBlocksPerMCU * 64];
  uint8_t direct[JMaxBlocksPerMCU];
  uint8_t comps[JMaxBlocksPerMCU];
  for (int k = 0; k < image->numComponents; ++k) {
    JComponent* c = &image->components[k];
    if (c->v != 2 || !c->postponed)
      continue;
    std::memset(comps, k, sizeof comps);
    if (JStream_Seek(c->postponed, 0, JSeekSet) != 0)
      return 0;
    int n = c->h * image->mcusPerRow;
    // mcuCount stands at the start of the coming row here: with 7 MCUs in a row, a count of 7
    // gives 7 / 7 * 2 = 2.
    int row = (image->mcuCount / image->mcusPerRow) * c->v;  // the upper block row
    for (int first = 0; first < n; first += 10) {
      int k10 = n - first < 10 ? n - first : 10;
      RowFlags(*c, row, first, k10, direct);
      if (!JHuffman_Decode(image, blocks, k10, direct, comps))
        return 0;
      if (JStream_WriteBytes(c->postponed, reinterpret_cast<uint8_t*>(blocks), k10 * 128) !=
          k10 * 128)
        return Fail(JE_CannotWrite);
    }
    JStream_Flush(c->postponed);
    // The block function reads the saved row from its beginning, two blocks per MCU when h is 2.
    if (JStream_Seek(c->postponed, 0, JSeekSet) != 0)
      return 0;
  }
  return 1;
}
