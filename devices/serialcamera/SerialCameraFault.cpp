/*
 * Translates fault kinds to and from their text names by searching one table, so a kind added to
 * the enum needs a row there before it can be reached by name.
 */
#include "SerialCameraFault.h"

namespace korvath::serialsim {

namespace {
struct Name {
    SerialCameraFault::Kind kind;
    const char* name;
};
const Name kNames[] = {
    {SerialCameraFault::Kind::Dc1, "dc1"},
    {SerialCameraFault::Kind::Nak, "nak"},
    {SerialCameraFault::Kind::BadChecksum, "badChecksum"},
    {SerialCameraFault::Kind::NoAnswer, "noAnswer"},
    {SerialCameraFault::Kind::Delay, "delay"},
    {SerialCameraFault::Kind::NotReady, "notReady"},
    {SerialCameraFault::Kind::SlowConnect, "slowConnect"},
    {SerialCameraFault::Kind::RefuseConnect, "refuseConnect"},
    {SerialCameraFault::Kind::Cancel, "cancel"},
    {SerialCameraFault::Kind::Disconnect, "disconnect"},
    {SerialCameraFault::Kind::Stall, "stall"},
    {SerialCameraFault::Kind::BadBlockNumber, "badBlockNumber"},
    {SerialCameraFault::Kind::Oversize, "oversize"},
    {SerialCameraFault::Kind::DropBytes, "dropBytes"},
    {SerialCameraFault::Kind::Noise, "noise"},
};
}  // namespace

// The match is exact, including upper and lower case. On an unknown name kind keeps whatever the
// caller had in it, so the result must be checked first.
bool SerialCameraFault::KindFromName(const std::string& name, Kind& kind)
{
    for (const Name& n : kNames)
        if (name == n.name) {
            kind = n.kind;
            return true;
        }
    return false;
}

std::string SerialCameraFault::NameOf(Kind kind)
{
    for (const Name& n : kNames)
        if (n.kind == kind)
            return n.name;
    // A kind without a row gives an empty string.
    return {};
}

}  // namespace korvath::serialsim
