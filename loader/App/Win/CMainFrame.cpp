/*
 * Sets up the main window's bars, carries its place on screen from one run to the next and opens
 * files dropped on it. OnClose reads the placement from Qt and stores it as ten comma-separated
 * numbers in the profile; OnCreate parses that text and applies it. When there is no application
 * object or the text does not parse, the window simply keeps the place it has.
 */
#include "CMainFrame.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QStatusBar>
#include <QToolBar>
#include <QUrl>
#include <cstdio>

#include "Win32/CWinApp.h"

namespace {
const UINT kIndicators[] = {0, 0xE701, 0xE702, 0xE703};  // message pane, CAP, NUM, SCRL
}

CMainFrame::CMainFrame() { setObjectName("CMainFrame"); }

int CMainFrame::OnCreate()
{
    // A result of -1 reports that creation failed, so each missing part ends the set-up at once.
    if (CMDIFrameWnd::OnCreate() == -1)
        return -1;
    m_wndToolBar = CreateToolBar(0xE800, 0x80);
    if (!m_wndToolBar)
        return -1;
    m_wndToolBar->setMovable(true);
    m_wndToolBar->setAllowedAreas(Qt::AllToolBarAreas);
    m_wndStatusBar = CreateStatusBar(0xE801, kIndicators, 4);
    if (!m_wndStatusBar)
        return -1;
    WINDOWPLACEMENT wp;
    if (LoadWindowPlacement(wp))
        SetWindowPlacement(wp);
    return 0;
}

std::string CMainFrame::FormatPlacement(const WINDOWPLACEMENT& wp)
{
    char text[68];
    std::snprintf(text, sizeof text, "%u,%u,%d,%d,%d,%d,%d,%d,%d,%d", wp.flags, wp.showCmd,
                  wp.ptMinPosition.x, wp.ptMinPosition.y, wp.ptMaxPosition.x, wp.ptMaxPosition.y,
                  wp.rcNormalPosition.left, wp.rcNormalPosition.top, wp.rcNormalPosition.right,
                  wp.rcNormalPosition.bottom);
    return text;
}

bool CMainFrame::ParsePlacement(const std::string& text, WINDOWPLACEMENT& wp)
{
    if (text.empty())
        return false;
    // Parsed into a local record so that wp stays untouched unless all ten numbers were read. The
    // length is not part of the text and is filled in afterwards.
    WINDOWPLACEMENT read;
    int consumed = 0;
    const int n = std::sscanf(text.c_str(), "%u,%u,%d,%d,%d,%d,%d,%d,%d,%d%n", &read.flags,
                              &read.showCmd, &read.ptMinPosition.x, &read.ptMinPosition.y,
                              &read.ptMaxPosition.x, &read.ptMaxPosition.y,
                              &read.rcNormalPosition.left, &read.rcNormalPosition.top,
                              &read.rcNormalPosition.right, &read.rcNormalPosition.bottom, &consumed);
    if (n != 10)
        return false;
    read.length = sizeof(WINDOWPLACEMENT);
    wp = read;
    return true;
}

BOOL CMainFrame::LoadWindowPlacement(WINDOWPLACEMENT& wp)
{
    CWinApp* app = AfxGetApp();
    if (!app)
        return FALSE;
    return ParsePlacement(app->GetProfileString("Settings", "WindowPos", ""), wp);
}

void CMainFrame::SaveWindowPlacement(const WINDOWPLACEMENT& wp)
{
    if (CWinApp* app = AfxGetApp())
        app->WriteProfileString("Settings", "WindowPos", FormatPlacement(wp));
}

BOOL CMainFrame::GetWindowPlacement(WINDOWPLACEMENT& wp) const
{
    wp.flags = 0;
    wp.showCmd = isMinimized() ? SW_SHOWMINIMIZED : isMaximized() ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    wp.ptMinPosition = POINT{-1, -1};
    wp.ptMaxPosition = POINT{-1, -1};
    // The normal rectangle of the window (its place when neither minimised nor maximised).
    const QRect r = (isMaximized() || isMinimized()) ? normalGeometry() : geometry();
    if (!r.isValid())
        return FALSE;
    // QRect::right() is left + width - 1, but RECT wants the edge after the last pixel: left 100
    // and width 800 give right 900.
    wp.rcNormalPosition = RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    return TRUE;
}

void CMainFrame::SetWindowPlacement(const WINDOWPLACEMENT& wp)
{
    const RECT& r = wp.rcNormalPosition;
    // An empty rectangle is skipped, yet the window state below is still applied. The geometry is
    // set before maximising so that it can serve as the place to restore to.
    if (r.right > r.left && r.bottom > r.top)
        setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
    if (wp.showCmd == SW_SHOWMAXIMIZED || (wp.flags & WPF_RESTORETOMAXIMIZED))
        setWindowState(windowState() | Qt::WindowMaximized);
    else
        setWindowState(windowState() & ~Qt::WindowMaximized);
}

void CMainFrame::OnClose()
{
    WINDOWPLACEMENT wp;
    wp.length = sizeof(WINDOWPLACEMENT);
    // Minimised is cleared first, so the window is stored as normal or maximised and does not
    // start minimised next time.
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    if (GetWindowPlacement(wp)) {
        // Set after GetWindowPlacement, which resets the flags to 0.
        wp.flags = isMaximized() ? WPF_RESTORETOMAXIMIZED : 0;
        SaveWindowPlacement(wp);
    }
    CMDIFrameWnd::OnClose();
}

void CMainFrame::OnPaletteChanged(QWidget*) {}

BOOL CMainFrame::OnQueryNewPalette() { return FALSE; }

void CMainFrame::dragEnterEvent(QDragEnterEvent* event)
{
    // Qt delivers the drop only if the drag was accepted here.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event)
{
    CWinApp* app = AfxGetApp();
    if (!app)
        return;
    // Each local file is opened in turn; other URLs are passed over.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            app->OpenDocumentFile(url.toLocalFile().toStdString());
    event->acceptProposedAction();
}
