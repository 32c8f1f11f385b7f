#pragma once

#include <string>

#include "Win32/CMDIFrameWnd.h"

class QToolBar;
class QStatusBar;

// The system's window-placement record, as the frame stores it in the profile.
struct WINDOWPLACEMENT {
    UINT length = 0;
    UINT flags = 0;
    UINT showCmd = 0;
    POINT ptMinPosition{};
    POINT ptMaxPosition{};
    RECT rcNormalPosition{};
};
constexpr UINT SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOWMAXIMIZED = 3, SW_RESTORE = 9;
constexpr UINT WPF_RESTORETOMAXIMIZED = 2;

// The picture loader's main window: the multiple-document frame of resource 0x80 with its
// tool bar and status bar. It restores its last placement ("Settings"/"WindowPos") when it
// is created and stores it when it is closed.
class CMainFrame : public CMDIFrameWnd {
public:
    CMainFrame();

    int OnCreate() override;
    void OnClose() override;
    // Palette notifications: every colour is shown directly on this display, so there is
    // nothing to realise.
    void OnPaletteChanged(QWidget* changer);
    BOOL OnQueryNewPalette();

    BOOL LoadWindowPlacement(WINDOWPLACEMENT& wp);
    void SaveWindowPlacement(const WINDOWPLACEMENT& wp);
    // The frame's placement now, and applying one.
    BOOL GetWindowPlacement(WINDOWPLACEMENT& wp) const;
    void SetWindowPlacement(const WINDOWPLACEMENT& wp);

    // The profile text of a placement, and its parser (true only for all ten numbers).
    static std::string FormatPlacement(const WINDOWPLACEMENT& wp);
    static bool ParsePlacement(const std::string& text, WINDOWPLACEMENT& wp);

    QToolBar* m_wndToolBar = nullptr;
    QStatusBar* m_wndStatusBar = nullptr;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};
