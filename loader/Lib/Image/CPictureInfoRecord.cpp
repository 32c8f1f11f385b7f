/*
 * Reads, edits and formats the text block of picture information that travels with an image: key
 * and value lines, then a binary user area behind "[user]". A record copies the image's block into
 * its own buffer and works there on byte offsets. SetText and the setters built on it change the
 * buffer alone, while the user-area setters also hand the block back through WriteBack.
 * FormatBlock builds a new block from the old values, and SaveInPlace puts the buffer into the
 * JPEG file. The snapshot class gives the image its earlier block back.
 */
#include "Image/CPictureInfoRecord.h"

#include <cstdio>
#include <cstring>

#include "Camera/CameraTime.h"
#include "Image/CComFile.h"
#include "Image/CComImage.h"
#include "Image/CImageException.h"
#include "Image/CJpegImage.h"
#include "Image/ImageErrors.h"
#include "Image/MemBlock.h"
#include "Win32/CException.h"
#include "Win32/CMemoryException.h"

namespace {

const char kMaker[] = "KORVATH OPTICAL CO.,LTD.";  // 24 characters
const char kUserMarker[] = "[user]";
constexpr int kUserMarkerLength = 6;
constexpr int kMaxValue = 256;

// The default camera ID in code page 932.
const uint8_t kDefaultId[21] = {0xB6, 0xD2, 0xD7, 0x82, 0x68, 0x82, 0x63, 0x8F, 0x91, 0x82, 0xAB,
                                0x8A, 0xB7, 0x82, 0xA6, 0x82, 0xDC, 0x82, 0xB5, 0x82, 0xBD};

// Returns the offset of the first match, or -1. The data may be binary, so the lengths set the
// bounds and a zero byte does not end the search.
long FindBytes(const uint8_t* data, long length, const char* key, long keyLength)
{
    if (keyLength <= 0)
        return -1;
    for (long i = 0; i + keyLength <= length; ++i) {
        if (data[i] == static_cast<uint8_t>(key[0]) && std::memcmp(data + i, key, keyLength) == 0)
            return i;
    }
    return -1;
}

// Length of a text in a field of the given size (a full field has no terminating zero).
size_t FieldLength(const char* field, size_t size)
{
    const void* end = std::memchr(field, 0, size);
    return end ? static_cast<size_t>(static_cast<const char*>(end) - field) : size;
}

// The flag byte 0xFF marks the area as present. Each of the five lines takes 18 bytes, 16 blanks
// and CR LF, so the line with index 2 starts 36 bytes into the lines.
void DefaultUserArea(uint8_t* area)
{
    std::memset(area, 0, CPictureInfoRecord::kUserAreaSize);
    area[0] = 0xFF;
    uint8_t* lines = area + CPictureInfoRecord::kUserLinesOffset;
    for (int i = 0; i < 5; ++i) {
        std::memset(lines + i * 18, ' ', 16);
        lines[i * 18 + 16] = '\r';
        lines[i * 18 + 17] = '\n';
    }
    std::memset(area + 228, ' ', 28);
}

// Appends bytes to a block being formatted; the caller's buffer holds kFormatMax bytes and
// every part of a block is bounded, so the total stays far below it.
struct Writer {
    uint8_t* out;
    size_t pos = 0;
    void Bytes(const void* data, size_t n)
    {
        if (pos + n > CPictureInfoRecord::kFormatMax)
            n = CPictureInfoRecord::kFormatMax - pos;
        std::memcpy(out + pos, data, n);
        pos += n;
    }
    void Text(const char* text) { Bytes(text, std::strlen(text)); }
    void Line(const char* text) { Text(text); Text("\r\n"); }
    void IntLine(const char* key, long value)
    {
        char line[48];
        std::snprintf(line, sizeof line, "%s%ld", key, value);
        Line(line);
    }
    void FieldLine(const char* key, const char* field, size_t size)
    {
        Text(key);
        Bytes(field, FieldLength(field, size));
        Text("\r\n");
    }
};

}  // namespace

// Zeroing first matters: the ID is copied without a terminating zero, and resolution and
// protectDefault get their 0 from it.
void MakeDefaultCameraInfo(CameraInfoRecord* out)
{
    std::memset(out, 0, sizeof *out);
    std::strcpy(out->type, "KOR");
    std::strcpy(out->serial, "#00000001#");
    std::strcpy(out->version, "v1");
    std::memcpy(out->id, kDefaultId, sizeof kDefaultId);
}

CPictureInfoRecord::CPictureInfoRecord(CComImage* image) : m_pImage(image)
{
    Reserve(kInitialCapacity);
    if (image) {
        unsigned short length = 0;
        const void* data = image->GetInfoBlockData(&length);
        if (data && length)
            Assign(data, length);
    }
}

CPictureInfoRecord::CPictureInfoRecord(const void* bytes, unsigned length)
{
    Reserve(kInitialCapacity);
    if (bytes && length)
        Assign(bytes, length > kMaxLength ? kMaxLength : length);
}

CPictureInfoRecord::~CPictureInfoRecord() { MemFree(m_pBuffer); }

// False means the length can never fit; lack of memory raises an exception instead. Capacity
// doubles until it suffices, so 1024 would become 4096 for a request of 3000, and is then cut to
// kMaxLength + 1.
bool CPictureInfoRecord::Reserve(unsigned length)
{
    if (length > kMaxLength + 1u)
        return false;
    if (m_pBuffer && length <= m_nCapacity)
        return true;
    unsigned capacity = m_nCapacity ? m_nCapacity : kInitialCapacity;
    while (capacity < length)
        capacity *= 2;
    if (capacity > kMaxLength + 1u)
        capacity = kMaxLength + 1u;
    void* grown = m_pBuffer ? MemRealloc(m_pBuffer, capacity) : MemAlloc(capacity, 1);
    if (!grown)
        AfxThrowMemoryException();
    m_pBuffer = static_cast<uint8_t*>(grown);
    m_nCapacity = capacity;
    return true;
}

void CPictureInfoRecord::Assign(const void* bytes, unsigned length)
{
    Reserve(length);
    std::memcpy(m_pBuffer, bytes, length);
    m_nLength = static_cast<uint16_t>(length);
}

void CPictureInfoRecord::WriteBack()
{
    if (m_pImage && m_pBuffer && m_nLength > 0)
        m_pImage->SetInfoBlock(m_pBuffer, m_nLength);
}

// Gives an empty record a default block in the short form and hands it to the image. The user-area
// setters call this first so that there is a "[user]" marker to work on.
void CPictureInfoRecord::EnsureBlock()
{
    if (m_nLength != 0)
        return;
    CameraInfoRecord info;
    MakeDefaultCameraInfo(&info);
    uint8_t block[kFormatMax];
    uint16_t length = 0;
    FormatBlock(block, &length, 0, &info, 1);
    Assign(block, length);
    WriteBack();
}

// Makes sure a flagged area follows the marker. The byte behind "[user]" becomes the flag, so
// kUserAreaSize - 1 bytes are inserted after it. False means no marker or no room, and the block
// is unchanged.
bool CPictureInfoRecord::EnsureUserArea()
{
    long marker = FindBytes(m_pBuffer, m_nLength, kUserMarker, kUserMarkerLength);
    if (marker < 0)
        return false;
    long flag = marker + kUserMarkerLength;
    if (flag < m_nLength && m_pBuffer[flag] == 0xFF)
        return true;
    // A block cut right behind "[user]" gets the flag byte as well.
    unsigned grow = flag < m_nLength ? kUserAreaSize - 1 : kUserAreaSize;
    if (m_nLength + grow > kMaxLength || !Reserve(m_nLength + grow))
        return false;
    // The marker ends at or before m_nLength, so this is the one case with nothing behind it to
    // move.
    if (flag == m_nLength) {
        std::memset(m_pBuffer + flag, 0, kUserAreaSize);
    } else {
        std::memmove(m_pBuffer + flag + 1 + grow, m_pBuffer + flag + 1, m_nLength - flag - 1);
        std::memset(m_pBuffer + flag + 1, 0, grow);
    }
    m_pBuffer[flag] = 0xFF;
    m_nLength = static_cast<uint16_t>(m_nLength + grow);
    WriteBack();
    return true;
}

// Keys are searched only before the user area; otherwise a user text containing "Type=" could be
// taken for the real line.
long CPictureInfoRecord::KeyLimit() const
{
    long marker = FindBytes(m_pBuffer, m_nLength, kUserMarker, kUserMarkerLength);
    return marker < 0 ? m_nLength : marker;
}

// Returns the offset of the value, just behind the key: a "Type=" found at 100 gives 105. The
// first match counts, wherever it stands in a line, so keys are passed with their equals sign.
long CPictureInfoRecord::FindKey(const char* key) const
{
    if (!key || !m_nLength)
        return -1;
    long keyLength = static_cast<long>(std::strlen(key));
    long at = FindBytes(m_pBuffer, KeyLimit(), key, keyLength);
    return at < 0 ? -1 : at + keyLength;
}

// A positive count copies exactly that many raw bytes without a terminating zero. With count 0 the
// value runs to CR LF, the end of the block or 256 characters, and out needs 257 bytes.
bool CPictureInfoRecord::GetText(const char* key, char* out, int count) const
{
    long at = FindKey(key);
    if (at < 0) {
        if (count == 0 && out)
            out[0] = 0;
        return false;
    }
    if (count > 0) {
        if (at + count > m_nLength)
            return false;
        std::memcpy(out, m_pBuffer + at, count);
        return true;
    }
    int n = 0;
    while (n < kMaxValue && at + n < m_nLength) {
        if (m_pBuffer[at + n] == '\r' && at + n + 1 < m_nLength && m_pBuffer[at + n + 1] == '\n')
            break;
        out[n] = static_cast<char>(m_pBuffer[at + n]);
        ++n;
    }
    out[n] = 0;
    return true;
}

// Reads the digits at the end of the text and takes the sign from its first character: "-15" gives
// -15, "F2.8" gives 8, and a text without final digits gives 0. Unsigned arithmetic makes large
// values wrap.
int32_t CPictureInfoRecord::ParseInt(const char* text)
{
    size_t length = std::strlen(text);
    bool negative = text[0] == '-';
    size_t start = length;
    while (start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9')
        --start;
    uint32_t value = 0;
    for (size_t i = start; i < length; ++i)
        value = value * 10u + static_cast<uint32_t>(text[i] - '0');
    return static_cast<int32_t>(negative ? 0u - value : value);
}

bool CPictureInfoRecord::GetInt(const char* key, int32_t* out) const
{
    char text[kMaxValue + 1];
    if (!GetText(key, text, 0))
        return false;
    *out = ParseInt(text);
    return true;
}

// Replaces the value of an existing key; a missing key is not added. Refusals come before the
// first change, so false leaves the block as it was. The value must not point into the buffer,
// which may move.
bool CPictureInfoRecord::SetText(const char* key, const void* value, int length)
{
    long at = FindKey(key);
    if (at < 0 || length < 0)
        return false;
    long old = 0;
    while (old < kMaxValue && at + old < m_nLength) {
        if (m_pBuffer[at + old] == '\r' && at + old + 1 < m_nLength && m_pBuffer[at + old + 1] == '\n')
            break;
        ++old;
    }
    long newLength = static_cast<long>(m_nLength) - old + length;
    if (newLength > static_cast<long>(kMaxLength) || !Reserve(static_cast<unsigned>(newLength)))
        return false;
    // The tail moves first, since a longer value would otherwise overwrite it. Changing "Macro=0"
    // to "Macro=10" has old 1 and length 2, so the tail moves up by one byte.
    std::memmove(m_pBuffer + at + length, m_pBuffer + at + old, m_nLength - at - old);
    if (length)
        std::memcpy(m_pBuffer + at, value, length);
    m_nLength = static_cast<uint16_t>(newLength);
    return true;
}

bool CPictureInfoRecord::SetInt(const char* key, int32_t value)
{
    char text[16];
    int n = std::snprintf(text, sizeof text, "%d", value);
    return SetText(key, text, n);
}

bool CPictureInfoRecord::SetType(const char* v) { return SetText("Type=", v, static_cast<int>(std::strlen(v))); }
bool CPictureInfoRecord::SetSerial(const char* v) { return SetText("Serial#=", v, static_cast<int>(std::strlen(v))); }
bool CPictureInfoRecord::SetVersion(const char* v) { return SetText("Version=", v, static_cast<int>(std::strlen(v))); }
bool CPictureInfoRecord::SetID(const char* v) { return SetText("ID=", v, static_cast<int>(std::strlen(v))); }

bool CPictureInfoRecord::GetImageSize(int32_t* width, int32_t* height) const
{
    char text[kMaxValue + 1];
    if (!GetText("ImageSize=", text, 0))
        return false;
    // The dash is replaced by a zero because ParseInt reads from the end: "640-480" uncut would
    // give 480 for the width as well.
    char* dash = std::strchr(text, '-');
    if (!dash)
        return false;
    *dash = 0;
    *width = ParseInt(text);
    *height = ParseInt(dash + 1);
    return true;
}

bool CPictureInfoRecord::SetImageSize(int32_t width, int32_t height)
{
    char text[32];
    int n = std::snprintf(text, sizeof text, "%d-%d", width, height);
    return SetText("ImageSize=", text, n);
}

bool CPictureInfoRecord::GetTime(time_t* out) const
{
    int32_t value;
    if (!GetTimeDate(&value)) {
        *out = -1;
        return false;
    }
    *out = value >= 0 ? CameraTimeToTime(value) : static_cast<time_t>(value);
    return true;
}

bool CPictureInfoRecord::SetTime(time_t time)
{
    // Seconds since 1970-01-01 00:00:00 counted on the local clock: the local broken-down
    // time read as if it were UTC.
    struct tm local {};
    // -1 stands for a time that cannot be stored: a failed conversion, a date before 1970 or one
    // past the 32-bit range. On a clock one hour ahead of UTC, time 0 is stored as 3600.
    long long seconds = -1;
    if (localtime_r(&time, &local))
        seconds = static_cast<long long>(timegm(&local));
    if (seconds < 0 || seconds > INT32_MAX)
        seconds = -1;
    return SetTimeDate(static_cast<int32_t>(seconds));
}

bool CPictureInfoRecord::IsTemplate() const
{
    char type[kMaxValue + 1];
    return HasBlock() && GetType(type) && std::strcmp(type, "TMPL") == 0;
}

// Returns the offset of the flag byte, or -1. The length test comes before the flag is read, and
// it accepts an area one byte short of kUserAreaSize.
long CPictureInfoRecord::UserArea() const
{
    long marker = FindBytes(m_pBuffer, m_nLength, kUserMarker, kUserMarkerLength);
    if (marker < 0)
        return -1;
    long area = marker + kUserMarkerLength;
    if (area + kUserAreaSize - 1 > m_nLength || m_pBuffer[area] != 0xFF)
        return -1;
    return area;
}

// Missing keys get defaults instead of stopping the summary: -1 for the time and the signed mark,
// 0 or false elsewhere. v is read only after its getter has succeeded.
bool CPictureInfoRecord::GetSummary(PictureSummary* out) const
{
    std::memset(out, 0, sizeof *out);
    int32_t v;
    out->timeDate = GetTimeDate(&v) ? v : -1;
    out->isProtected = GetProtect(&v) && v == 1;
    out->resolution = GetResolution(&v) ? v : 0;
    out->flash = GetFlash(&v) && v == 1;
    out->macro = GetMacro(&v) && v == 1;
    uint8_t marks[2];
    if (GetUserMarks(marks)) {
        out->signedMark = static_cast<int8_t>(marks[0]);
        out->unsignedMark = marks[1];
    } else {
        out->signedMark = -1;
        out->unsignedMark = 0;
    }
    return HasBlock();
}

// The values are discarded; only their presence counts. Macro= is not asked for, and FormatBlock
// writes it in the long form alone.
bool CPictureInfoRecord::IsComplete() const
{
    int32_t v;
    char text[kMaxValue + 1];
    char user[kUserTextSize + 1];
    char lines[kUserLinesSize + 1];
    return GetTimeDate(&v) && GetShutter(&v) && GetFlash(&v) && GetResolution(&v) &&
           GetProtect(&v) && GetType(text) && GetSerial(text) && GetVersion(text) && GetID(text) &&
           GetUserText(user) && GetUserLines(lines);
}

// Copies the area with its flag byte but, unlike UserArea, does not require that byte to be 0xFF.
bool CPictureInfoRecord::GetUserArea(uint8_t* out) const
{
    long marker = FindBytes(m_pBuffer, m_nLength, kUserMarker, kUserMarkerLength);
    long area = marker + kUserMarkerLength;
    if (marker < 0 || area + kUserAreaSize - 1 > m_nLength)
        return false;
    std::memcpy(out, m_pBuffer + area, kUserAreaSize - 1);
    return true;
}

bool CPictureInfoRecord::GetUserText(char* out) const
{
    long area = UserArea();
    out[0] = 0;
    if (area < 0)
        return false;
    std::memcpy(out, m_pBuffer + area + kUserTextOffset, kUserTextSize);
    out[kUserTextSize] = 0;
    return true;
}

bool CPictureInfoRecord::GetUserLines(char* out) const
{
    long area = UserArea();
    out[0] = 0;
    if (area < 0)
        return false;
    std::memcpy(out, m_pBuffer + area + kUserLinesOffset, kUserLinesSize);
    out[kUserLinesSize] = 0;
    return true;
}

bool CPictureInfoRecord::GetUserMarks(uint8_t* out) const
{
    long area = UserArea();
    if (area < 0)
        return false;
    std::memcpy(out, m_pBuffer + area + kUserMarksOffset, 2);
    return true;
}

// UserArea is asked after the two Ensure calls because they can move the buffer and create the
// area; it answers -1 if none could be made. Text is cut to size - 1 characters, which keeps a
// zero at the end of the field.
bool CPictureInfoRecord::SetUserField(const char* text, int offset, int size)
{
    EnsureBlock();
    EnsureUserArea();
    long area = UserArea();
    if (area < 0)
        return false;
    uint8_t* field = m_pBuffer + area + offset;
    std::memset(field, 0, size);
    size_t n = std::strlen(text);
    if (n > static_cast<size_t>(size - 1))
        n = size - 1;
    std::memcpy(field, text, n);
    WriteBack();
    return true;
}

bool CPictureInfoRecord::SetUserText(const char* text)
{
    return SetUserField(text, kUserTextOffset, kUserTextSize);
}

bool CPictureInfoRecord::SetUserLines(const char* text)
{
    return SetUserField(text, kUserLinesOffset, kUserLinesSize);
}

// The marks are two raw bytes, not text; GetSummary reads the first as signed and the second as
// unsigned.
bool CPictureInfoRecord::SetUserMarks(const uint8_t* marks)
{
    EnsureBlock();
    EnsureUserArea();
    long area = UserArea();
    if (area < 0)
        return false;
    std::memcpy(m_pBuffer + area + kUserMarksOffset, marks, 2);
    WriteBack();
    return true;
}

namespace {
// The PicLen= value of an image: its data length (JPEG pictures count from their first
// quantisation table, plus 20).
long PictureLengthOf(CComImage* image)
{
    int format = image->GetFormat();
    if (format == 2 || format == 3) {
        if (auto* jpeg = dynamic_cast<CJpegImage*>(image))
            return jpeg->GetPicLenBase() + 20;
    }
    return image->GetDataLength();
}
}  // namespace

// Writes a complete block to out, which must hold kFormatMax bytes. Variants 4 to 6 select the
// long form with picture size and macro; other values give the short form with fixed diagnostic
// lines. The record itself does not change, so EnsureBlock assigns the result afterwards.
void CPictureInfoRecord::FormatBlock(uint8_t* out, uint16_t* outLength, int32_t thumbLength,
                                     const CameraInfoRecord* info, int variant) const
{
    uint8_t area[kUserAreaSize];
    long marker = FindBytes(m_pBuffer, m_nLength, kUserMarker, kUserMarkerLength);
    long old = marker + kUserMarkerLength;
    // A flagged area is carried over byte for byte, so the user's text survives a new block. Here
    // the full kUserAreaSize must be present, because all of it is copied.
    if (marker >= 0 && old + kUserAreaSize <= m_nLength && m_pBuffer[old] == 0xFF)
        std::memcpy(area, m_pBuffer + old, kUserAreaSize);
    else
        DefaultUserArea(area);

    int32_t timeDate = -1, shutter = 0, flash = 0, macro = 0, protect = info->protectDefault;
    if (HasBlock()) {
        if (!GetTimeDate(&timeDate))
            timeDate = -1;
        if (!GetShutter(&shutter))
            shutter = 0;
        if (!GetFlash(&flash))
            flash = 0;
        if (!GetMacro(&macro))
            macro = 0;
        // protectDefault applies only when there is no block; a block without the key counts as
        // unprotected.
        if (!GetProtect(&protect))
            protect = 0;
    }
    if (timeDate < -1)
        timeDate = -1;
    long picLen = m_pImage ? PictureLengthOf(m_pImage) : 0;
    bool longForm = variant >= 4 && variant <= 6;

    Writer w{out};
    if (longForm) {
        w.Text(kMaker);
        w.Text("        ");  // bytes 24-31, the length goes over them below
    } else {
        w.Bytes(kMaker, sizeof kMaker);  // with its zero byte
    }
    w.Text("\r\n");
    w.Line("[picture info]");
    w.IntLine("TimeDate=", timeDate);
    w.IntLine("Shutter=", shutter);
    w.IntLine("Flash=", flash);
    w.IntLine("Resolution=", info->resolution);
    w.IntLine("Protect=", protect);
    if (longForm) {
        long width = 0, height = 0;
        if (m_pImage) {
            ImageRect bounds;
            m_pImage->GetBounds(&bounds);
            width = bounds.right - bounds.left;
            height = bounds.bottom - bounds.top;
        }
        w.Line("ContTake=0");
        char size[48];
        std::snprintf(size, sizeof size, "ImageSize=%ld-%ld", width, height);
        w.Line(size);
        w.Line("ColorMode=1");
        w.Line("FNumber=F2.8");
        w.Line("Zoom=0");
        w.IntLine("Macro=", macro);
    }
    w.Line("[camera info]");
    w.FieldLine("Type=", info->type, sizeof info->type);
    w.FieldLine("Serial#=", info->serial, sizeof info->serial);
    w.FieldLine("Version=", info->version, sizeof info->version);
    w.FieldLine("ID=", info->id, sizeof info->id);
    w.Line("[diag info]");
    if (!longForm) {
        for (const char* line : {"P#=6", "QF=84", "Rg=350", "Gg=128", "Bg=253", "Ag=105", "FSadj=77"})
            w.Line(line);
    }
    w.IntLine("PicLen=", picLen);
    w.IntLine("ThmLen=", static_cast<long>(thumbLength) + 18);
    w.Text(kUserMarker);
    w.Bytes(area, kUserAreaSize);
    w.Text("\r\n[end]\r\n");
    uint8_t zero = 0;
    w.Bytes(&zero, 1);
    if (longForm) {
        // Puts the total length over the blanks behind the maker's name. A total of 812 becomes
        // four blanks and 812 in bytes 25 to 31, digits at 29 to 31; byte 27 then becomes zero,
        // which costs no digit up to 9999.
        char digits[16];
        std::snprintf(digits, sizeof digits, "%7d", static_cast<int>(w.pos));
        std::memcpy(out + 25, digits, 7);
        out[27] = 0;
    }
    *outLength = static_cast<uint16_t>(w.pos);
}

// Keeps a second copy, as m_pBuffer may be edited or moved. For an image without a block nothing
// is saved, and the destructor then restores nothing.
CPictureInfoSnapshot::CPictureInfoSnapshot(CComImage* image) : CPictureInfoRecord(image)
{
    if (m_nLength) {
        m_pSaved = static_cast<uint8_t*>(MemAlloc(m_nLength, 0));
        if (!m_pSaved)
            AfxThrowMemoryException();
        std::memcpy(m_pSaved, m_pBuffer, m_nLength);
        m_nSavedLength = m_nLength;
    }
}

// Puts the saved block back, so the image must outlive the snapshot. The exception is caught here
// because one leaving a destructor would end the program.
CPictureInfoSnapshot::~CPictureInfoSnapshot()
{
    if (m_pImage && m_pSaved && m_nSavedLength > 0) {
        try {
            m_pImage->SetInfoBlock(m_pSaved, m_nSavedLength);
        } catch (CException* e) {
            e->Delete();  // out of memory while restoring: the image keeps the edited block
        }
    }
    MemFree(m_pSaved);
}

// Writes the buffer into the picture's file as its APP12 segment, inserting one if none was
// replaced. Other formats, an image without a file and an empty record return without writing and
// without an error.
void CPictureInfoRecord::SaveInPlace()
{
    if (!m_pImage || !m_nLength)
        return;
    int format = m_pImage->GetFormat();
    auto* jpeg = dynamic_cast<CJpegImage*>(m_pImage);
    CComFile* file = m_pImage->GetFile();
    if ((format != 2 && format != 3 && format != 7) || !jpeg || !file)
        return;
    bool wasClosed = !file->IsOpen();
    try {
        if (wasClosed)
            file->Open(CComFile::modeReadWrite);
        // An image that was never opened has no header to put the block in.
        if (!jpeg->HasHeader())
            ThrowImageException(JPEGParamErr);
        if (!jpeg->ReplaceAppSegment(m_pBuffer, m_nLength, 0xEC))
            jpeg->InsertAppSegment(m_pBuffer, m_nLength, 0xEC);
        if (wasClosed)
            file->Close();
        // The segment may have shifted what lies behind it, so the header is read again. A stream
        // opened here is closed first, so OpenRead meets it in the state the caller left it.
        jpeg->OpenRead(file);
    } catch (...) {
        // Only a stream that was closed on entry is closed again. IsOpen is asked because the
        // error may come from Open itself or after the Close above.
        if (wasClosed && file->IsOpen())
            file->Close();
        throw;
    }
}
