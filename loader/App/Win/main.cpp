// lumbra: the picture loader.
#include <QApplication>

#include "CQLApp.h"
#include "ScriptedAnswers.h"
#include "Win32/CQtApplication.h"

int main(int argc, char** argv)
{
    CQtApplication qt(argc, argv);
    qt.setQuitOnLastWindowClosed(true);
    zel::forms::ScriptedAnswers::installFromEnvironment();
    CQLApp app;
    app.m_argv.assign(argv, argv + argc);
    return qt.exitCode(app.Run());
}
