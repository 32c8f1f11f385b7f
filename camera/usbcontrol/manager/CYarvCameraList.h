#pragma once
// The cameras found by discovery, in the order it appended them. A camera's number is its
// position, counted from 0. The list owns its nodes.

#include <cstdint>
#include <memory>
#include <vector>

#include "CYarvCameraNode.h"

class CYarvCameraList : public CYarvCameraNode {
public:
    CYarvCameraList() = default;
    ~CYarvCameraList() override;

    void Append(std::unique_ptr<CYarvCameraNode> node);
    // The node of that number; null for a number below 0 or not below Count().
    CYarvCameraNode* Find(std::int32_t number) const;
    std::int32_t Count() const { return m_count; }
    CYarvCameraNode* Head() const { return m_head; }
    CYarvCameraNode* Tail() const { return m_tail; }
    // Takes every node out of the list, in order; the list is empty afterwards.
    std::vector<std::unique_ptr<CYarvCameraNode>> TakeAll();
    void Clear();

private:
    CYarvCameraNode* m_head = nullptr;
    CYarvCameraNode* m_tail = nullptr;
    std::int32_t m_count = 0;
};
