#pragma once

#include <string>

#include "Win32/AfxDefs.h"

class QAction;

// What an update handler sets for one command: enabled, checked, text. It acts on the menu
// item or tool bar button (a QAction) it stands for, or only records the state.
class CCmdUI {
public:
    explicit CCmdUI(UINT id, QAction* action = nullptr) : m_nID(id), m_pAction(action) {}
    virtual ~CCmdUI() = default;

    virtual void Enable(BOOL on = TRUE);
    virtual void SetCheck(int check = 1);  // 0 clear, 1 checked
    virtual void SetText(const std::string& text);

    UINT m_nID;
    QAction* m_pAction;
    BOOL m_bEnableChanged = FALSE;  // an update handler answered
    BOOL m_bEnabled = TRUE;
    int m_nCheck = -1;
};
