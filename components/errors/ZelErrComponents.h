/*
 * Declares for each of the two classes an interface with its published ids and a component that
 * holds the C++ object and forwards to it. A late-bound call enters through Invoke, finds its
 * entry in the class's static table and ends in one of the small forwarding members. A client in
 * the same process can call Object() instead and work on the same C++ object, so both ways share
 * its state. The reference it gets is good only while the component lives, so the client must keep
 * its interface pointer as long as it uses the object.
 */
#pragma once
// The component face of ZelErr: the creatable classes CUserErr and CMiscUtils of the type
// library ZelErr2, reached by class id or ProgID and called late-bound through their
// default interfaces _CUserErr and _CMiscUtils. Members that take a window (localising,
// positions, metrics) are for clients in the same process and are called on the C++
// objects, which Object() hands out.
#include "CMiscUtils.h"
#include "CUserErr.h"

#include "automation/DispatchTable.h"
#include "automation/Guid.h"
#include "automation/IDispatch.h"
#include "com/ComObject.h"

#include <cstdint>
#include <string>

namespace zel {

namespace zelerr {
// Clients and registrations refer to the classes by these ids and ProgIDs, so a changed value cuts
// them off. As constexpr variables the ids are parsed while compiling, not at run time.
inline constexpr Guid kLibraryId = Guid::parse("{4CD462AA-6470-4ACE-87D1-8F5E4A8564C3}");
inline constexpr Guid kCUserErrClassId = Guid::parse("{573861AD-9C6B-41E3-A79E-93FD1D2CA990}");
inline constexpr Guid kCMiscUtilsClassId = Guid::parse("{612B9074-C04E-4390-94CE-0B6FEE790DCC}");
inline constexpr const char* kCUserErrProgId = "ZelErr.CUserErr";
inline constexpr const char* kCMiscUtilsProgId = "ZelErr.CMiscUtils";
} // namespace zelerr

// What a client sees of the error component: the dispatch calls plus Object(). The type library
// describes it from CUserErrComponent's table under iid, and the earlier id as a hidden alias of
// it.
class _CUserErr : public IDispatch {
public:
    static constexpr Guid iid = Guid::parse("{F0618BFE-F8B5-4BBC-9CFF-0160F71F344F}");
    static constexpr Guid earlierIids[] = {Guid::parse("{258A926F-255F-4E94-8616-D6A913829450}")};
    using Base = IDispatch;
    // The error object behind the interface, for clients in the same process.
    virtual CUserErr& Object() = 0;
};

class _CMiscUtils : public IDispatch {
public:
    static constexpr Guid iid = Guid::parse("{99838069-2E2A-4130-BCFD-45AFBD886D4E}");
    // The order counts: the server names the aliases by position, so the first id becomes
    // _CMiscUtils___v0 and the fourth _CMiscUtils___v3. Add a new one at the end, or the existing
    // names move to other ids.
    static constexpr Guid earlierIids[] = {
        Guid::parse("{AE81CDF6-D13F-4557-8DAD-D12EC6538D41}"),
        Guid::parse("{9C909BAB-10E0-49D6-8BDB-E5A79473F1F2}"),
        Guid::parse("{B94A9921-41AD-43D2-9503-D3E52C10E2E4}"),
        Guid::parse("{4E432DFF-D0FB-4DC7-82A4-1262DC617E54}"),
    };
    using Base = IDispatch;
    virtual CMiscUtils& Object() = 0;
};

// Each component has a CUserErr of its own, so the Init range, stored error and log of one are not
// seen by another.
class CUserErrComponent : public ComObject<CUserErrComponent, _CUserErr> {
public:
    CUserErr& Object() override { return err_; }
    HRESULT GetIDsOfNames(std::string_view name, DispId* id) override;
    HRESULT Invoke(DispId id, DispatchKind kind, std::span<Variant> args, Variant* result, ErrorRecord* error,
                   std::uint32_t* argError) override;
    // Hands out the address of a static table, which stays valid after the component is gone and
    // must not be deleted.
    const DispatchTable* GetTypeInfo() const override { return &Table(); }
    static const DispatchTable& Table();

    // The members as late-bound callers see them.
    void Init(std::string sResourceModule, int nErrorMin, int nErrorMax);
    // The table is built from pointers to these members, so their parameter and return types are
    // part of the binding and not a private detail. Texts are returned by value: the caller gets a
    // copy that later calls such as Clear cannot change.
    int Number() { return err_.Number(); }
    std::string Source() { return err_.Source(); }
    void SetSource(std::string s) { err_.setSource(std::move(s)); }
    std::string Description() { return err_.Description(); }
    std::string HelpFile() { return err_.HelpFile(); }
    int HelpContext() { return err_.HelpContext(); }
    std::string LogPath() { return err_.LogPath(); }
    bool IsLogOpen() { return err_.IsLogOpen(); }
    int OpenLog(std::string path) { return err_.OpenLog(path); }
    int CloseLog() { return err_.CloseLog(); }
    int FlushLog() { return err_.FlushLog(); }
    int WriteLog(std::string fn, int nError, std::string msg) { return err_.WriteLog(fn, nError, msg); }
    // Goes to the static function and uses nothing of err_, so it needs no Init first.
    int MakeErrorCode(int nCode, int fType) { return CUserErr::MakeErrorCode(nCode, fType); }
    void Raise(int nNumber, std::string sSource, std::string sDescription, std::string sHelpFile,
               int nHelpContext, Variant& vMessageData);
    std::string FormatMessage(int id, Variant data) { return err_.FormatMessage(id, data); }
    void Clear() { err_.Clear(); }
    ComPtr<IDispatch> CopyErrorInfo(ComPtr<IDispatch> oErr);
    void DisplayError(ComPtr<IDispatch> oErr, int& fStyle);
    std::string GetStringResource(int id) { return err_.GetStringResource(id); }
    bool LogErrors() { return err_.LogErrors(); }
    void SetLogErrors(bool on) { err_.setLogErrors(on); }

private:
    CUserErr err_;
};

// Built like CUserErrComponent around a CMiscUtils of its own. Several members take arguments by
// reference, so these signatures must be kept in step with those of CMiscUtils.
class CMiscUtilsComponent : public ComObject<CMiscUtilsComponent, _CMiscUtils> {
public:
    CMiscUtils& Object() override { return misc_; }
    HRESULT GetIDsOfNames(std::string_view name, DispId* id) override;
    HRESULT Invoke(DispId id, DispatchKind kind, std::span<Variant> args, Variant* result, ErrorRecord* error,
                   std::uint32_t* argError) override;
    const DispatchTable* GetTypeInfo() const override { return &Table(); }
    static const DispatchTable& Table();

    // The application object is only lent to misc_ as a plain pointer; the caller's ComPtr keeps
    // it alive during the call.
    std::string SubstitutePathTokens(std::string sPath, ComPtr<IDispatch>& oApp) {
        return misc_.SubstitutePathTokens(sPath, oApp.get());
    }
    // Has two results: the number it returns and the text behind strUNCPath, which is passed on by
    // reference so that misc_ can fill the caller's variable.
    int GetFolderPath(int lFolderIDL, std::string& strUNCPath) { return misc_.GetFolderPath(lFolderIDL, strUNCPath); }
    int GetSystemMetrics(int nCode) { return misc_.GetSystemMetrics(nCode); }
    // lpvParam goes on by reference, so a value written to it reaches the variant given to this
    // member.
    int SystemParametersInfo(int uAction, int uParam, Variant& lpvParam, int fuWinIni) {
        return misc_.SystemParametersInfo(uAction, uParam, lpvParam, fuWinIni);
    }
    std::string FormatHex(std::string sHex, int nlen) { return misc_.FormatHex(sHex, nlen); }
    void LoadResources(std::string path) { misc_.LoadResources(path); }
    std::string GetStringResource(int id) { return misc_.GetStringResource(id); }
    std::string ExtractFilenamePart(std::string path, int part) { return misc_.ExtractFilenamePart(path, part); }
    std::string GetComputerName() { return misc_.GetComputerName(); }
    std::string GetUserName() { return misc_.GetUserName(); }

private:
    CMiscUtils misc_;
};

} // namespace zel
