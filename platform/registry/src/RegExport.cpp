#include "registry/RegExport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "RegName.h"
#include "registry/RegError.h"
#include "registry/RegKey.h"

namespace zel {

namespace {

constexpr size_t kBytesPerLine = 25;
// The pieces in which a large value is read.
constexpr size_t kPiece = 64 * 1024;
// The text is handed on in pieces of this size: an export of the suite's keys (far smaller)
// reaches the output whole or, when it fails, not at all.
constexpr size_t kHold = 1 << 20;

// The export's text on its way out: gathered into pieces and handed to the output.
class Out {
public:
    explicit Out(const RegExport::Output& out) : out_(out) {}
    void Add(std::string_view text) {
        buf_ += text;
        if (buf_.size() >= kHold) Flush();
    }
    void Add(char c) {
        buf_ += c;
        if (buf_.size() >= kHold) Flush();
    }
    bool Flush() {
        if (ok_ && !buf_.empty()) ok_ = out_(buf_);
        buf_.clear();
        return ok_;
    }
    bool ok() const { return ok_; }

private:
    const RegExport::Output& out_;
    std::string buf_;
    bool ok_ = true;
};

// A value's data, read in pieces from the front.
struct Source {
    uint64_t size = 0;
    std::function<long(uint64_t offset, uint8_t* into, size_t count)> read;

    // Calls `piece` with each piece in order; the first error ends it.
    long Pieces(const std::function<void(const uint8_t*, size_t, uint64_t offset)>& piece) const {
        std::vector<uint8_t> buf(size_t(std::min<uint64_t>(size, kPiece)));
        for (uint64_t at = 0; at < size;) {
            const size_t n = size_t(std::min<uint64_t>(size - at, kPiece));
            const long rc = read(at, buf.data(), n);
            if (rc != ERROR_SUCCESS) return rc;
            piece(buf.data(), n, at);
            at += n;
        }
        return ERROR_SUCCESS;
    }
};

// Checks UTF-8 across pieces: a sequence cut at the end of a piece is checked with the next.
class Utf8Pieces {
public:
    void Add(const uint8_t* data, size_t n) {
        if (!ok_) return;
        std::string text = std::move(carry_);
        text.append(reinterpret_cast<const char*>(data), n);
        // Where the last sequence begins, when it is not complete yet.
        size_t cut = text.size();
        for (size_t back = 1; back <= 3 && back <= text.size(); ++back) {
            const auto c = static_cast<unsigned char>(text[text.size() - back]);
            if ((c & 0xC0) == 0x80) continue;
            const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            if (length > back) cut = text.size() - back;
            break;
        }
        carry_ = text.substr(cut);
        text.resize(cut);
        ok_ = RegName::IsUtf8(text);
    }
    bool Done() const { return ok_ && carry_.empty(); }

private:
    std::string carry_;
    bool ok_ = true;
};

// Adds `data` escaped as in a quoted text (without the quotes).
void Escape(Out& out, const uint8_t* data, size_t n) {
    char buf[8];
    for (size_t i = 0; i < n; ++i) {
        const char c = char(data[i]);
        const auto u = data[i];
        if (c == '\\' || c == '"') {
            out.Add('\\');
            out.Add(c);
        } else if (u < 0x20 || u == 0x7F) {
            std::snprintf(buf, sizeof buf, "\\x%02x", u);
            out.Add(buf);
        } else {
            out.Add(c);
        }
    }
}

// Whether a single-string value's data is exactly a text and one NUL (its readable form).
long PlainText(const Source& v, bool& plain) {
    plain = v.size > 0;
    Utf8Pieces utf8;
    const long rc = v.Pieces([&](const uint8_t* d, size_t n, uint64_t at) {
        if (!plain) return;
        const size_t text = at + n == v.size ? n - 1 : n;  // the last byte is the NUL
        if (at + n == v.size && d[n - 1] != 0) plain = false;
        if (std::memchr(d, 0, text) != nullptr) plain = false;
        utf8.Add(d, text);
    });
    plain = plain && utf8.Done();
    return rc;
}

// Whether a multi-string value's data is exactly its texts, each non-empty and with its NUL,
// and one more NUL (or that NUL alone, for none).
long PlainMulti(const Source& v, bool& plain) {
    plain = v.size == 1 || v.size >= 3;
    Utf8Pieces utf8;
    uint8_t before = 1;  // the byte before the piece (none yet: not a NUL)
    const long rc = v.Pieces([&](const uint8_t* d, size_t n, uint64_t at) {
        if (!plain) return;
        for (size_t i = 0; i < n; ++i) {
            const uint64_t pos = at + i;
            const bool last = pos + 1 == v.size, second = pos + 2 == v.size;
            // Every text non-empty: no NUL first (unless it is the only byte) and no two NULs
            // together before the end; the data ends with them.
            if ((last || (second && v.size > 1)) && d[i] != 0) plain = false;
            if (d[i] == 0 && before == 0 && !last) plain = false;
            if (pos == 0 && d[i] == 0 && v.size != 1) plain = false;
            before = d[i];
        }
        utf8.Add(d, n);
    });
    plain = plain && utf8.Done();
    return rc;
}

// Adds the bytes as a hex list: "00,01,ff", continued after ",\" every 25 bytes.
long Hex(Out& out, const Source& v) {
    char buf[4];
    return v.Pieces([&](const uint8_t* d, size_t n, uint64_t at) {
        for (size_t i = 0; i < n; ++i) {
            std::snprintf(buf, sizeof buf, "%02x", d[i]);
            out.Add(buf);
            const uint64_t next = at + i + 1;
            if (next < v.size) {
                out.Add(',');
                if (next % kBytesPerLine == 0) out.Add("\\\n  ");
            }
        }
    });
}

// Adds a value's text form (what follows "name="), reading its data in pieces: its readable
// form where its data is exactly that, else hex(type):bytes.
long FormatValueTo(Out& out, uint32_t type, const Source& v) {
    bool plain = false;
    long rc = ERROR_SUCCESS;
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
        rc = PlainText(v, plain);
        if (rc != ERROR_SUCCESS) return rc;
        if (!plain) break;
        out.Add(type == REG_EXPAND_SZ ? "expand:\"" : "\"");
        rc = v.Pieces([&](const uint8_t* d, size_t n, uint64_t at) { Escape(out, d, at + n == v.size ? n - 1 : n); });
        out.Add('"');
        return rc;
    case REG_MULTI_SZ:
        rc = PlainMulti(v, plain);
        if (rc != ERROR_SUCCESS) return rc;
        if (!plain) break;
        out.Add("multi:");
        if (v.size == 1) return ERROR_SUCCESS;
        out.Add('"');
        rc = v.Pieces([&](const uint8_t* d, size_t n, uint64_t at) {
            // Up to the two NULs at the end; each NUL before them parts two texts.
            const size_t text = size_t(std::min<uint64_t>(n, v.size - 2 > at ? v.size - 2 - at : 0));
            size_t from = 0;
            for (size_t i = 0; i < text; ++i) {
                if (d[i] != 0) continue;
                Escape(out, d + from, i - from);
                out.Add("\",\"");
                from = i + 1;
            }
            Escape(out, d + from, text - from);
        });
        out.Add('"');
        return rc;
    case REG_DWORD:
        if (v.size == 4) {
            uint8_t b[4];
            rc = v.read(0, b, 4);
            if (rc != ERROR_SUCCESS) return rc;
            char buf[32];
            std::snprintf(buf, sizeof buf, "dword:%08x",
                          uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
            out.Add(buf);
            return ERROR_SUCCESS;
        }
        break;
    case REG_BINARY:
        out.Add("hex:");
        return Hex(out, v);
    default:
        break;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "hex(%x):", type);
    out.Add(buf);
    return Hex(out, v);
}

// Writes `top` and every key below it, depth first in enumeration order. The keys still to
// be written wait on a list of their own, not on the call stack, so a deep store cannot
// overflow it; and each subkey is entered by a name that leads one step down, so a store
// whose key names would lead back up (an empty name) is refused instead of walked for ever.
long Walk(RegKey& top, const std::string& topPath, Out& out, std::string& error) {
    struct Pending {
        RegKey key;
        std::string path;
    };
    std::vector<Pending> stack;
    stack.push_back({std::move(top), topPath});
    while (!stack.empty()) {
        Pending cur = std::move(stack.back());
        stack.pop_back();
        const std::string& path = cur.path;
        out.Add("\n[" + path + "]\n");
        // Values and subkeys are each read in one query: a key of many values costs a step per
        // value, not a walk over every earlier one for each. Each value is written as its data
        // is read.
        long rc = cur.key.EachValue([&](const Registry::ValueData& v) -> long {
            out.Add(v.name.empty() ? std::string("@") : RegExport::Quote(v.name));
            out.Add('=');
            const long r = FormatValueTo(out, v.type, Source{v.size, v.read});
            out.Add('\n');
            return r != ERROR_SUCCESS ? r : out.ok() ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
        });
        if (rc == ERROR_WRITE_FAULT && !out.ok()) return rc;
        if (rc != ERROR_SUCCESS) {
            error = "cannot read the values of " + path + ": " + RegError::Text(rc);
            return rc;
        }
        std::vector<std::string> subs;
        rc = cur.key.AllSubKeys(subs);
        if (rc != ERROR_SUCCESS) {
            error = "cannot read the subkeys of " + path + ": " + RegError::Text(rc);
            return rc;
        }
        std::vector<Pending> below;
        for (const auto& s : subs) {
            if (s.empty() || s.find('\\') != std::string::npos) {
                error = "the store is damaged: a key below " + path + " has an empty or invalid name";
                return ERROR_REGISTRY_CORRUPT;
            }
            for (char c : s)
                if (static_cast<unsigned char>(c) < 0x20) {
                    error = "the key name below " + path + " holds a control character and cannot be written as text";
                    return ERROR_INVALID_PARAMETER;
                }
            Pending sub{RegKey(), path + "\\" + s};
            rc = sub.key.Open(cur.key, s, KEY_READ);
            if (rc != ERROR_SUCCESS) {
                error = "cannot open " + sub.path + ": " + RegError::Text(rc);
                return rc;
            }
            below.push_back(std::move(sub));
        }
        // Pushed last first, so the first subkey is written next.
        for (auto it = below.rbegin(); it != below.rend(); ++it) stack.push_back(std::move(*it));
    }
    return ERROR_SUCCESS;
}

}  // namespace

std::string RegExport::Quote(std::string_view text) {
    std::string quoted = "\"";
    const Output collect = [&quoted](std::string_view piece) {
        quoted += piece;
        return true;
    };
    Out out(collect);
    Escape(out, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    out.Flush();
    return quoted + '"';
}

std::string RegExport::FormatValue(uint32_t type, const std::vector<uint8_t>& data) {
    std::string text;
    const Output collect = [&text](std::string_view piece) {
        text += piece;
        return true;
    };
    Out out(collect);
    const Source source{data.size(), [&data](uint64_t offset, uint8_t* into, size_t count) {
                            std::memcpy(into, data.data() + offset, count);
                            return ERROR_SUCCESS;
                        }};
    FormatValueTo(out, type, source);
    out.Flush();
    return text;
}

long RegExport::Write(const std::shared_ptr<Registry>& registry, std::string_view keyPath, std::string& text,
                      std::string& error) {
    text.clear();
    std::string whole;
    const long rc = Write(
        registry, keyPath,
        [&whole](std::string_view piece) {
            whole += piece;
            return true;
        },
        error);
    if (rc == ERROR_SUCCESS) text = std::move(whole);
    return rc;
}

long RegExport::Write(const std::shared_ptr<Registry>& registry, std::string_view keyPath, const Output& output,
                      std::string& error) {
    error.clear();
    RegRoot root;
    std::string_view rest;
    if (!registry) {
        error = "the registry is not open";
        return ERROR_REGISTRY_IO_FAILED;
    }
    if (!RegKey::SplitFullPath(keyPath, root, rest)) {
        error = "unknown hive in \"" + std::string(keyPath) + "\"";
        return ERROR_INVALID_PARAMETER;
    }
    Out out(output);
    long rc = registry->Transaction([&]() -> long {
        RegKey key;
        long r = key.Open(RegKey::Root(registry, root), rest, KEY_READ);
        if (r != ERROR_SUCCESS) {
            error = "cannot open " + std::string(keyPath) + ": " + RegError::Text(r);
            return r;
        }
        std::string path;
        r = key.Path(path);
        if (r != ERROR_SUCCESS) {
            error = RegError::Text(r);
            return r;
        }
        out.Add(kHeader);
        out.Add('\n');
        return Walk(key, path, out, error);
    });
    if (rc == ERROR_SUCCESS && !out.Flush()) rc = ERROR_WRITE_FAULT;
    if (rc == ERROR_WRITE_FAULT && !out.ok()) return rc;
    if (rc != ERROR_SUCCESS && error.empty()) error = RegError::Text(rc) + " " + Registry::LastErrorText();
    return rc;
}

}  // namespace zel
