#include "DisplayCheck.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibrary>
#include <QLibraryInfo>
#include <QPluginLoader>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#ifdef ZEL_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace zel::forms {

namespace {

using Clock = std::chrono::steady_clock;

std::string variable(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// What the checks keep open until Qt has made its own connections (main thread only).
struct Kept {
#ifdef ZEL_HAVE_XCB
    std::vector<xcb_connection_t*> x;
#endif
    std::vector<int> sockets;
};

Kept& kept()
{
    static Kept k;
    return k;
}

// A folder of platform plugins a -platformpluginpath argument names.
std::string g_pluginFolderArgument;

// Qt's own options as the program got them (one dash or two): the value after the option.
std::string option(int argc, char** argv, const char* name)
{
    for (int i = 1; i + 1 < argc; ++i) {
        const char* a = argv[i];
        if (std::strncmp(a, "--", 2) == 0)
            ++a;
        if (std::strcmp(a, name) == 0)
            return argv[i + 1] ? argv[i + 1] : "";
    }
    return {};
}

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string::size_type from = 0;
    while (from <= text.size()) {
        const auto to = std::min(text.find(separator, from), text.size());
        if (to > from)
            parts.push_back(text.substr(from, to - from));
        from = to + 1;
    }
    return parts;
}

std::string joined(const std::vector<std::string>& parts)
{
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : "; ") + part;
    return text;
}

#ifdef ZEL_HAVE_XCB
// One attempt to reach an X display, shared by the thread that makes it and the check that
// waits for it (and may give up on it: abandoned).
struct XAttempt {
    std::mutex mutex;
    std::condition_variable changed;
    bool finished = false;
    bool abandoned = false;
    xcb_connection_t* connection = nullptr;
    std::string said;       // the X library's words about a refusal
    int savedStderr = -1;   // standard error while the library's words are caught
};

// The first line of what stands in a pipe, without blocking.
std::string firstLine(int fd)
{
    std::string text;
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0 && text.size() < 4096) {
            text.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    text = text.substr(0, text.find('\n'));
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    return text;
}

// One connection. The X library writes a server's reason for turning a connection away (no
// authorisation) to standard error itself; that is caught and becomes part of the program's
// own line instead, once, however often the connection is tried.
xcb_connection_t* connectCatchingWords(XAttempt& attempt, const std::string& display, std::string& said)
{
    int words[2] = {-1, -1};
    bool catching = false;
    {
        std::lock_guard lock(attempt.mutex);
        if (attempt.abandoned)
            return nullptr;
        // Only while standard error is open: otherwise the pipe could take its number.
        if (::fcntl(STDERR_FILENO, F_GETFD) != -1 && ::pipe2(words, O_CLOEXEC | O_NONBLOCK) == 0) {
            attempt.savedStderr = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
            if (attempt.savedStderr >= 0 && ::dup2(words[1], STDERR_FILENO) >= 0) {
                catching = true;
            } else if (attempt.savedStderr >= 0) {
                ::close(attempt.savedStderr);
                attempt.savedStderr = -1;
            }
        }
    }
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    {
        std::lock_guard lock(attempt.mutex);
        if (catching) {
            // A check that gave up on this attempt has put standard error back already.
            if (!attempt.abandoned)
                ::dup2(attempt.savedStderr, STDERR_FILENO);
            ::close(attempt.savedStderr);
            attempt.savedStderr = -1;
        }
    }
    if (words[1] >= 0)
        ::close(words[1]);
    if (words[0] >= 0) {
        said = firstLine(words[0]);
        ::close(words[0]);
    }
    return connection;
}

// The thread's work: connect, and try a refused connection again until `retryFor` has passed.
// A server that turns a connection away with a reason is not asked again.
void attemptX(const std::shared_ptr<XAttempt>& attempt, const std::string& display, Clock::duration retryFor)
{
    const Clock::time_point until = Clock::now() + retryFor;
    for (;;) {
        std::string said;
        xcb_connection_t* connection = connectCatchingWords(*attempt, display, said);
        const bool open = connection != nullptr && xcb_connection_has_error(connection) == 0;
        std::unique_lock lock(attempt->mutex);
        if (attempt->abandoned) {
            lock.unlock();
            if (connection != nullptr)
                xcb_disconnect(connection);
            return;
        }
        if (open || !said.empty() || Clock::now() >= until) {
            if (open)
                attempt->connection = connection;
            else if (connection != nullptr)
                xcb_disconnect(connection);
            attempt->said = said;
            attempt->finished = true;
            attempt->changed.notify_all();
            return;
        }
        if (connection != nullptr)
            xcb_disconnect(connection);
        // Again in a moment; at once away when the check gave up on the display.
        if (attempt->changed.wait_for(lock, std::chrono::milliseconds(20), [&] { return attempt->abandoned; }))
            return;
    }
}
#endif

// The names of the platform plugins Qt finds, in lower case; looked up once.
const QStringList& platformKeys()
{
    static const QStringList keys = [] {
        // Where Qt looks for its platform plugins.
        QStringList folders;
        if (!g_pluginFolderArgument.empty())
            folders << QString::fromStdString(g_pluginFolderArgument);
        if (const QString direct = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH"); !direct.isEmpty())
            folders << direct;
        for (const QString& path : qEnvironmentVariable("QT_PLUGIN_PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts))
            folders << path + QLatin1String("/platforms");
        folders << QLibraryInfo::path(QLibraryInfo::PluginsPath) + QLatin1String("/platforms");
        folders << QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() + QLatin1String("/platforms");
        folders.removeDuplicates();
        QStringList found;
        for (const QString& folder : std::as_const(folders)) {
            const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Readable);
            for (const QFileInfo& file : files) {
                if (!QLibrary::isLibrary(file.fileName()))
                    continue;
                // The plugin's description only: nothing of it is loaded.
                const QJsonObject meta = QPluginLoader(file.absoluteFilePath()).metaData();
                if (!meta.value(QLatin1String("IID"))
                         .toString()
                         .startsWith(QLatin1String("org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface")))
                    continue;
                const QJsonArray names =
                    meta.value(QLatin1String("MetaData")).toObject().value(QLatin1String("Keys")).toArray();
                for (const QJsonValue& name : names)
                    found << name.toString().toLower();
            }
        }
        return found;
    }();
    return keys;
}

}  // namespace

DisplayCheck::Answer DisplayCheck::probeX(const std::string& display, std::chrono::milliseconds deadline,
                                          std::chrono::milliseconds retryFor)
{
    const std::string name = display.empty() ? variable("DISPLAY") : display;
    Answer answer;
    if (name.empty()) {
        answer.why = "DISPLAY is not set";
        return answer;
    }
    const std::string cannot = "the display " + name + " cannot be opened";
#ifdef ZEL_HAVE_XCB
    char* host = nullptr;
    int number = 0;
    int screen = 0;
    const bool parsed = xcb_parse_display(name.c_str(), &host, &number, &screen) != 0;
    std::free(host);
    if (!parsed) {
        answer.why = cannot;
        return answer;
    }
    auto attempt = std::make_shared<XAttempt>();
    try {
        // The thread is left behind when the display never answers: the connection it makes
        // afterwards, if ever, it closes itself.
        std::thread([attempt, name, retryFor] { attemptX(attempt, name, retryFor); }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the X library is asked here, without a deadline.
        attemptX(attempt, name, retryFor);
    }
    std::unique_lock lock(attempt->mutex);
    if (!attempt->changed.wait_for(lock, deadline, [&] { return attempt->finished; })) {
        attempt->abandoned = true;
        if (attempt->savedStderr >= 0)
            ::dup2(attempt->savedStderr, STDERR_FILENO);
        attempt->changed.notify_all();
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(deadline).count();
        answer.why = cannot + ": it did not answer within " + std::to_string(seconds) +
                     (seconds == 1 ? " second" : " seconds");
        return answer;
    }
    if (attempt->connection != nullptr) {
        kept().x.push_back(attempt->connection);
        attempt->connection = nullptr;
        answer.open = true;
        return answer;
    }
    answer.why = attempt->said.empty() ? cannot : cannot + ": " + attempt->said;
    return answer;
#else
    // The build has no X library: Qt is left to say it.
    (void)deadline;
    (void)retryFor;
    answer.open = true;
    return answer;
#endif
}

DisplayCheck::Answer DisplayCheck::probeWayland(const std::string& given)
{
    // The Wayland client library's own default where the variable is not set.
    const std::string name = given.empty() ? "wayland-0" : given;
    const std::string cannot = "the Wayland display " + name + " cannot be opened";
    Answer answer;
    std::string path = name;
    if (name.front() != '/') {
        // Never the suite's own runtime folder: that one is named only after this check.
        const std::string folder = variable("XDG_RUNTIME_DIR");
        if (folder.empty()) {
            answer.why = cannot + ": XDG_RUNTIME_DIR is not set";
            return answer;
        }
        path = folder + "/" + name;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        answer.why = cannot;
        return answer;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        answer.why = cannot;
        return answer;
    }
    int rc;
    do
        rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    while (rc != 0 && errno == EINTR);
    // A listener whose queue is full is there all the same.
    if (rc == 0 || errno == EAGAIN || errno == EINPROGRESS) {
        kept().sockets.push_back(fd);
        answer.open = true;
        return answer;
    }
    ::close(fd);
    answer.why = cannot;
    return answer;
}

bool DisplayCheck::qtHasPlatform(const std::string& name)
{
    return platformKeys().contains(QString::fromStdString(name).toLower());
}

DisplayCheck::Outcome DisplayCheck::check(int argc, char** argv)
{
    // A -platform argument comes before QT_QPA_PLATFORM for Qt, and -display before DISPLAY.
    const std::string platformArgument = option(argc, argv, "-platform");
    const std::string platforms = platformArgument.empty() ? variable("QT_QPA_PLATFORM") : platformArgument;
    const std::string displayArgument = option(argc, argv, "-display");
    const std::string xDisplay = displayArgument.empty() ? variable("DISPLAY") : displayArgument;
    const std::string waylandDisplay = variable("WAYLAND_DISPLAY");
    g_pluginFolderArgument = option(argc, argv, "-platformpluginpath");

    // A display that answers is still of no use to Qt without the plugin for it.
    auto withPlugin = [](Answer answer, const std::string& platform, const std::string& display) {
        if (answer.open && !qtHasPlatform(platform))
            answer = {false, display + " cannot be used: Qt has no platform plugin for " + platform};
        return answer;
    };
    auto x = [&] {
        if (xDisplay.empty())
            return Answer{false, "the platform xcb needs DISPLAY, which is not set"};
        return withPlugin(probeX(xDisplay), "xcb", "the display " + xDisplay);
    };
    auto wayland = [&](const std::string& platform) {
        return withPlugin(probeWayland(waylandDisplay), platform,
                          "the Wayland display " + (waylandDisplay.empty() ? std::string("wayland-0") : waylandDisplay));
    };

    Outcome outcome;
    std::vector<std::string> reasons;
    if (!platforms.empty()) {
        // Named: each platform of the list as Qt tries them, in order.
        for (const std::string& entry : split(platforms, ';')) {
            const std::string name = entry.substr(0, entry.find(':'));
            Answer answer;
            if (lower(name) == "xcb")
                answer = x();
            else if (lower(name).rfind("wayland", 0) == 0)
                answer = wayland(name);
            else if (qtHasPlatform(name))
                answer.open = true;
            else
                answer.why = "Qt has no platform plugin for " + name;
            if (answer.open) {
                outcome.usable = true;
                return outcome;
            }
            reasons.push_back(answer.why);
        }
        outcome.why = joined(reasons);
        return outcome;
    }

    if (xDisplay.empty() && waylandDisplay.empty()) {
        outcome.why = "neither DISPLAY nor WAYLAND_DISPLAY is set";
        return outcome;
    }
    Answer xAnswer;
    Answer waylandAnswer;
    if (!xDisplay.empty()) {
        xAnswer = x();
        if (!xAnswer.open)
            reasons.push_back(xAnswer.why);
    }
    if (!waylandDisplay.empty()) {
        waylandAnswer = wayland("wayland");
        if (!waylandAnswer.open)
            reasons.push_back(waylandAnswer.why);
    }
    // Where only one answers, Qt is told which: its own order would try the other first.
    outcome.usable = xAnswer.open || waylandAnswer.open;
    if (xAnswer.open != waylandAnswer.open)
        outcome.platform = xAnswer.open ? "xcb" : "wayland";
    if (!outcome.usable)
        outcome.why = joined(reasons);
    return outcome;
}

void DisplayCheck::release()
{
    Kept& k = kept();
#ifdef ZEL_HAVE_XCB
    for (xcb_connection_t* connection : k.x)
        xcb_disconnect(connection);
    k.x.clear();
#endif
    for (int fd : k.sockets)
        ::close(fd);
    k.sockets.clear();
}

}  // namespace zel::forms
