/*
 * Makes a CUserErr the application's error display for as long as the object lives. The
 * constructor swaps in a lambda and keeps the display it replaced, and the destructor puts that
 * one back, so nested objects must end in reverse order. The lambda holds err by reference; err
 * must outlive it.
 */
#include "EscapedErrorDisplay.h"

#include <new>

#include "CUserErr.h"

namespace zel {

EscapedErrorDisplay::EscapedErrorDisplay(CUserErr& err)
    : previous_(forms::FormsApplication::setErrorDisplay(
          [&err](std::exception_ptr error, bool show) { display(err, error, show); }))
{
}

EscapedErrorDisplay::~EscapedErrorDisplay() { forms::FormsApplication::setErrorDisplay(std::move(previous_)); }

ErrorRecord EscapedErrorDisplay::recordOf(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ErrorRecord& e) {
        return e;
    } catch (const std::bad_alloc&) {
        return ErrorRecord(7, "", std::string(ErrorRecord::runtimeDescription(7)));
    } catch (...) {
        return ErrorRecord(440, "", forms::FormsApplication::describe(error));
    }
}

void EscapedErrorDisplay::display(CUserErr& err, std::exception_ptr error, bool show)
{
    const ErrorRecord e = recordOf(error);
    if (show)
        err.DisplayError(e, 0);
    else
        err.ReportError(e);
}

}  // namespace zel
