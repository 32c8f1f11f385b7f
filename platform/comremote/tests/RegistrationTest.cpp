// Activation files of local servers, written into a user data folder of the test's own.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "com/CoClassEntry.h"
#include "com/ComRegistration.h"
#include "com/ComResult.h"
#include "comremote/LocalServerRegistration.h"

using zel::remote::LocalServerRegistration;

TEST(LocalServerRegistration, BusNamesComeFromTheClassAndTheStore) {
  EXPECT_EQ(LocalServerRegistration::busNameOf("Slidora.SnapIn"), "org.zel.Server.Slidora.SnapIn");
  EXPECT_EQ(LocalServerRegistration::busNameOf("My-Lib.2nd Class"), "org.zel.Server.My_Lib._2nd_Class");
  // The user's default store keeps the plain name; every other store has a name of its own,
  // the same for the same store, and still a valid bus name.
  EXPECT_EQ(LocalServerRegistration::busNameOf("Slidora.SnapIn", ""), "org.zel.Server.Slidora.SnapIn");
  const QString a = LocalServerRegistration::busNameOf("Slidora.SnapIn", "/home/me/build/run-registry.db");
  const QString b = LocalServerRegistration::busNameOf("Slidora.SnapIn", "/home/me/other/run-registry.db");
  EXPECT_TRUE(a.startsWith("org.zel.Server.Slidora.SnapIn.R")) << a.toStdString();
  EXPECT_EQ(a.size(), QString("org.zel.Server.Slidora.SnapIn.R").size() + 16);
  EXPECT_NE(a, b);
  EXPECT_EQ(a, LocalServerRegistration::busNameOf("Slidora.SnapIn", "/home/me/build/run-registry.db"));
  EXPECT_TRUE(zel::ComRegistration::validBusName(a.toStdString()));

  // The store in force: $ZEL_REGISTRY made absolute, or none.
  qunsetenv("ZEL_REGISTRY");
  EXPECT_EQ(LocalServerRegistration::storeInForce(), "");
  qputenv("ZEL_REGISTRY", "");
  EXPECT_EQ(LocalServerRegistration::storeInForce(), "");
  qputenv("ZEL_REGISTRY", "/tmp/x/../run.db");
  EXPECT_EQ(LocalServerRegistration::storeInForce(), "/tmp/run.db");
  qputenv("ZEL_REGISTRY", "relative.db");
  EXPECT_EQ(LocalServerRegistration::storeInForce(), QDir::currentPath() + "/relative.db");
  // A folder on the way reached through a link: the store's one name is by its real folder.
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkdir("real"));
  ASSERT_TRUE(QFile::link(dir.path() + "/real", dir.path() + "/link"));
  const QString real = QFileInfo(dir.path() + "/real").canonicalFilePath() + "/run.db";
  qputenv("ZEL_REGISTRY", (dir.path() + "/link/run.db").toUtf8());
  EXPECT_EQ(LocalServerRegistration::storeInForce(), real);
  qputenv("ZEL_REGISTRY", (dir.path() + "/real/run.db").toUtf8());
  EXPECT_EQ(LocalServerRegistration::storeInForce(), real);
  qunsetenv("ZEL_REGISTRY");
}

TEST(LocalServerRegistration, WritesAndRemovesTheActivationFile) {
  // The start command carries the store the registration was made in: none for the user's
  // default store (a bus started where $ZEL_REGISTRY was set must not hand it on), the
  // absolute path otherwise, whatever the bus's own environment holds.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  qputenv("XDG_DATA_HOME", dir.path().toUtf8());
  const QString name = QStringLiteral("org.zel.Server.Slidora.SnapIn");
  for (const auto& [store, exec] : std::vector<std::pair<QByteArray, std::string>>{
           {"", "Exec=/usr/bin/env -u ZEL_REGISTRY /opt/zel/bin/slidora --serve org.zel.Server.Slidora.SnapIn\n"},
           {"/srv/run/registry.db",
            "Exec=/usr/bin/env ZEL_REGISTRY=/srv/run/registry.db /opt/zel/bin/slidora --serve "
            "org.zel.Server.Slidora.SnapIn\n"}}) {
    if (store.isEmpty())
      qunsetenv("ZEL_REGISTRY");
    else
      qputenv("ZEL_REGISTRY", store);
    QString why;
    ASSERT_TRUE(LocalServerRegistration::registerServer(name, "/opt/zel/bin/slidora", {"--serve", name}, &why))
        << why.toStdString();
    QFile f(dir.path() + "/dbus-1/services/org.zel.Server.Slidora.SnapIn.service");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().toStdString(), "[D-BUS Service]\nName=org.zel.Server.Slidora.SnapIn\n" + exec);
    f.close();
    EXPECT_TRUE(LocalServerRegistration::unregisterServer(name));
    EXPECT_FALSE(f.exists());
  }
  qunsetenv("ZEL_REGISTRY");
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
  // A store the start command cannot carry as one word is refused with its reason, and no
  // activation file is left that would start the server on another store.
  qputenv("ZEL_REGISTRY", "/home/me/my settings/registry.db");
  QString why;
  EXPECT_FALSE(LocalServerRegistration::registerServer("org.zel.Server.X", "/bin/prog", {"--automation"}, &why));
  EXPECT_NE(why.indexOf("/home/me/my settings/registry.db"), -1) << why.toStdString();
  EXPECT_FALSE(QFile::exists(dir.path() + "/dbus-1/services/org.zel.Server.X.service"));
  qunsetenv("ZEL_REGISTRY");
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
