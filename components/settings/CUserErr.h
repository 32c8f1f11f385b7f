// The settings component's own error object: raises errors with texts from the component's
// string table. It composes a description only when none is given and the number, with bits
// 31 and 18 cleared, lies between 7001 and 7009; each "%" of the text is replaced in order by
// the next item of the message data. A help context of 0 becomes the cleared number. It
// writes no log.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zel::zelreg {

class CUserErr {
public:
    // The text of string `id` of the component, or
    // "Message '<id>' was not found in the resource table."
    static std::string GetStringResource(std::int32_t id);
    // Text `id` with each "%" replaced by the next item of `data`.
    static std::string Format(std::int32_t id, const std::vector<std::string>& data);

    // Throws the ErrorRecord.
    [[noreturn]] void Raise(std::int32_t number, const std::string& source, const std::string& description,
                            const std::string& helpFile, std::int32_t helpContext,
                            const std::vector<std::string>& data = {}) const;

    // The component names no help file.
    static constexpr const char* kHelpFile = "";
};

}  // namespace zel::zelreg
