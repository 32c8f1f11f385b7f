#pragma once
// INI text files in the manner of the Win32 private-profile calls: "[section]" headers and
// "key=value" lines. Section and key names compare without regard to letter case. Every write
// rewrites the whole file through a temporary file renamed over the old one (zel::files'
// whole-file writer), so a failed write leaves the old file as it was; the errno of the last
// failure is kept for the caller.

#include <optional>
#include <string>
#include <vector>

#include "files/WholeFile.h"

namespace zel {

class ZelIniFile {
public:
    explicit ZelIniFile(std::string path);

    const std::string& path() const { return path_; }

    // The value of key in section, or dflt when the file, section or key is missing.
    std::string getString(const std::string& section, const std::string& key,
                          const std::string& dflt = {}) const;
    // The leading decimal number of the value (sign allowed, 0 when none), or dflt when missing.
    int getInt(const std::string& section, const std::string& key, int dflt) const;

    // Every entry line of the section ("key=value", or the line as it stands without "="),
    // in file order, blank lines and ";" comments left out. nullopt when the file or the
    // section is missing.
    std::optional<std::vector<std::string>> readSection(const std::string& section) const;
    // The names of all sections in file order; empty when the file is missing.
    std::vector<std::string> sectionNames() const;

    // Writes key=value into section (both made when missing). false on failure; see lastError.
    bool writeString(const std::string& section, const std::string& key, const std::string& value);
    bool writeInt(const std::string& section, const std::string& key, int value);
    // Removes key from section; removing what is not there succeeds.
    bool deleteKey(const std::string& section, const std::string& key);
    // Replaces the whole section's entries with lines (an empty list leaves an empty section).
    bool writeSection(const std::string& section, const std::vector<std::string>& lines);
    // Removes the section with its entries.
    bool deleteSection(const std::string& section);

    // errno of the last failed write (0 after a successful one): EISDIR for a folder and
    // EINVAL for a named pipe, device or socket at the name, which is never replaced.
    int lastError() const { return lastWrite_.error; }
    // The last failed write as one message ("'<path>' cannot be written: it is a named pipe,
    // not a file."); empty after a successful one.
    std::string lastErrorMessage() const;
    // The last write's result as the whole-file writer gave it (the refusal and its reason, for
    // a caller that says why in its own words).
    const zel::files::FileWriteResult& lastWrite() const { return lastWrite_; }

    // The leading decimal number of text (sign allowed), 0 when none; saturates on overflow.
    static int leadingInt(const std::string& text);

private:
    bool load(std::vector<std::string>& lines) const;
    bool store(const std::vector<std::string>& lines);

    std::string path_;
    zel::files::FileWriteResult lastWrite_;
};

}  // namespace zel
