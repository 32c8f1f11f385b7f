// A snap-in in a child process (this test program run with --serve NAME), called through the
// early-bound FWK_SnapIn over the session bus. It gets the host's command object and its
// configuration, reads the configuration back from inside its events (calls into the host
// while the host waits), renames a file through a by-reference argument, and its errors
// reach the host with number, source chain, description and help intact.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstring>

#include "FWKCam2.h"
#include "FWK_CommandProxy.h"
#include "FWK_SnapInProxy.h"
#include "automation/SafeArray.h"
#include "comremote/RemoteConnection.h"
#include "settings/Settings.h"
#include "settings/SettingsProxy.h"

using namespace zel;
using namespace FWKCam2;
using zel::remote::RemoteConnection;

namespace {

// Every member of the contract, doing nothing; the classes below override what they use.
class EmptySnapIn : public FWK_SnapIn {
public:
#include "com/DescribeEmpty.h"
#include "FWK_SnapIn.members"
#include "com/DescribeEnd.h"
};

class EmptyCommand : public FWK_Command {
public:
#include "com/DescribeEmpty.h"
#include "FWK_Command.members"
#include "com/DescribeEnd.h"
};

// The snap-in of the child process.
class TestSnapIn : public ComObject<TestSnapIn, EmptySnapIn> {
public:
    void putref_FWKCommand(ComPtr<FWK_Command>& value) override { command_ = value; }

    // Reads the host's download folder and leaves a note in the host's configuration.
    void Init(ComPtr<IDispatch>& oConfig) override
    {
        ErrorRecord::passOn("CFWKSnapin.FWK_SnapIn_Init", [&] {
            auto config = SettingsProxy::wrap(ComPtr<IUnknown>(oConfig.get()));
            folder_ = config->get_Item(Variant("DownloadTargetDir"))->get_Value().toString();
            config->get_Item(Variant("SnapInPid"), Variant(0))->put_Value(Variant(static_cast<int>(::getpid())));
        });
    }

    // Renames the file after the prefix in the host's current configuration.
    void BeforeFileSave(std::string& sFilename) override
    {
        ErrorRecord::passOn("CFWKSnapin.FWK_SnapIn_BeforeFileSave", [&] {
            if (!command_)
                throw ErrorRecord::objectNotSet();
            auto config = SettingsProxy::wrap(ComPtr<IUnknown>(command_->GetConfig().get()));
            sFilename = config->get_Item(Variant("NamePrefix"))->get_Value().toString() + sFilename + "_" +
                        std::to_string(::getpid());
        });
    }

    void BeforeCapture() override
    {
        ErrorRecord::passOn("CFWKSnapin.FWK_SnapIn_BeforeCapture", [] {
            ErrorRecord::passOn("frmMain.LoadFolder", [] {
                throw ErrorRecord(1011, "Scripting.FileSystemObject", "File already exists", "slidora.hlp", 77);
            });
        });
    }

    Variant GetMenuInfo() override
    {
        SafeArray menu(VT_VARIANT, {{0, 3}, {0, 2}});
        const char* rows[2][3] = {{"mnuView", "-", "show_slideshow_sep"}, {"mnuView", "SlideShow Tool", "show_slideshow"}};
        for (int item = 0; item < 2; ++item)
            for (int field = 0; field < 3; ++field)
                menu.put(field, item, Variant(rows[item][field]));
        return Variant(std::move(menu));
    }

    // The picture bytes: the folder the snap-in was told about goes at their end.
    void AfterDownloadPic(SafeArray& baPic) override
    {
        std::vector<std::uint8_t> bytes = baPic.bytes();
        bytes.insert(bytes.end(), folder_.begin(), folder_.end());
        baPic = SafeArray::fromBytes(bytes, baPic.lbound());
    }

    void Shutdown() override { command_ = {}; }

private:
    ComPtr<FWK_Command> command_;
    std::string folder_;
};

// The host's command object: hands out the configuration, or fails when asked to.
class HostCommand : public ComObject<HostCommand, EmptyCommand> {
public:
    explicit HostCommand(ComPtr<Settings> config) : config_(std::move(config)) {}
    ComPtr<IDispatch> GetConfig() override
    {
        ++calls;
        if (fail)
            throw ErrorRecord(7001, "HostCommand.GetConfig", "The configuration is not loaded.");
        return ComPtr<IDispatch>(static_cast<IDispatch*>(config_.get()));
    }
    int calls = 0;
    bool fail = false;

private:
    ComPtr<Settings> config_;
};

class RemoteSnapIn : public ::testing::Test {
protected:
    void SetUp() override
    {
        static int n = 0;
        name = QStringLiteral("org.zel.Test.SnapIn%1_%2").arg(::getpid()).arg(++n);
        QDBusServiceWatcher up(name, QDBusConnection::sessionBus(), QDBusServiceWatcher::WatchForRegistration);
        QEventLoop loop;
        QObject::connect(&up, &QDBusServiceWatcher::serviceRegistered, &loop, &QEventLoop::quit);
        QObject::connect(&child, &QProcess::finished, &loop, &QEventLoop::quit);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--serve"), name});
        if (!QDBusConnection::sessionBus().interface()->isServiceRegistered(name))
            loop.exec();
        ASSERT_TRUE(QDBusConnection::sessionBus().interface()->isServiceRegistered(name));

        config = makeObject<Settings>();
        config->Load("HKEY_CURRENT_USER", "Software\\Vellmar\\Framewick\\RemoteSnapInTest");
        config->get_Item(Variant("DownloadTargetDir"), Variant("/home/me/Pictures/"));
        config->get_Item(Variant("NamePrefix"), Variant("holiday_"));
        command = HostCommand::create(config);
        host = std::make_unique<RemoteConnection>(QDBusConnection::sessionBus());
        snapIn = FWK_SnapInProxy::wrap(ComPtr<IUnknown>(host->createObject(name).get()));
        ASSERT_TRUE(snapIn);
    }
    void TearDown() override
    {
        snapIn = {};
        host.reset();
        if (child.state() != QProcess::NotRunning) {
            // It ends by itself once the host holds none of its objects.
            EXPECT_TRUE(child.waitForFinished(60000));
        }
    }

    QString name;
    QProcess child;
    ComPtr<Settings> config;
    ComPtr<HostCommand> command;
    std::unique_ptr<RemoteConnection> host;
    ComPtr<FWK_SnapIn> snapIn;
};

}  // namespace

TEST_F(RemoteSnapIn, ServesTheHostThroughTheContract)
{
    ComPtr<FWK_Command> forSnapIn(command.get());
    snapIn->putref_FWKCommand(forSnapIn);
    // Written back by reference, the host's own object comes home as itself (the snap-in's
    // early-bound view of it travels as the object it forwards to).
    EXPECT_EQ(forSnapIn.get(), static_cast<FWK_Command*>(command.get()));
    ComPtr<IDispatch> oConfig(static_cast<IDispatch*>(config.get()));
    snapIn->Init(oConfig);
    // The snap-in, in another process, wrote into the host's configuration object.
    const int childPid = config->get_Item(Variant("SnapInPid"))->get_Value().toI4();
    EXPECT_EQ(childPid, static_cast<int>(child.processId()));
    EXPECT_NE(childPid, static_cast<int>(::getpid()));

    // BeforeFileSave asks the host for its configuration while the host waits for it.
    std::string fileName = "IMG_0001";
    snapIn->BeforeFileSave(fileName);
    EXPECT_EQ(fileName, "holiday_IMG_0001_" + std::to_string(childPid));
    EXPECT_EQ(command->calls, 1);
    // The configuration the host changes meanwhile is what the next call reads.
    config->get_Item(Variant("NamePrefix"))->put_Value(Variant("work_"));
    fileName = "IMG_0002";
    snapIn->BeforeFileSave(fileName);
    EXPECT_EQ(fileName, "work_IMG_0002_" + std::to_string(childPid));

    // By-reference bytes come back changed; the menu table keeps its two-dimensional bounds.
    SafeArray picture = SafeArray::fromBytes(std::vector<std::uint8_t>{0xFF, 0xD8});
    snapIn->AfterDownloadPic(picture);
    std::string tail(picture.bytes().begin() + 2, picture.bytes().end());
    EXPECT_EQ(tail, "/home/me/Pictures/");
    const Variant menu = snapIn->GetMenuInfo();
    ASSERT_TRUE(menu.isArray());
    ASSERT_EQ(menu.array().bounds().size(), 2u);
    EXPECT_EQ(menu.array().bounds()[0].lower, 0);
    EXPECT_EQ(menu.array().bounds()[0].count, 3u);
    EXPECT_EQ(menu.array().bounds()[1].count, 2u);
    EXPECT_EQ(menu.array().get(1, 1).toString(), "SlideShow Tool");

    // Shutdown gives the host's objects back. A release is a one-way message, so it may be
    // served just after the reply to Shutdown: wait for the last one (bounded).
    snapIn->Shutdown();
    if (host->exportedCount() != 0) {
        QEventLoop loop;
        QObject::connect(host.get(), &RemoteConnection::lastObjectReleased, &loop, &QEventLoop::quit);
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    EXPECT_EQ(host->exportedCount(), 0);
}

TEST_F(RemoteSnapIn, ErrorsReachTheHostWhole)
{
    // Raised in the snap-in.
    try {
        snapIn->BeforeCapture();
        FAIL() << "no error";
    } catch (const ErrorRecord& e) {
        EXPECT_EQ(e.number(), 1011);
        EXPECT_EQ(e.source(), "CFWKSnapin.FWK_SnapIn_BeforeCapture!frmMain.LoadFolder!Scripting.FileSystemObject");
        EXPECT_EQ(e.description(), "File already exists");
        EXPECT_EQ(e.helpFile(), "slidora.hlp");
        EXPECT_EQ(e.helpContext(), 77);
    }
    // Raised in the host while the snap-in called back: it crosses two processes and keeps
    // its chain; the by-reference name stays as it came.
    ComPtr<FWK_Command> forSnapIn(command.get());
    snapIn->putref_FWKCommand(forSnapIn);
    command->fail = true;
    std::string fileName = "IMG_0003";
    try {
        snapIn->BeforeFileSave(fileName);
        FAIL() << "no error";
    } catch (const ErrorRecord& e) {
        EXPECT_EQ(e.number(), 7001);
        EXPECT_EQ(e.source(), "CFWKSnapin.FWK_SnapIn_BeforeFileSave!HostCommand.GetConfig");
        EXPECT_EQ(e.description(), "The configuration is not loaded.");
    }
    EXPECT_EQ(fileName, "IMG_0003");
    snapIn->Shutdown();
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--serve") == 0) {
        RemoteConnection server(QDBusConnection::sessionBus());
        QObject::connect(&server, &RemoteConnection::lastObjectReleased, &app, &QCoreApplication::quit);
        if (!server.serveClass(QString::fromLatin1(argv[2]),
                               [] { return ComPtr<IDispatch>(static_cast<IDispatch*>(TestSnapIn::create().get())); }))
            return 2;
        return app.exec();
    }
    // Host and child share a registry store of their own.
    QTemporaryDir dir;
    if (!dir.isValid())
        return 3;
    qputenv("ZEL_REGISTRY", (dir.path() + "/registry.db").toUtf8());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
