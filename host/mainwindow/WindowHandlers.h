#pragma once
// How the host's windows run their event handlers: an error gets "<Window>.<Procedure>!" in
// front of its source and is shown by the error dialog (style 0); the handler then returns
// normally, so nothing escapes into the event loop.

#include <exception>
#include <utility>

#include "CUserErr.h"
#include "automation/ErrorRecord.h"

namespace zel {

template <class F>
void runHandler(CUserErr& err, const char* procedure, F&& handler) {
  try {
    std::forward<F>(handler)();
  } catch (ErrorRecord& e) {
    e.addCaller(procedure);
    err.DisplayError(e, 0);
  } catch (const std::exception& x) {
    ErrorRecord e(440, "", x.what());
    e.addCaller(procedure);
    err.DisplayError(e, 0);
  }
}

}  // namespace zel
