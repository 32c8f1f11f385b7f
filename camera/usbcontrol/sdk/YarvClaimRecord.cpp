/*
 * Turns one line of a claim file into a record and a record back into such a line, with no file
 * access and no state of its own. Parse splits the first line at its blanks, then checks each
 * field it knows by position, giving up the whole record at the first bad one. Format writes the
 * fields in the same order, so a change of order must be made in both.
 */
#include "YarvClaimRecord.h"

#include <iterator>
#include <vector>

namespace {

// A plain decimal number of at most `max`: digits only, no sign, no blanks.
std::optional<long long> Number(std::string_view field, long long max)
{
    // The largest limit in use, 2 to the power 62, has 19 digits, so a longer field is refused
    // even if it only has leading zeros.
    if (field.empty() || field.size() > 19)
        return std::nullopt;
    long long value = 0;
    for (const char c : field) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const int digit = c - '0';
        // Tested before multiplying, so value never passes max or overflows. With max 4194304 and
        // value 419430, a next digit 4 passes (419430 is not above 419430), while 5 is refused
        // (419430 is above 419429).
        if (value > (max - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Neither a blank nor an end of line is allowed, as either would shift the fields of the line.
bool ClockText(std::string_view field)
{
    if (field.empty() || field.size() > YarvClaimRecord::kMaxClock)
        return false;
    for (const char c : field) {
        const bool allowed = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ':' ||
                             c == '-' || c == '_' || c == '.';
        if (!allowed)
            return false;
    }
    return true;
}

}  // namespace

std::optional<YarvClaimRecord> YarvClaimRecord::Parse(std::string_view text)
{
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos || end + 1 > kMaxLine)
        return std::nullopt;
    const std::string_view line = text.substr(0, end);
    std::vector<std::string_view> fields;
    // Two blanks in a row, or one at either end, give an empty field, which the checks below
    // refuse.
    for (std::size_t start = 0;;) {
        const std::size_t blank = line.find(' ', start);
        fields.push_back(line.substr(start, blank == std::string_view::npos ? std::string_view::npos : blank - start));
        if (blank == std::string_view::npos)
            break;
        start = blank + 1;
    }
    // Six fields, nine or eleven (earlier releases) or thirteen; later releases may add more
    // after them.
    if (fields.size() != 6 && fields.size() < 9)
        return std::nullopt;
    YarvClaimRecord record;
    long long* const numbers[] = {&record.pid,    &record.generation, &record.lastUse,
                                  &record.waiter, &record.waiterMs,   &record.changer};
    const long long limits[] = {kMaxPid, kMaxNumber, kMaxNumber, kMaxPid, kMaxNumber, kMaxPid};
    for (std::size_t i = 0; i < 6; ++i) {
        const std::optional<long long> value = Number(fields[i], limits[i]);
        if (!value)
            return std::nullopt;
        *numbers[i] = *value;
    }
    if (fields.size() == 6)
        return record;
    if (!ClockText(fields[6]))
        return std::nullopt;
    const std::optional<long long> start = Number(fields[7], kMaxNumber);
    const std::optional<long long> space = Number(fields[8], kMaxNumber);
    if (!start || !space)
        return std::nullopt;
    long long* const later[] = {&record.wallMs, &record.waiterWallMs, &record.waiterSpace, &record.waiterStart};
    for (std::size_t i = 9; i < fields.size(); ++i) {
        if (fields[i].empty())
            return std::nullopt;
        // Fields past the thirteenth need only be non-empty; their content is ignored and Format
        // does not write them back.
        if (i - 9 < std::size(later)) {
            const std::optional<long long> value = Number(fields[i], kMaxNumber);
            if (!value)
                return std::nullopt;
            *later[i - 9] = *value;
        }
    }
    // "-" stands for no clock (written so by the release before this one).
    if (fields[6] != "-")
        record.clock = std::string(fields[6]);
    record.holderStart = *start;
    record.pidSpace = *space;
    return record;
}

std::string YarvClaimRecord::Format() const
{
    std::string line;
    for (const long long n : {pid, generation, lastUse, waiter, waiterMs, changer})
        line += std::to_string(n) + ' ';
    // A record of no clock stays one: the six fields of the release that wrote it.
    if (clock.empty()) {
        // Replaces the blank the loop left after the sixth number.
        line.back() = '\n';
        return line;
    }
    line += clock;
    for (const long long n : {holderStart, pidSpace, wallMs, waiterWallMs, waiterSpace, waiterStart})
        line += ' ' + std::to_string(n);
    line += '\n';
    return line;
}
