#pragma once
// A real QComboBox (or any QComboBox-based list) behind the list-box members of
// ListBoxDispatch, so that a late-bound caller fills a window's box directly. Item data is
// kept in Qt::UserRole as an int. The adapter does not own the box; once the box is gone
// every member fails with 91 "Object variable or With block variable not set".

#include <QPointer>

#include "ListBoxDispatch.h"

class QComboBox;

namespace zel::forms {

class QComboBoxAdapter : public ListBoxDispatch {
public:
    // sorted: AddItem without an index puts each text at its place in case-insensitive order,
    // as a sorted box does.
    explicit QComboBoxAdapter(QComboBox* box, bool sorted = false);

    QComboBox* box() const { return m_box.data(); }

protected:
    std::int32_t count() const override;
    std::string textAt(std::int32_t index) const override;
    std::int32_t dataAt(std::int32_t index) const override;
    void setDataAt(std::int32_t index, std::int32_t value) override;
    void insertAt(std::int32_t index, const std::string& text) override;
    void removeAll() override;
    std::int32_t currentIndex() const override;
    void setCurrentIndex(std::int32_t index) override;
    bool sorted() const override { return m_sorted; }

private:
    QComboBox& live() const;

    QPointer<QComboBox> m_box;
    bool m_sorted;
};

}  // namespace zel::forms
