/*
 * Installs the display for errors that escape event handlers, sorting them by type: CException
 * pointers go to the application object, others to the plain display. The shorter constructor
 * delegates to the longer one, so both install it.
 */
#include "Win32/CQtApplication.h"

#include "FormsRuntime.h"
#include "Win32/CException.h"
#include "Win32/CWinApp.h"

#include "process/StartLimits.h"

CQtApplication::CQtApplication(int& argc, char** argv, const zel::forms::UnattendedRoads& unattended)
    : CQtApplication(argc, argv, unattended, zel::process::StartNeeds{})
{
}

CQtApplication::CQtApplication(int& argc, char** argv, const zel::forms::UnattendedRoads& unattended,
                               const zel::process::StartNeeds& needs)
    : zel::forms::FormsApplication(argc, argv, unattended, needs)
{
    setErrorDisplay([](std::exception_ptr error, bool show) {
        try {
            // Rethrowing recovers the type of the stored error, so that the catch clauses can
            // choose.
            std::rethrow_exception(error);
        } catch (CException* e) {
            if (!show) {
                // Nothing could answer the message box: the line alone.
                const std::string text = e->Describe();
                // The class name stands in for an empty description; e is still needed here, so
                // Delete comes after.
                zel::forms::reportLine(text.empty() ? e->GetRuntimeClassName() : text);
                e->Delete();
            } else if (CWinApp* app = AfxGetApp()) {
                app->HandleWndProcException(e, 0);
            } else {
                e->Delete();
            }
        } catch (...) {
            showPlainly(error, show);
        }
    });
}
