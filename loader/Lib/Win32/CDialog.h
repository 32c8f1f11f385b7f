#pragma once

#include <QDialog>
#include <map>
#include <memory>
#include <string>

#include "Win32/AfxDefs.h"

class CWndTimer;
namespace lumbrares {
struct Dialog;
}

// A dialog of the class library built from a dialog template of the resource library: the
// window is named after its class, each control after its resource number ("1005"), so that
// scripts and tests find them; the caption comes from the template. Buttons 1 (OK) and
// 2 (Cancel) go to OnOK and OnCancel, like Enter and Esc; other buttons to OnButton.
class CDialog : public QDialog {
public:
    CDialog(UINT templateId, QWidget* parent, const char* className);
    ~CDialog() override;

    // Builds the window (once), runs OnInitDialog and the modal loop; the end code.
    virtual int DoModal();
    // Builds the window modelessly and shows it; false when the template is missing.
    virtual BOOL Create(QWidget* parent);
    virtual BOOL DestroyWindow();
    BOOL IsWindowCreated() const { return m_bCreated; }

    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    virtual void OnButton(UINT id);
    virtual void OnTimer(UINT id);
    // Moves values between the controls and the members (save: controls to members).
    virtual void DoDataExchange(bool save);
    BOOL UpdateData(BOOL save = TRUE);
    void EndDialog(int result);

    QWidget* GetDlgItem(UINT id) const;
    void SetDlgItemText(UINT id, const std::string& text);
    std::string GetDlgItemText(UINT id) const;

    // Window timers on the injectable clock; OnTimer(id) every interval.
    UINT SetTimer(UINT id, UINT ms);
    BOOL KillTimer(UINT id);
    BOOL HasTimer(UINT id) const;

    UINT TemplateId() const { return m_nTemplateId; }
    // Builds the controls of the template into the window (done by DoModal and Create);
    // false when the resource library has no such template.
    BOOL BuildFromTemplate();
    // Builds the controls of a template into any widget (a page of another window), sized as
    // the template says; false when the resource library has no such template.
    static BOOL BuildTemplateInto(UINT templateId, QWidget* host);

protected:
    void accept() override { OnOK(); }
    void reject() override { OnCancel(); }

private:
    static void BuildControls(const lumbrares::Dialog* t, QWidget* host);
    void KillAllTimers();
    UINT m_nTemplateId;
    BOOL m_bBuilt = FALSE;
    BOOL m_bCreated = FALSE;
    std::map<UINT, std::unique_ptr<CWndTimer>> m_timers;
};
