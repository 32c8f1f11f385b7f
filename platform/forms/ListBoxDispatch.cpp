/*
 * Carries out the list-box members that late-bound callers reach through the dispatch table, on
 * top of a few virtual primitives a concrete box supplies. Index checks, the choice of insert
 * position and the raised errors sit here, so the primitives receive positions already checked
 * against count(). The only state kept here is the index of the last added item.
 */
#include "ListBoxDispatch.h"

#include <QString>

#include "automation/DispatchBinding.h"
#include "automation/ErrorRecord.h"

namespace zel::forms {

namespace {

// Sorted boxes order their texts without regard to letter case.
bool SortsBefore(const std::string& a, const std::string& b)
{
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) < 0;
}

}  // namespace

const DispatchTable& ListBoxDispatch::dispatchTable() const
{
    using B = DispatchBinding;
    using L = ListBoxDispatch;
    // Built once and shared by all boxes; the get and let of one property carry the same number,
    // as ItemData does with 4.
    static const DispatchTable table("ListBox", {
        B::get<&L::getText>("Text", 0),
        B::method<&L::Clear>("Clear", 1),
        B::method<&L::AddItem>("AddItem", 2, {"Item", opt("Index")}),
        B::get<&L::getNewIndex>("NewIndex", 3),
        B::get<&L::getItemData>("ItemData", 4, {"Index"}),
        B::let<&L::letItemData>("ItemData", 4, {"Index"}),
        B::get<&L::getListCount>("ListCount", 5),
        B::get<&L::getList>("List", 6, {"Index"}),
        B::get<&L::getListIndex>("ListIndex", 7),
        B::let<&L::letListIndex>("ListIndex", 7),
    });
    return table;
}

void ListBoxDispatch::checkIndex(std::int32_t index) const
{
    if (index < 0 || index >= count())
        throw ErrorRecord(381, "", "Invalid property array index");
}

void ListBoxDispatch::Clear()
{
    removeAll();
    m_newIndex = -1;
}

void ListBoxDispatch::AddItem(const std::string& item, const Variant& index)
{
    std::int32_t at = count();
    // An index that is given wins even in a sorted box, so it can put an item out of order.
    if (!index.isMissing() && !index.deref().isEmpty()) {
        at = index.toI4();
        // An index equal to count() is allowed and appends.
        if (at < 0 || at > count())
            throw ErrorRecord::invalidProcedureCall();
    } else if (sorted()) {
        at = 0;
        // Stops at the first text that sorts after the new one, so equal texts keep their order of
        // arrival: "b" added to "A", "B", "c" goes in at 2.
        while (at < count() && !SortsBefore(item, textAt(at)))
            ++at;
    }
    insertAt(at, item);
    // Set last, so an insert that throws leaves the previous value.
    m_newIndex = at;
}

std::int32_t ListBoxDispatch::getItemData(std::int32_t index) const
{
    checkIndex(index);
    return dataAt(index);
}

void ListBoxDispatch::letItemData(std::int32_t index, std::int32_t value)
{
    checkIndex(index);
    setDataAt(index, value);
}

std::string ListBoxDispatch::getList(std::int32_t index) const
{
    // As list boxes do: an index past the end reads an empty text, a negative one fails.
    if (index < 0)
        throw ErrorRecord(381, "", "Invalid property array index");
    return index < count() ? textAt(index) : std::string();
}

void ListBoxDispatch::letListIndex(std::int32_t index)
{
    // -1 is accepted here, unlike in checkIndex, because it clears the selection.
    if (index < -1 || index >= count())
        throw ErrorRecord(380, "", "Invalid property value");
    setCurrentIndex(index);
}

std::string ListBoxDispatch::getText() const
{
    const std::int32_t current = currentIndex();
    return current >= 0 ? textAt(current) : std::string();
}

}  // namespace zel::forms
