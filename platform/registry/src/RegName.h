// Names and paths of the registry: validation, case folding and splitting of key paths.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zel {

class RegName {
public:
    // Folds a key or value name for case-insensitive comparison and counts its characters.
    // False when the name is not valid UTF-8 or holds a NUL character.
    static bool Fold(std::string_view name, std::string& folded, uint32_t& chars);

    // True when `text` is well-formed UTF-8 (NUL characters allowed).
    static bool IsUtf8(std::string_view text);

    // Splits a key path at "\" (one leading and one trailing "\" are allowed). Returns
    // ERROR_SUCCESS, ERROR_BAD_PATHNAME for an empty name inside the path, or
    // ERROR_INVALID_PARAMETER for a name that is not valid text or longer than
    // REG_MAX_KEY_NAME characters. Each part is returned with its folded form.
    static long SplitPath(std::string_view path, std::vector<std::string_view>& parts,
                          std::vector<std::string>& folded);
};

}  // namespace zel
