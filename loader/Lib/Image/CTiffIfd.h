#pragma once

#include <cstdint>
#include <vector>

class CComFile;

// The structural layer of TIFF files: header, image file directories as linked lists of tag
// entries, the entry classes that keep a tag's values, and their reading and writing through a
// CComFile stream. It knows nothing of pixels. All offsets are absolute stream positions.
//
// Every count, offset and size read from a file is checked in 64 bits against the stream's
// length before anything is allocated or read: a directory or a value that does not lie in
// the stream raises CImageException TIFFBadTagErr.
//
// Directories hold entries of every TIFF 6.0 field type (1-12) and of type 13, a LONG offset
// to a subdirectory (the EXIF, GPS and Interoperability pointers as most writers store them).
// An entry whose values its class cannot take (a SHORT tag stored as SSHORT, a text stored as
// SHORT, a rational stored as DOUBLE) is kept without values: it refuses the picture only when
// its values are asked for, so a tag the reader passes over never refuses a picture for its
// type, and a tag it needs with a type it cannot use raises TIFFBadTagErr.

// The file header as read or written, with the entry count of the directory it leads to.
struct TiffHeader {
    uint16_t mark = 0x4949;  // "II" (0x4949) or "MM" (0x4D4D)
    uint16_t magic = 42;
    uint32_t offset = 0;
    uint16_t count = 0;
};

// One 12-byte entry as it leaves the file, before it becomes an object.
struct TiffRawEntry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    const uint8_t* values = nullptr;  // values read from the data area (null when inline)
    uint8_t inlineBytes[4] = {0, 0, 0, 0};
};

// Base of every entry. The lookups by tag walk the list from the entry they are called on.
class CTiffTag {
public:
    explicit CTiffTag(uint16_t tag);
    CTiffTag(const CTiffTag&) = delete;
    CTiffTag& operator=(const CTiffTag&) = delete;

    virtual void Load(const TiffRawEntry& raw);
    virtual void WriteValue(CComFile* file, uint16_t mark, long* dataCursor);
    virtual ~CTiffTag();
    virtual void SetCount(int n);
    virtual uint16_t GetTag();
    // Value number index, counted from 1. A value asked for beyond the count raises
    // TIFFBadTagErr (an entry of count 1 answers its value for any index), and so does any
    // value or data of an entry kept without values (GetValue, GetFloat, GetData).
    virtual uint32_t GetValue(int index);
    virtual double GetFloat(int index);
    virtual void SetValue(int index, uint32_t value);
    virtual void SetFloat(int index, float value);
    virtual void GetData(void* dest);
    virtual void SetData(const void* src, int length);
    virtual void Dump();

    // The field type the library writes a tag with (0 for tags it does not know).
    static int16_t TypeForTag(uint16_t tag);
    // Unit size of a field type: 1 BYTE, 2 ASCII, 6 SBYTE, 7 UNDEFINED: 1; 3 SHORT, 8 SSHORT: 2;
    // 4 LONG, 9 SLONG, 11 FLOAT, 13 IFD and the internal 32767: 4; 5 RATIONAL, 10 SRATIONAL,
    // 12 DOUBLE: 8. TIFFBadTagErr for any other type.
    static int16_t FieldSize(int16_t type);
    // Whether FieldSize knows the field type.
    static bool IsKnownType(int16_t type);
    // The tags the library reads from a directory: those of the type table, FillOrder (266),
    // the picture-information block (2002) and the EXIF pointer (34665). An entry of one of
    // them with a field type the reader does not know is a damaged tag; any other such entry
    // is passed over, as TIFF 6.0 asks of readers.
    static bool IsReadTag(uint16_t tag);
    static void ReadValues(CComFile* file, uint16_t mark, int16_t type, int count, void* dest);
    static void WriteValues(CComFile* file, uint16_t mark, int16_t type, int count, const void* src);
    // Reads one entry at the stream's position; the caller owns the result. Null for an entry
    // passed over (a field type the reader does not know, of a tag it does not read).
    static CTiffTag* ReadEntry(CComFile* file, uint16_t mark);

    int GetCount() const { return m_nCount; }
    // False for an entry read with a field type whose values its class cannot take.
    bool HasValues() const { return !m_bNoValues; }
    CTiffTag* Find(uint16_t tag);
    // -1 (or -1.0) when no entry has the tag.
    uint32_t GetValueOf(uint16_t tag, int index);
    double GetFloatOf(uint16_t tag, int index);
    int SetValueOf(uint16_t tag, int index, uint32_t value);
    int SetFloatOf(uint16_t tag, int index, float value);
    int GetDataOf(uint16_t tag, void* dest);
    int SetDataOf(uint16_t tag, const void* src, int length);
    void WriteEntry(CComFile* file, uint16_t mark, long* dataCursor);

    uint16_t m_nTag;
    int16_t m_nType;
    int32_t m_nCount = 0;
    CTiffTag* m_pNext = nullptr;

protected:
    void CheckIndex(int index) const;
    // Raises TIFFBadTagErr for an entry kept without values.
    void CheckValues() const;

    bool m_bNoValues = false;
};

// SHORT and LONG values (and unknown tags stored as neither byte, text nor rational). It takes
// the values of BYTE, SHORT, LONG and IFD entries; of any other field type it keeps none.
class CTiffIntegerTag : public CTiffTag {
public:
    explicit CTiffIntegerTag(uint16_t tag);
    ~CTiffIntegerTag() override;
    void Load(const TiffRawEntry& raw) override;
    void WriteValue(CComFile* file, uint16_t mark, long* dataCursor) override;
    void SetCount(int n) override;
    uint32_t GetValue(int index) override;
    double GetFloat(int index) override;
    void SetValue(int index, uint32_t value) override;
    void SetFloat(int index, float value) override;
    void Dump() override;

    uint32_t m_nValue = 0;
    uint32_t* m_pValues = nullptr;
};

// RATIONAL values, kept as single-precision floats; written as v x 1000 / 1000. Entries of
// another field type keep no values.
class CTiffRationalTag : public CTiffTag {
public:
    explicit CTiffRationalTag(uint16_t tag);
    ~CTiffRationalTag() override;
    void Load(const TiffRawEntry& raw) override;
    void WriteValue(CComFile* file, uint16_t mark, long* dataCursor) override;
    void SetCount(int n) override;
    uint32_t GetValue(int index) override;
    double GetFloat(int index) override;
    void SetValue(int index, uint32_t value) override;
    void SetFloat(int index, float value) override;
    void Dump() override;

    float m_nValue = 0;
    float* m_pValues = nullptr;
};

// BYTE and ASCII values as raw bytes; SBYTE and UNDEFINED entries (bytes too) are kept the
// same way, entries of wider field types without values.
class CTiffByteTag : public CTiffTag {
public:
    explicit CTiffByteTag(uint16_t tag);
    ~CTiffByteTag() override;
    void Load(const TiffRawEntry& raw) override;
    void WriteValue(CComFile* file, uint16_t mark, long* dataCursor) override;
    void SetCount(int n) override;
    void GetData(void* dest) override;
    // Takes length bytes, padded with one zero byte to an even count.
    void SetData(const void* src, int length) override;
    void Dump() override;

    uint8_t* m_pData = nullptr;
};

// One directory; its own m_pNext heads the list of its entries, which it owns.
class CTiffIfd : public CTiffTag {
public:
    CTiffIfd();
    ~CTiffIfd() override;

    void Append(CTiffTag* entry);
    int Count() const;
    void DeleteAll();
    long GetNextIfd() const { return m_nNextIfdOffset; }
    void SetNextIfd(long offset) { m_nNextIfdOffset = uint32_t(offset); }
    long GetLinkPosition() const { return m_nLinkPosition; }
    long GetDataEnd() const { return m_nDataEnd; }
    const TiffHeader& Header() const { return m_header; }

    // Reads the header (TIFFBadHeaderErr unless "II" or "MM") and the first directory's count.
    static void ReadHeader(CComFile* file, TiffHeader* out);
    static void WriteHeader(CComFile* file, const TiffHeader* header);
    // Reads the directory at ifdOffset (0: the first) with all its entries.
    void Read(CComFile* file, long ifdOffset);
    // Writes the directory at ifdOffset, or header and directory when ifdOffset is 0. With
    // placeStrips 1 the strips move behind the directory's data area first.
    void Write(CComFile* file, int placeStrips, long ifdOffset);
    // Patches the next-directory field in the file (once the directory has been placed).
    void WriteNextLink(CComFile* file);

    uint32_t m_nNextIfdOffset = 0;
    uint32_t m_nLinkPosition = 0;
    uint32_t m_nDataEnd = 0;
    TiffHeader m_header;
};

// The offset of the directory that follows the one at ifdOffset (0 = the first directory);
// 0 when it is the last, or when its link points back to itself or outside the stream.
long TiffNextIfdOffset(CComFile* file, long ifdOffset);
// Every directory offset of the chain, in order; a chain that comes back to a directory it has
// already passed is cut there.
std::vector<long> TiffDirectoryOffsets(CComFile* file);
