/*
 * Builds a page from its dialog template on first demand; its tab caption comes from the resource
 * library without building it.
 */
#include "Win32/CPropertyPage.h"

#include "Win32/CResourceLibrary.h"

CPropertyPage::CPropertyPage(UINT templateId, const char* className)
    : CDialog(templateId, nullptr, className)
{
    setWindowFlags(Qt::Widget);
}

void CPropertyPage::OnDestroy() {}

BOOL CPropertyPage::EnsureCreated()
{
    if (m_bPageCreated)
        return TRUE;
    if (!BuildFromTemplate())
        return FALSE;
    setMinimumSize(size());
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // Set before OnInitDialog, so a call back into EnsureCreated from there does not build the
    // page again.
    m_bPageCreated = TRUE;
    OnInitDialog();
    return TRUE;
}

QString CPropertyPage::TabCaption() const
{
    const CResourceLibrary* lib = AfxGetResourceLibrary();
    const lumbrares::Dialog* t = lib ? lib->Dialog(TemplateId()) : nullptr;
    if (!t)
        return {};
    return QString::fromStdString(t->captionId ? lib->LoadString(t->captionId) : t->caption);
}
