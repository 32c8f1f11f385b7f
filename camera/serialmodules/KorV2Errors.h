#pragma once
// The module's one error object, shared by CBase and the model classes, and the three ways a
// member hands an error on with its own source text in front:
//   plain          raised again through the error object (a blank description of one of the
//                  module's numbers gets its text; a help context of 0 becomes the number)
//   disconnecting  copied into the error object, the camera disconnected, then raised
//                  through the error object
//   direct         copied, disconnected, then raised as it stands (no text looked up)

#include <functional>
#include <string>
#include <string_view>

#include "CUserErr.h"
#include "automation/ErrorRecord.h"

namespace KorV2 {

// The error object, created on first use and pointed at the module's own file with the
// range 2100 to 2500.
zel::CUserErr& g_oErr();

// The file of this module (the shared library, or the program it is linked into).
std::string ModuleFile();

[[noreturn]] void RaisePlain(std::string_view source, const zel::ErrorRecord& err);
[[noreturn]] void RaiseDisconnecting(std::string_view source, const zel::ErrorRecord& err,
                                     const std::function<void()>& disconnect);
[[noreturn]] void RaiseDirect(std::string_view source, const zel::ErrorRecord& err,
                              const std::function<void()>& disconnect);

// The control's failure code that some members step over.
constexpr std::int32_t kSkippedFailure = 15;

}  // namespace KorV2
