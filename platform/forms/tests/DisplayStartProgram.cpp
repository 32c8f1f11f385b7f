// A program that needs a display and ends by itself, as the tests of the display check start
// it: its window frmStart shows and is answered by the scripted answers (ZEL_FORMS_SCRIPT,
// "frmStart close"), which ends the run. It writes the platform it ran on ("xcb") and what its
// window system told about the screen, so a test sees that the start reached the display, and
// then each argument it read once Qt had taken its own out, one a line ("argument <text>").
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

#include <cstdio>

#include "FormsApplication.h"
#include "ScriptedAnswers.h"

int main(int argc, char** argv)
{
    zel::forms::FormsApplication app(argc, argv);
    zel::forms::ScriptedAnswers::installFromEnvironment();
    QLabel window(QStringLiteral("A start that reached its display"));
    window.setObjectName(QStringLiteral("frmStart"));
    window.show();
    const int rc = app.exitCode(app.exec());
    const QScreen* screen = QGuiApplication::primaryScreen();
    std::printf("%s %dx%d\n", qPrintable(QGuiApplication::platformName()), screen ? screen->size().width() : 0,
                screen ? screen->size().height() : 0);
    for (int i = 1; i < argc; ++i)
        std::printf("argument %s\n", argv[i]);
    return rc;
}
