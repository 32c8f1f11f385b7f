#pragma once

namespace zel {

// An automation date (days since 30 December 1899, the time of day as the fraction) as a
// type of its own, so that interfaces can tell a DATE from a double.
struct Date {
    double days = 0;
    friend constexpr bool operator==(Date, Date) = default;
};

}  // namespace zel
