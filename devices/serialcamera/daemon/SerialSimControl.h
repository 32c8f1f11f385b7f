#pragma once
// The daemon's control channel: one JSON object per line in, one per line out.

#include <QJsonObject>

#include "SerialCameraLine.h"

namespace korvath::serialsim {

class SerialSimControl {
public:
    explicit SerialSimControl(SerialCameraLine& line) : m_line(line) {}
    // Answers one request; {"ok": false, "error": ...} for anything not understood.
    QJsonObject Handle(const QJsonObject& request);

private:
    SerialCameraLine& m_line;
};

}  // namespace korvath::serialsim
