#pragma once
// A resolution the camera took during capability detection: its code and what its test picture
// was (type, size in pixels, file size), with the text the resolution list shows.

#include <cstdint>
#include <string>
#include <vector>

namespace dravik {

class CResolutionItem {
public:
    CResolutionItem(int code, std::string typeName, int width, int height, std::uint32_t fileSize);

    int GetCode() const { return m_code; }
    const std::string& GetTypeName() const { return m_typeName; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    std::uint32_t GetFileSize() const { return m_fileSize; }
    // "JPEG 2048x1536", or with a same-format partner's file size "JPEG 2048x1536 H" (this file
    // is the larger) or "... N".
    const std::string& GetText() const { return m_text; }
    void SetPartnerSize(std::uint32_t partnerSize);

    bool SameFormat(const CResolutionItem& other) const;
    // Type name (byte-wise), width, height, file size, code; numbers unsigned.
    bool operator<(const CResolutionItem& other) const;

    // Sorts the items and gives each pair of neighbours of the same format the other's file size
    // (a later pair wins over an earlier one).
    static void SortAndPair(std::vector<CResolutionItem>& items);

private:
    int m_code;
    std::string m_typeName;
    int m_width;
    int m_height;
    std::uint32_t m_fileSize;
    std::string m_text;
};

// A value the camera took and its text; sets of them are ordered by text, byte-wise.
struct CDetectedValue {
    int value;
    std::string text;
    bool operator<(const CDetectedValue& other) const { return text < other.text; }
};

}  // namespace dravik
