#pragma once
// The error information of the calling thread. Where a call between components can return
// only a status (a class factory's CreateInstance), the callee leaves the error it met here
// before it returns the failure, and the caller takes it afterwards, so that the number,
// source and description of the cause are not lost. One record per thread, kept in this
// shared library, so that every component of the process (each in-process server keeps its
// own copy of the static libraries) reaches the same one.

#include <exception>
#include <optional>
#include <string_view>

#include "automation/ErrorRecord.h"

namespace zel {

// Leaves `error` as the calling thread's error information, replacing any earlier one.
void SetErrorInfo(const ErrorRecord& error);
// Forgets the calling thread's error information.
void ClearErrorInfo();
// The calling thread's error information, forgotten with this call; none when there is none.
std::optional<ErrorRecord> TakeErrorInfo();

// For a call that returns only a status (an entry point of a component library, a class
// factory): leaves the record that stands for the exception `error` (ErrorRecord::fromException,
// with `source`) as the thread's error information and returns the status for it: E_OUTOFMEMORY
// for memory that ran out, else the record's own status (ErrorRecord::hresult, so 440 for a
// foreign exception). Raises nothing.
HRESULT StatusOfException(const std::exception_ptr& error, std::string_view source) noexcept;

}  // namespace zel
