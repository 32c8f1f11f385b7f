/*
 * Makes the two component classes callable by name. Each has a table that ties member names and
 * dispatch ids to C++ methods; GetIDsOfNames looks a name up in it, and Invoke hands the id and
 * arguments to the same table together with the object to call. The type library is described from
 * these tables too, so a change to an entry reaches both late-bound callers and the library. The
 * members defined here pass their work on to the C++ object the component holds.
 */
#include "ZelErrComponents.h"

#include "automation/DispatchBinding.h"
#include "automation/LateBinding.h"

namespace zel {
namespace {

// Ids are a fixed base plus a hand-given number: method(0x0D) is 0x6003000D and property(0x01) is
// 0x68030001. Because they don't follow from the position in the table, entries may be moved
// freely, but a number must not change, since clients can have the id built in.
constexpr DispId method(int n) { return 0x60030000 + n; }
constexpr DispId property(int n) { return 0x68030000 + n; }

} // namespace

// --- CUserErr ------------------------------------------------------------------------------

const DispatchTable& CUserErrComponent::Table() {
    using B = DispatchBinding;
    using C = CUserErrComponent;
    // Built on the first call and kept until the process ends. Source and LogErrors have two
    // entries under one id each; the kind of the call tells reading from writing. The opt values
    // stand in for arguments left out, so Init with only a file runs with 1000 and 1999. They
    // repeat the defaults in CUserErr.h and have to be changed along with them.
    static const DispatchTable table(
        "CUserErr",
        {
            B::method<&C::Init>("Init", method(0x00), {"sResourceModule", opt("nErrorMin", 1000), opt("nErrorMax", 1999)}),
            B::get<&C::Number>("Number", property(0x01)),
            B::get<&C::Source>("Source", property(0x02)),
            B::let<&C::SetSource>("Source", property(0x02)),
            B::get<&C::Description>("Description", property(0x03)),
            B::get<&C::HelpFile>("HelpFile", property(0x04)),
            B::get<&C::HelpContext>("HelpContext", property(0x05)),
            B::get<&C::LogPath>("LogPath", property(0x06)),
            B::get<&C::IsLogOpen>("IsLogOpen", property(0x07)),
            B::method<&C::OpenLog>("OpenLog", method(0x08), {"sNewPath"}),
            B::method<&C::CloseLog>("CloseLog", method(0x09)),
            B::method<&C::FlushLog>("FlushLog", method(0x0A)),
            B::method<&C::WriteLog>("WriteLog", method(0x0B), {"sFunctionName", opt("nError", 0), opt("sMessage", "")}),
            B::method<&C::MakeErrorCode>("MakeErrorCode", method(0x0C), {"nCode", "fType"}),
            B::method<&C::Raise>("Raise", method(0x0D),
                                 {"nNumber", opt("sSource", ""), opt("sDescription", ""), opt("sHelpFile", ""),
                                  opt("nHelpContext", 0), opt("vMessageData")}),
            B::method<&C::FormatMessage>("FormatMessage", method(0x0E), {"nMessageID", opt("vMessageData")}),
            B::method<&C::Clear>("Clear", method(0x0F)),
            B::method<&C::CopyErrorInfo>("CopyErrorInfo", method(0x10), {"oErr"}),
            B::method<&C::DisplayError>("DisplayError", method(0x11), {"oErr", opt("fStyle", 0)}),
            B::method<&C::GetStringResource>("GetStringResource", method(0x12), {"nMessageID"}),
            B::get<&C::LogErrors>("LogErrors", property(0x15)),
            B::let<&C::SetLogErrors>("LogErrors", property(0x15)),
        },
        {_CUserErr::iid, _CUserErr::earlierIids[0]});
    return table;
}

// The id is written only when the name is found; after DISP_E_UNKNOWNNAME the caller's variable
// still has its old value.
HRESULT CUserErrComponent::GetIDsOfNames(std::string_view name, DispId* id) {
    auto found = Table().idOfName(name);
    if (!found) return DISP_E_UNKNOWNNAME;
    *id = *found;
    return S_OK;
}

HRESULT CUserErrComponent::Invoke(DispId id, DispatchKind kind, std::span<Variant> args, Variant* result,
                                  ErrorRecord* error, std::uint32_t* argError) {
    return Table().invoke(this, id, kind, args, result, error, argError);
}

void CUserErrComponent::Init(std::string sResourceModule, int nErrorMin, int nErrorMax) {
    err_.Init(sResourceModule, nErrorMin, nErrorMax);
}

void CUserErrComponent::Raise(int nNumber, std::string sSource, std::string sDescription, std::string sHelpFile,
                              int nHelpContext, Variant& vMessageData) {
    // CUserErr::Raise does not return, so control leaves this method only through the error it
    // raises.
    err_.Raise(nNumber, sSource, sDescription, sHelpFile, nHelpContext, vMessageData);
}

ComPtr<IDispatch> CUserErrComponent::CopyErrorInfo(ComPtr<IDispatch> oErr) {
    // Any object will do that offers the five properties read below by name; a null one is refused
    // before anything is read.
    if (!oErr) throw ErrorRecord::objectNotSet();
    // The record is complete before err_ is touched, so a read that throws leaves the stored error
    // as it was. The reads are arguments of one call and C++ doesn't fix their order; none may
    // depend on another.
    ErrorRecord e(LateBinding::get(oErr.get(), "Number").toI4(), LateBinding::get(oErr.get(), "Source").toString(),
                  LateBinding::get(oErr.get(), "Description").toString(), LateBinding::get(oErr.get(), "HelpFile").toString(),
                  LateBinding::get(oErr.get(), "HelpContext").toI4());
    err_.CopyErrorInfo(e);
    // Returns this same component, as CUserErr::CopyErrorInfo returns its own object, so a caller
    // can go on with the result.
    return ComPtr<IDispatch>(static_cast<IDispatch*>(this));
}

// oErr is held by value and keeps its object referenced for the whole call, also while a window is
// being shown.
void CUserErrComponent::DisplayError(ComPtr<IDispatch> oErr, int& fStyle) { err_.DisplayError(oErr.get(), fStyle); }

// --- CMiscUtils ------------------------------------------------------------------------------

const DispatchTable& CMiscUtilsComponent::Table() {
    using B = DispatchBinding;
    using C = CMiscUtilsComponent;
    // No entry here uses opt, so no argument has a default. The earlier interface ids at the end
    // are listed one by one; an id added to earlierIids in the header has to be added here as
    // well.
    static const DispatchTable table(
        "CMiscUtils",
        {
            B::method<&C::SubstitutePathTokens>("SubstitutePathTokens", method(0x01), {"sPath", "oApp"}),
            B::method<&C::GetFolderPath>("GetFolderPath", method(0x05), {"lFolderIDL", "strUNCPath"}),
            B::method<&C::GetSystemMetrics>("GetSystemMetrics", method(0x07), {"nCode"}),
            B::method<&C::SystemParametersInfo>("SystemParametersInfo", method(0x08),
                                                {"uAction", "uParam", "lpvParam", "fuWinIni"}),
            B::method<&C::FormatHex>("FormatHex", method(0x11), {"sHex", "nlen"}),
            B::method<&C::LoadResources>("LoadResources", method(0x12), {"sResourceModule"}),
            B::method<&C::GetStringResource>("GetStringResource", method(0x13), {"nMessageID"}),
            B::method<&C::ExtractFilenamePart>("ExtractFilenamePart", method(0x16), {"sFilePath", "fPart"}),
            B::method<&C::GetComputerName>("GetComputerName", method(0x17)),
            B::method<&C::GetUserName>("GetUserName", method(0x18)),
        },
        {_CMiscUtils::iid, _CMiscUtils::earlierIids[0], _CMiscUtils::earlierIids[1], _CMiscUtils::earlierIids[2],
         _CMiscUtils::earlierIids[3]});
    return table;
}

HRESULT CMiscUtilsComponent::GetIDsOfNames(std::string_view name, DispId* id) {
    auto found = Table().idOfName(name);
    if (!found) return DISP_E_UNKNOWNNAME;
    *id = *found;
    return S_OK;
}

// The id is not checked here; the table alone decides what happens with one it doesn't hold, and
// its HRESULT goes back unchanged.
HRESULT CMiscUtilsComponent::Invoke(DispId id, DispatchKind kind, std::span<Variant> args, Variant* result,
                                    ErrorRecord* error, std::uint32_t* argError) {
    return Table().invoke(this, id, kind, args, result, error, argError);
}

} // namespace zel
