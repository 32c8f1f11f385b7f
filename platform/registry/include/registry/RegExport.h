// Writes a registry key and everything below it as text that a person can read and edit,
// and that RegImport reads back to the same keys and values (UTF-8):
//
//   Vellmar Registry Export 1.0
//
//   [HKEY_CURRENT_USER\Software\Vellmar\Framewick\1.5]
//   @="the unnamed value"
//   "CurrentConfiguration"="Default"
//   "Count"=dword:0000002a
//   "Path"=expand:"$HOME/Pictures"
//   "List"=multi:"one","two"
//   "Data"=hex:00,01,ff
//   "Odd"=hex(1):41,42
//
// Quoted texts escape "\" as \\, a quote as \" and control characters as \xHH. A value whose
// data has no exact readable form (a text without its terminating NUL, bytes that are not
// UTF-8, a number of other than four bytes, another type) is written as hex(type):bytes, so
// nothing is lost. Long hex lines continue after ",\" on the next line. Subkeys follow their
// key, in enumeration order.
//
// A value of any size is written as it is read, a piece at a time: the export of a store with
// a value of hundreds of MB holds a few pieces of it, never the value or its text whole.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "registry/Registry.h"

namespace zel {

class RegExport {
public:
    static constexpr const char* kHeader = "Vellmar Registry Export 1.0";

    // `keyPath` begins with the hive ("HKEY_CURRENT_USER\Software\X", or a short form such
    // as HKCU). On failure returns the result code and puts a message in `error`.
    static long Write(const std::shared_ptr<Registry>& registry, std::string_view keyPath, std::string& text,
                      std::string& error);
    // The same text handed to `out` in pieces as it is made (the header first); `out` gives
    // false when it cannot take them (the output failed), which ends the export with
    // ERROR_WRITE_FAULT and `error` left empty for the caller to fill.
    using Output = std::function<bool(std::string_view)>;
    static long Write(const std::shared_ptr<Registry>& registry, std::string_view keyPath, const Output& out,
                      std::string& error);

    // Helpers shared with RegImport.
    static std::string Quote(std::string_view text);
    static std::string FormatValue(uint32_t type, const std::vector<uint8_t>& data);
};

}  // namespace zel
