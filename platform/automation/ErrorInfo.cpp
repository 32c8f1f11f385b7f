#include "automation/ErrorInfo.h"

#include <utility>

namespace zel {

namespace {
thread_local std::optional<ErrorRecord> t_errorInfo;
}  // namespace

void SetErrorInfo(const ErrorRecord& error) { t_errorInfo = error; }

void ClearErrorInfo() { t_errorInfo.reset(); }

std::optional<ErrorRecord> TakeErrorInfo()
{
    std::optional<ErrorRecord> taken = std::move(t_errorInfo);
    t_errorInfo.reset();
    return taken;
}

}  // namespace zel
