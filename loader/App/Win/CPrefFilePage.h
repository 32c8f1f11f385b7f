#pragma once

#include "Win32/CPropertyPage.h"

// The file page of the preferences (dialog 106): check box 1000, ticked when thumbnails are
// made (MAKE_THUMB 0).
class CPrefFilePage : public CPropertyPage {
public:
    CPrefFilePage();

    void SetMakeThumb(int value) { m_bMakeThumbnails = value == 0; }
    void GetMakeThumb(int& value) const { value = m_bMakeThumbnails ? 0 : 1; }
    void DoDataExchange(bool save) override;

    BOOL m_bMakeThumbnails = FALSE;
};
