/*
 * Describes a detected resolution and builds its list text, then sorts the items so that equal
 * formats become neighbours and can be marked by comparing file sizes.
 */
#include "app/CResolutionItem.h"

#include <algorithm>
#include <cstdio>
#include <tuple>

namespace dravik {

CResolutionItem::CResolutionItem(int code, std::string typeName, int width, int height, std::uint32_t fileSize)
    : m_code(code), m_typeName(std::move(typeName)), m_width(width), m_height(height), m_fileSize(fileSize) {
    char text[96];
    std::snprintf(text, sizeof text, "%s %dx%d", m_typeName.c_str(), m_width, m_height);
    m_text = text;
}

// Rebuilds the whole text, so a second call replaces the letter instead of adding one. Equal sizes
// give N.
void CResolutionItem::SetPartnerSize(std::uint32_t partnerSize) {
    char text[96];
    std::snprintf(text, sizeof text, "%s %dx%d %s", m_typeName.c_str(), m_width, m_height,
                  partnerSize < m_fileSize ? "H" : "N");
    m_text = text;
}

bool CResolutionItem::SameFormat(const CResolutionItem& other) const {
    return m_typeName == other.m_typeName && m_width == other.m_width && m_height == other.m_height;
}

bool CResolutionItem::operator<(const CResolutionItem& other) const {
    const auto key = [](const CResolutionItem& i) {
        return std::make_tuple(i.m_typeName, static_cast<unsigned>(i.m_width), static_cast<unsigned>(i.m_height),
                               i.m_fileSize, static_cast<unsigned>(i.m_code));
    };
    return key(*this) < key(other);
}

void CResolutionItem::SortAndPair(std::vector<CResolutionItem>& items) {
    std::stable_sort(items.begin(), items.end());
    // Three items of one format with sizes 900, 1200 and 1500 end as N, N, H: the middle one gets
    // H from the first pair, then N from the second.
    for (std::size_t i = 1; i < items.size(); ++i) {
        if (!items[i - 1].SameFormat(items[i])) continue;
        const std::uint32_t before = items[i - 1].GetFileSize();
        items[i - 1].SetPartnerSize(items[i].GetFileSize());
        items[i].SetPartnerSize(before);
    }
}

}  // namespace dravik
