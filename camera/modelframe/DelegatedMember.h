#pragma once
// The shape of a camera module's table of delegated members: each member of FWK_Camera3 that
// a model class hands to its generic camera, with the label its error handler puts (after
// "<Class>.") in front of an error's source, the way the error leaves and how its arguments
// pass. Each module keeps its own table (ModelMembers.h), since the modules differ in which
// members they hand on and in how a few of them let errors leave.

#include <cstddef>
#include <iterator>
#include <string_view>

#include "automation/IDispatch.h"

namespace CameraModels {

// How a handler raises the error again: through the module's error object (a blank
// description of 2100-2500 gets the module's text, a help context of 0 the number), directly
// with the five values as they came, or not at all (the error leaves untouched).
enum class Route { ErrorObject, Direct, None };

// How the arguments reach the generic camera and what comes back.
enum class Passing {
    AsReceived,     // values as received, by-reference arguments as the caller's own
    PrivateCopy,    // the by-reference value as a copy: nothing written to it comes back
    ResultDropped,  // the generic camera's result is not handed back (an empty text is)
    ReleaseAfter,   // after the generic camera succeeded, the model lets go of it
};

struct DelegatedMember {
    std::string_view member;  // the member's name in FWK_Camera3
    zel::DispatchKind kind;   // Get, Let or Method
    std::string_view label;   // after "<Class>."; ends with "!"
    Route route;
    Passing passing;
};

// The row of a member in a table; a name or kind not in the table does not compile.
template <std::size_t N>
consteval std::size_t DelegatedRow(const DelegatedMember (&table)[N], std::string_view member, zel::DispatchKind kind)
{
    for (std::size_t i = 0; i < N; ++i)
        if (table[i].member == member && table[i].kind == kind)
            return i;
    throw "not a delegated member";
}

}  // namespace CameraModels
