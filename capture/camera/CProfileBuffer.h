#pragma once
// The text of a capture profile (CPFF) as a byte block and its length, without a terminator.

#include <cstdint>
#include <string>
#include <vector>

namespace dravik {

class CProfileBuffer {
public:
    // Profiles are a few hundred bytes; larger files are refused unread.
    static constexpr std::uint32_t kMaxFileSize = 64 * 1024;

    void Set(const std::uint8_t* bytes, std::uint32_t length);
    const std::uint8_t* Get(std::uint32_t& length) const;
    // Reads the file named by the first argument of a command text (a double quote toggles
    // quoting and is dropped; a blank or tab outside quotes ends it). Empty text: unchanged.
    void ReadFile(const char* commandText);
    // Reads the file at path as it stands (a program argument or a dialog's choice).
    void ReadPath(const std::string& path);

private:
    std::vector<std::uint8_t> m_data;
};

}  // namespace dravik
