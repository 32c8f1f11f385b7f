/*
 * Maps the list-box primitives onto a combo box that someone else owns and may delete at any time.
 * Each primitive fetches the box through live(), which turns a vanished box into an error instead
 * of a null access. Most calls pass straight through; inserting and emptying do extra work to
 * behave like a list box.
 */
#include "QComboBoxAdapter.h"

#include <QComboBox>

#include "automation/ErrorRecord.h"

namespace zel::forms {

QComboBoxAdapter::QComboBoxAdapter(QComboBox* box, bool sorted) : m_box(box), m_sorted(sorted) {}

QComboBox& QComboBoxAdapter::live() const
{
    if (m_box.isNull())
        throw ErrorRecord::objectNotSet();
    return *m_box;
}

std::int32_t QComboBoxAdapter::count() const { return live().count(); }

std::string QComboBoxAdapter::textAt(std::int32_t index) const { return live().itemText(index).toStdString(); }

// Data that is unset or not convertible to a number reads as 0.
std::int32_t QComboBoxAdapter::dataAt(std::int32_t index) const { return live().itemData(index, Qt::UserRole).toInt(); }

void QComboBoxAdapter::setDataAt(std::int32_t index, std::int32_t value)
{
    live().setItemData(index, value, Qt::UserRole);
}

void QComboBoxAdapter::insertAt(std::int32_t index, const std::string& text)
{
    QComboBox& box = live();
    // A combo box makes the first item of an empty list current; a list box that is being
    // filled keeps whatever was current (nothing, after Clear).
    const int current = box.currentIndex();
    box.insertItem(index, QString::fromStdString(text), QVariant(0));
    // With 2 current, an insert at 1 gives 3 and an insert at 5 leaves 2; with none current it
    // stays -1.
    const int keep = current < 0 ? -1 : (current >= index ? current + 1 : current);
    if (box.currentIndex() != keep)
        box.setCurrentIndex(keep);
}

void QComboBoxAdapter::removeAll()
{
    QComboBox& box = live();
    box.clear();
    // Typed text in an editable box need not belong to an item, so it is cleared separately.
    if (box.isEditable())
        box.clearEditText();
}

std::int32_t QComboBoxAdapter::currentIndex() const { return live().currentIndex(); }

void QComboBoxAdapter::setCurrentIndex(std::int32_t index) { live().setCurrentIndex(index); }

}  // namespace zel::forms
