/*
 * Translates between Qt widgets and a forms model of typed controls, captions, tags and twips, and
 * puts up the modal boxes. typeName() is the hub: controls() uses it to decide where the walk down
 * the widget tree stops, and the element functions use it to recognise cool bars and list views,
 * which they do not tell by Qt class. Sizes and positions pass through twipsPerPixelX/Y on the way
 * in and out, and normalRect() and moveWindow() add and remove the same frame margins. The only
 * state kept here is the three hooks; everything else lives in the Qt objects, partly as dynamic
 * properties. Message boxes and folder choices try their hook first, then the unattended answer,
 * and only then open a real dialog.
 */
#include "FormsRuntime.h"

#include <sys/mman.h>

#include "ScriptedAnswers.h"
#include "UnattendedAnswers.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTextEdit>
#include <QToolBar>
#include <QTreeView>
#include <QTreeWidget>
#include <QWindow>

#include <algorithm>
#include <cstdio>

namespace zel::forms {
namespace {

// Falls back from the widget to the primary screen and then to 96, so a conversion works without a
// widget and even without a screen, and never divides by zero for lack of one.
double dpiX(const QWidget* w) {
    if (w) return w->logicalDpiX();
    if (auto* s = QGuiApplication::primaryScreen()) return s->logicalDotsPerInchX();
    return 96.0;
}
double dpiY(const QWidget* w) {
    if (w) return w->logicalDpiY();
    if (auto* s = QGuiApplication::primaryScreen()) return s->logicalDotsPerInchY();
    return 96.0;
}

// Controls whose children are their own parts, not controls of the window.
bool isLeaf(const std::string& type) {
    // Matched against typeName(), so a "zelType" override also decides whether collect() looks
    // inside a widget. "Frame" and "SSTab" are absent because they hold controls of their own.
    static const char* leaves[] = {"Label", "CommandButton", "TextBox", "CheckBox", "OptionButton",
                                   "ListView", "ListBox", "ComboBox", "TabStrip", "Toolbar",
                                   "ProgressBar", "Slider", "StatusBar", "CoolBar", "Menu"};
    for (auto* l : leaves)
        if (type == l) return true;
    return false;
}

// Qt names its own helper widgets with the prefix "qt_", for example the viewport of a scroll
// area.
bool isInternal(const QObject* o) { return o->objectName().startsWith("qt_"); }

// Walks depth first and lists a widget before its descendants. A widget that is not listed itself,
// being unnamed or internal, is still searched, so controls inside layout containers are found.
void collect(QObject* parent, std::vector<QObject*>& out) {
    for (QObject* child : parent->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        // A dialog parented to this window is a window in its own right; its controls must not be
        // mixed with the ones collected here.
        if (!w || w->isWindow()) continue;
        if (qobject_cast<QMenuBar*>(w)) continue;      // its items are listed as menus
        // The bar inside a QTabWidget is part of that control and its tabs are reached through
        // elements(). A free-standing QTabBar is listed.
        if (qobject_cast<QTabBar*>(w) && qobject_cast<QTabWidget*>(parent)) continue;
        std::string type = typeName(w);
        // Unnamed widgets are layout containers (a central widget, a tab page), not controls.
        if (!isInternal(w) && !w->objectName().isEmpty()) out.push_back(w);
        if (!isLeaf(type)) collect(w, out);
    }
}

// An item that opens a submenu comes directly before the items of that submenu. Items are listed
// even without an object name, unlike the widgets in collect().
void collectMenu(QMenu* menu, std::vector<QObject*>& out) {
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) continue;
        out.push_back(a);
        if (a->menu()) collectMenu(a->menu(), out);
    }
}

QString text(const QObject* o, const char* prop) {
    QVariant v = o->property(prop);
    return v.isValid() ? v.toString() : QString();
}

// The three hooks are function-local statics, created on first use, so a hook can be set during
// static initialisation of another unit. The reference lets callers test the hook, call it or
// replace it.
MessageBoxHook& messageBoxHook() { static MessageBoxHook h; return h; }
BeepHook& beepHook() { static BeepHook h; return h; }
FolderHook& folderHook() { static FolderHook h; return h; }

// Separators do not count, so an element index is a position among the real buttons: for New,
// separator, Open the index of Open is 1, not 2. Every function that takes an Element of a toolbar
// must index through this list.
std::vector<QAction*> toolbarButtons(QToolBar* tb) {
    std::vector<QAction*> out;
    for (QAction* a : tb->actions())
        if (!a->isSeparator()) out.push_back(a);
    return out;
}

// A cool bar has no Qt class of its own here; each child widget is a band, and its position in
// children() is the element index.
std::vector<QWidget*> bands(QObject* coolBar) {
    std::vector<QWidget*> out;
    for (QObject* c : coolBar->children())
        if (auto* w = qobject_cast<QWidget*>(c); w && !isInternal(w)) out.push_back(w);
    return out;
}

// Null for an object that is no item view and for a view without a model; callers test for both at
// once.
QAbstractItemModel* headerModel(QObject* lv) {
    if (auto* v = qobject_cast<QAbstractItemView*>(lv)) return v->model();
    return nullptr;
}

} // namespace

// A twip is 1/1440 inch: at 96 dpi a pixel is 15 twips, at 144 dpi it is 10.
double twipsPerPixelX(const QWidget* w) { return 1440.0 / dpiX(w); }
double twipsPerPixelY(const QWidget* w) { return 1440.0 / dpiY(w); }

// The override is asked first, then the Qt classes. The casts accept subclasses, so QTreeWidget
// and QTableWidget count as "ListView" through their view base classes.
std::string typeName(const QObject* o) {
    QVariant t = o->property("zelType");
    if (t.isValid() && !t.toString().isEmpty()) return t.toString().toStdString();
    if (qobject_cast<const QLabel*>(o)) return "Label";
    if (qobject_cast<const QGroupBox*>(o)) return "Frame";
    if (qobject_cast<const QRadioButton*>(o)) return "OptionButton";
    if (qobject_cast<const QCheckBox*>(o)) return "CheckBox";
    if (qobject_cast<const QPushButton*>(o)) return "CommandButton";
    if (qobject_cast<const QLineEdit*>(o) || qobject_cast<const QTextEdit*>(o) ||
        qobject_cast<const QPlainTextEdit*>(o))
        return "TextBox";
    if (qobject_cast<const QTabBar*>(o)) return "TabStrip";
    if (qobject_cast<const QTabWidget*>(o)) return "SSTab";
    if (qobject_cast<const QToolBar*>(o)) return "Toolbar";
    if (qobject_cast<const QTreeView*>(o) || qobject_cast<const QTableView*>(o)) return "ListView";
    if (qobject_cast<const QListWidget*>(o)) return "ListBox";
    if (qobject_cast<const QComboBox*>(o)) return "ComboBox";
    if (qobject_cast<const QAction*>(o) || qobject_cast<const QMenu*>(o)) return "Menu";
    if (qobject_cast<const QProgressBar*>(o)) return "ProgressBar";
    if (qobject_cast<const QSlider*>(o)) return "Slider";
    if (qobject_cast<const QStatusBar*>(o)) return "StatusBar";
    // Any other class answers its own name without one leading Q: a QSpinBox becomes "SpinBox",
    // while a class not starting with Q keeps its full name.
    QString cls = o->metaObject()->className();
    if (cls.startsWith('Q')) cls = cls.mid(1);
    return cls.toStdString();
}

std::string objectName(const QObject* o) { return o->objectName().toStdString(); }

std::vector<QObject*> controls(QWidget* window) {
    std::vector<QObject*> out;
    collect(window, out);
    // menuWidget() only looks; menuBar() would create an empty bar on a main window that has none.
    // collect() passed over the bar, so its items are added here and appear once.
    if (auto* mw = qobject_cast<QMainWindow*>(window); mw && mw->menuWidget()) {
        if (auto* bar = qobject_cast<QMenuBar*>(mw->menuWidget())) {
            for (QAction* a : bar->actions()) {
                if (a->isSeparator()) continue;
                out.push_back(a);
                if (a->menu()) collectMenu(a->menu(), out);
            }
        }
    }
    return out;
}

// The window test must come first: a top-level widget answers its title bar text, even if it is
// also a label or a group box. setCaption() tests in the same order, so both work on the same
// text.
std::optional<QString> caption(const QObject* o) {
    if (auto* w = qobject_cast<const QWidget*>(o); w && w->isWindow()) return w->windowTitle();
    if (auto* l = qobject_cast<const QLabel*>(o)) return l->text();
    if (auto* b = qobject_cast<const QAbstractButton*>(o)) return b->text();
    if (auto* g = qobject_cast<const QGroupBox*>(o)) return g->title();
    if (auto* a = qobject_cast<const QAction*>(o)) return a->text();
    if (auto* m = qobject_cast<const QMenu*>(o)) return m->title();
    QVariant v = o->property("caption");
    if (v.isValid()) return v.toString();
    return std::nullopt;
}

bool setCaption(QObject* o, const QString& t) {
    if (auto* w = qobject_cast<QWidget*>(o); w && w->isWindow()) { w->setWindowTitle(t); return true; }
    if (auto* l = qobject_cast<QLabel*>(o)) { l->setText(t); return true; }
    if (auto* b = qobject_cast<QAbstractButton*>(o)) { b->setText(t); return true; }
    if (auto* g = qobject_cast<QGroupBox*>(o)) { g->setTitle(t); return true; }
    if (auto* a = qobject_cast<QAction*>(o)) {
        // A menu item whose caption is "-" is a separator line. It keeps no text: a style
        // would draw a separator's text as a section title.
        const auto& owners = a->associatedObjects();
        // An action can sit in several places at once. One that belongs only to a toolbar or a
        // menu bar keeps "-" as ordinary text.
        const bool inMenu = std::any_of(owners.begin(), owners.end(),
                                        [](QObject* owner) { return qobject_cast<QMenu*>(owner) != nullptr; });
        // An action with a submenu is left alone, since as a separator it could no longer open it.
        // Once converted, the item is skipped by controls(), so it cannot be reached from there
        // again to get another caption.
        if (t == QLatin1String("-") && inMenu && a->menu() == nullptr) {
            a->setText(QString());
            a->setSeparator(true);
            return true;
        }
        a->setText(t);
        return true;
    }
    if (auto* m = qobject_cast<QMenu*>(o)) { m->setTitle(t); return true; }
    // Only an existing "caption" property is written; creating one here would make every object
    // appear to have a caption.
    if (o->property("caption").isValid()) { o->setProperty("caption", t); return true; }
    return false;
}

std::optional<QString> toolTipText(const QObject* o) {
    if (auto* w = qobject_cast<const QWidget*>(o)) return w->toolTip();
    if (auto* a = qobject_cast<const QAction*>(o)) {
        // An action answers its text as tool tip when none was set; that is no tool tip.
        bool set = a->property("toolTipSet").toBool() || a->toolTip() != QString(a->text()).remove('&');
        // An empty string says that the action can have a tool tip but has none; nullopt is left
        // for objects without the property. With the text "&Open", Qt answers "Open", which equals
        // the text without its ampersand and so counts as not set.
        return set ? a->toolTip() : QString();
    }
    return std::nullopt;
}

bool setToolTipText(QObject* o, const QString& t) {
    if (auto* w = qobject_cast<QWidget*>(o)) { w->setToolTip(t); return true; }
    // The mark lets toolTipText() report a tool tip that happens to equal the action's text.
    if (auto* a = qobject_cast<QAction*>(o)) { a->setToolTip(t); a->setProperty("toolTipSet", true); return true; }
    return false;
}

QString tag(const QObject* o) { return text(o, "tag"); }
void setTag(QObject* o, const QString& t) { o->setProperty("tag", t); }

// Any control without elements gives an empty list. An Element holds a plain pointer and a
// position, so it is valid only while the control lives and its tabs, buttons, bands or columns
// are not added, removed or reordered.
std::vector<Element> elements(QObject* c) {
    std::vector<Element> out;
    int n = 0;
    if (auto* tb = qobject_cast<QTabBar*>(c)) n = tb->count();
    else if (auto* tw = qobject_cast<QTabWidget*>(c)) n = tw->count();
    else if (auto* bar = qobject_cast<QToolBar*>(c)) n = static_cast<int>(toolbarButtons(bar).size());
    else if (typeName(c) == "CoolBar") n = static_cast<int>(bands(c).size());
    else if (typeName(c) == "ListView") n = columnCount(c);
    for (int i = 0; i < n; ++i) out.push_back({c, i});
    return out;
}

// The index must be one that elements() gave for the control as it is now: the toolbar and cool
// bar branches index a freshly built vector without a range check.
std::optional<QString> elementCaption(const Element& e) {
    if (auto* tb = qobject_cast<QTabBar*>(e.owner)) return tb->tabText(e.index);
    if (auto* tw = qobject_cast<QTabWidget*>(e.owner)) return tw->tabText(e.index);
    if (auto* bar = qobject_cast<QToolBar*>(e.owner)) return toolbarButtons(bar)[e.index]->text();
    if (typeName(e.owner) == "CoolBar") return bands(e.owner)[e.index]->windowTitle();
    if (auto* m = headerModel(e.owner))
        return m->headerData(e.index, Qt::Horizontal, Qt::DisplayRole).toString();
    return std::nullopt;
}

bool setElementCaption(const Element& e, const QString& t) {
    if (auto* tb = qobject_cast<QTabBar*>(e.owner)) { tb->setTabText(e.index, t); return true; }
    if (auto* tw = qobject_cast<QTabWidget*>(e.owner)) { tw->setTabText(e.index, t); return true; }
    if (auto* bar = qobject_cast<QToolBar*>(e.owner)) { toolbarButtons(bar)[e.index]->setText(t); return true; }
    // A band's caption is kept as the window title of its widget, which Qt does not draw for a
    // child widget.
    if (typeName(e.owner) == "CoolBar") { bands(e.owner)[e.index]->setWindowTitle(t); return true; }
    // The model decides: the result is false when it does not accept header changes.
    if (auto* m = headerModel(e.owner))
        return m->setHeaderData(e.index, Qt::Horizontal, t, Qt::DisplayRole);
    return false;
}

// Bands and column headers answer nullopt here, and setElementToolTip() answers false for them.
std::optional<QString> elementToolTip(const Element& e) {
    if (auto* tb = qobject_cast<QTabBar*>(e.owner)) return tb->tabToolTip(e.index);
    if (auto* tw = qobject_cast<QTabWidget*>(e.owner)) return tw->tabToolTip(e.index);
    if (auto* bar = qobject_cast<QToolBar*>(e.owner)) return toolTipText(toolbarButtons(bar)[e.index]);
    return std::nullopt;
}

bool setElementToolTip(const Element& e, const QString& t) {
    if (auto* tb = qobject_cast<QTabBar*>(e.owner)) { tb->setTabToolTip(e.index, t); return true; }
    if (auto* tw = qobject_cast<QTabWidget*>(e.owner)) { tw->setTabToolTip(e.index, t); return true; }
    if (auto* bar = qobject_cast<QToolBar*>(e.owner)) return setToolTipText(toolbarButtons(bar)[e.index], t);
    return false;
}

// Each kind keeps its tag in a different place: a tab bar in its tab data, a tab widget as a
// property of the page, toolbars and cool bars as a property of the button or band, a list view
// under Qt::UserRole of the header. setElementTag() must write to the same places.
QString elementTag(const Element& e) {
    if (auto* tb = qobject_cast<QTabBar*>(e.owner)) return tb->tabData(e.index).toString();
    if (auto* tw = qobject_cast<QTabWidget*>(e.owner)) return text(tw->widget(e.index), "tag");
    if (auto* bar = qobject_cast<QToolBar*>(e.owner)) return tag(toolbarButtons(bar)[e.index]);
    if (typeName(e.owner) == "CoolBar") return tag(bands(e.owner)[e.index]);
    if (auto* m = headerModel(e.owner))
        return m->headerData(e.index, Qt::Horizontal, Qt::UserRole).toString();
    return {};
}

void setElementTag(const Element& e, const QString& t) {
    if (auto* tb = qobject_cast<QTabBar*>(e.owner)) tb->setTabData(e.index, t);
    else if (auto* tw = qobject_cast<QTabWidget*>(e.owner)) setTag(tw->widget(e.index), t);
    else if (auto* bar = qobject_cast<QToolBar*>(e.owner)) setTag(toolbarButtons(bar)[e.index], t);
    else if (typeName(e.owner) == "CoolBar") setTag(bands(e.owner)[e.index], t);
    else if (auto* m = headerModel(e.owner)) m->setHeaderData(e.index, Qt::Horizontal, t, Qt::UserRole);
}

int columnCount(QObject* lv) {
    if (auto* m = headerModel(lv)) return m->columnCount();
    return 0;
}

// Answers 0 for anything that is neither a tree nor a table view. At 96 dpi a column of 100 pixels
// is 1500 twips.
double columnWidth(QObject* lv, int column) {
    auto* w = qobject_cast<QWidget*>(lv);
    if (auto* t = qobject_cast<QTreeView*>(lv)) return t->columnWidth(column) * twipsPerPixelX(w);
    if (auto* t = qobject_cast<QTableView*>(lv)) return t->columnWidth(column) * twipsPerPixelX(w);
    return 0;
}

void setColumnWidth(QObject* lv, int column, double twips) {
    auto* w = qobject_cast<QWidget*>(lv);
    // Rounded to whole pixels, so a width may read back slightly different: at 96 dpi 1000 twips
    // are 66.67 pixels, set as 67, and columnWidth() then answers 1005.
    int px = static_cast<int>(std::lround(twips / twipsPerPixelX(w)));
    if (auto* t = qobject_cast<QTreeView*>(lv)) t->setColumnWidth(column, px);
    else if (auto* t2 = qobject_cast<QTableView*>(lv)) t2->setColumnWidth(column, px);
}

// -1 stands both for an object that is no tab control and for one without a current tab.
int selectedTab(QObject* c) {
    if (auto* tw = qobject_cast<QTabWidget*>(c)) return tw->currentIndex();
    if (auto* tb = qobject_cast<QTabBar*>(c)) return tb->currentIndex();
    return -1;
}

void selectTab(QObject* c, int index) {
    if (auto* tw = qobject_cast<QTabWidget*>(c)) tw->setCurrentIndex(index);
    else if (auto* tb = qobject_cast<QTabBar*>(c)) tb->setCurrentIndex(index);
}

// The frame the platform puts around a top-level window. The native window is created first
// so that the margins are known even before the window is shown.
QMargins frameMargins(const QWidget* w) {
    if (!w->isWindow()) return {};
    // Without this call windowHandle() is null for a window that was never shown, and the margins
    // would come out as zero.
    const_cast<QWidget*>(w)->winId();
    return w->windowHandle() ? w->windowHandle()->frameMargins() : QMargins();
}

TwipsRect normalRect(const QWidget* w) {
    // While a window is minimised, maximised or full screen, geometry() describes that state;
    // normalGeometry() keeps the rectangle to return to.
    QRect client = (w->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))
                       ? w->normalGeometry()
                       : w->geometry();
    // normalGeometry() can be empty when no normal rectangle is known; the current geometry then
    // serves instead.
    if (client.isEmpty()) client = w->geometry();
    QMargins m = frameMargins(w);
    double tx = twipsPerPixelX(w), ty = twipsPerPixelY(w);
    // Qt's geometry leaves out the frame, so it is added on all sides. With margins of 8 left and
    // right at 96 dpi, a client area at x 108 and 400 wide gives left 100 * 15 = 1500 and width
    // 416 * 15 = 6240.
    return {(client.left() - m.left()) * tx, (client.top() - m.top()) * ty,
            (client.width() + m.left() + m.right()) * tx, (client.height() + m.top() + m.bottom()) * ty};
}

// QWidget::move() places the outer frame of a window, so the position needs no margin correction
// and matches left and top of normalRect().
void moveWindow(QWidget* w, double left, double top) {
    w->move(static_cast<int>(std::lround(left / twipsPerPixelX(w))),
            static_cast<int>(std::lround(top / twipsPerPixelY(w))));
}

void moveWindow(QWidget* w, double left, double top, double width, double height) {
    QMargins m = frameMargins(w);
    // resize() takes the client size, unlike move(), so the frame is taken off first: 6240 twips
    // at 96 dpi are 416 pixels, less margins of 8 and 8 leaves 400. This reverses normalRect().
    int extraW = m.left() + m.right(), extraH = m.top() + m.bottom();
    moveWindow(w, left, top);
    int cw = static_cast<int>(std::lround(width / twipsPerPixelX(w))) - extraW;
    int ch = static_cast<int>(std::lround(height / twipsPerPixelY(w))) - extraH;
    // A size smaller than the frame would turn negative here; it is held at zero.
    w->resize(std::max(cw, 0), std::max(ch, 0));
}

int windowState(const QWidget* w) {
    auto s = w->windowState();
    // Tested first because Qt can set the minimised and maximised flags together; such a window
    // counts as minimised. Full screen is reported as maximised.
    if (s & Qt::WindowMinimized) return 1;
    if (s & (Qt::WindowMaximized | Qt::WindowFullScreen)) return 2;
    return 0;
}

void setWindowState(QWidget* w, int state) {
    // Only these two bits are replaced and the others, such as the active flag, are carried over.
    // A state other than 1 or 2 just clears both.
    Qt::WindowStates s = w->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
    if (state == 1) s |= Qt::WindowMinimized;
    if (state == 2) s |= Qt::WindowMaximized;
    w->setWindowState(s);
}

int borderStyle(const QWidget* w) {
    QVariant v = w->property("borderStyle");
    return v.isValid() ? v.toInt() : 2;
}

// The property can only add: if it is false or missing, a main window with a QMdiArea as its
// central widget still counts.
bool isMdiParent(const QWidget* w) {
    if (w->property("mdiParent").toBool()) return true;
    auto* mw = qobject_cast<const QMainWindow*>(w);
    return mw && qobject_cast<QMdiArea*>(mw->centralWidget());
}

// A menu bar without any actions counts as no menu. menuWidget() is used so that asking does not
// create a bar.
bool hasMenu(const QWidget* w) {
    auto* mw = qobject_cast<const QMainWindow*>(w);
    if (!mw || !mw->menuWidget()) return false;
    auto* bar = qobject_cast<QMenuBar*>(mw->menuWidget());
    return bar && !bar->actions().isEmpty();
}

int scaleMode(const QWidget* w) {
    QVariant v = w->property("scaleMode");
    return v.isValid() ? v.toInt() : 1;
}

void setTopMost(QWidget* w, bool topMost) {
    // Changing a window flag hides a visible window, so it has to be shown again. A window that
    // was hidden stays hidden.
    bool visible = w->isVisible();
    w->setWindowFlag(Qt::WindowStaysOnTopHint, topMost);
    if (visible) w->show();
}

int messageBox(const QString& text, const QString& caption, int style, QWidget* owner) {
    // The hook gets the style bits untouched, and its result is returned without a check.
    if (messageBoxHook()) return messageBoxHook()(text, caption, style);
    if (nobodyAnswers()) {
        // Nobody could answer the box: the answer that loses nothing, and its text on
        // standard error.
        const int answer = UnattendedAnswers::messageBoxAnswer(style);
        // Only the styles 1 to 5 offer a choice worth reporting; for a plain OK box the answer is
        // left out of the report.
        const int buttons = style & 0xF;
        UnattendedAnswers::report(caption, text,
                                  buttons >= 1 && buttons <= 5 ? "answered " + UnattendedAnswers::buttonName(answer)
                                                               : QString());
        return answer;
    }
    QMessageBox box(owner);
    box.setObjectName("MsgBox");
    box.setText(text);
    box.setWindowTitle(caption);
    // The style is a sum of independent fields. 292 is 256 + 32 + 4: question icon, Yes/No, second
    // button as default.
    switch (style & 0xF0) {
    case 16: box.setIcon(QMessageBox::Critical); break;
    case 32: box.setIcon(QMessageBox::Question); break;
    case 48: box.setIcon(QMessageBox::Warning); break;
    case 64: box.setIcon(QMessageBox::Information); break;
    default: break;
    }
    using B = QMessageBox::StandardButton;
    struct Map { B button; int code; };
    // The order matters twice: the default button is chosen by its position in this list, and the
    // last entry is the answer when no button matches.
    std::vector<Map> buttons;
    switch (style & 0xF) {
    case 1: buttons = {{B::Ok, 1}, {B::Cancel, 2}}; break;
    case 2: buttons = {{B::Abort, 3}, {B::Retry, 4}, {B::Ignore, 5}}; break;
    case 3: buttons = {{B::Yes, 6}, {B::No, 7}, {B::Cancel, 2}}; break;
    case 4: buttons = {{B::Yes, 6}, {B::No, 7}}; break;
    case 5: buttons = {{B::Retry, 4}, {B::Cancel, 2}}; break;
    default: buttons = {{B::Ok, 1}}; break;
    }
    QMessageBox::StandardButtons set;
    for (auto& b : buttons) set |= b.button;
    box.setStandardButtons(set);
    // Named for scripted answers ("MsgBox click:Yes").
    static const std::pair<B, const char*> names[] = {{B::Ok, "OK"}, {B::Cancel, "Cancel"}, {B::Abort, "Abort"},
                                                      {B::Retry, "Retry"}, {B::Ignore, "Ignore"}, {B::Yes, "Yes"},
                                                      {B::No, "No"}};
    // box.button() is null for a button that this box does not have, so only those present are
    // named. This has to happen before exec(), which does not return until the box is answered.
    for (auto& [button, name] : names)
        if (auto* b = box.button(button))
            b->setObjectName(name);
    // Bits 8 and 9 hold the position of the default button: for 292, 0x100 >> 8 is 1, which picks
    // No in a Yes/No box. A position past the last button is ignored and Qt chooses.
    int defIndex = (style & 0x300) >> 8;
    if (defIndex < static_cast<int>(buttons.size())) box.setDefaultButton(buttons[defIndex].button);
    auto answer = static_cast<B>(box.exec());
    for (auto& b : buttons)
        if (b.button == answer) return b.code;
    // Reached when the box ends with a result that is none of its buttons. The last button answers
    // then: Cancel where the list ends with it, No for Yes/No, Ignore for Abort/Retry/Ignore.
    return buttons.back().code;
}

void setMessageBoxHook(MessageBoxHook hook) { messageBoxHook() = std::move(hook); }

// The type reaches only the hook; Qt's beep knows a single sound.
void beep(unsigned type) {
    if (beepHook()) return beepHook()(type);
    QApplication::beep();
}

void setBeepHook(BeepHook hook) { beepHook() = std::move(hook); }

QString browseForFolder(QWidget* owner, const QString& title, const QString& startFolder) {
    // Asked before nobodyAnswers(), which looks at the message box hook but not at this one.
    if (folderHook()) return folderHook()(title, startFolder);
    if (nobodyAnswers()) {
        UnattendedAnswers::report(title.isEmpty() ? QStringLiteral("Browse for Folder") : title, QString(),
                                  QStringLiteral("cancelled"));
        return {};
    }
    return QFileDialog::getExistingDirectory(owner, title, startFolder);
}

void setFolderHook(FolderHook hook) { folderHook() = std::move(hook); }

// Goes straight to Qt's clipboard, with no hook between. Without a clipboard object the text is
// dropped, and clipboardText() answers an empty string.
void setClipboardText(const QString& t) {
    if (auto* cb = QGuiApplication::clipboard()) cb->setText(t);
}

QString clipboardText() {
    if (auto* cb = QGuiApplication::clipboard()) return cb->text();
    return {};
}

bool blockedByModal(const QWidget* window) {
    const QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !window) return false;
    // parentWidget() also crosses from a dialog to the window that owns it. A help window owned by
    // the modal dialog meets the dialog on the way up and is free; the main window that owns the
    // dialog never meets it and goes on to the next test.
    for (const QWidget* w = window; w; w = w->parentWidget())
        if (w == modal) return false;
    // Qt's own rule on the windows: a window the modal window owns as a transient one (a help
    // window that follows the modal window) is not blocked either.
    const QWindow* modalHandle = modal->windowHandle();
    // Asked of the top-level window, since a child widget usually has no native handle. If either
    // handle is missing, the transient test is skipped and the window counts as blocked.
    const QWindow* handle = window->window()->windowHandle();
    if (modalHandle && handle && (handle == modalHandle || modalHandle->isAncestorOf(handle, QWindow::IncludeTransients)))
        return false;
    return true;
}

bool windowsInvisible() {
    // The cast fails both when there is no application object and when it is a console one;
    // platformName() is meaningful only after this.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return true;
    const QString platform = QGuiApplication::platformName();
    return platform == "offscreen" || platform == "minimal";
}

bool testsAnswerWindows() {
    const QByteArray value = qgetenv(kTestsAnswerWindows);
    return !value.isEmpty() && value != "0";
}

QProcessEnvironment unattendedEnvironment(QProcessEnvironment env) {
    // The started program then finds its windows invisible and the tests' switch off, two of the
    // conditions its own nobodyAnswers() needs. env is a copy, so the caller's environment is
    // untouched.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("ZEL_FORMS_SCRIPT");
    env.remove("ZEL_FORMS_TRANSCRIPT");
    env.remove(kTestsAnswerWindows);
    return env;
}

bool nobodyAnswers() {
    // One sign of somebody answering is enough. A message box hook therefore also keeps
    // browseForFolder() from cancelling by itself.
    return windowsInvisible() && !ScriptedAnswers::active() && !messageBoxHook() && !testsAnswerWindows();
}

bool roomForAWindow() {
    // Taken and given back at once: only whether the limit leaves that much matters.
    constexpr std::size_t kRoom = std::size_t(16) << 20;
    // Asks for 16 MiB of address space. The pages are never touched and no swap is reserved, so
    // the test costs no real memory, yet it fails when a limit on address space would be exceeded.
    void* room = ::mmap(nullptr, kRoom, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room == MAP_FAILED) return false;
    ::munmap(room, kRoom);
    return true;
}

void reportLine(const std::string& text) {
    // The program as its user started it: the name of its file.
    std::string line = "program";
    // Before an application object exists the path is not available and the line starts with
    // "program". If the path gives no file name, the application name is used.
    if (QCoreApplication::instance()) {
        const QString file = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        line = (file.isEmpty() ? QCoreApplication::applicationName() : file).toStdString();
    }
    line += ": ";
    // Each break character becomes one blank, so "a\r\nb" is written with two blanks between a and
    // b, and the message stays on a single line.
    for (char c : text) line += (c == '\r' || c == '\n') ? ' ' : c;
    line += '\n';
    // Pending standard output goes out first, so both streams keep their order when they end in
    // the same terminal or log.
    std::fflush(stdout);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

} // namespace zel::forms
