#pragma once
// The error dialog of an error object as the way the forms layer's application shows the
// errors it catches from window event handlers, for as long as this object lives:
//   zel::EscapedErrorDisplay shown(program.err());
// An error record is shown as it is (error dialog, style 0); any other error as 440 with its
// text (7 for a memory shortage). Where nobody could answer a window the error is only logged
// and written to standard error.
#include <exception>

#include "FormsApplication.h"
#include "automation/ErrorRecord.h"

namespace zel {

class CUserErr;

class EscapedErrorDisplay {
public:
    explicit EscapedErrorDisplay(CUserErr& err);
    ~EscapedErrorDisplay();
    EscapedErrorDisplay(const EscapedErrorDisplay&) = delete;
    EscapedErrorDisplay& operator=(const EscapedErrorDisplay&) = delete;

    static ErrorRecord recordOf(std::exception_ptr error);
    static void display(CUserErr& err, std::exception_ptr error, bool show);

private:
    forms::FormsApplication::ErrorDisplay previous_;
};

}  // namespace zel
