#include "FormsApplication.h"

#include "FormsRuntime.h"
#include "UnattendedAnswers.h"
#include "WindowPlacement.h"

#include <QEvent>
#include <QFileDialog>

#include <new>

namespace zel::forms {

namespace {

QtMessageHandler g_qtHandler = nullptr;

void quietOffscreen(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && (message.contains(QLatin1String("does not support propagateSizeHints")) ||
                                 message.contains(QLatin1String("does not support raise()"))))
        return;
    if (g_qtHandler)
        g_qtHandler(type, context, message);
}

FormsApplication::ErrorDisplay& display()
{
    static FormsApplication::ErrorDisplay d;
    return d;
}

int g_caught = 0;
bool g_showing = false;

// Qt's own file dialogs open at a size where their places, columns and file types show whole.
class FileDialogFit : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* dialog = qobject_cast<QFileDialog*>(watched); dialog && !dialog->property("fitted").toBool()) {
                dialog->setProperty("fitted", true);
                fitFileDialog(dialog);
            }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

FormsApplication::FormsApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    if (windowsInvisible())
        g_qtHandler = qInstallMessageHandler(quietOffscreen);
    // Where nobody can answer a modal window, it is answered as soon as it shows.
    installEventFilter(new UnattendedAnswers(this));
    installEventFilter(new FileDialogFit(this));
}

FormsApplication::~FormsApplication()
{
    if (g_qtHandler) {
        qInstallMessageHandler(g_qtHandler);
        g_qtHandler = nullptr;
    }
}

bool FormsApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        handleEscapedError(std::current_exception());
        return true;
    }
}

FormsApplication::ErrorDisplay FormsApplication::setErrorDisplay(ErrorDisplay d)
{
    std::swap(display(), d);
    return d;
}

void FormsApplication::handleEscapedError(std::exception_ptr error)
{
    ++g_caught;
    if (g_showing) {
        // Under the window of another caught error only the line is written.
        reportLine(describe(error));
        return;
    }
    // Where no window can be seen and nothing answers one, the run must not wait for one.
    const bool show = !nobodyAnswers();
    g_showing = true;
    try {
        if (display())
            display()(error, show);
        else
            showPlainly(error, show);
    } catch (...) {
        // A display that fails itself still leaves the line on standard error.
        reportLine(describe(error));
    }
    g_showing = false;
}

int FormsApplication::escapedErrors() { return g_caught; }

int FormsApplication::exitCode(int code)
{
    return code == 0 && g_caught > 0 && windowsInvisible() ? 1 : code;
}

std::string FormsApplication::describe(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return "Out of memory.";
    } catch (const std::exception& e) {
        if (e.what() && *e.what())
            return e.what();
    } catch (...) {
    }
    return "Unexpected error.";
}

void FormsApplication::showPlainly(std::exception_ptr error, bool show)
{
    const std::string text = describe(error);
    if (windowsInvisible())
        reportLine(text);
    if (show) {
        UnattendedAnswers::Reported reported;  // the line above says it
        messageBox(QString::fromStdString(text), applicationName(), 16);
    }
}

}  // namespace zel::forms
