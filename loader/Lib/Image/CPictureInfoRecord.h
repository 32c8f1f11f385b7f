#pragma once

#include <cstdint>
#include <ctime>

#include "Image/CameraInfoRecord.h"

class CComImage;

// Values of a picture's block for display.
struct PictureSummary {
    int32_t timeDate;       // -1 when missing
    int32_t isProtected;    // Protect=1
    int32_t resolution;     // 0 when missing
    int32_t flash;          // Flash=1
    int32_t macro;          // Macro=1
    int32_t signedMark;     // -1 when the user area is missing
    uint8_t unsignedMark;   // 0 when missing
};

// The picture-information block of a picture: sections of "key=value" lines followed by the
// 256-byte binary user area behind "[user]". A record reads and edits a copy of an image's
// block; edits reach the image only through WriteBack.
//
// The block is held whole in a buffer that grows with it up to the 16-bit length limit; an
// edit that would pass 65,535 bytes answers false and changes nothing. Keys are looked up
// only in front of "[user]", so text in the user area never passes for a key, and every read
// stays inside the block.
class CPictureInfoRecord {
public:
    static constexpr unsigned kInitialCapacity = 2048;
    static constexpr unsigned kMaxLength = 65535;
    static constexpr int kUserAreaSize = 256;
    static constexpr int kUserTextOffset = 18;
    static constexpr int kUserTextSize = 118;
    static constexpr int kUserLinesOffset = 136;
    static constexpr int kUserLinesSize = 90;
    static constexpr int kUserMarksOffset = 226;
    // FormatBlock's output never passes this many bytes.
    static constexpr unsigned kFormatMax = 2048;

    explicit CPictureInfoRecord(CComImage* image);
    CPictureInfoRecord(const void* bytes, unsigned length);
    virtual ~CPictureInfoRecord();
    CPictureInfoRecord(const CPictureInfoRecord&) = delete;
    CPictureInfoRecord& operator=(const CPictureInfoRecord&) = delete;

    CComImage* Image() const { return m_pImage; }
    bool HasBlock() const { return m_nLength > 0; }
    const uint8_t* Data() const { return m_pBuffer; }
    uint16_t Length() const { return m_nLength; }
    void WriteBack();
    void EnsureBlock();
    bool EnsureUserArea();

    // Offset right behind the key, or -1.
    long FindKey(const char* key) const;
    bool GetText(const char* key, char* out, int count) const;
    bool GetInt(const char* key, int32_t* out) const;
    bool SetText(const char* key, const void* value, int length);
    bool SetInt(const char* key, int32_t value);
    static int32_t ParseInt(const char* text);

    bool GetTimeDate(int32_t* v) const { return GetInt("TimeDate=", v); }
    bool SetTimeDate(int32_t v) { return SetInt("TimeDate=", v); }
    bool GetShutter(int32_t* v) const { return GetInt("Shutter=", v); }
    bool SetShutter(int32_t v) { return SetInt("Shutter=", v); }
    bool GetFlash(int32_t* v) const { return GetInt("Flash=", v); }
    bool SetFlash(int32_t v) { return SetInt("Flash=", v); }
    bool GetResolution(int32_t* v) const { return GetInt("Resolution=", v); }
    bool SetResolution(int32_t v) { return SetInt("Resolution=", v); }
    bool GetProtect(int32_t* v) const { return GetInt("Protect=", v); }
    bool SetProtect(int32_t v) { return SetInt("Protect=", v); }
    bool GetMacro(int32_t* v) const { return GetInt("Macro=", v); }
    bool SetMacro(int32_t v) { return SetInt("Macro=", v); }
    bool GetPicLen(int32_t* v) const { return GetInt("PicLen=", v); }
    bool SetPicLen(int32_t v) { return SetInt("PicLen=", v); }
    bool GetThmLen(int32_t* v) const { return GetInt("ThmLen=", v); }
    bool SetThmLen(int32_t v) { return SetInt("ThmLen=", v); }
    // Text getters: out holds at least 257 bytes.
    bool GetType(char* out) const { return GetText("Type=", out, 0); }
    bool SetType(const char* v);
    bool GetSerial(char* out) const { return GetText("Serial#=", out, 0); }
    bool SetSerial(const char* v);
    bool GetVersion(char* out) const { return GetText("Version=", out, 0); }
    bool SetVersion(const char* v);
    bool GetID(char* out) const { return GetText("ID=", out, 0); }
    bool SetID(const char* v);
    bool GetImageSize(int32_t* width, int32_t* height) const;
    bool SetImageSize(int32_t width, int32_t height);

    bool GetTime(time_t* out) const;
    bool SetTime(time_t time);
    bool IsTemplate() const;
    bool GetSummary(PictureSummary* out) const;
    bool IsComplete() const;
    bool GetUserArea(uint8_t* out) const;   // 255 bytes
    bool GetUserText(char* out) const;      // 119 bytes
    bool GetUserLines(char* out) const;     // 91 bytes
    bool GetUserMarks(uint8_t* out) const;  // 2 bytes
    bool SetUserText(const char* text);
    bool SetUserLines(const char* text);
    bool SetUserMarks(const uint8_t* marks);

    // Formats a whole block into out (at least kFormatMax bytes). Variants 4-6 give the long
    // picture section with the length in the maker field; every other index the short one.
    void FormatBlock(uint8_t* out, uint16_t* outLength, int32_t thumbLength,
                     const CameraInfoRecord* info, int variant) const;
    // For a JPEG or X3K image opened from its stream: writes the block into the file as its
    // APP12 segment (rewritten in place, or inserted when the file has none) and lets the
    // image read itself again. Other images: nothing.
    void SaveInPlace();

protected:
    CComImage* m_pImage = nullptr;
    uint8_t* m_pBuffer = nullptr;
    uint16_t m_nLength = 0;

private:
    bool Reserve(unsigned length);
    void Assign(const void* bytes, unsigned length);
    long KeyLimit() const;
    // Offset of the user area when it is present in full, else -1.
    long UserArea() const;
    bool SetUserField(const char* text, int offset, int size);
    unsigned m_nCapacity = 0;
};

// Keeps the image's block as it was when the snapshot was made and gives it back to the
// image when the snapshot goes.
class CPictureInfoSnapshot : public CPictureInfoRecord {
public:
    explicit CPictureInfoSnapshot(CComImage* image);
    ~CPictureInfoSnapshot() override;

private:
    uint8_t* m_pSaved = nullptr;
    uint16_t m_nSavedLength = 0;
};
