#pragma once

#include "CPrefCamPage.h"
#include "CPrefFilePage.h"
#include "ProfileSettings.h"
#include "Win32/CPropertySheet.h"

// The preferences: the camera page and the file page, no Apply button. It works on a copy of
// the settings, given back by GetSettings after OK.
class CPrefPropertySheet : public CPropertySheet {
public:
    CPrefPropertySheet(UINT captionId, QWidget* parent);

    void SetSettings(const ProfileSettings& settings);
    void GetSettings(ProfileSettings& settings) const;

    CPrefCamPage m_camPage;
    CPrefFilePage m_filePage;
};
