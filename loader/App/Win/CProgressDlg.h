#pragma once

#include <string>

#include "Win32/CDialog.h"

class QProgressBar;

// The modeless progress window of every long operation (dialog 102): bar 1003, percent line
// 1004, message line 1005 and Cancel. The operation gets ProgressCallback or CancelCallback
// with this window as user data; each call pumps the event loop and reports a Cancel.
// While the window exists its owner is disabled and the application knows it as
// m_pProgressDlg.
class CProgressDlg : public CDialog {
public:
    explicit CProgressDlg(unsigned captionId = 0);
    ~CProgressDlg() override;

    BOOL Create(QWidget* owner) override;
    BOOL DestroyWindow() override;
    BOOL OnInitDialog() override;
    void OnOK() override;      // Enter does nothing
    void OnCancel() override;  // only notes the wish; the window stays

    void SetRange(int lower, int upper);
    int SetPos(int pos);
    void SetStep(int step);
    int OffsetPos(int delta);
    int StepIt();
    void ResetPos();
    void FillPos();
    virtual void SetText(unsigned stringId);
    virtual void SetText(const std::string& text);
    void PumpMessages();
    BOOL CheckCancel();
    virtual void UpdatePercent(int pos);

    // The bar's present position and range as the bar holds them.
    int BarPos() const;
    int BarMinimum() const;
    int BarMaximum() const;
    QWidget* Owner() const { return m_pOwner; }

    BOOL m_bRestart = 1;
    BOOL m_bScaled = 0;
    int m_nLower = 0;
    int m_nUpper = 100;
    int m_nStep = 100;
    BOOL m_bCancel = 0;
    BOOL m_bOwnerDisabled = 0;
    unsigned m_nCaptionID;

    // The total of the present callback phase, shared by all progress windows.
    static int s_nLastTotal;

private:
    QProgressBar* Bar() const;
    void ApplyRange();
    int MoveBar(int pos);

    QWidget* m_pOwner = nullptr;
    int m_nPos = 0;  // the bar's position (kept also before the window exists)
};

// Progress of an operation: starts a phase at its first call (range 0..total), moves the
// bar while the total stays that of the phase, and returns 0 once the user cancelled.
int ProgressCallback(int done, int total, void* dlg);
// Only keeps the window alive and honours Cancel; the bar does not move.
int CancelCallback(int done, int total, void* dlg);
