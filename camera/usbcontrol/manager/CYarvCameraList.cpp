/*
 * Keeps heap nodes in a doubly linked chain: appending takes ownership out of a unique_ptr, and
 * TakeAll, which clearing and destruction go through, hands it back.
 */
#include "CYarvCameraList.h"

CYarvCameraList::~CYarvCameraList() { Clear(); }

void CYarvCameraList::Append(std::unique_ptr<CYarvCameraNode> node)
{
    CYarvCameraNode* raw = node.release();
    raw->next = nullptr;
    raw->previous = m_tail;
    if (m_tail != nullptr)
        m_tail->next = raw;
    else
        m_head = raw;
    m_tail = raw;
    ++m_count;
}

CYarvCameraNode* CYarvCameraList::Find(std::int32_t number) const
{
    if (number < 0 || number >= m_count)
        return nullptr;
    CYarvCameraNode* node = m_head;
    for (std::int32_t i = 0; i < number && node != nullptr; ++i)
        node = node->next;
    return node;
}

std::vector<std::unique_ptr<CYarvCameraNode>> CYarvCameraList::TakeAll()
{
    std::vector<std::unique_ptr<CYarvCameraNode>> nodes;
    for (CYarvCameraNode* node = m_head; node != nullptr;) {
        // Read before the links are cut, or the rest of the chain would be lost.
        CYarvCameraNode* next = node->next;
        node->next = nullptr;
        node->previous = nullptr;
        nodes.emplace_back(node);
        node = next;
    }
    m_head = m_tail = nullptr;
    m_count = 0;
    return nodes;
}

// The returned vector is dropped at once, which deletes the nodes.
void CYarvCameraList::Clear() { TakeAll(); }
