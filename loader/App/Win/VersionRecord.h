#pragma once

#include <string>

// The version block of the program file: the two values the About box shows, each null when
// the block lacks it.
struct VersionRecord {
    const char* productName;
    const char* fileVersion;
};

// The program's own block, compiled into it.
const VersionRecord* ProgramVersionRecord();
// The About box's text: "<ProductName> - <FileVersion>", each part only when present (a name
// alone ends in " - "); empty without a block.
std::string AboutVersionText(const VersionRecord* record);
