// dravik: the capture program.
#include <QApplication>

#include "ScriptedAnswers.h"
#include "app/CDravikApp.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Dravik"));
    zel::forms::ScriptedAnswers::installFromEnvironment();
    dravik::CDravikApp theApp;
    if (!theApp.InitInstance(argc, argv)) return 1;
    return app.exec();
}
