#include "ScriptedAnswers.h"

#include "FormsRuntime.h"
#include "WindowTexts.h"

#include <QAbstractButton>
#include <QAction>
#include <QPixmap>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QMenuBar>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QSlider>
#include <QTabWidget>
#include <QTreeWidget>
#include <QDialog>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QAbstractSlider>
#include <QTabWidget>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>

namespace zel::forms {

bool ScriptedAnswers::installFromEnvironment()
{
    const QString script = qEnvironmentVariable("ZEL_FORMS_SCRIPT");
    if (script.isEmpty() || !qApp)
        return false;
    auto* answers = new ScriptedAnswers(script, qEnvironmentVariable("ZEL_FORMS_TRANSCRIPT"), qApp);
    qApp->installEventFilter(answers);
    return true;
}

namespace {
int g_instances = 0;
}  // namespace

bool ScriptedAnswers::active() { return g_instances > 0; }

ScriptedAnswers::~ScriptedAnswers() { --g_instances; }

namespace {

qint64 monotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

ScriptedAnswers::ScriptedAnswers(const QString& script, const QString& transcript, QObject* parent)
    : QObject(parent), transcript_(transcript)
{
    ++g_instances;
    bool given = false;
    const double seconds = qEnvironmentVariable("ZEL_FORMS_SCRIPT_WAIT_S").toDouble(&given);
    if (given && seconds >= 0)
        waitLimitMs_ = qint64(seconds * 1000);
    QFile f(script);
    if (f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream in(&f);
        while (!in.atEnd()) {
            const QString line = in.readLine();
            const qsizetype blank = line.indexOf(' ');
            if (line.trimmed().isEmpty() || line.startsWith('#'))
                continue;
            const QString window = blank < 0 ? line : line.left(blank);
            answers_[window].push_back(blank < 0 ? QString() : line.mid(blank + 1));
        }
    }
}

bool ScriptedAnswers::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        if (w->isWindow()) {
            writeTranscript(w);
            // Its texts as it shows: a window that no answer reaches (one the run closes
            // before) is walked all the same; the answer walks it again, then also for texts
            // cut by their controls (the window has laid itself out by then).
            writeWindowTexts(textsFileFromEnvironment(), w, WalkOf::Numbers);
            // Answer once the window runs (inside its own modal loop when it has one). A window
            // that a modal window keeps from its answer (a tool window the run opens before a
            // dialog) is walked whole now that it has laid itself out: the run may close it
            // before it is ever answered.
            QPointer<QWidget> guard(w);
            QTimer::singleShot(0, this, [this, guard] {
                if (guard && guard->isVisible() && blockedByModal(guard))
                    writeWindowTexts(textsFileFromEnvironment(), guard);
                answerWhenFree(guard);
            });
        }
    } else if (event->type() == QEvent::Hide && watched->isWidgetType() && !waiting_.empty() &&
               static_cast<QWidget*>(watched)->isWindow()) {
        // A window went: those it kept from their answers may be free now.
        QTimer::singleShot(0, this, [this] {
            auto waiting = std::move(waiting_);
            waiting_.clear();
            for (const QPointer<QWidget>& w : waiting)
                answerWhenFree(w);
        });
    }
    return QObject::eventFilter(watched, event);
}

void ScriptedAnswers::answerWhenFree(const QPointer<QWidget>& window)
{
    if (!window || !window->isVisible())
        return;
    // A window that a modal window blocks cannot be worked in by a person either: its answer
    // waits until the modal window has gone.
    if (blockedByModal(window)) {
        waiting_.push_back(window);
        return;
    }
    answer(window);
}

namespace {

// Actions are separated by blanks; a value holding blanks is written in double quotes
// (select:cmb="Korvath USB camera"), which are dropped from the action.
QStringList splitActions(const QString& actions)
{
    QStringList list;
    QString current;
    bool quoted = false;
    for (const QChar c : actions) {
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ' ' && !quoted) {
            if (!current.isEmpty())
                list.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.isEmpty())
        list.push_back(current);
    return list;
}

}  // namespace

void ScriptedAnswers::answer(QWidget* window)
{
    // The window as it shows, before any answer changes it.
    writeWindowTexts(textsFileFromEnvironment(), window);
    // A window without a name of its own (a box Qt's file dialog asks) goes by its class, as
    // in the transcript.
    const QString name =
        window->objectName().isEmpty() ? QString(window->metaObject()->className()) : window->objectName();
    ++answered_[name];
    auto it = answers_.find(name);
    if (it == answers_.end() || it->second.empty()) {
        answerAsEnter(window);
        return;
    }
    const QString actions = it->second.front();
    it->second.pop_front();
    QStringList list = splitActions(actions);
    // A wait counts the answers from the line's start and goes on only at the level of event
    // loops the line began in (not inside the awaited window's own loop, which may still be
    // ending): "wait:<window>" becomes "wait:<window>#<answers it waits for>@<loop level>".
    for (QString& action : list)
        if (action.startsWith("wait:") && !action.contains('#'))
            action += "#" + QString::number(answered_[action.mid(5)] + 1) + "@" +
                      QString::number(QThread::currentThread()->loopLevel());
    runActions(window, list, 0);
}

void ScriptedAnswers::setWaitLimit(qint64 ms, std::function<void()> giveUp)
{
    waitLimitMs_ = ms;
    giveUp_ = std::move(giveUp);
}

bool ScriptedAnswers::waitMore(QWidget* window, const QStringList& list, int at, qint64 waitingSinceMs,
                               const QString& what)
{
    const qint64 now = monotonicMs();
    const qint64 since = waitingSinceMs >= 0 ? waitingSinceMs : now;
    if (now - since >= waitLimitMs_) {
        const QString seconds = QString::number(double(now - since) / 1000.0, 'f', 1);
        note(window, "gave up waiting for " + what + " after " + seconds + " s");
        const QString line = QFileInfo(QCoreApplication::applicationFilePath()).fileName() + ": the script gave up waiting for " + what +
                             " (window " + window->objectName() + ") after " + seconds + " s\n";
        std::fputs(line.toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
        if (giveUp_)
            giveUp_();
        else
            QCoreApplication::exit(1);
        return false;
    }
    QPointer<QWidget> guard(window);
    QTimer::singleShot(50, this, [this, guard, list, at, since] {
        if (guard)
            runActions(guard, list, at, since);
    });
    return true;
}

void ScriptedAnswers::runActions(QWidget* window, const QStringList& list, int from, qint64 waitingSinceMs)
{
    for (int i = from; i < list.size(); ++i) {
        const QString& action = list[i];
        // Only the action a retry came back to has waited already.
        const qint64 since = i == from ? waitingSinceMs : -1;
        if (action.startsWith("trigger:")) {
            // trigger:<action>: waits until the window's action of that name is enabled (and no
            // modal window blocks the window), then triggers it as its menu item would.
            // trigger:<menu>=<item>: the item of that text of the menu of that name, waited
            // for until it is there as well.
            const qsizetype eq = action.indexOf('=');
            QAction* command = nullptr;
            if (eq < 0) {
                command = findAction(window, action.mid(8));
                if (!command) {
                    note(window, "no action " + action.mid(8));
                    continue;
                }
            } else {
                const QString text = action.mid(eq + 1);
                if (auto* menu = window->findChild<QMenu*>(action.mid(8, eq - 8)))
                    for (QAction* a : menu->actions())
                        if (!a->isSeparator() && QString(a->text()).remove('&') == text)
                            command = a;
            }
            if (!command || !command->isEnabled() || blockedByModal(window)) {
                const QString what = !command ? "the menu item " + action.mid(8)
                                     : !command->isEnabled() ? "the action " + action.mid(8) + " to be enabled"
                                                              : "a modal window to let the action " + action.mid(8) + " go";
                waitMore(window, list, i, since, what);
                return;
            }
            QPointer<QWidget> guard(window);
            command->trigger();
            if (!guard)
                return;
            continue;
        }
        if (action.startsWith("wait:")) {
            // wait:<window>#<n>@<level>: goes on once n windows of that name have been
            // answered, their event loops have ended and no modal window blocks this one.
            const qsizetype mark = action.lastIndexOf('#'), at = action.lastIndexOf('@');
            const QString name = action.mid(5, mark - 5);
            if (answered_[name] < action.mid(mark + 1, at - mark - 1).toInt() ||
                QThread::currentThread()->loopLevel() > action.mid(at + 1).toInt() || blockedByModal(window)) {
                waitMore(window, list, i, since, "the window " + name);
                return;
            }
            continue;
        }
        if (action.startsWith("choose:")) {
            // choose:<item>: the pop-up menu's item of that text, by the keyboard; the menu
            // closes with it. A menu without that item (or with it greyed) is closed.
            const QString text = action.mid(7);
            auto* menu = qobject_cast<QMenu*>(window);
            QAction* item = nullptr;
            if (menu)
                for (QAction* a : menu->actions())
                    if (!a->isSeparator() && QString(a->text()).remove('&') == text)
                        item = a;
            if (!item || !item->isEnabled()) {
                note(window, (item ? "greyed item " : "no item ") + text);
                window->close();
                return;
            }
            menu->setActiveAction(item);
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString("\r"));
            QApplication::sendEvent(menu, &press);
            return;
        }
        if (action.startsWith("read:")) {
            // read:<control>: what the control shows, into the transcript.
            const QString name = action.mid(5);
            QString text;
            bool found = true;
            if (auto* edit = window->findChild<QLineEdit*>(name))
                text = edit->text();
            else if (auto* label = window->findChild<QLabel*>(name))
                text = label->text();
            else if (auto* combo = window->findChild<QComboBox*>(name))
                text = combo->currentText();
            else if (auto* plain = window->findChild<QPlainTextEdit*>(name))
                text = plain->toPlainText();
            else if (auto* rich = window->findChild<QTextEdit*>(name))
                text = rich->toPlainText();
            else if (auto* button = findButton(window, name))
                text = button->text();
            else
                found = false;
            note(window, found ? name + "=\"" + text + "\"" : "no control " + name);
            continue;
        }
        if (action.startsWith("menu:")) {
            // menu:<menu>: opens the menu bar's menu of that object name ("name(i)": the menu
            // whose title has the property "index" i), as a click on its title does; the open
            // menu is a window of its own, answered by its own line.
            QMenu* menu = findMenu(window, action.mid(5));
            auto* bar = menu ? qobject_cast<QMenuBar*>(menu->parentWidget()) : nullptr;
            if (!bar) {
                note(window, "no menu " + action.mid(5));
                continue;
            }
            bar->setActiveAction(menu->menuAction());
            continue;
        }
        if (action.startsWith("place:")) {
            // place:<control>: where the control is on the screen, into the transcript, for a
            // test that works the window as the window system would (a click of its own).
            QWidget* control = window->objectName() == action.mid(6) ? window : window->findChild<QWidget*>(action.mid(6));
            if (!control) {
                note(window, "no control " + action.mid(6));
                continue;
            }
            const QPoint at = control->mapToGlobal(QPoint(0, 0));
            note(window, QStringLiteral("%1 at %2,%3 %4x%5")
                             .arg(action.mid(6))
                             .arg(at.x())
                             .arg(at.y())
                             .arg(control->width())
                             .arg(control->height()));
            continue;
        }
        if (action.startsWith("waitclose:")) {
            // waitclose:<window>: waits until no window of that object name is shown (a person
            // or another program closes it), then goes on with the next action.
            const QString name = action.mid(10);
            bool shown = false;
            for (QWidget* w : QApplication::topLevelWidgets())
                shown = shown || (w->objectName() == name && w->isVisible());
            if (shown) {
                waitMore(window, list, i, since, "the window " + name + " to close");
                return;
            }
            continue;
        }
        if (action == "walk") {
            // The window's texts as they are now (a menu changed by what the run did).
            writeWindowTexts(textsFileFromEnvironment(), window);
            continue;
        }
        if (action.startsWith("grab:")) {
            // grab:<file>: saves the window's picture as the window draws itself.
            window->grab().save(action.mid(5));
            continue;
        }
        if (action.startsWith("set:")) {
            const qsizetype eq = action.indexOf('=');
            const QString name = action.mid(4, eq < 0 ? -1 : eq - 4);
            const QString text = eq < 0 ? QString() : action.mid(eq + 1);
            if (auto* edit = window->findChild<QLineEdit*>(name))
                edit->setText(text);
            else if (auto* check = window->findChild<QCheckBox*>(name))
                check->setChecked(text == "1");
            else if (auto* slider = window->findChild<QAbstractSlider*>(name))
                slider->setValue(text.toInt());
        } else if (action.startsWith("click:")) {
            if (auto* button = findButton(window, action.mid(6))) {
                button->click();
            } else {
                // A script naming a button the window lacks must not leave the run waiting
                // for a person: the window gets the answer of a person pressing Enter.
                note(window, "no button " + action.mid(6));
                answerAsEnter(window);
                return;
            }
        } else if (action.startsWith("select:")) {
            const qsizetype eq = action.indexOf('=');
            const QString name = action.mid(7, eq < 0 ? -1 : eq - 7);
            selectEntry(window, name, eq < 0 ? QString() : action.mid(eq + 1));
        } else if (action.startsWith("tab:")) {
            // tab:<tab control>=<index>: brings that page of a tab control to the front.
            const qsizetype eq = action.indexOf('=');
            const QString name = action.mid(4, eq < 0 ? -1 : eq - 4);
            if (auto* tabs = window->findChild<QTabWidget*>(name))
                tabs->setCurrentIndex(eq < 0 ? 0 : action.mid(eq + 1).toInt());
        } else if (action.startsWith("key:")) {
            typeKeys(window, action.mid(4));
        } else if (action == "close") {
            closeWhenItLets(window);
        }
    }
}

void ScriptedAnswers::answerAsEnter(QWidget* window)
{
    // As a person pressing Enter: the default button, or cancel when there is none; a pop-up
    // menu without an answer is closed, as by Escape.
    if (auto* menu = qobject_cast<QMenu*>(window)) {
        menu->close();
        return;
    }
    if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isModal()) {
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            if (b->isDefault() && b->isEnabled()) {
                b->click();
                return;
            }
        dialog->reject();
    }
}

QAction* ScriptedAnswers::findAction(QWidget* window, const QString& name)
{
    // "mnuTools(3)": element 3 of a menu control array (items of one name, told apart by
    // their "index" property).
    const qsizetype open = name.indexOf('(');
    if (open > 0 && name.endsWith(')')) {
        bool ok = false;
        const int index = name.mid(open + 1, name.size() - open - 2).toInt(&ok);
        if (ok)
            for (QAction* a : window->findChildren<QAction*>(name.left(open)))
                if (a->property("index").isValid() && a->property("index").toInt() == index)
                    return a;
    }
    return window->findChild<QAction*>(name);
}

QMenu* ScriptedAnswers::findMenu(QWidget* window, const QString& name)
{
    const qsizetype open = name.indexOf('(');
    const QString plain = open > 0 && name.endsWith(')') ? name.left(open) : name;
    bool indexed = false;
    const int index = open > 0 ? name.mid(open + 1, name.size() - open - 2).toInt(&indexed) : -1;
    for (QMenu* m : window->findChildren<QMenu*>()) {
        if (m->objectName() != plain && m->menuAction()->objectName() != plain)
            continue;
        const QVariant at = m->menuAction()->property("index").isValid() ? m->menuAction()->property("index")
                                                                          : m->property("index");
        if (!indexed || (at.isValid() && at.toInt() == index))
            return m;
    }
    return nullptr;
}

QAbstractButton* ScriptedAnswers::findButton(QWidget* window, const QString& name)
{
    // "cmdAction(1)": element 1 of a control array (buttons of one name, told apart by their
    // "index" property).
    const qsizetype open = name.indexOf('(');
    if (open > 0 && name.endsWith(')')) {
        bool ok = false;
        const int index = name.mid(open + 1, name.size() - open - 2).toInt(&ok);
        if (ok)
            for (QAbstractButton* b : window->findChildren<QAbstractButton*>(name.left(open)))
                if (b->property("index").isValid() && b->property("index").toInt() == index)
                    return b;
    }
    return window->findChild<QAbstractButton*>(name);
}

void ScriptedAnswers::note(QWidget* window, const QString& text)
{
    if (transcript_.isEmpty())
        return;
    appendToTranscript(window->objectName() + ": (" + text + ")\n");
}

void ScriptedAnswers::selectEntry(QWidget* window, const QString& name, const QString& text)
{
    if (auto* combo = window->findChild<QComboBox*>(name)) {
        const int at = combo->findText(text, Qt::MatchExactly);
        if (at >= 0)
            combo->setCurrentIndex(at);
    } else if (auto* list = window->findChild<QListWidget*>(name)) {
        const auto found = list->findItems(text, Qt::MatchExactly);
        if (!found.isEmpty())
            list->setCurrentItem(found.front());
    } else if (auto* tree = window->findChild<QTreeWidget*>(name)) {
        const auto found = tree->findItems(text, Qt::MatchExactly, 0);
        if (!found.isEmpty())
            tree->setCurrentItem(found.front());
    } else if (auto* tabs = window->findChild<QTabWidget*>(name)) {
        for (int i = 0; i < tabs->count(); ++i)
            if (QString(tabs->tabText(i)).remove('&') == text)
                tabs->setCurrentIndex(i);
    }
}

void ScriptedAnswers::typeKeys(QWidget* window, const QString& text)
{
    QWidget* target = window->focusWidget() ? window->focusWidget() : window;
    QPointer<QWidget> guard(target);
    auto send = [&](int key, const QString& chars) {
        if (!guard)
            return;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, chars);
        QApplication::sendEvent(guard, &press);
        if (!guard)
            return;
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, chars);
        QApplication::sendEvent(guard, &release);
    };
    static const std::map<QString, std::pair<int, QString>> named = {
        {"{Esc}", {Qt::Key_Escape, QString(QChar(27))}},
        {"{Enter}", {Qt::Key_Return, QString("\r")}},
        {"{Space}", {Qt::Key_Space, QString(" ")}},
        {"{Tab}", {Qt::Key_Tab, QString("\t")}},
    };
    for (qsizetype i = 0; i < text.size();) {
        bool done = false;
        for (const auto& [token, key] : named)
            if (text.mid(i, token.size()).compare(token, Qt::CaseInsensitive) == 0) {
                send(key.first, key.second);
                i += token.size();
                done = true;
                break;
            }
        if (done)
            continue;
        const QChar c = text.at(i++);
        // Qt's key codes of the ASCII characters are their upper-case codes.
        send(c.toUpper().unicode(), QString(c));
    }
}

void ScriptedAnswers::closeWhenItLets(QWidget* window)
{
    // A window may refuse to close while its program is busy; it is asked again shortly.
    QPointer<QWidget> guard(window);
    if (!window->close())
        QTimer::singleShot(20, this, [this, guard] {
            if (guard)
                closeWhenItLets(guard);
        });
}

void ScriptedAnswers::writeTranscript(QWidget* window)
{
    if (transcript_.isEmpty())
        return;
    QStringList texts;
    for (QLabel* label : window->findChildren<QLabel*>())
        if (!label->text().isEmpty())
            texts << label->text();
    const QString name = window->objectName().isEmpty() ? QString(window->metaObject()->className()) : window->objectName();
    appendToTranscript(name + ": " + texts.join(" | ") + "\n");
}

void ScriptedAnswers::appendToTranscript(const QString& line)
{
    // The line is made first and written in one call: memory that runs out while it is written
    // then reaches the caller as any other error (a stream flushed by its destructor ended the
    // program instead).
    const QByteArray bytes = line.toUtf8();
    QFile f(transcript_);
    if (f.open(QIODevice::Append | QIODevice::Text))
        f.write(bytes);
}

} // namespace zel::forms
