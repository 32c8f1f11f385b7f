#pragma once
// Raised when a command cannot be carried, or the device reports that it failed.

#include <stdexcept>
#include <string>

#include "ScsiOutcome.h"

namespace zel::scsi {

class ScsiError : public std::runtime_error {
public:
    ScsiError(const std::string& what, ScsiOutcome outcome)
        : std::runtime_error(what + " (" + outcome.Describe() + ")"), m_outcome(std::move(outcome)) {}
    const ScsiOutcome& Outcome() const { return m_outcome; }

private:
    ScsiOutcome m_outcome;
};

}  // namespace zel::scsi
