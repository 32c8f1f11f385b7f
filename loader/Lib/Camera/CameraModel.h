#pragma once

#include <cstdint>

// The model index (1-8) of a camera's four-character type code; 0 for a code the table does
// not know, for four blanks and for a text shorter than four characters.
int16_t LookupCameraModel(const char* type);
