// korvath-serialsim: one simulated serial camera on a pseudo-terminal, linked as a port of
// the serial folder, with a control channel of JSON lines beside it.
//
//   korvath-serialsim [--dir FOLDER] [--port COM1..COM8|USB] [--pictures N] [--strict]
//                     [--full-size] [--type TYPE] [--model MODEL] [--id ID]
//
// FOLDER defaults to the suite's serial folder (${KORVATH_SERIAL:-$XDG_RUNTIME_DIR/korvath/
// serial}). Prints "ready FOLDER" once the port link and FOLDER/serialsim.control exist;
// SIGTERM, SIGINT or SIGHUP (the terminal of the run closed) removes both and ends with 0.
#include <algorithm>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "SerialCameraLine.h"
#include "SerialPortTable.h"
#include "SerialSimControl.h"
#include "files/FileSizeLimit.h"
#include "process/StartLimits.h"

using namespace korvath::serialsim;

namespace {

// Runs the simulated camera behind a port link and serves its control channel until a signal
// raises this flag. The arguments become the camera's options; the camera goes into a
// SerialCameraLine, and SerialSimControl works on that same line. The loop in main polls the
// listening socket and its clients, cuts the bytes into lines and sends back what Handle returns
// for each. "ready" is printed only once line and listener exist, and at the end the channel goes
// before the line.
volatile std::sig_atomic_t g_stop = 0;
// A handler may do very little, so it only sets the flag; the loop does the cleanup.
void OnSignal(int) { g_stop = 1; }

constexpr const char kUsage[] =
    "usage: korvath-serialsim [--dir FOLDER] [--port COM1..COM8|USB] [--pictures N] [--strict]"
    " [--full-size] [--type TYPE] [--model WQ1|WQ4A|WQ6B|WQ7C|WQ8D|WQ9E|YMKA|YMKB] [--id ID]\n";

// Returns 2, which main passes on as the exit code, apart from the 1 of a failed start.
int Usage(const char* text)
{
    std::cerr << "korvath-serialsim: " << text << "\n" << kUsage;
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    // A file-size limit (ulimit -f) makes a write fail like a full disk instead of ending the program.
    zel::files::treatFileSizeLimitAsWriteError();
    // A low soft open-file limit is raised (process/StartLimits.h): what it serves or starts
    // opens a descriptor each.
    zel::process::raiseOpenFileLimit();
    std::string folder = zel::serial::SerialPortTable::Folder();
    std::string port = "COM1";
    SimulatedSerialCamera::Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Moves i past the value, so the loop does not read it as an option. After the last
        // argument it gives an empty string, which --dir, --port, --pictures and --model refuse.
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (a == "--help") {
            std::cout << kUsage << std::flush;
            return std::cout ? 0 : 1;
        } else if (a == "--dir")
            folder = value();
        else if (a == "--port")
            port = value();
        else if (a == "--pictures") {
            const std::string v = value();
            char* end = nullptr;
            const long n = std::strtol(v.c_str(), &end, 10);
            // "12x" leaves end at the x and "many" leaves it at the start. An empty text would
            // pass as 0, hence its own test; a number too big for long comes back as LONG_MAX and
            // fails the range.
            if (v.empty() || *end != '\0' || n < 0 || n > 500)
                return Usage("--pictures takes 0 to 500");
            options.pictures = static_cast<int>(n);
        } else if (a == "--strict")
            options.strict = true;
        else if (a == "--full-size")
            options.fullSize = true;
        else if (a == "--type")
            options.type = value();
        else if (a == "--model") {
            // The picture loader's models, by the type code the camera reports.
            const std::string m = value();
            static const char* const models[] = {"WQ1", "WQ4A", "WQ6B", "WQ7C", "WQ8D", "WQ9E", "YMKA", "YMKB"};
            if (std::find(std::begin(models), std::end(models), m) == std::end(models))
                return Usage("--model takes WQ1, WQ4A, WQ6B, WQ7C, WQ8D, WQ9E, YMKA or YMKB");
            // The type code of WQ1 is four characters with a trailing blank; the others go in as
            // typed. --type sets the same field, so the later of the two wins.
            options.type = m == "WQ1" ? "WQ1 " : m;
        } else if (a == "--id")
            options.id = value();
        else
            return Usage(("unknown argument " + a).c_str());
    }
    // The exact size keeps COM10 out and makes port[3] valid to read; COM9 fails on its digit.
    if (port != "USB" && !(port.size() == 4 && port.compare(0, 3, "COM") == 0 && port[3] >= '1' && port[3] <= '8'))
        return Usage("--port takes COM1 to COM8 or USB");
    if (folder.empty())
        return Usage("--dir needs a folder");

    // Set before anything is created: a signal during the start leaves the loop unentered and
    // still reaches the cleanup below.
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGHUP, OnSignal);
    std::signal(SIGPIPE, SIG_IGN);

    std::error_code error;
    // A folder that exists is no error here; one that could not be made shows at the latest when
    // the control socket is bound.
    std::filesystem::create_directories(folder, error);
    ::chmod(folder.c_str(), 0700);
    auto camera = std::make_shared<SimulatedSerialCamera>(options);
    std::unique_ptr<SerialCameraLine> line;
    try {
        line = std::make_unique<SerialCameraLine>(camera, folder, port);
    } catch (const std::exception& e) {
        std::cerr << "korvath-serialsim: " << e.what() << "\n";
        return 1;
    }

    const std::string controlPath = folder + "/serialsim.control";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Room is kept for the closing zero. With the 108 bytes of Linux the path may have 107, which
    // leaves 89 for the folder before the 18 of "/serialsim.control".
    if (controlPath.size() >= sizeof address.sun_path) {
        std::cerr << "korvath-serialsim: folder path too long\n";
        return 1;
    }
    std::strncpy(address.sun_path, controlPath.c_str(), sizeof address.sun_path - 1);
    ::unlink(controlPath.c_str());
    // bind fails on a name that exists, so the unlink above first clears a socket file left by a
    // killed run.
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 8) != 0) {
        std::cerr << "korvath-serialsim: cannot listen on " << controlPath << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    ::chmod(controlPath.c_str(), 0600);
    // The flush matters when stdout is a pipe, where a parent waits for this line. As the socket
    // already listens, the parent can connect at once, even before the first accept.
    std::cout << "ready " << folder << std::endl;

    SerialSimControl control(*line);
    std::map<int, std::string> clients;  // descriptor -> bytes of an unfinished line
    while (g_stop == 0) {
        // Built anew each round because clients come and go; entry 0 is the listener, the clients
        // follow from 1.
        std::vector<pollfd> fds{{listener, POLLIN, 0}};
        for (const auto& [fd, pending] : clients)
            fds.push_back({fd, POLLIN, 0});
        // A signal interrupts the wait; one that lands just before poll is noticed after 200 ms at
        // most. After EINTR the revents are still 0, so the round does nothing.
        if (::poll(fds.data(), fds.size(), 200) < 0 && errno != EINTR)
            break;
        if (fds[0].revents & POLLIN) {
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
                clients[fd];
        }
        for (std::size_t i = 1; i < fds.size(); ++i) {
            // Tests for more than POLLIN: a hang-up or error is reported unasked, and recv then
            // returns 0 or less, which drops the client.
            if (fds[i].revents == 0)
                continue;
            const int fd = fds[i].fd;
            char buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                ::close(fd);
                clients.erase(fd);
                continue;
            }
            std::string& pending = clients[fd];
            pending.append(buffer, static_cast<std::size_t>(n));
            // The limit is 1048576 bytes, tested before lines are cut off, so a client that never
            // ends its line cannot grow the buffer without bound.
            if (pending.size() > 1 << 20) {
                ::close(fd);
                clients.erase(fd);
                continue;
            }
            std::size_t end;
            // One recv may bring several requests or part of one; the rest after the last newline
            // waits for more bytes.
            while ((end = pending.find('\n')) != std::string::npos) {
                const QByteArray text = QByteArray::fromStdString(pending.substr(0, end));
                pending.erase(0, end + 1);
                // Text that is no JSON object becomes an empty request, so it is answered too.
                const QJsonObject answer = control.Handle(QJsonDocument::fromJson(text).object());
                // Compact output holds no newline, which keeps one answer on one line.
                const std::string out = QJsonDocument(answer).toJson(QJsonDocument::Compact).toStdString() + "\n";
                (void)::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
            }
        }
    }
    for (const auto& [fd, pending] : clients)
        ::close(fd);
    ::close(listener);
    ::unlink(controlPath.c_str());
    line.reset();
    return 0;
}
