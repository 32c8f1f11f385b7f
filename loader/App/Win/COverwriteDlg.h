#pragma once

#include <string>

#include "Win32/CDialog.h"

// Asks before a picture file of the same name in the chosen folder is replaced (dialog 164):
// the question in 1059; OK (1) overwrites and goes on, No (7) shows the folder dialog again,
// Cancel (2) stops the whole operation.
class COverwriteDlg : public CDialog {
public:
    explicit COverwriteDlg(QWidget* parent = nullptr);
    BOOL OnInitDialog() override;
    void OnButton(UINT id) override;
    void DoDataExchange(bool save) override;

    std::string m_strMessage;
};
