// Reads the text that RegExport writes and applies it to the registry: each [key] is created,
// each "name"=data line sets a value. [-key] deletes a key with everything below it, and
// "name"=- deletes a value. Lines starting with ";" are comments.
//
// The whole text is checked before anything is written, and everything is applied in one
// transaction: a text with an error changes nothing, and the error names its line.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "registry/Registry.h"

namespace zel {

class RegImport {
public:
    // Checks the whole text without touching any store: ERROR_SUCCESS, or
    // ERROR_INVALID_PARAMETER with the error naming its line.
    static long Check(std::string_view text, std::string& error);
    static long Apply(const std::shared_ptr<Registry>& registry, std::string_view text, std::string& error);
};

}  // namespace zel
