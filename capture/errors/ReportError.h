#pragma once
// The capture program's error box and the process-wide switch that mutes it. The switch is a
// counter: each open document adds one, closing it takes one away; at 0 no box is shown.

#include <exception>
#include <string>

class QWidget;

namespace dravik {

class _kor_take_error;

// The box's text: "Error: <name>(0x<code>)\n<context>" for an error with a code, else
// "Unknown Error\n\n<context>"; at most 2047 characters.
std::string ErrorReportText(_kor_take_error& error);

// Shows the box (modal, OK, exclamation, caption "Dravik") unless reporting is muted. Without a
// visible display (offscreen platform) the text is also written to standard error as one line.
void ReportError(_kor_take_error& error);
void EnableErrorReports(bool on);
bool ErrorReportsMuted();

// The error of the family that `error` stands for, for a command's catch-all: an error of the
// family as it is (the same object, so a line added to it travels on with it); memory that ran
// out (std::bad_alloc) as _w32_error 8, not enough memory; any other exception as the unknown
// error with its own words (what()) as context; anything else as the bare unknown error.
std::exception_ptr FamilyError(const std::exception_ptr& error);

// Adds `line` (what became of the user's pictures or file) to the context of `error` when it is
// of the family. Pass an error through FamilyError first, so that the line is never dropped.
void AddContextLine(const std::exception_ptr& error, const std::string& line);

// Reports `error` (as FamilyError makes it one of the family) with `line`, when one is given,
// added to its context.
void ReportException(const std::exception_ptr& error, const std::string& line = std::string());

// The window that owns the box (the main window); none: no owner.
void SetErrorReportOwner(QWidget* owner);

}  // namespace dravik
