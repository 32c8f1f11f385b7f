#include "UnattendedAnswers.h"

#include "FormsRuntime.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QWidget>

namespace zel::forms {

namespace {

int g_reported = 0;

// A label's text as a person reads it: rich text without its markup.
QString plain(const QString& text)
{
    return Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}

// The texts of the window's own labels that are shown, in creation order. A file dialog's
// labels only name its fields: its caption says what it asks.
QString labelTexts(QWidget* window)
{
    if (qobject_cast<QFileDialog*>(window))
        return {};
    QStringList texts;
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (label->window() != window || !label->isVisibleTo(window))
            continue;
        const QString text = plain(label->text()).trimmed();
        if (!text.isEmpty())
            texts << text;
    }
    return texts.join(' ');
}

bool isProgramName(const QString& caption)
{
    if (!QCoreApplication::instance())
        return false;
    return caption.compare(QCoreApplication::applicationName(), Qt::CaseInsensitive) == 0 ||
           caption.compare(QFileInfo(QCoreApplication::applicationFilePath()).fileName(), Qt::CaseInsensitive) == 0;
}

bool isCancelButton(const QAbstractButton* b)
{
    const QString name = b->objectName();
    if (name == QLatin1String("cmdCancel") || name == QLatin1String("Cancel") || name == QLatin1String("2"))
        return true;
    return QString(b->text()).remove('&').trimmed().compare(QLatin1String("Cancel"), Qt::CaseInsensitive) == 0;
}

QAbstractButton* cancelButton(QWidget* window)
{
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
        if (b->window() == window && b->isVisibleTo(window) && b->isEnabled() && isCancelButton(b))
            return b;
    return nullptr;
}

bool isModalWindow(const QWidget* w)
{
    if (!w->isWindow())
        return false;
    const Qt::WindowType type = w->windowType();
    if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen)
        return false;
    return w->isModal() || w->testAttribute(Qt::WA_ShowModal);
}

}  // namespace

UnattendedAnswers::Reported::Reported() { ++g_reported; }
UnattendedAnswers::Reported::~Reported() { --g_reported; }
bool UnattendedAnswers::reported() { return g_reported > 0; }

UnattendedAnswers::UnattendedAnswers(QObject* parent) : QObject(parent) {}

int UnattendedAnswers::messageBoxAnswer(int style)
{
    switch (style & 0xF) {
    case 1:  // OK/Cancel
    case 3:  // Yes/No/Cancel
    case 5:  // Retry/Cancel
        return 2;
    case 2:  // Abort/Retry/Ignore
        return 3;
    case 4:  // Yes/No
        return 7;
    default:  // OK
        return 1;
    }
}

QString UnattendedAnswers::buttonName(int answer)
{
    static const char* names[] = {"", "OK", "Cancel", "Abort", "Retry", "Ignore", "Yes", "No"};
    return answer > 0 && answer < 8 ? QString::fromLatin1(names[answer]) : QString();
}

void UnattendedAnswers::report(const QString& caption, const QString& text, const QString& outcome)
{
    if (reported())
        return;
    QString line;
    const QString title = caption.trimmed();
    if (!title.isEmpty() && !isProgramName(title))
        line = title;
    if (!text.trimmed().isEmpty())
        line += (line.isEmpty() ? QString() : QStringLiteral(": ")) + text;
    if (line.isEmpty())
        return;  // nothing a person would have read
    if (!outcome.isEmpty())
        line += " (" + outcome + ")";
    reportLine(line.toStdString());
}

bool UnattendedAnswers::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        if (isModalWindow(w) && nobodyAnswers()) {
            if (!w->property("splash").toBool())
                report(w->windowTitle(), labelTexts(w), QStringLiteral("cancelled"));
            // Answered once the window runs its own modal loop (exec shows it first).
            QPointer<QWidget> guard(w);
            QTimer::singleShot(0, this, [this, guard] { answer(guard); });
        }
    }
    return QObject::eventFilter(watched, event);
}

void UnattendedAnswers::answer(const QPointer<QWidget>& window)
{
    if (!window || !window->isVisible())
        return;
    // A window that another modal window blocks is answered once that one has gone, as a
    // person could only then.
    if (blockedByModal(window)) {
        QTimer::singleShot(10, this, [this, window] { answer(window); });
        return;
    }
    if (QAbstractButton* cancel = cancelButton(window))
        cancel->click();
    if (window && window->isVisible()) {
        if (auto* dialog = qobject_cast<QDialog*>(window.data())) {
            dialog->reject();
            // A dialog that offers no way to cancel it (OK its only way out, an error window
            // that only closes by OK) ends as cancelled all the same: nobody can choose.
            if (window && window->isVisible())
                dialog->QDialog::done(QDialog::Rejected);
        } else {
            window->close();
        }
    }
    // Still there: the window is busy and refuses to close for now; it is asked again shortly.
    if (window && window->isVisible())
        QTimer::singleShot(20, this, [this, window] { answer(window); });
}

}  // namespace zel::forms
