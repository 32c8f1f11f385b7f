/*
 * Defines the status code type, the tests on it and two separate sets of numbers. HRESULT failures
 * are negative and are what interface calls return; RuntimeError numbers are small and positive
 * and are what an ErrorRecord carries. ErrorRecord::fromHResult and ErrorRecord::hresult convert
 * between the two.
 */
#pragma once
// Status codes of the component layer. Calls across an interface return one of these; a
// failure may come with an ErrorRecord (see IDispatch::Invoke).

#include <cstdint>

namespace zel {

using HRESULT = std::int32_t;

// Failure codes have the top bit set and do not fit a positive int32, so the cast keeps the bits
// and the value turns negative: 0x80020005 becomes -2147352571.
constexpr HRESULT hresultOf(std::uint32_t code) { return static_cast<HRESULT>(code); }
// S_FALSE passes as success too, so comparing with S_OK is a stricter test than this one.
constexpr bool succeeded(HRESULT hr) { return hr >= 0; }
constexpr bool failed(HRESULT hr) { return hr < 0; }

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = hresultOf(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = hresultOf(0x80004002);
inline constexpr HRESULT E_POINTER = hresultOf(0x80004003);
inline constexpr HRESULT E_FAIL = hresultOf(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = hresultOf(0x8000FFFF);
// The low half is a Win32 error code: 0x0E is 14, and 0x57 in E_INVALIDARG is 87.
inline constexpr HRESULT E_OUTOFMEMORY = hresultOf(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = hresultOf(0x80070057);

inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = hresultOf(0x80020001);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = hresultOf(0x80020003);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = hresultOf(0x80020004);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = hresultOf(0x80020005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = hresultOf(0x80020006);
inline constexpr HRESULT DISP_E_NONAMEDARGS = hresultOf(0x80020007);
inline constexpr HRESULT DISP_E_BADVARTYPE = hresultOf(0x80020008);
// Says only that the member raised an error; the details are in the ErrorRecord filled by Invoke,
// which LateBinding::invoke throws in place of a translated code.
inline constexpr HRESULT DISP_E_EXCEPTION = hresultOf(0x80020009);
inline constexpr HRESULT DISP_E_OVERFLOW = hresultOf(0x8002000A);
inline constexpr HRESULT DISP_E_BADINDEX = hresultOf(0x8002000B);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = hresultOf(0x8002000F);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = hresultOf(0x8002000E);

// Errors raised by the runtime's own conversions and late binding carry these numbers
// (the number seen by the caller, ErrorRecord::number()).
namespace RuntimeError {
// Being positive, these numbers count as success under failed(), so pass them through
// ErrorRecord::hresult() before returning one from an interface call. Their values must stay
// distinct, as they serve as case labels in ErrorRecord::runtimeDescription.
inline constexpr std::int32_t InvalidProcedureCall = 5;
inline constexpr std::int32_t Overflow = 6;
inline constexpr std::int32_t OutOfMemory = 7;
inline constexpr std::int32_t SubscriptOutOfRange = 9;
inline constexpr std::int32_t DivisionByZero = 11;
inline constexpr std::int32_t TypeMismatch = 13;
inline constexpr std::int32_t InternalError = 51;
inline constexpr std::int32_t BadFileNameOrNumber = 52;
inline constexpr std::int32_t FileNotFound = 53;
inline constexpr std::int32_t FileAlreadyExists = 58;
inline constexpr std::int32_t DiskFull = 61;
inline constexpr std::int32_t TooManyFiles = 67;
inline constexpr std::int32_t PermissionDenied = 70;
inline constexpr std::int32_t PathFileAccessError = 75;
inline constexpr std::int32_t PathNotFound = 76;
inline constexpr std::int32_t ObjectNotSet = 91;
inline constexpr std::int32_t InvalidUseOfNull = 94;
inline constexpr std::int32_t InvalidPropertyValue = 380;
inline constexpr std::int32_t InvalidPropertyArrayIndex = 381;
inline constexpr std::int32_t CannotCreateObject = 429;
inline constexpr std::int32_t ObjectNotAutomation = 430;
// Used by ErrorRecord::fromException for exceptions that have no closer number.
inline constexpr std::int32_t AutomationError = 440;
inline constexpr std::int32_t MemberNotSupported = 438;
inline constexpr std::int32_t NamedArgumentNotFound = 448;
inline constexpr std::int32_t ArgumentNotOptional = 449;
inline constexpr std::int32_t WrongArgumentCount = 450;
inline constexpr std::int32_t DuplicateKey = 457;
}  // namespace RuntimeError

}  // namespace zel
