// The daemon korvath-serialsim as a whole-program user meets it: a port link in the serial
// folder that the port table finds by code, the camera answering on a real pseudo-terminal,
// the control channel (faults, log, wire, violations), and a clean end on every signal a run
// ends by (SIGTERM, Ctrl+C, a closed terminal).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "SerialPort.h"
#include "SerialPortTable.h"
#include "SerialSimProcess.h"

using serialsimtest::SerialSimProcess;
using zel::serial::SerialPort;
using zel::serial::SerialPortTable;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Runs the real daemon as a child process and checks it from both sides: bytes over the port link,
// and requests over the control channel that set the camera up or read back what it saw.
// TempFolder clears what an earlier run left and returns the path without creating it; the daemon
// does that. The long first test builds up state in one session, so its steps depend on their
// order: later picture numbers and counts follow from earlier additions. The other two cover the
// ways a run ends and the arguments that stop it from starting.
std::string TempFolder(const std::string& leaf)
{
    const auto path = std::filesystem::temp_directory_path() / (leaf + std::to_string(::getpid()));
    std::filesystem::remove_all(path);
    return path.string();
}

// Cuts the result to the bytes that really came, so a short answer fails the comparison instead of
// being filled up with zeros.
Bytes Exchange(SerialPort& port, const Bytes& out, std::size_t expect)
{
    port.Write(out.data(), out.size());
    Bytes in(expect);
    in.resize(port.Read(in.data(), expect, 5000));
    return in;
}

TEST(SerialSimDaemonTest, ServesACameraOnAPortLinkAndAnswersItsControlChannel)
{
    const std::string folder = TempFolder("serialsim-");
    ::setenv("KORVATH_SERIAL", folder.c_str(), 1);
    {
        SerialSimProcess daemon(folder, {"--port", "COM3", "--pictures", "2", "--strict"});
        ASSERT_EQ(daemon.FirstLine(), "ready " + folder);
        ASSERT_TRUE(daemon.Connected());
        // PathOf runs in the test's own process and finds the daemon's folder through
        // KORVATH_SERIAL, set above.
        EXPECT_EQ(SerialPortTable::PathOf(3), folder + "/COM3");
        struct stat st {};
        ASSERT_EQ(::stat((folder + "/COM3").c_str(), &st), 0);
        // stat follows the link, so this is about the terminal behind it.
        EXPECT_TRUE(S_ISCHR(st.st_mode));

        auto port = SerialPort::Open(SerialPortTable::PathOf(3));
        // The wake-up is answered with NAK and opens the session; in strict mode a command before
        // it would count as a violation.
        EXPECT_EQ(Exchange(*port, {0x00}, 1), Bytes{0x15});
        // Length 2, then class 1 (get) and code 0x0A, then their sum 0x0B, low byte first. The
        // answer carries 4 bytes, the value 2 from --pictures, and its sum.
        EXPECT_EQ(Exchange(*port, {0x1B, 0x43, 0x02, 0x00, 0x01, 0x0A, 0x0B, 0x00}, 10),
                  (Bytes{0x03, 0x00, 0x04, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00}));
        // ACK ends the get; nothing comes back for it.
        port->Write(Bytes{0x06}.data(), 1);

        EXPECT_TRUE(daemon.Fault("dc1", 1, 0, 0x0A));
        EXPECT_FALSE(daemon.Fault("melt"));
        // The fault acts once, on code 0x0A, and gives a bare DC1, which needs no ACK.
        EXPECT_EQ(Exchange(*port, {0x1B, 0x43, 0x02, 0x00, 0x01, 0x0A, 0x0B, 0x00}, 1), Bytes{0x11});
        // The log has codes in decimal, so 0x0A reads 10. Reading it also clears it.
        EXPECT_EQ(daemon.Operations(), (std::vector<std::string>{"Wake -1 NAK", "Get 10 value", "Get 10 DC1"}));
        const std::vector<std::string> wire = daemon.Wire();
        ASSERT_GE(wire.size(), 4u);
        EXPECT_EQ(wire[0], "> 00");
        EXPECT_EQ(wire[1], "< 15");
        EXPECT_EQ(wire[2], "> 1B 43 02 00 01 0A 0B 00");
        EXPECT_TRUE(daemon.Violations().empty());

        // A code taken out of the capability table is refused in every class.
        EXPECT_TRUE(daemon.Ask({{"cmd", "capability"}, {"code", 0x50}, {"supported", false}}).value("ok").toBool());
        EXPECT_EQ(Exchange(*port, {0x1B, 0x43, 0x02, 0x00, 0x01, 0x50, 0x51, 0x00}, 1), Bytes{0x11});
        // The same code as a set (class 0) with the value 1.
        EXPECT_EQ(Exchange(*port, {0x1B, 0x43, 0x06, 0x00, 0x00, 0x50, 0x01, 0x00, 0x00, 0x00, 0x51, 0x00}, 1), Bytes{0x11});
        // Without "supported" the request only reports the state.
        EXPECT_FALSE(daemon.Ask({{"cmd", "capability"}, {"code", 0x50}}).value("supported").toBool());
        daemon.Ask({{"cmd", "capability"}, {"code", 0x50}, {"supported", true}});
        EXPECT_EQ(Exchange(*port, {0x1B, 0x43, 0x06, 0x00, 0x00, 0x50, 0x01, 0x00, 0x00, 0x00, 0x51, 0x00}, 1), Bytes{0x06});

        // The card: its type in the memory record and the memory status; bad values refused.
        QJsonObject card = daemon.Ask({{"cmd", "card"}, {"type", 2}, {"status", 1}});
        EXPECT_TRUE(card.value("ok").toBool());
        EXPECT_EQ(card.value("type").toInt(), 2);
        EXPECT_EQ(card.value("status").toInt(), 1);
        EXPECT_FALSE(daemon.Ask({{"cmd", "card"}, {"status", 5}}).value("ok").toBool());
        // A card request without fields reads the state back: the refused status left the type at
        // 2.
        EXPECT_EQ(daemon.Ask({{"cmd", "card"}}).value("type").toInt(), 2);
        // 94 bytes are 4 of header, 88 of record and 2 of checksum, so the card type, first in the
        // record, starts at 4.
        const Bytes record = Exchange(*port, {0x1B, 0x43, 0x02, 0x00, 0x04, 0x43, 0x47, 0x00}, 94);
        ASSERT_EQ(record.size(), 94u);
        EXPECT_EQ(Bytes(record.begin() + 4, record.begin() + 8), (Bytes{2, 0, 0, 0}));
        port->Write(Bytes{0x06}.data(), 1);
        daemon.Ask({{"cmd", "card"}, {"type", 1}, {"status", 0}});

        // The capacity of the memory record, and a camera that announces a size it does not
        // hold: 2 GB - 1 for the picture while its data stay its own; then the real size again.
        EXPECT_EQ(daemon.Ask({{"cmd", "card"}, {"capacity", 1000000}}).value("capacity").toInt(), 1000000);
        EXPECT_FALSE(daemon.Ask({{"cmd", "card"}, {"capacity", -1}}).value("ok").toBool());
        const Bytes withCapacity = Exchange(*port, {0x1B, 0x43, 0x02, 0x00, 0x04, 0x43, 0x47, 0x00}, 94);
        ASSERT_EQ(withCapacity.size(), 94u);
        // The capacity follows the type and two texts of 32: 4 + 4 + 64 = 72. 1000000 is 0x0F4240,
        // low byte first.
        EXPECT_EQ(Bytes(withCapacity.begin() + 72, withCapacity.begin() + 76), (Bytes{0x40, 0x42, 0x0F, 0x00}));
        port->Write(Bytes{0x06}.data(), 1);
        const Bytes getSize{0x1B, 0x43, 0x02, 0x00, 0x01, 0x0C, 0x0D, 0x00};
        EXPECT_TRUE(daemon.Ask({{"cmd", "announce"}, {"code", 0x0C}, {"size", 2147483647.0}}).value("ok").toBool());
        EXPECT_FALSE(daemon.Ask({{"cmd", "announce"}, {"code", 0x0A}, {"size", 5}}).value("ok").toBool());
        // The checksum covers the announced value: 3 * 255 + 127 = 892 = 0x037C.
        EXPECT_EQ(Exchange(*port, getSize, 10), (Bytes{0x03, 0x00, 0x04, 0x00, 0xFF, 0xFF, 0xFF, 0x7F, 0x7C, 0x03}));
        port->Write(Bytes{0x06}.data(), 1);
        // Without a size the announcement is withdrawn.
        EXPECT_TRUE(daemon.Ask({{"cmd", "announce"}, {"code", 0x0C}}).value("ok").toBool());
        const Bytes real = Exchange(*port, getSize, 10);
        ASSERT_EQ(real.size(), 10u);
        EXPECT_NE(Bytes(real.begin() + 4, real.begin() + 8), (Bytes{0xFF, 0xFF, 0xFF, 0x7F}));
        port->Write(Bytes{0x06}.data(), 1);

        // A template and a panorama series; a series needs a direction and two shots.
        EXPECT_TRUE(daemon.Ask({{"cmd", "addPictures"}, {"template", true}}).value("ok").toBool());
        EXPECT_TRUE(daemon.Ask({{"cmd", "addPictures"}, {"count", 2}, {"panorama", 3}}).value("ok").toBool());
        EXPECT_FALSE(daemon.Ask({{"cmd", "addPictures"}, {"count", 2}, {"panorama", 5}}).value("ok").toBool());
        EXPECT_FALSE(daemon.Ask({{"cmd", "addPictures"}, {"count", 1}, {"panorama", 1}}).value("ok").toBool());
        // The run began with 2 pictures, so the template is number 3 and the panorama shots are 4
        // and 5.
        const QByteArray tmpl =
            QByteArray::fromBase64(daemon.Ask({{"cmd", "picture"}, {"number", 3}}).value("bytes").toString().toLatin1());
        EXPECT_TRUE(tmpl.contains("\r\nType=TMPL\r\n"));
        const QByteArray shot =
            QByteArray::fromBase64(daemon.Ask({{"cmd", "picture"}, {"number", 5}}).value("bytes").toString().toLatin1());
        const qsizetype user = shot.indexOf("[user]");
        ASSERT_GT(user, 0);
        // The 6 skips the "[user]" tag. Byte 226 holds the direction 3, byte 227 the place in the
        // series, 2 for the second shot.
        EXPECT_EQ(shot.at(user + 6 + 226), 3);
        EXPECT_EQ(shot.at(user + 6 + 227), 2);

        const QJsonObject status = daemon.Ask({{"cmd", "status"}});
        // 2 + 1 + 2: the refused requests added nothing.
        EXPECT_EQ(status.value("pictures").toInt(), 5);
        EXPECT_TRUE(status.value("session").toBool());
        EXPECT_FALSE(daemon.Ask({{"cmd", "nonsense"}}).value("ok").toBool());

        port.reset();
        // Stop waits for the process to end, so the checks below cannot run ahead of its cleanup.
        EXPECT_EQ(daemon.Stop(), 0);
    }
    // symlink_status looks at the link itself; a link left dangling would still be found.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(folder + "/COM3")));
    EXPECT_FALSE(std::filesystem::exists(folder + "/serialsim.control"));
    std::filesystem::remove_all(folder);
}

TEST(SerialSimDaemonTest, EveryEndOfARunRemovesItsPortAndChannel)
{
    const std::string folder = TempFolder("serialsim-end-");
    // All three runs share the folder, so each also starts where the one before has cleaned up.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        SerialSimProcess daemon(folder, {"--port", "COM1"});
        ASSERT_EQ(daemon.FirstLine(), "ready " + folder);
        ASSERT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(folder + "/COM1")));
        EXPECT_EQ(daemon.Stop(signal), 0);
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(folder + "/COM1")));
        EXPECT_FALSE(std::filesystem::exists(folder + "/serialsim.control"));
    }
    std::filesystem::remove_all(folder);
}

TEST(SerialSimDaemonTest, RefusesArgumentsItDoesNotKnow)
{
    const std::string folder = TempFolder("serialsim-args-");
    // "many" fails as a number, "-1" only on the range.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--port", "LPT1"}, {"--port", "COM9"}, {"--model", "WQ5"}, {"--pictures", "many"}, {"--pictures", "-1"},
             {"--colour"}}) {
        SerialSimProcess daemon(folder, args);
        // The usage text goes to stderr, so stdout closes without a line and the read ends with
        // nothing.
        EXPECT_EQ(daemon.FirstLine(), "") << args[0];
        // The child has already ended by itself; the signal changes nothing, and the wait still
        // yields its code 2.
        EXPECT_EQ(daemon.Stop(), 2) << args[0];
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
