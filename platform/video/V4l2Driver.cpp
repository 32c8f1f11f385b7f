/*
 * Drives a V4L2 camera through memory-mapped buffers. connect() opens the device and negotiates a
 * pixel format and size, setPreview(true) maps the buffers and starts the stream, and grab()
 * empties the queue of filled buffers, converts them and hands them back. stopStreaming() undoes
 * the streaming part and is shared by disconnect(), setFrameSize() and the failure paths of
 * startStreaming(). Device access goes through io_, and fd_ below zero means not connected.
 */
#include "V4l2Driver.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>

#include <cerrno>
#include <cstring>

#include "FrameConvert.h"

namespace zel::video {

// Each function the caller leaves unset falls back to the system call, so a caller can replace
// some or all of them. The device is not touched before connect().
V4l2Driver::V4l2Driver(std::string path, Io io) : path_(std::move(path)), io_(std::move(io))
{
    if (!io_.open)
        io_.open = [](const char* p, int flags) { return ::open(p, flags); };
    if (!io_.close)
        io_.close = [](int fd) { return ::close(fd); };
    if (!io_.ioctl)
        io_.ioctl = [](int fd, unsigned long r, void* a) { return ::ioctl(fd, r, a); };
    if (!io_.mmap)
        io_.mmap = [](std::size_t len, int fd, long off) {
            return ::mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_SHARED, fd, off);
        };
    if (!io_.munmap)
        io_.munmap = [](void* a, std::size_t len) { return ::munmap(a, len); };
}

V4l2Driver::~V4l2Driver() { disconnect(); }

// Repeats a call that a signal interrupted. Other failures come back as -1 with errno untouched,
// which grab() needs to recognise an empty queue.
int V4l2Driver::xioctl(unsigned long request, void* arg) const
{
    int r;
    do
        r = io_.ioctl(fd_, request, arg);
    while (r == -1 && errno == EINTR);
    return r;
}

bool V4l2Driver::connect()
{
    clearError();
    if (fd_ >= 0)
        return true;
    // Non-blocking mode makes VIDIOC_DQBUF return EAGAIN when no frame is ready; without it the
    // loop in grab() would wait for the camera and not end.
    fd_ = io_.open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0)
        return fail(errno ? errno : 1, "cannot open " + path_ + ": " + std::strerror(errno));
    v4l2_capability cap{};
    if (xioctl(VIDIOC_QUERYCAP, &cap) != 0) {
        disconnect();
        return fail(2, path_ + " is not a V4L2 device");
    }
    const std::uint32_t c = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    if (!(c & V4L2_CAP_VIDEO_CAPTURE) || !(c & V4L2_CAP_STREAMING)) {
        disconnect();
        return fail(3, path_ + " cannot stream video");
    }
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // Starts from the size the device is already set to, or from 640 x 480 when it does not say.
    const bool have = xioctl(VIDIOC_G_FMT, &fmt) == 0;
    if (!negotiate(have ? static_cast<int>(fmt.fmt.pix.width) : 640, have ? static_cast<int>(fmt.fmt.pix.height) : 480)) {
        const int e = lastError();
        const std::string t = lastErrorText();
        disconnect();
        return fail(e, t);
    }
    return true;
}

// Asks for YUYV, else MJPEG, at the size; takes what the device answers.
bool V4l2Driver::negotiate(int width, int height)
{
    for (std::uint32_t want : {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_MJPEG}) {
        v4l2_format fmt{};
        fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        fmt.fmt.pix.width = static_cast<std::uint32_t>(width);
        fmt.fmt.pix.height = static_cast<std::uint32_t>(height);
        fmt.fmt.pix.pixelformat = want;
        fmt.fmt.pix.field = V4L2_FIELD_NONE;
        // VIDIOC_S_FMT may succeed and still answer with another pixel format or size. Another
        // format counts as a refusal, while another size is accepted.
        if (xioctl(VIDIOC_S_FMT, &fmt) != 0 || fmt.fmt.pix.pixelformat != want)
            continue;
        // The limits are those of the converters, which would otherwise reject every frame.
        if (fmt.fmt.pix.width == 0 || fmt.fmt.pix.height == 0 || fmt.fmt.pix.width > 16384 ||
            fmt.fmt.pix.height > 16384 || (want == V4L2_PIX_FMT_YUYV && (fmt.fmt.pix.width & 1)))
            return fail(5, "the device answers an unusable frame size");
        width_ = static_cast<int>(fmt.fmt.pix.width);
        height_ = static_cast<int>(fmt.fmt.pix.height);
        format_ = want;
        return true;
    }
    return fail(4, path_ + " offers neither YUYV nor MJPEG");
}

// Streaming stops first because that still needs the open descriptor. Calling this again does
// nothing more, so failed connects and the destructor can both use it.
void V4l2Driver::disconnect()
{
    stopStreaming();
    if (fd_ >= 0)
        io_.close(fd_);
    fd_ = -1;
    format_ = 0;
}

DriverCaps V4l2Driver::caps() const
{
    DriverCaps c;
    c.hasSourceDialog = fd_ >= 0;
    c.hasFormatDialog = fd_ >= 0;
    return c;
}

bool V4l2Driver::startStreaming()
{
    v4l2_requestbuffers req{};
    req.count = 4;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    // The device rewrites count with the number it grants, which can differ from the 4 requested;
    // the loop below goes by that number.
    if (xioctl(VIDIOC_REQBUFS, &req) != 0 || req.count < 1 || req.count > 32)
        return fail(6, "the device gives no buffers");
    for (std::uint32_t i = 0; i < req.count; ++i) {
        v4l2_buffer b{};
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        b.index = i;
        if (xioctl(VIDIOC_QUERYBUF, &b) != 0 || b.length == 0) {
            stopStreaming();
            return fail(7, "cannot query a buffer");
        }
        // The offset is a token from VIDIOC_QUERYBUF that tells mmap which buffer is meant.
        void* p = io_.mmap(b.length, fd_, static_cast<long>(b.m.offset));
        if (p == MAP_FAILED) {
            stopStreaming();
            return fail(8, "cannot map a buffer");
        }
        // Recorded before queueing so that stopStreaming() unmaps it if the next step fails. The
        // position in the list equals the device's buffer index, on which grab() relies.
        buffers_.push_back({p, b.length});
        if (xioctl(VIDIOC_QBUF, &b) != 0) {
            stopStreaming();
            return fail(9, "cannot queue a buffer");
        }
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(VIDIOC_STREAMON, &type) != 0) {
        stopStreaming();
        return fail(10, "the device does not start streaming");
    }
    streaming_ = true;
    return true;
}

// Runs also after a start that broke off halfway, when buffers are mapped but the stream is not
// on. The order matters: stop the device, unmap, then release.
void V4l2Driver::stopStreaming()
{
    if (fd_ >= 0 && streaming_) {
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        xioctl(VIDIOC_STREAMOFF, &type);
    }
    streaming_ = false;
    for (auto& b : buffers_)
        io_.munmap(b.start, b.length);
    if (fd_ >= 0 && !buffers_.empty()) {
        // The count stays 0, which asks the device to free its buffers so that the format can be
        // changed again.
        v4l2_requestbuffers req{};
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        xioctl(VIDIOC_REQBUFS, &req);
    }
    buffers_.clear();
}

bool V4l2Driver::setPreview(bool on)
{
    clearError();
    if (fd_ < 0)
        return false;
    if (!on) {
        stopStreaming();
        return true;
    }
    return streaming_ || startStreaming();
}

bool V4l2Driver::grab(Frame& out)
{
    clearError();
    if (fd_ < 0 || !streaming_)
        return fail(11, "not streaming");
    // Take every frame that is ready and keep the newest; none ready keeps the last one.
    for (;;) {
        v4l2_buffer b{};
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        if (xioctl(VIDIOC_DQBUF, &b) != 0) {
            if (errno == EAGAIN)
                break;
            return fail(12, std::string("cannot take a frame: ") + std::strerror(errno));
        }
        if (b.index >= buffers_.size())
            return fail(13, "the device names an unknown buffer");
        const Buffer& buf = buffers_[b.index];
        bool ok = false;
        Frame f;
        // A frame marked as faulty or longer than its buffer is not converted, but its buffer
        // still goes back below, or the device would run out of buffers.
        if (!(b.flags & V4L2_BUF_FLAG_ERROR) && b.bytesused <= buf.length) {
            const std::span<const std::uint8_t> data(static_cast<const std::uint8_t*>(buf.start), b.bytesused);
            ok = format_ == V4L2_PIX_FMT_YUYV ? convertYuyv(data, width_, height_, f)
                                              : convertMjpeg(data, width_, height_, f);
        }
        if (ok)
            last_ = std::move(f);
        // Given back only after conversion, since the device may overwrite the buffer from here
        // on.
        if (xioctl(VIDIOC_QBUF, &b) != 0)
            return fail(14, "cannot queue a buffer again");
    }
    // Width 0 marks that no frame has been converted since construction or the last
    // setFrameSize().
    if (last_.width == 0)
        return fail(15, "no frame yet");
    out = last_;
    return true;
}

std::vector<std::pair<int, int>> V4l2Driver::frameSizes() const
{
    std::vector<std::pair<int, int>> sizes;
    if (fd_ < 0)
        return sizes;
    // The device ends the list by failing the call; 64 bounds it for one that does not.
    for (std::uint32_t i = 0; i < 64; ++i) {
        v4l2_frmsizeenum e{};
        e.index = i;
        e.pixel_format = format_;
        if (xioctl(VIDIOC_ENUM_FRAMESIZES, &e) != 0)
            break;
        // A device with a range of sizes answers once with its limits, so the list offers just the
        // largest and the smallest.
        if (e.type != V4L2_FRMSIZE_TYPE_DISCRETE) {
            sizes.emplace_back(static_cast<int>(e.stepwise.max_width), static_cast<int>(e.stepwise.max_height));
            sizes.emplace_back(static_cast<int>(e.stepwise.min_width), static_cast<int>(e.stepwise.min_height));
            break;
        }
        sizes.emplace_back(static_cast<int>(e.discrete.width), static_cast<int>(e.discrete.height));
    }
    return sizes;
}

// The buffers belong to the old size, so the stream is stopped before negotiating and restarted
// only if it was running. The kept frame is dropped so that grab() cannot return one of the old
// size.
bool V4l2Driver::setFrameSize(int width, int height)
{
    clearError();
    if (fd_ < 0)
        return false;
    const bool wasStreaming = streaming_;
    stopStreaming();
    last_ = Frame{};
    if (!negotiate(width, height))
        return false;
    return !wasStreaming || startStreaming();
}

bool V4l2Driver::showSourceDialog(QWidget* parent)
{
    if (fd_ < 0)
        return false;
    QDialog dlg(parent);
    dlg.setObjectName("dlgVideoSource");
    dlg.setWindowTitle("Video Source");
    auto* form = new QFormLayout(&dlg);
    v4l2_queryctrl q{};
    q.id = V4L2_CTRL_FLAG_NEXT_CTRL;
    // The flag asks for the control with the next higher id. The device replaces q.id by the one
    // it found, so the flag is set again at the end of each round.
    for (int n = 0; n < 128 && xioctl(VIDIOC_QUERYCTRL, &q) == 0; ++n) {
        if (!(q.flags & V4L2_CTRL_FLAG_DISABLED)) {
            v4l2_control c{};
            c.id = q.id;
            const QString value = xioctl(VIDIOC_G_CTRL, &c) == 0 ? QString::number(c.value) : QString("?");
            const char* name = reinterpret_cast<const char*>(q.name);
            form->addRow(QString::fromUtf8(name, static_cast<int>(strnlen(name, sizeof q.name))) + ":",
                         new QLabel(value, &dlg));
        }
        q.id |= V4L2_CTRL_FLAG_NEXT_CTRL;
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dlg);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    form->addRow(buttons);
    dlg.exec();
    return true;
}

bool V4l2Driver::showFormatDialog(QWidget* parent)
{
    if (fd_ < 0)
        return false;
    QDialog dlg(parent);
    dlg.setObjectName("dlgVideoFormat");
    dlg.setWindowTitle("Video Format");
    auto* form = new QFormLayout(&dlg);
    auto* sizes = new QComboBox(&dlg);
    sizes->setObjectName("cboSize");
    for (auto [w, h] : frameSizes()) {
        sizes->addItem(QString("%1 x %2").arg(w).arg(h), QSize(w, h));
        if (w == width_ && h == height_)
            sizes->setCurrentIndex(sizes->count() - 1);
    }
    form->addRow("Size:", sizes);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    form->addRow(buttons);
    // The index is -1 when the device listed no sizes, and then nothing changes. The true below
    // means that the dialog was shown; a refused size is left in lastError().
    if (dlg.exec() == QDialog::Accepted && sizes->currentIndex() >= 0) {
        const QSize s = sizes->currentData().toSize();
        setFrameSize(s.width(), s.height());
    }
    return true;
}

}  // namespace zel::video
