/*
 * Keeps the items as text and number pairs in a vector; at() throws std::out_of_range for a bad
 * index.
 */
#include "HeadlessListBox.h"

namespace zel::forms {

std::string HeadlessListBox::textAt(std::int32_t index) const
{
    return m_items.at(static_cast<std::size_t>(index)).first;
}

std::int32_t HeadlessListBox::dataAt(std::int32_t index) const
{
    return m_items.at(static_cast<std::size_t>(index)).second;
}

void HeadlessListBox::setDataAt(std::int32_t index, std::int32_t value)
{
    m_items.at(static_cast<std::size_t>(index)).second = value;
}

void HeadlessListBox::insertAt(std::int32_t index, const std::string& text)
{
    m_items.insert(m_items.begin() + index, {text, 0});
    // With 2 current, an insert at 1 makes it 3; -1 stays below any valid index.
    if (m_current >= index)
        ++m_current;
}

void HeadlessListBox::removeAll()
{
    m_items.clear();
    m_current = -1;
}

}  // namespace zel::forms
