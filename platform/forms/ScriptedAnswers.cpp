#include "ScriptedAnswers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextStream>
#include <QTimer>
#include <QWidget>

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

ScriptedAnswers::ScriptedAnswers(const QString& script, const QString& transcript, QObject* parent)
    : QObject(parent), transcript_(transcript)
{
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
            // Answer once the window runs (inside its own modal loop when it has one).
            QPointer<QWidget> guard(w);
            QTimer::singleShot(0, this, [this, guard] {
                if (guard && guard->isVisible())
                    answer(guard);
            });
        }
    }
    return QObject::eventFilter(watched, event);
}

void ScriptedAnswers::answer(QWidget* window)
{
    auto it = answers_.find(window->objectName());
    if (it == answers_.end() || it->second.empty()) {
        // As a person pressing Enter: the default button, or cancel when there is none.
        if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isModal()) {
            for (QPushButton* b : dialog->findChildren<QPushButton*>())
                if (b->isDefault() && b->isEnabled()) {
                    b->click();
                    return;
                }
            dialog->reject();
        }
        return;
    }
    const QString actions = it->second.front();
    it->second.pop_front();
    for (const QString& action : actions.split(' ', Qt::SkipEmptyParts)) {
        if (action.startsWith("set:")) {
            const qsizetype eq = action.indexOf('=');
            const QString name = action.mid(4, eq < 0 ? -1 : eq - 4);
            const QString text = eq < 0 ? QString() : action.mid(eq + 1);
            if (auto* edit = window->findChild<QLineEdit*>(name))
                edit->setText(text);
            else if (auto* check = window->findChild<QCheckBox*>(name))
                check->setChecked(text == "1");
        } else if (action.startsWith("click:")) {
            if (auto* button = window->findChild<QAbstractButton*>(action.mid(6)))
                button->click();
        } else if (action == "close") {
            closeWhenItLets(window);
        }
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
    QFile f(transcript_);
    if (f.open(QIODevice::Append | QIODevice::Text)) {
        QTextStream out(&f);
        out << (window->objectName().isEmpty() ? QString(window->metaObject()->className()) : window->objectName())
            << ": " << texts.join(" | ") << "\n";
    }
}

} // namespace zel::forms
