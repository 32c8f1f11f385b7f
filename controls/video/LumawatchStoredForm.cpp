/*
 * Turns the stored properties into a flat byte string and back. The bytes carry no field names or
 * tags, so encode and decode must handle the same fields in the same order and widths; a change to
 * one needs the same change in the other. Writing goes through two append helpers, while reading
 * goes through a cursor that remembers its first failure, so decode can read all fields and judge
 * the result at the end.
 */
#include "LumawatchStoredForm.h"

#include <bit>
#include <cstring>

namespace lumawatch {

namespace {

// Shifting makes the byte order independent of the host: 500 (0x1F4) is stored as F4 01 00 00.
void put32(std::vector<std::uint8_t>& o, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        o.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void putString(std::vector<std::uint8_t>& o, const std::string& s)
{
    // Length 255 can't use the short form because that byte announces a longer one. A
    // 300-character string starts FF 2C 01.
    if (s.size() < 255) {
        o.push_back(static_cast<std::uint8_t>(s.size()));
    } else if (s.size() < 0xFFFF) {
        o.push_back(255);
        o.push_back(static_cast<std::uint8_t>(s.size()));
        o.push_back(static_cast<std::uint8_t>(s.size() >> 8));
    } else {
        o.push_back(255), o.push_back(0xFF), o.push_back(0xFF);
        put32(o, static_cast<std::uint32_t>(s.size()));
    }
    o.insert(o.end(), s.begin(), s.end());
}

// Once a read runs past the end, ok_ stays false and later reads give 0 or an empty string without
// moving.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> b) : b_(b) {}
    bool ok() const { return ok_; }
    bool atEnd() const { return at_ == b_.size(); }

    std::uint32_t u(std::size_t n)
    {
        if (!take(n))
            return 0;
        std::uint32_t v = 0;
        // take() has already moved at_ past the field, so its bytes begin at at_ - n.
        for (std::size_t i = 0; i < n; ++i)
            v |= std::uint32_t(b_[at_ - n + i]) << (8 * i);
        return v;
    }
    std::int32_t i32() { return static_cast<std::int32_t>(u(4)); }
    bool boolean() { return u(1) != 0; }
    double f64()
    {
        // Two statements fix the order, low half first; operands of a single expression could be
        // evaluated either way round.
        const std::uint64_t lo = u(4);
        const std::uint64_t hi = u(4);
        return std::bit_cast<double>(lo | (hi << 32));
    }
    std::string str()
    {
        std::size_t n = u(1);
        if (n == 255) {
            n = u(2);
            if (n == 0xFFFF)
                n = u(4);
        }
        if (!take(n))
            return {};
        return std::string(reinterpret_cast<const char*>(b_.data() + at_ - n), n);
    }

private:
    bool take(std::size_t n)
    {
        // Comparing with the bytes left, not at_ + n with the size, avoids overflow from a huge
        // stored length. The subtraction can't wrap since at_ never passes the end.
        if (!ok_ || n > b_.size() - at_)
            return ok_ = false;
        at_ += n;
        return true;
    }
    std::span<const std::uint8_t> b_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

}  // namespace

std::vector<std::uint8_t> encode(const StoredProperties& p)
{
    std::vector<std::uint8_t> o;
    put32(o, p.version);
    put32(o, static_cast<std::uint32_t>(p.extentWidth));
    put32(o, static_cast<std::uint32_t>(p.extentHeight));
    put32(o, p.stockMask);
    putString(o, p.captureFilePath);
    put32(o, static_cast<std::uint32_t>(p.colorThreshold));
    put32(o, static_cast<std::uint32_t>(p.detectionAlgorithm));
    put32(o, static_cast<std::uint32_t>(p.deviceIndex));
    put32(o, static_cast<std::uint32_t>(p.drawMode));
    put32(o, static_cast<std::uint32_t>(p.spriteEdgeTolerance));
    o.push_back(p.motionEnabled ? 1 : 0);
    put32(o, static_cast<std::uint32_t>(p.motionInterval));
    const auto bits = std::bit_cast<std::uint64_t>(p.motionThreshold);
    put32(o, static_cast<std::uint32_t>(bits));
    put32(o, static_cast<std::uint32_t>(bits >> 32));
    put32(o, static_cast<std::uint32_t>(p.previewFrameRate));
    putString(o, p.regionFilePath);
    putString(o, p.snapshotFilePath);
    o.push_back(p.trackRegionStats ? 1 : 0);
    return o;
}

std::optional<StoredProperties> decode(std::span<const std::uint8_t> bytes)
{
    Reader r(bytes);
    StoredProperties p;
    p.version = r.u(4);
    // Only the high half counts: 0x00010005 passes, 0x00020000 does not.
    if (!r.ok() || (p.version >> 16) != 1)
        return std::nullopt;
    p.extentWidth = r.i32();
    p.extentHeight = r.i32();
    p.stockMask = r.u(4);
    p.captureFilePath = r.str();
    p.colorThreshold = r.i32();
    p.detectionAlgorithm = r.i32();
    p.deviceIndex = r.i32();
    p.drawMode = r.i32();
    p.spriteEdgeTolerance = r.i32();
    p.motionEnabled = r.boolean();
    p.motionInterval = r.i32();
    p.motionThreshold = r.f64();
    p.previewFrameRate = r.i32();
    p.regionFilePath = r.str();
    p.snapshotFilePath = r.str();
    p.trackRegionStats = r.boolean();
    // Values read after a failure are zeros, so nothing in p may be used before this check.
    if (!r.ok() || !r.atEnd())
        return std::nullopt;
    if (p.motionInterval <= 0)
        p.motionInterval = 500;  // the motion rate divides by it
    return p;
}

}  // namespace lumawatch
