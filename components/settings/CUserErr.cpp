/*
 * Looks up message texts by id, fills in their placeholders and throws the result as an
 * ErrorRecord. Raise relies on Format, which relies on GetStringResource, and they share one table
 * loaded on first use.
 */
#include "settings/CUserErr.h"

#include "StringTable.h"
#include "automation/ErrorRecord.h"

extern "C" const unsigned char zel_strings_ZelRegObject[];

namespace zel::zelreg {

namespace {

// The component's string table, compiled into the file that holds this code.
const StringTable& Strings() {
    // A table that cannot be loaded is replaced by an empty one, so each lookup then gives the
    // "was not found" text instead of failing.
    static const StringTable table =
        StringTable::loadFromFile(moduleFileOf(zel_strings_ZelRegObject)).value_or(StringTable());
    return table;
}

bool Blank(const std::string& s) { return s.find_first_not_of(" \t") == std::string::npos; }

}  // namespace

std::string CUserErr::GetStringResource(std::int32_t id) {
    if (auto text = Strings().find(id)) return *text;
    return "Message '" + std::to_string(id) + "' was not found in the resource table.";
}

std::string CUserErr::Format(std::int32_t id, const std::vector<std::string>& data) {
    std::string text = GetStringResource(id);
    std::string out;
    size_t next = 0;
    for (char c : text) {
        // Once the data runs out, a "%" stays as it is: "% of %" with the single item "3" gives "3
        // of %". Inserted items are not scanned again.
        if (c == '%' && next < data.size())
            out += data[next++];
        else
            out += c;
    }
    return out;
}

void CUserErr::Raise(std::int32_t number, const std::string& source, const std::string& description,
                     const std::string& helpFile, std::int32_t helpContext,
                     const std::vector<std::string>& data) const {
    // For example, 0x80041B59 becomes 0x1B59, which is 7001.
    const std::int32_t cleared = std::int32_t(std::uint32_t(number) & 0x7FFBFFFFu);
    std::string desc = description;
    if (Blank(desc) && cleared >= 7001 && cleared <= 7009) desc = Format(cleared, data);
    throw ErrorRecord(number, source, desc, helpFile.empty() ? kHelpFile : helpFile,
                      helpContext == 0 ? cleared : helpContext);
}

}  // namespace zel::zelreg
