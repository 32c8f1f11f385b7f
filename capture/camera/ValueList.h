#pragma once
// Ranges and value lists of a camera model's settings, read from and written to its parameter
// file (sections named as the list, "<name>Range" for bounds).

#include <memory>
#include <string>
#include <vector>

namespace dravik {

class CCamDataIni;

class CValueRange {
public:
    CValueRange(int min = 0, int max = 0) : m_min(min), m_max(max) {}
    virtual ~CValueRange() = default;
    CValueRange(const CValueRange&) = default;
    CValueRange& operator=(const CValueRange&) = default;
    virtual int GetMin() const { return m_min; }
    virtual int GetMax() const { return m_max; }

private:
    int m_min;
    int m_max;
};

// One code the camera takes and the text shown for it. Arrays end with a pair whose text is null.
struct ValueText {
    int value;
    const char* text;
};

struct CNamedRange {
    int min;
    int max;
    std::string name;  // the INI section

    // "Min" and "Max" of the section; -1 (or missing) keeps the current bound.
    void ReadSettings(const CCamDataIni& file);
    // Writes both bounds; throws _w32_error on failure.
    void WriteSettings(CCamDataIni& file) const;
};

class CValueList {
public:
    CValueList(std::string name, const ValueText* defaults, CValueRange range);

    const std::string& Name() const { return m_name; }
    // The items, or the defaults when there are none (null-text terminated).
    const ValueText* Get() const;
    // Copies pairs as the list's items; null frees them so the defaults apply.
    void Set(const ValueText* pairs);
    bool HasItems() const { return !m_items.empty(); }
    int Count() const { return m_count; }

    CValueRange GetRange() const { return m_range; }
    void SetRange(CValueRange r) { m_range = r; }

    // Whole section into the items (missing or empty section: unchanged), then the range.
    void Read(const CCamDataIni& file);
    // Items or defaults as the section, then the range section; throws _w32_error on failure.
    void Write(CCamDataIni& file) const;

private:
    void setOwned(std::vector<std::pair<int, std::string>> pairs);

    std::string m_name;
    const ValueText* m_defaults;
    CValueRange m_range;
    std::vector<std::string> m_texts;  // owns the item texts
    std::vector<ValueText> m_items;    // points into m_texts, ends with a null text
    int m_count = 0;
};

// "Cannot save camera parameters to file" with the file's last failed write: the number of its
// errno, and the whole-file writer's reason where it refused the save by a rule of its own
// (WriteFailure). A write without an errno throws nothing.
void ThrowParameterSaveError(const CCamDataIni& file);

}  // namespace dravik
