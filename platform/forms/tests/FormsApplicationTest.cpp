// The forms layer's application as a program meets it: a window's event handler throws, the
// error is caught where the events are dispatched, shown (a message box, answered by the
// scripted answers) or, where no window can be seen and nothing answers, only written to
// standard error; the program goes on and its run ends non-zero.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

struct ProgramRun {
    int exitCode = -1;
    bool finished = false;
    QString out, err, transcript;
};

ProgramRun run(const QString& mode, bool scripted)
{
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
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

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
