/*
 * Drives and observes the windows on an X display over its own xcb connection. The constructor
 * connects, picks the screen and its root window, checks for XTest and subscribes to top-level
 * window events; only when all of that succeeds is the session marked usable. The waiting methods
 * alternate between asking the server for the present state and sleeping in nextEvents until an
 * event or the deadline, so an event only prompts another look, except that waitUntilGone also
 * accepts the event itself as proof. Input is sent as XTest requests, and the close request as a
 * client message.
 */
#include "X11Session.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace zel::forms::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative time-out as "wait forever". Fractions are cut off, so
// 0.9 ms left already counts as expired.
int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

X11Session::X11Session() {
    if (!std::getenv("DISPLAY")) {
        why_ = "DISPLAY is not set";
        return;
    }
    int screenNumber = 0;
    // xcb_connect returns an object even when it fails, so the error is asked for separately and
    // the destructor still has something to release. The screen number comes from the display
    // name: ":0.1" gives 1.
    connection_ = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection_)) {
        why_ = QStringLiteral("the display %1 cannot be opened").arg(QString::fromLocal8Bit(std::getenv("DISPLAY")));
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    if (!screens.rem) {
        why_ = "the display has no such screen";
        return;
    }
    root_ = screens.data->root;
    // This reply belongs to the connection's cache and must not be freed, unlike the other replies
    // here.
    const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(connection_, &xcb_test_id);
    if (!xtest || !xtest->present) {
        why_ = "the display has no XTest extension";
        return;
    }
    // Windows mapped and unmapped at the top level wake the waits below.
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection_);
    usable_ = true;
}

X11Session::~X11Session() {
    if (connection_) xcb_disconnect(connection_);
}

std::uint32_t X11Session::atom(const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, std::strlen(name), name), nullptr);
    const std::uint32_t a = reply ? reply->atom : std::uint32_t(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

void X11Session::nextEvents(int waitMs) {
    // The queue is looked at before sleeping: while waiting for a reply, xcb may already have read
    // events off the socket, and poll would then sleep although one is there.
    xcb_generic_event_t* event = xcb_poll_for_event(connection_);
    if (!event && waitMs > 0) {
        pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
        ::poll(&fd, 1, waitMs);
        event = xcb_poll_for_event(connection_);
    }
    for (; event; event = xcb_poll_for_event(connection_)) {
        // The top bit marks events sent by another client; without the mask those would not match.
        // Errors of unchecked requests arrive here too, as type 0, and are just freed.
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_UNMAP_NOTIFY && reinterpret_cast<xcb_unmap_notify_event_t*>(event)->window == gone_)
            goneSeen_ = true;
        if (type == XCB_DESTROY_NOTIFY && reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window == gone_)
            goneSeen_ = true;
        std::free(event);
    }
}

std::uint32_t X11Session::windowAt(QPoint at, int waitMs) {
    if (!usable_) return 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        // Detail 0 makes the coordinates absolute, relative to the root window. The move is
        // repeated each round, in case the pointer was moved in between.
        xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, static_cast<std::int16_t>(at.x()),
                            static_cast<std::int16_t>(at.y()), 0);
        xcb_query_pointer_reply_t* pointer =
            xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr);
        // The server keeps the pointer on the screen, so for a point outside it the positions
        // differ and no window is reported.
        const std::uint32_t child = pointer && pointer->root_x == at.x() && pointer->root_y == at.y() ? pointer->child : 0;
        std::free(pointer);
        if (child != XCB_WINDOW_NONE && shown(child)) return child;
        // Checked after the attempt, so a wait of 0 still looks once.
        if (remainingMs(deadline) == 0) return 0;
        nextEvents(remainingMs(deadline));  // a window mapped meanwhile
    }
}

void X11Session::click() {
    if (!usable_) return;
    xcb_test_fake_input(connection_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    xcb_test_fake_input(connection_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    // A round trip: the server has handled both before this returns.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

void X11Session::sendDeleteWindow(std::uint32_t window) {
    if (!usable_) return;
    xcb_client_message_event_t message;
    // The server is sent a full 32 bytes, so the unused data words have to be zero rather than
    // leftover stack contents.
    std::memset(&message, 0, sizeof message);
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom("WM_PROTOCOLS");
    message.data.data32[0] = atom("WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the message to the client that created the
    // window, whatever events it selected.
    xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

// Viewable means that the window and all its ancestors are mapped. A destroyed window gives an
// error instead of a reply, which counts as not shown.
bool X11Session::shown(std::uint32_t window) {
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr);
    const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    return viewable;
}

bool X11Session::waitUntilGone(std::uint32_t window, int waitMs) {
    if (!usable_) return false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    // Set before any event is read below, since nextEvents compares against it and discards what
    // does not match.
    gone_ = window;
    goneSeen_ = false;
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &mask);
    // Already gone before the events were asked for: the state tells.
    while (!goneSeen_ && shown(window) && remainingMs(deadline) > 0) nextEvents(remainingMs(deadline));
    const bool gone = goneSeen_ || !shown(window);
    gone_ = 0;
    return gone;
}

QString X11Session::title(std::uint32_t window) {
    for (const auto& [property, type] :
         {std::pair{atom("_NET_WM_NAME"), atom("UTF8_STRING")}, std::pair{std::uint32_t(XCB_ATOM_WM_NAME), std::uint32_t(XCB_ATOM_STRING)}}) {
        // The length is counted in 4-byte units, so at most 4096 bytes of a title are read.
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
        QString text;
        // A property that is not set comes back with format 0, which leaves the text empty and
        // moves on to the next name.
        if (reply && reply->format == 8)
            text = type == std::uint32_t(XCB_ATOM_STRING)
                       ? QString::fromLatin1(static_cast<const char*>(xcb_get_property_value(reply)),
                                             xcb_get_property_value_length(reply))
                       : QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply)),
                                           xcb_get_property_value_length(reply));
        std::free(reply);
        if (!text.isEmpty()) return text;
    }
    return {};
}

QImage X11Session::grabScreen() {
    // Asks for the root window rather than usable(), so a picture can be taken even where XTest is
    // absent.
    if (!connection_ || !root_) return {};
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, root_), nullptr);
    if (!geometry) return {};
    const int width = geometry->width, height = geometry->height, depth = geometry->depth;
    std::free(geometry);
    if (depth != 24 && depth != 32) return {};
    QImage image(width, height, QImage::Format_RGB32);
    // In bands, each well within the request size the server takes.
    const int band = std::max(1, (1 << 20) / (width * 4));
    // At a width of 1920 a row takes 7680 bytes and a band has 136 rows; a height of 1080 then
    // takes seven full bands and a last one of 128 rows.
    for (int y = 0; y < height; y += band) {
        const int rows = std::min(band, height - y);
        xcb_get_image_reply_t* reply = xcb_get_image_reply(
            connection_,
            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, 0, static_cast<std::int16_t>(y),
                          static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(rows), ~0u),
            nullptr);
        if (!reply) return {};
        const auto* data = xcb_get_image_data(reply);
        const int length = xcb_get_image_data_length(reply);
        // The row length is worked out from the reply, so padding at the end of rows is stepped
        // over and not copied.
        const int stride = rows > 0 ? length / rows : 0;
        for (int r = 0; r < rows && stride >= width * 4; ++r)
            std::memcpy(image.scanLine(y + r), data + r * stride, static_cast<std::size_t>(width) * 4);
        std::free(reply);
    }
    return image;
}

}  // namespace zel::forms::testing
