// Settings stores in folders reached through a symbolic link, as a home folder on another
// disk or a checkout reached through a link are: zelreg makes the store there, imports into
// it and exports the same text back, and framewick /D downloads the simulated camera's
// pictures on it; once through $ZEL_REGISTRY, once through the home folder with no
// $ZEL_REGISTRY at all. A store that is itself a link is still refused with its reason, by
// zelreg and framewick alike, and the file it points to stays as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "StorePrograms.h"
#include "testing/CtestEnvironment.h"

namespace fs = std::filesystem;
using zel::storetest::FilesIn;
using zel::storetest::ReadAll;

namespace {

mode_t ModeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode;
}

struct Result {
    int exitCode = -1;  // -1: did not end by itself
    std::string out, err;
};

class StoreThroughLink : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        dir_ = tmp_.path().toStdString();
        for (const char* sub : {"real", "runtime", "dev", "data"}) fs::create_directories(dir_ / sub);
        ::chmod((dir_ / "runtime").c_str(), 0700);
        fs::create_directory_symlink(dir_ / "real", dir_ / "link");
        build_ = zel::testing::buildDir();

        // The build's registered components, as text to import: exported from a copy of the
        // build's test registry (which the test does not own).
        fs::copy_file(build_ + "/test-registry.db", dir_ / "components.db");
        QProcessEnvironment env = Environment();
        Result exported = Start("zelreg",
                             {"--registry", QString::fromStdString((dir_ / "components.db").string()), "export",
                              "HKEY_CLASSES_ROOT"},
                             env);
        ASSERT_EQ(exported.exitCode, 0) << exported.err;
        classes_ = exported.out;
        ASSERT_NE(classes_.find("KorV331.CBase"), std::string::npos);

        // The simulated USB camera with two pictures.
        camera_.start(QString::fromStdString(build_ + "/bin/korvath-camsim"),
                      {"--dir", QString::fromStdString((dir_ / "dev").string()), "--pictures", "2"});
        ASSERT_TRUE(camera_.waitForStarted(30000));
        QDeadlineTimer ready(120000);
        std::string said;
        while (said.find("ready") == std::string::npos && camera_.state() == QProcess::Running && !ready.hasExpired()) {
            camera_.waitForReadyRead(1000);
            said += camera_.readAllStandardOutput().toStdString();
        }
        ASSERT_NE(said.find("ready"), std::string::npos) << "the simulator did not start";
    }
    void TearDown() override {
        camera_.kill();
        camera_.waitForFinished(30000);
    }

    // A user's environment without a display or scripted answers, in folders of the test's own.
    QProcessEnvironment Environment() const {
        QProcessEnvironment env = zel::forms::unattendedEnvironment();
        env.insert("HOME", QString::fromStdString((dir_ / "real" / "home").string()));
        env.insert("XDG_DATA_HOME", QString::fromStdString((dir_ / "data").string()));
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString((dir_ / "runtime").string()));
        env.insert("KORVATH_DEVICES", QString::fromStdString((dir_ / "dev").string()));
        env.insert("TMPDIR", QString::fromStdString(zel::testing::programTempFolder(dir_.string())));
        env.remove("XDG_CONFIG_HOME");
        env.remove("ZEL_REGISTRY");
        return env;
    }

    Result Start(const char* program, const QStringList& args, const QProcessEnvironment& env,
              const std::string& input = {}) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QString::fromStdString(build_ + "/bin/" + program), args);
        Result r;
        if (!p.waitForStarted(30000)) return r;
        p.write(input.data(), qint64(input.size()));
        p.closeWriteChannel();
        if (!p.waitForFinished(300000)) {
            p.kill();
            p.waitForFinished(30000);
        } else if (p.exitStatus() == QProcess::NormalExit) {
            r.exitCode = p.exitCode();
        }
        r.out = p.readAllStandardOutput().toStdString();
        r.err = p.readAllStandardError().toStdString();
        return r;
    }

    // framewick /D with the folder choice answered: the pictures go into `out`.
    Result DownloadAll(QProcessEnvironment env, const fs::path& out) {
        fs::create_directories(out);
        const fs::path answers = dir_ / "answers.txt";
        std::ofstream(answers) << "frmSelectDir set:txtDir=" << out.string() << " click:cmdAction(0)\n";
        env.insert("ZEL_FORMS_SCRIPT", QString::fromStdString(answers.string()));
        return Start("framewick", {"/D"}, env);
    }

    // The camera model and the simulator's product, as a user's first start sets them.
    std::string Settings() const {
        return "Vellmar Registry Export 1.0\n\n"
               "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vellmar\\Framewick\\1.5\\Models]\n"
               "\"Korvath USB camera\"=\"KorV331.CBase\"\n\n"
               "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vellmar\\Framewick\\1.5\\Configs\\Default]\n"
               "\"CameraType\"=\"Korvath USB camera\"\n\"ShowTips\"=\"16385\"\n"
               "\"LogFilePath\"=\"" +
               (dir_ / "errors.log").string() +
               "\"\n\n"
               "[HKEY_CURRENT_USER\\Software\\Korvath\\Yarv\\SupportedCamera]\n"
               "\"Type_S\"=\"YARV DSC\"\n";
    }

    QTemporaryDir tmp_;
    fs::path dir_;
    std::string build_;
    std::string classes_;
    QProcess camera_;
};

TEST_F(StoreThroughLink, StoresInLinkedFoldersAreMadeAndUsedAndALinkAsTheStoreIsRefused) {
    struct Case {
        const char* what;
        std::string store;  // $ZEL_REGISTRY; empty: unset, the home folder is reached through the link
        fs::path file;      // where the store really is
    };
    const Case cases[] = {
        {"$ZEL_REGISTRY in a folder reached through a link", (dir_ / "link" / "sub" / "store.db").string(),
         dir_ / "real" / "sub" / "store.db"},
        {"home folder reached through a link", "", dir_ / "real" / "home" / ".config" / "vellmar" / "registry.db"},
    };
    // The store and the journals it keeps beside it, nothing else.
    auto kept = [](const fs::path& file) {
        const std::string name = file.filename().string();
        return std::set<std::string>{name, name + "-journal", name + "-shm", name + "-wal"};
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QProcessEnvironment env = Environment();
        if (c.store.empty())
            env.insert("HOME", QString::fromStdString((dir_ / "link" / "home").string()));
        else
            env.insert("ZEL_REGISTRY", QString::fromStdString(c.store));
        fs::create_directories(dir_ / "real" / "home");

        // zelreg makes the store in the linked folder, imports and gives the same text back.
        Result imported = Start("zelreg", {"import"}, env, classes_);
        EXPECT_EQ(imported.exitCode, 0) << imported.err;
        EXPECT_EQ(imported.err, "");
        Result settings = Start("zelreg", {"import"}, env, Settings());
        EXPECT_EQ(settings.exitCode, 0) << settings.err;
        Result exported = Start("zelreg", {"export", "HKEY_CLASSES_ROOT"}, env);
        EXPECT_EQ(exported.exitCode, 0) << exported.err;
        EXPECT_TRUE(exported.out == classes_) << "the export differs from what was imported";
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(c.file))) << c.file;
        EXPECT_EQ(ModeOf(c.file) & 0777, 0600u);
        EXPECT_EQ(FilesIn(c.file.parent_path()), kept(c.file));

        // framewick downloads both pictures with its settings in that store.
        const fs::path out = dir_ / ("pictures-" + std::to_string(++n));
        Result download = DownloadAll(env, out);
        EXPECT_EQ(download.exitCode, 0) << download.out << download.err;
        EXPECT_EQ(FilesIn(out).size(), 2u) << download.out << download.err;
        EXPECT_EQ(FilesIn(c.file.parent_path()), kept(c.file));
    }
    EXPECT_EQ(ModeOf(dir_ / "real" / "home" / ".config" / "vellmar") & 0777, 0700u);

    // A store that is itself a link (to a good store) is refused with that reason and not
    // followed; nothing tells the user to move a file away that was not looked at.
    const fs::path target = cases[0].file;
    const fs::path alias = dir_ / "link" / "alias.db";
    fs::create_symlink(target, dir_ / "real" / "alias.db");
    const std::string before = ReadAll(target);
    QProcessEnvironment env = Environment();
    env.insert("ZEL_REGISTRY", QString::fromStdString(alias.string()));
    const std::string line = "The settings store " + alias.string() + " cannot be used (it is a symbolic link, not a file).";
    Result exported = Start("zelreg", {"export", "HKEY_CLASSES_ROOT"}, env);
    EXPECT_EQ(exported.exitCode, 1);
    EXPECT_EQ(exported.out, "");
    EXPECT_NE(exported.err.find(line), std::string::npos) << exported.err;
    Result download = DownloadAll(env, dir_ / "pictures-refused");
    EXPECT_EQ(download.exitCode, 1) << download.err;
    EXPECT_NE(download.err.find(line), std::string::npos) << download.err;
    for (const Result& r : {exported, download})
        EXPECT_EQ(r.err.find("move the file away"), std::string::npos) << r.err;
    EXPECT_TRUE(FilesIn(dir_ / "pictures-refused").empty());
    EXPECT_TRUE(fs::is_symlink(dir_ / "real" / "alias.db"));
    EXPECT_EQ(ReadAll(target), before);
    EXPECT_EQ(FilesIn(target.parent_path()), kept(target));
}

}  // namespace
