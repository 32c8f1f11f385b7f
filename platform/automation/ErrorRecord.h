#pragma once
// The error that travels from procedure to procedure: number, source, description, help
// file and help context. It is thrown as a C++ exception inside a component and carried
// across a dispatch call (IDispatch::Invoke) as the call's error information.
//
// The source is a chain of procedure names, outermost first: a procedure that catches an
// error and passes it on puts "Class.Procedure!" in front of the source it received, so an
// error raised in C.z and passed on by B.y and A.x reads "A.x!B.y!C.z!" (or "A.x!B.y!C.z"
// when C.z raised it with the source "C.z" itself).

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "automation/HResult.h"

namespace zel {

class ErrorRecord : public std::exception {
 public:
  ErrorRecord() = default;
  explicit ErrorRecord(std::int32_t number, std::string source = {}, std::string description = {},
                       std::string helpFile = {}, std::int32_t helpContext = 0);

  // Errors of the runtime's own conversions and calls, with their usual descriptions.
  static ErrorRecord typeMismatch();
  static ErrorRecord overflow();
  static ErrorRecord invalidUseOfNull();
  static ErrorRecord subscriptOutOfRange();
  static ErrorRecord objectNotSet();
  static ErrorRecord invalidProcedureCall();
  static ErrorRecord runtime(std::int32_t number);

  // The record a caller sees for a failed dispatch call that carried no error information:
  // DISP_E_TYPEMISMATCH becomes 13 "Type mismatch", DISP_E_OVERFLOW 6 "Overflow",
  // an unknown member 438, a wrong argument count 450, a missing argument 449,
  // E_NOINTERFACE 430, E_OUTOFMEMORY 7; any other code keeps the code as its number.
  static ErrorRecord fromHResult(HRESULT hr);

  // The record that stands for the exception `error` where only records travel (a window's
  // event handler, a dispatch call, the thread's error information): a record as it is, memory
  // that ran out (std::bad_alloc) as 7 "Out of memory", another exception as 440 in its own
  // words (what()), anything else as 440 "Automation error". A record made here has `source`.
  // Where the words cannot be copied for want of memory, the memory is the cause.
  static ErrorRecord fromException(const std::exception_ptr& error, std::string_view source = {});

  // The standard description of a runtime error number ("" when there is none). A record
  // made with an empty description takes this one.
  static std::string_view runtimeDescription(std::int32_t number);

  // The status code for this error at an interface: numbers that are already failure codes
  // pass unchanged, 13 and 6 become DISP_E_TYPEMISMATCH and DISP_E_OVERFLOW, and any other
  // number n becomes 0x800A0000 | n.
  HRESULT hresult() const;

  std::int32_t number() const { return number_; }
  const std::string& source() const { return source_; }
  const std::string& description() const { return description_; }
  const std::string& helpFile() const { return helpFile_; }
  std::int32_t helpContext() const { return helpContext_; }

  void setNumber(std::int32_t n) {
    number_ = n;
    updateWhat();
  }
  void setSource(std::string s) { source_ = std::move(s); }
  void setDescription(std::string d);
  void setHelpFile(std::string f) { helpFile_ = std::move(f); }
  void setHelpContext(std::int32_t c) { helpContext_ = c; }

  // Puts "procedure!" in front of the source ("!" is added unless procedure ends with it).
  // Returns *this, so a handler can write `catch (ErrorRecord& e) { throw
  // e.addCaller("B.y"); }` or `e.addCaller("B.y"); throw;`.
  ErrorRecord& addCaller(std::string_view procedure);

  // Runs f; an ErrorRecord thrown by it leaves with "procedure!" in front of its source.
  // Other exceptions pass unchanged.
  template <class F>
  static decltype(auto) passOn(std::string_view procedure, F&& f) {
    try {
      return std::forward<F>(f)();
    } catch (ErrorRecord& e) {
      e.addCaller(procedure);
      throw;
    }
  }

  const char* what() const noexcept override { return what_.c_str(); }

  friend bool operator==(const ErrorRecord& a, const ErrorRecord& b) {
    return a.number_ == b.number_ && a.source_ == b.source_ &&
           a.description_ == b.description_ && a.helpFile_ == b.helpFile_ &&
           a.helpContext_ == b.helpContext_;
  }

 private:
  void updateWhat();

  std::int32_t number_ = 0;
  std::string source_;
  std::string description_;
  std::string helpFile_;
  std::int32_t helpContext_ = 0;
  std::string what_;
};

}  // namespace zel
