#pragma once
// The capture program's error box and the process-wide switch that mutes it. The switch is a
// counter: each open document adds one, closing it takes one away; at 0 no box is shown.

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

// The window that owns the box (the main window); none: no owner.
void SetErrorReportOwner(QWidget* owner);

}  // namespace dravik
