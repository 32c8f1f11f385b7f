/*
 * Turns fault kinds into names and back; KindFromName compares against the strings Name returns,
 * so the spelling of each kind is kept in one place.
 */
#include "CameraFault.h"

namespace korvath::sim {

std::optional<CameraFault::Kind> CameraFault::KindFromName(const std::string& name)
{
    // A Kind left out of this list can't be found by name, even when Name knows it. Matching is
    // case-sensitive.
    for (Kind k : {Kind::Answer, Kind::Completion, Kind::BadChecksum, Kind::ChecksumFFFF, Kind::NoAnswer, Kind::Delay,
                   Kind::ExtraBytes, Kind::Unplug})
        if (name == Name(k))
            return k;
    return std::nullopt;
}

const char* CameraFault::Name(Kind kind)
{
    switch (kind) {
    case Kind::Answer: return "answer";
    case Kind::Completion: return "completion";
    case Kind::BadChecksum: return "badChecksum";
    case Kind::ChecksumFFFF: return "checksumFFFF";
    case Kind::NoAnswer: return "noAnswer";
    case Kind::Delay: return "delay";
    case Kind::ExtraBytes: return "extraBytes";
    case Kind::Unplug: return "unplug";
    }
    return "?";
}

}  // namespace korvath::sim
