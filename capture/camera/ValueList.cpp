/*
 * Moves a camera model's bounds and its lists of codes and texts between memory and the parameter
 * file. A list starts on a borrowed table of defaults; Set and Read replace that with owned copies
 * through setOwned, and Get hands out whichever applies, so Write saves the same pairs a caller
 * sees. A refused write goes to ThrowParameterSaveError, which takes its details from the file
 * object itself.
 */
#include "camera/ValueList.h"

#include <cstdio>

#include "camera/CamDataIni.h"
#include "errors/WriteFailure.h"
#include "errors/_w32_error.h"
#include "inifile/ZelIniFile.h"

namespace dravik {

void ThrowParameterSaveError(const CCamDataIni& file) {
    if (file.LastError() != 0) throw WriteFailure(file.LastWrite(), "Cannot save camera parameters to file");
}

void CNamedRange::ReadSettings(const CCamDataIni& file) {
    int lo = file.GetInt(name, "Min", -1);
    int hi = file.GetInt(name, "Max", -1);
    if (lo != -1) min = lo;
    if (hi != -1) max = hi;
}

void CNamedRange::WriteSettings(CCamDataIni& file) const {
    if (!file.WriteInt(name, "Min", min)) ThrowParameterSaveError(file);
    if (!file.WriteInt(name, "Max", max)) ThrowParameterSaveError(file);
}

// The defaults are kept by pointer, so their table must outlive the list; null is allowed and
// leaves the count at 0.
CValueList::CValueList(std::string name, const ValueText* defaults, CValueRange range)
    : m_name(std::move(name)), m_defaults(defaults), m_range(range) {
    if (m_defaults)
        while (m_defaults[m_count].text) ++m_count;
}

const ValueText* CValueList::Get() const { return m_items.empty() ? m_defaults : m_items.data(); }

void CValueList::setOwned(std::vector<std::pair<int, std::string>> pairs) {
    m_texts.clear();
    m_items.clear();
    m_texts.reserve(pairs.size());
    for (auto& p : pairs) m_texts.push_back(std::move(p.second));
    m_items.reserve(pairs.size() + 1);
    // Pointers are taken once m_texts is full: if it grew afterwards, short strings would move and
    // leave them dangling.
    for (size_t i = 0; i < pairs.size(); ++i) m_items.push_back({pairs[i].first, m_texts[i].c_str()});
    // Added even for no pairs, so Set with an empty array yields an empty list, not the defaults.
    m_items.push_back({0, nullptr});
    m_count = static_cast<int>(pairs.size());
}

void CValueList::Set(const ValueText* pairs) {
    if (!pairs) {
        m_texts.clear();
        m_items.clear();
        m_count = 0;
        if (m_defaults)
            while (m_defaults[m_count].text) ++m_count;
        return;
    }
    // Copied before setOwned clears the old texts, so pairs may be this list's own Get result.
    std::vector<std::pair<int, std::string>> copy;
    for (const ValueText* p = pairs; p->text; ++p) copy.emplace_back(p->value, p->text);
    setOwned(std::move(copy));
}

void CValueList::Read(const CCamDataIni& file) {
    auto lines = file.ReadSection(m_name);
    if (lines && !lines->empty()) {
        std::vector<std::pair<int, std::string>> pairs;
        for (const auto& line : *lines) {
            size_t eq = line.find('=');
            if (eq == std::string::npos) {
                // A line without "=": its leading number and the whole line as text.
                pairs.emplace_back(zel::ZelIniFile::leadingInt(line), line);
            } else {
                // Split at the first "=": "1=a=b" gives code 1 and text "a=b".
                pairs.emplace_back(zel::ZelIniFile::leadingInt(line.substr(0, eq)), line.substr(eq + 1));
            }
        }
        setOwned(std::move(pairs));
    }
    std::string rangeName = m_name + "Range";
    int lo = file.GetInt(rangeName, "Min", -1);
    int hi = file.GetInt(rangeName, "Max", -1);
    m_range = CValueRange(lo != -1 ? lo : m_range.GetMin(), hi != -1 ? hi : m_range.GetMax());
}

void CValueList::Write(CCamDataIni& file) const {
    const ValueText* pairs = Get();
    if (!pairs) return;
    std::vector<std::string> lines;
    for (const ValueText* p = pairs; p->text; ++p) {
        char buf[1001];
        // A longer line is cut at 1000 characters.
        std::snprintf(buf, sizeof buf, "%d=%s", p->value, p->text);
        lines.emplace_back(buf);
    }
    if (!file.WriteSection(m_name, lines)) ThrowParameterSaveError(file);
    // A range of 0..0 counts as none and gets no section.
    if (m_range.GetMin() == 0 && m_range.GetMax() == 0) return;
    std::string rangeName = m_name + "Range";
    // Bounds already in the file win; m_range fills in a bound that is missing or -1.
    int lo = file.GetInt(rangeName, "Min", -1);
    int hi = file.GetInt(rangeName, "Max", -1);
    if (!file.WriteInt(rangeName, "Min", lo != -1 ? lo : m_range.GetMin()))
        ThrowParameterSaveError(file);
    if (!file.WriteInt(rangeName, "Max", hi != -1 ? hi : m_range.GetMax()))
        ThrowParameterSaveError(file);
}

}  // namespace dravik
