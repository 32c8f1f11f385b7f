// The one check of the picture fuzz targets: an error that a reader raised on the fuzzer's
// bytes is a refusal it documents for its road (IsDocumentedReadRefusal of the image errors
// list, or the out-of-memory exception of the decoded-size bound); anything else ends the run,
// so a finding is a real fault, and a documented refusal never stops the fuzzing.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "Image/CComException.h"
#include "Image/CImageException.h"
#include "Image/ImageErrors.h"
#include "Win32/CException.h"
#include "Win32/CMemoryException.h"

// Deletes `e`; aborts unless it is a documented refusal of the road of `format` (-1: every
// road). `alsoAccepted` names one more documented error: a CComException code of the picture
// services (0: none).
inline void ExpectDocumentedRefusal(int format, CException* e, int alsoAccepted = 0)
{
    const char* kind = e->GetRuntimeClassName();
    int code = 0;
    bool documented = false;
    if (dynamic_cast<CMemoryException*>(e)) {
        documented = true;
    } else if (auto* image = dynamic_cast<CImageException*>(e)) {
        code = image->m_nCode;
        documented = IsDocumentedReadRefusal(format, code);
    } else if (auto* com = dynamic_cast<CComException*>(e)) {
        code = com->GetCode();
        documented = alsoAccepted != 0 && code == alsoAccepted;
    }
    e->Delete();
    if (!documented) {
        std::fprintf(stderr, "undocumented refusal: %s %d (road %d)\n", kind, code, format);
        std::abort();
    }
}
