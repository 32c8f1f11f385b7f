#pragma once

#include "Win32/CView.h"

// The picture view (zoom, selection and editing come with the picture object).
class CPhotoView : public CView {
public:
    CPhotoView() = default;
};
