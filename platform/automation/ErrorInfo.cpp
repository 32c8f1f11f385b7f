#include "automation/ErrorInfo.h"

#include <new>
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

HRESULT StatusOfException(const std::exception_ptr& error, std::string_view source) noexcept
{
    try {
        const ErrorRecord record = ErrorRecord::fromException(error, source);
        SetErrorInfo(record);
        return record.number() == RuntimeError::OutOfMemory ? E_OUTOFMEMORY : record.hresult();
    } catch (...) {
        // The record could not be kept: only the memory gone can stop that.
        return E_OUTOFMEMORY;
    }
}

}  // namespace zel
