/*
 * Assembles the two preference pages into one sheet and passes the settings through them by value,
 * in and out.
 */
#include "CPrefPropertySheet.h"

CPrefPropertySheet::CPrefPropertySheet(UINT captionId, QWidget* parent)
    : CPropertySheet(captionId, parent, "CPrefPropertySheet", 0)
{
    m_psh.dwFlags |= PSH_NOAPPLYNOW;
    AddPage(&m_camPage);
    AddPage(&m_filePage);
}

void CPrefPropertySheet::SetSettings(const ProfileSettings& s)
{
    m_camPage.SetValues(s.action, s.preview, s.port, s.speed);
    m_filePage.SetMakeThumb(s.makeThumb);
}

void CPrefPropertySheet::GetSettings(ProfileSettings& s) const
{
    int action, preview, port, speed, makeThumb;
    m_camPage.GetValues(action, preview, port, speed);
    m_filePage.GetMakeThumb(makeThumb);
    // The values are matched by position, so their order must follow the fields of
    // ProfileSettings.
    s = ProfileSettings{action, preview, port, speed, makeThumb};
}
