#pragma once
// A list or combo box as late-bound callers see it: the members a camera module or any other
// component uses to fill a caller's box without knowing what kind of box it is.
//
//   Clear                  empties the box (no current item afterwards)
//   AddItem Item[, Index]  adds a text (at Index, or at the end; in sorted order for a sorted
//                          box); the current item does not change
//   NewIndex               index of the item the last AddItem added (-1 after Clear)
//   ItemData(Index)        a 32-bit value kept with each item (get and let)
//   ListCount, List(Index) the number of items and the text of one
//   ListIndex              the current item (-1: none), get and let
//   Text                   the current item's text (the default member)
//
// A bad index raises 381 "Invalid property array index" (ListIndex: 380 "Invalid property
// value"). Concrete boxes: HeadlessListBox (no window, for tests and non-visual callers) and
// QComboBoxAdapter (a real QComboBox).

#include <cstdint>
#include <string>

#include "automation/DispatchObject.h"
#include "automation/Variant.h"

namespace zel::forms {

class ListBoxDispatch : public DispatchObject {
public:
    // The members as the dispatch table calls them.
    void Clear();
    void AddItem(const std::string& item, const Variant& index);
    std::int32_t getNewIndex() const { return m_newIndex; }
    std::int32_t getItemData(std::int32_t index) const;
    void letItemData(std::int32_t index, std::int32_t value);
    std::int32_t getListCount() const { return count(); }
    std::string getList(std::int32_t index) const;
    std::int32_t getListIndex() const { return currentIndex(); }
    void letListIndex(std::int32_t index);
    std::string getText() const;

protected:
    ListBoxDispatch() = default;
    const DispatchTable& dispatchTable() const override;

    // What a concrete box provides.
    virtual std::int32_t count() const = 0;
    virtual std::string textAt(std::int32_t index) const = 0;
    virtual std::int32_t dataAt(std::int32_t index) const = 0;
    virtual void setDataAt(std::int32_t index, std::int32_t value) = 0;
    // Inserts at index (0 .. count()) with item data 0, leaving the current item as it was
    // (the same item, whose index may move on by one).
    virtual void insertAt(std::int32_t index, const std::string& text) = 0;
    virtual void removeAll() = 0;
    virtual std::int32_t currentIndex() const = 0;
    virtual void setCurrentIndex(std::int32_t index) = 0;
    virtual bool sorted() const = 0;

private:
    void checkIndex(std::int32_t index) const;

    std::int32_t m_newIndex = -1;
};

}  // namespace zel::forms
