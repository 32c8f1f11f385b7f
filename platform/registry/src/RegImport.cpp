/*
 * Reads the text form that RegExport writes and applies it to a store in two stages. A parser
 * first turns the whole text into a list of operations in text order, checking syntax, key paths,
 * names and value sizes without touching the store. Only when the full text parses are the
 * operations run, inside one transaction, so neither a syntax error nor a failing operation leaves
 * a partial import behind. Value operations rely on the key opened by the key line before them, so
 * the list must be run in order.
 */
#include "registry/RegImport.h"

#include <cctype>
#include <cstdlib>
#include <vector>

#include "RegName.h"
#include "registry/RegError.h"
#include "registry/RegExport.h"
#include "registry/RegKey.h"

namespace zel {

namespace {

// One key or value line, ready to run. The path is relative to the hive, and empty for the hive
// itself; name and value stay empty for key operations. The line number is kept because errors met
// while applying come long after the text was parsed.
struct Op {
    enum Kind { CreateKey, DeleteKey, SetValue, DeleteValue } kind;
    RegRoot root;
    std::string path;
    std::string name;
    RegValue value;
    size_t line;
};

// Makes a single pass over the text, so an object serves for one Run. It holds references to the
// caller's list and error text, which must outlive it. After a failure the list may still hold the
// operations of earlier lines, and the callers here drop it.
class Parser {
public:
    Parser(std::string_view text, std::vector<Op>& ops, std::string& error) : text_(text), ops_(ops), error_(error) {}

    bool Run() {
        // A UTF-8 byte order mark would otherwise count as part of the first line and make the
        // header comparison fail.
        if (text_.substr(0, 3) == "\xEF\xBB\xBF") text_.remove_prefix(3);
        bool header = false;
        std::string line;
        while (NextLogicalLine(line)) {
            std::string_view l = Trim(line);
            // Blank lines and comments may also stand before the header. A semicolon counts only
            // at the start of a line; after a value it is refused as unexpected text.
            if (l.empty() || l.front() == ';') continue;
            if (!header) {
                if (l != RegExport::kHeader) return Fail(std::string("the first line must be \"") + RegExport::kHeader + "\"");
                header = true;
                continue;
            }
            if (l.front() == '[') {
                if (!KeyLine(l)) return false;
            } else if (l.front() == '"' || l.front() == '@') {
                if (!ValueLine(l)) return false;
            } else {
                return Fail("expected [key] or \"name\"=value");
            }
        }
        if (!header) return Fail(std::string("the text is empty; expected \"") + RegExport::kHeader + "\"");
        return true;
    }

private:
    // Dropping a trailing carriage return is what lets texts with CRLF line ends parse like those
    // with LF.
    static std::string_view Trim(std::string_view s) {
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
        return s;
    }

    bool RawLine(std::string_view& out) {
        if (pos_ >= text_.size()) return false;
        size_t end = text_.find('\n', pos_);
        if (end == std::string_view::npos) end = text_.size();
        out = text_.substr(pos_, end - pos_);
        // Steps over the newline. For a last line without one this lands one past the end, which
        // is why the check above uses >=. A final newline does not produce an extra empty line.
        pos_ = end + 1;
        ++lineNo_;
        return true;
    }

    // One line, with hex continuation lines (ending in ",\") joined.
    bool NextLogicalLine(std::string& out) {
        std::string_view raw;
        if (!RawLine(raw)) return false;
        startLine_ = lineNo_;
        out.assign(Trim(raw));
        // Only the backslash is removed and the comma stays as separator: "hex:00,01,\" followed
        // by "  02" becomes "hex:00,01,02". If the text ends after the backslash, the comma left
        // over makes HexBytes refuse the list.
        while (out.size() >= 2 && out.compare(out.size() - 2, 2, ",\\") == 0) {
            out.pop_back();
            if (!RawLine(raw)) break;
            out += Trim(raw);
        }
        return true;
    }

    // Returns false in each case so that callers can write "return Fail(...)". The number is that
    // of the first physical line of a joined one.
    bool Fail(const std::string& what) {
        error_ = "line " + std::to_string(startLine_) + ": " + what;
        return false;
    }

    bool KeyLine(std::string_view l) {
        if (l.back() != ']') return Fail("a key line must end with ]");
        // The bracket check above also refuses a lone "[", so at least two characters are left
        // here and the length cannot wrap around.
        l = l.substr(1, l.size() - 2);
        bool del = !l.empty() && l.front() == '-';
        if (del) l.remove_prefix(1);
        RegRoot root;
        std::string_view rest;
        if (!RegKey::SplitFullPath(l, root, rest)) return Fail("unknown hive in [" + std::string(l) + "]");
        std::vector<std::string_view> parts;
        std::vector<std::string> folded;
        // The split parts serve only to check the path now, before the store is touched; the
        // operation keeps the path as written.
        long rc = RegName::SplitPath(rest, parts, folded);
        if (rc != ERROR_SUCCESS) return Fail("bad key path [" + std::string(l) + "]: " + RegError::Text(rc));
        if (del && parts.empty()) return Fail("a hive cannot be deleted");
        ops_.push_back(Op{del ? Op::DeleteKey : Op::CreateKey, root, std::string(rest), {}, {}, startLine_});
        // A deletion line leaves no current key, so a value line after "[-key]" is refused until
        // another [key] line follows. Apply depends on this, as it closes its key on a deletion.
        haveKey_ = !del;
        keyText_ = std::string(l);
        root_ = root;
        path_ = std::string(rest);
        return true;
    }

    // Reads a quoted text at the front of `s` and removes it.
    bool Quoted(std::string_view& s, std::string& out) {
        if (s.empty() || s.front() != '"') return Fail("expected a quoted text");
        out.clear();
        size_t i = 1;
        for (; i < s.size(); ++i) {
            char c = s[i];
            if (c == '"') break;
            if (c != '\\') {
                out += c;
                continue;
            }
            // A backslash as the last character leaves i at the end, which is then reported as a
            // missing closing quote.
            if (++i >= s.size()) break;
            char e = s[i];
            if (e == '\\' || e == '"') {
                out += e;
            } else if (e == 'x' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
                       std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
                // The escape gives one byte, not a character: \xc3\xa9 makes the two bytes of a
                // single letter. That is why UTF-8 is checked only once the whole text is decoded.
                out += char(std::strtoul(std::string(s.substr(i + 1, 2)).c_str(), nullptr, 16));
                i += 2;
            } else {
                return Fail(std::string("unknown escape \\") + e + " in a quoted text");
            }
        }
        if (i >= s.size()) return Fail("a quoted text has no closing quote");
        // What follows the closing quote stays in `s`; the caller decides whether it is allowed.
        s.remove_prefix(i + 1);
        if (!RegName::IsUtf8(out)) return Fail("a quoted text is not valid UTF-8");
        return true;
    }

    // Takes one or two hex digits per byte, with blanks allowed around them: "0, 1f" gives the
    // bytes 00 and 1f. An empty list is valid and means no data.
    bool HexBytes(std::string_view s, std::vector<uint8_t>& out) {
        out.clear();
        s = Trim(s);
        if (s.empty()) return true;
        size_t i = 0;
        while (true) {
            while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
            size_t j = i;
            while (j < s.size() && std::isxdigit(static_cast<unsigned char>(s[j]))) ++j;
            // No digits at this point means an empty item, as in "00,,01" or after a trailing
            // comma.
            if (j == i || j - i > 2) return Fail("bad hex byte list");
            out.push_back(uint8_t(std::strtoul(std::string(s.substr(i, j - i)).c_str(), nullptr, 16)));
            while (j < s.size() && (s[j] == ' ' || s[j] == '\t')) ++j;
            if (j == s.size()) return true;
            if (s[j] != ',') return Fail("bad hex byte list");
            i = j + 1;
        }
    }

    bool ValueLine(std::string_view l) {
        if (!haveKey_) return Fail("a value line outside of a [key]");
        std::string name;
        // The default value has an empty name, so @ and "" lead to the same operation.
        if (l.front() == '@') {
            l.remove_prefix(1);
        } else if (!Quoted(l, name)) {
            return false;
        }
        std::string folded;
        uint32_t chars;
        // Folding is used here to validate the name and count its characters; the name is stored
        // in the spelling of the text.
        if (!RegName::Fold(name, folded, chars) || chars > REG_MAX_VALUE_NAME) return Fail("bad value name");
        l = Trim(l);
        if (l.empty() || l.front() != '=') return Fail("expected = after the value name");
        l = Trim(l.substr(1));
        Op op{Op::SetValue, root_, path_, name, {}, startLine_};
        // Removes the prefix only on a match, so a failed test leaves `l` intact for the next
        // form.
        auto starts = [&](std::string_view p) {
            if (l.substr(0, p.size()) != p) return false;
            l.remove_prefix(p.size());
            return true;
        };
        std::string text;
        // The whole rest must be a bare minus sign; a quoted "-" is an ordinary string.
        if (l == "-") {
            op.kind = Op::DeleteValue;
            l = {};
        } else if (!l.empty() && l.front() == '"') {
            if (!Quoted(l, text)) return false;
            op.value = RegValue::String(text);
        } else if (starts("expand:")) {
            if (!Quoted(l, text)) return false;
            op.value = RegValue::String(text, REG_EXPAND_SZ);
        } else if (starts("multi:")) {
            std::vector<std::string> parts;
            l = Trim(l);
            // Nothing after "multi:" gives an empty list, the form the export writes for a value
            // without texts.
            while (!l.empty()) {
                if (!Quoted(l, text)) return false;
                // In the stored data a NUL ends each text and an empty text would look like the
                // end of the list, so either would change how the parts are read back.
                if (text.empty() || text.find('\0') != std::string::npos)
                    return Fail("a multi-string part must be a non-empty text without NUL");
                parts.push_back(text);
                l = Trim(l);
                if (l.empty()) break;
                if (l.front() != ',') return Fail("expected , between the texts of a multi-string");
                l = Trim(l.substr(1));
                if (l.empty()) return Fail("a text must follow ,");
            }
            op.value = RegValue::MultiString(parts);
        } else if (starts("dword:")) {
            // Eight hex digits are the most that fit in 32 bits. The digit check below is needed
            // as well, because strtoul alone would accept a sign, blanks or a 0x prefix.
            if (l.empty() || l.size() > 8) return Fail("dword: needs 1 to 8 hex digits");
            for (char c : l)
                if (!std::isxdigit(static_cast<unsigned char>(c))) return Fail("dword: needs 1 to 8 hex digits");
            op.value = RegValue::DWord(uint32_t(std::strtoul(std::string(l).c_str(), nullptr, 16)));
            l = {};
        } else if (starts("hex:")) {
            op.value.type = REG_BINARY;
            if (!HexBytes(l, op.value.data)) return false;
            l = {};
        } else if (starts("hex(")) {
            size_t close = l.find(')');
            // At most eight digits keep the type within 32 bits. In "hex(2):41,00" the bracket is
            // at 1, the type is 2 and the bytes start at 3.
            if (close == std::string_view::npos || close == 0 || close > 8 || l.substr(close, 2) != "):")
                return Fail("expected hex(type):");
            for (char c : l.substr(0, close))
                if (!std::isxdigit(static_cast<unsigned char>(c))) return Fail("expected hex(type):");
            op.value.type = uint32_t(std::strtoul(std::string(l.substr(0, close)).c_str(), nullptr, 16));
            if (!HexBytes(l.substr(close + 2), op.value.data)) return false;
            l = {};
        } else {
            return Fail("unknown value form");
        }
        // The forms that use up their whole rest have emptied `l`; this catches what is left after
        // a closing quote.
        if (!Trim(l).empty()) return Fail("unexpected text after the value");
        // A value no program would read is not stored.
        if (op.kind == Op::SetValue && op.value.data.size() > REG_MAX_VALUE_BYTES)
            return Fail("the value " + (name.empty() ? std::string("@") : RegExport::Quote(name)) + " of [" + keyText_ +
                        "] holds " + std::to_string(op.value.data.size()) + " bytes, more than a value may hold (" +
                        std::to_string(REG_MAX_VALUE_BYTES >> 20) + " MB)");
        ops_.push_back(std::move(op));
        return true;
    }

    std::string_view text_;
    std::vector<Op>& ops_;
    std::string& error_;
    size_t pos_ = 0;
    size_t lineNo_ = 0;
    size_t startLine_ = 0;
    // While this is false, root_ and path_ do not name a key that values may go to.
    bool haveKey_ = false;
    RegRoot root_ = RegRoot::LocalMachine;
    std::string path_;
    std::string keyText_;  // the current key as its line names it
};

}  // namespace

// Uses the same parser as Apply and drops the operations. Success means the text is well formed,
// not that the store will accept it.
long RegImport::Check(std::string_view text, std::string& error) {
    error.clear();
    std::vector<Op> ops;
    return Parser(text, ops, error).Run() ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
}

long RegImport::Apply(const std::shared_ptr<Registry>& registry, std::string_view text, std::string& error) {
    error.clear();
    if (!registry) {
        error = "the registry is not open";
        return ERROR_REGISTRY_IO_FAILED;
    }
    std::vector<Op> ops;
    if (!Parser(text, ops, error).Run()) return ERROR_INVALID_PARAMETER;
    // Any result other than ERROR_SUCCESS returned from here undoes all operations already run.
    return registry->Transaction([&]() -> long {
        // Stays open from one operation to the next; the parser guarantees that a value operation
        // has its key creation before it.
        RegKey key;
        for (const Op& op : ops) {
            long rc = ERROR_SUCCESS;
            const char* what = "";
            switch (op.kind) {
            case Op::CreateKey:
                what = "cannot create the key";
                rc = key.Create(RegKey::Root(registry, op.root), op.path, KEY_ALL_ACCESS);
                break;
            case Op::DeleteKey:
                what = "cannot delete the key";
                // The tree about to go may contain the key still held from an earlier line.
                key.Close();
                rc = RegKey::Root(registry, op.root).DeleteTree(op.path);
                // A key that is already gone counts as deleted, so a text with deletions can be
                // imported repeatedly. Missing values are treated alike below.
                if (rc == ERROR_FILE_NOT_FOUND) rc = ERROR_SUCCESS;
                break;
            case Op::SetValue:
                what = "cannot set the value";
                rc = key.SetValue(op.name, op.value);
                break;
            case Op::DeleteValue:
                what = "cannot delete the value";
                rc = key.DeleteValue(op.name);
                if (rc == ERROR_FILE_NOT_FOUND) rc = ERROR_SUCCESS;
                break;
            }
            if (rc != ERROR_SUCCESS) {
                // The code is given beside the text because RegError::Text is empty for codes it
                // does not list.
                error = "line " + std::to_string(op.line) + ": " + what + ": " + RegError::Text(rc) +
                        " (code " + std::to_string(rc) + ")";
                return rc;
            }
        }
        return ERROR_SUCCESS;
    });
}

}  // namespace zel
