// The conversion rules of Automation values, as a table of cases and their failures.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "automation/AutomationDate.h"
#include "automation/Conversion.h"
#include "automation/SafeArray.h"
#include "automation/Variant.h"

namespace zel {
namespace {

// One row of the table. A row that expects success leaves error at 0; a row that expects a failure
// writes {} (Empty) for expected and puts the error number last.
struct Case {
  const char* what;
  Variant in;
  VARTYPE to;
  Variant expected;   // when error == 0
  int error = 0;      // the runtime error number expected instead
};

// GoogleTest prints a parameter through this operator, so a failing row shows its description
// instead of the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.what; }

class ConversionTable : public ::testing::TestWithParam<Case> {};

TEST_P(ConversionTable, ConvertsOrRaisesTheRuntimeError) {
  const Case& c = GetParam();
  if (c.error == 0) {
    const Variant out = c.in.changeType(c.to);
    // Equality of Variants already demands the same type, but checking the type on its own makes a
    // failure show whether the type or the value was wrong.
    EXPECT_EQ(out.vt(), c.expected.vt()) << out.typeName();
    // Null is spelt out by hand because turning it into text throws error 94, which would hide the
    // failure being reported.
    EXPECT_TRUE(out == c.expected) << "got " << (out.isNull() ? "Null" : out.changeType(VT_BSTR).toString());
  } else {
    try {
      (void)c.in.changeType(c.to);
      // Reached when the conversion succeeds although the row expects an error. An exception other
      // than ErrorRecord is not caught here and fails the test through GoogleTest itself.
      ADD_FAILURE() << "no error";
    } catch (const ErrorRecord& e) {
      EXPECT_EQ(e.number(), c.error);
      EXPECT_EQ(e.description(), ErrorRecord::runtimeDescription(c.error));
    }
  }
}

// Held as a double; the row for a single narrows it first, which is why that text has seven digits
// and the double has fifteen.
const double third = 1.0 / 3.0;

// A row reads: description, input, target type, expected value, error. Range checks come after
// rounding: 2147483647.5 becomes 2147483648 and overflows, while -2147483648.5 becomes -2147483648
// and fits. That limit is written as -2147483647 - 1 because the literal 2147483648 is too big for
// int and would make the expected value VT_I8. Currency{25000} is 2.5, since the payload counts
// ten-thousandths. 9007199254740993 is 2^53 + 1, which a double cannot hold, so 64-bit text must
// not pass through one. New rows need the exact result type, hence short{7} for VT_I2.
INSTANTIATE_TEST_SUITE_P(
    Automation, ConversionTable,
    ::testing::Values(
        // Banker's rounding to integers.
        Case{"2.5 -> 2", 2.5, VT_I4, 2},
        Case{"3.5 -> 4", 3.5, VT_I4, 4},
        Case{"-0.5 -> 0", -0.5, VT_I4, 0},
        Case{"-1.5 -> -2", -1.5, VT_I4, -2},
        Case{"-2.5 -> -2", -2.5, VT_I2, short{-2}},
        Case{"0.4999 -> 0", 0.4999, VT_I4, 0},
        Case{"2.5 text -> 2", " 2.5 ", VT_I4, 2},
        Case{"currency 2.5 -> 2", Currency{25000}, VT_I4, 2},
        Case{"currency -3.5 -> -4", Currency{-35000}, VT_I4, -4},
        Case{"254.5 -> byte 254", 254.5, VT_UI1, static_cast<unsigned char>(254)},
        Case{"date 38416.5 -> 38416", Variant::date(38416.5), VT_I4, 38416},
        // Booleans.
        Case{"True -> text", true, VT_BSTR, "True"},
        Case{"False -> text", false, VT_BSTR, "False"},
        Case{"True -> -1", true, VT_I4, -1},
        Case{"\"true\" -> True", "true", VT_BOOL, true},
        Case{"\" FALSE \" -> False", " FALSE ", VT_BOOL, false},
        Case{"\"0\" -> False", "0", VT_BOOL, false},
        Case{"\"-2\" -> True", "-2", VT_BOOL, true},
        Case{"0.1 -> True", 0.1, VT_BOOL, true},
        Case{"\"yes\" -> bool fails", "yes", VT_BOOL, {}, 13},
        // Doubles as text: shortest, at most 15 significant digits.
        Case{"1/3", third, VT_BSTR, "0.333333333333333"},
        Case{"2/3", 2 * third, VT_BSTR, "0.666666666666667"},
        Case{"0.1 + 0.2", 0.1 + 0.2, VT_BSTR, "0.3"},
        Case{"0.1", 0.1, VT_BSTR, "0.1"},
        Case{"100", 100.0, VT_BSTR, "100"},
        Case{"-2.75", -2.75, VT_BSTR, "-2.75"},
        Case{"-0", -0.0, VT_BSTR, "0"},
        Case{"15 digits", 123456789012345.0, VT_BSTR, "123456789012345"},
        Case{"1E+15", 1e15, VT_BSTR, "1E+15"},
        Case{"0.0001", 0.0001, VT_BSTR, "0.0001"},
        Case{"1E-05", 0.00001, VT_BSTR, "1E-05"},
        Case{"single 1/3", static_cast<float>(third), VT_BSTR, "0.3333333"},
        Case{"integer", 1234, VT_BSTR, "1234"},
        Case{"currency", Currency{12345600}, VT_BSTR, "1234.56"},
        Case{"currency negative", Currency{-1}, VT_BSTR, "-0.0001"},
        // Dates: days since 30 December 1899.
        Case{"date to text", Variant::date(38416.5), VT_BSTR, "03/05/2005 12:00:00"},
        Case{"date at midnight", Variant::date(38416.0), VT_BSTR, "03/05/2005"},
        Case{"time alone", Variant::date(0.75), VT_BSTR, "18:00:00"},
        Case{"day zero", Variant::date(0.0), VT_BSTR, "00:00:00"},
        Case{"negative date", Variant::date(-1.25), VT_BSTR, "12/29/1899 06:00:00"},
        Case{"text to date", "03/05/2005 12:00:00", VT_DATE, Variant::date(38416.5)},
        Case{"short text to date", "3/5/2005 12:00", VT_DATE, Variant::date(38416.5)},
        Case{"log form to date", "2005-03-05 12:00:00", VT_DATE, Variant::date(38416.5)},
        Case{"hh:mm to date", "18:00", VT_DATE, Variant::date(0.75)},
        Case{"12-hour time", "6:00 PM", VT_DATE, Variant::date(0.75)},
        Case{"date to double", Variant::date(38416.5), VT_R8, 38416.5},
        Case{"double to date", 38416.5, VT_DATE, Variant::date(38416.5)},
        Case{"bad day", "02/30/2005", VT_DATE, {}, 13},
        Case{"bad hour", "24:00", VT_DATE, {}, 13},
        Case{"not a date", "tomorrow", VT_DATE, {}, 13},
        Case{"date out of range", 1e9, VT_DATE, {}, 6},
        Case{"date text is no number", "03/05/2005", VT_R8, {}, 13},
        // Text to numbers.
        Case{"\"42\"", "42", VT_I4, 42},
        Case{"\"+7\"", "+7", VT_I2, short{7}},
        Case{"\"1E3\"", "1E3", VT_I4, 1000},
        Case{"\".5\"", ".5", VT_R8, 0.5},
        Case{"\"-1.25\"", "-1.25", VT_R8, -1.25},
        Case{"\"&HFF\"", "&HFF", VT_I4, 255},
        Case{"\"&O17\"", "&O17", VT_I4, 15},
        Case{"64-bit text", "9007199254740993", VT_I8, 9007199254740993L},
        Case{"\"1.5\" currency", "1.5", VT_CY, Currency{15000}},
        Case{"empty text", "", VT_I4, {}, 13},
        Case{"letters", "abc", VT_I4, {}, 13},
        Case{"thousands separator", "1,000", VT_I4, {}, 13},
        Case{"trailing junk", "12abc", VT_R8, {}, 13},
        Case{"inf is no number", "inf", VT_R8, {}, 13},
        Case{"huge text", "1E400", VT_R8, {}, 6},
        // Overflow.
        Case{"40000 -> Integer", 40000, VT_I2, {}, 6},
        Case{"\"40000\" -> Integer", "40000", VT_I2, {}, 6},
        Case{"2^31 -> Long", 2147483648.0, VT_I4, {}, 6},
        Case{"2147483647.5 -> Long", 2147483647.5, VT_I4, {}, 6},
        Case{"-2147483648.5 -> Long", -2147483648.5, VT_I4, -2147483647 - 1},
        Case{"255.5 -> Byte", 255.5, VT_UI1, {}, 6},
        Case{"-1 -> Byte", -1, VT_UI1, {}, 6},
        Case{"-1 -> ULong", -1, VT_UI4, {}, 6},
        Case{"NaN -> Long", std::numeric_limits<double>::quiet_NaN(), VT_I4, {}, 6},
        Case{"1E300 -> Single", 1e300, VT_R4, {}, 6},
        Case{"1E300 -> Currency", 1e300, VT_CY, {}, 6},
        Case{"2^63 -> LongLong", 9223372036854775808.0, VT_I8, {}, 6},
        // Empty, Null, errors, objects, arrays.
        Case{"Empty -> 0", Variant(), VT_I4, 0},
        Case{"Empty -> \"\"", Variant(), VT_BSTR, ""},
        Case{"Empty -> False", Variant(), VT_BOOL, false},
        Case{"Null -> Long", Variant::null(), VT_I4, {}, 94},
        Case{"Null -> text", Variant::null(), VT_BSTR, {}, 94},
        Case{"Null -> Variant", Variant::null(), VT_VARIANT, Variant::null()},
        Case{"missing -> Long", Variant::missing(), VT_I4, {}, 13},
        Case{"Nothing -> text", Variant::fromDispatch(nullptr), VT_BSTR, {}, 91},
        Case{"number -> object", 5, VT_DISPATCH, {}, 13},
        Case{"array -> Long", SafeArray::fromBytes({1, 2}), VT_I4, {}, 13},
        Case{"Long -> array", 5, VT_BYTE_ARRAY, {}, 13},
        Case{"bytes -> variant array", SafeArray::fromBytes({1, 2}), VT_VARIANT_ARRAY,
             SafeArray::of(VT_VARIANT, {static_cast<unsigned char>(1), static_cast<unsigned char>(2)})},
        Case{"text array -> bytes", SafeArray::of(VT_BSTR, {"1", "2"}), VT_BYTE_ARRAY,
             SafeArray::fromBytes({1, 2})},
        Case{"text array -> bytes overflow", SafeArray::of(VT_BSTR, {"1", "256"}), VT_BYTE_ARRAY, {}, 6}));

TEST(Conversion, RoundHalfEvenAndCurrency) {
  EXPECT_EQ(Conversion::roundHalfEven(0.5), 0);
  EXPECT_EQ(Conversion::roundHalfEven(1.5), 2);
  EXPECT_EQ(Conversion::roundHalfEven(-3.5), -4);
  // A small negative number must round to plain zero, not to the negative zero that floating point
  // also has.
  EXPECT_FALSE(std::signbit(Conversion::roundHalfEven(-0.4)));
  EXPECT_EQ(Conversion::toCurrency(1.23455).scaled, 12346);   // 12345.5 rounds to even
  EXPECT_EQ(Conversion::toCurrency(1.23465).scaled, 12346);   // 12346.5 rounds to even
  // The smallest 64-bit value has no positive counterpart in the same type, so a formatter that
  // simply negates it first would overflow.
  EXPECT_EQ(Conversion::formatCurrency(Currency{std::numeric_limits<std::int64_t>::min()}),
            "-922337203685477.5808");
}

TEST(AutomationDate, CountsDaysFrom30December1899) {
  EXPECT_EQ(AutomationDate::fromParts(2005, 3, 5, 12, 0, 0), 38416.5);
  EXPECT_EQ(AutomationDate::fromParts(1899, 12, 30), 0.0);
  EXPECT_EQ(AutomationDate::fromParts(1900, 1, 1), 2.0);
  // The fraction counts forward from midnight even when the day is negative: day -1 is 29 December
  // and 06:00 adds .25 to the magnitude, giving -1.25 and not -0.75.
  EXPECT_EQ(AutomationDate::fromParts(1899, 12, 29, 6, 0, 0), -1.25);
  EXPECT_EQ(AutomationDate::fromParts(100, 1, 1), AutomationDate::kMin);
  EXPECT_EQ((AutomationDate::toParts(38416.5)), (AutomationDate::Parts{2005, 3, 5, 12, 0, 0}));
  // 2958465 is the last day of the year 9999, the upper end of the calendar range tried here.
  EXPECT_EQ((AutomationDate::toParts(2958465.0)), (AutomationDate::Parts{9999, 12, 31, 0, 0, 0}));
  // Rounded to the second; a time just before midnight rounds into the next day.
  EXPECT_EQ((AutomationDate::toParts(38416.9999999999)), (AutomationDate::Parts{2005, 3, 6, 0, 0, 0}));
  // The false argument leaves the seconds out: 07:05:09 is cut to 07:05.
  EXPECT_EQ(AutomationDate::formatTime(AutomationDate::fromParts(2005, 3, 5, 7, 5, 9), false), "07:05");
  // Date and time are both written here even for day zero, whereas a Variant holding the same date
  // converts to the time alone, "00:00:00".
  EXPECT_EQ(AutomationDate::formatDateTime(0.0), "12/30/1899 00:00:00");
  // Two-digit years take the window 1930-2029.
  EXPECT_EQ(AutomationDate::parse("3/5/05"), AutomationDate::fromParts(2005, 3, 5));
  // 45 falls in 1945 because 2045 would lie beyond the window, while 05 above becomes 2005.
  EXPECT_EQ(AutomationDate::parse("3/5/45"), AutomationDate::fromParts(1945, 3, 5));
  // 12 AM is midnight, the start of the day, so the hour counts as 0 and not as 12.
  EXPECT_EQ(AutomationDate::parse("12:00 AM"), 0.0);
  // Text that cannot be read gives a result that tests false instead of an exception. An hour
  // above 12 does not go with PM, minutes need two digits, and nothing may follow the time.
  EXPECT_FALSE(AutomationDate::parse("13:00 PM"));
  EXPECT_FALSE(AutomationDate::parse("12:5"));
  EXPECT_FALSE(AutomationDate::parse("03/05/2005 12:00:00 junk"));
  // 2005 is not a leap year, so 29 February is refused and not carried over to 1 March.
  EXPECT_THROW(AutomationDate::fromParts(2005, 2, 29), ErrorRecord);
  EXPECT_THROW(AutomationDate::toParts(1e300), ErrorRecord);
  // Round trip through text for a spread of values.
  for (double d : {-657434.0, -1.5, 0.25, 1.0, 36526.0, 38416.5, 2958465.5}) {
    // Each value is a whole, half or quarter day, which a double holds exactly, so the round trip
    // can be compared with ==. For example, -1.5 is written as 12/29/1899 12:00:00 and must come
    // back as -1.5, not as -0.5.
    EXPECT_EQ(AutomationDate::parse(AutomationDate::formatDateTime(d)), d) << d;
  }
}

TEST(AutomationDate, LocalTimePointsRoundTrip) {
  const double d = AutomationDate::fromParts(2005, 3, 5, 12, 34, 56);
  // Both directions are told to use local time, so the machine's time zone cancels out. 12:34:56
  // is not an exact binary fraction of a day, so the way back has to produce the very same double.
  EXPECT_EQ(AutomationDate::fromTimePoint(AutomationDate::toTimePoint(d, true), true), d);
  // 1 January 1970 lies 25569 days after 30 December 1899. Passing false leaves local time out, so
  // the expected number holds on a machine in any time zone.
  EXPECT_EQ(AutomationDate::fromTimePoint(std::chrono::system_clock::from_time_t(0), false), 25569.0);
}

}  // namespace
}  // namespace zel
