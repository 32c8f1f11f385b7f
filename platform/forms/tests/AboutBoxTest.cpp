// The about box: its texts from the version information, and System Info, which starts only
// an absolute executable file named by the registry (by argument vector) and otherwise says
// that the system information is unavailable.
#include "frmAbout.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "FormsRuntime.h"
#include "registry/RegKey.h"

using namespace zel;

namespace {

// In the order title, description, notice, major, minor, revision.
const forms::VersionInfo kInfo{"Framewick", "Camera control host", "Copyright notice text", 1, 5, 3};

// Empties the Microsoft branch when constructed, so each case starts without the values of the one
// before. Otherwise the PATH of an earlier case would win over a later case's Shared Tools
// Location. Create comes first so that the key is open for DeleteTree.
struct RegistryValues {
    RegistryValues() {
        RegKey root;
        root.Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft");
        root.DeleteTree("");
    }
    void set(const char* key, const char* name, const std::string& value) {
        RegKey k;
        ASSERT_EQ(k.Create(HKEY_LOCAL_MACHINE, key), ERROR_SUCCESS);
        ASSERT_EQ(k.SetString(name, value), ERROR_SUCCESS);
    }
};

// Collects message box texts in place of showing them, so a test does not stop at a modal window.
// The hook holds this object's address: the destructor has to take it out again, and the object
// must stay where it was built.
struct Boxes {
    std::vector<QString> texts;
    Boxes() {
        forms::setMessageBoxHook([this](const QString& text, const QString&, int style) {
            texts.push_back(text);
            EXPECT_EQ(style & 0xF, 0);  // OK only
            return 1;
        });
    }
    ~Boxes() { forms::setMessageBoxHook({}); }
};

// Finds a label by the object name the constructor of frmAbout gives it.
QString label(QWidget& w, const char* name) { return w.findChild<QLabel*>(name)->text(); }

} // namespace

TEST(frmAbout, ShowsTheProgramsVersionInformation) {
    forms::frmAbout box(kInfo);
    EXPECT_EQ(box.objectName(), "frmAbout");
    EXPECT_EQ(box.windowTitle(), "About Framewick");
    EXPECT_EQ(label(box, "lblTitle"), "Framewick");
    EXPECT_EQ(label(box, "lblVersion"), "Version 1.5.3");
    EXPECT_EQ(label(box, "lblDescription"), "Camera control host");
    EXPECT_EQ(label(box, "lblDisclaimer"), "Copyright notice text");
    auto* ok = box.findChild<QPushButton*>("cmdOK");
    EXPECT_TRUE(ok->isDefault());
    EXPECT_EQ(box.findChild<QPushButton*>("cmdSysInfo")->text(), "&System Info...");
    // Esc closes it as OK does.
    box.show();
    // The box has to be shown first: one that was never shown is not visible either, and the check
    // below would pass without the key doing anything.
    QTest::keyClick(&box, Qt::Key_Escape);
    EXPECT_FALSE(box.isVisible());
}

TEST(frmAbout, SystemInfoStartsOnlyAnAbsoluteExecutableByArgv) {
    QTemporaryDir dir;
    const std::string recorder = ZEL_ARGV_RECORDER;
    const QString record = dir.filePath("argv");
    // The recorder is started detached and inherits this process's environment, which is how it
    // learns where to write.
    qputenv("ZEL_ARGV_RECORD", record.toLocal8Bit());
    // A real file at an absolute path, so that in its case only the missing execute permission
    // keeps it from being started.
    QFile plain(dir.filePath("MSINFO32"));
    plain.open(QIODevice::WriteOnly);
    plain.write("#!/bin/sh\necho no\n");
    plain.close();  // not executable

    struct Case {
        const char* what;
        const char* key;
        const char* name;
        std::string value;
        bool starts;
    };
    // Run by a shell, this line would start the recorder and create the file "shell". Taken as one
    // path it names no file, so the message box appears.
    const std::string withShell = recorder + " ; touch " + dir.filePath("shell").toStdString();
    const Case cases[] = {
        {"the recorded program", "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO", "PATH", recorder, true},
        {"a relative path", "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO", "PATH", "bin/recorder", false},
        {"a shell line", "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO", "PATH", withShell, false},
        {"a file that is not executable", "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO", "PATH",
         plain.fileName().toStdString(), false},
        {"a folder without the program", "SOFTWARE\\Microsoft\\Shared Tools Location", "MSINFO",
         dir.filePath("none").toStdString(), false},
        {"nothing recorded", "SOFTWARE\\Microsoft\\Other", "X", "", false},
    };
    // The box is built anew for each case, but the registry is read only at the click. For "a
    // folder without the program" the lookup goes from an absent PATH to "<dir>/none/MSINFO32",
    // which does not exist, so the path is empty and one message is expected.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RegistryValues reg;
        reg.set(c.key, c.name, c.value);
        // A record left by an earlier start would end the wait below at once and be read as this
        // case's result.
        QFile::remove(record);
        Boxes boxes;
        forms::frmAbout box(kInfo);
        box.findChild<QPushButton*>("cmdSysInfo")->click();
        if (c.starts) {
            EXPECT_TRUE(boxes.texts.empty());
            // The click returns before the detached program has written anything, hence the wait
            // of up to 20 seconds. The recorder renames its finished file into place, so once the
            // record exists it is complete.
            ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(record); }, 20000));
            QFile f(record);
            f.open(QIODevice::ReadOnly);
            // argc counts the program's own name, so 1 means that no argument was passed.
            EXPECT_EQ(f.readAll(), QByteArray("argc=1\n"));  // started with no arguments
        } else {
            // An assertion and not an expectation, because the next line reads the first element.
            ASSERT_EQ(boxes.texts.size(), 1u);
            EXPECT_EQ(boxes.texts[0], "System Information Is Unavailable At This Time");
        }
    }
    // Checked after the loop, when every case has had its click: nothing ran the shell line's
    // second command.
    EXPECT_FALSE(QFile::exists(dir.filePath("shell")));
}

// Follows the second registry key through to a start. RegistryValues has cleared PATH, so
// systemInfoPath goes on to the recorded folder.
TEST(frmAbout, TheProgramFolderRecordElsewhereIsFollowed) {
    QTemporaryDir dir;
    const QString record = dir.filePath("argv");
    qputenv("ZEL_ARGV_RECORD", record.toLocal8Bit());
    ASSERT_TRUE(QFile::copy(ZEL_ARGV_RECORDER, dir.filePath("MSINFO32")));
    // Sets the owner's execute permission explicitly, since StartSysInfo refuses a file without
    // it.
    QFile(dir.filePath("MSINFO32")).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    RegistryValues reg;
    // The trailing backslash is deliberate: "<dir>\" has to be trimmed before "/MSINFO32" is
    // added, and the comparison below expects exactly "<dir>/MSINFO32".
    reg.set("SOFTWARE\\Microsoft\\Shared Tools Location", "MSINFO", dir.path().toStdString() + "\\");
    forms::frmAbout box(kInfo);
    EXPECT_EQ(box.systemInfoPath(), dir.filePath("MSINFO32").toStdString());
    Boxes boxes;
    box.StartSysInfo();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(record); }, 20000));
    EXPECT_TRUE(boxes.texts.empty());
}

int main(int argc, char** argv) {
    // A registry of this test's own.
    QTemporaryDir regDir;
    // Set before any test opens a key, because RegistryValues deletes a whole branch of
    // HKEY_LOCAL_MACHINE. The folder is declared first in main and so outlives the application
    // object and the test run.
    qputenv("ZEL_REGISTRY", regDir.filePath("registry.db").toLocal8Bit());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
