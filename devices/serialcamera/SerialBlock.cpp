/*
 * Turns the host's byte stream into frames and builds the camera's own blocks. Bytes go in through
 * Feed in chunks of any size and pile up in one queue; Next looks only at its front and takes off
 * either one whole frame or a single control byte, so it has to be called until it returns nothing
 * to drain what was fed. Both directions share Sum16 and the same layout: four header bytes, the
 * data, two checksum bytes.
 */
#include "SerialBlock.h"

#include <cstdio>

namespace korvath::serialsim {

std::uint16_t Sum16(const std::uint8_t* data, std::size_t size)
{
    // Only the low 16 bits survive: 300 bytes of 0xFF add up to 76500 and give 10964.
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < size; ++i)
        sum += data[i];
    return static_cast<std::uint16_t>(sum & 0xFFFFu);
}

void HostFrameReader::Feed(const std::uint8_t* data, std::size_t size) { m_bytes.insert(m_bytes.end(), data, data + size); }

std::optional<HostFrame> HostFrameReader::Next()
{
    if (m_bytes.empty())
        return std::nullopt;
    const std::uint8_t first = m_bytes[0];
    HostFrame frame;
    frame.first = first;
    const bool command = first == wire::kEsc;
    const bool data = first == wire::kStx || first == wire::kEtx;
    if (!command && !data) {
        frame.kind = HostFrame::Kind::Control;
        frame.raw = {first};
        m_bytes.pop_front();
        return frame;
    }
    // The length sits in bytes 2 and 3. Until they are here nothing is removed, so a later call
    // starts again from the same first byte.
    if (m_bytes.size() < 4)
        return std::nullopt;
    const std::size_t length = static_cast<std::size_t>(m_bytes[2]) | (static_cast<std::size_t>(m_bytes[3]) << 8);
    const std::size_t limit = command ? wire::kMaxPayload : wire::kMaxData;
    // Length bytes 00 08 mean 2048 and pass; 01 08 mean 2049 and do not.
    if (length > limit || (command && m_bytes[1] != 'C' && m_bytes[1] != 'S')) {
        frame.kind = HostFrame::Kind::Control;
        frame.raw = {first};
        m_bytes.pop_front();
        return frame;
    }
    if (m_bytes.size() < 4 + length + 2)
        return std::nullopt;
    frame.kind = command ? HostFrame::Kind::Command : HostFrame::Kind::Data;
    frame.second = m_bytes[1];
    frame.raw.assign(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(4 + length + 2));
    frame.payload.assign(frame.raw.begin() + 4, frame.raw.begin() + static_cast<std::ptrdiff_t>(4 + length));
    const std::uint16_t sent = static_cast<std::uint16_t>(frame.raw[4 + length] | (frame.raw[4 + length + 1] << 8));
    // A wrong sum does not drop the frame: it is handed out with checksumOk false and leaves the
    // queue like a good one.
    frame.checksumOk = sent == Sum16(frame.payload.data(), frame.payload.size());
    m_bytes.erase(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(4 + length + 2));
    return frame;
}

std::vector<std::uint8_t> MakeDataBlock(bool last, std::uint8_t number, const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> block;
    block.reserve(size + 6);
    block.push_back(last ? wire::kEtx : wire::kStx);
    block.push_back(number);
    block.push_back(static_cast<std::uint8_t>(size & 0xFF));
    block.push_back(static_cast<std::uint8_t>((size >> 8) & 0xFF));
    block.insert(block.end(), data, data + size);
    const std::uint16_t sum = Sum16(data, size);
    block.push_back(static_cast<std::uint8_t>(sum & 0xFF));
    block.push_back(static_cast<std::uint8_t>(sum >> 8));
    return block;
}

std::vector<std::uint8_t> MakeValueReply(std::uint32_t value)
{
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                   static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    // For 0x00000102 the reply is 03 00 04 00 02 01 00 00 03 00.
    return MakeDataBlock(true, 0, bytes, 4);
}

std::string Hex(const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    char two[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(two, sizeof two, "%02X", bytes[i]);
        if (i > 0)
            text += ' ';
        text += two;
    }
    return text;
}

}  // namespace korvath::serialsim
