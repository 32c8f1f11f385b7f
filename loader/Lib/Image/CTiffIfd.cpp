/*
 * Turns the tag directories of a TIFF stream into linked lists of entry objects and writes such
 * lists back. Read takes the header, then has ReadEntry build integer, rational or byte entries
 * from the 12-byte records, and their Load copies the values out of a temporary buffer. Write
 * keeps two positions: one steps through the records, the other is a cursor through the data area
 * behind them, where values of more than 4 bytes go. The stream's position and byte order are
 * shared state, so Read and Write seek afresh for each entry.
 */
#include "Image/CTiffIfd.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <set>

#include "Image/ByteOrder.h"
#include "Image/CComFile.h"
#include "Image/CImageException.h"
#include "Image/ImageErrors.h"
#include "Win32/CException.h"
#include "Win32/CMemoryException.h"

namespace {
constexpr int kBufferSize = 16384;
constexpr uint16_t kMarkII = 0x4949;
constexpr uint16_t kMarkMM = 0x4D4D;

template <typename T>
T* NewArray(size_t n)
{
    T* p = new (std::nothrow) T[n ? n : 1]();
    if (!p)
        AfxThrowMemoryException();
    return p;
}

[[noreturn]] void BadTag() { ThrowImageException(TIFFBadTagErr); }

void SetOrder(CComFile* file, uint16_t mark) { file->SetByteOrder(mark == kMarkMM ? 0 : 1); }

uint16_t ReadShort(CComFile* file)
{
    uint16_t v = 0;
    // ReadShorts and ReadLongs take a count of values but return a count of bytes, so one SHORT
    // must give 2 and one LONG 4.
    if (file->ReadShorts(&v, 1) < 2)
        BadTag();
    return v;
}
uint32_t ReadLong(CComFile* file)
{
    uint32_t v = 0;
    if (file->ReadLongs(&v, 1) < 4)
        BadTag();
    return v;
}
void WriteShort(CComFile* file, uint16_t v) { file->WriteShorts(&v, 1); }
void WriteLong(CComFile* file, uint32_t v) { file->WriteLongs(&v, 1); }

// A floating value truncated toward zero into [lo, hi] (out-of-range values held at the ends).
int64_t Truncated(double v, double lo, double hi)
{
    // Written as !(v > lo) so that NaN also ends at lo, since converting it to an integer is
    // undefined. Callers pass -2147483648 as lo and cast the result to uint32_t, so a negative
    // value is kept as its two's-complement bits: -1.5 becomes -1, stored as 4294967295.
    if (!(v > lo))
        return int64_t(lo);
    if (v >= hi)
        return int64_t(hi);
    return int64_t(v);
}

// 1-based index into count values.
uint32_t IndexOf(int index, int32_t count)
{
    if (count == 1)
        return 0;
    if (index < 1 || index > count)
        BadTag();
    return uint32_t(index - 1);
}
}

// ---- CTiffTag ----

CTiffTag::CTiffTag(uint16_t tag) : m_nTag(tag), m_nType(TypeForTag(tag)) {}
CTiffTag::~CTiffTag() = default;
void CTiffTag::Load(const TiffRawEntry&) {}
void CTiffTag::WriteValue(CComFile*, uint16_t, long*) {}
void CTiffTag::SetCount(int n) { m_nCount = n; }
uint16_t CTiffTag::GetTag() { return m_nTag; }
// The base has no values to give; an entry kept without the values of its file still says so.
uint32_t CTiffTag::GetValue(int)
{
    CheckValues();
    return 0;
}
double CTiffTag::GetFloat(int)
{
    CheckValues();
    return 0.0;
}
void CTiffTag::SetValue(int, uint32_t) {}
void CTiffTag::SetFloat(int, float) {}
void CTiffTag::GetData(void*) { CheckValues(); }
void CTiffTag::SetData(const void*, int) {}
void CTiffTag::Dump() { std::printf("tag %u type %d count %d\n", m_nTag, m_nType, m_nCount); }

void CTiffTag::CheckValues() const
{
    if (m_bNoValues)
        BadTag();
}

void CTiffTag::CheckIndex(int index) const
{
    // A count of 0 has no value for any index, while a count of 1 answers every index, 0 included.
    // From 2 up the index must lie in 1 to m_nCount, and IndexOf then turns it into an array
    // position: 3 becomes 2.
    if (m_nCount < 1 || (m_nCount > 1 && (index < 1 || index > m_nCount)))
        BadTag();
}

int16_t CTiffTag::TypeForTag(uint16_t tag)
{
    switch (tag) {
    case 254: case 273: case 279: case 324: case 325: case 513: case 514: case 519: case 520: case 521:
        return 4;
    case 256: case 257: case 258: case 259: case 262: case 277: case 278: case 284: case 296: case 317:
    case 320: case 322: case 323: case 512: case 515: case 517: case 518:
        return 3;
    case 270: case 271: case 272:
        return 2;
    case 282: case 283:
        return 5;
    default:
        return 0;
    }
}

bool CTiffTag::IsKnownType(int16_t type)
{
    // Must accept the same types as FieldSize, because ReadEntry calls FieldSize right after this
    // test and would otherwise raise TIFFBadTagErr for an entry it should pass over.
    return (type >= 1 && type <= 13) || type == 32767;
}

bool CTiffTag::IsReadTag(uint16_t tag)
{
    return TypeForTag(tag) != 0 || tag == 266 || tag == 2002 || tag == 34665;
}

int16_t CTiffTag::FieldSize(int16_t type)
{
    switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: case 32767: return 4;
    case 5: case 10: case 12: return 8;
    default: BadTag();
    }
}

void CTiffTag::ReadValues(CComFile* file, uint16_t mark, int16_t type, int count, void* dest)
{
    if (count == 0)
        return;
    SetOrder(file, mark);
    const int size = FieldSize(type);
    const int64_t bytes = int64_t(count) * size;
    if (bytes > INT32_MAX)
        BadTag();
    int got = 0;
    switch (size) {
    // 8-byte values are fetched as pairs of LONGs, so the numerator and denominator of a rational
    // are each put in the host's byte order. The INT32_MAX test above keeps 2 * count inside an
    // int.
    case 8: got = file->ReadLongs(dest, 2 * count); break;
    case 4: got = file->ReadLongs(dest, count); break;
    case 2: got = file->ReadShorts(dest, count); break;
    default: got = file->Read(dest, count); break;
    }
    if (got < bytes)
        BadTag();
}

void CTiffTag::WriteValues(CComFile* file, uint16_t, int16_t type, int count, const void* src)
{
    if (count == 0)
        return;
    void* p = const_cast<void*>(src);
    switch (FieldSize(type)) {
    case 8: file->WriteLongs(p, 2 * count, 0); break;
    case 4: file->WriteLongs(p, count, 0); break;
    case 2: file->WriteShorts(p, count, 0); break;
    default: file->Write(src, count); break;
    }
}

CTiffTag* CTiffTag::ReadEntry(CComFile* file, uint16_t mark)
{
    SetOrder(file, mark);
    TiffRawEntry raw;
    raw.tag = ReadShort(file);
    raw.type = ReadShort(file);
    raw.count = ReadLong(file);
    if (!IsKnownType(int16_t(raw.type))) {
        if (IsReadTag(raw.tag))
            BadTag();
        return nullptr;
    }
    const int size = FieldSize(int16_t(raw.type));
    const int64_t total = int64_t(raw.count) * size;
    std::unique_ptr<uint8_t[]> values;
    // Up to 4 bytes sit in the entry itself: two SHORTs are inline, three (6 bytes) lie at an
    // offset. The field is read in units of the value's size, because swapping it as one LONG
    // would exchange two SHORTs. An 8-byte type comes here only with a count of 0, and the LONG
    // read then just passes the unused field.
    if (total < 5) {
        if (size == 1) {
            if (file->Read(raw.inlineBytes, 4) < 4)
                BadTag();
        } else if (size == 2) {
            if (file->ReadShorts(raw.inlineBytes, 2) < 4)
                BadTag();
        } else if (file->ReadLongs(raw.inlineBytes, 1) < 4) {
            BadTag();
        }
    } else {
        const uint32_t offset = ReadLong(file);
        // The values must lie in the stream before anything is allocated for them.
        if (raw.count > uint32_t(INT32_MAX) || int64_t(offset) + total > file->GetLength())
            BadTag();
        // raw.values only borrows this buffer, which is freed when ReadEntry returns, so a Load
        // must copy what it keeps. The seek below leaves the stream in the data area, and the
        // caller has to reposition it before the next entry.
        values.reset(NewArray<uint8_t>(size_t(total)));
        file->Seek(long(offset), CComFile::seekStart);
        ReadValues(file, mark, int16_t(raw.type), int(raw.count), values.get());
        raw.values = values.get();
    }
    if (raw.count > uint32_t(INT32_MAX))
        BadTag();
    // A tag of the table gets the class of its type there; any other the class of its file
    // type, so a subdirectory pointer (type 13) reads as a LONG and a block of SBYTE or
    // UNDEFINED values as bytes.
    int16_t t = TypeForTag(raw.tag);
    if (t == 0)
        t = int16_t(raw.type);
    CTiffTag* entry;
    if (t == 5)
        entry = new (std::nothrow) CTiffRationalTag(raw.tag);
    else if (t == 1 || t == 2 || t == 6 || t == 7)
        entry = new (std::nothrow) CTiffByteTag(raw.tag);
    else
        entry = new (std::nothrow) CTiffIntegerTag(raw.tag);
    if (!entry)
        AfxThrowMemoryException();
    try {
        entry->Load(raw);
    } catch (...) {
        delete entry;
        throw;
    }
    return entry;
}

CTiffTag* CTiffTag::Find(uint16_t tag)
{
    // The walk starts at this entry, so a call on a CTiffIfd searches the whole directory and a
    // call on a later entry only the rest. With a duplicated tag the first entry in the list wins.
    for (CTiffTag* e = this; e; e = e->m_pNext)
        if (e->m_nTag == tag)
            return e;
    return nullptr;
}

uint32_t CTiffTag::GetValueOf(uint16_t tag, int index)
{
    CTiffTag* e = Find(tag);
    return e ? e->GetValue(index) : uint32_t(-1);
}
double CTiffTag::GetFloatOf(uint16_t tag, int index)
{
    CTiffTag* e = Find(tag);
    return e ? e->GetFloat(index) : -1.0;
}
int CTiffTag::SetValueOf(uint16_t tag, int index, uint32_t value)
{
    CTiffTag* e = Find(tag);
    if (!e)
        return 0;
    e->SetValue(index, value);
    return 1;
}
int CTiffTag::SetFloatOf(uint16_t tag, int index, float value)
{
    CTiffTag* e = Find(tag);
    if (!e)
        return 0;
    e->SetFloat(index, value);
    return 1;
}
int CTiffTag::GetDataOf(uint16_t tag, void* dest)
{
    CTiffTag* e = Find(tag);
    if (!e)
        return 0;
    e->GetData(dest);
    return 1;
}
int CTiffTag::SetDataOf(uint16_t tag, const void* src, int length)
{
    CTiffTag* e = Find(tag);
    if (!e)
        return 0;
    e->SetData(src, length);
    return 1;
}

void CTiffTag::WriteEntry(CComFile* file, uint16_t mark, long* dataCursor)
{
    // Expects the stream at the start of the 12-byte record. These 8 bytes lead up to the value
    // field, where WriteValue must find the stream; afterwards the position may be in the data
    // area.
    WriteShort(file, m_nTag);
    WriteShort(file, uint16_t(m_nType));
    WriteLong(file, uint32_t(m_nCount));
    WriteValue(file, mark, dataCursor);
}

// ---- value classes ----

namespace {
// Positions the stream for count x size bytes of values: the value field itself, or the data
// area (the field then holds the cursor).
void PlaceValues(CComFile* file, int64_t bytes, long* cursor)
{
    // Values of 4 bytes or less go where the stream already stands. Three SHORTs with the cursor
    // at 134 write 134 into the field, move the stream there and leave the cursor at 140 for the
    // next entry.
    if (bytes > 4) {
        WriteLong(file, uint32_t(*cursor));
        file->Seek(*cursor, CComFile::seekStart);
        *cursor += long(bytes);
    }
}
}

CTiffIntegerTag::CTiffIntegerTag(uint16_t tag) : CTiffTag(tag) {}
CTiffIntegerTag::~CTiffIntegerTag() { delete[] m_pValues; }

void CTiffIntegerTag::SetCount(int n)
{
    delete[] m_pValues;
    m_pValues = nullptr;
    m_nValue = 0;
    m_nCount = n;
    m_bNoValues = false;
    // A single value lives in m_nValue alone; the array exists from a count of 2 up. SetCount also
    // clears m_bNoValues, which is why Load calls it before setting that flag.
    if (n > 1)
        m_pValues = NewArray<uint32_t>(size_t(n));
}

void CTiffIntegerTag::Load(const TiffRawEntry& raw)
{
    SetCount(int(raw.count));
    // Unsigned values only: signed, floating and other values are no count, size or offset.
    if (raw.type != 1 && raw.type != 3 && raw.type != 4 && raw.type != 13) {
        m_bNoValues = true;
        return;
    }
    const uint8_t* src = raw.values ? raw.values : raw.inlineBytes;
    for (uint32_t i = 0; i < raw.count; ++i) {
        uint32_t v;
        switch (raw.type) {
        case 1: v = src[i]; break;
        case 3: { uint16_t s; std::memcpy(&s, src + 2 * i, 2); v = s; break; }
        default: std::memcpy(&v, src + 4 * i, 4); break;  // LONG, and IFD: a LONG offset
        }
        if (m_pValues)
            m_pValues[i] = v;
        if (i == 0)
            m_nValue = v;
    }
}

uint32_t CTiffIntegerTag::GetValue(int index)
{
    CheckValues();
    CheckIndex(index);
    return m_nCount == 1 || !m_pValues ? m_nValue : m_pValues[IndexOf(index, m_nCount)];
}
double CTiffIntegerTag::GetFloat(int index) { return double(GetValue(index)); }
void CTiffIntegerTag::SetValue(int index, uint32_t value)
{
    CheckIndex(index);
    if (m_nCount == 1 || !m_pValues)
        m_nValue = value;
    else
        m_pValues[IndexOf(index, m_nCount)] = value;
    // m_nValue mirrors value 1 of an array, as Load sets it up, so that Dump shows the current
    // value.
    if (m_pValues && index == 1)
        m_nValue = value;
}
void CTiffIntegerTag::SetFloat(int index, float value)
{
    SetValue(index, uint32_t(Truncated(value, -2147483648.0, 4294967295.0)));
}

void CTiffIntegerTag::WriteValue(CComFile* file, uint16_t, long* cursor)
{
    const int16_t t = TypeForTag(m_nTag);
    // The type comes from the tag table, not from the field type the entry was read with, so a tag
    // outside the table (type 0) raises TIFFBadTagErr in FieldSize.
    const int size = FieldSize(t);
    if (t != 3 && t != 4)
        BadTag();
    PlaceValues(file, int64_t(m_nCount) * size, cursor);
    const uint32_t* v = m_pValues ? m_pValues : &m_nValue;
    const int n = m_pValues ? m_nCount : (m_nCount > 0 ? 1 : 0);
    if (t == 4) {
        file->WriteLongs(const_cast<uint32_t*>(v), n, 0);
    } else {
        std::unique_ptr<uint16_t[]> s(NewArray<uint16_t>(size_t(n)));
        for (int i = 0; i < n; ++i)
            s[size_t(i)] = uint16_t(v[i]);
        file->WriteShorts(s.get(), n, 0);
    }
}

void CTiffIntegerTag::Dump()
{
    std::printf("tag %u type %d count %d value %u\n", m_nTag, m_nType, m_nCount, m_nValue);
}

CTiffRationalTag::CTiffRationalTag(uint16_t tag) : CTiffTag(tag) {}
CTiffRationalTag::~CTiffRationalTag() { delete[] m_pValues; }

void CTiffRationalTag::SetCount(int n)
{
    delete[] m_pValues;
    m_pValues = nullptr;
    m_nValue = 0;
    m_nCount = n;
    m_bNoValues = false;
    if (n > 1)
        m_pValues = NewArray<float>(size_t(n));
}

void CTiffRationalTag::Load(const TiffRawEntry& raw)
{
    SetCount(int(raw.count));
    // A rational stored with another field type has no pairs to take.
    if (raw.type != 5) {
        m_bNoValues = true;
        return;
    }
    const uint8_t* src = raw.values ? raw.values : raw.inlineBytes;
    for (uint32_t i = 0; i < raw.count; ++i) {
        uint32_t num, den;
        std::memcpy(&num, src + 8 * i, 4);
        std::memcpy(&den, src + 8 * i + 4, 4);
        // A zero denominator gives 0 instead of a division by zero. The quotient is formed in
        // double because a float cannot hold every 32-bit numerator exactly.
        const float f = den == 0 ? 0.0f : float(double(num) / double(den));
        if (m_pValues)
            m_pValues[i] = f;
        if (i == 0)
            m_nValue = f;
    }
}

double CTiffRationalTag::GetFloat(int index)
{
    CheckValues();
    CheckIndex(index);
    return m_nCount == 1 || !m_pValues ? m_nValue : m_pValues[IndexOf(index, m_nCount)];
}
uint32_t CTiffRationalTag::GetValue(int index)
{
    return uint32_t(Truncated(GetFloat(index), -2147483648.0, 4294967295.0));
}
void CTiffRationalTag::SetFloat(int index, float value)
{
    CheckIndex(index);
    if (m_nCount == 1 || !m_pValues)
        m_nValue = value;
    else
        m_pValues[IndexOf(index, m_nCount)] = value;
    if (m_pValues && index == 1)
        m_nValue = value;
}
void CTiffRationalTag::SetValue(int index, uint32_t value) { SetFloat(index, float(value)); }

void CTiffRationalTag::WriteValue(CComFile* file, uint16_t, long* cursor)
{
    const int16_t t = TypeForTag(m_nTag);
    if (t != 5)
        BadTag();
    PlaceValues(file, int64_t(m_nCount) * 8, cursor);
    const int n = m_pValues ? m_nCount : (m_nCount > 0 ? 1 : 0);
    for (int i = 0; i < n; ++i) {
        const float v = m_pValues ? m_pValues[i] : m_nValue;
        // The denominator is fixed at 1000, so three decimals are kept and the rest is cut off:
        // 72.5 is written as 72500/1000. The numerator is held at 2147483647, which caps the value
        // at about 2147483.6.
        uint32_t pair[2] = {uint32_t(Truncated(double(v) * 1000.0, -2147483648.0, 2147483647.0)), 1000};
        file->WriteLongs(pair, 2, 0);
    }
}

void CTiffRationalTag::Dump()
{
    std::printf("tag %u type %d count %d value %g\n", m_nTag, m_nType, m_nCount, double(m_nValue));
}

CTiffByteTag::CTiffByteTag(uint16_t tag) : CTiffTag(tag)
{
    // A byte entry of a tag outside the table is labelled ASCII, so that WriteEntry has a real
    // field type to store; an integer or rational entry of such a tag cannot be written.
    if (m_nType == 0)
        m_nType = 2;
}
CTiffByteTag::~CTiffByteTag() { delete[] m_pData; }

void CTiffByteTag::SetCount(int n)
{
    delete[] m_pData;
    m_pData = nullptr;
    m_nCount = n;
    m_bNoValues = false;
    if (n > 0)
        m_pData = NewArray<uint8_t>(size_t(n));
}

void CTiffByteTag::Load(const TiffRawEntry& raw)
{
    // Values wider than a byte are no bytes to keep.
    if (FieldSize(int16_t(raw.type)) != 1) {
        SetCount(0);
        m_nCount = int32_t(raw.count);
        m_bNoValues = true;
        return;
    }
    delete[] m_pData;
    // One byte more than the count is allocated and zeroed, so the data ends in a zero even if the
    // file's text does not. The extra byte is outside m_nCount and is neither copied by GetData
    // nor written.
    m_pData = NewArray<uint8_t>(size_t(raw.count) + 1);
    std::memcpy(m_pData, raw.values ? raw.values : raw.inlineBytes, raw.count);
    m_pData[raw.count] = 0;
    m_nCount = int32_t(raw.count);
}

void CTiffByteTag::GetData(void* dest)
{
    CheckValues();
    if (m_pData && m_nCount > 0)
        std::memcpy(dest, m_pData, size_t(m_nCount));
}

void CTiffByteTag::SetData(const void* src, int length)
{
    if (length <= 0)
        return;
    // 5 bytes become a count of 6 whose last byte is the zero set below; an even length overwrites
    // that zero with its own last byte. The new array is filled before the old one is freed, so
    // src may point into m_pData and a failed allocation leaves the entry as it was.
    const int count = length + (length & 1);
    uint8_t* data = NewArray<uint8_t>(size_t(count));
    data[count - 1] = 0;
    std::memcpy(data, src, size_t(length));
    delete[] m_pData;
    m_pData = data;
    m_nCount = count;
}

void CTiffByteTag::WriteValue(CComFile* file, uint16_t, long* cursor)
{
    if (!m_pData)
        return;
    PlaceValues(file, m_nCount, cursor);
    file->Write(m_pData, m_nCount);
}

void CTiffByteTag::Dump() { std::printf("tag %u type %d count %d bytes\n", m_nTag, m_nType, m_nCount); }

// ---- CTiffIfd ----

CTiffIfd::CTiffIfd() : CTiffTag(0xFFFF) { m_nType = 0; }
CTiffIfd::~CTiffIfd() { DeleteAll(); }

void CTiffIfd::Append(CTiffTag* entry)
{
    // The directory itself is the first link, so an empty list needs no special case. Entries are
    // written in the order of appending and TIFF wants ascending tags, so the caller must append
    // them that way. The list owns the entry from here on.
    CTiffTag* last = this;
    while (last->m_pNext)
        last = last->m_pNext;
    last->m_pNext = entry;
    entry->m_pNext = nullptr;
}

int CTiffIfd::Count() const
{
    int n = 0;
    for (const CTiffTag* e = m_pNext; e; e = e->m_pNext)
        ++n;
    return n;
}

void CTiffIfd::DeleteAll()
{
    CTiffTag* e = m_pNext;
    m_pNext = nullptr;
    while (e) {
        CTiffTag* next = e->m_pNext;
        delete e;
        e = next;
    }
}

void CTiffIfd::ReadHeader(CComFile* file, TiffHeader* out)
{
    file->Seek(0, CComFile::seekStart);
    // The mark is read as plain bytes because the byte order is unknown until it has been seen;
    // SetOrder must come before the first SHORT.
    uint8_t mark[2];
    if (file->Read(mark, 2) < 2)
        ThrowImageException(TIFFBadHeaderErr);
    const uint16_t m = uint16_t(mark[0] | mark[1] << 8);
    if (m != kMarkII && m != kMarkMM)
        ThrowImageException(TIFFBadHeaderErr);
    out->mark = m;
    SetOrder(file, m);
    out->magic = ReadShort(file);
    out->offset = ReadLong(file);
    if (int64_t(out->offset) + 2 > file->GetLength())
        BadTag();
    file->Seek(long(out->offset), CComFile::seekStart);
    out->count = ReadShort(file);
}

void CTiffIfd::WriteHeader(CComFile* file, const TiffHeader* header)
{
    if (header->mark != kMarkII && header->mark != kMarkMM)
        ThrowImageException(TIFFBadHeaderErr);
    SetOrder(file, header->mark);
    file->Seek(0, CComFile::seekStart);
    const uint8_t mark[2] = {uint8_t(header->mark), uint8_t(header->mark >> 8)};
    file->Write(mark, 2);
    WriteShort(file, header->magic);
    WriteLong(file, header->offset);
    file->Seek(long(header->offset), CComFile::seekStart);
    WriteShort(file, header->count);
}

void CTiffIfd::Read(CComFile* file, long ifdOffset)
{
    ReadHeader(file, &m_header);
    if (ifdOffset != 0) {
        if (ifdOffset < 0 || int64_t(ifdOffset) + 2 > file->GetLength())
            BadTag();
        m_header.offset = uint32_t(ifdOffset);
        file->Seek(ifdOffset, CComFile::seekStart);
        m_header.count = ReadShort(file);
    }
    const int64_t base = m_header.offset;
    const int n = m_header.count;
    // The whole directory, with its next-directory field, lies in the stream.
    if (base + 2 + 12 * int64_t(n) + 4 > file->GetLength())
        BadTag();
    for (int i = 0; i < n; ++i) {
        // Each entry is reached from its index, since ReadEntry may have gone to the data area. An
        // entry passed over leaves m_header.count above Count().
        file->Seek(long(base + 2 + 12 * i), CComFile::seekStart);
        if (CTiffTag* entry = ReadEntry(file, m_header.mark))
            Append(entry);
    }
    const long link = long(base + 2 + 12 * int64_t(n));
    file->Seek(link, CComFile::seekStart);
    m_nLinkPosition = uint32_t(link);
    m_nNextIfdOffset = ReadLong(file);
}

void CTiffIfd::Write(CComFile* file, int placeStrips, long ifdOffset)
{
    m_header.mark = IsLittleEndianHost() ? kMarkII : kMarkMM;
    m_header.magic = 42;
    m_header.offset = 8;
    m_header.count = uint16_t(Count());
    // Only WriteHeader sets the byte order; a directory written at its own offset takes the order
    // the stream already has.
    if (ifdOffset == 0) {
        WriteHeader(file, &m_header);
    } else {
        m_header.offset = uint32_t(ifdOffset);
        file->Seek(ifdOffset, CComFile::seekStart);
        WriteShort(file, m_header.count);
    }
    const uint16_t mark = file->GetByteOrder() == 0 ? kMarkMM : kMarkII;
    long pos = long(m_header.offset) + 2;
    // The data area starts behind the count, the records and the 4-byte link: with the directory
    // at 8 and 10 entries, the records start at 10 and the cursor at 10 + 120 + 4 = 134.
    long cursor = pos + 12 * long(m_header.count) + 4;
    if (file->GetLength() < cursor)
        file->SetLength(cursor);
    CTiffTag* strips = nullptr;
    for (CTiffTag* e = m_pNext; e; e = e->m_pNext) {
        if (e->m_nTag == 273 || e->m_nTag == 324)
            strips = e;
        file->Seek(pos, CComFile::seekStart);
        e->WriteEntry(file, mark, &cursor);
        pos += 12;
    }
    if (placeStrips == 1) {
        if (strips && strips->GetCount() > 0) {
            // The offsets keep their distances and the first one lands on the cursor: 8, 1008 and
            // 2508 with a cursor of 400 become 400, 1400 and 2900. The first is taken beforehand
            // because the round for k = 1 overwrites it.
            const int64_t first = strips->GetValue(1);
            int64_t last = 0;
            for (int k = 1; k <= strips->GetCount(); ++k) {
                const int64_t v = int64_t(cursor) - first + strips->GetValue(k);
                if (v > UINT32_MAX)
                    BadTag();
                strips->SetValue(k, uint32_t(v));
                last = v;
            }
            if (file->GetLength() < last)
                file->SetLength(long(last));
        }
        m_nDataEnd = uint32_t(cursor);
    }
    // After the loop pos stands just behind the last record, at the link field. Its place is kept
    // so that WriteNextLink can fill it in once the next directory's offset is known.
    file->Seek(pos, CComFile::seekStart);
    m_nLinkPosition = uint32_t(pos);
    WriteLong(file, m_nNextIfdOffset);
    file->Flush();
}

void CTiffIfd::WriteNextLink(CComFile* file)
{
    // Zero means that no Read or Write has fixed the link's place yet.
    if (m_nLinkPosition == 0)
        return;
    file->Seek(long(m_nLinkPosition), CComFile::seekStart);
    WriteLong(file, m_nNextIfdOffset);
    file->Flush();
}

namespace {
// Opens and buffers a stream for a walk, and puts it back as it was.
struct WalkGuard {
    CComFile* f;
    bool buffered = false, opened = false;
    explicit WalkGuard(CComFile* file) : f(file)
    {
        if (!f->IsBuffered()) {
            f->SetBufferSize(kBufferSize);
            buffered = true;
        }
        if (!f->IsOpen()) {
            f->Open(CComFile::modeRead);
            opened = true;
        }
    }
    ~WalkGuard()
    {
        // An exception leaving a destructor would end the program, so it is caught and released
        // here.
        try {
            if (opened)
                f->Close();
            if (buffered)
                f->SetBufferSize(0);
        } catch (CException* e) {
            e->Delete();
        }
    }
};

long NextOf(CComFile* file, long ifdOffset)
{
    TiffHeader h;
    CTiffIfd::ReadHeader(file, &h);
    const long d = ifdOffset ? ifdOffset : long(h.offset);
    if (d < 0 || int64_t(d) + 2 > file->GetLength())
        BadTag();
    file->Seek(d, CComFile::seekStart);
    const uint16_t n = ReadShort(file);
    if (int64_t(d) + 2 + 12 * int64_t(n) + 4 > file->GetLength())
        BadTag();
    file->Seek(12 * long(n), CComFile::seekCurrent);
    const long next = long(ReadLong(file));
    // A bad link ends the chain quietly, while a bad starting offset raises TIFFBadTagErr above. A
    // genuine last directory has link 0, which is returned as it is.
    if (next == d || int64_t(next) + 2 > file->GetLength())
        return 0;
    return next;
}
}

long TiffNextIfdOffset(CComFile* file, long ifdOffset)
{
    WalkGuard guard(file);
    return NextOf(file, ifdOffset);
}

std::vector<long> TiffDirectoryOffsets(CComFile* file)
{
    WalkGuard guard(file);
    TiffHeader h;
    CTiffIfd::ReadHeader(file, &h);
    std::vector<long> out;
    std::set<long> seen;
    long d = long(h.offset);
    // NextOf catches only a link to the same directory; the set catches longer loops, so a chain
    // from 8 to 200 and back to 8 yields 8 and 200. An offset of 0 in the header gives an empty
    // list.
    while (d != 0 && seen.insert(d).second) {
        out.push_back(d);
        d = NextOf(file, d);
    }
    return out;
}
