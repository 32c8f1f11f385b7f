#pragma once
// One line of a camera's claim file (YarvPictureClaim): which program holds the claim on the
// camera's current picture and since when, which one waits, which one last changed it, and
// on which clock and in which process space those times and numbers were taken:
//
//   "pid generation lastUseMs waiterPid waiterMs changerPid clock holderStart pidSpace
//    wallMs waiterWallMs waiterSpace waiterStart\n"
//
// `clock` is "<boot id>:<time namespace>" of the writer (the monotonic clock of one boot
// and one time namespace), `holderStart` the holder's start time in clock ticks after boot
// (0: unknown), `pidSpace` the pid namespace of the holder and changer (0: unknown),
// `wallMs` the wall clock (milliseconds since 1970, the same in every time namespace) of the
// holder's last use and `waiterWallMs` that of the waiter's last look (0: unknown),
// `waiterSpace` the waiter's pid namespace and `waiterStart` its start time in clock ticks
// after boot on its own clock (0: unknown).
// Programs of earlier releases write the first six fields, the first nine or the first
// eleven; their lines are read with the rest unknown. A line
// without a clock ("-" in its place, or six fields) is written back as six fields, so that
// every release reads it as the record of no particular clock it was. Anything else is no
// record: a number out of its range (a pid no system gives, a time or generation that would
// overflow), a field that is not a plain number, a line without its end or longer than
// kMaxLine.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

struct YarvClaimRecord {
    static constexpr long long kMaxPid = 4194304;           // the largest pid_max Linux allows
    static constexpr long long kMaxNumber = 1LL << 62;      // generations, milliseconds, clock ticks
    static constexpr std::size_t kMaxLine = 320;            // bytes, the end of line included
    static constexpr std::size_t kMaxClock = 100;           // bytes of the clock's identity

    long long pid = 0;         // the holder; 0: no claim stands
    long long generation = 0;  // counts the claims taken and the changes of the pictures
    long long lastUse = 0;     // the holder's last use, monotonic milliseconds
    long long waiter = 0;      // a program that waits for the claim; 0: none
    long long waiterMs = 0;    // when it last looked
    long long changer = 0;     // the program that last took, ended or voided a claim
    std::string clock;         // empty: not recorded (a line of six fields)
    long long holderStart = 0;
    long long pidSpace = 0;
    long long wallMs = 0;        // wall clock of the holder's last use; 0: unknown
    long long waiterWallMs = 0;  // wall clock of the waiter's last look; 0: unknown
    long long waiterSpace = 0;   // the waiter's pid namespace; 0: unknown
    long long waiterStart = 0;   // the waiter's start time; 0: unknown

    // The record of the first line of `text`; none when the line breaks a rule above.
    static std::optional<YarvClaimRecord> Parse(std::string_view text);
    // The line of this record, end of line included.
    std::string Format() const;
};
