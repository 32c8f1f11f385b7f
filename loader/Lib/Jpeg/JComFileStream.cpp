// Codec streams over the image library's streams (kind 0 with a CComFile as handle). Every
// codec stream keeps its own position and moves the shared CComFile there before it reads
// or writes, so that a second codec stream on the same CComFile (the scans of a
// non-interleaved picture) reads independently. Errors the CComFile raises end at this
// layer: the codec sees a short read or write, as for any other stream.
#include <algorithm>

#include "Image/CComFile.h"
#include "JCodecFrame.h"
#include "JStream.h"
#include "Win32/CException.h"
#include "Win32/CFileException.h"

namespace {

CComFile* FileOf(_JStream* s) { return static_cast<CComFile*>(s->handle); }

// The codec stream that last moved a CComFile (kept only to drop it when that stream goes).
_JStream* g_lastUser = nullptr;

// Moves the CComFile to this stream's position unless it is there already (its owner or a
// second codec stream may have moved it since).
bool Place(_JStream* s) {
  CComFile* f = FileOf(s);
  if (static_cast<int64_t>(f->Tell()) != s->extPosition)
    f->Seek(static_cast<long>(s->extPosition), CComFile::seekStart);
  g_lastUser = s;
  return true;
}

template <typename F>
auto Guarded(_JStream* s, F f, decltype(f()) failed) -> decltype(f()) {
  try {
    return f();
  } catch (CException* e) {
    if (g_lastUser == s)
      g_lastUser = nullptr;
    e->Delete();
    return failed;
  }
}

int ComGetByte(_JStream* s) {
  return Guarded(s, [&] {
    Place(s);
    unsigned char b;
    if (FileOf(s)->Read(&b, 1) != 1)
      return -1;
    s->extPosition++;
    return static_cast<int>(b);
  }, -1);
}

// Notes the first failed write on the stream (its error, when the stream raised a file error).
void NoteWriteFailure(_JStream* s, int cause, long osError) {
  if (s->writeFailed)
    return;
  s->writeFailed = 1;
  s->writeCause = cause;
  s->writeOsError = osError;
}

template <typename F>
auto GuardedWrite(_JStream* s, F f, decltype(f()) failed) -> decltype(f()) {
  try {
    return f();
  } catch (CFileException* e) {
    NoteWriteFailure(s, e->m_cause, e->m_lOsError);
    if (g_lastUser == s)
      g_lastUser = nullptr;
    e->Delete();
    return failed;
  } catch (CException* e) {
    NoteWriteFailure(s, CFileException::generic, -1);
    if (g_lastUser == s)
      g_lastUser = nullptr;
    e->Delete();
    return failed;
  }
}

int ComPutByte(_JStream* s, int byte) {
  return GuardedWrite(s, [&] {
    Place(s);
    unsigned char b = static_cast<unsigned char>(byte);
    int n = FileOf(s)->Write(&b, 1);
    if (n != 1) {
      NoteWriteFailure(s, CFileException::diskFull, -1);
      return -1;
    }
    s->extPosition++;
    s->written++;
    return byte & 0xFF;
  }, -1);
}

int32_t ComRead(_JStream* s, uint8_t** bytes, int32_t count) {
  if (count <= 0)
    return 0;
  if (!*bytes) {
    if (!s->readBuf) {
      _JError(JE_NoReadBuffer);
      return 0;
    }
    *bytes = s->readBuf;
    count = std::min(count, s->readBufSize);
  }
  uint8_t* dst = *bytes;
  return Guarded(s, [&] {
    Place(s);
    int32_t n = FileOf(s)->Read(dst, count);
    s->extPosition += n;
    return n;
  }, 0);
}

int32_t ComWrite(_JStream* s, const uint8_t* bytes, int32_t count) {
  if (count <= 0)
    return 0;
  return GuardedWrite(s, [&] {
    Place(s);
    int32_t n = FileOf(s)->Write(bytes, count);
    if (n < count)
      NoteWriteFailure(s, CFileException::diskFull, -1);
    s->extPosition += n;
    s->written += n;
    return n;
  }, 0);
}

int ComSeek(_JStream* s, int32_t offset, int whence) {
  return Guarded(s, [&] {
    switch (whence) {
      case JSeekSet: s->extPosition = static_cast<int64_t>(s->origin) + offset; break;
      case JSeekCur: s->extPosition += offset; break;
      case JSeekEnd: s->extPosition = FileOf(s)->GetLength() + static_cast<int64_t>(offset); break;
      default: return 0;
    }
    if (s->extPosition < 0)
      s->extPosition = 0;
    if (g_lastUser == s)
      g_lastUser = nullptr;
    return 0;
  }, 0);
}

int ComFlush(_JStream* s) {
  return Guarded(s, [&] {
    FileOf(s)->Flush();
    return 0;
  }, 0);
}

int ComMakeSpace(_JStream* s, int32_t n) {
  return Guarded(s, [&] {
    if (n >= 1) {
      FileOf(s)->SetLength(n);
      if (g_lastUser == s)
        g_lastUser = nullptr;
    }
    return 0;
  }, 0);
}

int ComNarrow(_JStream* s, int32_t n) {
  s->origin += n;
  s->extPosition = s->origin;
  if (g_lastUser == s)
    g_lastUser = nullptr;
  return 0;
}

int32_t ComSize(_JStream* s) {
  return Guarded(s, [&] {
    FileOf(s)->Flush();
    return static_cast<int32_t>(FileOf(s)->GetLength());
  }, 0);
}

int32_t ComPosition(_JStream* s) { return static_cast<int32_t>(s->extPosition); }

void ComRelease(_JStream* s) {
  if (g_lastUser == s)
    g_lastUser = nullptr;
}

const JStreamOps kComFileOps = {ComGetByte, ComPutByte, ComRead, ComWrite, ComSeek,
                                ComFlush, ComMakeSpace, ComNarrow, ComSize, ComPosition};

}  // namespace

_JStream* JStream_CreateFromComFile(CComFile* file, JDirection direction) {
  if (!file)
    return nullptr;
  _JStream* s = JStream_CreateWithOps(file, direction, &kComFileOps, ComRelease);
  if (!s)
    return nullptr;
  s->extPosition = Guarded(s, [&] { return static_cast<int64_t>(file->Tell()); }, int64_t{0});
  return s;
}
