// The forms layer's application as a program meets it: a window's event handler throws, the
// error is caught where the events are dispatched, shown (a message box, answered by the
// scripted answers) or, where no window can be seen and nothing answers, only written to
// standard error; the program goes on and its run ends non-zero.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <string>

namespace {

struct ProgramRun {
    int exitCode = -1;
    bool finished = false;
    QString out, err, transcript;
};

ProgramRun run(const QString& mode, bool scripted, bool onTheDisplay = false)
{
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", onTheDisplay ? "xcb" : "offscreen");
    env.remove("ZEL_FORMS_SCRIPT");
    env.remove("ZEL_FORMS_TESTS_ANSWER");  // the program runs as a user starts it
    const QString transcript = dir.filePath("transcript");
    if (scripted) {
        QFile script(dir.filePath("script"));
        script.open(QIODevice::WriteOnly);  // no answers: every box is answered as by Enter
        env.insert("ZEL_FORMS_SCRIPT", script.fileName());
        env.insert("ZEL_FORMS_TRANSCRIPT", transcript);
    }
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(ZEL_ESCAPING_PROGRAM, {mode});
    ProgramRun r;
    r.finished = p.waitForFinished(60000);
    if (!r.finished)
        p.kill(), p.waitForFinished();
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    QFile t(transcript);
    if (t.open(QIODevice::ReadOnly))
        r.transcript = QString::fromUtf8(t.readAll());
    return r;
}

// The program's own lines on standard error (a sanitizer's report after them aside).
std::string ownLines(const QString& err)
{
    std::string own;
    for (const QString& line : err.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("zel_escaping_handler_program: ")))
            own += line.toStdString() + "\n";
    return own;
}

TEST(FormsApplication, AnErrorFromAWindowsHandlerIsShownAndTheProgramGoesOn)
{
    const ProgramRun r = run("once", true);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.out, "went on after 1 error(s)\n");
    EXPECT_EQ(r.transcript.count("MsgBox: the window's mouse handler failed"), 1) << r.transcript.toStdString();
    EXPECT_TRUE(r.err.contains(": the window's mouse handler failed\n")) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains("terminate")) << r.err.toStdString();
    EXPECT_EQ(r.exitCode, 1) << "no window can be seen: the caught error makes the run end non-zero";
}

TEST(FormsApplication, WithoutAnyoneToAnswerTheErrorGoesToStandardErrorAndNothingWaits)
{
    const ProgramRun r = run("once", false);
    ASSERT_TRUE(r.finished) << "the run waited";
    EXPECT_EQ(r.out, "went on after 1 error(s)\n");
    EXPECT_EQ(r.err.count("the window's mouse handler failed"), 1) << r.err.toStdString();
    EXPECT_EQ(r.exitCode, 1);
}

TEST(FormsApplication, AnErrorWhileAnotherIsShownIsWrittenNotStacked)
{
    const ProgramRun r = run("twice", true);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.out, "went on after 2 error(s)\n");
    EXPECT_EQ(r.transcript.count("MsgBox:"), 1) << r.transcript.toStdString();
    EXPECT_TRUE(r.err.contains(": a timer's handler failed meanwhile\n")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(": the window's mouse handler failed\n")) << r.err.toStdString();
    EXPECT_EQ(r.exitCode, 1);
}

TEST(FormsApplication, AnErrorWhereMemoryRanOutIsOneLineAndNoBox)
{
    const ProgramRun r = run("memory", true);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.out, "went on after 1 error(s)\n");
    EXPECT_EQ(r.transcript, "frmThrow: \n") << "no box: " << r.transcript.toStdString();
    EXPECT_EQ(ownLines(r.err), "zel_escaping_handler_program: out of memory\n") << r.err.toStdString();
    EXPECT_EQ(r.exitCode, 1);
}

// On a display (registration zel_forms_application_x11): the caught error's line is on standard
// error with its box, so that it is there also where the box cannot be built; where memory ran
// out no box is built at all (Qt's X platform crashed building one).
TEST(FormsApplicationOnX11, TheLineComesWithTheBoxAndAloneWhereMemoryRanOut)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs in zel_forms_application_x11, under scripts/with-xvfb";
    const ProgramRun shown = run("once", true, true);
    ASSERT_TRUE(shown.finished);
    EXPECT_EQ(shown.out, "went on after 1 error(s)\n");
    EXPECT_EQ(shown.transcript.count("MsgBox: the window's mouse handler failed"), 1) << shown.transcript.toStdString();
    EXPECT_EQ(ownLines(shown.err), "zel_escaping_handler_program: the window's mouse handler failed\n")
        << shown.err.toStdString();
    EXPECT_EQ(shown.exitCode, 0) << "the error was shown";

    const ProgramRun memory = run("memory", true, true);
    ASSERT_TRUE(memory.finished);
    EXPECT_EQ(memory.out, "went on after 1 error(s)\n");
    EXPECT_EQ(memory.transcript, "frmThrow: \n") << "no box: " << memory.transcript.toStdString();
    EXPECT_EQ(ownLines(memory.err), "zel_escaping_handler_program: out of memory\n") << memory.err.toStdString();
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
