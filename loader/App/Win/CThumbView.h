#pragma once

#include "Win32/CView.h"

// The thumbnail sheet's view (its cells come with the thumbnail objects).
class CThumbView : public CView {
public:
    CThumbView() = default;
};
