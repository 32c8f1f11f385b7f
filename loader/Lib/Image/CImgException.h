#pragma once

#include "Image/CComException.h"

// Error of an image operation of the application (the panorama); its code mappings answer
// -1, so the codes it is given stay as they are.
class CImgException : public CComException {
public:
    CImgException(int code, int subcode, const char* message, const char* file, int line);

    const char* GetRuntimeClassName() const override;
    int CodeFromSubCode(int subcode) const override;
    int SubCodeFromCode(int code) const override;
};
