#include "WindowTexts.h"

#include "StringTable.h"
#include "WindowPlacement.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QFile>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTableView>
#include <QTextEdit>
#include <QTextStream>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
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

// The style options Qt's widgets draw themselves with (protected members, reached through
// member pointers of a derived class, as each class leaves them to its subclasses).
struct PushButtonOption : QPushButton {
    static void of(const QPushButton* b, QStyleOptionButton* o) { (b->*(&PushButtonOption::initStyleOption))(o); }
};
struct CheckBoxOption : QCheckBox {
    static void of(const QCheckBox* b, QStyleOptionButton* o) { (b->*(&CheckBoxOption::initStyleOption))(o); }
};
struct RadioButtonOption : QRadioButton {
    static void of(const QRadioButton* b, QStyleOptionButton* o) { (b->*(&RadioButtonOption::initStyleOption))(o); }
};
struct ComboBoxOption : QComboBox {
    static void of(const QComboBox* c, QStyleOptionComboBox* o) { (c->*(&ComboBoxOption::initStyleOption))(o); }
};
struct GroupBoxOption : QGroupBox {
    static void of(const QGroupBox* g, QStyleOptionGroupBox* o) { (g->*(&GroupBoxOption::initStyleOption))(o); }
};
struct HeaderOption : QHeaderView {
    static void of(const QHeaderView* h, QStyleOptionHeader* o, int logical)
    {
        using Init = void (QHeaderView::*)(QStyleOptionHeader*) const;
        (h->*static_cast<Init>(&HeaderOption::initStyleOption))(o);
        (h->*(&HeaderOption::initStyleOptionForIndex))(o, logical);
    }
};
struct ItemViewOption : QAbstractItemView {
    static void of(const QAbstractItemView* v, QStyleOptionViewItem* o) { (v->*(&ItemViewOption::initViewItemOption))(o); }
};

// Whether a tool tip shows the text whole (on one of its lines or within them).
bool wholeInToolTip(const QString& tip, const QString& text) {
    return !text.isEmpty() && tip.contains(text);
}

// The texts of a window that their controls cut. A control's room is its text's rectangle,
// less what its containers leave of it.
class CutWalk {
public:
    explicit CutWalk(QWidget* window) : window_(window) {}

    std::vector<CutText> run() {
        widget(window_, window_->rect());
        return std::move(out_);
    }

private:
    // The widgets of a page not in front are laid out as they will be shown: a hidden widget
    // gets no resize events, so its layouts may still hold an earlier size.
    static void layOut(QWidget* w) {
        if (QLayout* l = w->layout()) {
            l->invalidate();
            l->activate();
        }
        for (QObject* child : w->children())
            if (auto* c = qobject_cast<QWidget*>(child); c && !c->isWindow())
                layOut(c);
    }

    // What of the control's rectangle `r` (its own coordinates) its containers show.
    static QRect shown(const QWidget* c, const QRect& r, const QRect& clip) {
        return r.intersected(clip.translated(-c->mapTo(c->window(), QPoint(0, 0))));
    }

    void add(const QWidget* c, const char* kind, const QString& text, int needed, int room) {
        if (text.trimmed().isEmpty() || needed <= room)
            return;
        QString shownText = text;
        shownText.replace('\n', QLatin1String(" / "));
        out_.push_back({pathOf(c, window_), QString::fromLatin1(kind), shownText, needed, std::max(room, 0)});
    }

    void widget(QWidget* w, const QRect& clip) {
        const bool pages = qobject_cast<QStackedWidget*>(w) != nullptr;
        for (QObject* child : w->children()) {
            auto* c = qobject_cast<QWidget*>(child);
            if (!c || c->isWindow() || (c->isHidden() && !pages) || qobject_cast<QStatusBar*>(c))
                continue;
            if (c->isHidden()) {
                // A stack sizes only the page in front: the others take its place as they show.
                const QWidget* front = static_cast<QStackedWidget*>(w)->currentWidget();
                c->setGeometry(front ? front->geometry() : w->contentsRect());
                layOut(c);
            }
            const QRect here = QRect(c->mapTo(window_, QPoint(0, 0)), c->size());
            QRect inside = clip.intersected(here);
            // A scrolled area's contents are all reached by scrolling: only the view is bounded.
            if (auto* area = qobject_cast<QAbstractScrollArea*>(w); area && c == area->viewport())
                inside = QRect(QPoint(-(1 << 20), -(1 << 20)), QSize(1 << 21, 1 << 21));
            control(c, clip);
            if (auto* sub = qobject_cast<QMdiSubWindow*>(c))
                mdiTitle(sub, clip);
            if (qobject_cast<QComboBox*>(c) || qobject_cast<QLineEdit*>(c) || qobject_cast<QTextEdit*>(c) ||
                qobject_cast<QPlainTextEdit*>(c))
                continue;
            if (auto* view = qobject_cast<QAbstractItemView*>(c))
                cells(view);
            widget(c, inside);
        }
    }

    void control(QWidget* c, const QRect& clip) {
        if (c->property(kPictureForText).toBool())
            return;
        if (auto* l = qobject_cast<QLabel*>(c))
            label(l, clip);
        else if (auto* b = qobject_cast<QPushButton*>(c))
            pushButton(b, clip);
        else if (auto* b = qobject_cast<QCheckBox*>(c))
            checkOrOption(b, clip, QStyle::SE_CheckBoxContents, [b](QStyleOptionButton* o) { CheckBoxOption::of(b, o); });
        else if (auto* b = qobject_cast<QRadioButton*>(c))
            checkOrOption(b, clip, QStyle::SE_RadioButtonContents,
                          [b](QStyleOptionButton* o) { RadioButtonOption::of(b, o); });
        else if (auto* g = qobject_cast<QGroupBox*>(c))
            groupTitle(g, clip);
        else if (auto* combo = qobject_cast<QComboBox*>(c))
            comboEntry(combo, clip);
        else if (auto* h = qobject_cast<QHeaderView*>(c))
            headers(h);
    }

    void label(QLabel* l, const QRect& clip) {
        if (l->text().isEmpty() || !l->pixmap().isNull())
            return;
        const QRect room = shown(l, l->rect(), clip);
        if (room.isEmpty() && (l->width() <= 0 || l->height() <= 0))
            return;
        if (l->wordWrap()) {
            // A wrapped label is cut by its lines; a word wider than the label by its width.
            add(l, "label", l->text(), l->minimumSizeHint().width(), room.width());
            add(l, "label", l->text(), l->heightForWidth(room.width()), room.height());
            return;
        }
        const QSize need = l->sizeHint();
        add(l, "label", l->text(), need.width(), room.width());
        if (need.width() <= room.width())
            add(l, "label", l->text(), need.height(), room.height());
    }

    void pushButton(QPushButton* b, const QRect& clip) {
        QStyleOptionButton o;
        PushButtonOption::of(b, &o);
        const QRect contents = b->style()->subElementRect(QStyle::SE_PushButtonContents, &o, b);
        int needed = o.fontMetrics.size(Qt::TextShowMnemonic, o.text).width();
        if (!o.icon.isNull())
            needed += o.iconSize.width() + 4;
        if (o.features & QStyleOptionButton::HasMenu)
            needed += b->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &o, b);
        add(b, "button", b->text(), needed, shown(b, contents, clip).width());
    }

    template <typename Init>
    void checkOrOption(QAbstractButton* b, const QRect& clip, QStyle::SubElement contents, Init init) {
        QStyleOptionButton o;
        init(&o);
        const QRect r = b->style()->subElementRect(contents, &o, b);
        int needed = o.fontMetrics.size(Qt::TextShowMnemonic, o.text).width();
        if (!o.icon.isNull())
            needed += o.iconSize.width() + 4;
        add(b, "button", b->text(), needed, shown(b, r, clip).width());
    }

    void groupTitle(QGroupBox* g, const QRect& clip) {
        if (g->title().isEmpty())
            return;
        QStyleOptionGroupBox o;
        GroupBoxOption::of(g, &o);
        const QRect label = g->style()->subControlRect(QStyle::CC_GroupBox, &o, QStyle::SC_GroupBoxLabel, g);
        // The title's own width against the box, its frame's margins and what contains it.
        const int needed = o.fontMetrics.size(Qt::TextShowMnemonic, o.text).width();
        const QRect room = shown(g, QRect(label.left(), label.top(), g->width() - label.left(), label.height()), clip);
        add(g, "frame", g->title(), needed, room.width() - (g->isFlat() ? 0 : 8));
    }

    void comboEntry(QComboBox* combo, const QRect& clip) {
        // What a user types into an editable box is not the program's to fit.
        if (combo->isEditable() || combo->currentText().isEmpty())
            return;
        QStyleOptionComboBox o;
        ComboBoxOption::of(combo, &o);
        QRect edit = combo->style()->subControlRect(QStyle::CC_ComboBox, &o, QStyle::SC_ComboBoxEditField, combo);
        if (!o.currentIcon.isNull())
            edit.setLeft(edit.left() + o.iconSize.width() + 4);
        edit.adjust(1, 0, -1, 0);
        // An entry the box cuts is read whole in the box's tool tip, where that holds it.
        if (wholeInToolTip(combo->toolTip(), combo->currentText()))
            return;
        add(combo, "combo box", combo->currentText(), o.fontMetrics.horizontalAdvance(o.currentText),
            shown(combo, edit, clip).width());
    }

    void headers(QHeaderView* h) {
        if (h->orientation() != Qt::Horizontal || !h->model())
            return;
        for (int logical = 0; logical < h->count(); ++logical) {
            if (h->isSectionHidden(logical) || h->sectionSize(logical) <= 0)
                continue;
            QStyleOptionHeader o;
            HeaderOption::of(h, &o, logical);
            const QSize need = h->style()->sizeFromContents(QStyle::CT_HeaderSection, &o, QSize(), h);
            add(h, "header", o.text, need.width(), h->sectionSize(logical));
        }
    }

    void cells(QAbstractItemView* view) {
        QAbstractItemModel* model = view->model();
        if (!model)
            return;
        auto* list = qobject_cast<QListView*>(view);
        // Icons with their texts below wrap them: not cut across.
        if (list && list->viewMode() == QListView::IconMode)
            return;
        auto* tree = qobject_cast<QTreeView*>(view);
        auto* table = qobject_cast<QTableView*>(view);
        QStyleOptionViewItem base;
        ItemViewOption::of(view, &base);
        std::vector<QModelIndex> rows;
        constexpr int kRows = 500;  // enough of any list a window shows at first
        if (tree) {
            for (QModelIndex at = model->index(0, 0, view->rootIndex()); at.isValid() && int(rows.size()) < kRows;
                 at = tree->indexBelow(at))
                rows.push_back(at);
        } else {
            const int column = list ? list->modelColumn() : 0;
            for (int r = 0; r < model->rowCount(view->rootIndex()) && int(rows.size()) < kRows; ++r)
                if (!(table && table->isRowHidden(r)) && !(list && list->isRowHidden(r)))
                    rows.push_back(model->index(r, column, view->rootIndex()));
        }
        for (const QModelIndex& row : rows)
            for (int column = 0; column < model->columnCount(row.parent()); ++column) {
                if (list && column != list->modelColumn())
                    continue;
                if ((tree && tree->isColumnHidden(column)) || (table && table->isColumnHidden(column)))
                    continue;
                const QModelIndex at = row.siblingAtColumn(column);
                const QString text = at.data(Qt::DisplayRole).toString();
                const QRect rect = view->visualRect(at);
                if (text.isEmpty() || rect.width() <= 0)
                    continue;
                QStyleOptionViewItem o = base;
                const QSize need = view->itemDelegateForIndex(at)->sizeHint(o, at);
                // A cell whose own tool tip holds its whole text is read whole there.
                if (need.width() > rect.width() && wholeInToolTip(at.data(Qt::ToolTipRole).toString(), text))
                    continue;
                add(view, "cell", text, need.width(), rect.width());
            }
    }

    void mdiTitle(QMdiSubWindow* sub, const QRect& clip) {
        if (sub->isMinimized() || sub->isMaximized() || (sub->windowFlags() & Qt::FramelessWindowHint))
            return;
        // What its containers cut of the title bar counts as well.
        const TitleFit fit = mdiTitleFit(sub);
        const int hidden = sub->width() - shown(sub, sub->rect(), clip).width();
        const int room = fit.room - hidden;
        // The title as the title bar draws it: the title bar font's own elision in that room
        // (which counts the glyphs' fractional advances) decides as well, so a width the
        // window was fitted to by a measure that misjudges the title is found cut.
        const QString title = sub->windowTitle();
        const QFontMetrics metrics(QApplication::font("QMdiSubWindowTitleBar"));
        const bool elided = room <= 0 || metrics.elidedText(title, Qt::ElideRight, room) != title;
        add(sub, "caption", title, elided ? std::max(fit.needed, room + 1) : fit.needed, room);
    }

    QWidget* window_;
    std::vector<CutText> out_;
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

std::vector<CutText> cutTexts(QWidget* window) {
    if (!window)
        return {};
    return CutWalk(window).run();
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

namespace {

// The box's tool tip: its current entry, then the tool tip the window gives it.
class EntryToolTip : public QObject {
public:
    explicit EntryToolTip(QComboBox* box) : QObject(box), box_(box), given_(box->toolTip()) {
        box->installEventFilter(this);
        connect(box, &QComboBox::currentTextChanged, this, [this] { update(); });
        update();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A tool tip set by anyone else (the window's localiser) is the one given.
        if (watched == box_ && event->type() == QEvent::ToolTipChange && !updating_) {
            given_ = box_->toolTip();
            update();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void update() {
        const QString entry = box_->currentText();
        const QString tip = entry.isEmpty() ? given_ : given_.isEmpty() ? entry : entry + '\n' + given_;
        if (tip == box_->toolTip())
            return;
        updating_ = true;
        box_->setToolTip(tip);
        updating_ = false;
    }

    QComboBox* box_;
    QString given_;
    bool updating_ = false;
};

}  // namespace

void keepEntryInToolTip(QComboBox* box) {
    static const char kKept[] = "entryInToolTip";
    if (!box || box->property(kKept).toBool())
        return;
    box->setProperty(kKept, true);
    new EntryToolTip(box);
}

QString textsFileFromEnvironment() { return qEnvironmentVariable("ZEL_FORMS_TEXTS"); }

void writeWindowTexts(const QString& file, QWidget* window, WalkOf what) {
    if (file.isEmpty() || !window)
        return;
    const std::vector<StaticText> numbers = unresolvedNumbers(window);
    const std::vector<CutText> cut = what == WalkOf::NumbersAndCutTexts ? cutTexts(window) : std::vector<CutText>();
    QFile f(file);
    if (!f.open(QIODevice::Append | QIODevice::Text))
        return;
    QTextStream out(&f);
    const QString name = nameOf(window);
    out << "window " << name << "\n";
    for (const QMdiSubWindow* child : window->findChildren<QMdiSubWindow*>())
        if (child->isVisible())
            out << "child " << name << " " << child->windowTitle() << "\n";
    for (const StaticText& t : numbers)
        out << "number " << name << " " << t.control << " " << t.kind << " " << t.text << "\n";
    for (const CutText& t : cut)
        out << "cut " << name << " " << t.control << " " << t.kind << " " << t.needed << "/" << t.room << " " << t.text
            << "\n";
}

WalkedWindows readWindowTexts(const QString& file) {
    WalkedWindows out;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return out;
    for (const QString& line : QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)) {
        if (line.startsWith("window ") && !out.windows.contains(line.mid(7)))
            out.windows << line.mid(7);
        else if (line.startsWith("child ") && !out.children.contains(line.mid(6)))
            out.children << line.mid(6);
        else if (line.startsWith("number "))
            out.numbers << line.mid(7);
        else if (line.startsWith("cut ") && !out.cut.contains(line.mid(4)))
            out.cut << line.mid(4);
    }
    return out;
}

}  // namespace zel::forms
