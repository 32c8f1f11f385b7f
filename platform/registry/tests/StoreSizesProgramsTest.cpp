// Sizes a damaged or hostile store can hold, met by the programs as users start them: a value
// of 64 MB costs zelreg export no more memory than a value of 1 MB (it passes through in
// pieces), and framewick /D refuses it with 7001 without reading it (its memory as without
// that value); zelreg import refuses to store a value larger than a value may hold, naming the
// key and the size; a file-size limit smaller than the store's writes is named as such; and a
// refused import makes no store; an export that runs out of memory says so and leaves its file
// as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>

#include <fstream>
#include <string>
#include <vector>

#include "FormsRuntime.h"
#include "RefusedStores.h"
#include "StorePrograms.h"
#include "testing/MeasuredRun.h"
#include "testing/CtestEnvironment.h"

using namespace zel::storetest;

namespace {

std::string Program(const std::string& name) { return zel::testing::buildDir() + "/bin/" + name; }

// A user's environment where nobody answers a window, in folders of `home`, on the store.
zel::testing::RunOptions Unattended(const QTemporaryDir& home, const std::string& store) {
    zel::testing::RunOptions run;
    run.inherit = false;
    for (const QString& e : zel::forms::unattendedEnvironment().toStringList()) run.environment.push_back(e.toStdString());
    const std::string h = home.path().toStdString();
    for (const std::string& e : {"ZEL_REGISTRY=" + store, "HOME=" + h + "/home", "XDG_CONFIG_HOME=" + h + "/config",
                                 "XDG_DATA_HOME=" + h + "/data", "XDG_RUNTIME_DIR=" + h + "/runtime",
                                 "KORVATH_DEVICES=" + h + "/devices", "KORVATH_SERIAL=" + h + "/serial",
                                 "TMPDIR=" + zel::testing::programTempFolder(h)})
        run.environment.push_back(e);
    run.errFile = h + "/err.txt";
    return run;
}

// A store whose key `key` (under HKEY_LOCAL_MACHINE) holds the value `name` of `bytes` bytes of
// type `type`, put there as a damaged or hostile store would hold it (past what a program may
// set).
void PutValue(const std::string& store, const std::string& key, const std::string& name, uint32_t type, long bytes) {
    {
        std::shared_ptr<zel::Registry> reg;
        ASSERT_EQ(zel::Registry::Open(store, reg), zel::ERROR_SUCCESS) << zel::Registry::LastErrorText();
        zel::RegKey k;
        ASSERT_EQ(k.Create(zel::RegKey::Root(reg, zel::HKEY_LOCAL_MACHINE), key), zel::ERROR_SUCCESS);
        ASSERT_EQ(k.SetString(name, "placeholder"), zel::ERROR_SUCCESS);
    }
    RawSql(store, "UPDATE vals SET type = " + std::to_string(type) + ", data = randomblob(" + std::to_string(bytes) +
                      ") WHERE name = '" + name + "';");
}

// zelreg export of a key with a value of 64 MB writes it whole (its hex text, 192 MB) with a
// peak memory within 16 MB of the same export of a value of 1 MB.
TEST(StoreSizesPrograms, ExportPassesALargeValueThroughInPieces) {
    long peak[2] = {0, 0};
    const long sizes[2] = {1L << 20, 64L << 20};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(sizes[i]);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const std::string store = MakeRunFolders(home);
        PutValue(store, "Software\\Big", "Data", zel::REG_BINARY, sizes[i]);
        const std::string out = home.filePath("out.reg").toStdString();
        const zel::testing::MeasuredRun r = zel::testing::runMeasured(
            {Program("zelreg"), "export", "HKEY_LOCAL_MACHINE\\Software\\Big", out}, Unattended(home, store));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        peak[i] = r.peakKb;
        struct stat st {};
        ASSERT_EQ(::stat(out.c_str(), &st), 0);
        // "00," per byte, a line break of 4 characters every 25 bytes, the header and key.
        const long hex = 3 * sizes[i] - 1 + 4 * ((sizes[i] - 1) / 25);
        EXPECT_GT(st.st_size, hex);
        EXPECT_LT(st.st_size, hex + 200);
    }
    EXPECT_LT(peak[1], peak[0] + 16 * 1024) << "peak KB with 64 MB: " << peak[1] << ", with 1 MB: " << peak[0];
}

// zelreg export of a value of 4 MB under address-space limits from below the system loader's
// own need up, in steps of 1 MB: where memory runs out (while the store is opened and checked,
// while its values are read, or while the text is made) the one line names memory, never a
// damaged store nor a signal, the file written into keeps what it held and no temporary stays;
// with room enough the export is whole. Each outcome comes at least once.
TEST(StoreSizesPrograms, AnExportOutOfMemorySaysSoAndLeavesTheFileAsItWas) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const std::string store = MakeRunFolders(home);
    PutValue(store, "Software\\Big", "Data", zel::REG_BINARY, 4L << 20);
    const std::string out = home.filePath("out.reg").toStdString();
    const std::vector<std::string> exportBig = {Program("zelreg"), "export", "HKEY_LOCAL_MACHINE\\Software\\Big", out};
    ASSERT_EQ(zel::testing::runMeasured(exportBig, Unattended(home, store)).exitCode, 0);
    const std::string whole = ReadAll(out);
    int memory = 0, exported = 0;
    for (long mb = 40; mb <= 72; ++mb) {
        SCOPED_TRACE("ulimit -v " + std::to_string(mb * 1024));
        {
            std::ofstream(out, std::ios::binary | std::ios::trunc) << "the old export\n";
        }
        zel::testing::RunOptions limited = Unattended(home, store);
        limited.addressSpace = mb << 20;
        const zel::testing::MeasuredRun r = zel::testing::runMeasured(exportBig, limited);
        ASSERT_EQ(r.signal, 0) << r.err;
        EXPECT_EQ(r.err.find("damaged"), std::string::npos) << r.err;
        const std::string now = ReadAll(out);
        if (r.exitCode == 127) {
            // The system's loader could not map the libraries: nothing of the program ran.
            EXPECT_EQ(now, "the old export\n");
        } else if (r.exitCode == 0) {
            EXPECT_EQ(now, whole);
            ++exported;
        } else {
            EXPECT_EQ(r.exitCode, 1) << r.err;
            EXPECT_NE(r.err.find("memory"), std::string::npos) << r.err;
            EXPECT_EQ(r.err.rfind("zelreg: ", 0), 0u) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
            EXPECT_EQ(now, "the old export\n");
            ++memory;
        }
        const QStringList left =
            QDir(home.path()).entryList(QStringList{".out.reg*"}, QDir::Hidden | QDir::Files | QDir::System);
        EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
    }
    EXPECT_GT(memory, 0) << "no limit ran out of memory after the start";
    EXPECT_GT(exported, 0) << "no limit left room for the export";
}

// framewick /D on a store whose configuration key holds a text value of 64 MB: the value is
// refused from its size alone (7001 with code 14), and framewick's peak memory stays within
// 16 MB of the same run on the store where that value is a small one of a type it cannot read
// (refused at the same point, 7001 with code -1).
TEST(StoreSizesPrograms, FramewickRefusesALargeValueWithoutReadingIt) {
    long peak[2] = {0, 0};
    for (const bool large : {false, true}) {
        SCOPED_TRACE(large ? "a text of 64 MB" : "16 bytes of another type");
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const std::string store = MakeRunFolders(home);
        PutValue(store, "SOFTWARE\\Vellmar\\Framewick\\1.5\\Configs\\Default", "Huge",
                 large ? zel::REG_SZ : zel::REG_BINARY, large ? 64L << 20 : 16);
        const zel::testing::MeasuredRun r = zel::testing::runMeasured({Program("framewick"), "/D"}, Unattended(home, store));
        peak[large] = r.peakKb;
        EXPECT_NE(r.exitCode, 0) << r.err;
        EXPECT_NE(r.err.find("7001"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(large ? "Number:'14'" : "Number:'-1'"), std::string::npos) << r.err;
    }
    EXPECT_LT(peak[1], peak[0] + 16 * 1024) << "peak KB with the text of 64 MB: " << peak[1] << ", else: " << peak[0];
}

// zelreg import of a text with a value larger than a value may hold refuses it before the
// store is opened, naming the key, the value and its size; the store stays as it was.
TEST(StoreSizesPrograms, ImportRefusesAValueLargerThanAValueMayHold) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const std::string store = MakeRunFolders(home);
    MakeStore(store);
    const std::string before = ReadAll(store);
    const std::string text = home.filePath("big.reg").toStdString();
    {
        std::ofstream f(text, std::ios::binary);
        f << "Vellmar Registry Export 1.0\n\n[HKEY_CURRENT_USER\\Software\\Big]\n\"Data\"=hex:";
        const long bytes = long(zel::REG_MAX_VALUE_BYTES) + 1;
        for (long i = 0; i < bytes; ++i) f << (i ? ",00" : "00");
        f << "\n";
    }
    const zel::testing::MeasuredRun r =
        zel::testing::runMeasured({Program("zelreg"), "import", text}, Unattended(home, store));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "zelreg: " + text + ": line 4: the value \"Data\" of [HKEY_CURRENT_USER\\Software\\Big] holds " +
                         std::to_string(zel::REG_MAX_VALUE_BYTES + 1) +
                         " bytes, more than a value may hold (16 MB); nothing was changed\n");
    EXPECT_EQ(ReadAll(store), before);
}

// A file-size limit (ulimit -f) smaller than what the store's writes need: zelreg import says
// that the limit stopped it, not only "disk I/O error".
TEST(StoreSizesPrograms, AFileSizeLimitIsNamed) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const std::string store = MakeRunFolders(home);
    MakeStore(store);
    const std::string text = home.filePath("values.reg").toStdString();
    {
        std::ofstream f(text, std::ios::binary);
        f << "Vellmar Registry Export 1.0\n\n[HKEY_CURRENT_USER\\Software\\Many]\n";
        for (int i = 0; i < 100; ++i) f << "\"Value" << i << "\"=\"" << std::string(4000, 'x') << "\"\n";
    }
    zel::testing::RunOptions run = Unattended(home, store);
    run.fileSizeLimit = 64 * 1024;
    const zel::testing::MeasuredRun r = zel::testing::runMeasured({Program("zelreg"), "import", text}, run);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("(it cannot be written past the file-size limit of this session (ulimit -f: 64 KB); raise "
                         "the limit or start the program without it)"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("Nothing in it was changed"), std::string::npos) << r.err;
}

// A refused import makes no store: where none is yet and its -wal is a named pipe, zelreg
// import names the pipe and the folder holds only what it held.
TEST(StoreSizesPrograms, ARefusedImportMakesNoStore) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const std::string store = MakeRunFolders(home);
    ASSERT_EQ(::mkfifo((store + "-wal").c_str(), 0600), 0);
    const std::string text = home.filePath("small.reg").toStdString();
    std::ofstream(text) << "Vellmar Registry Export 1.0\n[HKEY_CURRENT_USER\\Software\\X]\n\"A\"=\"b\"\n";
    const zel::testing::MeasuredRun r =
        zel::testing::runMeasured({Program("zelreg"), "import", text}, Unattended(home, store));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "zelreg: The settings store " + store +
                         " cannot be used (its journal registry.db-wal is a named pipe, not a file).\n");
    EXPECT_EQ(FilesIn(FolderOf(store)), std::set<std::string>{"registry.db-wal"});
}

}  // namespace
