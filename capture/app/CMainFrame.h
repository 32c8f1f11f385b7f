#pragma once
// The capture program's main window: menus and tool bar made of the command actions (each
// QAction named by its command number, its prompt from the program's string table), the five
// status panes, and the document and view inside. Status texts of every part of the program
// arrive here (IStatusText).

#include <QMainWindow>

#include <map>
#include <string>

#include "app/StatusText.h"

class QAction;
class QLabel;
class QToolBar;

namespace dravik {

class CKorTakeDoc;
class CKorTakeView;

class CMainFrame : public QMainWindow, public IStatusText {
public:
    CMainFrame();
    ~CMainFrame() override;

    CKorTakeDoc* GetDocument() const { return m_doc; }
    CKorTakeView* GetView() const { return m_view; }

    // Pane 0.
    void SetStatusText(const std::string& text) override;
    // Pane 1 "Loading: %d%%"; a negative value empties it.
    void SetLoadingStatus(int percent);
    // Pane 2 "Picture %d of %d"; a total of 0 empties it.
    void SetPictureCounter(int number, int total);
    // Pane 4 " Battery: %d%%".
    void SetBatteryStatus(int percent);
    // Pane 3's values: focus mode 1 auto (-1), 2 macro (-2), 3 the position; other modes keep
    // the state. Each redraws pane 3 when redraw is true.
    void SetFocusStatus(int mode, int position, bool redraw);
    void SetZoomStatus(int zoom, bool redraw);
    void SetLcdStatus(bool on, bool redraw);
    void UpdateCameraStatus();
    QString PaneText(int pane) const;

    // The window title from the document title.
    void SetDocumentTitle(const std::string& title);
    // Recomputes which commands are enabled and checked.
    void UpdateCommands();
    QAction* Action(int command) const;
    // Runs a command as the menu would: refused while it is disabled.
    bool RunCommand(int command);
    // The document's camera call ended: an Exit asked for meanwhile happens now.
    void CameraCallEnded();

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateCommands();
    void CreateMenus();
    void CreateToolBar();
    void CreateStatusBar();
    QString Prompt(int command, bool toolTip) const;

    CKorTakeDoc* m_doc = nullptr;
    CKorTakeView* m_view = nullptr;
    std::map<int, QAction*> m_actions;
    QToolBar* m_toolBar = nullptr;
    QLabel* m_panes[5] = {};
    std::string m_status;
    int m_focus = 0;
    int m_zoom = 0;
    bool m_lcd = false;
    bool m_closePending = false;
    bool m_closing = false;
};

}  // namespace dravik
