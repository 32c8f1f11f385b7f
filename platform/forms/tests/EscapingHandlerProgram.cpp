// A program whose window's mouse handler throws, as the whole-program tests of the forms
// layer's application run it: "once" (the handler fails), "twice" (a timer fails too while
// the first error is being shown), "memory" (the handler runs out of memory). It then writes
// "went on" and ends with the application's exit code.
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

#include "FormsApplication.h"
#include "ScriptedAnswers.h"

namespace {

bool g_twice = false;
bool g_memory = false;

class frmThrow : public QWidget {
protected:
    void mousePressEvent(QMouseEvent*) override
    {
        if (g_twice)
            QTimer::singleShot(0, [] { throw std::runtime_error("a timer's handler failed meanwhile"); });
        if (g_memory)
            throw std::bad_alloc();
        throw std::runtime_error("the window's mouse handler failed");
    }
};

}  // namespace

int main(int argc, char** argv)
{
    zel::forms::FormsApplication app(argc, argv);
    zel::forms::ScriptedAnswers::installFromEnvironment();
    g_twice = argc > 1 && std::strcmp(argv[1], "twice") == 0;
    g_memory = argc > 1 && std::strcmp(argv[1], "memory") == 0;
    frmThrow w;
    w.setObjectName("frmThrow");
    w.resize(200, 100);
    w.show();
    QTimer::singleShot(0, [&w] {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(&w, &press);
        // Let a timer started by the handler run before the end.
        QTimer::singleShot(0, [] {
            std::printf("went on after %d error(s)\n", zel::forms::FormsApplication::escapedErrors());
            std::fflush(stdout);
            QApplication::quit();
        });
    });
    return app.exitCode(app.exec());
}
