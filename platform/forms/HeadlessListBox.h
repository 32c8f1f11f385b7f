#pragma once
// A list box without a window: items kept in memory, filled and read through the same
// members as a real box (see ListBoxDispatch).

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ListBoxDispatch.h"

namespace zel::forms {

class HeadlessListBox : public ListBoxDispatch {
public:
    explicit HeadlessListBox(bool sorted = false) : m_sorted(sorted) {}

    // The items in box order: text and item data.
    const std::vector<std::pair<std::string, std::int32_t>>& items() const { return m_items; }

protected:
    std::int32_t count() const override { return static_cast<std::int32_t>(m_items.size()); }
    std::string textAt(std::int32_t index) const override;
    std::int32_t dataAt(std::int32_t index) const override;
    void setDataAt(std::int32_t index, std::int32_t value) override;
    void insertAt(std::int32_t index, const std::string& text) override;
    void removeAll() override;
    std::int32_t currentIndex() const override { return m_current; }
    void setCurrentIndex(std::int32_t index) override { m_current = index; }
    bool sorted() const override { return m_sorted; }

private:
    bool m_sorted;
    std::vector<std::pair<std::string, std::int32_t>> m_items;
    std::int32_t m_current = -1;
};

}  // namespace zel::forms
