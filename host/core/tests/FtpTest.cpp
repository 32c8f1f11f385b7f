#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "CFTPServer.h"
#include "CUserErr.h"
#include "FtpTestServer.h"
#include "StringTable.h"
#include "ftp/FtpClient.h"
#include "registry/Registry.h"

using zel::ftp::test::FtpTestServer;

namespace {

struct Upload : ::testing::Test {
  Upload() { err.Init(zel::programFile()); }

  void setUp(FtpTestServer& s, const std::string& password = FtpTestServer::kPassword,
             const std::string& user = FtpTestServer::kUser) {
    ftp.TargetURL = "127.0.0.1";
    ftp.Port = s.port();
    ftp.UserName = user;
    ftp.Password = password;
    ftp.ProxyServer = "   ";  // spaces only: a direct connection
    QObject::connect(&ftp, &CFTPServer::PublishProgress,
                     [this](const QString& m) { progress.push_back(m.toStdString()); });
    QObject::connect(&ftp, &CFTPServer::PublishDone, [this] { ++done; });
  }
  std::string local(FtpTestServer& s, const QByteArray& bytes) {
    QString p = s.scratch() + "/snap.jpg";
    QFile f(p);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return p.toStdString();
  }

  zel::CUserErr err;
  CFTPServer ftp{err};
  std::vector<std::string> progress;
  int done = 0;
};

}  // namespace

TEST_F(Upload, TargetFolderFollowsTheLoginFolder) {
  struct Case {
    QString login;
    std::string targetDir;
    QString landsIn;
  } cases[] = {{"/home/cam", "www/images", "/home/cam/www/images"},
               {"/", "www/images", "/www/images"},
               {"/home/cam", "www\\images", "/home/cam/www/images"},
               {"/home/cam", "/", "/"},
               {"/home/cam", "\\", "/"}};
  for (const auto& c : cases) {
    FtpTestServer server(c.login);
    ASSERT_GT(server.port(), 0);
    QDir(server.root()).mkpath(server.root() + c.landsIn);
    setUp(server);
    ftp.TargetDir = c.targetDir;
    ftp.PublishFile(local(server, "picture"), "webcam.jpg");
    EXPECT_EQ(server.read(c.landsIn + "/webcam.jpg"), "picture") << c.targetDir;
    QObject::disconnect(&ftp, nullptr, nullptr, nullptr);
  }
}

TEST_F(Upload, OldFileIsReplacedAndAMissingOneIsFine) {
  FtpTestServer server("/home/cam");
  QDir(server.root()).mkpath("home/cam/www/images");
  setUp(server);
  ftp.TargetDir = "www/images";
  ftp.PublishFile(local(server, "first"), "webcam.jpg");  // nothing there before
  ASSERT_TRUE(server.write("/home/cam/www/images/webcam.jpg", "old picture, longer than new"));
  ftp.PublishFile(local(server, "second"), "webcam.jpg");
  EXPECT_EQ(server.read("/home/cam/www/images/webcam.jpg"), "second");
  EXPECT_EQ(ftp.LoginFolder(), "/home/cam/");
  EXPECT_EQ(done, 2);
  std::vector<std::string> one{"Connecting to website", "Publishing new webcam image",
                               "Closing website connection"};
  ASSERT_EQ(progress.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(progress.begin(), progress.begin() + 3), one);
  // The server never received the picture under its final name.
  EXPECT_FALSE(server.logText().contains(QRegularExpression("received [^\n]*/webcam\\.jpg\n")));
  EXPECT_EQ(zel::ftp::FtpClient::openSessions(), 0);
}

// Servers that will not rename the new picture onto the published one (file systems whose
// rename does not replace a file, servers that rename nothing): every upload of a series
// replaces the picture. When the new picture cannot be moved in, the old one stays published
// and the upload fails with the server's reply.
TEST_F(Upload, SeriesOnServersThatWillNotRenameOntoThePicture) {
  for (const char* option : {"--no-replace", "--no-rename"}) {
    SCOPED_TRACE(option);
    FtpTestServer server("/", 0, {option});
    ASSERT_TRUE(server.write("/webcam.jpg", "old"));
    QObject::disconnect(&ftp, nullptr, nullptr, nullptr);
    done = 0;
    setUp(server);
    ftp.TargetDir = "/";
    for (const char* picture : {"first", "second", "third"}) {
      ftp.PublishFile(local(server, picture), "webcam.jpg");
      EXPECT_EQ(server.read("/webcam.jpg"), picture);
    }
    EXPECT_EQ(done, 3);
  }

  FtpTestServer refusing("/", 0, {"--no-replace", "--no-rename-from", ".part"});
  ASSERT_TRUE(refusing.write("/webcam.jpg", "old"));
  QObject::disconnect(&ftp, nullptr, nullptr, nullptr);
  done = 0;
  setUp(refusing);
  try {
    ftp.PublishFile(local(refusing, "new"), "webcam.jpg");
    ADD_FAILURE() << "no error";
  } catch (const zel::ErrorRecord& e) {
    EXPECT_EQ(e.number(), 12003);
    EXPECT_EQ(e.source(), "CFTPServer.PublishFile!modWinInet.ftpPut!modWinInet.ErrorOut!ftpPut");
    EXPECT_EQ(e.description().substr(0, 4), "550 ") << e.description();
  }
  EXPECT_EQ(refusing.read("/webcam.jpg"), "old");
  EXPECT_EQ(done, 0);
  EXPECT_EQ(zel::ftp::FtpClient::openSessions(), 0);
}

TEST_F(Upload, WrongPasswordIs1033AtTheConnection) {
  FtpTestServer server;
  ASSERT_TRUE(server.write("/webcam.jpg", "old"));
  setUp(server, "not-the-password");
  ftp.TargetDir = "/";
  try {
    ftp.PublishFile(local(server, "new"), "webcam.jpg");
    ADD_FAILURE() << "no error";
  } catch (const zel::ErrorRecord& e) {
    EXPECT_EQ(e.number(), 1033);
    EXPECT_EQ(e.source(), "CFTPServer.PublishFile!InternetConnect!");
    EXPECT_EQ(e.description(), "FTP error.  Check settings and server connectivity.");
    EXPECT_EQ(e.description().find("not-the-password"), std::string::npos);
    EXPECT_EQ(err.Number(), 1033);  // copied into the error object
  }
  EXPECT_EQ(zel::ftp::FtpClient::openSessions(), 0);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(server.read("/webcam.jpg"), "old");

  // The next call opens fresh handles and succeeds.
  ftp.Password = FtpTestServer::kPassword;
  ftp.PublishFile(local(server, "new"), "webcam.jpg");
  EXPECT_EQ(server.read("/webcam.jpg"), "new");
  EXPECT_EQ(done, 1);

  // No server on the port at all.
  ftp.Port = 1;
  try {
    ftp.PublishFile(local(server, "x"), "webcam.jpg");
    ADD_FAILURE() << "no error";
  } catch (const zel::ErrorRecord& e) {
    EXPECT_EQ(e.number(), 1033);
  }
  EXPECT_EQ(zel::ftp::FtpClient::openSessions(), 0);
}

TEST_F(Upload, RefusedUploadIs12003WithTheServersReply) {
  FtpTestServer server;
  ASSERT_TRUE(server.write("/webcam.jpg", "old"));
  setUp(server, FtpTestServer::kPassword, FtpTestServer::kReader);
  ftp.TargetDir = "/";
  try {
    ftp.PublishFile(local(server, "new"), "webcam.jpg");
    ADD_FAILURE() << "no error";
  } catch (const zel::ErrorRecord& e) {
    EXPECT_EQ(e.number(), 12003);
    EXPECT_EQ(e.source(), "CFTPServer.PublishFile!modWinInet.ftpPut!modWinInet.ErrorOut!ftpPut");
    EXPECT_EQ(e.description().substr(0, 4), "550 ") << e.description();
  }
  EXPECT_EQ(server.read("/webcam.jpg"), "old");
  EXPECT_EQ(zel::ftp::FtpClient::openSessions(), 0);

  // A target folder that does not exist fails at the folder change.
  FtpTestServer other;
  setUp(other);
  ftp.TargetDir = "no/such";
  try {
    ftp.PublishFile(local(other, "new"), "webcam.jpg");
    ADD_FAILURE() << "no error";
  } catch (const zel::ErrorRecord& e) {
    EXPECT_EQ(e.number(), 12003);
    EXPECT_EQ(e.source(),
              "CFTPServer.PublishFile!modWinInet.ftpPut!modWinInet.ftpChDir!modWinInet.ErrorOut!"
              "ftpChDir");
  }
}

// The series' temporaries on the server are named for this machine, user and settings store
// by a hash (never the machine id itself: the folder is often public) and a random part; the
// one a lost connection left (the server away for the rest of that attempt) is gone after the
// series' next picture, with the status texts and the failure report as they were.
TEST_F(Upload, ALostConnectionsTemporaryGoesAtTheNextPictureAndNamesNoMachine) {
  FtpTestServer server("/", 0, {"--drop-after", "65536", "--stay-away"});
  ASSERT_GT(server.port(), 0);
  ASSERT_TRUE(server.write("/webcam.jpg", "old"));
  setUp(server);
  ftp.TargetDir = "/";
  try {
    ftp.PublishFile(local(server, QByteArray(1 << 20, 'p')), "webcam.jpg");
    ADD_FAILURE() << "no error";
  } catch (const zel::ErrorRecord& e) {
    EXPECT_EQ(e.source(), "CFTPServer.PublishFile!modWinInet.ftpPut!modWinInet.ErrorOut!ftpPut");
  }
  EXPECT_EQ(done, 0);
  EXPECT_EQ(server.read("/webcam.jpg"), "old");
  const QStringList left = QDir(server.root()).entryList(QDir::Files | QDir::Hidden);
  ASSERT_EQ(left.size(), 2) << left.join(' ').toStdString();
  const QString temporary = left[0];
  const std::string publisher = zel::ftp::FtpClient::publisherPart(zel::Registry::DefaultPath());
  EXPECT_TRUE(temporary.contains(QRegularExpression(
      "^\\.webcam\\.jpg\\." + QString::fromStdString(publisher) + "\\.[0-9a-f]{16}\\.part$")))
      << temporary.toStdString();
  QFile machineId("/etc/machine-id");
  if (machineId.open(QIODevice::ReadOnly)) {
    const QString id = QString::fromLatin1(machineId.readAll()).trimmed();
    if (!id.isEmpty()) {
      EXPECT_FALSE(temporary.contains(id.left(12))) << temporary.toStdString();
      EXPECT_FALSE(temporary.contains(id.right(12))) << temporary.toStdString();
    }
  }

  server.comeBack();
  progress.clear();
  ftp.PublishFile(local(server, "new"), "webcam.jpg");
  EXPECT_EQ(server.read("/webcam.jpg"), "new");
  EXPECT_EQ(QDir(server.root()).entryList(QDir::Files | QDir::Hidden), QStringList{"webcam.jpg"});
  EXPECT_EQ(progress, (std::vector<std::string>{"Connecting to website", "Publishing new webcam image",
                                                "Closing website connection"}));
  EXPECT_EQ(done, 1);
  EXPECT_EQ(zel::ftp::FtpClient::openSessions(), 0);
}
