/*
 * Builds error records and translates them to and from interface status codes. Status codes and
 * C++ exceptions come in through fromHResult and fromException, hresult() goes the other way, and
 * runtimeDescription supplies the texts. The text behind what() is a stored copy derived from
 * number and description, so a change to either must be followed by updateWhat().
 */
#include "automation/ErrorRecord.h"

#include <exception>
#include <new>

namespace zel {

ErrorRecord::ErrorRecord(std::int32_t number, std::string source, std::string description,
                         std::string helpFile, std::int32_t helpContext)
    : number_(number),
      source_(std::move(source)),
      description_(std::move(description)),
      helpFile_(std::move(helpFile)),
      helpContext_(helpContext) {
  // A runtime error raised without a text gets the runtime's own, so no window shows a
  // number alone.
  if (description_.empty()) description_ = runtimeDescription(number_);
  // Has to follow the fill-in above: run earlier, it would leave what() at "error 13" where the
  // description says "Type mismatch".
  updateWhat();
}

// The views point at string literals, so they stay valid for the life of the program. An unlisted
// number gives an empty view, and a record built from it reports itself through what() as "error
// N".
std::string_view ErrorRecord::runtimeDescription(std::int32_t number) {
  switch (number) {
    case RuntimeError::InvalidProcedureCall: return "Invalid procedure call or argument";
    case RuntimeError::Overflow: return "Overflow";
    case RuntimeError::OutOfMemory: return "Out of memory";
    case RuntimeError::SubscriptOutOfRange: return "Subscript out of range";
    case RuntimeError::DivisionByZero: return "Division by zero";
    case RuntimeError::TypeMismatch: return "Type mismatch";
    case RuntimeError::InternalError: return "Internal error";
    case RuntimeError::BadFileNameOrNumber: return "Bad file name or number";
    case RuntimeError::FileNotFound: return "File not found";
    case RuntimeError::FileAlreadyExists: return "File already exists";
    case RuntimeError::DiskFull: return "Disk full";
    case RuntimeError::TooManyFiles: return "Too many files";
    case RuntimeError::PermissionDenied: return "Permission denied";
    case RuntimeError::PathFileAccessError: return "Path/File access error";
    case RuntimeError::PathNotFound: return "Path not found";
    case RuntimeError::ObjectNotSet: return "Object variable or With block variable not set";
    case RuntimeError::InvalidUseOfNull: return "Invalid use of Null";
    case RuntimeError::InvalidPropertyValue: return "Invalid property value";
    case RuntimeError::InvalidPropertyArrayIndex: return "Invalid property array index";
    case RuntimeError::CannotCreateObject: return "ActiveX component can't create object";
    case RuntimeError::ObjectNotAutomation:
      return "Class does not support Automation or does not support expected interface";
    case RuntimeError::MemberNotSupported: return "Object doesn't support this property or method";
    case RuntimeError::AutomationError: return "Automation error";
    case RuntimeError::NamedArgumentNotFound: return "Named argument not found";
    case RuntimeError::ArgumentNotOptional: return "Argument not optional";
    case RuntimeError::WrongArgumentCount:
      return "Wrong number of arguments or invalid property assignment";
    case RuntimeError::DuplicateKey: return "This key is already associated with an element of this collection";
    default: return {};
  }
}

// The source stays empty here; procedures that pass the error on add their names with addCaller.
ErrorRecord ErrorRecord::runtime(std::int32_t number) {
  return ErrorRecord(number, {}, std::string(runtimeDescription(number)));
}

ErrorRecord ErrorRecord::typeMismatch() { return runtime(RuntimeError::TypeMismatch); }
ErrorRecord ErrorRecord::overflow() { return runtime(RuntimeError::Overflow); }
ErrorRecord ErrorRecord::invalidUseOfNull() { return runtime(RuntimeError::InvalidUseOfNull); }
ErrorRecord ErrorRecord::subscriptOutOfRange() {
  return runtime(RuntimeError::SubscriptOutOfRange);
}
ErrorRecord ErrorRecord::objectNotSet() { return runtime(RuntimeError::ObjectNotSet); }
ErrorRecord ErrorRecord::invalidProcedureCall() {
  return runtime(RuntimeError::InvalidProcedureCall);
}

// Meant for failure codes: a success code would fall to the default branch and still yield a
// record. Several codes share one number, so hresult() need not give back the code that came in:
// DISP_E_BADINDEX becomes 9, which goes out as 0x800A0009.
ErrorRecord ErrorRecord::fromHResult(HRESULT hr) {
  switch (hr) {
    case DISP_E_TYPEMISMATCH: return typeMismatch();
    case DISP_E_OVERFLOW: return overflow();
    case DISP_E_BADINDEX: return subscriptOutOfRange();
    case DISP_E_MEMBERNOTFOUND:
    case DISP_E_UNKNOWNNAME: return runtime(RuntimeError::MemberNotSupported);
    case DISP_E_BADPARAMCOUNT: return runtime(RuntimeError::WrongArgumentCount);
    case DISP_E_PARAMNOTFOUND:
    case DISP_E_PARAMNOTOPTIONAL: return runtime(RuntimeError::ArgumentNotOptional);
    case DISP_E_NONAMEDARGS: return runtime(RuntimeError::NamedArgumentNotFound);
    case E_NOINTERFACE: return runtime(RuntimeError::ObjectNotAutomation);
    case E_OUTOFMEMORY: return runtime(RuntimeError::OutOfMemory);
    case E_POINTER: return objectNotSet();
    case E_INVALIDARG: return invalidProcedureCall();
    // The code itself is kept as a negative number, so hresult() later returns it unchanged.
    // E_FAIL, for example, gives number -2147467259 with the text "Automation error".
    default: return ErrorRecord(hr, {}, std::string(runtimeDescription(RuntimeError::AutomationError)));
  }
}

// Rethrows the stored exception to find its type. The handlers run from specific to general,
// because ErrorRecord and std::bad_alloc both derive from std::exception and would otherwise end
// up as 440. The outer try is needed because an exception thrown inside a handler is not caught by
// the handlers beside it.
ErrorRecord ErrorRecord::fromException(const std::exception_ptr& error, std::string_view source) {
  try {
    try {
      // Rethrowing a null pointer is undefined, so null skips this and ends as the plain 440
      // record below.
      if (error) std::rethrow_exception(error);
    } catch (const ErrorRecord& e) {
      return e;
    } catch (const std::bad_alloc&) {
      return ErrorRecord(RuntimeError::OutOfMemory, std::string(source));
    } catch (const std::exception& e) {
      const char* words = e.what();
      // Null or empty words become "", which the constructor replaces with "Automation error".
      return ErrorRecord(RuntimeError::AutomationError, std::string(source), words && *words ? words : "");
    } catch (...) {
    }
    return ErrorRecord(RuntimeError::AutomationError, std::string(source));
  } catch (const std::bad_alloc&) {
    // Not even the record could be made: the memory gone is the cause now.
    return runtime(RuntimeError::OutOfMemory);
  }
}

HRESULT ErrorRecord::hresult() const {
  // Covers records that fromHResult made from an unlisted failure code.
  if (number_ < 0) return number_;
  if (number_ == RuntimeError::TypeMismatch) return DISP_E_TYPEMISMATCH;
  if (number_ == RuntimeError::Overflow) return DISP_E_OVERFLOW;
  // Only the low 16 bits of the number survive. Number 91 is 0x5B and gives 0x800A005B.
  return static_cast<HRESULT>(0x800A0000u | (static_cast<std::uint32_t>(number_) & 0xFFFFu));
}

// Unlike the constructor, an empty text is not replaced by the runtime's own; what() then falls
// back to "error N".
void ErrorRecord::setDescription(std::string d) {
  description_ = std::move(d);
  updateWhat();
}

ErrorRecord& ErrorRecord::addCaller(std::string_view procedure) {
  std::string s(procedure);
  // The emptiness test must come first, since back() on an empty string is undefined. "B.y" put
  // before "C.z!" gives "B.y!C.z!".
  if (s.empty() || s.back() != '!') s += '!';
  source_ = s + source_;
  return *this;
}

// Done ahead of time because what() is noexcept and only hands out a pointer; that pointer holds
// until the record is next changed or destroyed.
void ErrorRecord::updateWhat() {
  what_ = description_.empty() ? "error " + std::to_string(number_) : description_;
}

}  // namespace zel
