// The program itself, started as a process on the offscreen platform: one instance per user,
// and the stop box when the resource library is missing. Windows are answered through
// ZEL_FORMS_SCRIPT and seen in ZEL_FORMS_TRANSCRIPT.
#include <gtest/gtest.h>

#include "testing/FileFixtures.h"
#include "testing/Privileges.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "../../../Lib/Image/tests/RgbPictures.h"
#include "../../../Lib/Image/tests/RunLengthBmp.h"
#include "FormsRuntime.h"
#include "PipeReader.h"
#include "SerialSimProcess.h"
#include "WindowTexts.h"
#include "testing/CtestEnvironment.h"

namespace {

QString Lumbra() { return QString::fromLocal8Bit(zel::testing::buildDir().c_str()) + "/bin/lumbra"; }

class LumbraProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ::chmod(dir.path().toLocal8Bit().constData(), 0700);
        QFile script(dir.filePath("script.txt"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("MsgBox click:OK\n");
    }
    void TearDown() override
    {
        for (QProcess* p : started) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(10000);
            }
            delete p;
        }
    }
    // Starts a lumbra process of its own with this transcript; without a transcript it runs
    // as a user starts it where no window can be seen, with nothing to answer its windows.
    QProcess* Start(const QString& program, const QString& transcript, const QStringList& args = {})
    {
        auto* p = new QProcess;
        started.push_back(p);
        QProcessEnvironment env = zel::forms::unattendedEnvironment();
        env.insert("XDG_RUNTIME_DIR", dir.path());
        env.insert("ZEL_REGISTRY", dir.filePath("registry.db"));
        env.insert(extra);
        if (!transcript.isEmpty()) {
            env.insert("ZEL_FORMS_SCRIPT", dir.filePath("script.txt"));
            env.insert("ZEL_FORMS_TRANSCRIPT", dir.filePath(transcript));
            env.insert("ZEL_FORMS_TEXTS", dir.filePath("texts.txt"));
        }
        p->setProcessEnvironment(env);
        if (fileSizeLimit != 0) {
            // As `ulimit -f` in the shell that starts it: in the program's own process only.
            const rlim_t limit = fileSizeLimit;
            p->setChildProcessModifier([limit] {
                const struct rlimit r {limit, limit};
                ::setrlimit(RLIMIT_FSIZE, &r);
            });
        }
        p->start(program, args);
        return p;
    }
    QString Transcript(const QString& name)
    {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // Waits (at most 60 s) until the process has shown its main frame.
    bool WaitForFrame(QProcess* p, const QString& transcript)
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 60000) {
            if (Transcript(transcript).contains("CMainFrame:"))
                return true;
            if (p->waitForFinished(50))
                return false;
        }
        return false;
    }

    // Runs lumbra with these arguments where nobody answers its windows and waits for it (at
    // most 120 s): its exit code, standard error, the most memory it held at once (KB) and the
    // processor time it took (ms, user and system), which the interpreter that starts it reads
    // from the system's account of its children.
    struct Measured {
        bool ended = false;
        int exitCode = -1;
        std::string err;
        long maxRssKb = -1;
        long cpuMs = -1;
    };
    Measured RunMeasured(const QStringList& args)
    {
        const QString rss = dir.filePath("rss.txt");
        QFile::remove(rss);
        const char* script = "import resource, subprocess, sys\n"
                             "code = subprocess.run(sys.argv[2:]).returncode\n"
                             "u = resource.getrusage(resource.RUSAGE_CHILDREN)\n"
                             "open(sys.argv[1], 'w').write('%d %d' % (u.ru_maxrss, (u.ru_utime + u.ru_stime) * 1000))\n"
                             "sys.exit(code)\n";
        QProcess* p = Start("/usr/bin/python3", QString(), QStringList{"-c", script, rss, Lumbra()} + args);
        Measured m;
        m.ended = p->waitForFinished(120000);
        m.exitCode = p->exitCode();
        m.err = p->readAllStandardError().toStdString();
        QFile f(rss);
        if (f.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> figures = f.readAll().split(' ');
            m.maxRssKb = figures.value(0).toLong();
            m.cpuMs = figures.value(1, "-1").toLong();
        }
        return m;
    }
    // Writes bytes into the folder under a name, then lengthens the file to `length` bytes
    // without writing them (a sparse tail of zeros that costs no disk).
    QString WriteWithTail(const QString& name, const QByteArray& bytes, qint64 length = 0)
    {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return QString();
        if (length > bytes.size() && !f.resize(length))
            return QString();
        return f.fileName();
    }
    // A small JPEG made by cjpeg with the given options from a 64 x 48 picture.
    QByteArray Cjpeg(const QStringList& options)
    {
        QByteArray ppm = "P6\n64 48\n255\n";
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                ppm += char(4 * x), ppm += char(5 * y), ppm += char(200 - 2 * x);
        const QString in = WriteWithTail("in.ppm", ppm), out = dir.filePath("cjpeg.jpg");
        if (QProcess::execute("cjpeg", options + QStringList{"-outfile", out, in}) != 0)
            return {};
        QFile f(out);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    QProcessEnvironment extra;  // added to every start's environment
    rlim_t fileSizeLimit = 0;   // set in every start's process (0: none)
    std::vector<QProcess*> started;
};

// The first DHT segment's class byte set to `tc` (its table id kept).
QByteArray WithFirstHuffmanClass(QByteArray jpeg, int tc)
{
    for (int i = 2; i + 4 < jpeg.size() && static_cast<unsigned char>(jpeg[i]) == 0xFF;) {
        const auto marker = static_cast<unsigned char>(jpeg[i + 1]);
        if (marker == 0xC4) {
            jpeg[i + 4] = char((tc << 4) | (jpeg[i + 4] & 15));
            return jpeg;
        }
        if (marker == 0xDA)
            break;
        i += 2 + ((static_cast<unsigned char>(jpeg[i + 2]) << 8) | static_cast<unsigned char>(jpeg[i + 3]));
    }
    return {};
}

// An uncompressed grey TIFF of width x height pixels, its one strip right after the directory
// (or at `stripOffset` where given): little-endian, tags whole.
QByteArray GreyTiff(int width, int height, uint32_t stripOffset = 0)
{
    QByteArray t("II*\0\x08\0\0\0", 8);
    auto le16 = [&t](uint32_t v) { t += char(v), t += char(v >> 8); };
    auto le32 = [&t](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            t += char(v >> (8 * i));
    };
    const struct {
        uint16_t tag, type;
        uint32_t value;
    } entries[] = {{256, 3, uint32_t(width)}, {257, 3, uint32_t(height)}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1},
                   {273, 4, 0}, {277, 3, 1}, {278, 3, uint32_t(height)}, {279, 4, uint32_t(width * height)}};
    const uint32_t count = sizeof entries / sizeof entries[0];
    const uint32_t data = 8 + 2 + 12 * count + 4;
    le16(count);
    for (const auto& e : entries) {
        le16(e.tag), le16(e.type), le32(1);
        const uint32_t v = e.tag == 273 ? (stripOffset ? stripOffset : data) : e.value;
        if (e.type == 3)
            le16(v), le16(0);
        else
            le32(v);
    }
    le32(0);
    for (int i = 0; i < width * height; ++i)
        t += char(i * 7);
    return t;
}

}  // namespace

TEST_F(LumbraProgramTest, OneInstanceAtATime)
{
    QProcess* first = Start(Lumbra(), "first.txt");
    ASSERT_TRUE(WaitForFrame(first, "first.txt")) << first->readAllStandardError().toStdString();
    EXPECT_TRUE(Transcript("first.txt").startsWith("CAboutBoxDlg:")) << "the splash comes first";

    // A second start says why it does nothing, on standard error, and fails.
    QProcess* second = Start(Lumbra(), "second.txt");
    ASSERT_TRUE(second->waitForFinished(60000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 1);
    EXPECT_EQ(Transcript("second.txt"), "") << "no window, no box";
    EXPECT_EQ(second->readAllStandardError().toStdString(), "lumbra: Lumbra is already running.\n");
    EXPECT_EQ(first->state(), QProcess::Running);

    first->kill();
    ASSERT_TRUE(first->waitForFinished(10000));
    QProcess* third = Start(Lumbra(), "third.txt");
    EXPECT_TRUE(WaitForFrame(third, "third.txt")) << "the mutex died with its holder";
}

TEST_F(LumbraProgramTest, MissingResourceLibraryStops)
{
    // The program alone in a folder: its resource library is looked for beside it only.
    const QString copy = dir.filePath("lumbra");
    ASSERT_TRUE(QFile::copy(Lumbra(), copy));
    QProcess* p = Start(copy, "alone.txt");
    ASSERT_TRUE(p->waitForFinished(60000));
    EXPECT_EQ(p->exitCode(), 1);
    EXPECT_EQ(Transcript("alone.txt"), "MsgBox: Error! not found file:\n     libLumbraRes.so\n");
    EXPECT_EQ(p->readAllStandardError().toStdString(), "lumbra: Error! not found file:      libLumbraRes.so\n");
}

TEST_F(LumbraProgramTest, CommandLinePictureThatCannotBeOpenedEndsStartUp)
{
    QFile junk(dir.filePath("junk.jpg"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a picture");
    junk.close();
    QProcess* p = Start(Lumbra(), "junk.txt", {"\"" + dir.filePath("junk.jpg") + "\""});
    ASSERT_TRUE(p->waitForFinished(60000));
    EXPECT_EQ(p->exitCode(), 1);
    const QString transcript = Transcript("junk.txt");
    EXPECT_TRUE(transcript.contains("MsgBox: junk.jpg is not a picture file of a known format.\n")) << transcript.toStdString();
    EXPECT_FALSE(transcript.contains("CMainFrame:")) << "the main frame is never shown";
    EXPECT_EQ(p->readAllStandardError().toStdString(), "lumbra: junk.jpg is not a picture file of a known format.\n");
}

// A JPEG cut inside its coded data (the checked-in fixture) opened from the command line: the
// damaged-JPEG message, no window, a failed start-up; the file stays as it was.
TEST_F(LumbraProgramTest, ACutJpegOnTheCommandLineGivesTheDamagedJpegMessage)
{
    const QString fixture = QString::fromLocal8Bit(zel::testing::sourceDir().c_str()) + "/loader/App/Win/tests/fixtures/cut.jpg";
    QFile source(fixture);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly)) << fixture.toStdString();
    const QByteArray bytes = source.readAll();
    const QString cut = dir.filePath("cut.jpg");
    ASSERT_TRUE(QFile::copy(fixture, cut));
    QProcess* p = Start(Lumbra(), "cut.txt", {cut});
    ASSERT_TRUE(p->waitForFinished(60000));
    EXPECT_EQ(p->exitCode(), 1);
    const QString transcript = Transcript("cut.txt");
    EXPECT_TRUE(transcript.contains("MsgBox: The picture could not be processed.\n\nThe JPEG data are not valid.\n"))
        << transcript.toStdString();
    EXPECT_FALSE(transcript.contains("CMainFrame:")) << "the main frame is never shown";
    EXPECT_EQ(p->readAllStandardError().toStdString(),
              "lumbra: The picture could not be processed.  The JPEG data are not valid.\n");
    QFile after(cut);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), bytes);
}

// The same cut JPEG where nobody can answer a window (offscreen, no scripted answers): the
// error box and the start-up splash return at once, the message is the one line on standard
// error and the start-up ends with 1 instead of waiting for a person.
TEST_F(LumbraProgramTest, ACutJpegWithNobodyToAnswerEndsWithTheOneLineAndExitCode1)
{
    const QString cut = dir.filePath("cut.jpg");
    ASSERT_TRUE(QFile::copy(QString::fromLocal8Bit(zel::testing::sourceDir().c_str()) + "/loader/App/Win/tests/fixtures/cut.jpg", cut));
    QProcess* p = Start(Lumbra(), QString(), {cut});
    ASSERT_TRUE(p->waitForFinished(60000)) << "lumbra waited for a person";
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 1);
    EXPECT_EQ(p->readAllStandardError().toStdString(),
              "lumbra: The picture could not be processed.  The JPEG data are not valid.\n");
}

TEST_F(LumbraProgramTest, PrintToAPdfFileWritesOnePageAndEnds)
{
    const QString picture = dir.filePath("pic.jpg");
    ASSERT_EQ(QProcess::execute("convert", {"-size", "320x240", "xc:red", "-density", "72", "-units",
                                            "PixelsPerInch", picture}),
              0);
    const QString pdf = dir.filePath("out.pdf");
    QProcess* p = Start(Lumbra(), "print.txt", {"/pt", picture, pdf});
    ASSERT_TRUE(p->waitForFinished(60000));
    EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    EXPECT_FALSE(Transcript("print.txt").contains("CMainFrame:")) << "no window: the job only";
    QProcess info;
    info.start("pdfinfo", {pdf});
    ASSERT_TRUE(info.waitForFinished(30000));
    const QString text = QString::fromUtf8(info.readAllStandardOutput());
    EXPECT_TRUE(text.contains(QRegularExpression("Pages:\\s+1\\n"))) << text.toStdString();

    // A picture that cannot be opened prints nothing and ends with a failure.
    QProcess* bad = Start(Lumbra(), "bad.txt", {"/pt", dir.filePath("missing.jpg"), dir.filePath("none.pdf")});
    ASSERT_TRUE(bad->waitForFinished(60000));
    EXPECT_EQ(bad->exitCode(), 1);
    EXPECT_FALSE(QFile::exists(dir.filePath("none.pdf")));
}

// The writers' list (platform/files/tests/user-file-writers.txt): "lumbra /pt PICTURE
// FILE.pdf" writes its PDF through the whole-file writer (the switch reaches the program
// through its environment).
struct UserFileWriter : LumbraProgramTest {};

TEST_F(UserFileWriter, LumbraPrintToPdf)
{
    const QString picture = dir.filePath("pic.jpg");
    ASSERT_EQ(QProcess::execute("convert", {"-size", "64x48", "xc:red", picture}), 0);
    zel::testing::BuildFolder folder("writer-lumbra-pt");
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    // The second user's rows run lumbra with a runtime folder, settings and picture of its own.
    zel::testing::BuildFolder theirs("writer-lumbra-pt-user");
    const QString theirPicture = QString::fromStdString(theirs.at("pic.jpg"));
    ASSERT_TRUE(QFile::copy(picture, theirPicture));
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(theirs.path().c_str(), zel::testing::kSecondUid, zel::testing::kSecondGid), 0);
        ASSERT_EQ(::chown(theirPicture.toLocal8Bit().constData(), zel::testing::kSecondUid, zel::testing::kSecondGid), 0);
    }
    ASSERT_EQ(::chmod(theirs.path().c_str(), 0700), 0);
    zel::testing::expectSavedThroughTheWriter(
        folder, "report.pdf", [](const std::string& p) { zel::testing::putFile(p, "%PDF-1.4 an older report\n"); },
        [&](const std::string& path, const std::string& node) {
            extra.insert("ZEL_FILES_SWAP_BEFORE_PLACE", QString::fromStdString(node));
            const bool second = ::geteuid() == zel::testing::kSecondUid;
            if (second) {
                extra.insert("XDG_RUNTIME_DIR", QString::fromStdString(theirs.path()));
                extra.insert("ZEL_REGISTRY", QString::fromStdString(theirs.at("registry.db")));
            }
            QProcess* p = Start(Lumbra(), QString(), {"/pt", second ? theirPicture : picture, QString::fromStdString(path)});
            ASSERT_TRUE(p->waitForFinished(60000));
            EXPECT_EQ(p->exitCode(), node.empty() ? 0 : 1) << p->readAllStandardError().toStdString();
            extra.remove("ZEL_FILES_SWAP_BEFORE_PLACE");
        });
}

// The owner rule's table (testing/FileFixtures.h) through "lumbra /pt PICTURE FILE.pdf":
// root's PDF in a shared folder is replaced by a member of the group; one whose owner has no
// account is named in lumbra's one line, with exit 1.
TEST_F(UserFileWriter, LumbraPrintToPdfKeepsTheOwnerRule)
{
    zel::testing::BuildFolder folder("writer-lumbra-pt-owner");
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    // The second user runs lumbra with a home, runtime folder, settings and picture of its own.
    zel::testing::BuildFolder theirs("writer-lumbra-pt-owner-user");
    const QString picture = QString::fromStdString(theirs.at("pic.jpg"));
    ASSERT_EQ(QProcess::execute("convert", {"-size", "64x48", "xc:red", picture}), 0);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(theirs.path().c_str(), zel::testing::kSecondUid, zel::testing::kSecondGid), 0);
        ASSERT_EQ(::chown(picture.toLocal8Bit().constData(), zel::testing::kSecondUid, zel::testing::kSecondGid), 0);
    }
    ASSERT_EQ(::chmod(theirs.path().c_str(), 0700), 0);
    extra.insert("HOME", QString::fromStdString(theirs.path()));
    extra.insert("XDG_RUNTIME_DIR", QString::fromStdString(theirs.path()));
    extra.insert("ZEL_REGISTRY", QString::fromStdString(theirs.at("registry.db")));
    zel::testing::expectOwnerRule(
        folder, "report.pdf", [](const std::string& p) { zel::testing::putFile(p, "%PDF-1.4 an older report\n"); },
        "%PDF-",
        [&](const std::string& path) {
            QProcess* p = Start(Lumbra(), QString(), {"/pt", picture, QString::fromStdString(path)});
            if (!p->waitForFinished(60000))
                return std::string("lumbra did not end");
            const std::string err = p->readAllStandardError().toStdString();
            if (p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0 && err.empty())
                return std::string();
            return "exit " + std::to_string(p->exitCode()) + ": " + err;
        },
        [](const std::string& path, const std::string& reason) {
            return "exit 1: lumbra: '" + path + "' cannot be written by this user: " + reason + ".\n";
        });
}

// "lumbra /pt PICTURE FILE.pdf" over a PDF the system refuses for a rule of the writer's: marked
// immutable or append-only (chattr), or another user's in a sticky folder (run as the second
// user): lumbra's one line names the writer's reason, exit 1, the PDF as it was.
TEST_F(UserFileWriter, LumbraPrintToPdfNamesEachRefusal)
{
    zel::testing::BuildFolder folder("writer-lumbra-pt-refusals");
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    // The second user runs lumbra with a home, runtime folder, settings and picture of its own.
    zel::testing::BuildFolder theirs("writer-lumbra-pt-refusals-user");
    const QString picture = QString::fromStdString(theirs.at("pic.jpg"));
    ASSERT_EQ(QProcess::execute("convert", {"-size", "64x48", "xc:red", picture}), 0);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(theirs.path().c_str(), zel::testing::kSecondUid, zel::testing::kSecondGid), 0);
        ASSERT_EQ(::chown(picture.toLocal8Bit().constData(), zel::testing::kSecondUid, zel::testing::kSecondGid), 0);
    }
    ASSERT_EQ(::chmod(theirs.path().c_str(), 0700), 0);
    zel::testing::expectRefusalsNamed(
        folder, "report.pdf", [](const std::string& p) { zel::testing::putFile(p, "%PDF-1.4 an older report\n"); },
        [&](const std::string& path) {
            if (::geteuid() == zel::testing::kSecondUid) {
                extra.insert("HOME", QString::fromStdString(theirs.path()));
                extra.insert("XDG_RUNTIME_DIR", QString::fromStdString(theirs.path()));
                extra.insert("ZEL_REGISTRY", QString::fromStdString(theirs.at("registry.db")));
            }
            QProcess* p = Start(Lumbra(), QString(), {"/pt", picture, QString::fromStdString(path)});
            if (!p->waitForFinished(60000))
                return std::string("lumbra did not end");
            const std::string err = p->readAllStandardError().toStdString();
            if (p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0 && err.empty())
                return std::string();
            return "exit " + std::to_string(p->exitCode()) + ": " + err;
        },
        [](const std::string& path, const std::string& reason) {
            return "exit 1: lumbra: '" + path + "' cannot be written: " + reason + ".\n";
        });
}

namespace {

int PdfPages(const QByteArray& pdf)
{
    QProcess info;
    info.start("pdfinfo", {"-"});
    info.write(pdf);
    info.closeWriteChannel();
    if (!info.waitForFinished(30000))
        return -1;
    const QRegularExpressionMatch m =
        QRegularExpression("Pages:\\s+(\\d+)").match(QString::fromUtf8(info.readAllStandardOutput()));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

}  // namespace

// "lumbra /pt PICTURE FILE.pdf" writes its PDF through the whole-file writer, where nobody
// answers: a full disk leaves the old PDF as it was and ends with 1 and the reason; a named
// pipe without a reader ends at once; one with a reader gets the PDF; a folder, a socket, a
// read-only PDF and a missing folder each say why; a link to the standard output the caller
// handed over gets the PDF after what was there. Never a cut file, never 0 on a failure.
TEST_F(LumbraProgramTest, PrintingIntoAFileIsWholeOrLeavesTheNameAsItWas)
{
    const QString picture = dir.filePath("pic.jpg");
    ASSERT_EQ(QProcess::execute("convert", {"-size", "320x240", "xc:red", "-density", "72", "-units",
                                            "PixelsPerInch", picture}),
              0);
    const QString out = dir.filePath("out");
    ASSERT_TRUE(QDir().mkdir(out));
    const QByteArray old = "%PDF-1.4 the old report\n";
    auto oldPdf = [&](const QString& path, QFile::Permissions permissions) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(old);
        f.close();
        f.setPermissions(permissions);
    };
    const QFile::Permissions readWrite = QFile::ReadOwner | QFile::WriteOwner, readOnly = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    int sock = -1;
    struct Case {
        const char* name;
        std::function<void(const QString&)> make;
        QStringList environment;
        std::string reason;    // "" when the PDF is written
        bool keepsOld = false;  // the old PDF is still there, byte for byte
    };
    const Case cases[] = {
        {"full disk over an existing PDF", [&](const QString& p) { oldPdf(p, readWrite); }, {"ZEL_FILES_NOSPACE_AFTER=2000"},
         std::strerror(ENOSPC), true},
        {"named pipe without a reader", [](const QString& p) { ASSERT_EQ(::mkfifo(p.toLocal8Bit().constData(), 0600), 0); }, {},
         "it is a named pipe that no program reads"},
        {"named pipe with a reader", [](const QString& p) { ASSERT_EQ(::mkfifo(p.toLocal8Bit().constData(), 0600), 0); }, {}, ""},
        {"folder", [](const QString& p) { ASSERT_TRUE(QDir().mkdir(p)); }, {}, "it is a folder, not a file"},
        {"socket",
         [&](const QString& p) {
             sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
             sockaddr_un addr{};
             addr.sun_family = AF_UNIX;
             const QByteArray name = p.toLocal8Bit();
             ASSERT_LT(size_t(name.size()), sizeof addr.sun_path);
             std::memcpy(addr.sun_path, name.constData(), size_t(name.size()) + 1);
             ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
         },
         {}, "it is a socket, not a file"},
        {"read-only PDF", [&](const QString& p) { oldPdf(p, readOnly); }, {}, "it is read-only", true},
        {"missing folder", [](const QString&) {}, {}, std::strerror(ENOENT)},
        {"an existing PDF", [&](const QString& p) { oldPdf(p, readWrite); }, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString pdf = std::string(c.name) == "missing folder" ? out + "/missing/report.pdf" : out + "/report.pdf";
        c.make(pdf);
        std::unique_ptr<lumbratest::PipeReader> reader;
        if (std::string(c.name) == "named pipe with a reader") {
            reader = std::make_unique<lumbratest::PipeReader>(pdf);
            ASSERT_TRUE(reader->IsOpen());
        }
        extra = QProcessEnvironment();
        for (const QString& e : c.environment)
            extra.insert(e.section('=', 0, 0), e.section('=', 1));
        QProcess* p = Start(Lumbra(), QString(), {"/pt", picture, pdf});
        ASSERT_TRUE(p->waitForFinished(30000)) << "lumbra waited";
        const std::string err = p->readAllStandardError().toStdString();
        if (c.reason.empty()) {
            EXPECT_EQ(p->exitCode(), 0) << err;
            EXPECT_EQ(err, "");
            QByteArray bytes;
            if (reader) {
                bytes = reader->Wait();
            } else {
                QFile f(pdf);
                ASSERT_TRUE(f.open(QIODevice::ReadOnly));
                bytes = f.readAll();
            }
            EXPECT_TRUE(bytes.startsWith("%PDF-")) << bytes.left(40).toStdString();
            EXPECT_EQ(PdfPages(bytes), 1);
        } else {
            EXPECT_EQ(p->exitCode(), 1);
            EXPECT_EQ(err, "lumbra: '" + pdf.toStdString() + "' cannot be written: " + c.reason + ".\n");
        }
        if (c.keepsOld) {
            QFile f(pdf);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), old);
        }
        EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList(std::string(c.name) == "missing folder" ? QStringList() : QStringList{"report.pdf"}))
            << "nothing else is left";
        QFile::setPermissions(pdf, readWrite);
        if (QFileInfo(pdf).isDir())
            QDir(pdf).removeRecursively();
        else
            QFile::remove(pdf);
        if (sock >= 0)
            ::close(sock), sock = -1;
    }
    extra = QProcessEnvironment();

    // The caller's standard output, reached through a link named as a PDF: the PDF goes after
    // the header already there (the output is opened for appending, as a script's ">>" does).
    const QString report = dir.filePath("report.txt"), link = out + "/stdout.pdf";
    {
        QFile f(report);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("HEADER\n");
    }
    ASSERT_EQ(::symlink("/proc/self/fd/1", link.toLocal8Bit().constData()), 0);
    auto* p = new QProcess;
    started.push_back(p);
    p->setProcessEnvironment(zel::forms::unattendedEnvironment());
    QProcessEnvironment env = zel::forms::unattendedEnvironment();
    env.insert("XDG_RUNTIME_DIR", dir.path());
    env.insert("ZEL_REGISTRY", dir.filePath("registry.db"));
    p->setProcessEnvironment(env);
    p->setStandardOutputFile(report, QIODevice::Append);
    p->start(Lumbra(), {"/pt", picture, link});
    ASSERT_TRUE(p->waitForFinished(30000));
    EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    QFile f(report);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.startsWith("HEADER\n%PDF-")) << bytes.left(40).toStdString();
    EXPECT_EQ(PdfPages(bytes.mid(7)), 1);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
}

// "lumbra /p PICTURE" where no printer is (the print system asked at a server that is not
// there): the one line on standard error is the program's own, and the run ends with 1.
TEST_F(LumbraProgramTest, PrintingWithoutAPrinterSaysSoInOneLineOfItsOwn)
{
    const QString picture = dir.filePath("pic.jpg");
    ASSERT_EQ(QProcess::execute("convert", {"-size", "64x48", "xc:red", picture}), 0);
    extra.insert("CUPS_SERVER", dir.filePath("no-print-server"));
    QProcess* p = Start(Lumbra(), QString(), {"/p", picture});
    ASSERT_TRUE(p->waitForFinished(60000));
    EXPECT_EQ(p->exitCode(), 1);
    EXPECT_EQ(p->readAllStandardError().toStdString(), "lumbra: The printing could not be started.\n");

    // "/pt PICTURE NAME" with a name that is no printer's (no ".pdf": /dev/stdout, a typo):
    // the line says there is no such printer, and nothing is printed or written.
    for (const char* name : {"/dev/stdout", "Office Laser"}) {
        SCOPED_TRACE(name);
        QProcess* pt = Start(Lumbra(), QString(), {"/pt", picture, name});
        ASSERT_TRUE(pt->waitForFinished(60000));
        EXPECT_EQ(pt->exitCode(), 1);
        EXPECT_EQ(pt->readAllStandardError().toStdString(),
                  std::string("lumbra: There is no printer named '") + name +
                      "'. A file to print into has a name that ends in \".pdf\".\n");
        EXPECT_EQ(pt->readAllStandardOutput(), QByteArray()) << "nothing reached the standard output";
    }
}

// "lumbra /p" or "/pt" (or their "-" forms) without a picture: one line names what is missing,
// nothing is printed, and the run ends with 1, an empty argument counted as none.
TEST_F(LumbraProgramTest, PrintingWithoutAPictureSaysWhatIsMissing)
{
    const struct {
        QStringList arguments;
        std::string line;
    } cases[] = {
        {{"/p"}, "lumbra: /p needs the picture to print: lumbra /p PICTURE\n"},
        {{"-p"}, "lumbra: -p needs the picture to print: lumbra -p PICTURE\n"},
        {{"/pt"}, "lumbra: /pt needs the picture to print: lumbra /pt PICTURE PRINTER\n"},
        {{"-pt", ""}, "lumbra: -pt needs the picture to print: lumbra -pt PICTURE PRINTER\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        QProcess* p = Start(Lumbra(), QString(), c.arguments);
        ASSERT_TRUE(p->waitForFinished(60000)) << "lumbra waited for a person";
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 1);
        EXPECT_EQ(p->readAllStandardError().toStdString(), c.line);
        EXPECT_EQ(p->readAllStandardOutput(), QByteArray());
    }
}

// Printing by script where nobody can answer a window: a missing picture and one cut inside
// its coded data each end the job at once with their message as the one line on standard
// error and exit code 1, and no PDF is left behind.
TEST_F(LumbraProgramTest, PrintingWithNobodyToAnswerEndsWithTheOneLineAndExitCode1)
{
    const QString cut = dir.filePath("cut.jpg");
    ASSERT_TRUE(QFile::copy(QString::fromLocal8Bit(zel::testing::sourceDir().c_str()) + "/loader/App/Win/tests/fixtures/cut.jpg", cut));
    const QString missing = dir.filePath("missing.jpg");
    const struct {
        QString picture;
        std::string line;
    } cases[] = {
        {missing, "lumbra: The file '" + missing.toStdString() + "' was not found. (No such file or directory)\n"},
        {cut, "lumbra: The picture could not be processed.  The JPEG data are not valid.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture.toStdString());
        const QString pdf = dir.filePath("out.pdf");
        QProcess* p = Start(Lumbra(), QString(), {"/pt", c.picture, pdf});
        ASSERT_TRUE(p->waitForFinished(60000)) << "lumbra waited for a person";
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 1);
        EXPECT_EQ(p->readAllStandardError().toStdString(), c.line);
        EXPECT_FALSE(QFile::exists(pdf));
    }
}

// Names that stand for no file, on the command line and for printing, where nobody answers:
// each ends within seconds with its own message and exit code 1, and the next start is not
// held off by a process left waiting.
TEST_F(LumbraProgramTest, ANamedPipeADeviceOrAFolderAsThePictureEndsAtOnceWithItsMessage)
{
    const QString fifo = dir.filePath("pipe.jpg"), zero = dir.filePath("zero.jpg"), folder = dir.filePath("folder.jpg");
    const QString socketPath = dir.filePath("socket.jpg");
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);  // nobody writes: a plain open waits for ever
    ASSERT_EQ(::symlink("/dev/zero", zero.toLocal8Bit().constData()), 0);
    ASSERT_TRUE(QDir().mkdir(folder));
    // A listening socket named like a picture (nothing can open it as a file).
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closeListener{listener};
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.toLocal8Bit().size(), qsizetype(sizeof address.sun_path));
    std::strcpy(address.sun_path, socketPath.toLocal8Bit().constData());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    struct Case {
        QString path;
        std::string line;  // a linked name is opened as what it stands for
    };
    const Case cases[] = {
        {fifo, "lumbra: '" + fifo.toStdString() + "' is a named pipe, not a file.\n"},
        {zero, "lumbra: '/dev/zero' is a device, not a file.\n"},
        {folder, "lumbra: '" + folder.toStdString() + "' is a folder, not a file.\n"},
        {socketPath, "lumbra: '" + socketPath.toStdString() + "' is a socket, not a file.\n"},
    };
    for (const Case& c : cases) {
        for (const QStringList& args : {QStringList{c.path}, QStringList{"/pt", c.path, dir.filePath("out.pdf")}}) {
            QProcess* p = Start(Lumbra(), QString(), args);
            ASSERT_TRUE(p->waitForFinished(30000)) << "lumbra waits on " << args.join(' ').toStdString();
            EXPECT_EQ(p->exitCode(), 1) << args.join(' ').toStdString();
            const std::string err = p->readAllStandardError().toStdString();
            EXPECT_EQ(err.substr(0, err.find('\n') + 1), c.line) << args.join(' ').toStdString();
            EXPECT_FALSE(QFile::exists(dir.filePath("out.pdf")));
        }
    }
}

// JPEG and TIFF files as a user meets them, opened on the command line and printed by script
// where nobody answers: progressive and arithmetic-coded pictures (valid, of kinds the loader
// does not read) say the format is not supported; a Huffman table of a class other than DC and
// AC (with tables equal to the sample ones, and optimised ones), a cut file, a file cut inside
// its quantisation table and heads of 2 and 100 bytes say the JPEG data are not valid (the
// codec's line of the short table read on standard output, once); an empty file is no picture
// of a known format; a TIFF with whole tags whose picture data are cut short, or lie past its
// end, says its picture data are missing or cut. Each ends with its one line and exit code 1,
// and nothing is printed.
TEST_F(LumbraProgramTest, JpegsTheLoaderDoesNotShowSayWhy)
{
    const QByteArray plain = Cjpeg({});
    ASSERT_FALSE(plain.isEmpty());
    const std::string notSupported = "The picture could not be processed.  This picture format is not supported.\n";
    const std::string damaged = "The picture could not be processed.  The JPEG data are not valid.\n";
    QFile fixture(QString::fromLocal8Bit(zel::testing::sourceDir().c_str()) + "/loader/App/Win/tests/fixtures/cut.jpg");
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const QByteArray cut = fixture.readAll();
    // Cut 20 bytes into the first quantisation table's 64 values.
    const qsizetype dqt = plain.indexOf("\xFF\xDB");
    ASSERT_GT(dqt, 0);
    const QByteArray cutTable = plain.left(dqt + 5 + 20);
    const std::string tiffData = "The picture could not be processed.  The TIFF file's picture data are missing or cut short.\n";
    const struct {
        QString name;
        QByteArray bytes;
        std::string line;
        std::string out = "";  // on standard output
    } cases[] = {
        {"progressive.jpg", Cjpeg({"-progressive"}), notSupported},
        {"arithmetic.jpg", Cjpeg({"-arithmetic"}), notSupported},
        {"class2.jpg", WithFirstHuffmanClass(plain, 2), damaged},
        {"optimized-class2.jpg", WithFirstHuffmanClass(Cjpeg({"-optimize"}), 2), damaged},
        {"cut.jpg", cut, damaged},
        {"head2.jpg", plain.left(2), damaged},
        {"head100.jpg", plain.left(100), damaged, "6 64 \n"},
        {"empty.jpg", QByteArray(), "empty.jpg is not a picture file of a known format.\n"},
        {"cut-table.jpg", cutTable, damaged, "20 64 \n"},
        {"cut.tif", GreyTiff(16, 12).left(GreyTiff(16, 12).size() - 20), tiffData},
        {"strips-past-end.tif", GreyTiff(16, 12, 4000), tiffData},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString path = WriteWithTail(c.name, c.bytes);
        ASSERT_FALSE(path.isEmpty());
        const QString pdf = dir.filePath("out.pdf");
        for (const QStringList& args : {QStringList{path}, QStringList{"/pt", path, pdf}}) {
            QProcess* p = Start(Lumbra(), QString(), args);
            ASSERT_TRUE(p->waitForFinished(60000)) << "lumbra waited for a person";
            EXPECT_EQ(p->exitCode(), 1) << args.join(' ').toStdString();
            EXPECT_EQ(p->readAllStandardError().toStdString(), "lumbra: " + c.line) << args.join(' ').toStdString();
            EXPECT_EQ(p->readAllStandardOutput().toStdString(), c.out) << args.join(' ').toStdString();
            EXPECT_FALSE(QFile::exists(pdf));
        }
    }
    // The same picture with its own class byte prints.
    const QString good = WriteWithTail("plain.jpg", WithFirstHuffmanClass(plain, 0));
    QProcess* p = Start(Lumbra(), QString(), {"/pt", good, dir.filePath("good.pdf")});
    ASSERT_TRUE(p->waitForFinished(60000));
    EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
}

// Pictures as other programs write them (the image library's checked-in files), printed by
// script where nobody answers: each prints, or ends with the one line that says why and exit
// code 1. RGB JPEGs, version 4 and 5 BMP headers and a palette TIFF print; CMYK and lossless
// JPEGs, 32-bit and 5-6-5 BMPs are a format that is not supported; a palette TIFF without
// ColorMap a damaged tag; an uncompressed YCbCr TIFF names its colour mode. TIFFs with EXIF
// print, whatever the field type of their pointers to it (13 as libtiff and the camera
// simulator wrote them, LONG as exiftool writes them) and of the entries the reader passes over.
TEST_F(LumbraProgramTest, PicturesOtherProgramsWritePrintOrSayWhyNot)
{
    const QString fixtures = QString::fromLocal8Bit(zel::testing::sourceDir().c_str()) + "/loader/Lib/Image/tests/fixtures/foreign/";
    const std::string head = "lumbra: The picture could not be processed.  ";
    const std::string notSupported = head + "This picture format is not supported.\n";
    const std::string badTag = head + "A tag of the TIFF file is damaged.\n";
    const struct {
        const char* file;
        int exitCode;
        std::string err;
    } cases[] = {
        {"rgb.jpg", 0, ""},
        {"ycbcr.jpg", 0, ""},
        {"v4.bmp", 0, ""},
        {"v5.bmp", 0, ""},
        {"palette.tif", 0, ""},
        {"cmyk.jpg", 1, notSupported},
        {"lossless.jpg", 1, notSupported},
        {"xrgb32.bmp", 1, notSupported},
        {"bgra32.bmp", 1, notSupported},
        {"rgb565.bmp", 1, notSupported},
        {"palette-no-colormap.tif", 1, badTag},
        {"camera-exif-ifd-type13.tif", 0, ""},
        {"exif-libtiff.tif", 0, ""},
        {"exif-libtiff-mm.tif", 0, ""},
        {"exif-exiftool.tif", 0, ""},
        {"exif-exiftool-mm.tif", 0, ""},
        {"ycbcr.tif", 1, head + "This TIFF picture's colour mode, YCbCr, is supported only with JPEG compression.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = dir.filePath(c.file), pdf = dir.filePath("out.pdf");
        QFile::remove(path);
        QFile::remove(pdf);
        ASSERT_TRUE(QFile::copy(fixtures + c.file, path));
        QProcess* p = Start(Lumbra(), QString(), {"/pt", path, pdf});
        ASSERT_TRUE(p->waitForFinished(60000)) << "lumbra waited for a person";
        EXPECT_EQ(p->exitCode(), c.exitCode);
        EXPECT_EQ(p->readAllStandardError().toStdString(), c.err);
        EXPECT_EQ(QFile::exists(pdf), c.exitCode == 0);
    }
}

// JPEGs whose scans decode past damage: a scan that uses a Huffman table the file never
// defines, and one holding 32 one-bits. Printed by script the page is printed, the damage is
// one line on standard error and the exit status 0; opened in the program's window it is one
// box, once, and the window opens.
TEST_F(LumbraProgramTest, DamageAScanDecodesPastIsSaidOnceAndThePictureStillShows)
{
    const QString fixtures = QString::fromLocal8Bit(zel::testing::sourceDir().c_str()) + "/loader/Lib/Image/tests/fixtures/foreign/";
    for (const char* file : {"damaged-undefined-table.jpg", "damaged-bad-code.jpg"}) {
        SCOPED_TRACE(file);
        const QString path = dir.filePath(file), pdf = dir.filePath("damaged.pdf");
        ASSERT_TRUE(QFile::copy(fixtures + file, path));
        const std::string note = std::string(file) + " is damaged: parts of the picture may be shown wrongly.";
        QProcess* p = Start(Lumbra(), QString(), {"/pt", path, pdf});
        ASSERT_TRUE(p->waitForFinished(60000));
        EXPECT_EQ(p->exitCode(), 0);
        EXPECT_EQ(p->readAllStandardError().toStdString(), "lumbra: " + note + "\n");
        EXPECT_TRUE(QFile::exists(pdf));
        QFile::remove(pdf);

        {
            QFile script(dir.filePath("script.txt"));
            ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
            script.write("MsgBox click:OK\nCMainFrame walk close\n");
        }
        const QString transcript = QString("window-%1.txt").arg(file);
        QProcess* shown = Start(Lumbra(), transcript, {path});
        ASSERT_TRUE(shown->waitForFinished(60000)) << Transcript(transcript).toStdString();
        EXPECT_EQ(shown->exitCode(), 0);
        const QString t = Transcript(transcript);
        EXPECT_EQ(t.count("MsgBox:"), 1) << t.toStdString();
        EXPECT_TRUE(t.contains(QString::fromStdString("MsgBox: " + note + "\n"))) << t.toStdString();
        const zel::forms::WalkedWindows walked = zel::forms::readWindowTexts(dir.filePath("texts.txt"));
        EXPECT_TRUE(walked.children.contains(QString("CMainFrame %1 (1:1)").arg(file)))
            << walked.children.join(", ").toStdString();
    }
    // The same picture undamaged says nothing.
    QProcess* p = Start(Lumbra(), QString(), {"/pt", fixtures + "ycbcr.jpg", dir.filePath("plain.pdf")});
    ASSERT_TRUE(p->waitForFinished(60000));
    EXPECT_EQ(p->exitCode(), 0);
    EXPECT_EQ(p->readAllStandardError().toStdString(), "");
}

// Scans holding runs of 4, 16, 50 and 300 codes no table has, without restart markers, with a
// marker every row of MCUs and with one every 8 MCUs (the image library's checked-in files):
// printed by script, each page is printed, the damage is exactly one line on standard error
// and the exit status 0, whatever the run's length and wherever the lost decoder lands.
TEST_F(LumbraProgramTest, DamageOfAnyLengthIsDecodedPastAndPrinted)
{
    const QString fixtures = QString::fromLocal8Bit(zel::testing::sourceDir().c_str()) + "/loader/Lib/Image/tests/fixtures/foreign/";
    for (const char* layout : {"plain", "rows", "mcus8"})
        for (int run : {4, 16, 50, 300}) {
            const QString file = QString("damaged-run%1-%2.jpg").arg(run).arg(layout);
            SCOPED_TRACE(file.toStdString());
            const QString path = dir.filePath(file), pdf = dir.filePath("runs.pdf");
            QFile::remove(pdf);
            ASSERT_TRUE(QFile::copy(fixtures + file, path));
            QProcess* p = Start(Lumbra(), QString(), {"/pt", path, pdf});
            ASSERT_TRUE(p->waitForFinished(60000)) << "lumbra waited for a person";
            EXPECT_EQ(p->exitCode(), 0);
            EXPECT_EQ(p->readAllStandardError().toStdString(),
                      "lumbra: " + file.toStdString() + " is damaged: parts of the picture may be shown wrongly.\n");
            EXPECT_TRUE(QFile::exists(pdf));
        }
}

// Valid pictures wider than Lumbra's rows hold, 24-bit colour 12,000 pixels wide and 8 high: a
// JPEG of the reference encoder, a BMP and a TIFF. Printed by script, each ends with the one
// line that tells its width and the widest picture of its kind that shows, exit code 1, nothing
// printed; opened in the program's window, the JPEG is that one box, whole (the picture of it is
// kept in the build tree), and no window opens.
TEST_F(LumbraProgramTest, APictureWiderThanLumbraOpensSaysSoWithItsWidth)
{
    const std::string rgb = synthetic::PatternRgb(12000, 8);
    const QString ppm = WriteWithTail("wide.ppm", QByteArray("P6\n12000 8\n255\n") + QByteArray::fromStdString(rgb));
    ASSERT_FALSE(ppm.isEmpty());
    ASSERT_EQ(QProcess::execute("cjpeg", {"-outfile", dir.filePath("wide.jpg"), ppm}), 0);
    ASSERT_FALSE(WriteWithTail("wide.bmp", QByteArray::fromStdString(synthetic::RgbBmp(12000, 8, rgb))).isEmpty());
    ASSERT_FALSE(WriteWithTail("wide.tif", QByteArray::fromStdString(synthetic::RgbTiff(12000, 8, rgb))).isEmpty());
    const std::string words = "This picture is 12000 pixels wide, wider than Lumbra can open: pictures of its kind "
                              "can be at most 10921 pixels wide.";
    for (const char* file : {"wide.jpg", "wide.bmp", "wide.tif"}) {
        SCOPED_TRACE(file);
        const QString pdf = dir.filePath("wide.pdf");
        QProcess* p = Start(Lumbra(), QString(), {"/pt", dir.filePath(file), pdf});
        ASSERT_TRUE(p->waitForFinished(60000)) << "lumbra waited for a person";
        EXPECT_EQ(p->exitCode(), 1);
        EXPECT_EQ(p->readAllStandardError().toStdString(), "lumbra: The picture could not be processed.  " + words + "\n");
        EXPECT_FALSE(QFile::exists(pdf));
    }
    const QString shot = QString::fromLocal8Bit(zel::testing::buildDir().c_str()) + "/loader/App/Win/wide-picture-box.png";
    QFile::remove(shot);
    {
        QFile script(dir.filePath("script.txt"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write(("MsgBox walk grab:" + shot + " click:OK\n").toUtf8());
    }
    QProcess* p = Start(Lumbra(), "wide.txt", {dir.filePath("wide.jpg")});
    ASSERT_TRUE(p->waitForFinished(60000)) << Transcript("wide.txt").toStdString();
    EXPECT_EQ(p->exitCode(), 1);
    const QString transcript = Transcript("wide.txt");
    EXPECT_EQ(transcript.count("MsgBox:"), 1) << transcript.toStdString();
    EXPECT_TRUE(transcript.contains(QString::fromStdString("MsgBox: The picture could not be processed.\n\n" + words + "\n")))
        << transcript.toStdString();
    EXPECT_FALSE(transcript.contains("CMainFrame:")) << "the main frame is never shown";
    const zel::forms::WalkedWindows walked = zel::forms::readWindowTexts(dir.filePath("texts.txt"));
    EXPECT_EQ(walked.cut.join("\n").toStdString(), "") << "texts cut by their controls (needed/shown pixels)";
    EXPECT_FALSE(QImage(shot).isNull()) << "no picture of the box at " << shot.toStdString();
}

// Run-length BMPs whose headers claim 60 and 63 x 16,777,280 pixels (8-bit: 1,086 and 2,102
// bytes) and 127 x 16,777,280 (4-bit), as users met them: printed by script, each is refused as
// out of memory within 5 seconds of processor time, the program's start included (a machine
// busy with other work stretches the time on the clock far more than this), having held less than 100 MB
// (the most the process held, from the system's account of its children: the program cannot
// start at all with its address space held to 100 MB), exit code 1, nothing printed; the same
// coding with a picture of ordinary height prints. The tall files are the list of
// RunLengthBmp.h, whose refusal by the library's load the load benchmark times.
TEST_F(LumbraProgramTest, TallRunLengthBmpsAreRefusedBeforeTheirRowsAreExpanded)
{
    struct Case {
        QString name;
        QByteArray bytes;
        int exitCode;
    };
    std::vector<Case> cases;
    for (const synthetic::TallRunLengthBmp& tall : synthetic::kTallRunLengthBmps)
        cases.push_back({tall.name, QByteArray::fromStdString(tall.Bytes()), 1});
    cases.push_back({"ordinary.bmp", QByteArray::fromStdString(synthetic::RunLengthBmp(60, 400, 8, 1086)), 0});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        ASSERT_EQ(c.bytes.size(), c.name == "tall63.bmp" ? 2102 : 1086);
        const QString path = WriteWithTail(c.name, c.bytes), pdf = dir.filePath("tall.pdf");
        QFile::remove(pdf);
        const Measured m = RunMeasured({"/pt", path, pdf});
        ASSERT_TRUE(m.ended) << "lumbra ran away";
        EXPECT_EQ(m.exitCode, c.exitCode);
        if (c.exitCode != 0) {
            EXPECT_EQ(m.err, "lumbra: Out of memory.\nlumbra: The picture " + c.name.toStdString() + " cannot be opened.\n");
            EXPECT_GE(m.cpuMs, 0);
            EXPECT_LT(m.cpuMs, 5000) << "ms of processor time to the refusal";
            EXPECT_GT(m.maxRssKb, 0);
            EXPECT_LT(m.maxRssKb, 100 * 1024) << "KB held by a refused picture";
        } else {
            EXPECT_EQ(m.err, "");
        }
        EXPECT_EQ(QFile::exists(pdf), c.exitCode == 0);
    }
}

// Files whose size or header would make the loader copy or size far more than a picture:
// a JPEG followed by a 600 MB sparse tail (more than the 512 MB the loader copies into memory:
// said as such, whatever the memory)
// and a 1,086-byte BMP with a compression the class does not read that claims 127 x 16,777,280
// pixels. Printed by script, each ends with its message and exit code 1 having held less than
// 100 MB; a JPEG with a 100 MB tail still prints.
TEST_F(LumbraProgramTest, PicturesThatWouldRunAwayEndAtOnce)
{
    const QByteArray jpeg = Cjpeg({});
    ASSERT_FALSE(jpeg.isEmpty());
    QByteArray bmp = "BM";
    auto le32 = [&bmp](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bmp += char(v >> (8 * i));
    };
    auto le16 = [&bmp](uint32_t v) { bmp += char(v), bmp += char(v >> 8); };
    le32(1086), le32(0), le32(62);
    le32(40), le32(127), le32(16777280), le16(1), le16(1), le32(0x80000000u), le32(1024);
    le32(2835), le32(2835), le32(2), le32(0);
    le32(0x00FFFFFF), le32(0);
    bmp += QByteArray(1024, char(0x55));
    ASSERT_EQ(bmp.size(), 1086);
    const struct {
        QString path;
        int exitCode;
        std::string err;
    } cases[] = {
        {WriteWithTail("tail600.jpg", jpeg, 600LL << 20), 1,
         "lumbra: The picture could not be processed.  The picture file is larger than Lumbra reads: files of at "
         "most 512 MB are read.\n"},
        {WriteWithTail("tall.bmp", bmp), 1, "lumbra: The picture could not be processed.  This picture format is not supported.\n"},
        {WriteWithTail("tail100.jpg", jpeg, 100LL << 20), 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        ASSERT_FALSE(c.path.isEmpty());
        const QString pdf = dir.filePath("out.pdf");
        QFile::remove(pdf);
        const Measured m = RunMeasured({"/pt", c.path, pdf});
        ASSERT_TRUE(m.ended) << "lumbra ran away";
        EXPECT_EQ(m.exitCode, c.exitCode);
        EXPECT_EQ(m.err, c.err);
        EXPECT_EQ(QFile::exists(pdf), c.exitCode == 0);
        if (c.exitCode != 0) {
            EXPECT_GT(m.maxRssKb, 0);
            EXPECT_LT(m.maxRssKb, 100 * 1024) << "KB held by a refused picture";
        }
    }
}

// A grey picture of 32,000 x 16,000 pixels (a tiny JPEG whose header claims that size, 488 MiB
// decoded) where the process may have 635 MiB: with what the program itself holds, the picture
// and the loader's reserve do not fit, so its size is checked before decoding and it ends as out
// of memory with exit code 1 instead of printing an empty page. (The program starts in about
// 134 MiB on eight processors, so the limit leaves it room to start.)
TEST_F(LumbraProgramTest, APictureTooLargeForTheMemoryLimitEndsWithOutOfMemory)
{
    const QString small = dir.filePath("small.jpg"), huge = dir.filePath("huge.jpg");
    ASSERT_EQ(QProcess::execute("convert", {"-size", "16x16", "xc:gray50", "-colorspace", "Gray", small}), 0);
    QFile in(small);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray bytes = in.readAll();
    // The frame header (SOF0..SOF2): length, precision, then height and width.
    bool patched = false;
    for (int i = 2; i + 9 < bytes.size() && !patched;) {
        const auto marker = static_cast<unsigned char>(bytes[i + 1]);
        const int length = (static_cast<unsigned char>(bytes[i + 2]) << 8) | static_cast<unsigned char>(bytes[i + 3]);
        if (marker >= 0xC0 && marker <= 0xC2) {
            for (const auto& [at, size] : {std::pair{i + 5, 16000}, std::pair{i + 7, 32000}}) {
                bytes[at] = char(size >> 8);
                bytes[at + 1] = char(size & 0xFF);
            }
            patched = true;
        }
        i += 2 + length;
    }
    ASSERT_TRUE(patched);
    QFile out(huge);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    out.close();

    const QString pdf = dir.filePath("huge.pdf");
    QProcess* p = Start("/bin/sh", QString(), {"-c", "ulimit -v 650000 && exec \"$0\" \"$@\"", Lumbra(), "/pt", huge, pdf});
    ASSERT_TRUE(p->waitForFinished(60000));
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 1);
    EXPECT_EQ(p->readAllStandardError().toStdString(), "lumbra: Out of memory.\nlumbra: The picture huge.jpg cannot be opened.\n");
    EXPECT_FALSE(QFile::exists(pdf)) << "no empty page";
}

// Help > Help Topics opens the shipped help page in the suite's own help window, beside the
// main window, where no desktop opener needs to be installed.
TEST_F(LumbraProgramTest, HelpTopicsOpensTheHelpWindow)
{
    {
        QFile script(dir.filePath("script.txt"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The picture first: the line of the page's text then says both are done.
        script.write(("CMainFrame trigger:57666\nfrmHelp grab:" + dir.filePath("help.png") + " read:txtHelp\n").toUtf8());
    }
    QProcess* p = Start(Lumbra(), "help.txt");
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 120000 && !Transcript("help.txt").contains("frmHelp: (txtHelp=") &&
           p->state() != QProcess::NotRunning)
        p->waitForFinished(50);
    const QString transcript = Transcript("help.txt");
    p->terminate();
    p->waitForFinished(30000);
    EXPECT_TRUE(transcript.contains("frmHelp: (txtHelp=\"Lumbra\nLumbra loads pictures")) << transcript.toStdString();
    EXPECT_FALSE(transcript.contains("MsgBox")) << transcript.toStdString();
    QImage shown(dir.filePath("help.png"));
    EXPECT_GE(shown.width(), 600);
    EXPECT_GE(shown.height(), 400);
}

// The program as a user starts it on a picture with the simulated serial camera on COM1, every
// window opened from its menus (about, preferences with both pages, picture information,
// resize, tone, the open and folder dialogs, the camera's thumbnail sheet and picture windows,
// upload, camera settings, shooting, download all): no caption, label, tab, menu text or tool
// tip is left as a number of a string table, and no control cuts its text.
// Save As over the picture's own file, with a file-size limit set in the program's own process
// (`ulimit -f` in the shell that starts it) below the picture's size: the save fails with its
// box naming the file (not the temporary it was written to), the old file stays byte for byte,
// no temporary is left beside it, and the program runs on to its normal end instead of being
// killed by the limit.
TEST_F(LumbraProgramTest, SaveAsPastAFileSizeLimitKeepsTheOldFileAndSaysSo)
{
    constexpr rlim_t kLimit = 256 * 1024;
    ASSERT_TRUE(QDir().mkpath(dir.filePath("pictures")));
    const QString picture = dir.filePath("pictures/noise.jpg");
    QImage noise(1000, 750, QImage::Format_RGB32);
    QRandomGenerator random(84);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, random.generate() | 0xFF000000u);
    ASSERT_TRUE(noise.save(picture, "JPG", 90));
    ASSERT_GT(static_cast<rlim_t>(QFileInfo(picture).size()), 2 * kLimit);
    QFile file(picture);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    {
        // Save As offers the picture's own name; Qt's file dialog asks before replacing it.
        QFile script(dir.filePath("script.txt"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write("CMainFrame trigger:57604 close\n"
                     "CFileSaveDlg key:{Enter}\n"
                     "QMessageBox key:y\n"
                     "MsgBox click:OK\n");
    }
    fileSizeLimit = kLimit;
    QProcess* p = Start(Lumbra(), "limit.txt", {picture});
    ASSERT_TRUE(p->waitForFinished(120000)) << Transcript("limit.txt").toStdString();
    const QString transcript = Transcript("limit.txt");
    ASSERT_EQ(p->exitStatus(), QProcess::NormalExit) << "killed by the limit\n" << transcript.toStdString();
    EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    EXPECT_TRUE(transcript.contains("QMessageBox: noise.jpg already exists.")) << transcript.toStdString();
    EXPECT_TRUE(transcript.contains("MsgBox: '" + picture +
                                    "' cannot be saved: it would be larger than the file-size limit allows. (File too large)"))
        << transcript.toStdString();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    EXPECT_EQ(QDir(dir.filePath("pictures")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList({"noise.jpg"}))
        << "no temporary is left";
}

TEST_F(LumbraProgramTest, EveryWindowShowsItsTextsInWordsAndWhole)
{
    const QString picture = dir.filePath("pic.jpg");
    QImage image(160, 120, QImage::Format_RGB32);
    image.fill(QColor(200, 80, 40));
    ASSERT_TRUE(image.save(picture, "JPG"));
    const QString serial = dir.filePath("serial");
    ASSERT_TRUE(QDir().mkpath(serial));
    serialsimtest::SerialSimProcess camera(serial.toStdString(), {"--port", "COM1", "--model", "WQ9E", "--pictures", "2"});
    ASSERT_EQ(camera.FirstLine().rfind("ready", 0), 0u) << camera.FirstLine();
    extra.insert("KORVATH_SERIAL", serial);
    // A home of its own: the file dialogs start in its pictures folder and Qt keeps their
    // settings there.
    ASSERT_TRUE(QDir().mkpath(dir.filePath("home/Pictures")));
    extra.insert("HOME", dir.filePath("home"));
    extra.insert("XDG_CONFIG_HOME", dir.filePath("home/.config"));
    {
        QFile script(dir.filePath("script.txt"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The camera's sheet, its pictures opened from it (select all, open selected), then the
        // camera's dialogs.
        script.write("CMainFrame trigger:57664 trigger:32778 trigger:32775 trigger:32793 trigger:32804 "
                     "trigger:57601 trigger:32771 trigger:32779 trigger:57642 trigger:32772 trigger:32781 "
                     "trigger:32783 trigger:32782 trigger:32780 walk close\n"
                     "CPrefPropertySheet select:12320=File walk click:2\n"
                     "CResizeDlg click:2\n"
                     "CToneAdjustDlg click:2\n"
                     "CFileOpenDlg key:{Esc}\n"
                     "CDirOpenDlg key:{Esc}\n"
                     "CFileOpenDlg key:{Esc}\n"
                     "CCameraSettingsDlg click:2\n"
                     "CShootingDlg click:2\n"
                     "CDirSaveDlg key:{Esc}\n"
                     "MsgBox click:OK\n");
    }
    QProcess* p = Start(Lumbra(), "walk.txt", {picture});
    ASSERT_TRUE(p->waitForFinished(120000)) << Transcript("walk.txt").toStdString();
    EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    const zel::forms::WalkedWindows walked = zel::forms::readWindowTexts(dir.filePath("texts.txt"));
    for (const char* window : {"CAboutBoxDlg", "CMainFrame", "CPrefPropertySheet", "CPictureInfoDlg", "CResizeDlg",
                               "CToneAdjustDlg", "CFileOpenDlg", "CDirOpenDlg", "CCameraSettingsDlg", "CShootingDlg",
                               "CDirSaveDlg"})
        EXPECT_TRUE(walked.windows.contains(window))
            << window << " was not seen: " << walked.windows.join(", ").toStdString() << "\n"
            << Transcript("walk.txt").toStdString();
    for (const char* child : {"CMainFrame pic.jpg (1:1)", "CMainFrame Camera (2 pictures)", "CMainFrame PIC0001 (1:1)",
                              "CMainFrame PIC0002 (1:1)"})
        EXPECT_TRUE(walked.children.contains(child)) << child << " was not seen: " << walked.children.join(", ").toStdString();
    EXPECT_EQ(walked.numbers.join("\n").toStdString(), "");
    EXPECT_EQ(walked.cut.join("\n").toStdString(), "") << "texts cut by their controls (needed/shown pixels)";
}

// The program on a real X display (run under scripts/with-xvfb with QT_QPA_PLATFORM=xcb, as
// the ctest lumbra_camera_titles_x11 does): there glyphs are drawn unhinted and advance by
// fractions of a pixel, which the offscreen platform's whole-pixel advances never show.
class LumbraOnX11 : public LumbraProgramTest {
protected:
    void SetUp() override
    {
        // Filtered out of LumbraProgramTest; lumbra_camera_titles_x11 runs it under Xvfb.
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs an X display (scripts/with-xvfb gives one)";
        LumbraProgramTest::SetUp();
        extra.insert("QT_QPA_PLATFORM", "xcb");
    }
};

// The first pictures opened after a start, from the camera's sheet (all selected, opened
// together): every picture window is as wide as its title needs, so the title bar shows the
// whole title, and so does the sheet's.
TEST_F(LumbraOnX11, TheFirstCameraPictureWindowsShowTheirWholeTitles)
{
    const QString serial = dir.filePath("serial");
    ASSERT_TRUE(QDir().mkpath(serial));
    serialsimtest::SerialSimProcess camera(serial.toStdString(), {"--port", "COM1", "--model", "WQ9E", "--pictures", "3"});
    ASSERT_EQ(camera.FirstLine().rfind("ready", 0), 0u) << camera.FirstLine();
    extra.insert("KORVATH_SERIAL", serial);
    const char* shotFile = std::getenv("ZEL_SHOT_FILE");
    const QString shot = shotFile ? QString::fromLocal8Bit(shotFile) : dir.filePath("camera-titles.png");
    QFile::remove(shot);
    {
        QFile script(dir.filePath("script.txt"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The camera's sheet, then every picture of it opened from it (select all, open selected).
        script.write(("CMainFrame trigger:32779 trigger:57642 trigger:32772 walk grab:" + shot + " close\n"
                      "MsgBox click:OK\n")
                         .toUtf8());
    }
    QProcess* p = Start(Lumbra(), "titles.txt");
    ASSERT_TRUE(p->waitForFinished(60000)) << Transcript("titles.txt").toStdString();
    EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    EXPECT_FALSE(Transcript("titles.txt").contains("MsgBox")) << Transcript("titles.txt").toStdString();
    const zel::forms::WalkedWindows walked = zel::forms::readWindowTexts(dir.filePath("texts.txt"));
    for (const char* child : {"CMainFrame Camera (3 pictures)", "CMainFrame PIC0001 (1:1)", "CMainFrame PIC0002 (1:1)",
                              "CMainFrame PIC0003 (1:1)"})
        EXPECT_TRUE(walked.children.contains(child)) << child << " was not seen: " << walked.children.join(", ").toStdString();
    // No title bar of the frame's windows cuts its title (nor any other text of the frame).
    EXPECT_EQ(walked.cut.join("\n").toStdString(), "") << "texts cut by their controls (needed/shown pixels)";
    EXPECT_EQ(walked.numbers.join("\n").toStdString(), "");
    EXPECT_FALSE(QImage(shot).isNull()) << "no picture of the frame at " << shot.toStdString();
}
