#include "WindowTexts.h"

#include "StringTable.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabBar>
#include <QTextEdit>
#include <QTextStream>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>

#include <link.h>

#include <mutex>
#include <set>
#include <string>

namespace zel::forms {

namespace {

// Qt's own parts of a widget carry names of their own ("qt_tabwidget_tabbar").
bool named(const QObject* o) { return !o->objectName().isEmpty() && !o->objectName().startsWith("qt_"); }

QString nameOf(const QObject* o) {
    return named(o) ? o->objectName() : QString::fromLatin1(o->metaObject()->className());
}

// The object names from below the window down to the control (its class when unnamed).
QString pathOf(const QObject* o, const QWidget* window) {
    if (o == window)
        return nameOf(o);
    QStringList names;
    for (const QObject* p = o; p && p != window; p = p->parent())
        if (named(p) || p == o)
            names.prepend(nameOf(p));
    return names.join('/');
}

class Walk {
public:
    explicit Walk(QWidget* window) : window_(window) {}

    std::vector<StaticText> run() {
        add(window_, "caption", window_->windowTitle());
        if (auto* menu = qobject_cast<QMenu*>(window_))
            actions(menu, menu->actions(), "menu");
        widget(window_);
        return std::move(out_);
    }

private:
    void add(const QObject* o, const char* kind, const QString& text) {
        if (!text.trimmed().isEmpty())
            out_.push_back({pathOf(o, window_), QString::fromLatin1(kind), text});
    }

    void actions(const QObject* owner, const QList<QAction*>& list, const char* kind) {
        for (QAction* a : list) {
            if (a->isSeparator() || !a->isVisible() || !seen_.insert(a).second)
                continue;
            const QObject* at = a->objectName().isEmpty() ? owner : a;
            add(at, kind, a->text());
            if (a->toolTip() != QString(a->text()).remove('&'))
                add(at, "tool tip", a->toolTip());
            if (QMenu* sub = a->menu())
                actions(sub, sub->actions(), "menu");
        }
    }

    void widget(QWidget* w) {
        for (QObject* child : w->children()) {
            auto* c = qobject_cast<QWidget*>(child);
            // Other windows are walked on their own; a control the program hid is not seen.
            // The pages of a tab control not in front are hidden by it, not by the program.
            const bool page = qobject_cast<QStackedWidget*>(w) != nullptr;
            if (!c || c->isWindow() || (c->isHidden() && !page))
                continue;
            // A tool bar's buttons show its actions, which are walked with the tool bar.
            if (auto* b = qobject_cast<QToolButton*>(c); b && b->defaultAction())
                continue;
            // Status panels are written by the program as it runs.
            if (qobject_cast<QStatusBar*>(c))
                continue;
            add(c, "tool tip", c->toolTip());
            if (auto* l = qobject_cast<QLabel*>(c))
                add(c, "label", l->text());
            else if (auto* b = qobject_cast<QAbstractButton*>(c))
                add(c, "button", b->text());
            else if (auto* g = qobject_cast<QGroupBox*>(c))
                add(c, "frame", g->title());
            else if (auto* t = qobject_cast<QTabBar*>(c))
                for (int i = 0; i < t->count(); ++i) {
                    add(c, "tab", t->tabText(i));
                    add(c, "tool tip", t->tabToolTip(i));
                }
            else if (auto* bar = qobject_cast<QMenuBar*>(c))
                actions(bar, bar->actions(), "menu");
            else if (auto* tools = qobject_cast<QToolBar*>(c))
                actions(tools, tools->actions(), "tool bar");
            else if (qobject_cast<QMdiSubWindow*>(c) || qobject_cast<QDockWidget*>(c))
                add(c, "caption", c->windowTitle());
            // What a user types or the program lists: the contents are not static texts.
            if (qobject_cast<QLineEdit*>(c) || qobject_cast<QTextEdit*>(c) || qobject_cast<QPlainTextEdit*>(c) ||
                qobject_cast<QAbstractItemView*>(c) || qobject_cast<QComboBox*>(c))
                continue;
            widget(c);
        }
    }

    QWidget* window_;
    std::vector<StaticText> out_;
    std::set<const QAction*> seen_;
};

// The files of the suite loaded into the process: the program and the libraries beside it,
// not those of the system.
int collectModule(dl_phdr_info* info, size_t, void* data) {
    const std::string name = info->dlpi_name ? info->dlpi_name : "";
    if (!name.empty() && name.rfind("/usr/", 0) != 0 && name.rfind("/lib", 0) != 0)
        static_cast<std::set<std::string>*>(data)->insert(name);
    return 0;
}

}  // namespace

std::vector<StaticText> staticTexts(QWidget* window) {
    if (!window)
        return {};
    return Walk(window).run();
}

bool loadedTablesHold(std::int32_t number) {
    // The tables are read again when files were loaded since (a component created late).
    static std::mutex lock;
    static std::set<std::string> read;
    static std::set<std::int32_t> numbers;
    std::lock_guard<std::mutex> guard(lock);
    std::set<std::string> modules{programFile()};
    dl_iterate_phdr(collectModule, &modules);
    for (const std::string& file : modules) {
        if (!read.insert(file).second)
            continue;
        if (auto table = StringTable::loadFromFile(file))
            for (const auto& [number, text] : table->entries())
                // A blank entry (a place kept for a status pane) replaces nothing with words.
                if (text.find_first_not_of(" \t\r\n") != std::string::npos)
                    numbers.insert(number);
    }
    return numbers.count(number) > 0;
}

std::vector<StaticText> unresolvedNumbers(QWidget* window) {
    static const QRegularExpression digits(QStringLiteral("^\\d{1,9}$"));
    std::vector<StaticText> out;
    for (StaticText& t : staticTexts(window)) {
        const QString bare = QString(t.text).remove('&').trimmed();
        if (digits.match(bare).hasMatch() && loadedTablesHold(bare.toInt()))
            out.push_back(std::move(t));
    }
    return out;
}

QString textsFileFromEnvironment() { return qEnvironmentVariable("ZEL_FORMS_TEXTS"); }

void writeWindowTexts(const QString& file, QWidget* window) {
    if (file.isEmpty() || !window)
        return;
    const std::vector<StaticText> numbers = unresolvedNumbers(window);
    QFile f(file);
    if (!f.open(QIODevice::Append | QIODevice::Text))
        return;
    QTextStream out(&f);
    const QString name = nameOf(window);
    out << "window " << name << "\n";
    for (const StaticText& t : numbers)
        out << "number " << name << " " << t.control << " " << t.kind << " " << t.text << "\n";
}

WalkedWindows readWindowTexts(const QString& file) {
    WalkedWindows out;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return out;
    for (const QString& line : QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)) {
        if (line.startsWith("window ") && !out.windows.contains(line.mid(7)))
            out.windows << line.mid(7);
        else if (line.startsWith("number "))
            out.numbers << line.mid(7);
    }
    return out;
}

}  // namespace zel::forms
