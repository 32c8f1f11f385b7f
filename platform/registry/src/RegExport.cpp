#include "registry/RegExport.h"

#include <cstdio>
#include <string>
#include <vector>

#include "RegName.h"
#include "registry/RegError.h"
#include "registry/RegKey.h"

namespace zel {

namespace {

constexpr size_t kBytesPerLine = 25;

std::string Hex(const std::vector<uint8_t>& data) {
    std::string out;
    char buf[4];
    for (size_t i = 0; i < data.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02x", data[i]);
        out += buf;
        if (i + 1 < data.size()) {
            out += ',';
            if ((i + 1) % kBytesPerLine == 0) out += "\\\n  ";
        }
    }
    return out;
}

// The text of a single-string value when its data is exactly that text and one NUL.
bool PlainText(const std::vector<uint8_t>& data, std::string& text) {
    if (data.empty() || data.back() != 0) return false;
    text.assign(reinterpret_cast<const char*>(data.data()), data.size() - 1);
    return text.find('\0') == std::string::npos && RegName::IsUtf8(text);
}

bool PlainMulti(const RegValue& v, std::vector<std::string>& parts) {
    if (!v.AsMultiString(parts)) return false;
    for (const auto& p : parts)
        if (!RegName::IsUtf8(p)) return false;
    return RegValue::MultiString(parts).data == v.data;
}

// Writes `top` and every key below it, depth first in enumeration order. The keys still to
// be written wait on a list of their own, not on the call stack, so a deep store cannot
// overflow it; and each subkey is entered by a name that leads one step down, so a store
// whose key names would lead back up (an empty name) is refused instead of walked for ever.
long Walk(RegKey& top, const std::string& topPath, std::string& text, std::string& error) {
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
        text += "\n[" + path + "]\n";
        // Values and subkeys are each read in one query: a key of many values costs a step per
        // value, not a walk over every earlier one for each.
        std::vector<std::pair<std::string, RegValue>> values;
        long rc = cur.key.AllValues(values);
        if (rc != ERROR_SUCCESS) {
            error = "cannot read the values of " + path + ": " + RegError::Text(rc);
            return rc;
        }
        for (const auto& [name, v] : values)
            text += (name.empty() ? std::string("@") : RegExport::Quote(name)) + "=" +
                    RegExport::FormatValue(v.type, v.data) + "\n";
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
    std::string out = "\"";
    char buf[8];
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7F) {
            std::snprintf(buf, sizeof buf, "\\x%02x", u);
            out += buf;
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

std::string RegExport::FormatValue(uint32_t type, const std::vector<uint8_t>& data) {
    RegValue v{type, data};
    std::string text;
    std::vector<std::string> parts;
    uint32_t dw;
    char buf[32];
    switch (type) {
    case REG_SZ:
        if (PlainText(data, text)) return Quote(text);
        break;
    case REG_EXPAND_SZ:
        if (PlainText(data, text)) return "expand:" + Quote(text);
        break;
    case REG_MULTI_SZ:
        if (PlainMulti(v, parts)) {
            std::string out = "multi:";
            for (size_t i = 0; i < parts.size(); ++i) out += (i ? "," : "") + Quote(parts[i]);
            return out;
        }
        break;
    case REG_DWORD:
        if (v.AsDWord(dw)) {
            std::snprintf(buf, sizeof buf, "dword:%08x", dw);
            return buf;
        }
        break;
    case REG_BINARY:
        return "hex:" + Hex(data);
    default:
        break;
    }
    std::snprintf(buf, sizeof buf, "hex(%x):", type);
    return buf + Hex(data);
}

long RegExport::Write(const std::shared_ptr<Registry>& registry, std::string_view keyPath, std::string& text,
                      std::string& error) {
    text.clear();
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
    std::string body;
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
        return Walk(key, path, body, error);
    });
    if (rc != ERROR_SUCCESS) {
        if (error.empty()) error = RegError::Text(rc) + " " + Registry::LastErrorText();
        return rc;
    }
    text = std::string(kHeader) + "\n" + body;
    return ERROR_SUCCESS;
}

}  // namespace zel
