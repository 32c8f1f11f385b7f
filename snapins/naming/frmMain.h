#pragma once
// Namewright's naming window: the proposed file name in one text box and OK (the default
// button, so Enter presses it). Ask() shows it modally, topmost, and gives the name the user
// left in it; the close box keeps the proposal.
#include <QDialog>

#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zel {
class CUserErr;
class CMiscUtils;
}

namespace namewright {

class frmMain : public QDialog {
public:
    frmMain(zel::CUserErr& err, zel::CMiscUtils& misc);

    // Shows the proposal and waits for OK or the close box; the answer cut to its part after
    // the last "/" or "\", or the proposal unchanged when the window was closed.
    std::string Ask(const std::string& proposal);

    QLineEdit* txtNamewright() const { return m_text; }
    QPushButton* cmdAction() const { return m_ok; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Form_Load();

    zel::CUserErr& m_err;
    zel::CMiscUtils& m_misc;
    QLabel* m_label;
    QLineEdit* m_text;
    QPushButton* m_ok;
    bool m_loaded = false;
};

// The answer as a base name: the part after the last "/" or "\".
std::string BaseName(const std::string& answer);

}  // namespace namewright
