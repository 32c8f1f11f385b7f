/*
 * Builds the table of driver slots and turns a chosen slot into a driver object. discover() takes
 * the table from the ZEL_VIDEO_SLOTS variable through parse(), or probes the device nodes itself
 * when the variable is unset. Both give DriverSlot records in ascending slot order, and open()
 * picks the driver class from a record's kind. Nothing is kept between calls, so each discover()
 * reads the environment or the devices afresh.
 */
#include "DriverSlots.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <stdexcept>

#include "SyntheticDriver.h"
#include "V4l2Driver.h"

namespace zel::video {

namespace {

std::string shorten(std::string s)
{
    if (s.size() > 79)
        s.resize(79);
    return s;
}

}  // namespace

std::vector<DriverSlot> DriverSlots::parse(std::string_view text)
{
    std::vector<DriverSlot> slots;
    std::set<int> seen;
    auto bad = [&](std::string_view entry, const char* why) {
        return std::invalid_argument("ZEL_VIDEO_SLOTS entry \"" + std::string(entry) + "\": " + why);
    };
    std::size_t pos = 0;
    while (pos <= text.size()) {
        const std::size_t end = std::min(text.find(';', pos), text.size());
        const std::string_view entry = text.substr(pos, end - pos);
        pos = end + 1;
        if (entry.empty()) {
            // Splitting "0=files:/a;" gives an empty piece at the end of the text, which is
            // accepted once an entry has been read. Empty text, a leading ";" and ";;" are
            // refused.
            if (end == text.size() && !slots.empty())
                break;  // one trailing ";" is harmless
            throw bad(entry, "empty entry");
        }
        if (entry.size() < 3 || entry[0] < '0' || entry[0] > '9' || entry[1] != '=')
            throw bad(entry, "expected <slot 0-9>=<kind>:<argument>");
        const int index = entry[0] - '0';
        const std::string_view rest = entry.substr(2);
        // Only the first colon separates, so an argument may hold further colons; a ";" cannot
        // occur in it, as the entries were split there first.
        const std::size_t colon = rest.find(':');
        if (colon == std::string_view::npos)
            throw bad(entry, "missing ':'");
        DriverSlot s;
        s.index = index;
        s.kind = std::string(rest.substr(0, colon));
        s.argument = std::string(rest.substr(colon + 1));
        if (s.kind != "synthetic" && s.kind != "files" && s.kind != "v4l2")
            throw bad(entry, "unknown kind (synthetic, files or v4l2)");
        if (s.argument.empty())
            throw bad(entry, "missing argument");
        if (!seen.insert(index).second)
            throw bad(entry, "slot given twice");
        s.description = shorten(s.kind == "synthetic" ? "Synthetic scene " + s.argument
                                : s.kind == "files"   ? "Picture sequence " + s.argument
                                                      : "V4L2 " + s.argument);
        slots.push_back(std::move(s));
        if (end == text.size())
            break;
    }
    std::sort(slots.begin(), slots.end(), [](const DriverSlot& a, const DriverSlot& b) { return a.index < b.index; });
    return slots;
}

std::vector<DriverSlot> DriverSlots::discover()
{
    if (const char* env = std::getenv("ZEL_VIDEO_SLOTS"))
        return parse(env);
    std::vector<DriverSlot> slots;
    for (int n = 0; n < kSlotCount; ++n) {
        const std::string path = "/dev/video" + std::to_string(n);
        const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        v4l2_capability cap{};
        if (::ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0) {
            // capabilities covers the whole physical device and device_caps just this node, so a
            // camera's metadata node is not mistaken for its video node.
            const std::uint32_t c = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
            if ((c & V4L2_CAP_VIDEO_CAPTURE) && (c & V4L2_CAP_STREAMING)) {
                const char* card = reinterpret_cast<const char*>(cap.card);
                // card is a fixed-size array, so strnlen bounds the read even without a
                // terminating zero.
                slots.push_back({n, "v4l2", path, shorten(std::string(card, strnlen(card, sizeof cap.card)))});
            }
        }
        ::close(fd);
    }
    return slots;
}

std::unique_ptr<CaptureDriver> DriverSlots::open(const DriverSlot& slot)
{
    if (slot.kind == "synthetic")
        return std::make_unique<SyntheticDriver>(slot.argument);
    if (slot.kind == "files")
        return std::make_unique<FileSequenceDriver>(slot.argument);
    if (slot.kind == "v4l2")
        return std::make_unique<V4l2Driver>(slot.argument);
    // Reached for a kind that parse() would have refused; the caller gets an empty pointer.
    return nullptr;
}

}  // namespace zel::video
