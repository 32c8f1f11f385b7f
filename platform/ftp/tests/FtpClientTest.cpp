#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <cstdlib>
#include <string>

#include "FtpTestServer.h"
#include "ftp/FtpClient.h"
#include "testing/MeasuredRun.h"
#include "testing/Privileges.h"

using namespace zel::ftp;
using zel::ftp::test::FtpTestServer;

namespace {

FtpOptions options(const FtpTestServer& s, const std::string& user = FtpTestServer::kUser,
                   const std::string& password = FtpTestServer::kPassword) {
  FtpOptions o;
  o.host = "127.0.0.1";
  o.port = static_cast<std::uint16_t>(s.port());
  o.user = user;
  o.password = password;
  o.connectTimeoutSec = 10;
  o.stallTimeoutSec = 10;
  return o;
}

std::string localFile(const FtpTestServer& s, const QByteArray& bytes) {
  QString path = s.scratch() + "/pic.jpg";
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(bytes);
  return path.toStdString();
}

}  // namespace

TEST(FtpClient, LoginFolderAndPublishReplacingTheOldFile) {
  FtpTestServer server("/home/cam");
  ASSERT_GT(server.port(), 0);
  QDir(server.root()).mkpath("home/cam/www/images");
  ASSERT_TRUE(server.write("/home/cam/www/images/webcam.jpg", "old picture"));

  FtpClient ftp(options(server));
  ftp.connect();
  EXPECT_EQ(ftp.loginFolder(), "/home/cam");
  EXPECT_EQ(FtpClient::openSessions(), 1);
  ftp.checkFolder("/home/cam/www/images");
  ftp.publish(localFile(server, "new picture bytes"), "/home/cam/www/images", "webcam.jpg");
  EXPECT_EQ(server.read("/home/cam/www/images/webcam.jpg"), "new picture bytes");
  // Only the final name is left in the folder.
  EXPECT_EQ(QDir(server.file("/home/cam/www/images")).entryList(QDir::Files | QDir::Hidden),
            QStringList{"webcam.jpg"});
  // The bytes arrived under another name and were renamed.
  EXPECT_FALSE(server.logText().contains(QRegularExpression("received [^\n]*/images/webcam\\.jpg\n")));
  EXPECT_TRUE(server.logText().contains(
      QRegularExpression("received [^\n]*/images/\\.webcam\\.jpg\\.[0-9a-f]{12}\\.[0-9a-f]{16}\\.part\n")))
      << server.logText().toStdString();

  // A folder with a blank and a name with a blank.
  QDir(server.root()).mkpath("my pics");
  ftp.publish(localFile(server, "x"), "/my pics", "web cam.jpg");
  EXPECT_EQ(server.read("/my pics/web cam.jpg"), "x");
  ftp.close();
  EXPECT_FALSE(ftp.isOpen());
  EXPECT_EQ(FtpClient::openSessions(), 0);
}

TEST(FtpClient, WrongPasswordAndNoServerFailAtTheConnection) {
  FtpTestServer server;
  ASSERT_GT(server.port(), 0);
  {
    FtpClient ftp(options(server, FtpTestServer::kUser, "wrong"));
    try {
      ftp.connect();
      ADD_FAILURE() << "login with a wrong password succeeded";
    } catch (const FtpFailure& f) {
      EXPECT_EQ(f.kind(), FtpFailure::Kind::Connect);
      EXPECT_EQ(std::string(f.what()).find("wrong"), std::string::npos);
      EXPECT_EQ(f.response().find("wrong"), std::string::npos);
    }
    EXPECT_FALSE(ftp.isOpen());
    EXPECT_EQ(FtpClient::openSessions(), 0);
  }
  FtpOptions o = options(server);
  o.port = 1;  // nothing listens there
  FtpClient ftp(o);
  EXPECT_THROW(ftp.connect(), FtpFailure);
  EXPECT_EQ(FtpClient::openSessions(), 0);
}

TEST(FtpClient, RefusedUploadCarriesTheServerReplyAndLeavesTheOldFile) {
  FtpTestServer server;
  ASSERT_TRUE(server.write("/webcam.jpg", "old"));
  FtpClient ftp(options(server, FtpTestServer::kReader));
  ftp.connect();
  try {
    ftp.publish(localFile(server, "new"), "/", "webcam.jpg");
    ADD_FAILURE() << "a read-only user could upload";
  } catch (const FtpFailure& f) {
    EXPECT_EQ(f.kind(), FtpFailure::Kind::Server);
    EXPECT_EQ(f.response().substr(0, 4), "550 ") << f.response();
    EXPECT_EQ(ftp.lastResponse(), f.response());
  }
  EXPECT_EQ(server.read("/webcam.jpg"), "old");

  // A missing folder is the server's refusal as well.
  FtpClient full(options(server));
  full.connect();
  try {
    full.checkFolder("/no/such/folder");
    ADD_FAILURE() << "a missing folder was accepted";
  } catch (const FtpFailure& f) {
    EXPECT_EQ(f.kind(), FtpFailure::Kind::Server);
    EXPECT_EQ(f.response().substr(0, 3), "550");
  }
}

TEST(FtpClient, BrokenTransferNeverReachesTheTargetName) {
  FtpTestServer server("/", 64 * 1024);
  ASSERT_TRUE(server.write("/webcam.jpg", "old"));
  FtpClient ftp(options(server));
  ftp.connect();
  EXPECT_THROW(ftp.publish(localFile(server, QByteArray(1 << 20, 'p')), "/", "webcam.jpg"),
               FtpFailure);
  EXPECT_EQ(server.read("/webcam.jpg"), "old");
  EXPECT_TRUE(server.logText().contains("incomplete")) << server.logText().toStdString();
  EXPECT_EQ(QDir(server.root()).entryList(QDir::Files | QDir::Hidden), QStringList{"webcam.jpg"});
}

namespace {

// The files of a folder on the server, hidden ones too, as one line.
std::string filesIn(const FtpTestServer& server, const QString& folder) {
  return QDir(server.file(folder)).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
}

// The renames and deletions the server made, in order, without the publisher and random parts
// of the temporary name (".webcam.jpg.PUBLISHER.RANDOM.part" reads ".webcam.jpg.part"), and
// with the publisher's aside name read as ".webcam.jpg.ours.old".
QStringList changesOf(const FtpTestServer& server) {
  QStringList out;
  static const QRegularExpression pid("\\.[0-9a-f]{12}\\.[0-9a-f]{16}\\.part");
  static const QRegularExpression aside("\\.[0-9a-f]{12}\\.old\\b");
  for (const QString& line : server.logText().split('\n'))
    if (line.startsWith("renamed ") || line.startsWith("deleted "))
      out << QString(line).replace(pid, ".part").replace(aside, ".ours.old");
  return out;
}

}  // namespace

// Servers that will not rename the new file onto the published one. Where the old file can
// be renamed, it goes aside, the new one is moved in and the aside copy deleted: the name is
// missing only between those two renames, and the old file stays whenever the new one does
// not arrive whole or cannot be moved in. A server that renames nothing gets the picture
// uploaded straight onto its name. Either way every upload updates the published picture.
TEST(FtpClient, ServerThatWillNotRenameOntoThePublishedFile) {
  struct Case {
    const char* what;
    QStringList options;
    int cutAfter;
    QByteArray upload;
    bool published;
    QStringList changes;  // the server's renames and deletions of the first upload
  };
  const Case cases[] = {
      {"rename onto a file refused",
       {"--no-replace"},
       0,
       "new picture",
       true,
       {"renamed /www/webcam.jpg /www/.webcam.jpg.ours.old", "renamed /www/.webcam.jpg.part /www/webcam.jpg",
        "deleted /www/.webcam.jpg.ours.old"}},
      {"rename onto a file refused, old file kept from deletion",
       {"--no-replace", "--keep", "webcam.jpg"},
       0,
       "new picture",
       true,
       {"renamed /www/webcam.jpg /www/.webcam.jpg.ours.old", "renamed /www/.webcam.jpg.part /www/webcam.jpg",
        "deleted /www/.webcam.jpg.ours.old"}},
      {"transfer broken", {"--no-replace"}, 64 * 1024, QByteArray(1 << 20, 'p'), false, {"deleted /www/.webcam.jpg.part"}},
      {"every rename refused", {"--no-rename"}, 0, "new picture", true, {"deleted /www/.webcam.jpg.part"}},
      {"new file cannot be moved in",
       {"--no-replace", "--no-rename-from", ".part"},
       0,
       "new picture",
       false,
       {"renamed /www/webcam.jpg /www/.webcam.jpg.ours.old", "renamed /www/.webcam.jpg.ours.old /www/webcam.jpg",
        "deleted /www/.webcam.jpg.part"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FtpTestServer server("/", c.cutAfter, c.options);
    ASSERT_GT(server.port(), 0);
    QDir(server.root()).mkpath("www");
    ASSERT_TRUE(server.write("/www/webcam.jpg", "old"));
    FtpClient ftp(options(server));
    ftp.connect();
    try {
      ftp.publish(localFile(server, c.upload), "/www", "webcam.jpg");
      EXPECT_TRUE(c.published) << "a failure was reported as success";
    } catch (const FtpFailure& f) {
      EXPECT_FALSE(c.published) << f.what() << " " << f.response();
      if (c.cutAfter == 0) {
        EXPECT_EQ(f.kind(), FtpFailure::Kind::Server);
        EXPECT_EQ(f.response().substr(0, 4), "550 ") << f.response();
      }
    }
    EXPECT_EQ(server.read("/www/webcam.jpg"), c.published ? c.upload : QByteArray("old"));
    EXPECT_EQ(changesOf(server).join('\n').toStdString(), c.changes.join('\n').toStdString());
    // No temporary or aside file is left behind either way.
    EXPECT_EQ(filesIn(server, "/www"), "webcam.jpg");
    if (c.published) {
      // Every later upload replaces the published picture again.
      for (const QByteArray& newer : {QByteArray("newer picture"), QByteArray("newest picture")}) {
        ftp.publish(localFile(server, newer), "/www", "webcam.jpg");
        EXPECT_EQ(server.read("/www/webcam.jpg"), newer);
        EXPECT_EQ(filesIn(server, "/www"), "webcam.jpg");
      }
      // A file that is not there yet is published as well.
      ftp.publish(localFile(server, "first"), "/www", "other.jpg");
      EXPECT_EQ(server.read("/www/other.jpg"), "first");
    }
    ftp.close();
  }
}

// A connection lost after the old picture was renamed aside leaves the published name
// empty: the next upload moves the aside copy back, so it stays published even when that
// upload fails. The aside name is the publisher's own, as the temporaries are: a copy of this
// publisher beside a newer published picture is deleted, another publisher's is left alone,
// and the name older versions shared (".webcam.jpg.old") is moved back but never deleted.
TEST(FtpClient, AsideCopyOfALostConnectionIsMovedBackAtTheNextUpload) {
  const std::string us = FtpClient::publisherPart("/home/cam/.config/vellmar/registry.db");
  const QString ours = QString::fromStdString("/.webcam.jpg." + us + ".old");
  const QString others = QString::fromStdString(
      "/.webcam.jpg." + FtpClient::publisherPart("/home/other/.config/vellmar/registry.db") + ".old");
  for (const QString& aside : {ours, QString("/.webcam.jpg.old")}) {
    SCOPED_TRACE(aside.toStdString());
    FtpTestServer server("/", 64 * 1024, {"--no-replace"});
    ASSERT_GT(server.port(), 0);
    ASSERT_TRUE(server.write(aside, "old"));
    FtpOptions o = options(server);
    o.publisher = us;
    FtpClient ftp(o);
    ftp.connect();
    EXPECT_THROW(ftp.publish(localFile(server, QByteArray(1 << 20, 'p')), "/", "webcam.jpg"), FtpFailure);
    EXPECT_EQ(server.read("/webcam.jpg"), "old");
    EXPECT_EQ(filesIn(server, "/"), "webcam.jpg");
  }
  FtpTestServer server("/", 0, {"--no-replace"});
  ASSERT_GT(server.port(), 0);
  for (const QString& aside : {ours, others, QString("/.webcam.jpg.old")}) ASSERT_TRUE(server.write(aside, "old"));
  ASSERT_TRUE(server.write("/webcam.jpg", "newer"));
  FtpOptions o = options(server);
  o.publisher = us;
  FtpClient ftp(o);
  ftp.connect();
  ftp.publish(localFile(server, "newest"), "/", "webcam.jpg");
  EXPECT_EQ(server.read("/webcam.jpg"), "newest");
  EXPECT_FALSE(QFile::exists(server.file(ours))) << "this publisher's old aside copy stays";
  EXPECT_EQ(server.read(others), "old");
  EXPECT_EQ(server.read("/.webcam.jpg.old"), "old");
}

TEST(FtpClient, BadInputIsRefusedBeforeAnythingIsSent) {
  FtpTestServer server;
  FtpClient ftp(options(server));
  ftp.connect();
  EXPECT_THROW(ftp.publish("/no/such/local/file", "/", "a.jpg"), FtpFailure);
  std::string local = localFile(server, "x");
  for (const char* name : {"a\r\nDELE b", "", "sub/a.jpg"}) {
    try {
      ftp.publish(local, "/", name);
      ADD_FAILURE() << name;
    } catch (const FtpFailure& f) {
      EXPECT_EQ(f.kind(), FtpFailure::Kind::Invalid);
    }
  }
  FtpOptions o = options(server);
  o.host = "127.0.0.1/evil";
  FtpClient bad(o);
  EXPECT_THROW(bad.connect(), FtpFailure);
}

TEST(FtpClient, ProxySettingTunnelsTheSessionThroughTheProxy) {
  FtpTestServer server;
  ASSERT_GT(server.port(), 0);
  QTemporaryDir dir;
  QProcess proxy;
  proxy.start("/usr/bin/python3", {QString::fromLocal8Bit(std::getenv("ZEL_CONNECT_PROXY")),
                                   "--log", dir.path() + "/proxy.log"});
  ASSERT_TRUE(proxy.waitForReadyRead(15000));
  const int proxyPort = proxy.readLine().trimmed().toInt();

  FtpOptions o = options(server);
  o.proxy = "127.0.0.1:" + std::to_string(proxyPort);
  FtpClient ftp(o);
  ftp.connect();
  ftp.publish(localFile(server, "via proxy"), "/", "webcam.jpg");
  ftp.close();
  EXPECT_EQ(server.read("/webcam.jpg"), "via proxy");
  QFile log(dir.path() + "/proxy.log");
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(log.readAll());
  // The control connection went through the proxy (and so did the passive data one).
  EXPECT_TRUE(text.contains(QString("CONNECT 127.0.0.1:%1\n").arg(server.port())))
      << text.toStdString();
  EXPECT_GE(text.count("CONNECT"), 2) << text.toStdString();
  proxy.kill();
  proxy.waitForFinished(5000);
}

namespace {

// The temporaries' names that the server received, in order.
QStringList receivedTemporaries(const FtpTestServer& server) {
  QStringList out;
  static const QRegularExpression received("^received .*/(\\.[^/]*\\.part)$");
  for (const QString& line : server.logText().split('\n')) {
    const QRegularExpressionMatch m = received.match(line);
    if (m.hasMatch()) out << m.captured(1);
  }
  return out;
}

int listings(const FtpTestServer& server) { return server.logText().count("\nlisted ") + server.logText().startsWith("listed "); }

}  // namespace

// A connection lost in the middle of an upload, with the server away for the rest of that
// attempt, leaves the partial temporary on the server; the series' next good publish deletes
// it, whatever its age (it is this series' own, and its upload has ended). The folder is
// listed at the first good publish of the series and after a failure, not at every picture.
TEST(FtpClient, ATemporaryALostConnectionLeftIsGoneAfterTheNextGoodPublish) {
  FtpTestServer server("/", 0, {"--drop-after", "65536", "--stay-away"});
  ASSERT_GT(server.port(), 0);
  QDir(server.root()).mkpath("www");
  ASSERT_TRUE(server.write("/www/webcam.jpg", "old"));
  const QRegularExpression temporary("^\\.webcam\\.jpg\\.[0-9a-f]{12}\\.[0-9a-f]{16}\\.part webcam\\.jpg$");
  PublishSeries series;
  auto publish = [&](const QByteArray& bytes) {
    FtpClient ftp(options(server));
    ftp.connect();
    ftp.publish(localFile(server, bytes), "/www", "webcam.jpg", &series);
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_THROW(publish(QByteArray(1 << 20, 'p')), FtpFailure);
    EXPECT_EQ(server.read("/www/webcam.jpg"), round == 0 ? QByteArray("old") : QByteArray("picture 3"));
    const std::string left = filesIn(server, "/www");
    EXPECT_TRUE(QString::fromStdString(left).contains(temporary)) << "the drop left nothing: " << left;
    server.comeBack();
    for (const QByteArray& picture : {QByteArray("picture 1"), QByteArray("picture 2"), QByteArray("picture 3")}) {
      publish(picture);
      EXPECT_EQ(server.read("/www/webcam.jpg"), picture);
      EXPECT_EQ(filesIn(server, "/www"), "webcam.jpg");
    }
    // Once at the series' first good publish, once more after the failure: not per picture.
    EXPECT_EQ(listings(server), round + 1) << server.logText().toStdString();
  }
}

// At the start of a series the folder is looked at for temporaries that lost connections or
// killed programs left: only this publisher's, for this picture, and only those older than any
// upload can take by the server's clock (MDTM) are deleted. A young one of this publisher may
// be another process's upload in progress (containers made from one image publish as one): it
// stays until it is old, and then goes at a later publish. Without MDTM nothing is deleted.
TEST(FtpClient, OnlyOldTemporariesOfThisPublisherAreDeleted) {
  const std::string us = FtpClient::publisherPart("/home/cam/.config/vellmar/registry.db");
  const std::string other = FtpClient::publisherPart("/home/other/.config/vellmar/registry.db");
  ASSERT_NE(us, other);
  ASSERT_EQ(us.size(), 12u);
  for (const bool mdtm : {true, false}) {
    SCOPED_TRACE(mdtm ? "server with MDTM" : "server without MDTM");
    FtpTestServer server("/", 0, mdtm ? QStringList{} : QStringList{"--no-mdtm"});
    ASSERT_GT(server.port(), 0);
    QDir(server.root()).mkpath("www");
    const QString ours = QString::fromStdString(".webcam.jpg." + us);
    struct Temporary {
      const char* what;
      QString name;
      long age;
      bool deleted;
    };
    const QString young = ours + ".fedcba9876543210.part";
    const Temporary temporaries[] = {
        {"ours, long ended", ours + ".0123456789abcdef.part", 3600, mdtm},
        {"ours, young", young, 30, false},
        {"another publisher's", QString::fromStdString(".webcam.jpg." + other + ".0123456789abcdef.part"), 3600, false},
        {"an older version's (whose is unknown)", ".webcam.jpg.4242.part", 3600, false},
        {"ours, of another picture", QString::fromStdString(".other.jpg." + us + ".0123456789abcdef.part"), 3600, false},
        {"not a temporary", ours + ".0123456789abcdef.partial", 3600, false},
    };
    for (const Temporary& t : temporaries) {
      ASSERT_TRUE(server.write("/www/" + t.name, "partial"));
      ASSERT_TRUE(server.age("/www/" + t.name, t.age));
    }
    FtpOptions o = options(server);
    o.publisher = us;
    PublishSeries series;
    FtpClient ftp(o);
    ftp.connect();
    ftp.publish(localFile(server, "picture 1"), "/www", "webcam.jpg", &series);
    EXPECT_EQ(server.read("/www/webcam.jpg"), "picture 1");
    for (const Temporary& t : temporaries)
      EXPECT_EQ(QFile::exists(server.file("/www/" + t.name)), !t.deleted) << t.what;
    // Ten minutes pass on the server: the young one is old at the next publish, and goes
    // (looked at again by its time, without listing the folder at every picture between).
    ftp.publish(localFile(server, "picture 2"), "/www", "webcam.jpg", &series);
    EXPECT_TRUE(QFile::exists(server.file("/www/" + young)));
    server.hourOn();
    ftp.publish(localFile(server, "picture 3"), "/www", "webcam.jpg", &series);
    EXPECT_EQ(QFile::exists(server.file("/www/" + young)), !mdtm);
    for (const Temporary& t : temporaries)
      if (!t.deleted && t.name != young) {
        EXPECT_TRUE(QFile::exists(server.file("/www/" + t.name))) << t.what;
      }
    EXPECT_EQ(server.read("/www/webcam.jpg"), "picture 3");
    EXPECT_EQ(listings(server), mdtm ? 2 : 0) << server.logText().toStdString();
  }
}

// Two publishers of one identity (two containers made from one image: one machine id, user
// and store), each the first process of its own process namespace, publish one name at once:
// every temporary has a name of its own, and the server only ever renames a whole picture of
// one of them onto the published name. Where this process may not make a process namespace
// (no CAP_SYS_ADMIN), the test runs again in a user namespace of its own, where it may.
TEST(FtpClient, TwoPublishersWithOneProcessIdNeverMixTheirPictures) {
  {
    QProcess probe;
    probe.start("unshare", {"--pid", "--fork", "true"});
    const bool made = probe.waitForFinished(60000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
    if (!made) {
      const std::string why = "no process namespace of its own here: " + QString::fromUtf8(probe.readAllStandardError()).toStdString();
      if (zel::testing::inUserNamespace()) ZEL_SKIP_CHECK() << why;
      ZEL_CHECK_IN_USER_NAMESPACE(why);
    }
  }
  FtpTestServer server("/", 0, {"--digests"});
  ASSERT_GT(server.port(), 0);
  QDir(server.root()).mkpath("www");
  QByteArray pictures[2] = {QByteArray(3 << 20, 'a'), QByteArray(2 << 20, 'b')};
  pictures[0][100] = 'x';
  pictures[1][100] = 'y';
  QStringList digests;
  QProcess publishers[2];
  constexpr int kCount = 8;
  const std::string store = "/root/.config/vellmar/registry.db";
  for (int i = 0; i < 2; ++i) {
    const QString local = server.scratch() + QString("/picture%1.jpg").arg(i);
    QFile f(local);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(pictures[i]), pictures[i].size());
    f.close();
    digests << QCryptographicHash::hash(pictures[i], QCryptographicHash::Sha256).toHex();
    publishers[i].start("unshare", {"--pid", "--fork", QString::fromLocal8Bit(std::getenv("ZEL_FTP_PUBLISH_PROBE")),
                                    QString::number(server.port()), FtpTestServer::kUser, FtpTestServer::kPassword,
                                    "/www", "webcam.jpg", local, QString::number(kCount),
                                    QString::fromStdString(store)});
  }
  for (QProcess& p : publishers) {
    ASSERT_TRUE(p.waitForFinished(120000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 0) << err.toStdString();
    EXPECT_EQ(p.readAllStandardOutput(), "pid 1\n");
  }
  const QStringList temporaries = receivedTemporaries(server);
  EXPECT_EQ(temporaries.size(), 2 * kCount) << server.logText().toStdString();
  EXPECT_EQ(QSet<QString>(temporaries.begin(), temporaries.end()).size(), temporaries.size())
      << "two uploads under one name: " << temporaries.join(' ').toStdString();
  const QString prefix = QString::fromStdString(".webcam.jpg." + FtpClient::publisherPart(store) + ".");
  for (const QString& t : temporaries) EXPECT_TRUE(t.startsWith(prefix)) << t.toStdString();
  int renamed = 0;
  for (const QString& line : server.logText().split('\n')) {
    if (!line.startsWith("content ")) continue;
    ++renamed;
    EXPECT_TRUE(digests.contains(line.section(' ', 2))) << "a mixed picture was published: " << line.toStdString();
  }
  EXPECT_EQ(renamed, 2 * kCount);
  const QByteArray published = server.read("/www/webcam.jpg");
  EXPECT_TRUE(published == pictures[0] || published == pictures[1]) << published.size() << " bytes";
  EXPECT_EQ(filesIn(server, "/www"), "webcam.jpg");
}

// A server whose name listing is endless (64 MB made up as it is sent): the tidying reads it
// up to its limit only, says so, and skips that publish's look for temporaries; the picture is
// published all the same, and the publisher's peak memory stays that of a publish on a
// server with a short listing.
TEST(FtpClient, AHugeListingIsCutAtItsLimitAndThePublishSucceeds) {
  long peak[2] = {0, 0};
  for (const bool huge : {false, true}) {
    SCOPED_TRACE(huge ? "64 MB listing" : "short listing");
    FtpTestServer server("/", 0, huge ? QStringList{"--huge-listing", "64"} : QStringList{});
    ASSERT_GT(server.port(), 0);
    QDir(server.root()).mkpath("www");
    zel::testing::RunOptions run;
    run.errFile = (server.scratch() + "/err.txt").toStdString();
    const zel::testing::MeasuredRun probe = zel::testing::runMeasured(
        {std::getenv("ZEL_FTP_PUBLISH_PROBE"), std::to_string(server.port()), FtpTestServer::kUser,
         FtpTestServer::kPassword, "/www", "webcam.jpg", localFile(server, "picture"), "1",
         "/home/cam/.config/vellmar/registry.db"},
        run);
    peak[huge] = probe.peakKb;
    EXPECT_EQ(probe.exitCode, 0) << probe.err;
    EXPECT_EQ(server.read("/www/webcam.jpg"), "picture");
    EXPECT_EQ(listings(server), 1) << server.logText().toStdString();
    EXPECT_EQ(probe.err.find("is longer than 4194304 bytes; this publish skips looking for temporaries") !=
                  std::string::npos,
              huge)
        << probe.err;
  }
  EXPECT_LT(peak[1], peak[0] + 16 * 1024) << "peak KB with the huge listing " << peak[1] << ", without " << peak[0];
}

// A server that answers the tidying's commands (listing, MDTM, aside names) only after 30 s:
// the tidying takes no more than its budget of the publish, which returns within the budget
// (and 5 s) of the same publish on a server that answers them at once, with the picture
// published; the tidying is left for a later publish.
TEST(FtpClient, ASlowTidyingCostsAPublishNoMoreThanItsBudget) {
  constexpr long kBudgetMs = 1000;
  qint64 took[2] = {0, 0};
  for (const bool slow : {false, true}) {
    SCOPED_TRACE(slow ? "tidying answered after 30 s" : "tidying answered at once");
    FtpTestServer server("/", 0, slow ? QStringList{"--slow-tidying", "30"} : QStringList{});
    ASSERT_GT(server.port(), 0);
    QDir(server.root()).mkpath("www");
    FtpOptions o = options(server);
    o.cleanupBudgetMs = kBudgetMs;
    PublishSeries series;
    const std::string picture = localFile(server, "picture");
    QElapsedTimer timer;
    timer.start();
    FtpClient ftp(o);
    ftp.connect();
    ftp.publish(picture, "/www", "webcam.jpg", &series);
    took[slow] = timer.elapsed();
    EXPECT_EQ(server.read("/www/webcam.jpg"), "picture");
  }
  EXPECT_LT(took[1] - took[0], kBudgetMs + 5000) << "slow " << took[1] << " ms, quick " << took[0] << " ms";
}

// The connect time-out bounds reaching the server, not the login after it: against a server
// that answers every line (its greeting too) 1.5 s late, a connect time-out of 1 s still
// logs in.
TEST(FtpClient, TheConnectTimeOutDoesNotCountTheLogin) {
  FtpTestServer server("/", 0, {"--slow-all", "1.5"});
  ASSERT_GT(server.port(), 0);
  FtpOptions o = options(server);
  o.connectTimeoutSec = 1;
  FtpClient ftp(o);
  ASSERT_NO_THROW(ftp.connect());
  EXPECT_EQ(ftp.loginFolder(), "/");
}
