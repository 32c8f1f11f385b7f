/*
 * Checks names as UTF-8 and turns them into the folded form that the store keeps beside each name
 * and compares, which makes lookups case-insensitive. Validation comes before conversion: Fold
 * runs Validate first, and SplitPath passes each part of a key path through Fold.
 */
#include "RegName.h"

#include <QString>

#include "registry/RegTypes.h"

namespace zel {

namespace {

// Checks that `s` is well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF)
// without NUL, and counts its code points. Returns true when all of it is plain ASCII in
// `ascii`, so that the common case folds without a detour through UTF-16.
bool Validate(std::string_view s, uint32_t& chars, bool& ascii) {
    chars = 0;
    ascii = true;
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    size_t n = s.size(), i = 0;
    while (i < n) {
        unsigned c = p[i];
        if (c == 0) return false;
        size_t len;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            ++chars;
            continue;
        }
        ascii = false;
        if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // Keeps a sequence cut off at the end of the text from being read past it.
        if (i + len > n) return false;
        for (size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: for E2 82 AC, cp goes from 0x2 to 0x82 to
            // 0x20AC.
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Smallest code point allowed for each length. C0 AF decodes to 0x2F, below 0x80, and is
        // refused as overlong.
        static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
        ++chars;
    }
    return true;
}

}  // namespace

bool RegName::IsUtf8(std::string_view text) {
    // Validate the NUL-free pieces between NULs.
    size_t start = 0;
    while (true) {
        // After a final NUL the last piece is empty, which Validate accepts.
        size_t end = text.find('\0', start);
        std::string_view piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        uint32_t chars;
        bool ascii;
        if (!Validate(piece, chars, ascii)) return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

// chars counts the name as given, not its folded text. Folded forms are stored in the rows and
// matched exactly, so a change to the folding could hide existing names.
bool RegName::Fold(std::string_view name, std::string& folded, uint32_t& chars) {
    bool ascii;
    if (!Validate(name, chars, ascii)) return false;
    if (ascii) {
        folded.assign(name);
        for (char& c : folded)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        return true;
    }
    folded = QString::fromUtf8(name.data(), qsizetype(name.size())).toCaseFolded().toStdString();
    return true;
}

long RegName::SplitPath(std::string_view path, std::vector<std::string_view>& parts,
                        std::vector<std::string>& folded) {
    parts.clear();
    folded.clear();
    if (!path.empty() && path.front() == '\\') path.remove_prefix(1);
    if (!path.empty() && path.back() == '\\') path.remove_suffix(1);
    if (path.empty()) return ERROR_SUCCESS;
    size_t start = 0;
    while (true) {
        size_t end = path.find('\\', start);
        std::string_view part = path.substr(start, end == std::string_view::npos ? path.size() - start : end - start);
        if (part.empty()) return ERROR_BAD_PATHNAME;
        std::string f;
        uint32_t chars;
        if (!Fold(part, f, chars) || chars > REG_MAX_KEY_NAME) return ERROR_INVALID_PARAMETER;
        parts.push_back(part);
        folded.push_back(std::move(f));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return ERROR_SUCCESS;
}

}  // namespace zel
