#pragma once
// About Dravik (window "CAboutDlg"): icon, version line 1123, description, ownership notice 1124,
// the JPEG library note and OK "1".

#include <QDialog>

namespace dravik {

class CAboutDlg : public QDialog {
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace dravik
