/*
 * Builds a camera model as one COM object out of a data record and a generic camera. Questions
 * about names, zoom limits and most option lists are answered from the record through Fill or a
 * plain getter, while camera operations go through Delegate, which runs a small lambda on m_oBase.
 * Each such operation names its row in the module's table at compile time, and if the lambda
 * throws an error record, Delegate passes that row to RaiseFrom, which labels and rethrows it.
 * m_oBase is the state the delegated members share: the constructor fills it, a successful
 * Shutdown clears it, and nothing here fills it again, so a model that has been shut down must be
 * replaced by a new object.
 */
#pragma once
// The one class behind every camera model of a camera module: a model's data record gives its
// identity, names, zoom range and own option lists; every other member of FWK_Camera3 is
// handed to the object's own generic camera, kept in m_oBase from construction to a
// successful Shutdown, as the module's delegated-member table says. The USB and the serial
// module each instantiate it over a description of the module (`Module`):
//
//   using Data = ...;                    the model record: className, iid, cameraName,
//                                        cameraType, zoomMin, zoomMax and the lists
//   static constexpr auto& kMembers;     the delegated-member table (DelegatedMember.h)
//   static constexpr bool kOwnPortsAndSpeeds;  the port and speed lists are the model's own
//                                        (Data::ports, Data::speeds) rather than handed on
//   static void InitErrorObject();       points the thread's error object at the module
//   static zel::ComPtr<FWK_Camera3> NewBase(const Data&);   makes the generic camera
//   [[noreturn]] static void RaisePlain(std::string_view label, const zel::ErrorRecord&);
//   static bool PrefixesFiller(std::string_view filler);   whether a list filler puts
//                                        "<Class>.FWK_Camera3_<filler>!" in front of an error
//   static void Fill(std::string_view label, zel::ComPtr<zel::IDispatch>&, const List&);
//   static bool NoExposure(const Data&); GetExposureProps gives zeros and SetExposureProps
//                                        does nothing, neither reaching the camera
//
// Errors: a delegated member puts "<Class>.<label>" in front of the source of any error
// leaving it, through the module's error object or directly as its row says (or leaves it
// untouched); after Shutdown it fails with error 91 (object not set) through its own handler,
// and no call is made. Names, zoom range and the model's own lists answer at any time.
//
// The default interface "_<Class>" (the record's IID) is a dispatch interface with no members:
// a call by name through it finds nothing. IDispatch and FWK_Camera3 reach the camera members.

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "DelegatedMember.h"
#include "FWK_Camera3.h"
#include "automation/ComPtr.h"
#include "automation/ErrorRecord.h"
#include "com/ComObject.h"

namespace CameraModels {

// The module is a compile-time parameter, so its table, its switches and its static functions are
// bound without virtual calls. The model, by contrast, is run-time data: all models of a module
// share one instantiation and differ in the record given to the constructor.
template <class Module>
class CModelFrame : public zel::ComObject<CModelFrame<Module>, FWKCam2::FWK_Camera3> {
public:
    using Data = typename Module::Data;
    using FWK_Camera3 = FWKCam2::FWK_Camera3;

    // The two construction steps, replaceable for tests: pointing the thread's error object
    // at the module's file, and making the generic camera. An error of either leaves the
    // construction unchanged, and the object is not made.
    struct Construction {
        // Left empty, the module's own InitErrorObject runs instead. The two steps are chosen
        // independently, so a test can replace one and keep the other.
        std::function<void()> initErrorObject;
        // The result is stored without a null check. A function that returns null gives an object
        // whose record answers work while its delegated members fail as if it had been shut down.
        std::function<zel::ComPtr<FWK_Camera3>()> newBase;
    };

    // The record is bound by reference and not copied, so it must outlive the object; a temporary
    // record would leave m_model dangling. The construction argument is read just while the
    // constructor runs, so a temporary will do there.
    explicit CModelFrame(const Data& model, const Construction& construction = {}) : m_model(model)
    {
        // Every construction points the thread's error object at the module again.
        if (construction.initErrorObject)
            construction.initErrorObject();
        else
            Module::InitErrorObject();
        // Made after the error object has been set up, so that an error raised while the generic
        // camera is being built already meets this module's error object and not the one another
        // module left on the thread.
        m_oBase = construction.newBase ? construction.newBase() : Module::NewBase(m_model);
    }

    const Data& Model() const { return m_model; }

    // The model's IID is known only at run time, from the record, while the base class is given
    // just FWK_Camera3 as a template argument. That is why this one identifier is compared here,
    // ahead of the general lookup.
    zel::HRESULT QueryInterface(const zel::Guid& id, void** out) override
    {
        // A null out pointer skips this branch and is left to the base class, so nothing is
        // written through it here.
        if (out != nullptr && id == m_model.iid) {
            // COM hands the caller a reference of its own with every interface pointer. It is
            // counted on the model object, because m_default has no count and passes its Release
            // back to the same place.
            this->AddRef();
            *out = static_cast<zel::IDispatch*>(&m_default);
            return zel::S_OK;
        }
        // A request for IDispatch under its own identifier also comes this way. It must not be
        // answered with m_default, since a by-name call through that pointer finds no members.
        return zel::ComObject<CModelFrame<Module>, FWK_Camera3>::QueryInterface(id, out);
    }

    // --- answered from the model's data ---
    std::string get_CameraName() override { return std::string(m_model.cameraName); }
    std::string get_CameraType() override { return std::string(m_model.cameraType); }
    // The limits describe the model and are not enforced by this class: put_Zoom hands its value
    // on without comparing it with them. The current position comes from the generic camera
    // through get_Zoom.
    std::int32_t get_ZoomMin() override { return m_model.zoomMin; }
    std::int32_t get_ZoomMax() override { return m_model.zoomMax; }
    // The text given to Fill is both the key the module's PrefixesFiller is asked about and part
    // of the error prefix. It has to stay equal to the member's name in each of these fillers, or
    // errors would carry a different source.
    void LoadComboWithApertures(zel::ComPtr<zel::IDispatch>& cmb) override { Fill("LoadComboWithApertures", cmb, m_model.apertures); }
    void LoadComboWithBias(zel::ComPtr<zel::IDispatch>& cmb) override { Fill("LoadComboWithBias", cmb, m_model.bias); }
    void LoadComboWithCaptureModes(zel::ComPtr<zel::IDispatch>& cmb) override
    {
        // The rows come from this model's record, but put_CaptureMode does not check a value
        // against them. The same holds for the other lists here that have a matching setter.
        Fill("LoadComboWithCaptureModes", cmb, m_model.captureModes);
    }
    void LoadComboWithExternalFlashModes(zel::ComPtr<zel::IDispatch>& cmb) override
    {
        Fill("LoadComboWithExternalFlashModes", cmb, m_model.externalFlashModes);
    }
    void LoadComboWithFlashModes(zel::ComPtr<zel::IDispatch>& cmb) override { Fill("LoadComboWithFlashModes", cmb, m_model.flashModes); }
    void LoadComboWithFocusModes(zel::ComPtr<zel::IDispatch>& cmb) override { Fill("LoadComboWithFocusModes", cmb, m_model.focusModes); }
    void LoadComboWithISOs(zel::ComPtr<zel::IDispatch>& cmb) override { Fill("LoadComboWithISOs", cmb, m_model.isos); }
    void LoadComboWithMeteringModes(zel::ComPtr<zel::IDispatch>& cmb) override
    {
        Fill("LoadComboWithMeteringModes", cmb, m_model.meteringModes);
    }
    void LoadComboWithProgramModes(zel::ComPtr<zel::IDispatch>& cmb) override
    {
        Fill("LoadComboWithProgramModes", cmb, m_model.programModes);
    }
    void LoadComboWithQuality(zel::ComPtr<zel::IDispatch>& cmb) override { Fill("LoadComboWithQuality", cmb, m_model.quality); }
    void LoadComboWithShutters(zel::ComPtr<zel::IDispatch>& cmb) override { Fill("LoadComboWithShutters", cmb, m_model.shutters); }
    void LoadComboWithWhiteBalance(zel::ComPtr<zel::IDispatch>& cmb) override
    {
        Fill("LoadComboWithWhiteBalance", cmb, m_model.whiteBalance);
    }
    // The model's own lists, or handed to the generic camera, as the module has it.
    void LoadComboWithPorts(zel::ComPtr<zel::IDispatch>& cmb) override;
    // Ports and speeds share one module switch, so a module cannot own one of the two lists and
    // hand the other on.
    void LoadComboWithSpeeds(zel::ComPtr<zel::IDispatch>& cmb) override;

    // --- handed to the generic camera ---
    std::int32_t get_Bias() override;
    void put_Bias(std::int32_t value) override;
    std::int32_t get_BurstMaxPics() override;
    void put_BurstMaxPics(std::int32_t value) override;
    std::string get_CameraID() override;
    void put_CameraID(const std::string& value) override;
    std::int32_t get_CameraNumber() override;
    void put_CameraNumber(std::int32_t value) override;
    std::int32_t get_CameraStatus() override;
    zel::Date get_CameraTime() override;
    void put_CameraTime(zel::Date value) override;
    std::int32_t get_CameraTimeout() override;
    void put_CameraTimeout(std::int32_t value) override;
    std::int32_t get_CameraTimeoutHost() override;
    void put_CameraTimeoutHost(std::int32_t value) override;
    std::int32_t get_CameraTimeoutLCD() override;
    void put_CameraTimeoutLCD(std::int32_t value) override;
    FWKCam2::FWK_CaptureMode3 get_CaptureMode() override;
    void put_CaptureMode(FWKCam2::FWK_CaptureMode3 value) override;
    std::int32_t CapturePic(std::int32_t nResolution) override;
    bool CheckForCamera(std::int32_t nPort, std::int32_t nSpeed) override;
    void DeletePic(std::int32_t nPicNum) override;
    zel::Variant DownloadPic(std::int32_t nPicNumber) override;
    zel::Variant EnumerateCameras() override;
    std::int32_t get_ExternalFlashMode() override;
    void put_ExternalFlashMode(std::int32_t value) override;
    std::string get_FileName(std::int32_t nPicNum) override;
    std::int32_t get_FlashMode() override;
    void put_FlashMode(std::int32_t value) override;
    std::int32_t get_FocalLength() override;
    void put_FocalLength(std::int32_t& value) override;
    FWKCam2::FWK_FocusMode3 get_FocusMode() override;
    void put_FocusMode(FWKCam2::FWK_FocusMode3 value) override;
    void GetExposureProps(std::int32_t& nMode, double& nAperture, double& nShutter) override;
    void GetPicProps(std::int32_t lngPicNum, std::int32_t& nMode, double& nAperture, double& nShutter) override;
    std::int32_t GetPreviewPic(bool fUseCapture, zel::Variant& nResolution) override;
    std::int32_t get_ISO() override;
    void put_ISO(std::int32_t value) override;
    std::int32_t get_LCDBrightness() override;
    void put_LCDBrightness(std::int32_t value) override;
    FWKCam2::FWK_LCDMode3 get_LCDState() override;
    void put_LCDState(FWKCam2::FWK_LCDMode3 value) override;
    std::string Init(std::int32_t nPort, std::int32_t nSpeed) override;
    std::int32_t get_MeteringMode() override;
    void put_MeteringMode(std::int32_t value) override;
    std::int32_t get_NumberOfPics() override;
    void SelectCamera(const std::string& sCameraID) override;
    void SetExposureProps(std::int32_t& fMode, double& nAperture, double& nShutter) override;
    void Shutdown() override;
    void TranslateExposureSettings(std::int32_t nMode, double nAperture, double& nShutter, std::string& sMode,
                                   std::string& sAperture, std::string& sShutter) override;
    std::int32_t get_WhiteBalance() override;
    void put_WhiteBalance(std::int32_t value) override;
    std::int32_t get_Zoom() override;
    void put_Zoom(std::int32_t& value) override;
    std::int32_t get_BatteryStatus() override;
    std::int32_t get_RemainingPics() override;
    bool get_PicTakenElsewhere(std::int32_t nPicNum) override;
    void GetCameraDefaults(std::int32_t& nExposureProgram, double& nAperture, double& nShutter, double& nBias,
                           std::int32_t& nCaptureMode, std::int32_t& nExternalFlashMode, std::int32_t& nFlashMode,
                           std::int32_t& nFocusPosition, std::int32_t& nFocusMode, std::int32_t& nISO,
                           std::int32_t& nMeteringMode, std::int32_t& nWhiteBalance,
                           std::int32_t& nZoomPosition) override;

private:
    // The default interface: IDispatch without members, counted with the object.
    class DefaultInterface : public zel::IDispatch {
    public:
        // Runs while the owner is still being constructed, so it may do no more than bind the
        // reference; calling into the owner at this point would meet members not yet initialised.
        explicit DefaultInterface(CModelFrame& owner) : m_owner(owner) {}
        // Asking goes back to the owner so that both interface pointers give the same answers. COM
        // relies on this for identity: a request for IUnknown must yield one and the same pointer
        // whichever interface it is made through.
        zel::HRESULT QueryInterface(const zel::Guid& id, void** out) override { return m_owner.QueryInterface(id, out); }
        // Counting on the owner means that a caller holding nothing but this interface still keeps
        // the whole model object, and with it this member, alive.
        std::uint32_t AddRef() override { return m_owner.AddRef(); }
        std::uint32_t Release() override { return m_owner.Release(); }
        zel::HRESULT GetIDsOfNames(std::string_view, zel::DispId* id) override
        {
            // A caller may pass no place for the id. Where there is one it is set to the unknown
            // marker, so that a caller who overlooks the status does not go on with a leftover
            // number.
            if (id != nullptr)
                *id = zel::DISPID_UNKNOWN;
            return zel::DISP_E_UNKNOWNNAME;
        }
        // Refuses whatever id it is given, so a number obtained elsewhere, for example from the
        // camera interface, does not reach a camera member either. The result and the error record
        // are left as they were.
        zel::HRESULT Invoke(zel::DispId, zel::DispatchKind, std::span<zel::Variant>, zel::Variant*, zel::ErrorRecord*,
                            std::uint32_t*) override
        {
            return zel::DISP_E_MEMBERNOTFOUND;
        }

    private:
        // A plain reference, not a counted one. The owner contains this object, so a counted
        // pointer back would keep the owner's count above zero for good and it would not be
        // destroyed.
        CModelFrame& m_owner;
    };

    // Every path must end in a throw: Delegate's catch block has no return value to give and
    // relies on this. Of the table row it reads the label and the route; the passing column is not
    // consulted in this class, so each member's body has to match its row by hand.
    [[noreturn]] void RaiseFrom(std::size_t row, const zel::ErrorRecord& err) const
    {
        // The index comes from DelegatedRow, which is evaluated at compile time and yields
        // existing rows only, so no range check is needed.
        const DelegatedMember& member = Module::kMembers[row];
        // With a class named Demo and a row label of Abc! the text is Demo.Abc!, the exclamation
        // mark being part of the row's label.
        const std::string label = std::string(m_model.className) + "." + std::string(member.label);
        // Leaves before the label is used: the error goes out with its source as it came, even
        // when it is the one for a released camera.
        if (member.route == Route::None)
            throw err;
        // The label and the error travel separately here, because the module does the joining.
        // RaisePlain must not return; otherwise the error would run on into the direct route
        // below.
        if (member.route == Route::ErrorObject)
            Module::RaisePlain(label, err);
        // Works on a copy because the caught record is const. Just the source changes: a source of
        // Lib under the label Demo.Abc! leaves as Demo.Abc!Lib, with the number and description as
        // they were.
        zel::ErrorRecord direct = err;
        direct.setSource(label + err.source());
        throw direct;
    }

    // Runs call on the generic camera as the delegated member of that row; an error (also the
    // one for a released generic camera) leaves through the row's handler.
    template <class F>
    decltype(auto) Delegate(std::size_t row, F&& call)
    {
        // The null check sits inside the try block on purpose, so that the error for a released
        // camera is labelled and routed like one raised by the camera itself. Other exception
        // types, such as std::bad_alloc, are not caught and pass through without a label.
        try {
            if (!m_oBase)
                throw zel::ErrorRecord::objectNotSet();
            // The return type follows the lambda: setters give void and getters a value. A lambda
            // without a declared return type returns by value, so no reference into the generic
            // camera gets out this way.
            return call(*m_oBase);
        } catch (const zel::ErrorRecord& e) {
            RaiseFrom(row, e);
        }
    }

    // A list filler of the model's own: "<Class>.FWK_Camera3_<filler>!" in front of an error,
    // where the module's fillers put it.
    template <class List>
    void Fill(std::string_view filler, zel::ComPtr<zel::IDispatch>& cmb, const List& rows) const
    {
        // For a class named Demo and the filler LoadComboWithISOs the prefix is
        // Demo.FWK_Camera3_LoadComboWithISOs! when the module asks for one. Neither m_oBase nor
        // the member table is involved, which is why Shutdown has no effect on these lists.
        Module::Fill(Module::PrefixesFiller(filler)
                         ? std::string(m_model.className) + ".FWK_Camera3_" + std::string(filler) + "!"
                         : std::string(),
                     cmb, rows);
    }

    // Not owned. The class factory passes in a record that the module's model table points to, and
    // any other creator must keep its record alive just as long.
    const Data& m_model;
    // Part of the object rather than allocated separately, so handing out the default interface
    // cannot fail for lack of memory.
    DefaultInterface m_default{*this};
    // Null means released, and Delegate tests it before each call. Code that uses it outside
    // Delegate would need its own test.
    zel::ComPtr<FWK_Camera3> m_oBase;
};

using zel::DispatchKind;

// --- handed to the generic camera ---

#define CAMERA_MODEL_ROW(member, kind) DelegatedRow(Module::kMembers, #member, DispatchKind::kind)

// The branch not chosen is discarded at instantiation. A module with its own lists therefore needs
// no table row for this member, and a module that hands it on needs no ports list in its records.
template <class Module>
void CModelFrame<Module>::LoadComboWithPorts(zel::ComPtr<zel::IDispatch>& cmb)
{
    if constexpr (Module::kOwnPortsAndSpeeds)
        Fill("LoadComboWithPorts", cmb, m_model.ports);
    else
        Delegate(CAMERA_MODEL_ROW(LoadComboWithPorts, Method), [&](FWKCam2::FWK_Camera3& b) { b.LoadComboWithPorts(cmb); });
}
// Follows the same switch as the ports. When handed on, cmb is the caller's own pointer, not a
// copy, so a change the generic camera makes to it is seen by the caller.
template <class Module>
void CModelFrame<Module>::LoadComboWithSpeeds(zel::ComPtr<zel::IDispatch>& cmb)
{
    if constexpr (Module::kOwnPortsAndSpeeds)
        Fill("LoadComboWithSpeeds", cmb, m_model.speeds);
    else
        Delegate(CAMERA_MODEL_ROW(LoadComboWithSpeeds, Method), [&](FWKCam2::FWK_Camera3& b) { b.LoadComboWithSpeeds(cmb); });
}

// The macro turns the member's name into text and looks up its row while compiling. A missing row
// stops the build, but a row that exists and belongs to another member does not: the call would
// work and its errors would carry the wrong label. Keep the row and the lambda in step when
// copying one of these bodies.
template <class Module>
std::int32_t CModelFrame<Module>::get_Bias() { return Delegate(CAMERA_MODEL_ROW(Bias, Get), [&](FWKCam2::FWK_Camera3& b) { return b.get_Bias(); }); }
// Getter and setter share the name Bias and differ in the kind, so each has its own row and may
// have its own label and route.
template <class Module>
void CModelFrame<Module>::put_Bias(std::int32_t value) { Delegate(CAMERA_MODEL_ROW(Bias, Let), [&](FWKCam2::FWK_Camera3& b) { b.put_Bias(value); }); }
template <class Module>
std::int32_t CModelFrame<Module>::get_BurstMaxPics()
{
    return Delegate(CAMERA_MODEL_ROW(BurstMaxPics, Get), [&](FWKCam2::FWK_Camera3& b) { return b.get_BurstMaxPics(); });
}
template <class Module>
void CModelFrame<Module>::put_BurstMaxPics(std::int32_t value)
{
    Delegate(CAMERA_MODEL_ROW(BurstMaxPics, Let), [&](FWKCam2::FWK_Camera3& b) { b.put_BurstMaxPics(value); });
}
// Unlike the name and type of the camera, this text is not in the record, so it cannot be read
// once the generic camera has been released.
template <class Module>
std::string CModelFrame<Module>::get_CameraID()
{
    return Delegate(CAMERA_MODEL_ROW(CameraID, Get), [&](FWKCam2::FWK_Camera3& b) { return b.get_CameraID(); });
}
template <class Module>
void CModelFrame<Module>::put_CameraID(const std::string& value)
{
    Delegate(CAMERA_MODEL_ROW(CameraID, Let), [&](FWKCam2::FWK_Camera3& b) { b.put_CameraID(value); });
}
template <class Module>
std::int32_t CModelFrame<Module>::get_CameraNumber()
{
    return Delegate(CAMERA_MODEL_ROW(CameraNumber, Get), [&](FWKCam2::FWK_Camera3& b) { return b.get_CameraNumber(); });
}
template <class Module>
void CModelFrame<Module>::put_CameraNumber(std::int32_t value)
{
    Delegate(CAMERA_MODEL_ROW(CameraNumber, Let), [&](FWKCam2::FWK_Camera3& b) { b.put_CameraNumber(value); });
}
template <class Module>
std::int32_t CModelFrame<Module>::get_CameraStatus()
{
    return Delegate(CAMERA_MODEL_ROW(CameraStatus, Get), [&](FWKCam2::FWK_Camera3& b) { return b.get_CameraStatus(); });
}
template <class Module>
zel::Date CModelFrame<Module>::get_CameraTime()
{
    return Delegate(CAMERA_MODEL_ROW(CameraTime, Get), [&](FWKCam2::FWK_Camera3& b) { return b.get_CameraTime(); });
}
template <class Module>
void CModelFrame<Module>::put_CameraTime(zel::Date value)
{
    Delegate(CAMERA_MODEL_ROW(CameraTime, Let), [&](FWKCam2::FWK_Camera3& b) { b.put_CameraTime(value); });
}
template <class Module>
std::int32_t CModelFrame<Module>::get_CameraTimeout()
{
    return Delegate(CAMERA_MODEL_ROW(CameraTimeout, Get), [&](FWKCam2::FWK_Camera3& b) { return b.get_CameraTimeout(); });
}
template <class Module>
void CModelFrame<Module>::put_CameraTimeout(std::int32_t value)
{
    Delegate(CAMERA_MODEL_ROW(CameraTimeout, Let), [&](FWKCam2::FWK_Camera3& b) { b.put_CameraTimeout(value); });
}
template <class Module>
std::int32_t CModelFrame<Module>::get_CameraTimeoutHost()
{
    return Delegate(CAMERA_MODEL_ROW(CameraTimeoutHost, Get), [&](FWKCam2::FWK_Camera3& b) { return b.get_CameraTimeoutHost(); });
}
template <class Module>
void CModelFrame<Module>::put_CameraTimeoutHost(std::int32_t value)
{
    Delegate(CAMERA_MODEL_ROW(CameraTimeoutHost, Let), [&](FWKCam2::FWK_Camera3& b) { b.put_CameraTimeoutHost(value); });
}
template <class Module>
std::int32_t CModelFrame<Module>::get_CameraTimeoutLCD()
{
    return Delegate(CAMERA_MODEL_ROW(CameraTimeoutLCD, Get), [&](FWKCam2::FWK_Camera3& b) { return b.get_CameraTimeoutLCD(); });
}
template <class Module>
void CModelFrame<Module>::put_CameraTimeoutLCD(std::int32_t value)
{
    Delegate(CAMERA_MODEL_ROW(CameraTimeoutLCD, Let), [&](FWKCam2::FWK_Camera3& b) { b.put_CameraTimeoutLCD(value); });
}
template <class Module>
FWKCam2::FWK_CaptureMode3 CModelFrame<Module>::get_CaptureMode()
{
    return Delegate(CAMERA_MODEL_ROW(CaptureMode, Get), [&](FWKCam2::FWK_Camera3& b) { return b.get_CaptureMode(); });
}
// The value goes on unchecked; whether it suits the model is left to the generic camera, whose
// refusal comes back as a labelled error.
template <class Module>
void CModelFrame<Module>::put_CaptureMode(FWKCam2::FWK_CaptureMode3 value)
{
    Delegate(CAMERA_MODEL_ROW(CaptureMode, Let), [&](FWKCam2::FWK_Camera3& b) { b.put_CaptureMode(value); });
}
template <class Module>
std::int32_t CModelFrame<Module>::CapturePic(std::int32_t nResolution)
{
    return Delegate(CAMERA_MODEL_ROW(CapturePic, Method), [&](FWKCam2::FWK_Camera3& b) { return b.CapturePic(nResolution); });
}
// A result of false is an ordinary answer and is returned as such. Failures take the other way
// out, as an error through the row's handler, so a caller has to be ready for both.
template <class Module>
bool CModelFrame<Module>::CheckForCamera(std::int32_t nPort, std::int32_t nSpeed)
{
    return Delegate(CAMERA_MODEL_ROW(CheckForCamera, Method), [&](FWKCam2::FWK_Camera3& b) { return b.CheckForCamera(nPort, nSpeed); });
}
template <class Module>
void CModelFrame<Module>::DeletePic(std::int32_t nPicNum)
{
    Delegate(CAMERA_MODEL_ROW(DeletePic, Method), [&](FWKCam2::FWK_Camera3& b) { b.DeletePic(nPicNum); });
}
template <class Module>
zel::Variant CModelFrame<Module>::DownloadPic(std::int32_t nPicNumber)
{
    return Delegate(CAMERA_MODEL_ROW(DownloadPic, Method), [&](FWKCam2::FWK_Camera3& b) { return b.DownloadPic(nPicNumber); });
}
// The generic camera's answer is returned whole; it is not narrowed down to the model this object
// stands for.
template <class Module>
zel::Variant CModelFrame<Module>::EnumerateCameras()
{
    return Delegate(CAMERA_MODEL_ROW(EnumerateCameras, Method), [&](FWKCam2::FWK_Camera3& b) { return b.EnumerateCameras(); });
}
template <class Module>
std::int32_t CModelFrame<Module>::get_ExternalFlashMode()
{
    return Delegate(CAMERA_MODEL_ROW(ExternalFlashMode, Get), [&](FWKCam2::FWK_Camera3& b) { return b.get_ExternalFlashMode(); });
}
template <class Module>
void CModelFrame<Module>::put_ExternalFlashMode(std::int32_t value)
{
    Delegate(CAMERA_MODEL_ROW(ExternalFlashMode, Let), [&](FWKCam2::FWK_Camera3& b) { b.put_ExternalFlashMode(value); });
}
// Takes an argument yet is a property, so its row is looked up as Get. Looking it up as Method
// would need a row of that kind.
template <class Module>
std::string CModelFrame<Module>::get_FileName(std::int32_t nPicNum)
{
    return Delegate(CAMERA_MODEL_ROW(FileName, Get), [&](FWKCam2::FWK_Camera3& b) { return b.get_FileName(nPicNum); });
}
template <class Module>
std::int32_t CModelFrame<Module>::get_FlashMode()
{
    return Delegate(CAMERA_MODEL_ROW(FlashMode, Get), [&](FWKCam2::FWK_Camera3& b) { return b.get_FlashMode(); });
}
template <class Module>
void CModelFrame<Module>::put_FlashMode(std::int32_t value)
{
    Delegate(CAMERA_MODEL_ROW(FlashMode, Let), [&](FWKCam2::FWK_Camera3& b) { b.put_FlashMode(value); });
}
template <class Module>
std::int32_t CModelFrame<Module>::get_FocalLength()
{
    return Delegate(CAMERA_MODEL_ROW(FocalLength, Get), [&](FWKCam2::FWK_Camera3& b) { return b.get_FocalLength(); });
}
// The interface passes this value by reference, so without a precaution the generic camera could
// change the caller's variable.
template <class Module>
void CModelFrame<Module>::put_FocalLength(std::int32_t& value)
{
    Delegate(CAMERA_MODEL_ROW(FocalLength, Let), [&](FWKCam2::FWK_Camera3& b) {
        // The copy takes any change. If the caller passes 50 and the generic camera writes 48 into
        // its argument, the caller's variable still holds 50.
        std::int32_t copy = value;
        b.put_FocalLength(copy);
    });
}
template <class Module>
FWKCam2::FWK_FocusMode3 CModelFrame<Module>::get_FocusMode()
{
    return Delegate(CAMERA_MODEL_ROW(FocusMode, Get), [&](FWKCam2::FWK_Camera3& b) { return b.get_FocusMode(); });
}
template <class Module>
void CModelFrame<Module>::put_FocusMode(FWKCam2::FWK_FocusMode3 value)
{
    Delegate(CAMERA_MODEL_ROW(FocusMode, Let), [&](FWKCam2::FWK_Camera3& b) { b.put_FocusMode(value); });
}
template <class Module>
void CModelFrame<Module>::GetExposureProps(std::int32_t& nMode, double& nAperture, double& nShutter)
{
    // Tested ahead of Delegate, so for such a model the zeros are also given after Shutdown, where
    // other models get the error for a released camera.
    if (Module::NoExposure(m_model)) {
        nMode = 0;
        nAperture = 0.0;
        nShutter = 0.0;
        return;
    }
    // The arguments are the caller's own variables. Values the generic camera has written before
    // failing stay there, so after an error they should not be relied on.
    Delegate(CAMERA_MODEL_ROW(GetExposureProps, Method),
             [&](FWKCam2::FWK_Camera3& b) { b.GetExposureProps(nMode, nAperture, nShutter); });
}
// Asks about a stored picture and is not subject to the NoExposure test, so a model without
// exposure control still passes this call to the generic camera.
template <class Module>
void CModelFrame<Module>::GetPicProps(std::int32_t lngPicNum, std::int32_t& nMode, double& nAperture, double& nShutter)
{
    Delegate(CAMERA_MODEL_ROW(GetPicProps, Method),
             [&](FWKCam2::FWK_Camera3& b) { b.GetPicProps(lngPicNum, nMode, nAperture, nShutter); });
}
// nResolution is the caller's own variant, so it may come back changed, in contrast to the zoom
// and focal length setters.
template <class Module>
std::int32_t CModelFrame<Module>::GetPreviewPic(bool fUseCapture, zel::Variant& nResolution)
{
    return Delegate(CAMERA_MODEL_ROW(GetPreviewPic, Method),
                    [&](FWKCam2::FWK_Camera3& b) { return b.GetPreviewPic(fUseCapture, nResolution); });
}
template <class Module>
std::int32_t CModelFrame<Module>::get_ISO() { return Delegate(CAMERA_MODEL_ROW(ISO, Get), [&](FWKCam2::FWK_Camera3& b) { return b.get_ISO(); }); }
template <class Module>
void CModelFrame<Module>::put_ISO(std::int32_t value) { Delegate(CAMERA_MODEL_ROW(ISO, Let), [&](FWKCam2::FWK_Camera3& b) { b.put_ISO(value); }); }
template <class Module>
std::int32_t CModelFrame<Module>::get_LCDBrightness()
{
    return Delegate(CAMERA_MODEL_ROW(LCDBrightness, Get), [&](FWKCam2::FWK_Camera3& b) { return b.get_LCDBrightness(); });
}
template <class Module>
void CModelFrame<Module>::put_LCDBrightness(std::int32_t value)
{
    Delegate(CAMERA_MODEL_ROW(LCDBrightness, Let), [&](FWKCam2::FWK_Camera3& b) { b.put_LCDBrightness(value); });
}
template <class Module>
FWKCam2::FWK_LCDMode3 CModelFrame<Module>::get_LCDState()
{
    return Delegate(CAMERA_MODEL_ROW(LCDState, Get), [&](FWKCam2::FWK_Camera3& b) { return b.get_LCDState(); });
}
template <class Module>
void CModelFrame<Module>::put_LCDState(FWKCam2::FWK_LCDMode3 value)
{
    Delegate(CAMERA_MODEL_ROW(LCDState, Let), [&](FWKCam2::FWK_Camera3& b) { b.put_LCDState(value); });
}
// The lambda has no return statement, so the text from the generic camera's Init is dropped. It
// also does not bring back a released camera: after Shutdown this call fails like the others.
template <class Module>
std::string CModelFrame<Module>::Init(std::int32_t nPort, std::int32_t nSpeed)
{
    Delegate(CAMERA_MODEL_ROW(Init, Method), [&](FWKCam2::FWK_Camera3& b) { b.Init(nPort, nSpeed); });
    // Reached on success only, since a failure leaves Delegate as an error. The returned text
    // therefore says nothing about the outcome.
    return {};
}
template <class Module>
std::int32_t CModelFrame<Module>::get_MeteringMode()
{
    return Delegate(CAMERA_MODEL_ROW(MeteringMode, Get), [&](FWKCam2::FWK_Camera3& b) { return b.get_MeteringMode(); });
}
template <class Module>
void CModelFrame<Module>::put_MeteringMode(std::int32_t value)
{
    Delegate(CAMERA_MODEL_ROW(MeteringMode, Let), [&](FWKCam2::FWK_Camera3& b) { b.put_MeteringMode(value); });
}
template <class Module>
std::int32_t CModelFrame<Module>::get_NumberOfPics()
{
    return Delegate(CAMERA_MODEL_ROW(NumberOfPics, Get), [&](FWKCam2::FWK_Camera3& b) { return b.get_NumberOfPics(); });
}
template <class Module>
void CModelFrame<Module>::SelectCamera(const std::string& sCameraID)
{
    Delegate(CAMERA_MODEL_ROW(SelectCamera, Method), [&](FWKCam2::FWK_Camera3& b) { b.SelectCamera(sCameraID); });
}
template <class Module>
void CModelFrame<Module>::SetExposureProps(std::int32_t& fMode, double& nAperture, double& nShutter)
{
    // Returns without an error and leaves the arguments as they are, so the caller cannot tell
    // that nothing was set. As in GetExposureProps, this comes before the check for a released
    // camera.
    if (Module::NoExposure(m_model))
        return;
    Delegate(CAMERA_MODEL_ROW(SetExposureProps, Method),
             [&](FWKCam2::FWK_Camera3& b) { b.SetExposureProps(fMode, nAperture, nShutter); });
}
// A second call after a successful one does not pass quietly: m_oBase is null by then, and the
// error for an unset object leaves through this member's row.
template <class Module>
void CModelFrame<Module>::Shutdown()
{
    Delegate(CAMERA_MODEL_ROW(Shutdown, Method), [&](FWKCam2::FWK_Camera3& b) {
        // Has to come before the pointer is cleared. If it throws, m_oBase is still set, so the
        // other members go on working and Shutdown can be tried again.
        b.Shutdown();
        // Must stay the last statement: b refers to the object being let go here, which may be
        // destroyed if this was its last reference.
        m_oBase = nullptr;
    });
}
// The aperture comes by value while the shutter and the three texts are the caller's own
// variables, so those four can be changed. NoExposure plays no part here.
template <class Module>
void CModelFrame<Module>::TranslateExposureSettings(std::int32_t nMode, double nAperture, double& nShutter, std::string& sMode,
                                       std::string& sAperture, std::string& sShutter)
{
    Delegate(CAMERA_MODEL_ROW(TranslateExposureSettings, Method), [&](FWKCam2::FWK_Camera3& b) {
        b.TranslateExposureSettings(nMode, nAperture, nShutter, sMode, sAperture, sShutter);
    });
}
template <class Module>
std::int32_t CModelFrame<Module>::get_WhiteBalance()
{
    return Delegate(CAMERA_MODEL_ROW(WhiteBalance, Get), [&](FWKCam2::FWK_Camera3& b) { return b.get_WhiteBalance(); });
}
template <class Module>
void CModelFrame<Module>::put_WhiteBalance(std::int32_t value)
{
    Delegate(CAMERA_MODEL_ROW(WhiteBalance, Let), [&](FWKCam2::FWK_Camera3& b) { b.put_WhiteBalance(value); });
}
template <class Module>
std::int32_t CModelFrame<Module>::get_Zoom() { return Delegate(CAMERA_MODEL_ROW(Zoom, Get), [&](FWKCam2::FWK_Camera3& b) { return b.get_Zoom(); }); }
// Same protection as in put_FocalLength. The value is not clamped either: with a record's zoomMax
// of 3, a request for 9 reaches the generic camera as 9.
template <class Module>
void CModelFrame<Module>::put_Zoom(std::int32_t& value)
{
    Delegate(CAMERA_MODEL_ROW(Zoom, Let), [&](FWKCam2::FWK_Camera3& b) {
        // Taken inside the lambda, after Delegate has found the camera present; the caller's
        // variable is read and not written.
        std::int32_t copy = value;
        b.put_Zoom(copy);
    });
}
template <class Module>
std::int32_t CModelFrame<Module>::get_BatteryStatus()
{
    return Delegate(CAMERA_MODEL_ROW(BatteryStatus, Get), [&](FWKCam2::FWK_Camera3& b) { return b.get_BatteryStatus(); });
}
template <class Module>
std::int32_t CModelFrame<Module>::get_RemainingPics()
{
    return Delegate(CAMERA_MODEL_ROW(RemainingPics, Get), [&](FWKCam2::FWK_Camera3& b) { return b.get_RemainingPics(); });
}
// Another property with an argument, so its row is of the kind Get, as for the file name.
template <class Module>
bool CModelFrame<Module>::get_PicTakenElsewhere(std::int32_t nPicNum)
{
    return Delegate(CAMERA_MODEL_ROW(PicTakenElsewhere, Get),
                    [&](FWKCam2::FWK_Camera3& b) { return b.get_PicTakenElsewhere(nPicNum); });
}

// All thirteen values come from the generic camera, none from the record, even for a model where
// NoExposure holds. The bias is a double here, though get_Bias gives a whole number.
template <class Module>
void CModelFrame<Module>::GetCameraDefaults(std::int32_t& nExposureProgram, double& nAperture, double& nShutter, double& nBias,
                               std::int32_t& nCaptureMode, std::int32_t& nExternalFlashMode, std::int32_t& nFlashMode,
                               std::int32_t& nFocusPosition, std::int32_t& nFocusMode, std::int32_t& nISO,
                               std::int32_t& nMeteringMode, std::int32_t& nWhiteBalance, std::int32_t& nZoomPosition)
{
    Delegate(CAMERA_MODEL_ROW(GetCameraDefaults, Method), [&](FWKCam2::FWK_Camera3& b) {
        // Ten of the arguments are 32-bit integers and three are doubles, so two of the same type
        // swapped in this list would still compile and would quietly exchange their values. Keep
        // the order equal to the declaration.
        b.GetCameraDefaults(nExposureProgram, nAperture, nShutter, nBias, nCaptureMode, nExternalFlashMode, nFlashMode,
                            nFocusPosition, nFocusMode, nISO, nMeteringMode, nWhiteBalance, nZoomPosition);
    });
}

#undef CAMERA_MODEL_ROW

}  // namespace CameraModels
