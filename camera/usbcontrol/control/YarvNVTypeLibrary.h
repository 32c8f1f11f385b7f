#pragma once
// The type library YARVNVLib as data: the control class, its dual interface (members from
// the control's member table), its event interface, the records with their byte layouts
// and the enumerations. The server publishes and registers it.

#include <cstddef>
#include <string>
#include <vector>

#include "automation/Guid.h"
#include "com/TypeLibrary.h"

class YarvNVTypeLibrary {
public:
    // The type code of a record in a type reference.
    static constexpr zel::VARTYPE kVtRecord = 36;

    struct Field {
        std::string name;
        std::size_t offset;
        std::size_t size;
        zel::TypeLibrary::TypeRef type;
    };
    struct Record {
        std::string name;
        zel::Guid guid;
        std::string helpString;
        std::size_t size;
        std::vector<Field> fields;
    };

    static const zel::TypeLibrary& Library();
    // The records with the offsets and sizes of their fields, taken from their C++ layouts.
    static const std::vector<Record>& Records();
};
