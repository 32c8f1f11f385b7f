// Text from outside (settings, files, peers) through every conversion: each either
// succeeds or raises a runtime error, and a date that reads back prints and reads again
// to the same value.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "automation/AutomationDate.h"
#include "automation/Variant.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const zel::Variant v(text);
  for (zel::VARTYPE t : {zel::VT_I1, zel::VT_UI1, zel::VT_I2, zel::VT_UI2, zel::VT_I4, zel::VT_UI4,
                         zel::VT_I8, zel::VT_UI8, zel::VT_R4, zel::VT_R8, zel::VT_CY, zel::VT_DATE,
                         zel::VT_BOOL, zel::VT_BSTR}) {
    try {
      const zel::Variant out = v.changeType(t);
      (void)out.changeType(zel::VT_BSTR);
    } catch (const zel::ErrorRecord& e) {
      if (e.number() != 13 && e.number() != 6) std::abort();
    }
  }
  if (const auto d = zel::AutomationDate::parse(text)) {
    const std::string printed = zel::AutomationDate::formatDateTime(*d);
    const auto again = zel::AutomationDate::parse(printed);
    if (!again || *again != *d) std::abort();
  }
  return 0;
}
