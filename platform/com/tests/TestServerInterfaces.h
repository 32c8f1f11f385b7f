#pragma once
// The interface and identities of the component layer's test server.

#include <cstdint>

#include "automation/Guid.h"
#include "automation/IUnknown.h"

namespace zel {

class ITestCounter : public IUnknown {
public:
    static constexpr Guid iid = Guid::parse("{D2C9A2E4-3B7F-4C21-8E0A-6F1B2C3D4E01}");
    static constexpr Guid earlierIids[] = {Guid::parse("{D2C9A2E4-3B7F-4C21-8E0A-6F1B2C3D4E00}")};
    using Base = IUnknown;
    virtual std::int32_t Next() = 0;
    // The number of live objects and locks of the server's module.
    virtual std::int32_t Live() = 0;
};

namespace testserver {
inline constexpr Guid kLibraryId = Guid::parse("{D2C9A2E4-3B7F-4C21-8E0A-6F1B2C3D4E10}");
inline constexpr Guid kCounterClsid = Guid::parse("{D2C9A2E4-3B7F-4C21-8E0A-6F1B2C3D4E11}");
inline constexpr Guid kPlainClsid = Guid::parse("{D2C9A2E4-3B7F-4C21-8E0A-6F1B2C3D4E12}");
// A class whose construction always fails: with an error record, or with another exception.
inline constexpr Guid kRefusingClsid = Guid::parse("{D2C9A2E4-3B7F-4C21-8E0A-6F1B2C3D4E13}");
inline constexpr Guid kBrokenClsid = Guid::parse("{D2C9A2E4-3B7F-4C21-8E0A-6F1B2C3D4E14}");
// Construction runs out of memory; construction fails with no exception class at all.
inline constexpr Guid kStarvedClsid = Guid::parse("{D2C9A2E4-3B7F-4C21-8E0A-6F1B2C3D4E15}");
inline constexpr Guid kStrangeClsid = Guid::parse("{D2C9A2E4-3B7F-4C21-8E0A-6F1B2C3D4E16}");
// The class object itself cannot be had: memory runs out, another failure in its own words.
inline constexpr Guid kNoFactoryMemoryClsid = Guid::parse("{D2C9A2E4-3B7F-4C21-8E0A-6F1B2C3D4E17}");
inline constexpr Guid kNoFactoryWordsClsid = Guid::parse("{D2C9A2E4-3B7F-4C21-8E0A-6F1B2C3D4E18}");
}  // namespace testserver

}  // namespace zel
