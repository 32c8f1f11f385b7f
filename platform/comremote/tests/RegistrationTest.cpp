// Activation files of local servers, written into a user data folder of the test's own.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "comremote/LocalServerRegistration.h"

using zel::remote::LocalServerRegistration;

TEST(LocalServerRegistration, BusNamesComeFromTheClass) {
  EXPECT_EQ(LocalServerRegistration::busNameOf("Slidora.SnapIn"), "org.zel.Server.Slidora.SnapIn");
  EXPECT_EQ(LocalServerRegistration::busNameOf("My-Lib.2nd Class"), "org.zel.Server.My_Lib._2nd_Class");
}

TEST(LocalServerRegistration, WritesAndRemovesTheActivationFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  qputenv("XDG_DATA_HOME", dir.path().toUtf8());
  const QString name = QStringLiteral("org.zel.Server.Slidora.SnapIn");
  QString why;
  ASSERT_TRUE(LocalServerRegistration::registerServer(name, "/opt/zel/bin/slidora", {"--serve", name}, &why))
      << why.toStdString();
  QFile f(dir.path() + "/dbus-1/services/org.zel.Server.Slidora.SnapIn.service");
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll().toStdString(),
            "[D-BUS Service]\nName=org.zel.Server.Slidora.SnapIn\n"
            "Exec=/opt/zel/bin/slidora --serve org.zel.Server.Slidora.SnapIn\n");
  f.close();
  EXPECT_TRUE(LocalServerRegistration::unregisterServer(name));
  EXPECT_FALSE(f.exists());
}

TEST(LocalServerRegistration, RefusesProgramsThatWouldChangeTheCommand) {
  QTemporaryDir dir;
  qputenv("XDG_DATA_HOME", dir.path().toUtf8());
  for (const auto& [program, arg] : std::vector<std::pair<QString, QString>>{
           {"relative/prog", "--serve"}, {"/bin/prog; rm -rf x", "--serve"},
           {"/bin/prog", "a b"}, {"/bin/prog", "$(evil)"}}) {
    QString why;
    EXPECT_FALSE(LocalServerRegistration::registerServer("org.zel.Server.X", program, {arg}, &why))
        << program.toStdString();
    EXPECT_FALSE(why.isEmpty());
  }
}
