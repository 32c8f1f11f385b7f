#pragma once

#include <QMainWindow>
#include <QPointer>
#include <map>

#include "Win32/CCmdTarget.h"

class QAction;
class QMdiArea;
class QMenu;
class QToolBar;
class QStatusBar;
class QCloseEvent;
class CMDIChildWnd;

// The class library's multiple-document frame over QMainWindow: a QMdiArea as client, the menu,
// accelerators and icon of a resource number, tool and status bars named by their ids
// ("59392", "59393"). Commands of menus, tool bar and accelerators are routed to the active
// child window first, then to the frame, then to the application; before a menu opens (and
// while the program idles) update handlers enable and check the items. A command without an
// update handler is enabled exactly when some target has a handler for it.
class CMDIFrameWnd : public QMainWindow, public CCmdTarget {
public:
    CMDIFrameWnd();
    ~CMDIFrameWnd() override;

    // Creates the frame from resource resId: title, icon, menu, accelerators, then OnCreate.
    // False when OnCreate answers -1.
    virtual BOOL LoadFrame(UINT resId);
    virtual int OnCreate();
    virtual void OnClose();

    BOOL OnCmdMsg(UINT id, int code, CCmdUI* ui) override;
    BOOL HasCommandHandler(UINT id) const override;
    // Runs command id as a menu choice would (exceptions go to the application's hook).
    void SendCommand(UINT id);
    // Runs every update handler of the menu items and tool bar buttons.
    void UpdateCommandUI();
    // The menu item or button of a command; null when the frame has none.
    QAction* CommandAction(UINT id) const;
    // Replaces the menu item of command oldId (wherever it is in the menu bar) by an item of
    // command newId with text; false, and nothing changed, when no item has oldId.
    bool ReplaceMenuItem(UINT oldId, UINT newId, const QString& text);

    QMdiArea* MDIClient() const { return m_wndMDIClient; }
    // A document window became the active one (null: none is): the menu of its type shows.
    void OnChildActivated(CMDIChildWnd* child);
    // The resource number of the menu shown now.
    UINT MenuShown() const { return m_nMenuShown; }
    QWidget* MDIGetActive() const;
    // The size a document window gets when it asks for none: the client area less the room
    // of the cascade's steps, as the multiple-document convention gives it.
    QSize DefaultChildSize() const;
    // The position of the next document window on the cascade (one step further per open
    // window, back to the corner when the steps reach the bottom third).
    QPoint NextCascadePosition() const;
    // The Window menu's list of the open document windows ("&1 title" ...), the active one
    // checked; rebuilt each time the menu opens.
    void UpdateWindowList(QMenu* menu);

protected:
    // Bars: the tool bar with the buttons of resource resId, and the status bar with a
    // message pane and the indicators (string numbers of their texts).
    QToolBar* CreateToolBar(UINT barId, UINT resId);
    QStatusBar* CreateStatusBar(UINT barId, const UINT* indicators, int count);
    // When OnClose ends in a close (the default when the application lets it).
    void SetCloseAccepted(bool accepted) { m_bCloseAccepted = accepted; }

    void closeEvent(QCloseEvent* event) override;

private:
    QAction* ActionFor(UINT id, const QString& text);
    void BuildMenu(UINT resId);
    void UpdateMenu(QMenu* menu);
    void UpdateRecentFiles(QMenu* menu);

    QPointer<QWidget> m_pActiveChild;
    UINT m_nResId = 0;
    UINT m_nMenuShown = 0;
    QMdiArea* m_wndMDIClient;
    std::map<UINT, QAction*> m_actions;
    QToolBar* m_pToolBar = nullptr;
    QStatusBar* m_pStatusBar = nullptr;
    bool m_bCloseAccepted = false;
};
