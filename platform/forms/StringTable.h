#pragma once
// Numbered text tables carried inside each program and library file.
//
// Every program and component of the suite has a table of (number, text) pairs that is
// compiled into its own binary (see zel_string_table() in cmake/ZelStrings.cmake). The table
// lives in the ELF section ".zel_strings", so it can be read from the file on disk, for an
// executable as well as for a shared library, without loading the file: that is what lets a
// component take "the texts of the file it was pointed at" and a second binary give its own.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel {

class StringTable {
public:
    StringTable() = default;

    // Reads the tables embedded in an ELF file. Returns nothing when the file cannot be read
    // or is not an ELF file; an ELF file without a table gives an empty table.
    static std::optional<StringTable> loadFromFile(const std::string& path);

    // Parses the blobs of a ".zel_strings" section (several blobs may follow each other when
    // static libraries were linked together; zero padding between them is skipped).
    static std::optional<StringTable> parseSection(std::string_view bytes);

    // Builds the section bytes for a table (used by the build-time generator and tests).
    static std::string encode(const std::map<int32_t, std::string>& entries);

    // The text of a number, or nothing when the table has no such entry.
    std::optional<std::string> find(int32_t id) const;
    bool empty() const { return entries_.empty(); }
    size_t size() const { return entries_.size(); }
    const std::map<int32_t, std::string>& entries() const { return entries_; }

private:
    std::map<int32_t, std::string> entries_;
};

// Parses the text form of a table: one entry a line, "<number> <text>", '#' lines and blank
// lines ignored; in the text, \r \n \t \\ and \" stand for themselves. Throws
// std::runtime_error with the line number on a malformed line or a repeated number.
std::map<int32_t, std::string> parseStringTableText(std::string_view text);

// The absolute path of the running program file.
std::string programFile();

// The absolute path of the file (program or shared library) that holds the given address.
std::string moduleFileOf(const void* address);

// Cuts a UTF-8 text to at most maxChars characters (never inside a character).
std::string utf8Left(std::string_view text, size_t maxChars);

// Number of characters (code points) of a UTF-8 text.
size_t utf8Length(std::string_view text);

} // namespace zel
