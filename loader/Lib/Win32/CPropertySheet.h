#pragma once

#include <QDialog>
#include <vector>

#include "Win32/AfxDefs.h"

class CPropertyPage;
class QTabWidget;
class QPushButton;

constexpr UINT PSH_NOAPPLYNOW = 0x80;

// A tabbed sheet of property pages with OK, Cancel and (unless switched off) Apply. The window
// is named after its class; the buttons are "1", "2" and "12321".
class CPropertySheet : public QDialog {
public:
    CPropertySheet(UINT captionId, QWidget* parent, const char* className, UINT selectPage = 0);

    void AddPage(CPropertyPage* page);
    int DoModal();
    // OK: every page that was shown takes its controls' values, then each page's window goes.
    virtual void OnOK();
    virtual void OnCancel();
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }

    struct {
        UINT dwFlags = 0;
    } m_psh;

protected:
    void accept() override { OnOK(); }
    void reject() override { OnCancel(); }

private:
    void ShowPage(int index);
    void DestroyPages();
    UINT m_nSelectPage;
    std::vector<CPropertyPage*> m_pages;
    QTabWidget* m_tabs;
};
