// One core converting 640x480 frames: our YUYV and MJPEG conversion to B,G,R,X against
// libv4lconvert converting the same bytes to B,G,R.
#include <benchmark/benchmark.h>

#include <libv4l-plugin.h>
#include <libv4lconvert.h>
#include <linux/videodev2.h>

#include <QBuffer>
#include <QImage>

#include <cerrno>
#include <vector>

#include "FrameConvert.h"

namespace {

// Times a single conversion of one in-memory frame, repeated by the benchmark loop. The fourcc
// handed over at registration picks both the input bytes and the conversion, and the two sides
// build that input with the same functions, so they read identical bytes. Input and library set-up
// stay ahead of the loop and are not timed. The outputs differ in size: four bytes a pixel on our
// side, three on the library's.
constexpr int W = 640, H = 480;

// libv4lconvert asks its device what it can do; this one is a plain capture device with no
// controls, so the library only converts.
int benchIoctl(void*, int, unsigned long request, void* arg)
{
    // Capabilities are the one question answered. Any other request, such as one listing controls,
    // fails with EINVAL.
    if (request == VIDIOC_QUERYCAP) {
        auto* cap = static_cast<v4l2_capability*>(arg);
        *cap = {};
        cap->capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
        return 0;
    }
    errno = EINVAL;
    return -1;
}
libv4l_dev_ops benchOps = [] {
    libv4l_dev_ops o{};
    o.ioctl = benchIoctl;
    return o;
}();

std::vector<std::uint8_t> yuyvFrame()
{
    std::vector<std::uint8_t> f(W * H * 2);
    // 1280 is the byte length of a row, so i / 1280 adds the row number. Without it every row
    // would be the same, because 1280 * 7 = 8960 is a multiple of 256; with it, byte 1280 is 1
    // where byte 0 is 0.
    for (std::size_t i = 0; i < f.size(); ++i)
        f[i] = static_cast<std::uint8_t>((i * 7 + i / 1280) & 0xFF);
    return f;
}

std::vector<std::uint8_t> mjpegFrame()
{
    QImage img(W, H, QImage::Format_RGB32);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            img.setPixel(x, y, qRgb(x & 0xFF, y & 0xFF, (x ^ y) & 0xFF));
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPEG", 85);
    return {bytes.begin(), bytes.end()};
}

void ours(benchmark::State& state, std::uint32_t fourcc)
{
    const auto in = fourcc == V4L2_PIX_FMT_YUYV ? yuyvFrame() : mjpegFrame();
    zel::video::Frame f;
    for (auto _ : state) {
        const bool ok = fourcc == V4L2_PIX_FMT_YUYV ? zel::video::convertYuyv(in, W, H, f)
                                                     : zel::video::convertMjpeg(in, W, H, f);
        if (!ok)
            state.SkipWithError("conversion refused");
        // Marks the result as used, so the optimiser cannot drop the conversion.
        benchmark::DoNotOptimize(f.bgrx.data());
    }
    // One item is one frame, so the items per second reported are frames per second.
    state.SetItemsProcessed(state.iterations());
}

void theirs(benchmark::State& state, std::uint32_t fourcc)
{
    const auto in = fourcc == V4L2_PIX_FMT_YUYV ? yuyvFrame() : mjpegFrame();
    v4lconvert_data* data = v4lconvert_create_with_dev_ops(-1, nullptr, &benchOps);
    if (!data) {
        state.SkipWithError("libv4lconvert refused");
        return;
    }
    v4l2_format src{}, dst{};
    src.type = dst.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    src.fmt.pix.width = dst.fmt.pix.width = W;
    src.fmt.pix.height = dst.fmt.pix.height = H;
    src.fmt.pix.pixelformat = fourcc;
    // Packed YUYV has a fixed row of 1280 bytes; a compressed picture has no row length, hence 0.
    src.fmt.pix.bytesperline = fourcc == V4L2_PIX_FMT_YUYV ? W * 2 : 0;
    src.fmt.pix.sizeimage = static_cast<std::uint32_t>(in.size());
    dst.fmt.pix.pixelformat = V4L2_PIX_FMT_BGR24;
    dst.fmt.pix.bytesperline = W * 3;
    dst.fmt.pix.sizeimage = W * H * 3;
    std::vector<std::uint8_t> out(W * H * 3);
    for (auto _ : state) {
        // A negative result means failure; the reason is then read from the same converter object,
        // which is why it is destroyed after the loop.
        if (v4lconvert_convert(data, &src, &dst, const_cast<std::uint8_t*>(in.data()), static_cast<int>(in.size()),
                               out.data(), static_cast<int>(out.size())) < 0)
            state.SkipWithError(v4lconvert_get_error_message(data));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
    v4lconvert_destroy(data);
}

}  // namespace

BENCHMARK_CAPTURE(ours, yuyv, V4L2_PIX_FMT_YUYV);
BENCHMARK_CAPTURE(theirs, yuyv, V4L2_PIX_FMT_YUYV);
BENCHMARK_CAPTURE(ours, mjpeg, V4L2_PIX_FMT_MJPEG);
BENCHMARK_CAPTURE(theirs, mjpeg, V4L2_PIX_FMT_MJPEG);
BENCHMARK_MAIN();
