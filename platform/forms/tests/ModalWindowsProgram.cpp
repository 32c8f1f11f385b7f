// A program that opens the modal windows named by its arguments one after the other, as the
// suite's programs open them, and writes each answer on standard output ("<argument>=<answer>"):
//   box:<style>   a message box of that style (its answer code)
//   programbox    a message box with the program's name as caption
//   input         the input box ("[typed text]")
//   open, save    the file-open and file-save dialogs ("[file]")
//   folder        the folder dialog ("[folder]")
//   dialog        a dialog with OK (default) and Cancel, Cancel ending it with 2 (its result)
//   locked        a dialog that refuses Escape, OK its only way out (its result)
//   splash        a dialog marked as the start-up splash (its result)
//   window        a window made application-modal, waited for until it has gone ("closed")
//   reported      an error whose line the program wrote itself before its box (the box's code)
// It ends with the application's exit code.
#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

#include "FileOpenDialog.h"
#include "FormsApplication.h"
#include "FormsRuntime.h"
#include "InputBox.h"
#include "ScriptedAnswers.h"
#include "UnattendedAnswers.h"

namespace {

using namespace zel::forms;

class LockedDialog : public QDialog {
public:
    LockedDialog()
    {
        setObjectName("LockedDialog");
        setWindowTitle("Camera Model");
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel("Choose the camera model:", this));
        auto* ok = new QPushButton("OK", this);
        ok->setDefault(true);
        layout->addWidget(ok);
        // OK refuses while nothing is chosen, as the host's model window does.
        connect(ok, &QPushButton::clicked, this, [] {});
    }

protected:
    void reject() override {}  // no close box, Esc does nothing
};

QString open(const QString& what)
{
    if (what.startsWith("box:"))
        return QString::number(messageBox("Go on with the series?", "Series", what.mid(4).toInt()));
    if (what == "programbox")
        return QString::number(messageBox("The series is done.", QApplication::applicationName(), 64));
    if (what == "input")
        return "[" + inputBox("Name of the series:", "Series", "Evening") + "]";
    if (what == "open")
        return "[" + fileOpenDialog(nullptr, "Open Regions", "Regions|*.rgn", cdlOFNFileMustExist) + "]";
    if (what == "save")
        return "[" + fileSaveDialog(nullptr, "Save Regions", "Regions|*.rgn", "motion.rgn") + "]";
    if (what == "folder")
        return "[" + browseForFolder(nullptr, "Choose the download folder", "/tmp") + "]";
    if (what == "dialog") {
        QDialog d;
        d.setObjectName("SeriesDialog");
        d.setWindowTitle("Series");
        auto* layout = new QVBoxLayout(&d);
        layout->addWidget(new QLabel("<b>Delete</b> the series?", &d));
        auto* hidden = new QLabel("a hidden label", &d);
        hidden->hide();
        auto* ok = new QPushButton("OK", &d);
        ok->setDefault(true);
        auto* cancel = new QPushButton("&Cancel", &d);
        QObject::connect(ok, &QPushButton::clicked, &d, &QDialog::accept);
        QObject::connect(cancel, &QPushButton::clicked, &d, [&d] { d.done(2); });
        layout->addWidget(ok);
        layout->addWidget(cancel);
        return QString::number(d.exec());
    }
    if (what == "locked")
        return QString::number(LockedDialog().exec());
    if (what == "splash") {
        QDialog d;
        d.setProperty("splash", true);
        d.setWindowTitle("About");
        new QLabel("Version 1.0", &d);
        return QString::number(d.exec());
    }
    if (what == "window") {
        QWidget w;
        w.setWindowTitle("Progress");
        new QLabel("Downloading pictures", &w);
        w.setWindowModality(Qt::ApplicationModal);
        w.show();
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (!w.isVisible())
                loop.quit();
        });
        poll.start(5);
        loop.exec();
        return "closed";
    }
    if (what == "reported") {
        reportLine("error 5 in Series.Run: the series failed");
        UnattendedAnswers::Reported reported;
        return QString::number(messageBox("the series failed", "Error", 16));
    }
    return "?";
}

}  // namespace

int main(int argc, char** argv)
{
    FormsApplication app(argc, argv);
    ScriptedAnswers::installFromEnvironment();
    const QStringList windows = app.arguments().mid(1);
    QTimer::singleShot(0, [&] {
        for (const QString& w : windows) {
            const QString answer = open(w);
            std::printf("%s=%s\n", qPrintable(w), qPrintable(answer));
            std::fflush(stdout);
        }
        QApplication::quit();
    });
    return app.exitCode(app.exec());
}
