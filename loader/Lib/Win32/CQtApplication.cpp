#include "Win32/CQtApplication.h"

#include "Win32/CException.h"
#include "Win32/CWinApp.h"

CQtApplication::CQtApplication(int& argc, char** argv) : QApplication(argc, argv) {}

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
