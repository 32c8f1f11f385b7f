/*
 * Records the enabled and checked state an update handler sets and passes it, with the text, on to
 * the QAction when there is one.
 */
#include "Win32/CCmdUI.h"

#include <QAction>
#include <QString>

void CCmdUI::Enable(BOOL on)
{
    m_bEnabled = on ? TRUE : FALSE;
    m_bEnableChanged = TRUE;
    if (m_pAction)
        m_pAction->setEnabled(on);
}

void CCmdUI::SetCheck(int check)
{
    m_nCheck = check;
    if (m_pAction) {
        m_pAction->setCheckable(true);
        m_pAction->setChecked(check != 0);
    }
}

void CCmdUI::SetText(const std::string& text)
{
    if (m_pAction)
        m_pAction->setText(QString::fromStdString(text));
}
