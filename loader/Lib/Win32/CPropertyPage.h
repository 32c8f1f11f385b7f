#pragma once

#include "Win32/CDialog.h"

// One page of a property sheet, built from its dialog template the first time the sheet
// shows it (a page never shown keeps the values it was given).
class CPropertyPage : public CDialog {
public:
    CPropertyPage(UINT templateId, const char* className);

    // The window went away (the sheet closed by OK or Cancel).
    virtual void OnDestroy();
    // Builds the page and runs OnInitDialog, once.
    BOOL EnsureCreated();
    BOOL IsPageCreated() const { return m_bPageCreated; }
    // The page's tab text: the template's caption.
    QString TabCaption() const;

private:
    BOOL m_bPageCreated = FALSE;
};
