#pragma once
// The low-battery warning (window "CBatteryWarningDlg", caption "Dravik"): the level in the
// text 1091, check box 1104 (leave me alone for this run) and 1130 (for good: the registry
// value DontShowBatteryStatus = 1), OK "1".

#include <QDialog>

class QCheckBox;
class QLabel;

namespace dravik {

class CBatteryWarningDlg : public QDialog {
public:
    CBatteryWarningDlg(int level, QWidget* parent = nullptr);

protected:
    void accept() override;

private:
    QLabel* m_text;
    QCheckBox* m_thisRun;
    QCheckBox* m_never;
};

// Whether the warning is off: for this run (set once by the dialog, never cleared) or for
// good (DontShowBatteryStatus non-zero, which also sets the flag for this run).
bool IsBatteryWarningSuppressed();
// Clears the flag of this run (tests only: a program run never clears it).
void ResetBatteryWarningForTesting();

}  // namespace dravik
