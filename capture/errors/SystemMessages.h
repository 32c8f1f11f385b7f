#pragma once
// The system's message texts for the error numbers the capture program raises (a table of our
// own; a number without text gives the empty text). Tests may put a counting lookup in place.

#include <cstdint>
#include <functional>
#include <string>

namespace dravik {

std::string SystemMessage(std::uint32_t code);

using SystemMessageLookup = std::function<std::string(std::uint32_t code)>;
// Replaces the lookup used by SystemMessage; an empty function restores the table.
void SetSystemMessageLookup(SystemMessageLookup lookup);
// The table itself.
std::string SystemMessageTable(std::uint32_t code);

}  // namespace dravik
