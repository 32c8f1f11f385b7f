#pragma once

#include <QApplication>

// The program's Qt application: an error object (CException*) that escapes an event handler
// goes to the application object's ProcessWndProcException instead of ending the program.
// Where no window can be seen, Qt's notes about what the offscreen platform cannot do stay off
// standard error.
class CQtApplication : public QApplication {
public:
    CQtApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};
