#pragma once

#include <string>

// Formats a resource text that holds one printf conversion with its one argument. The
// conversion must be of the argument's kind (d i u x X c for a number, s for a text); "%%"
// stands for a percent sign. A text whose conversions do not fit is returned unformatted,
// so a wrong resource can never read an argument that was not passed.
std::string AfxFormatString1(const std::string& format, long long value);
std::string AfxFormatString1(const std::string& format, const std::string& text);
// The kinds of the conversions in a format, in order: 'd' for a number, 's' for a text,
// '?' for anything else ("%d and %s" gives "ds").
std::string AfxFormatKinds(const std::string& format);
// Formats a resource text that holds exactly two number conversions with its two numbers
// ("Reading picture %d of %d"); any other text is returned as it stands.
std::string AfxFormatNumbers2(const std::string& format, int first, int second);
