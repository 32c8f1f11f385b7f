#pragma once

#include "FormsApplication.h"

// The program's Qt application: the forms layer's application, whose guard catches what an
// event handler lets through; an error object (CException*) goes to the application object's
// ProcessWndProcException, any other error is shown as the forms layer shows it.
class CQtApplication : public zel::forms::FormsApplication {
public:
    CQtApplication(int& argc, char** argv, const zel::forms::UnattendedRoads& unattended = {});
    CQtApplication(int& argc, char** argv, const zel::forms::UnattendedRoads& unattended,
                   const zel::process::StartNeeds& needs);
};
