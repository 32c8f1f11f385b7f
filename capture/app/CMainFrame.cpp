/*
 * Runs the main window around one document and one view. The rows of a single command table become
 * QActions, which feed the menus, the tool bar and the keyboard shortcuts alike. A triggered
 * action goes to RunCommand, which recomputes what is enabled, handles exit and the two bar
 * toggles itself and passes the rest to the view. Status setters write the panes, keeping the text
 * or camera values that must be shown again later. Closing is put off while a camera call runs,
 * and CameraCallEnded then takes it up again.
 */
#include "app/CMainFrame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <optional>

#include "FormsRuntime.h"
#include "StringTable.h"
#include "app/CKorTakeDoc.h"
#include "app/CKorTakeView.h"
#include "app/CSeriesPicture.h"
#include "app/DravikCommands.h"
#include "app/ShowHelp.h"
#include "errors/ReportError.h"

namespace dravik {

namespace {

// The condition under which UpdateCommands enables a command. kCamera needs a camera and no call
// in progress, kIdle only the latter; kSeries needs at least one picture.
enum Rule { kAlways, kCamera, kSeries, kZoom, kBack, kForward, kIdle };

// One row per command. The key text after the tab in text has no effect, because CreateCommands
// cuts it off; the working shortcuts come from keys alone, where an empty string means none.
struct CommandInfo {
    int id;
    const char* text;  // menu text; "\t" starts the key text
    const char* keys;  // Qt key sequences, ";" between several
    Rule rule;
    QStyle::StandardPixmap icon;
};

// Marks a row without an icon. SP_CustomBase is where Qt's range for custom style pixmaps starts,
// so it cannot collide with one of the standard icons used in the table.
constexpr QStyle::StandardPixmap kNoIcon = QStyle::SP_CustomBase;

// UpdateCommands looks up an action for each row and CreateMenus looks up rows by number, both
// with at(), which throws on a missing entry. A command used in a menu or on the tool bar must
// therefore have a row here.
const CommandInfo kCommands[] = {
    {ID_TAKE_PICTURE, "&Take Picture\tCtrl+T", "Ctrl+T", kCamera, QStyle::SP_DialogApplyButton},
    {ID_AUTO_TAKE, "&Auto Take Pictures...", "", kCamera, kNoIcon},
    {ID_CANCEL_SERIES, "&Cancel Series\tCtrl+X", "Ctrl+X;Del", kSeries, QStyle::SP_DialogDiscardButton},
    {ID_SAVE, "&Save\tCtrl+S", "Ctrl+S", kSeries, QStyle::SP_DialogSaveButton},
    {ID_DOWNLOAD_ALL, "&Download All Pictures...", "", kCamera, kNoIcon},
    {ID_SAVE_CAPTURE_SETTINGS, "Sa&ve Capture Settings...", "", kCamera, kNoIcon},
    {ID_LOAD_CAPTURE_SETTINGS, "&Load Capture Settings...", "", kCamera, kNoIcon},
    {ID_SELECT_CAMERA_TYPE, "S&elect Camera Type...", "", kIdle, kNoIcon},
    {ID_DETECT_CAPABILITIES, "Detect Camera Capa&bilities...", "", kCamera, kNoIcon},
    {ID_APP_EXIT, "E&xit", "", kAlways, kNoIcon},
    {ID_EDIT_COPY, "&Copy\tCtrl+C", "Ctrl+C;Ctrl+Ins", kSeries, kNoIcon},
    {ID_DELETE, "&Delete\tBackspace", "Backspace", kSeries, QStyle::SP_TrashIcon},
    {ID_CAPTURE_PROPERTIES, "Capture &Properties...", "", kCamera, QStyle::SP_FileDialogDetailedView},
    {ID_ADJUST_FOCUS, "Adjust &Focus...", "", kCamera, QStyle::SP_FileDialogContentsView},
    {ID_OPTICAL_ZOOM, "Adjust Optical &Zoom...", "", kCamera, QStyle::SP_FileDialogListView},
    {ID_CAMERA_INFO, "Camera I&nfo...", "", kCamera, QStyle::SP_MessageBoxInformation},
    {ID_ROTATE_CLOCKWISE, "Rotate C&lockwise\tCtrl+E", "Ctrl+E", kSeries, QStyle::SP_BrowserReload},
    {ID_ROTATE_COUNTERCLOCKWISE, "Rotate C&ounterclockwise\tCtrl+W", "Ctrl+W", kSeries, QStyle::SP_MediaSeekBackward},
    {ID_VIEW_TOOLBAR, "&Toolbar", "", kAlways, kNoIcon},
    {ID_VIEW_STATUS_BAR, "&Status Bar", "", kAlways, kNoIcon},
    {ID_ZOOM_100, "Zoom Image &100%", "", kZoom, kNoIcon},
    {ID_ZOOM_50, "Zoom Image &50%", "", kZoom, kNoIcon},
    {ID_ZOOM_25, "Zoom Image &25%", "", kZoom, kNoIcon},
    {ID_LCD_ON, "LCD &On\tCtrl+L", "Ctrl+L", kCamera, kNoIcon},
    {ID_LCD_OFF, "LCD &Off\tCtrl+Shift+L", "Ctrl+Shift+L", kCamera, kNoIcon},
    {ID_LCD_BRIGHTNESS, "LCD Brightness...", "", kCamera, kNoIcon},
    {ID_BACK, "<< Back", "Left", kBack, QStyle::SP_ArrowBack},
    {ID_FORWARD, "Forward >>", "Right", kForward, QStyle::SP_ArrowForward},
    {ID_APP_ABOUT, "&About Dravik...", "", kAlways, kNoIcon},
    {ID_NOTICE, "To owners of QuarnelZ/SevrinZ...", "", kAlways, kNoIcon},
    {ID_HELP_MANUAL, "&Help", "", kAlways, QStyle::SP_DialogHelpButton},
    {ID_AUTO_FOCUS, "&Auto Focus", "", kCamera, kNoIcon},
    {ID_MACRO_FOCUS, "&Macro Focus", "", kCamera, kNoIcon},
    {ID_TEST_CENTER, "Test Center", "", kCamera, kNoIcon},
};

// The standard prompts of the framework's own commands.
const std::map<int, const char*> kStandardPrompts = {
    {ID_APP_EXIT, "Quit the application; prompts to save documents\nExit"},
    {ID_EDIT_COPY, "Copy the selection and put it on the Clipboard\nCopy"},
    {ID_VIEW_TOOLBAR, "Show or hide the toolbar\nToggle ToolBar"},
    {ID_VIEW_STATUS_BAR, "Show or hide the status bar\nToggle StatusBar"},
    {ID_APP_ABOUT, "Display program information, version number and copyright\nAbout"},
};

// The table is read from the program file once, on first use. If that fails an empty table is
// kept, and Prompt falls back on kStandardPrompts.
const zel::StringTable& Strings() {
    static const zel::StringTable table = zel::StringTable::loadFromFile(zel::programFile()).value_or(zel::StringTable());
    return table;
}

}  // namespace

// The order matters: document and view need each other, so the view is built on the document and
// then handed back through SetView. Menus and tool bar look up actions that CreateCommands has
// stored. The panes must exist before OnNewDocument, because the status setters use the labels
// without a null check.
CMainFrame::CMainFrame() {
    setObjectName(QStringLiteral("CMainFrame"));
    m_doc = new CKorTakeDoc(this);
    m_view = new CKorTakeView(m_doc, this);
    m_doc->SetView(m_view);
    setCentralWidget(m_view);
    CreateCommands();
    CreateMenus();
    CreateToolBar();
    CreateStatusBar();
    setAcceptDrops(true);
    // Alt+? reaches the window whichever of its widgets has the focus.
    qApp->installEventFilter(this);
    SetErrorReportOwner(this);
    m_doc->OnNewDocument();
    SetDocumentTitle(m_doc->GetTitle());
    resize(900, 700);
    UpdateCommands();
}

// The application object outlives this window, so the filter and the error report owner must not
// keep pointing at it.
CMainFrame::~CMainFrame() {
    SetErrorReportOwner(nullptr);
    qApp->removeEventFilter(this);
}

// A prompt holds two texts split by a newline: the status line first, the tool tip after it. "Show
// or hide the toolbar\nToggle ToolBar" gives "Toggle ToolBar" as the tip. Without a newline the
// whole text is the status line and the tip is empty; an unknown command gives two empty texts.
QString CMainFrame::Prompt(int command, bool toolTip) const {
    std::string text;
    if (auto found = Strings().find(command))
        text = *found;
    else if (auto it = kStandardPrompts.find(command); it != kStandardPrompts.end())
        text = it->second;
    const std::size_t newline = text.find('\n');
    if (toolTip) return newline == std::string::npos ? QString() : QString::fromStdString(text.substr(newline + 1));
    return QString::fromStdString(text.substr(0, newline));
}

void CMainFrame::CreateCommands() {
    for (const CommandInfo& c : kCommands) {
        QString text = QString::fromUtf8(c.text);
        // "&Take Picture\tCtrl+T" is cut to "&Take Picture", since Qt adds the key text to the
        // menu item from the action's shortcut.
        text = text.left(text.indexOf('\t') < 0 ? text.size() : text.indexOf('\t'));
        auto* action = new QAction(text, this);
        action->setObjectName(QString::number(c.id));
        QList<QKeySequence> keys;
        // "Ctrl+X;Del" yields two sequences for one action. SkipEmptyParts makes an empty string
        // yield none instead of one empty shortcut.
        for (const QString& k : QString::fromUtf8(c.keys).split(';', Qt::SkipEmptyParts)) keys << QKeySequence(k);
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        action->setStatusTip(Prompt(c.id, false));
        const QString tip = Prompt(c.id, true);
        // Left unset, the tool tip is derived by Qt from the action's text, which is better than
        // an empty one.
        if (!tip.isEmpty()) action->setToolTip(tip);
        if (c.icon != kNoIcon) action->setIcon(style()->standardIcon(c.icon));
        // Clicking a checkable action flips its check mark at once. UpdateCommands, run at the end
        // of RunCommand, sets the mark again from the real zoom or visibility.
        if (c.rule == kZoom || c.id == ID_VIEW_TOOLBAR || c.id == ID_VIEW_STATUS_BAR) action->setCheckable(true);
        const int id = c.id;
        connect(action, &QAction::triggered, this, [this, id] { RunCommand(id); });
        addAction(action);  // keys work wherever the focus is in the window
        m_actions[c.id] = action;
    }
}

void CMainFrame::CreateMenus() {
    auto add = [this](QMenu* menu, std::initializer_list<int> ids) {
        for (int id : ids) {
            if (id == 0)
                menu->addSeparator();
            else
                menu->addAction(m_actions.at(id));
        }
        // Enabled states are refreshed just before a menu opens, so changes that did not call
        // UpdateCommands themselves still show. In the id lists 0 stands for a separator.
        connect(menu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommands);
    };
    add(menuBar()->addMenu(QStringLiteral("&File")),
        {ID_TAKE_PICTURE, ID_AUTO_TAKE, 0, ID_CANCEL_SERIES, 0, ID_SAVE, ID_DOWNLOAD_ALL, 0, ID_SAVE_CAPTURE_SETTINGS,
         ID_LOAD_CAPTURE_SETTINGS, 0, ID_SELECT_CAMERA_TYPE, ID_DETECT_CAPABILITIES, 0, ID_APP_EXIT});
    add(menuBar()->addMenu(QStringLiteral("&Edit")),
        {ID_EDIT_COPY, ID_DELETE, 0, ID_CAPTURE_PROPERTIES, ID_ADJUST_FOCUS, ID_OPTICAL_ZOOM, ID_CAMERA_INFO, 0,
         ID_ROTATE_CLOCKWISE, ID_ROTATE_COUNTERCLOCKWISE});
    add(menuBar()->addMenu(QStringLiteral("&View")),
        {ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR, 0, ID_ZOOM_100, ID_ZOOM_50, ID_ZOOM_25, 0, ID_LCD_ON, ID_LCD_OFF,
         ID_LCD_BRIGHTNESS, 0, ID_BACK, ID_FORWARD});
    add(menuBar()->addMenu(QStringLiteral("&Help")), {ID_APP_ABOUT, ID_NOTICE, ID_HELP_MANUAL});
}

void CMainFrame::CreateToolBar() {
    m_toolBar = new QToolBar(QStringLiteral("Standard"), this);
    m_toolBar->setObjectName(QStringLiteral("128"));
    m_toolBar->setIconSize(QSize(16, 15));
    m_toolBar->setAllowedAreas(Qt::AllToolBarAreas);
    for (int id : std::initializer_list<int>{ID_TAKE_PICTURE, 0, ID_SAVE, 0, ID_CAPTURE_PROPERTIES, ID_ADJUST_FOCUS, ID_OPTICAL_ZOOM, ID_CAMERA_INFO, 0,
                   ID_BACK, ID_FORWARD, ID_DELETE, ID_CANCEL_SERIES, 0, ID_ROTATE_COUNTERCLOCKWISE, ID_ROTATE_CLOCKWISE, 0,
                   ID_HELP_MANUAL}) {
        if (id == 0)
            m_toolBar->addSeparator();
        else
            m_toolBar->addAction(m_actions.at(id));
    }
    addToolBar(Qt::TopToolBarArea, m_toolBar);
}

void CMainFrame::CreateStatusBar() {
    // The panes' widths, or wider where this desktop's font needs more for the longest text.
    static const int widths[] = {0, 80, 80, 130, 80};
    static const char* const longest[] = {"", "Loading: 100%", "Picture 88 of 88", " F=8888; Z=888; LCD=OFF", " Battery: 100%"};
    for (int i = 0; i < 5; ++i) {
        m_panes[i] = new QLabel(this);
        m_panes[i]->setObjectName(QStringLiteral("pane%1").arg(i));
        if (i == 0) {
            statusBar()->addWidget(m_panes[i], 1);
        } else {
            // The extra 12 pixels leave room around the text. If the longest text measures 75
            // pixels, the pane gets 87 rather than its nominal 80; at 60 it needs 72 and stays at
            // 80. Fixing the width keeps the panes from shifting as their texts change.
            m_panes[i]->setFixedWidth(
                std::max(widths[i], m_panes[i]->fontMetrics().horizontalAdvance(QString::fromUtf8(longest[i])) + 12));
            m_panes[i]->setFrameShape(QFrame::Panel);
            m_panes[i]->setFrameShadow(QFrame::Sunken);
            statusBar()->addPermanentWidget(m_panes[i]);
        }
    }
    statusBar()->setSizeGripEnabled(true);
}

// Returns null for a number without an action, which RunCommand treats as a refusal.
QAction* CMainFrame::Action(int command) const {
    auto it = m_actions.find(command);
    return it == m_actions.end() ? nullptr : it->second;
}

QString CMainFrame::PaneText(int pane) const { return pane >= 0 && pane < 5 ? m_panes[pane]->text() : QString(); }

// The text is also kept in m_status, because a menu prompt may overwrite pane 0 and event() then
// has to restore it. repaint() draws immediately, so the text appears even if the caller goes on
// to block the event loop.
void CMainFrame::SetStatusText(const std::string& text) {
    m_status = text;
    m_panes[0]->setText(QString::fromStdString(text));
    m_panes[0]->repaint();
}

void CMainFrame::SetLoadingStatus(int percent) {
    m_panes[1]->setText(percent < 0 ? QString() : QString::asprintf("Loading: %d%%", percent));
    m_panes[1]->repaint();
}

void CMainFrame::SetPictureCounter(int number, int total) {
    m_panes[2]->setText(total == 0 ? QString() : QString::asprintf("Picture %d of %d", number, total));
}

void CMainFrame::SetBatteryStatus(int percent) { m_panes[4]->setText(QString::asprintf(" Battery: %d%%", percent)); }

// Auto and macro share m_focus with real positions by using the negative values -1 and -2. Passing
// redraw as false lets a caller change several values and draw pane 3 once at the end.
void CMainFrame::SetFocusStatus(int mode, int position, bool redraw) {
    if (mode == 1)
        m_focus = -1;
    else if (mode == 2)
        m_focus = -2;
    else if (mode == 3)
        m_focus = position;
    if (redraw) UpdateCameraStatus();
}

void CMainFrame::SetZoomStatus(int zoom, bool redraw) {
    m_zoom = zoom;
    if (redraw) UpdateCameraStatus();
}

void CMainFrame::SetLcdStatus(bool on, bool redraw) {
    m_lcd = on;
    if (redraw) UpdateCameraStatus();
}

// Focus 120, zoom 40 and the display on give " F=120; Z=40; LCD=ON"; a stored focus of -1 shows as
// F=A and -2 as F=M.
void CMainFrame::UpdateCameraStatus() {
    const QString focus = m_focus == -1 ? QStringLiteral("A") : m_focus == -2 ? QStringLiteral("M") : QString::number(m_focus);
    m_panes[3]->setText(QStringLiteral(" F=%1; Z=%2; LCD=%3").arg(focus).arg(m_zoom).arg(m_lcd ? "ON" : "OFF"));
}

void CMainFrame::SetDocumentTitle(const std::string& title) {
    setWindowTitle(QString::fromStdString(title) + QStringLiteral(" - Dravik"));
}

// Recomputes each action from the document and view as they are now, without remembering earlier
// states, so it can be called at any time. The null check covers calls made before the constructor
// has created both.
void CMainFrame::UpdateCommands() {
    if (!m_doc || !m_view) return;
    const bool idle = !m_doc->InCameraCall();
    const bool camera = m_doc->GetCamera() != nullptr && idle;
    const int count = static_cast<int>(m_doc->Series().size());
    const int index = m_view->GetCurrentIndex();
    // The index may be -1 or lie beyond a series that has shrunk; current is then null and no zoom
    // entry is checked.
    CSeriesPicture* current = index >= 0 && index < count ? m_doc->Series()[index] : nullptr;
    for (const CommandInfo& c : kCommands) {
        QAction* action = m_actions.at(c.id);
        bool enabled = true;
        switch (c.rule) {
        case kAlways: enabled = true; break;
        case kIdle: enabled = idle; break;
        case kCamera: enabled = camera; break;
        case kSeries: enabled = count > 0; break;
        // With three pictures and index 2, Back is enabled and Forward is not, as 2 < 2 fails. A
        // single picture disables both.
        case kBack: enabled = count >= 2 && index > 0; break;
        case kForward: enabled = count >= 2 && index < count - 1; break;
        case kZoom: {
            // The zoom entries map to reductions 1, 2 and 4. The one the picture is already shown
            // at is checked and disabled, so choosing it again does nothing.
            const int reduction = c.id == ID_ZOOM_100 ? 1 : c.id == ID_ZOOM_50 ? 2 : 4;
            const bool shownAt = current && current->GetReduction() == reduction;
            enabled = count > 0 && !shownAt;
            action->setChecked(shownAt);
            break;
        }
        }
        action->setEnabled(enabled);
    }
    m_actions.at(ID_VIEW_TOOLBAR)->setChecked(m_toolBar && m_toolBar->isVisible());
    m_actions.at(ID_VIEW_STATUS_BAR)->setChecked(statusBar()->isVisible());
}

bool CMainFrame::RunCommand(int command) {
    // Refreshing first means the test below uses the present state, not what was true when a menu
    // was last opened. The second refresh, after the command, picks up what it changed.
    UpdateCommands();
    QAction* action = Action(command);
    if (!action || !action->isEnabled()) return false;
    switch (command) {
    case ID_APP_EXIT:
        close();
        break;
    case ID_VIEW_TOOLBAR:
        m_toolBar->setVisible(!m_toolBar->isVisible());
        break;
    case ID_VIEW_STATUS_BAR:
        statusBar()->setVisible(!statusBar()->isVisible());
        break;
    default:
        m_view->OnCommand(command);
        break;
    }
    UpdateCommands();
    return true;
}

void CMainFrame::CameraCallEnded() {
    UpdateCommands();
    if (m_closePending) {
        m_closePending = false;
        // The close is posted instead of called directly, so the code that ended the camera call
        // can return before the window is torn down. Clearing m_closePending first keeps a later
        // call from closing the window again if the user answers No.
        QTimer::singleShot(0, this, [this] { close(); });
    }
}

bool CMainFrame::event(QEvent* event) {
    if (event->type() == QEvent::StatusTip) {
        // Menu prompts show in pane 0 while the pointer is on a command; then the program's
        // own text comes back.
        const QString tip = static_cast<QStatusTipEvent*>(event)->tip();
        // An empty tip arrives when the pointer leaves a command, and brings back the text last
        // given to SetStatusText.
        m_panes[0]->setText(tip.isEmpty() ? QString::fromStdString(m_status) : tip);
        return true;
    }
    return QMainWindow::event(event);
}

// The filter is installed on the whole application, so it must pick out widgets whose top window
// is this one; dialogs with their own window keep their keys. The isWidgetType test also makes the
// cast to QWidget valid.
bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    // Alt+? is the character "?" typed with Alt, whatever key gives it.
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->modifiers() & Qt::AltModifier) && (key->text() == QStringLiteral("?") || key->key() == Qt::Key_Question)) {
            // One keystroke can arrive first as ShortcutOverride and then as KeyPress. Accepting
            // the first stops Qt from using it as a shortcut, and running the command only on the
            // second avoids running it twice.
            if (event->type() == QEvent::KeyPress) RunCommand(ID_TEST_CENTER);
            event->accept();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // A further close event after the teardown has begun is accepted at once, so neither the
    // question nor the teardown below is repeated.
    if (m_closing) {
        event->accept();
        return;
    }
    if (m_doc->InCameraCall()) {
        // A camera call is still running under this one: the window closes once it ends.
        m_closePending = true;
        event->ignore();
        return;
    }
    if (const int unsaved = m_doc->UnsavedCount(); unsaved > 0) {
        const QString text = QStringLiteral("%1 picture(s) of the series were not saved. They are no longer on the camera.\n"
                                            "Exit and lose them?")
                                 .arg(unsaved);
        // No is the default button: a stray Enter keeps the window and the pictures.
        if (zel::forms::messageBox(text, QStringLiteral("Dravik"), 4 | 48 | 0x100, this) != 6) {
            event->ignore();
            return;
        }
    }
    // The flag is set before the teardown so that a close event raised during it takes the early
    // exit above. The view goes before the document it works on.
    m_closing = true;
    m_view->OnDestroy();
    m_doc->OnCloseDocument();
    CHtmlHelpOwner::CloseAll();
    event->accept();
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
    // Any URL is accepted at this point; dropEvent sorts out those that are not local files.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event) {
    for (const QUrl& url : event->mimeData()->urls()) {
        if (!url.isLocalFile()) continue;
        const std::string path = url.toLocalFile().toStdString();
        // Several files are opened in turn. The title changes only for a file that opened while a
        // camera is present, so the last such file names the window.
        if (m_doc->OnOpenDocument(path) && m_doc->GetCamera())
            SetDocumentTitle(url.fileName().toStdString());
    }
    event->acceptProposedAction();
    UpdateCommands();
}

}  // namespace dravik
