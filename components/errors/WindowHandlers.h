#pragma once
// How the host's windows run their event handlers: an error gets "<Window>.<Procedure>!" in
// front of its source and is shown by the error dialog (style 0); the handler then returns
// normally, so nothing escapes into the event loop. An exception that is no error record is
// shown as one (ErrorRecord::fromException): memory that ran out as 7 "Out of memory", any
// other as 440 in its own words.

#include <exception>
#include <utility>

#include "CUserErr.h"
#include "automation/ErrorRecord.h"

namespace zel {

template <class F>
void runHandler(CUserErr& err, const char* procedure, F&& handler) {
  try {
    std::forward<F>(handler)();
  } catch (...) {
    // A record as raised, memory that ran out as 7 "Out of memory", another failure as 440 in
    // its own words.
    ErrorRecord e = ErrorRecord::fromException(std::current_exception());
    e.addCaller(procedure);
    err.DisplayError(e, 0);
  }
}

}  // namespace zel
