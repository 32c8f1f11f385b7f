// The V4L2 driver over a simulated device behind the injected system calls: the format it
// negotiates, YUYV and MJPEG frames to pixels, and frames whose byte count cannot be right.
#include <gtest/gtest.h>

#include <linux/videodev2.h>
#include <sys/mman.h>

#include <QBuffer>
#include <QImage>

#include <cerrno>
#include <deque>
#include <filesystem>

#include "FrameConvert.h"
#include "V4l2Driver.h"
#include "testing/Skip.h"

using namespace zel::video;

namespace {

// A capture device with four buffers; frames are put into buffers and marked ready with
// the byte count the device reports.
struct FakeDevice {
    std::uint32_t format = V4L2_PIX_FMT_YUYV;
    // When false, a request for YUYV is answered with MJPEG instead of an error, as V4L2 lets a
    // device change what was asked.
    bool offersYuyv = true;
    std::uint32_t width = 4, height = 2;
    std::vector<std::vector<std::uint8_t>> buffers;
    std::deque<std::pair<std::uint32_t, std::uint32_t>> ready;  // index, bytesused
    std::vector<unsigned long> requests;
    bool streaming = false;

    // At 4x2 a YUYV buffer holds 4 * 2 * 2 = 16 bytes, exactly one frame. MJPEG frames vary in
    // length, so they get a fixed 65536 bytes.
    std::size_t bufferSize() const { return format == V4L2_PIX_FMT_YUYV ? width * height * 2 : 64 * 1024; }

    // Needs buffers from an earlier VIDIOC_REQBUFS, so the tests switch the preview on first. At
    // most one buffer's worth is copied, while bytesused is passed on unchecked and may contradict
    // it. Each delivery lands in buffer 0, so a later one overwrites the bytes of those still
    // waiting.
    void deliver(const std::vector<std::uint8_t>& bytes, std::uint32_t bytesused)
    {
        std::copy(bytes.begin(), bytes.begin() + std::min(bytes.size(), buffers[0].size()), buffers[0].begin());
        ready.emplace_back(0, bytesused);
    }

    // Plays the kernel's side: each request reads and fills the caller's struct in place, and
    // unknown ones fail with EINVAL.
    int ioctl(unsigned long r, void* a)
    {
        requests.push_back(r);
        switch (r) {
        case VIDIOC_QUERYCAP: {
            auto* c = static_cast<v4l2_capability*>(a);
            c->capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
            return 0;
        }
        case VIDIOC_G_FMT: {
            auto* f = static_cast<v4l2_format*>(a);
            f->fmt.pix.width = width;
            f->fmt.pix.height = height;
            f->fmt.pix.pixelformat = format;
            return 0;
        }
        case VIDIOC_S_FMT: {
            auto* f = static_cast<v4l2_format*>(a);
            // The struct carries the answer back, so the driver has to read the format and size
            // from it after the call and not rely on what it asked for.
            if (f->fmt.pix.pixelformat == V4L2_PIX_FMT_YUYV && !offersYuyv)
                f->fmt.pix.pixelformat = V4L2_PIX_FMT_MJPEG;
            format = f->fmt.pix.pixelformat;
            f->fmt.pix.width = width;  // the device keeps its only size
            f->fmt.pix.height = height;
            return 0;
        }
        case VIDIOC_REQBUFS: {
            auto* q = static_cast<v4l2_requestbuffers*>(a);
            // Any non-zero count becomes four; zero releases the buffers. Either way the old
            // storage is replaced, so addresses handed out by mmap before this no longer hold.
            if (q->count)
                q->count = 4;
            buffers.assign(q->count, std::vector<std::uint8_t>(bufferSize()));
            return 0;
        }
        case VIDIOC_QUERYBUF: {
            auto* b = static_cast<v4l2_buffer*>(a);
            b->length = static_cast<std::uint32_t>(buffers[b->index].size());
            b->m.offset = b->index;
            return 0;
        }
        case VIDIOC_QBUF:
            return 0;
        case VIDIOC_DQBUF: {
            // EAGAIN is how a non-blocking device says that no frame is filled yet.
            if (ready.empty()) {
                errno = EAGAIN;
                return -1;
            }
            auto* b = static_cast<v4l2_buffer*>(a);
            b->index = ready.front().first;
            b->bytesused = ready.front().second;
            ready.pop_front();
            return 0;
        }
        case VIDIOC_STREAMON:
            streaming = true;
            return 0;
        case VIDIOC_STREAMOFF:
            streaming = false;
            return 0;
        default:
            errno = EINVAL;
            return -1;
        }
    }

    // The callbacks keep a pointer to this device, so it has to outlive the driver; the tests
    // declare it first for that reason.
    V4l2Driver::Io io()
    {
        V4l2Driver::Io io;
        io.open = [](const char*, int) { return 42; };
        io.close = [](int) { return 0; };
        // Only the descriptor that open returned is accepted, so a call made after the driver has
        // dropped it shows up as EBADF.
        io.ioctl = [this](int fd, unsigned long r, void* a) { return fd == 42 ? ioctl(r, a) : (errno = EBADF, -1); };
        // Refuses an unknown offset or a length other than the one VIDIOC_QUERYBUF reported.
        io.mmap = [this](std::size_t len, int, long off) -> void* {
            if (off < 0 || static_cast<std::size_t>(off) >= buffers.size() || buffers[off].size() != len)
                return MAP_FAILED;
            return buffers[off].data();
        };
        // Nothing to release: the memory belongs to the buffers vector.
        io.munmap = [](void*, std::size_t) { return 0; };
        return io;
    }
};

std::vector<std::uint8_t> jpegOf(QColor colour, int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPEG", 95);
    return {bytes.begin(), bytes.end()};
}

// JPEG is lossy, so each channel may be off by up to 4.
bool near(std::uint32_t rgb, int r, int g, int b)
{
    return std::abs(int((rgb >> 16) & 0xFF) - r) <= 4 && std::abs(int((rgb >> 8) & 0xFF) - g) <= 4 &&
           std::abs(int(rgb & 0xFF) - b) <= 4;
}

}  // namespace

TEST(FrameConvert, YuyvPixels)
{
    // white, black | red (Y 81, U 90, V 240) twice
    const std::vector<std::uint8_t> yuyv = {235, 128, 16, 128, 81, 90, 81, 240};
    Frame f;
    ASSERT_TRUE(convertYuyv(yuyv, 2, 2, f));
    EXPECT_EQ(f.pixel(0, 0), 0xFFFFFFu);
    EXPECT_EQ(f.pixel(1, 0), 0x000000u);
    EXPECT_EQ(f.pixel(0, 1), 0xFF0000u);
    EXPECT_EQ(f.pixel(1, 1), 0xFF0000u);
    // One byte short, one too many, an odd width, an empty size and a negative height. For 3x2 the
    // 12 bytes would be the right count, so the odd width alone must cause the refusal: YUYV
    // shares its colour between two pixels.
    for (auto [w, h, n] : {std::tuple{2, 2, 7}, {2, 2, 9}, {3, 2, 12}, {0, 2, 0}, {2, -2, 8}})
        EXPECT_FALSE(convertYuyv(std::vector<std::uint8_t>(n), w, h, f)) << w << "x" << h << " " << n;
    // The frame held a picture from the first conversion, so a refusal has to clear it.
    EXPECT_TRUE(f.bgrx.empty());
}

TEST(FrameConvert, MjpegPixelsAndRefusals)
{
    const auto jpeg = jpegOf(QColor(200, 30, 40), 16, 8);
    Frame f;
    ASSERT_TRUE(convertMjpeg(jpeg, 16, 8, f));
    EXPECT_TRUE(near(f.pixel(3, 3), 200, 30, 40)) << std::hex << f.pixel(3, 3);
    EXPECT_FALSE(convertMjpeg(jpeg, 8, 8, f));  // not the negotiated size
    // A cut picture may decode partly (the decoder fills the rest) but gives a whole frame.
    if (convertMjpeg(std::span(jpeg).first(jpeg.size() / 3), 16, 8, f)) {
        EXPECT_EQ(f.bgrx.size(), 16u * 8 * 4);
    }
    // Begins with a JPEG start marker but holds no picture.
    EXPECT_FALSE(convertMjpeg(std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0x00, 1, 2}, 16, 8, f));
}

TEST(V4l2Driver, StreamsYuyvFramesAndRefusesWrongByteCounts)
{
    FakeDevice dev;
    V4l2Driver d("/dev/video7", dev.io());
    ASSERT_TRUE(d.connect()) << d.lastErrorText();
    EXPECT_EQ(d.pixelFormat(), V4L2_PIX_FMT_YUYV);
    EXPECT_EQ(d.imageWidth(), 4);
    EXPECT_FALSE(d.caps().hasOverlay);
    EXPECT_TRUE(d.caps().hasFormatDialog);
    EXPECT_FALSE(d.setOverlay(true));
    ASSERT_TRUE(d.setPreview(true));
    EXPECT_TRUE(dev.streaming);
    Frame f;
    EXPECT_FALSE(d.grab(f));  // nothing delivered yet

    std::vector<std::uint8_t> white(16), red(16);
    // Four bytes make two pixels: Y, U, Y, V. Sixteen bytes therefore fill the 4x2 frame.
    for (int i = 0; i < 16; i += 4) {
        white[i] = white[i + 2] = 235, white[i + 1] = white[i + 3] = 128;
        red[i] = red[i + 2] = 81, red[i + 1] = 90, red[i + 3] = 240;
    }
    dev.deliver(white, 16);
    ASSERT_TRUE(d.grab(f));
    EXPECT_EQ(f.pixel(3, 1), 0xFFFFFFu);
    // A short and an oversized byte count are refused: the last good frame stays.
    dev.deliver(red, 15);
    dev.deliver(red, 17);
    dev.deliver(red, 1u << 30);
    // The bad buffers hold red, so white shows that none of them was converted. This grab and the
    // next have four buffers to get through, so a grab may not stop at the first refused one.
    ASSERT_TRUE(d.grab(f));
    EXPECT_EQ(f.pixel(0, 0), 0xFFFFFFu);
    dev.deliver(red, 16);
    ASSERT_TRUE(d.grab(f));
    EXPECT_EQ(f.pixel(0, 0), 0xFF0000u);
    EXPECT_TRUE(d.setPreview(false));
    EXPECT_FALSE(dev.streaming);
    d.disconnect();
    // The size is reported only while a descriptor is open.
    EXPECT_EQ(d.imageWidth(), 0);
}

TEST(V4l2Driver, FallsBackToMjpeg)
{
    FakeDevice dev;
    dev.offersYuyv = false;
    dev.format = V4L2_PIX_FMT_MJPEG;
    dev.width = 16;
    dev.height = 8;
    V4l2Driver d("/dev/video0", dev.io());
    ASSERT_TRUE(d.connect());
    EXPECT_EQ(d.pixelFormat(), V4L2_PIX_FMT_MJPEG);
    ASSERT_TRUE(d.setPreview(true));
    const auto jpeg = jpegOf(QColor(10, 120, 250), 16, 8);
    dev.deliver(jpeg, 0);  // empty
    // 65537 bytes claimed for a buffer of 65536.
    dev.deliver(jpeg, static_cast<std::uint32_t>(dev.buffers[0].size() + 1));  // beyond the buffer
    Frame f;
    // Unlike in the YUYV test, no good frame came before, so there is nothing to fall back on.
    EXPECT_FALSE(d.grab(f));
    dev.deliver(jpeg, static_cast<std::uint32_t>(jpeg.size()));
    ASSERT_TRUE(d.grab(f));
    EXPECT_TRUE(near(f.pixel(8, 4), 10, 120, 250)) << std::hex << f.pixel(8, 4);
}

TEST(V4l2Driver, NotADeviceOrNoDevice)
{
    FakeDevice dev;
    auto io = dev.io();
    // Opening still succeeds here; the first request fails with ENOTTY, the answer of a file that
    // is not such a device.
    io.ioctl = [](int, unsigned long, void*) { return errno = ENOTTY, -1; };
    V4l2Driver d("/dev/null", io);
    EXPECT_FALSE(d.connect());
    EXPECT_NE(d.lastError(), 0);
    // Without an Io the real system calls run, and open fails on the missing path.
    V4l2Driver none("/nonexistent/video0");
    EXPECT_FALSE(none.connect());
}

// Only where a capture device exists: connect, take a frame, let go.
TEST(V4l2Driver, SmokeWithARealDevice)
{
    if (!std::filesystem::exists("/dev/video0"))
        ZEL_SKIP_FOR_HARDWARE(zel::testing::Hardware::CaptureDevice) << "no /dev/video0";
    V4l2Driver d("/dev/video0");
    // The node can exist without being able to capture, so a refused connect skips the test
    // instead of failing it.
    if (!d.connect())
        ZEL_SKIP_FOR_HARDWARE(zel::testing::Hardware::CaptureDevice) << "/dev/video0 does not capture: " << d.lastErrorText();
    EXPECT_GT(d.imageWidth(), 0);
    d.disconnect();
}
