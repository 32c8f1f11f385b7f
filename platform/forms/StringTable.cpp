#include "StringTable.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace zel {
namespace {

constexpr std::string_view kMagic = "ZSTRTAB1";
constexpr const char* kSection = ".zel_strings";

uint32_t readU32(std::string_view b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

void putU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The bytes of a file read where they are asked for: a program file is some megabytes, mostly
// code and line tables, while its text table and the headers that lead to it are a few
// kilobytes; reading the whole file at each start cost a program more processor time and
// address space than anything else it did before its first window. Every range is checked
// against the file's size, since the file may be anything a caller named.
class FileRanges {
public:
    explicit FileRanges(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        struct stat st {};
        if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) size_ = uint64_t(st.st_size);
    }
    ~FileRanges() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileRanges(const FileRanges&) = delete;
    FileRanges& operator=(const FileRanges&) = delete;

    bool readable() const { return fd_ >= 0 && size_ > 0; }

    // The `length` bytes from `offset` into `out`; false where they lie beyond the file or a
    // read fails.
    bool read(uint64_t offset, uint64_t length, void* out) const {
        if (offset > size_ || size_ - offset < length) return false;
        auto* to = static_cast<char*>(out);
        while (length > 0) {
            const ssize_t n = ::pread(fd_, to, size_t(length), off_t(offset));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            to += n;
            offset += uint64_t(n);
            length -= uint64_t(n);
        }
        return true;
    }
    bool read(uint64_t offset, uint64_t length, std::string& out) const {
        if (offset > size_ || size_ - offset < length) return false;
        out.resize(size_t(length));
        return read(offset, length, out.data());
    }

private:
    int fd_;
    uint64_t size_ = 0;
};

// Finds the named section in a 64-bit little-endian ELF file and reads its bytes; nothing
// where the file is not one or its headers point outside it, no bytes where it has no such
// section.
std::optional<std::string> findSection(const FileRanges& file, std::string_view name) {
    Elf64_Ehdr eh;
    if (!file.read(0, sizeof eh, &eh)) return std::nullopt;
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
        eh.e_ident[EI_DATA] != ELFDATA2LSB)
        return std::nullopt;
    if (eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shnum == 0) return std::string{};
    if (eh.e_shstrndx >= eh.e_shnum) return std::nullopt;
    std::vector<Elf64_Shdr> headers(eh.e_shnum);
    if (!file.read(eh.e_shoff, uint64_t(eh.e_shnum) * sizeof(Elf64_Shdr), headers.data())) return std::nullopt;
    const Elf64_Shdr& names = headers[eh.e_shstrndx];
    std::string strtab;
    if (!file.read(names.sh_offset, names.sh_size, strtab)) return std::nullopt;
    for (const Elf64_Shdr& sh : headers) {
        if (sh.sh_name >= strtab.size()) continue;
        std::string_view n = std::string_view(strtab).substr(sh.sh_name);
        n = n.substr(0, n.find('\0'));
        if (n != name) continue;
        if (sh.sh_type == SHT_NOBITS) return std::string{};
        std::string bytes;
        if (!file.read(sh.sh_offset, sh.sh_size, bytes)) return std::nullopt;
        return bytes;
    }
    return std::string{};
}

} // namespace

std::optional<StringTable> StringTable::parseSection(std::string_view b) {
    StringTable t;
    size_t pos = 0;
    while (pos < b.size()) {
        if (b[pos] == '\0') { ++pos; continue; }
        if (b.size() - pos < kMagic.size() + 4 || b.substr(pos, kMagic.size()) != kMagic)
            return std::nullopt;
        pos += kMagic.size();
        uint32_t count = readU32(b, pos);
        pos += 4;
        for (uint32_t i = 0; i < count; ++i) {
            if (b.size() - pos < 8) return std::nullopt;
            int32_t id = static_cast<int32_t>(readU32(b, pos));
            uint32_t len = readU32(b, pos + 4);
            pos += 8;
            if (b.size() - pos < len) return std::nullopt;
            t.entries_[id] = std::string(b.substr(pos, len));
            pos += len;
        }
    }
    return t;
}

std::optional<StringTable> StringTable::loadFromFile(const std::string& path) {
#if ZEL_TEST_SWITCHES
    // Tests: memory that runs out as a program reads its texts (its error object's at its start).
    if (const char* fails = std::getenv("ZEL_STRINGS_OUT_OF_MEMORY"); fails != nullptr && std::strcmp(fails, "1") == 0)
        throw std::bad_alloc();
#endif
    const FileRanges file(path);
    if (!file.readable()) return std::nullopt;
    const auto section = findSection(file, kSection);
    if (!section) return std::nullopt;
    return parseSection(*section);
}

std::string StringTable::encode(const std::map<int32_t, std::string>& entries) {
    std::string out(kMagic);
    putU32(out, static_cast<uint32_t>(entries.size()));
    for (const auto& [id, text] : entries) {
        putU32(out, static_cast<uint32_t>(id));
        putU32(out, static_cast<uint32_t>(text.size()));
        out += text;
    }
    return out;
}

std::optional<std::string> StringTable::find(int32_t id) const {
    auto it = entries_.find(id);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

std::map<int32_t, std::string> parseStringTableText(std::string_view text) {
    std::map<int32_t, std::string> out;
    size_t lineNo = 0;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string_view::npos || line[start] == '#') continue;
        line = line.substr(start);
        size_t digits = 0;
        if (digits < line.size() && line[digits] == '-') ++digits;
        while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
        auto fail = [&](const char* why) {
            throw std::runtime_error("string table line " + std::to_string(lineNo) + ": " + why);
        };
        if (digits == 0 || (digits == 1 && line[0] == '-')) fail("does not begin with a number");
        if (digits < line.size() && line[digits] != ' ' && line[digits] != '\t')
            fail("number not followed by a blank");
        long long id = std::stoll(std::string(line.substr(0, digits)));
        if (id < INT32_MIN || id > INT32_MAX) fail("number out of range");
        std::string_view raw = digits < line.size() ? line.substr(digits + 1) : std::string_view{};
        std::string value;
        for (size_t i = 0; i < raw.size(); ++i) {
            char c = raw[i];
            if (c == '\\' && i + 1 < raw.size()) {
                char e = raw[++i];
                switch (e) {
                case 'r': value += '\r'; break;
                case 'n': value += '\n'; break;
                case 't': value += '\t'; break;
                case '\\': value += '\\'; break;
                case '"': value += '"'; break;
                default: value += '\\'; value += e; break;
                }
            } else {
                value += c;
            }
        }
        if (!out.emplace(static_cast<int32_t>(id), value).second) fail("number given twice");
    }
    return out;
}

std::string programFile() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0) return {};
    return std::string(buf, static_cast<size_t>(n));
}

std::string moduleFileOf(const void* address) {
    Dl_info info{};
    if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
    std::string name = info.dli_fname;
    if (name.empty() || name[0] != '/') {
        // The main program reports the name it was started with.
        char buf[PATH_MAX];
        if (::realpath(name.c_str(), buf)) return buf;
        return programFile();
    }
    return name;
}

size_t utf8Length(std::string_view text) {
    size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

std::string utf8Left(std::string_view text, size_t maxChars) {
    size_t chars = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (chars == maxChars) return std::string(text.substr(0, i));
            ++chars;
        }
    }
    return std::string(text);
}

} // namespace zel
