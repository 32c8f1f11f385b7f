#pragma once
// A failure of the serial port seam: what went wrong (kind) and the system's error number.

#include <stdexcept>
#include <string>

namespace zel::serial {

class SerialError : public std::runtime_error {
public:
    enum class Kind {
        NotFound,         // no device at the path
        NotCharDevice,    // the path names something other than a character device
        Busy,             // another process holds the port
        Failed,           // opening, setting up, reading or writing failed
    };
    SerialError(Kind kind, const std::string& what, int error = 0)
        : std::runtime_error(what), m_kind(kind), m_error(error)
    {
    }
    Kind kind() const { return m_kind; }
    int error() const { return m_error; }

private:
    Kind m_kind;
    int m_error;
};

}  // namespace zel::serial
