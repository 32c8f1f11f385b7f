/*
 * Places a bounds-checked reader over the part of a picture that starts at its TIFF header.
 */
#include "CTiffReader.h"

namespace zel {

// A start beyond the picture's end gives size 0, so no later read fits.
CTiffReader::CTiffReader(std::span<const std::uint8_t> picture, std::size_t tiffStart,
                         ByteOrder order)
    : m_data(picture.data() + (tiffStart <= picture.size() ? tiffStart : picture.size())),
      m_size(tiffStart <= picture.size() ? picture.size() - tiffStart : 0), m_order(order) {}

} // namespace zel
