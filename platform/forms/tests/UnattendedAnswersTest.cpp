// A program's modal windows where nobody can answer them (offscreen, no scripted answers, no
// hook, the tests' switch off): each returns at once with the answer that loses nothing and
// leaves one line on standard error; where something answers, the forms layer stays out of it.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace {

struct ModalRun {
    bool finished = false;
    int exitCode = -1;
    QStringList out, err;
};

// Runs the program over the windows; `script` names scripted answers (none: nobody answers).
ModalRun runWindows(const QStringList& windows, const QString& script = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("ZEL_FORMS_SCRIPT");
    env.remove("ZEL_FORMS_TESTS_ANSWER");  // run as a user would, not as a test answering
    if (!script.isEmpty())
        env.insert("ZEL_FORMS_SCRIPT", script);
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(ZEL_MODAL_PROGRAM, windows);
    ModalRun r;
    r.finished = p.waitForFinished(60000);
    if (!r.finished)
        p.kill(), p.waitForFinished();
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    r.err = QString::fromUtf8(p.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
    return r;
}

TEST(UnattendedAnswers, EveryModalWindowReturnsAtOnceWithTheAnswerThatLosesNothing)
{
    struct Case {
        const char* window;
        const char* answer;
        const char* line;  // "" for none
    };
    const Case cases[] = {
        {"box:0", "1", "Series: Go on with the series?"},
        {"box:1", "2", "Series: Go on with the series? (answered Cancel)"},
        {"box:2", "3", "Series: Go on with the series? (answered Abort)"},
        {"box:3", "2", "Series: Go on with the series? (answered Cancel)"},
        {"box:4", "7", "Series: Go on with the series? (answered No)"},
        {"box:5", "2", "Series: Go on with the series? (answered Cancel)"},
        {"box:36", "7", "Series: Go on with the series? (answered No)"},
        {"box:291", "2", "Series: Go on with the series? (answered Cancel)"},
        {"programbox", "1", "The series is done."},
        {"input", "[]", "Series: Name of the series: (cancelled)"},
        {"open", "[]", "Open Regions (cancelled)"},
        {"save", "[]", "Save Regions: motion.rgn (cancelled)"},
        {"folder", "[]", "Choose the download folder (cancelled)"},
        {"dialog", "2", "Series: Delete the series? (cancelled)"},
        {"locked", "0", "Camera Model: Choose the camera model: (cancelled)"},
        {"splash", "0", ""},
        {"window", "closed", "Progress: Downloading pictures (cancelled)"},
        {"reported", "1", "error 5 in Series.Run: the series failed"},
    };
    QStringList windows, out, err;
    for (const Case& c : cases) {
        windows << c.window;
        out << QString("%1=%2").arg(c.window, c.answer);
        if (*c.line)
            err << QString("zel_modal_windows_program: ") + c.line;
    }
    const ModalRun r = runWindows(windows);
    ASSERT_TRUE(r.finished) << "a window waited for a person";
    EXPECT_EQ(r.out, out) << r.out.join('\n').toStdString();
    EXPECT_EQ(r.err, err) << r.err.join('\n').toStdString();
    EXPECT_EQ(r.exitCode, 0) << "answered windows are no errors";
}

TEST(UnattendedAnswers, WindowsThatSomethingAnswersAreLeftToIt)
{
    // An empty script: the scripted answers take every window as by Enter (its default
    // button), which the forms layer leaves alone.
    QTemporaryDir dir;
    const QString script = dir.filePath("script");
    QFile(script).open(QIODevice::WriteOnly);
    const ModalRun r = runWindows({"box:4", "box:291", "input", "dialog"}, script);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.out, QStringList({"box:4=6", "box:291=7", "input=[Evening]", "dialog=1"}));
    EXPECT_TRUE(r.err.isEmpty()) << r.err.join('\n').toStdString();
}

}  // namespace
