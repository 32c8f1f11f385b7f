#pragma once
// A failure of the serial control: an error whose number is the control's failure code
// (1-21, 101, 102, 255), with the control's text and its ProgID as source, so that a client
// calling it late-bound receives exactly that.

#include <string>

#include "automation/ErrorRecord.h"

namespace TRESSELLib {

class TresselError : public zel::ErrorRecord {
public:
    explicit TresselError(int code) : zel::ErrorRecord(code, "TRESSELLib.Tressel", TextOf(code)), m_code(code) {}
    int code() const { return m_code; }
    static std::string TextOf(int code);

private:
    int m_code;
};

// The failure codes.
namespace fail {
constexpr int kInvalidParameter = 1, kOutOfRange = 2, kPortNotAvailable = 3, kCommunication = 4, kBadWrite = 8,
              kBadRead = 10, kNotResponding = 12, kBadResponse = 13, kNak = 14, kDc1 = 15, kBadChecksum = 16,
              kBadReceiveLength = 18, kUserBreak = 19, kSessionClosed = 20, kMemory = 101, kPreviewNumber = 102,
              kUnknown = 255;
}

}  // namespace TRESSELLib
