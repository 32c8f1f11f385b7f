/*
 * Runs the main window of a multiple-document program: menus, bars, the client area and the
 * routing of commands. Each command id has one shared QAction, kept in m_actions, which menus,
 * toolbar and shortcuts all use. Triggering it goes through SendCommand and OnCmdMsg to the active
 * child, then the frame, then the application. A timer and the opening of a menu run
 * UpdateCommandUI, which asks the same route for each action's state. Activating a child swaps the
 * menu when its resource differs from the one shown.
 */
#include "Win32/CMDIFrameWnd.h"

#include <QAction>
#include <QCloseEvent>
#include <algorithm>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>

#include "Win32/CException.h"
#include "Win32/CMDIChildWnd.h"
#include "Win32/CResourceLibrary.h"
#include "Win32/CWinApp.h"

namespace {
constexpr UINT kFirstRecentFile = 57616;  // ID_FILE_MRU_FILE1
constexpr UINT kRecentFiles = 4;
// The commands of the Window menu (arrange icons, cascade, tile horizontally and vertically):
// the menu holding one of them lists the open windows.
constexpr UINT kFirstWindowCommand = 57649, kLastWindowCommand = 57652;
// One digit for each window, so the mnemonics &1 to &9 stay distinct.
constexpr int kListedWindows = 9;

// The step of the cascade: a title bar and a frame edge.
int CascadeStep(const QMdiArea* area)
{
    const QStyle* style = area->style();
    return style->pixelMetric(QStyle::PM_TitleBarHeight) + style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth);
}

int CascadeSteps(const QMdiArea* area)
{
    const int step = CascadeStep(area);
    // The whole cascade takes about a third of the height: 600 pixels with a step of 28 give 600 /
    // 84 = 7 steps. The inner max prevents a division by zero, the outer one keeps at least one
    // step.
    return std::max(1, area->viewport()->height() / (3 * std::max(step, 1)));
}
}  // namespace

CMDIFrameWnd::CMDIFrameWnd() : m_wndMDIClient(new QMdiArea(this))
{
    setObjectName("CMainFrame");
    m_wndMDIClient->setObjectName("59648");  // AFX_IDW_PANE_FIRST
    setCentralWidget(m_wndMDIClient);

    // The bars do not exist yet when these handlers are registered, so each handler tests its
    // pointer when it runs.
    OnCommand(59392, [this] {
        if (m_pToolBar)
            m_pToolBar->setVisible(!m_pToolBar->isVisible());
    });
    OnUpdateCommand(59392, [this](CCmdUI* ui) { ui->SetCheck(m_pToolBar && m_pToolBar->isVisible()); });
    OnCommand(59393, [this] {
        if (m_pStatusBar)
            m_pStatusBar->setVisible(!m_pStatusBar->isVisible());
    });
    OnUpdateCommand(59393, [this](CCmdUI* ui) { ui->SetCheck(m_pStatusBar && m_pStatusBar->isVisible()); });
    OnCommand(57650, [this] { m_wndMDIClient->cascadeSubWindows(); });
    OnCommand(57651, [this] { m_wndMDIClient->tileSubWindows(); });
    OnCommand(57649, [this] { m_wndMDIClient->tileSubWindows(); });
    for (UINT i = 0; i < kRecentFiles; ++i) {
        OnCommand(kFirstRecentFile + i, [i] {
            CWinApp* app = AfxGetApp();
            // The list may hold fewer paths than there are commands, so the index is checked at
            // the time of the call.
            if (app && i < app->RecentFiles().size()) {
                // A copy, so the path stays valid if opening the document changes the list.
                const std::string path = app->RecentFiles()[i];
                app->OpenDocumentFile(path);
            }
        });
    }
    // While the program idles, the bars follow the update handlers.
    auto* idle = new QTimer(this);
    connect(idle, &QTimer::timeout, this, [this] { UpdateCommandUI(); });
    // Every 300 ms; a menu about to open does not wait for this but refreshes through UpdateMenu.
    idle->start(300);
}

CMDIFrameWnd::~CMDIFrameWnd() = default;

// Returns the one action of a command and makes it on first use. The text counts only then; a
// later call gets the existing action with its text unchanged. The object name is the id in
// decimal, which ReplaceMenuItem and UpdateMenu read back.
QAction* CMDIFrameWnd::ActionFor(UINT id, const QString& text)
{
    auto it = m_actions.find(id);
    if (it != m_actions.end())
        return it->second;
    auto* action = new QAction(text, this);
    action->setObjectName(QString::number(id));
    const std::string prompt = AfxLoadString(id);
    // The resource string holds the status text and the tool tip, split by a line break: "Open a
    // file\nOpen" gives "Open a file" and "Open". Without a break the whole string is the status
    // text.
    const auto nl = prompt.find('\n');
    action->setStatusTip(QString::fromStdString(prompt.substr(0, nl)));
    if (nl != std::string::npos)
        action->setToolTip(QString::fromStdString(prompt.substr(nl + 1)));
    connect(action, &QAction::triggered, this, [this, id] { SendCommand(id); });
    m_actions[id] = action;
    return action;
}

QAction* CMDIFrameWnd::CommandAction(UINT id) const
{
    auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second;
}

bool CMDIFrameWnd::ReplaceMenuItem(UINT oldId, UINT newId, const QString& text)
{
    const QString oldName = QString::number(oldId);
    for (QMenu* menu : menuBar()->findChildren<QMenu*>()) {
        for (QAction* item : menu->actions()) {
            if (item->objectName() != oldName)
                continue;
            QAction* replacement = ActionFor(newId, text);
            // Needed because ActionFor ignores the text when the action already exists.
            replacement->setText(text);
            // Inserting before removing keeps the place in the menu. The old action stays in
            // m_actions, and BuildMenu lays out the resource's items again, so a replacement lasts
            // until the next rebuild.
            menu->insertAction(item, replacement);
            menu->removeAction(item);
            return true;
        }
    }
    return false;
}

// Rebuilds the menu bar and shortcuts from a resource. The command actions belong to the frame,
// not to the menus, so they survive the clearing and are used again.
void CMDIFrameWnd::BuildMenu(UINT resId)
{
    const CResourceLibrary* lib = AfxGetResourceLibrary();
    int count = 0;
    const lumbrares::MenuItem* items = lib ? lib->Menu(resId, &count) : nullptr;
    QMenuBar* bar = menuBar();
    bar->clear();
    // Recorded even when the resource has no menu, so OnChildActivated does not rebuild for the
    // same id each time.
    m_nMenuShown = resId;
    QMenu* current = nullptr;
    for (int i = 0; i < count; ++i) {
        const lumbrares::MenuItem& item = items[i];
        const QString text = QString::fromUtf8(item.text ? item.text : "");
        switch (item.kind) {
        case lumbrares::MenuKind::PopupBegin:
            current = bar->addMenu(text);
            connect(current, &QMenu::aboutToShow, this, [this, menu = current] { UpdateMenu(menu); });
            break;
        case lumbrares::MenuKind::PopupEnd: current = nullptr; break;
        case lumbrares::MenuKind::Separator:
            if (current)
                current->addSeparator();
            break;
        case lumbrares::MenuKind::Item:
            if (!current)
                break;
            // The resource has a single placeholder for the recent files; it expands to one action
            // for each of the four ids, and UpdateCommandUI fills in the names.
            if (item.id == kFirstRecentFile) {
                for (UINT k = 0; k < kRecentFiles; ++k)
                    current->addAction(ActionFor(kFirstRecentFile + k, text));
                break;
            }
            // Drops the shortcut text after the tab: "Open\tCtrl+O" becomes "Open". The real
            // shortcut comes from the accelerator table below.
            current->addAction(ActionFor(item.id, text.section('\t', 0, 0)));
            break;
        }
    }
    int accelCount = 0;
    const lumbrares::Accelerator* accels = lib ? lib->Accelerators(resId, &accelCount) : nullptr;
    for (int i = 0; i < accelCount; ++i) {
        QAction* action = ActionFor(accels[i].id, QString());
        action->setShortcut(QKeySequence(QString::fromUtf8(accels[i].keys)));
        // Adding the action to the window lets its shortcut work even when no menu or toolbar
        // shows the command.
        addAction(action);
    }
}

BOOL CMDIFrameWnd::LoadFrame(UINT resId)
{
    CWinApp* app = AfxGetApp();
    setWindowTitle(QString::fromStdString(app ? app->m_pszAppName : std::string()));
    const CResourceLibrary* lib = AfxGetResourceLibrary();
    if (lib) {
        QIcon icon;
        for (int size : {16, 32, 48})
            icon.addPixmap(QPixmap::fromImage(lib->LoadIconImage(resId, size)));
        setWindowIcon(icon);
    }
    // Also the menu that OnChildActivated returns to when no child supplies its own.
    m_nResId = resId;
    BuildMenu(resId);
    // The menu follows the active document window's type.
    connect(m_wndMDIClient, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* sub) {
        OnChildActivated(sub ? dynamic_cast<CMDIChildWnd*>(sub->widget()) : nullptr);
    });
    // OnCreate runs last, with the menu and icon in place; -1 from it makes the load fail.
    return OnCreate() != -1;
}

int CMDIFrameWnd::OnCreate() { return 0; }

void CMDIFrameWnd::OnChildActivated(CMDIChildWnd* child)
{
    // A null child does not prove that no window is open, as Qt also reports null when the program
    // loses the focus. MDIGetActive then looks for the current window, so the menu does not flip
    // back.
    if (!child)
        child = dynamic_cast<CMDIChildWnd*>(MDIGetActive());
    m_pActiveChild = child;
    // A child with resource 0 uses the frame's own menu.
    const UINT menu = child && child->MenuResource() ? child->MenuResource() : m_nResId;
    if (menu != m_nMenuShown)
        BuildMenu(menu);
}

QToolBar* CMDIFrameWnd::CreateToolBar(UINT barId, UINT resId)
{
    const CResourceLibrary* lib = AfxGetResourceLibrary();
    int count = 0;
    const unsigned* ids = lib ? lib->ToolBar(resId, &count) : nullptr;
    if (!ids)
        return nullptr;
    m_pToolBar = new QToolBar(this);
    m_pToolBar->setObjectName(QString::number(barId));
    m_pToolBar->setIconSize(QSize(16, 16));
    for (int i = 0; i < count; ++i) {
        if (ids[i] == 0) {
            m_pToolBar->addSeparator();
            continue;
        }
        QAction* action = ActionFor(ids[i], QString());
        // The action is shared, so an icon it already has is kept.
        if (action->icon().isNull())
            action->setIcon(QIcon(QPixmap::fromImage(lib->ToolBarButton(ids[i], 16))));
        // An action first made here has no text yet and takes its tool tip.
        if (action->text().isEmpty())
            action->setText(action->toolTip());
        m_pToolBar->addAction(action);
    }
    addToolBar(Qt::TopToolBarArea, m_pToolBar);
    return m_pToolBar;
}

QStatusBar* CMDIFrameWnd::CreateStatusBar(UINT barId, const UINT* indicators, int count)
{
    m_pStatusBar = new QStatusBar(this);
    m_pStatusBar->setObjectName(QString::number(barId));
    for (int i = 0; i < count; ++i) {
        // QStatusBar has its own message area, so a zero indicator needs no widget.
        if (indicators[i] == 0)
            continue;  // the message pane
        auto* pane = new QLabel(QString::fromStdString(AfxLoadString(indicators[i])), m_pStatusBar);
        pane->setObjectName(QString::number(indicators[i]));
        pane->setEnabled(false);
        m_pStatusBar->addPermanentWidget(pane);
    }
    setStatusBar(m_pStatusBar);
    m_pStatusBar->showMessage(QString::fromStdString(AfxLoadString(57345)));
    return m_pStatusBar;
}

QWidget* CMDIFrameWnd::MDIGetActive() const
{
    // The current window also while the program itself is not the active one.
    QMdiSubWindow* sub = m_wndMDIClient->activeSubWindow();
    if (!sub)
        sub = m_wndMDIClient->currentSubWindow();
    // A hidden subwindow does not count, such as one that LoadFrame has made but nobody has shown.
    // The fallback is the child last recorded by OnChildActivated.
    if (sub && sub->isVisible())
        return sub->widget();
    return m_pActiveChild && m_pActiveChild->isVisible() ? m_pActiveChild.data() : nullptr;
}

// The first target that handles the message ends the route, so a child can override a command of
// the frame, and the frame one of the application.
BOOL CMDIFrameWnd::OnCmdMsg(UINT id, int code, CCmdUI* ui)
{
    if (auto* child = dynamic_cast<CCmdTarget*>(MDIGetActive()))
        if (child->OnCmdMsg(id, code, ui))
            return TRUE;
    if (CCmdTarget::OnCmdMsg(id, code, ui))
        return TRUE;
    CWinApp* app = AfxGetApp();
    return app ? app->OnCmdMsg(id, code, ui) : FALSE;
}

// Follows the same order as OnCmdMsg, so a command counts as handled here when some target on its
// route has a handler.
BOOL CMDIFrameWnd::HasCommandHandler(UINT id) const
{
    if (auto* child = dynamic_cast<CCmdTarget*>(MDIGetActive()))
        if (child->HasCommandHandler(id))
            return TRUE;
    if (CCmdTarget::HasCommandHandler(id))
        return TRUE;
    CWinApp* app = AfxGetApp();
    return app ? app->HasCommandHandler(id) : FALSE;
}

void CMDIFrameWnd::SendCommand(UINT id)
{
    // Actions are triggered from Qt's event loop, which an exception must not cross. The
    // application reports the error; without one it is released here.
    try {
        OnCmdMsg(id, CN_COMMAND, nullptr);
    } catch (CException* e) {
        if (CWinApp* app = AfxGetApp())
            app->HandleWndProcException(e, WM_COMMAND);
        else
            e->Delete();
    }
}

void CMDIFrameWnd::UpdateCommandUI()
{
    CWinApp* app = AfxGetApp();
    for (auto& [id, action] : m_actions) {
        if (id >= kFirstRecentFile && id < kFirstRecentFile + kRecentFiles) {
            const UINT i = id - kFirstRecentFile;
            const bool has = app && i < app->RecentFiles().size();
            // With an empty list the first entry stays visible but disabled as a placeholder,
            // while the other three are hidden.
            action->setVisible(has || i == 0);
            action->setEnabled(has);
            // The first path /tmp/report.txt shows as "&1 report.txt".
            action->setText(has ? QString("&%1 %2").arg(i + 1).arg(
                                      QFileInfo(QString::fromStdString(app->RecentFiles()[i])).fileName())
                                : tr("Recent File"));
            continue;
        }
        CCmdUI ui(id, action);
        // A handler that set the enabled state decides it. In all other cases the action is
        // enabled exactly when the route has a command handler for it.
        if (!OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &ui) || !ui.m_bEnableChanged)
            if (!ui.m_bEnableChanged)
                action->setEnabled(HasCommandHandler(id));
    }
}

QSize CMDIFrameWnd::DefaultChildSize() const
{
    const QSize client = m_wndMDIClient->viewport()->size();
    const int room = CascadeSteps(m_wndMDIClient) * CascadeStep(m_wndMDIClient);
    // Leaves room for the whole cascade, but keeps at least half of each side. A client area of
    // 900 x 600 with 7 steps of 28 leaves 196 free and gives 704 x 404.
    return QSize(std::max(client.width() - room, client.width() / 2), std::max(client.height() - room, client.height() / 2));
}

QPoint CMDIFrameWnd::NextCascadePosition() const
{
    int open = 0;
    for (QMdiSubWindow* sub : m_wndMDIClient->subWindowList())
        if (sub->isVisible())
            ++open;
    const int step = CascadeStep(m_wndMDIClient);
    // Wraps after the last step: with 7 steps of 28, seven visible windows give 196 and eight give
    // 0 again. At 196 a window of the default size just reaches the client area's edge.
    const int at = step * (open % (CascadeSteps(m_wndMDIClient) + 1));
    return QPoint(at, at);
}

// Lists the open windows at the end of the menu. Entries of the previous run carry the
// windowListEntry property and are removed first, or they would pile up at each opening.
void CMDIFrameWnd::UpdateWindowList(QMenu* menu)
{
    for (QAction* item : menu->actions())
        if (item->property("windowListEntry").toBool()) {
            menu->removeAction(item);
            item->deleteLater();
        }
    QList<QMdiSubWindow*> open;
    for (QMdiSubWindow* sub : m_wndMDIClient->subWindowList())
        if (sub->isVisible() || sub->isMinimized())
            open << sub;
    if (open.isEmpty())
        return;
    QAction* separator = menu->addSeparator();
    separator->setProperty("windowListEntry", true);
    QMdiSubWindow* active = m_wndMDIClient->activeSubWindow() ? m_wndMDIClient->activeSubWindow()
                                                              : m_wndMDIClient->currentSubWindow();
    for (int i = 0; i < open.size() && i < kListedWindows; ++i) {
        QMdiSubWindow* sub = open[i];
        QString title = sub->windowTitle();
        // A doubled ampersand is shown as one; "R&D" would otherwise lose it to a mnemonic.
        title.replace('&', "&&");
        auto* item = menu->addAction(QString("&%1 %2").arg(i + 1).arg(title));
        item->setProperty("windowListEntry", true);
        item->setObjectName(QString("window%1").arg(i + 1));
        item->setCheckable(true);
        item->setChecked(sub == active);
        // The entry outlives its menu's opening, so the window may be gone when it is triggered;
        // QPointer is null then.
        connect(item, &QAction::triggered, this, [this, target = QPointer<QMdiSubWindow>(sub)] {
            if (!target)
                return;
            if (target->isMinimized())
                target->showNormal();
            m_wndMDIClient->setActiveSubWindow(target);
        });
    }
}

void CMDIFrameWnd::UpdateMenu(QMenu* menu)
{
    // The states are refreshed even for a null menu, which has no window list to look for.
    UpdateCommandUI();
    if (!menu)
        return;
    for (QAction* item : menu->actions()) {
        bool numbered = false;
        const UINT id = item->objectName().toUInt(&numbered);
        if (numbered && id >= kFirstWindowCommand && id <= kLastWindowCommand) {
            UpdateWindowList(menu);
            // One match is enough, and the list has just changed the menu's actions. Window
            // entries are named like "window1", which is no number, so they do not match.
            return;
        }
    }
}

void CMDIFrameWnd::UpdateRecentFiles(QMenu*) {}

void CMDIFrameWnd::OnClose()
{
    CWinApp* app = AfxGetApp();
    // The answer goes to closeEvent through m_bCloseAccepted; without an application there is
    // nothing to save and the close is accepted.
    m_bCloseAccepted = !app || app->SaveAllModified();
}

void CMDIFrameWnd::closeEvent(QCloseEvent* event)
{
    // Reset first, so the window stays open unless OnClose accepts this very close.
    m_bCloseAccepted = false;
    OnClose();
    event->setAccepted(m_bCloseAccepted);
}
