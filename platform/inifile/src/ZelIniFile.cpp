/*
 * Reads and edits INI text by loading the whole file into a vector of lines on each call, finding
 * the section's line range in it and, for an edit, changing the vector and writing all of it back.
 * Between calls the object carries only its path and the result of the last write, so a read sees
 * what is on disk at that moment. Edits that find nothing to remove reset that result without
 * touching the file. Lines outside the edited section keep their text, but each line end becomes
 * CRLF.
 */
#include "inifile/ZelIniFile.h"

#include "files/RegularFile.h"
#include "files/WholeFile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zel {
namespace {

constexpr off_t kMaxFileSize = 16 * 1024 * 1024;

// Strips spaces and tabs only. For an all-blank string both ends meet at e, so the result is
// empty.
std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
}

// The sizes are compared first because strncasecmp looks at a.size() bytes only: without that,
// "Min" would match "Minimum".
bool sameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The section name of a "[name]" line, or nullopt for any other line.
std::optional<std::string> headerName(const std::string& line) {
    std::string t = trim(line);
    if (t.size() < 2 || t.front() != '[') return std::nullopt;
    // The first character is '[', so close is at least 1 and close - 1 cannot wrap. Text after the
    // first ']' is ignored: "[a] x" names section a, and "[]" gives an empty name.
    size_t close = t.find(']');
    if (close == std::string::npos) return std::nullopt;
    return trim(t.substr(1, close - 1));
}

// A header line would pass this test too, so it is used only inside a Span, whose body holds no
// headers. Lines without '=' also pass; callers that look for a key check for '=' themselves.
bool isEntry(const std::string& line) {
    std::string t = trim(line);
    return !t.empty() && t[0] != ';';
}

// Splits at the first '=', so "a=b=c" has the key "a" and the value "b=c".
std::string keyOf(const std::string& line) {
    size_t eq = line.find('=');
    return trim(eq == std::string::npos ? line : line.substr(0, eq));
}

// The range [first, last) of the section's body lines (after its header), or npos when missing.
struct Span {
    // Must be checked before the range is used: for a missing section, first is 0 and last is the
    // line count, which would cover the whole file.
    size_t header = std::string::npos;
    size_t first = 0;
    size_t last = 0;
};

Span findSection(const std::vector<std::string>& lines, const std::string& section) {
    Span s;
    for (size_t i = 0; i < lines.size(); ++i) {
        auto name = headerName(lines[i]);
        if (!name) continue;
        // Any later header closes the section, even one of the same name, so the first of two
        // equal sections is the one used. For "[a]", "x=1", "", "[b]" the span of a is header 0,
        // first 1, last 3, blank line included.
        if (s.header != std::string::npos) {
            s.last = i;
            return s;
        }
        if (sameName(*name, section)) {
            s.header = i;
            s.first = i + 1;
        }
    }
    s.last = lines.size();
    return s;
}

}  // namespace

ZelIniFile::ZelIniFile(std::string path) : path_(std::move(path)) {}

// Skips blanks, takes one optional sign, then digits up to the first other character. Text without
// leading digits gives 0.
int ZelIniFile::leadingInt(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool neg = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) neg = text[i++] == '-';
    long long v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        v = v * 10 + (text[i] - '0');
        // Capping after each digit keeps v * 10 far from overflowing. The cap is INT_MAX + 1 so
        // that INT_MIN stays reachable: "-99999999999" stops at 2147483648 and is negated to
        // -2147483648, while the positive form is lowered to 2147483647 below.
        if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
    }
    if (neg) v = -v;
    if (v > INT_MAX) v = INT_MAX;
    return static_cast<int>(v);
}

// Returns false with lines empty when the file cannot be read; an empty file returns true with no
// lines. A final newline adds no empty last line.
bool ZelIniFile::load(std::vector<std::string>& lines) const {
    lines.clear();
    // Opened without blocking and read only as a regular file within the limit: a named pipe,
    // a device or a folder under the name reads as missing at once.
    std::string data;
    if (!zel::files::readRegularFile(path_, static_cast<std::uint64_t>(kMaxFileSize), data).ok()) return false;
    size_t start = 0;
    while (start < data.size()) {
        size_t nl = data.find('\n', start);
        size_t end = nl == std::string::npos ? data.size() : nl;
        std::string line = data.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        // Without a further newline this becomes data.size() + 1, which ends the loop.
        start = end + 1;
    }
    return true;
}

// Every line gets an ending, so a file whose last line had none gains one.
bool ZelIniFile::store(const std::vector<std::string>& lines) {
    std::string data;
    for (const auto& l : lines) {
        data += l;
        data += "\r\n";
    }
    // Written whole through a temporary beside the file: a failed write leaves the old file as
    // it was; a link stays a link, and a folder, pipe or device at the name is never replaced.
    lastWrite_ = zel::files::writeWholeFile(path_, data);
    return lastWrite_.ok();
}

std::string ZelIniFile::lastErrorMessage() const { return lastWrite_.ok() ? std::string() : lastWrite_.message(path_); }

// The first matching key wins. "k=" counts as present and returns an empty string, not dflt.
std::string ZelIniFile::getString(const std::string& section, const std::string& key,
                                  const std::string& dflt) const {
    std::vector<std::string> lines;
    if (!load(lines)) return dflt;
    Span s = findSection(lines, section);
    if (s.header == std::string::npos) return dflt;
    for (size_t i = s.first; i < s.last; ++i) {
        if (!isEntry(lines[i])) continue;
        size_t eq = lines[i].find('=');
        if (eq == std::string::npos) continue;
        if (sameName(keyOf(lines[i]), key)) return trim(lines[i].substr(eq + 1));
    }
    return dflt;
}

int ZelIniFile::getInt(const std::string& section, const std::string& key, int dflt) const {
    std::vector<std::string> lines;
    if (!load(lines)) return dflt;
    // Stands in as the default so that a missing key can be told from a value that is not a
    // number: the first returns dflt, the second 0.
    const std::string marker("\x01missing");
    std::string v = getString(section, key, marker);
    if (v == marker) return dflt;
    return leadingInt(v);
}

// A section with a header but no entries gives an empty vector, not nullopt. Only the ends of each
// line are trimmed, so " Min = 10 " comes back as "Min = 10".
std::optional<std::vector<std::string>> ZelIniFile::readSection(const std::string& section) const {
    std::vector<std::string> lines;
    if (!load(lines)) return std::nullopt;
    Span s = findSection(lines, section);
    if (s.header == std::string::npos) return std::nullopt;
    std::vector<std::string> out;
    for (size_t i = s.first; i < s.last; ++i)
        if (isEntry(lines[i])) out.push_back(trim(lines[i]));
    return out;
}

// Names come in file order with the file's spelling; a repeated header is listed again.
std::vector<std::string> ZelIniFile::sectionNames() const {
    std::vector<std::string> lines, out;
    if (!load(lines)) return out;
    for (const auto& l : lines)
        if (auto n = headerName(l)) out.push_back(*n);
    return out;
}

bool ZelIniFile::writeString(const std::string& section, const std::string& key,
                             const std::string& value) {
    // Such characters would make the text read back differently: key "k=v" with value "1" would
    // become key k with value "v=1", a line break would add lines, and ']' would end the header
    // early. A value may contain '='.
    if (key.empty() || key.find_first_of("=\r\n") != std::string::npos ||
        value.find_first_of("\r\n") != std::string::npos ||
        section.find_first_of("]\r\n") != std::string::npos) {
        lastWrite_ = zel::files::FileWriteResult::failed(EINVAL);
        return false;
    }
    std::vector<std::string> lines;
    load(lines);
    std::string entry = key + "=" + value;
    Span s = findSection(lines, section);
    if (s.header == std::string::npos) {
        lines.push_back("[" + section + "]");
        lines.push_back(entry);
        return store(lines);
    }
    // Only the first match is replaced, which is also the one getString returns.
    for (size_t i = s.first; i < s.last; ++i) {
        if (isEntry(lines[i]) && lines[i].find('=') != std::string::npos &&
            sameName(keyOf(lines[i]), key)) {
            lines[i] = keyOf(lines[i]) + "=" + value;  // the key keeps its spelling
            return store(lines);
        }
    }
    // After the section's last non-blank line.
    size_t at = s.last;
    while (at > s.first && trim(lines[at - 1]).empty()) --at;
    // With "[a]", "x=1", "", "[b]", at moves from 3 to 2, so the entry lands before the blank line
    // that separates the sections. In an empty body it goes right after the header.
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), entry);
    return store(lines);
}

bool ZelIniFile::writeInt(const std::string& section, const std::string& key, int value) {
    return writeString(section, key, std::to_string(value));
}

// Removes every match in the section, since deleting just the first would let a duplicate show
// through.
bool ZelIniFile::deleteKey(const std::string& section, const std::string& key) {
    std::vector<std::string> lines;
    if (!load(lines)) {
        // Drops the result of an earlier write, so an old failure is not reported for this call.
        lastWrite_ = {};
        return true;
    }
    Span s = findSection(lines, section);
    if (s.header == std::string::npos) {
        lastWrite_ = {};
        return true;
    }
    bool changed = false;
    // Runs backwards so that an erase shifts only lines already visited. The test compares before
    // decrementing, so i covers last - 1 down to first.
    for (size_t i = s.last; i-- > s.first;) {
        if (isEntry(lines[i]) && lines[i].find('=') != std::string::npos &&
            sameName(keyOf(lines[i]), key)) {
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
            changed = true;
        }
    }
    if (!changed) {
        lastWrite_ = {};
        return true;
    }
    return store(lines);
}

// Replaces the whole body, comments and blank lines included. An empty list leaves just the
// header.
bool ZelIniFile::writeSection(const std::string& section, const std::vector<std::string>& entries) {
    if (section.find_first_of("]\r\n") != std::string::npos) {
        lastWrite_ = zel::files::FileWriteResult::failed(EINVAL);
        return false;
    }
    for (const auto& e : entries) {
        // An entry that reads as a header would split the section in two.
        if (e.find_first_of("\r\n") != std::string::npos || trim(e).empty() ||
            headerName(e)) {
            lastWrite_ = zel::files::FileWriteResult::failed(EINVAL);
            return false;
        }
    }
    std::vector<std::string> lines;
    load(lines);
    Span s = findSection(lines, section);
    if (s.header == std::string::npos) {
        lines.push_back("[" + section + "]");
        lines.insert(lines.end(), entries.begin(), entries.end());
        return store(lines);
    }
    // Since first is header + 1, this copy keeps the header line itself with its spelling.
    std::vector<std::string> out(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(s.first));
    out.insert(out.end(), entries.begin(), entries.end());
    out.insert(out.end(), lines.begin() + static_cast<std::ptrdiff_t>(s.last), lines.end());
    return store(out);
}

// Removes the header and everything up to the next header, for the first section of that name.
bool ZelIniFile::deleteSection(const std::string& section) {
    std::vector<std::string> lines;
    if (!load(lines)) {
        lastWrite_ = {};
        return true;
    }
    Span s = findSection(lines, section);
    if (s.header == std::string::npos) {
        lastWrite_ = {};
        return true;
    }
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(s.header),
                lines.begin() + static_cast<std::ptrdiff_t>(s.last));
    return store(lines);
}

}  // namespace zel
