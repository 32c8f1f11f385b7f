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
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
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
    std::vector<std::shared_ptr<void>> x;
    std::vector<int> sockets;
};

Kept& kept()
{
    static Kept k;
    return k;
}

// A folder of platform plugins a -platformpluginpath argument names.
std::string g_pluginFolderArgument;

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
// The screen an X display name gives, as written (":0.1" gives "1"; none gives "0").
std::string screenText(const std::string& display)
{
    const auto colon = display.rfind(':');
    const auto dot = display.find('.', colon == std::string::npos ? 0 : colon);
    return dot == std::string::npos ? "0" : display.substr(dot + 1);
}

// One attempt to reach an X display, shared by the thread that makes it and the check that
// waits for it (and may give up on it: abandoned).
struct XAttempt {
    std::mutex mutex;
    std::condition_variable changed;
    bool finished = false;
    bool abandoned = false;
    DisplayCheck::XConnection result;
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

// One connection through the X library. The library writes a server's reason for turning a
// connection away (no authorisation) to standard error itself; that is caught and becomes part
// of the program's own line instead, once, however often the connection is tried.
DisplayCheck::XConnection connectCatchingWords(XAttempt& attempt, const std::string& display)
{
    DisplayCheck::XConnection result;
    int words[2] = {-1, -1};
    bool catching = false;
    {
        std::lock_guard lock(attempt.mutex);
        if (attempt.abandoned)
            return result;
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
        result.said = firstLine(words[0]);
        ::close(words[0]);
    }
    if (connection != nullptr && xcb_connection_has_error(connection) == 0) {
        result.state = DisplayCheck::XConnection::State::Open;
        result.screens = xcb_setup_roots_length(xcb_get_setup(connection));
        result.kept = std::shared_ptr<void>(connection, [](void* c) { xcb_disconnect(static_cast<xcb_connection_t*>(c)); });
        result.said.clear();
        return result;
    }
    if (connection != nullptr)
        xcb_disconnect(connection);
    if (!result.said.empty())
        result.state = DisplayCheck::XConnection::State::TurnedAway;
    return result;
}

// SIGPIPE held off the calling thread while it lives. The X library writes its greeting to a
// server that may have closed the connection already (a server resetting as its last client
// left closes what it accepted): the write fails, and the signal it raises would end the
// program without a word. Held, the signal stays pending on this thread and is taken here
// before the thread's old mask comes back; the connection reports its error and is tried again.
class PipeSignalHeld {
public:
    PipeSignalHeld()
    {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        wasPending_ = ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
        held_ = ::pthread_sigmask(SIG_BLOCK, &pipe_, &old_) == 0;
    }
    ~PipeSignalHeld()
    {
        if (!held_)
            return;
        sigset_t pending;
        sigemptyset(&pending);
        if (!wasPending_ && ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
            const timespec now{0, 0};
            while (::sigtimedwait(&pipe_, nullptr, &now) < 0 && errno == EINTR) {
            }
        }
        ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    PipeSignalHeld(const PipeSignalHeld&) = delete;
    PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;

private:
    sigset_t pipe_{}, old_{};
    bool held_ = false, wasPending_ = false;
};

// The thread's work: connect, and try a refused connection again until `retryFor` has passed
// since the first refusal ended (a refusal while a busy server resets can itself take longer
// than the whole window). A server that turns a connection away is not asked again.
void attemptX(const std::shared_ptr<XAttempt>& attempt, const std::string& display, Clock::duration retryFor,
              const DisplayCheck::XSeams& seams)
{
    using State = DisplayCheck::XConnection::State;
    std::optional<Clock::time_point> until;
    for (;;) {
        DisplayCheck::XConnection result = seams.connect(display);
        const Clock::time_point now = seams.now();
        if (!until)
            until = now + retryFor;
        std::unique_lock lock(attempt->mutex);
        if (attempt->abandoned)
            return;  // an open connection closes as `result` goes
        if (result.state != State::Refused || now >= *until) {
            attempt->result = std::move(result);
            attempt->finished = true;
            attempt->changed.notify_all();
            return;
        }
        // Again in a moment; at once away when the check gave up on the display.
        const std::chrono::milliseconds pause(20);
        if (seams.pause) {
            lock.unlock();
            seams.pause(pause);
            lock.lock();
            if (attempt->abandoned)
                return;
        } else if (attempt->changed.wait_for(lock, pause, [&] { return attempt->abandoned; })) {
            return;
        }
    }
}
#endif

// The platform plugins Qt finds: each name in lower case with its file, in the order Qt looks
// in the folders; looked up once.
const QList<QPair<QString, QString>>& platformPlugins()
{
    static const QList<QPair<QString, QString>> plugins = [] {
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
        QList<QPair<QString, QString>> found;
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
                    found.append({name.toString().toLower(), file.absoluteFilePath()});
            }
        }
        return found;
    }();
    return plugins;
}

}  // namespace

DisplayCheck::Answer DisplayCheck::probeX(const std::string& display, std::chrono::milliseconds deadline,
                                          std::chrono::milliseconds retryFor, const XSeams& given)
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
    XSeams seams = given;
    if (!seams.connect)
        seams.connect = [attempt](const std::string& d) { return connectCatchingWords(*attempt, d); };
    if (!seams.now)
        seams.now = [] { return Clock::now(); };
    try {
        // The thread is left behind when the display never answers: the connection it makes
        // afterwards, if ever, it closes itself.
        std::thread([attempt, name, retryFor, seams] {
            const PipeSignalHeld held;
            attemptX(attempt, name, retryFor, seams);
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the X library is asked here, without a deadline.
        const PipeSignalHeld held;
        attemptX(attempt, name, retryFor, seams);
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
    XConnection result = std::move(attempt->result);
    lock.unlock();
    switch (result.state) {
    case XConnection::State::Open:
        // Qt would open a screen the server does not have, and fail on it or crash.
        if (screen < 0 || screen >= result.screens) {
            answer.why = cannot + ": its server has no screen " + screenText(name);
            return answer;
        }
        kept().x.push_back(std::move(result.kept));
        answer.open = true;
        return answer;
    case XConnection::State::TurnedAway:
        answer.why = result.said.empty() ? cannot : cannot + ": " + result.said;
        return answer;
    case XConnection::State::Refused:
        break;
    }
    answer.why = cannot;
    return answer;
#else
    // The build has no X library: Qt is left to say it.
    (void)deadline;
    (void)retryFor;
    (void)given;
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
    return !platformPluginFile(name).empty();
}

std::string DisplayCheck::platformPluginFile(const std::string& name)
{
    const QString key = QString::fromStdString(name).toLower();
    for (const auto& [plugin, file] : platformPlugins())
        if (plugin == key)
            return file.toStdString();
    return {};
}

DisplayCheck::Outcome DisplayCheck::check(const QtArguments& arguments)
{
    // A -platform argument comes before QT_QPA_PLATFORM for Qt, and -display before DISPLAY.
    const std::string platforms = arguments.platform.empty() ? variable("QT_QPA_PLATFORM") : arguments.platform;
    const std::string xDisplay = arguments.display.empty() ? variable("DISPLAY") : arguments.display;
    const std::string waylandDisplay = variable("WAYLAND_DISPLAY");
    g_pluginFolderArgument = arguments.pluginFolder;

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
    k.x.clear();
    for (int fd : k.sockets)
        ::close(fd);
    k.sockets.clear();
}

}  // namespace zel::forms
