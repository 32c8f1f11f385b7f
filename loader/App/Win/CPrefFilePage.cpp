/*
 * Copies the thumbnail choice between m_bMakeThumbnails and check box 1000, leaving the member
 * unchanged without the box.
 */
#include "CPrefFilePage.h"

#include <QCheckBox>

CPrefFilePage::CPrefFilePage() : CPropertyPage(106, "CPrefFilePage") {}

void CPrefFilePage::DoDataExchange(bool save)
{
    auto* box = qobject_cast<QCheckBox*>(GetDlgItem(1000));
    if (!box)
        return;
    if (save)
        m_bMakeThumbnails = box->isChecked();
    else
        box->setChecked(m_bMakeThumbnails);
}
