#include "Win32/CQtApplication.h"

#include "FormsRuntime.h"
#include "Win32/CException.h"
#include "Win32/CWinApp.h"

namespace {

QtMessageHandler g_qtHandler = nullptr;

// Offscreen, Qt notes for every window that its platform cannot pass size hints on or raise
// it; no news to the user, whose standard error carries the program's errors.
void QuietOffscreen(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && (message.contains(QLatin1String("does not support propagateSizeHints")) ||
                                 message.contains(QLatin1String("does not support raise()"))))
        return;
    if (g_qtHandler)
        g_qtHandler(type, context, message);
}

}  // namespace

CQtApplication::CQtApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    if (zel::forms::windowsInvisible())
        g_qtHandler = qInstallMessageHandler(QuietOffscreen);
}

bool CQtApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (CException* e) {
        if (CWinApp* app = AfxGetApp())
            app->HandleWndProcException(e, 0);
        else
            e->Delete();
        return true;
    }
}
