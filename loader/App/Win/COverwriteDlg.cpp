/*
 * Asks a question whose text, m_strMessage, is shown when the dialog opens.
 */
#include "COverwriteDlg.h"

COverwriteDlg::COverwriteDlg(QWidget* parent) : CDialog(164, parent, "COverwriteDlg") {}

BOOL COverwriteDlg::OnInitDialog()
{
    const BOOL result = CDialog::OnInitDialog();
    SetDlgItemText(1059, m_strMessage);
    return result;
}

void COverwriteDlg::DoDataExchange(bool save)
{
    if (save)
        m_strMessage = GetDlgItemText(1059);
    else
        SetDlgItemText(1059, m_strMessage);
}

void COverwriteDlg::OnButton(UINT id)
{
    // Button 7 ends the dialog with its own number; others go to the base class.
    if (id == 7) {
        EndDialog(7);
        return;
    }
    CDialog::OnButton(id);
}
