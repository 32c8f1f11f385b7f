#include "settings/CUserErr.h"

#include "automation/ErrorRecord.h"

namespace zel::zelreg {

namespace {

struct Text {
    std::int32_t id;
    const char* text;
};

// The component's string table.
constexpr Text kStrings[] = {
    {7000, "Unsupported type code '%'."},
    {7001, "Unexpected error while performing request.  Number:'%'; Description:'%'."},
    {7002, "Setting not found and no default value found."},
};

bool Blank(const std::string& s) { return s.find_first_not_of(" \t") == std::string::npos; }

}  // namespace

std::string CUserErr::GetStringResource(std::int32_t id) {
    for (const auto& t : kStrings)
        if (t.id == id) return t.text;
    return "Message '" + std::to_string(id) + "' was not found in the resource table.";
}

std::string CUserErr::Format(std::int32_t id, const std::vector<std::string>& data) {
    std::string text = GetStringResource(id);
    std::string out;
    size_t next = 0;
    for (char c : text) {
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
    const std::int32_t cleared = std::int32_t(std::uint32_t(number) & 0x7FFBFFFFu);
    std::string desc = description;
    if (Blank(desc) && cleared >= 7001 && cleared <= 7009) desc = Format(cleared, data);
    throw ErrorRecord(number, source, desc, helpFile.empty() ? kHelpFile : helpFile,
                      helpContext == 0 ? cleared : helpContext);
}

}  // namespace zel::zelreg
