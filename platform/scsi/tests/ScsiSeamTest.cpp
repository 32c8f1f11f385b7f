// The device seam: the SG_IO request it fills, the socket client's framing and its guard
// against long replies, and how the driver devices are found.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <scsi/sg.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "KorvathDeviceFolder.h"
#include "ScsiError.h"
#include "SgIoDevice.h"
#include "SocketScsiDevice.h"

using namespace zel::scsi;

namespace {

TEST(SgIoDevice, FillsTheRequestForDataInAndReportsTheOutcome)
{
    sg_io_hdr_t seen{};
    std::vector<std::uint8_t> cdbSeen;
    // The function stands in for the ioctl call, so the descriptor -1 reaches no system call and
    // is only checked for being passed on.
    SgIoDevice device(-1, [&](int fd, unsigned long request, void* argument) {
        EXPECT_EQ(fd, -1);
        EXPECT_EQ(request, static_cast<unsigned long>(SG_IO));
        auto* header = static_cast<sg_io_hdr_t*>(argument);
        seen = *header;
        // The copied header holds just a pointer to the command bytes, so they are copied on their
        // own to be compared after the call.
        cdbSeen.assign(header->cmdp, header->cmdp + header->cmd_len);
        std::memset(header->dxferp, 0x5A, 10);  // the device sends 10 of 16 bytes
        // The residue is what was not transferred: 16 asked less 6 leaves the 10 expected in
        // dataInLength.
        header->resid = 6;
        header->status = 0x02;
        header->host_status = 0;
        header->driver_status = 0x08;
        // Fixed-format sense data: the key is in the low half of the third byte, here 5. The
        // status 0x02 (check condition) makes the outcome not good although the call itself
        // returns 0.
        const std::uint8_t sense[] = {0x70, 0, 0x05, 0, 0, 0, 0, 10};
        std::memcpy(header->sbp, sense, sizeof sense);
        header->sb_len_wr = sizeof sense;
        return 0;
    });
    std::vector<std::uint8_t> in(16, 0);
    ScsiCommand command;
    command.cdb = {0xC4, 0, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0};
    command.cdbLength = 12;
    command.direction = ScsiDirection::FromDevice;
    command.dataIn = in;
    command.timeoutMs = 45000;
    const ScsiOutcome outcome = device.Execute(command);

    EXPECT_EQ(seen.interface_id, 'S');
    EXPECT_EQ(seen.dxfer_direction, SG_DXFER_FROM_DEV);
    EXPECT_EQ(seen.cmd_len, 12);
    EXPECT_EQ(seen.dxfer_len, 16u);
    // The request points at the caller's own area, so the data arrives there without a copy in
    // between.
    EXPECT_EQ(seen.dxferp, in.data());
    EXPECT_EQ(seen.mx_sb_len, 32);
    EXPECT_EQ(seen.timeout, 45000u);
    EXPECT_EQ(cdbSeen, (std::vector<std::uint8_t>{0xC4, 0, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0}));

    EXPECT_FALSE(outcome.Good());
    EXPECT_EQ(outcome.status, 0x02);
    EXPECT_EQ(outcome.driverStatus, 0x08);
    EXPECT_EQ(outcome.SenseKey(), 0x05);
    EXPECT_EQ(outcome.dataInLength, 10u);
}

TEST(SgIoDevice, DataOutAndFailedCalls)
{
    sg_io_hdr_t seen{};
    // Captured by reference: the same device first succeeds with 0 and then, once this is -1,
    // fails as ioctl does, with the reason in errno.
    int result = 0;
    SgIoDevice device(-1, [&](int, unsigned long, void* argument) {
        seen = *static_cast<sg_io_hdr_t*>(argument);
        if (result < 0)
            errno = ENODEV;
        return result;
    });
    const std::vector<std::uint8_t> out(65, 0x11);
    ScsiCommand command;
    command.cdb = {0xC1, 0, 0, 0, 0, 0, 0, 0, 0, 65, 0, 0};
    command.cdbLength = 12;
    command.direction = ScsiDirection::ToDevice;
    command.dataOut = out;
    // The function leaves the header as it was filled, so a good outcome also needs the status
    // fields to start at zero.
    EXPECT_TRUE(device.Execute(command).Good());
    EXPECT_EQ(seen.dxfer_direction, SG_DXFER_TO_DEV);
    EXPECT_EQ(seen.dxfer_len, 65u);
    EXPECT_EQ(seen.dxferp, out.data());

    result = -1;
    // A failed call is reported in the outcome's systemError and does not throw, unlike Open
    // below, which has no device to return.
    const ScsiOutcome failed = device.Execute(command);
    EXPECT_FALSE(failed.Good());
    EXPECT_EQ(failed.systemError, ENODEV);

    EXPECT_THROW(SgIoDevice::Open("/nonexistent/sg99"), ScsiError);
}

// A one-connection server that answers each request with `extra` bytes more than asked.
class ToyServer {
public:
    // Answers on a thread of its own until the client closes the connection. With silent set it
    // still reads each request but sends nothing, so the client sees a server that is connected
    // and mute, not one that hung up.
    ToyServer(const std::string& path, std::size_t extra, bool silent = false) : m_path(path)
    {
        m_listen = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        ::unlink(path.c_str());
        // Binding and listening come before the thread starts, so a client can connect as soon as
        // the constructor has returned, even if accept is not reached yet.
        EXPECT_EQ(::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::listen(m_listen, 4);
        m_thread = std::thread([this, extra, silent] {
            const int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd < 0)
                return;
            // A request is 36 bytes, then any data for the device. The tests and this loop use the
            // mark in bytes 0 to 3, the command length at 4, the two data lengths at 12 and 16
            // (low byte first) and the command from 20.
            std::uint8_t header[36];
            while (::recv(fd, header, sizeof header, MSG_WAITALL) == sizeof header) {
                requests.push_back(std::vector<std::uint8_t>(header, header + 36));
                std::uint32_t outLength = header[12] | (header[13] << 8);
                std::vector<std::uint8_t> out(outLength);
                // The data must be taken off the stream here, or its bytes would be read as the
                // next request header.
                if (outLength > 0)
                    ::recv(fd, out.data(), outLength, MSG_WAITALL);
                if (silent)
                    continue;
                const std::uint32_t wanted = header[16] | (header[17] << 8);
                const std::uint32_t length = wanted + static_cast<std::uint32_t>(extra);
                // A reply is a 48-byte header and then the data. Only the mark and the length are
                // set and the rest is zero, which the client reads as a good status. For 16 bytes
                // asked and 3000 extra the length is 3016 (0x0BC8), sent as 0xC8, 0x0B.
                std::vector<std::uint8_t> reply(48 + length, 0x77);
                std::memcpy(reply.data(), "ZSR1", 4);
                std::memset(reply.data() + 4, 0, 44);
                reply[12] = static_cast<std::uint8_t>(length);
                reply[13] = static_cast<std::uint8_t>(length >> 8);
                ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
            }
            ::close(fd);
        });
    }
    // The shutdown wakes a thread still waiting in accept. A thread already serving a client ends
    // only when that client closes, so the device must be gone before the server: the tests
    // declare it after the server, which destroys it first.
    ~ToyServer()
    {
        ::shutdown(m_listen, SHUT_RDWR);
        ::close(m_listen);
        m_thread.join();
        ::unlink(m_path.c_str());
    }
    // Filled by the server's thread. A header is stored before its reply is sent, so a test that
    // has the reply finds the request here.
    std::vector<std::vector<std::uint8_t>> requests;

private:
    std::string m_path;
    int m_listen = -1;
    std::thread m_thread;
};

// The process number keeps test runs at the same time from using each other's sockets and folders.
std::string TempPath(const std::string& leaf)
{
    return (std::filesystem::temp_directory_path() / (leaf + std::to_string(::getpid()))).string();
}

TEST(SocketScsiDevice, LongerReplyIsCutToTheCallersArea)
{
    const std::string path = TempPath("zelscsi-long");
    // The last 8 bytes are not part of the area given to the device; a write past the 16 would
    // change their 0xA5.
    std::vector<std::uint8_t> guarded(16 + 8, 0xA5);
    {
        ToyServer server(path, 3000);
        SocketScsiDevice device(path);
        ScsiCommand command;
        command.cdb = {0xC4, 0, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0};
        command.cdbLength = 12;
        command.direction = ScsiDirection::FromDevice;
        command.dataIn = std::span<std::uint8_t>(guarded.data(), 16);
        const ScsiOutcome first = device.Execute(command);
        EXPECT_TRUE(first.Good());
        EXPECT_TRUE(first.overrun);
        // The length counts what was stored, not the 3016 bytes the server sent; the overrun flag
        // alone tells of the rest.
        EXPECT_EQ(first.dataInLength, 16u);
        EXPECT_TRUE(std::all_of(guarded.begin(), guarded.begin() + 16, [](std::uint8_t b) { return b == 0x77; }));
        EXPECT_TRUE(std::all_of(guarded.begin() + 16, guarded.end(), [](std::uint8_t b) { return b == 0xA5; }));
        // The dropped bytes do not leak into the next reply.
        const ScsiOutcome second = device.Execute(command);
        EXPECT_TRUE(second.Good());
        ASSERT_EQ(server.requests.size(), 2u);
        EXPECT_EQ(std::string(server.requests[0].begin(), server.requests[0].begin() + 4), "ZSQ1");
        EXPECT_EQ(server.requests[0][4], 12);
        EXPECT_EQ(server.requests[0][5], 2);
        EXPECT_EQ(server.requests[0][20], 0xC4);
    }
}

TEST(SocketScsiDevice, SilenceTimesOutAndAMissingDeviceIsNoConnect)
{
    const std::string path = TempPath("zelscsi-silent");
    {
        ToyServer server(path, 0, true);
        SocketScsiDevice device(path);
        std::vector<std::uint8_t> in(16);
        ScsiCommand command;
        command.cdb[0] = 0xC3;
        command.cdbLength = 12;
        command.direction = ScsiDirection::FromDevice;
        command.dataIn = in;
        command.timeoutMs = 1;
        EXPECT_EQ(device.Execute(command).hostStatus, ScsiOutcome::kHostTimeOut);
    }
    // The server's destructor has removed the socket file, so there is nothing at this path to
    // connect to.
    SocketScsiDevice gone(path);
    ScsiCommand command;
    command.cdb[0] = 0xC0;
    command.cdbLength = 12;
    const ScsiOutcome outcome = gone.Execute(command);
    EXPECT_EQ(outcome.hostStatus, ScsiOutcome::kHostNoConnect);
    EXPECT_FALSE(outcome.Good());
}

TEST(KorvathDeviceFolder, FolderFromEnvironmentAndCountOfConsecutiveSockets)
{
    const std::string folder = TempPath("zelscsi-devices");
    std::filesystem::create_directories(folder);
    ::setenv("KORVATH_DEVICES", folder.c_str(), 1);
    // KORVATH_DEVICES is taken as it stands; without it the folder is "korvath" below
    // XDG_RUNTIME_DIR.
    EXPECT_EQ(KorvathDeviceFolder::DefaultFolder(), folder);
    ::unsetenv("KORVATH_DEVICES");
    ::setenv("XDG_RUNTIME_DIR", "/run/user/4242", 1);
    EXPECT_EQ(KorvathDeviceFolder::DefaultFolder(), "/run/user/4242/korvath");

    // The slash at the end must not show up doubled in the device paths.
    KorvathDeviceFolder devices(folder + "/");
    EXPECT_EQ(devices.DevicePath(3), folder + "/yarv3");
    EXPECT_EQ(devices.Count(), 0);
    std::vector<int> sockets;
    // Number 2 is left out on purpose: the count must be 2, not 3, and Open(2) must give null
    // though yarv3 exists.
    for (int i : {0, 1, 3}) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, devices.DevicePath(i).c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        sockets.push_back(fd);
    }
    EXPECT_EQ(devices.Count(), 2) << "numbering stops at the first missing device";
    // The sockets are bound but nobody listens on them, so a device from Open does not show that
    // anything answers.
    EXPECT_NE(devices.Open(1), nullptr);
    EXPECT_EQ(devices.Open(2), nullptr);
    EXPECT_EQ(devices.Open(-1), nullptr);
    for (int fd : sockets)
        ::close(fd);
    // Closing a bound socket leaves its file in place; removing the folder clears them.
    std::filesystem::remove_all(folder);
}

}  // namespace
