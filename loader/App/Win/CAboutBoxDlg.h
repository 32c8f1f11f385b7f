#pragma once

#include <QFont>

#include "VersionRecord.h"
#include "Win32/CDialog.h"

// The About box, also the splash at start-up (dialog 100): bitmap 173 fills the window, the
// product name and file version are written in white into its bottom right corner. A click
// with either button, the time-out (timer 1109 on the injectable clock) or OK/Cancel close it.
class CAboutBoxDlg : public CDialog {
public:
    explicit CAboutBoxDlg(unsigned timeoutMs, QWidget* parent = nullptr);

    BOOL OnInitDialog() override;
    void OnTimer(UINT id) override;
    // The version block the text is taken from (the program's own by default).
    void SetVersionRecord(const VersionRecord* record) { m_pVersion = record; }
    QString VersionText() const;

    unsigned m_nTimeout;
    UINT m_nTimer = 0;
    QFont m_font;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    const VersionRecord* m_pVersion;
};

// The splash of start-up is the About box.
using CAboutSplashDlg = CAboutBoxDlg;
