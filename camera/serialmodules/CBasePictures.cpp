// CBase: the members that take, show, count, read and erase pictures. Each connects, works
// and disconnects; an error disconnects the camera and goes on with the member's source text
// in front.
#include <cstdint>
#include <vector>

#include "CBase.h"
#include "TRESSELLib.h"
#include "automation/SafeArray.h"

namespace KorV2 {

using zel::ErrorRecord;
using zel::Variant;
namespace ids = TRESSELLib;

namespace {

// The largest picture the module accepts from the camera before allocating for it.
constexpr std::int64_t kLargestPicture = 256LL * 1024 * 1024;
// The tag record's elements: exposure time and f-number as numerator / denominator.
constexpr int kTagCount = 19;
// Positions in the zero-based tag array that GetPicProps builds. Element 0 and elements 5 to 18
// are not read.
constexpr int kExposureNumerator = 1, kExposureDenominator = 2, kFNumberNumerator = 3, kFNumberDenominator = 4;

// Runs one step; the control's failure 15 on it is passed over.
template <class F>
void Skip15(F&& step)
{
    try {
        step();
    } catch (const ErrorRecord& e) {
        // A skipped failure ends its step early, so a WaitForCamera that follows the refused call
        // in the same step does not run either.
        if (e.number() != kSkippedFailure)
            throw;
    }
}

// numerator / denominator as the runtime divides: 11 for a zero denominator, 6 for 0 / 0.
double Quotient(std::int32_t numerator, std::int32_t denominator)
{
    if (denominator == 0)
        throw numerator == 0 ? ErrorRecord::overflow() : ErrorRecord(11, {}, "Division by zero");
    // The cast comes before the division to keep the fraction: 1 / 125 gives 0.008, where whole
    // numbers would give 0.
    return static_cast<double>(numerator) / denominator;
}

}  // namespace

void CBase::PushPictureSettings(bool skip15)
{
    // The choice is made once for all four steps. Without skip15, the first refusal leaves the
    // method and the remaining settings are not sent.
    auto step = [skip15](auto&& f) {
        if (skip15)
            Skip15(f);
        else
            f();
    };
    // The values sent are the cached fields, not what the camera holds now. Each setting is a step
    // of its own, so a refused one does not hold back the next.
    step([&] {
        CamLet(ids::DISPID_PropExpoBias, Variant(m_dblBias));
        WaitForCamera();
    });
    step([&] {
        CamLet(ids::DISPID_PropIsoSpeed, Variant(m_lngISO));
        WaitForCamera();
    });
    step([&] {
        CamLet(ids::DISPID_PropMetering, Variant(m_lngMeteringMode));
        WaitForCamera();
    });
    step([&] {
        CamLet(ids::DISPID_PropWhiteBalance, Variant(m_lngWhiteBalance));
        WaitForCamera();
    });
}

std::int32_t CBase::CapturePic(std::int32_t nResolution)
{
    try {
        ConnectCamera();
        // ConnectCamera waits just when it opens the connection itself; this wait also covers one
        // that was already open.
        WaitForCamera();
        // The settings pushed before the picture step over the control's failure 15 (a
        // setting the camera does not have); the capture itself must succeed, or the count
        // read afterwards would name an older picture.
        Skip15([&] {
            CamMethod(ids::DISPID_SetCaptureMode, {Variant::byRef(&m_lngCaptureFlag), Variant::byRef(&m_lngBurstMaxPics),
                                                   Variant(std::int32_t{1})});
        });
        Skip15([&] {
            CamLet(ids::DISPID_PropResolution, Variant(nResolution));
            WaitForCamera();
        });
        PushPictureSettings(true);
        Skip15([&] {
            // These are the fields Init filled through GetExposure. They go by reference, so the
            // control can also write into them.
            CamMethod(ids::DISPID_SetExposure, {Variant::byRef(&m_lngProgramMode), Variant::byRef(&m_lngAperture),
                                                Variant::byRef(&m_lngShutter)});
            WaitForCamera();
        });
        CamMethod(ids::DISPID_Capture);
        WaitForCamera();
        // Read after the capture, the count includes the new picture: with 4 pictures stored
        // before, the result is 5.
        const std::int32_t count = CamGet(ids::DISPID_PropPicCount).toI4();
        DisconnectCamera();
        return count;
    } catch (const ErrorRecord& e) {
        RaiseDisconnecting("CBase.CapturePic!", e, [this] { DisconnectCamera(); });
    }
}

std::int32_t CBase::GetPreviewPic(bool fUseCapture, zel::Variant& nResolution)
{
    try {
        // This path takes no picture: it returns 0 instead of a count and leaves nResolution
        // untouched.
        if (!fUseCapture) {
            ConnectCamera();
            CamMethod(ids::DISPID_Preview);
            DisconnectCamera();
            return 0;
        }
        // The caller's variable learns the resolution used (by reference or held directly).
        auto tellCaller = [&](const Variant& v) {
            if (nResolution.isByRef())
                nResolution.store(v);
            else
                nResolution = v;
        };
        const Variant given = nResolution.deref();
        // A missing or empty argument is left alone. For -1 the caller's variable becomes 1 before
        // anything is sent, and the CamLet below reads it again, so 1 reaches the camera.
        if (!nResolution.isMissing() && !given.isEmpty() && given.toI4() == -1)
            tellCaller(Variant(std::int32_t{1}));
        ConnectCamera();
        // Kept so that the camera can be given its earlier resolution again after the picture.
        const std::int32_t previous = CamGet(ids::DISPID_PropResolution).toI4();
        WaitForCamera();
        CamLet(ids::DISPID_PropResolution, nResolution.deref());
        WaitForCamera();
        // The value is read back from the control, so the caller learns what the camera reports
        // and not merely what was asked for.
        tellCaller(Variant(CamGet(ids::DISPID_PropResolution).toI4()));
        WaitForCamera();
        // Unlike in CapturePic, a setting refused with failure 15 ends the call here with an
        // error.
        PushPictureSettings(false);
        CamMethod(ids::DISPID_Capture);
        WaitForCamera();
        const std::int32_t count = CamGet(ids::DISPID_PropPicCount).toI4();
        WaitForCamera();
        CamLet(ids::DISPID_PropResolution, Variant(previous));
        WaitForCamera();
        // No wait is needed after this, because DisconnectCamera begins with one of its own.
        CamLet(ids::DISPID_PropIsoSpeed, Variant(m_lngISO));
        DisconnectCamera();
        return count;
    } catch (const ErrorRecord& e) {
        RaiseDisconnecting("CBase.GetPreviewPic!", e, [this] { DisconnectCamera(); });
    }
}

zel::Variant CBase::DownloadPic(std::int32_t nPicNumber)
{
    try {
        ConnectCamera();
        // The picture must be selected first, since neither the size property nor GetPicture is
        // given a picture number.
        CamLet(ids::DISPID_PropCurrentPicture, Variant(nPicNumber));
        WaitForCamera();
        std::int32_t size = CamGet(ids::DISPID_PropPicSize).toI4();
        // Stays empty when the camera reports a size of 0; the caller then gets an empty value,
        // not an array without elements.
        Variant result;
        if (size != 0) {
            // A size the camera cannot mean is refused before anything is allocated.
            if (size < 0)
                throw ErrorRecord::overflow();
            // The limit is 268,435,456 bytes; a picture of exactly that size is still accepted.
            if (size > kLargestPicture)
                throw ErrorRecord(7, {}, "Out of memory");
            // The array gets its full length before the call, because the control fills it through
            // the reference.
            zel::SafeArray bytes = zel::SafeArray::fromBytes(std::vector<std::uint8_t>(static_cast<std::size_t>(size)));
            WaitForCamera();
            CamMethod(ids::DISPID_GetPicture, {Variant::byRef(&size), Variant::byRef(&bytes)});
            result = Variant(std::move(bytes));
        }
        DisconnectCamera();
        return result;
    } catch (const ErrorRecord& e) {
        RaiseDisconnecting("CBase.DownloadPic!", e, [this] { DisconnectCamera(); });
    }
}

void CBase::DeletePic(std::int32_t nPicNum)
{
    try {
        ConnectCamera();
        // ErasePicture takes no number and relies on this selection; without it, whichever picture
        // was current would be the one erased.
        CamLet(ids::DISPID_PropCurrentPicture, Variant(nPicNum));
        WaitForCamera();
        CamMethod(ids::DISPID_ErasePicture);
        DisconnectCamera();
    } catch (const ErrorRecord& e) {
        RaiseDisconnecting("CBase.DeleteCameraPic!", e, [this] { DisconnectCamera(); });
    }
}

std::string CBase::get_FileName(std::int32_t nPicNum)
{
    try {
        ConnectCamera();
        WaitForCamera();
        CamLet(ids::DISPID_PropCurrentPicture, Variant(nPicNum));
        // The file name belongs to the current picture, so the selection has to be settled before
        // it is read.
        WaitForCamera();
        std::string name = CamGet(ids::DISPID_PropFileName).toString();
        DisconnectCamera();
        return name;
    } catch (const ErrorRecord& e) {
        RaiseDisconnecting("CBase.FileName(Get)!", e, [this] { DisconnectCamera(); });
    }
}

void CBase::GetPicProps(std::int32_t lngPicNum, std::int32_t& nMode, double& nAperture, double& nShutter)
{
    try {
        zel::SafeArray tags(zel::VT_I4, 0, kTagCount);
        // The zeros decide what happens when the tag read is skipped: the first quotient is then 0
        // / 0 and the call ends with error 6 instead of returning made-up values.
        for (int i = 0; i < kTagCount; ++i)
            tags.put(i, Variant(std::int32_t{0}));
        Skip15([&] { ConnectCamera(); });
        Skip15([&] {
            CamLet(ids::DISPID_PropCurrentPicture, Variant(lngPicNum));
            WaitForCamera();
        });
        Skip15([&] { CamMethod(ids::DISPID_GetPicTagProp, {Variant::byRef(&tags)}); });
        Skip15([&] {
            std::int32_t aperture = 0, shutter = 0;
            // Just the mode is taken from here; the aperture and shutter received are dropped, as
            // those results come from the tags. If this step is skipped, nMode keeps the caller's
            // value.
            CamMethod(ids::DISPID_GetExposure, {Variant::byRef(&nMode), Variant::byRef(&aperture), Variant::byRef(&shutter)});
        });
        // Disconnecting before the arithmetic means that an error in a quotient finds the camera
        // already released, and the handler's disconnect does nothing.
        Skip15([&] { DisconnectCamera(); });
        auto tag = [&](int i) { return tags.get(i).toI4(); };
        // nShutter is assigned before the f-number is worked out, so it is already changed if the
        // second quotient fails.
        nShutter = Quotient(tag(kExposureNumerator), tag(kExposureDenominator));
        nAperture = Quotient(tag(kFNumberNumerator), tag(kFNumberDenominator));
    } catch (const ErrorRecord& e) {
        RaiseDisconnecting("CBase.GetPicProps!", e, [this] { DisconnectCamera(); });
    }
}

std::int32_t CBase::get_NumberOfPics()
{
    try {
        ConnectCamera();
        // The same property CapturePic returns, read without taking a picture.
        const std::int32_t count = CamGet(ids::DISPID_PropPicCount).toI4();
        DisconnectCamera();
        return count;
    } catch (const ErrorRecord& e) {
        RaiseDisconnecting("CBase.NumberofPics(Get)!", e, [this] { DisconnectCamera(); });
    }
}

CBase::CameraStatusRecord CBase::ReadCameraStatus()
{
    // All five values start at 0, and the control writes them through the references. Errors are
    // not caught here: each caller adds its own source text and disconnects.
    CameraStatusRecord r{};
    ConnectCamera();
    CamMethod(ids::DISPID_GetCameraStatus, {Variant::byRef(&r.first), Variant::byRef(&r.second), Variant::byRef(&r.third),
                                            Variant::byRef(&r.remaining), Variant::byRef(&r.battery)});
    DisconnectCamera();
    return r;
}

std::int32_t CBase::get_RemainingPics()
{
    try {
        return ReadCameraStatus().remaining;
    } catch (const ErrorRecord& e) {
        RaiseDisconnecting("CBase.RemainingPics(Get)!", e, [this] { DisconnectCamera(); });
    }
}

std::int32_t CBase::get_BatteryStatus()
{
    try {
        // Every call opens a connection of its own, so asking for the remaining pictures and the
        // battery connects twice.
        return ReadCameraStatus().battery;
    } catch (const ErrorRecord& e) {
        RaiseDisconnecting("CBase.BatteryStatus(Get)!", e, [this] { DisconnectCamera(); });
    }
}

}  // namespace KorV2
