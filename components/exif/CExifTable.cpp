/*
 * Build lays the decoded rows out in one two-dimensional Variant array, and ValueOf converts the
 * value column, the only one whose type changes from row to row. Column is the first index and row
 * the second. Neither function keeps state: the array is filled in place and then moved into the
 * returned Variant.
 */
#include "CExifTable.h"

#include "automation/SafeArray.h"

#include <type_traits>

namespace zel {

Variant CExifTable::ValueOf(const ExifValue& value) {
  return std::visit(
      [](const auto& v) -> Variant {
        using T = std::decay_t<decltype(v)>;
        // A value that could not be read becomes an Empty Variant, so its row still appears with
        // name, tag and type.
        if constexpr (std::is_same_v<T, std::monostate>) {
          return Variant();
        } else if constexpr (std::is_same_v<T, std::string>) {
          return Variant(v);
        } else if constexpr (std::is_same_v<T, std::uint8_t>) {
          return Variant(static_cast<unsigned char>(v));
        } else if constexpr (std::is_same_v<T, std::int32_t>) {
          return Variant(static_cast<int>(v));
        } else if constexpr (std::is_same_v<T, double>) {
          return Variant(v);
        } else if constexpr (std::is_same_v<T, std::vector<std::int32_t>>) {
          SafeArray a(VT_I4, 0, static_cast<std::uint32_t>(v.size()));
          for (std::size_t i = 0; i < v.size(); ++i)
            a.putFlat(i, Variant(static_cast<int>(v[i])));
          return Variant(std::move(a));
        } else if constexpr (std::is_same_v<T, std::vector<double>>) {
          SafeArray a(VT_R8, 0, static_cast<std::uint32_t>(v.size()));
          for (std::size_t i = 0; i < v.size(); ++i)
            a.putFlat(i, Variant(v[i]));
          return Variant(std::move(a));
        } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
          return Variant(SafeArray::fromBytes(std::span<const std::uint8_t>(v)));
        } else {
          // A new ExifValue alternative without a branch of its own stops the build here instead
          // of being handled as a list.
          static_assert(std::is_same_v<T, std::vector<ExifListElement>>);
          SafeArray a(VT_VARIANT, 0, static_cast<std::uint32_t>(v.size()));
          for (std::size_t i = 0; i < v.size(); ++i) {
            // Elements keep their own types, so one array can mix shorts and strings.
            if (const auto* n = std::get_if<std::int16_t>(&v[i]))
              a.putFlat(i, Variant(static_cast<short>(*n)));
            else
              a.putFlat(i, Variant(std::get<std::string>(v[i])));
          }
          return Variant(std::move(a));
        }
      },
      value);
}

Variant CExifTable::Build(const std::vector<ExifRow>& rows) {
  const auto count = static_cast<std::int32_t>(rows.size());
  // Columns 0..4, rows 0..count; the last row stays Empty.
  SafeArray table = SafeArray::twoDim(VT_VARIANT, 0, 4, 0, count);
  // Three entries fill rows 0 to 2 and leave row 3 Empty; no entries still give a table with row
  // 0.
  for (std::int32_t r = 0; r < count; ++r) {
    const ExifRow& row = rows[static_cast<std::size_t>(r)];
    table.put(0, r, Variant(row.name));
    table.put(1, r, ValueOf(row.value));
    // As an int, a tag above 32767 such as 34665 stays positive.
    table.put(2, r, Variant(static_cast<int>(row.tag)));
    table.put(3, r, Variant(static_cast<int>(row.type)));
    table.put(4, r, Variant(static_cast<int>(row.rawValue)));
  }
  return Variant(std::move(table));
}

} // namespace zel
