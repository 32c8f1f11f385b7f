#pragma once
// File Exist (window "CFileExistDlg", caption "File Exist"): asked when a picture's file name
// is already taken in the target folder. Buttons 1086 Overwrite, 1087 Skip, 1088 Save As and
// Cancel "2"; check box 1089 applies the choice to the remaining pictures. exec() answers the
// button's number (2 for Cancel).

#include <QDialog>
#include <string>

class QCheckBox;

namespace dravik {

class CFileExistDlg : public QDialog {
public:
    CFileExistDlg(const std::string& fileName, QWidget* parent = nullptr);
    bool GetApplyToAll() const { return m_applyToAll; }

protected:
    void reject() override { Finish(2); }

private:
    void Finish(int result);

    QCheckBox* m_applyBox;
    bool m_applyToAll = false;
};

}  // namespace dravik
