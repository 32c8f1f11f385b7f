// Scripted answers for whole-program tests: windows answered in script order, a modal window
// without an answer gets its default button (or is cancelled), and a transcript of every
// window shown.
#include "ScriptedAnswers.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextStream>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// A dialog like the folder choice: a label, a text box, OK (default) and Cancel.
struct Dialog {
    QDialog d;
    QLineEdit* txt;
    QString clicked;
    explicit Dialog(const QString& name, bool withDefault = true) {
        d.setObjectName(name);
        auto* lbl = new QLabel("Select target directory:", &d);
        txt = new QLineEdit("/offered", &d);
        txt->setObjectName("txtDir");
        auto* ok = new QPushButton("OK", &d);
        ok->setObjectName("cmdOK");
        ok->setDefault(withDefault);
        auto* cancel = new QPushButton("Cancel", &d);
        cancel->setObjectName("cmdCancel");
        cancel->setAutoDefault(false);
        ok->setAutoDefault(false);
        auto* l = new QVBoxLayout(&d);
        l->addWidget(lbl);
        l->addWidget(txt);
        l->addWidget(ok);
        l->addWidget(cancel);
        QObject::connect(ok, &QPushButton::clicked, &d, [this] { clicked = "ok"; d.accept(); });
        QObject::connect(cancel, &QPushButton::clicked, &d, [this] { clicked = "cancel"; d.reject(); });
    }
};

QString readAll(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
}

TEST(ScriptedAnswers, WindowsAreAnsweredInScriptOrder) {
    QTemporaryDir dir;
    const QString script = dir.filePath("script"), transcript = dir.filePath("transcript");
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QTextStream(&f) << "# answers\n"
                        << "frmSelectDir set:txtDir=/chosen/pics click:cmdOK\n"
                        << "frmSelectDir click:cmdCancel\n";
    }
    zel::forms::ScriptedAnswers answers(script, transcript);
    qApp->installEventFilter(&answers);

    Dialog first("frmSelectDir");
    EXPECT_EQ(first.d.exec(), QDialog::Accepted);
    EXPECT_EQ(first.txt->text(), "/chosen/pics");
    Dialog second("frmSelectDir");
    EXPECT_EQ(second.d.exec(), QDialog::Rejected);
    EXPECT_EQ(second.clicked, "cancel");
    // No answer left: the default button, as a person pressing Enter.
    Dialog third("frmSelectDir");
    EXPECT_EQ(third.d.exec(), QDialog::Accepted);
    EXPECT_EQ(third.txt->text(), "/offered");
    // No default button: cancelled.
    Dialog other("frmOther", false);
    EXPECT_EQ(other.d.exec(), QDialog::Rejected);
    EXPECT_EQ(other.clicked, "");

    qApp->removeEventFilter(&answers);
    EXPECT_EQ(readAll(transcript), "frmSelectDir: Select target directory:\n"
                                   "frmSelectDir: Select target directory:\n"
                                   "frmSelectDir: Select target directory:\n"
                                   "frmOther: Select target directory:\n");
}

TEST(ScriptedAnswers, NothingIsInstalledWithoutAScript) {
    qunsetenv("ZEL_FORMS_SCRIPT");
    EXPECT_FALSE(zel::forms::ScriptedAnswers::installFromEnvironment());
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
