/*
 * Supplies the built-in name and version and joins them for display, here as "Lumbra - 2, 0, 2,
 * 0".
 */
#include "VersionRecord.h"

const VersionRecord* ProgramVersionRecord()
{
    // Static storage keeps the returned pointer valid after the call.
    static const VersionRecord kRecord{"Lumbra", "2, 0, 2, 0"};
    return &kRecord;
}

std::string AboutVersionText(const VersionRecord* record)
{
    std::string text;
    if (!record)
        return text;
    if (record->productName)
        text = std::string(record->productName) + " - ";
    if (record->fileVersion)
        text += record->fileVersion;
    return text;
}
