// Activation files of local servers, written into a user data folder of the test's own.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "com/CoClassEntry.h"
#include "com/ComRegistration.h"
#include "com/ComResult.h"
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

TEST(LocalServerRegistration, OnlyWellFormedBusNamesAreRegistered) {
  for (const auto& [name, ok] : std::vector<std::pair<std::string, bool>>{
           {"org.zel.Server.Slidora1.CFWKSnapin", true}, {"a.b", true}, {"org.my-lib._2nd", true},
           {"single", false}, {"", false}, {".org.zel", false}, {"org..zel", false}, {"org.zel.", false},
           {"org.2nd", false}, {"org.zel/x", false}, {"org.zel x", false}, {std::string(256, 'a') + ".b", false}})
    EXPECT_EQ(zel::ComRegistration::validBusName(name), ok) << name;
  // A program path that is not absolute is refused before anything is written.
  zel::CoClassEntry e;
  e.progId = "A.B";
  EXPECT_EQ(zel::ComRegistration::registerLocalServerClass(e, "relative/prog", "org.zel.Server.A.B", nullptr),
            zel::SELFREG_E_CLASS);
  EXPECT_EQ(zel::ComRegistration::registerLocalServerClass(e, "/bin/prog", "no", nullptr), zel::SELFREG_E_CLASS);
}
