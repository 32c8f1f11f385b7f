#pragma once
// The USB camera control YarvNV: one SDK manager per object, its camera operations offered
// through IYarvNVControl by dispatch id, failures of the camera layer reported as error
// records, and the events FileProgress and CommandDone fired to the sinks connected to
// _IYarvNVControlEvents.
//
// Threads: the object belongs to the thread that created it, and every call arrives on it.
// FileProgress fires on that thread inside the data-reading members. CommandDone, the end
// of an asynchronous capture, is handed from the capture's worker to the owner's thread
// and fired there once: by the owner's event loop, or at the latest when the owner next
// calls any member.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "CYarvSdk.h"
#include "IYarvNVControl.h"
#include "YarvOwnerThreadQueue.h"
#include "automation/DispatchTable.h"
#include "automation/ErrorRecord.h"
#include "automation/Variant.h"
#include "com/ComObject.h"
#include "com/ConnectionPoint.h"
#include "com/IConnectionPointContainer.h"
#include "com/ISupportErrorInfo.h"

class YarvError;

class CYarvNVControl
    : public zel::ComObject<CYarvNVControl, IYarvNVControl, zel::IConnectionPointContainer, zel::ISupportErrorInfo> {
public:
    // HRESULT of a camera-layer error n: 0x80040000 | n.
    static constexpr zel::HRESULT kYarvFacility = zel::hresultOf(0x80040000);

    // The devices of this machine and the default registry.
    CYarvNVControl();
    // Other devices and registry (tests).
    CYarvNVControl(std::shared_ptr<YarvDeviceSource> devices, std::shared_ptr<zel::Registry> registry);
    ~CYarvNVControl() override;

    // The member table: every accessor of IYarvNVControl with its dispatch id.
    static const zel::DispatchTable& dispatchTable();

    // --- IDispatch ---
    zel::HRESULT GetIDsOfNames(std::string_view name, zel::DispId* id) override;
    zel::HRESULT Invoke(zel::DispId id, zel::DispatchKind kind, std::span<zel::Variant> args, zel::Variant* result,
                        zel::ErrorRecord* error, std::uint32_t* argError) override;
    const zel::DispatchTable* GetTypeInfo() const override { return &dispatchTable(); }
    // --- IConnectionPointContainer ---
    zel::HRESULT FindConnectionPoint(const zel::Guid& eventIid, zel::IConnectionPoint** point) override;
    // --- ISupportErrorInfo ---
    zel::HRESULT InterfaceSupportsErrorInfo(const zel::Guid& interfaceId) override;

    // The error record of a camera-layer error number, as members report it. The busy
    // error (30) says what keeps the camera busy: the layer's own detail.
    static zel::ErrorRecord ErrorOf(int number, const std::string& detail = {});
    static std::string DescriptionOf(int number, const std::string& detail = {});

    // --- members (see the member table for their dispatch ids) ---
    void InitControl(int& pnError);
    int get_PropCameraCount();
    std::string get_PropConnectCamera(int nCamNum);
    void put_PropCancel(int nCamNum, int value);
    int get_PropPicCount(int nCamNum);
    int get_PropRemainCount(int nCamNum);
    double get_PropCameraTime(int nCamNum);
    void put_PropCameraTime(int nCamNum, double value);
    std::string get_PropCameraID(int nCamNum);
    void put_PropCameraID(int nCamNum, std::string value);
    void GetCustomValue(int nCamNum, zel::Variant& pCustomValue);
    void SetCustomValue(int nCamNum, zel::Variant& pSettings);
    void GetCaptureProp(int nCamNum, zel::Variant& pSettings);
    void SetCaptureProp(int nCamNum, zel::Variant& pSettings);
    void GetCameraProp(int nCamNum, zel::Variant& pSettings);
    void GetPictureProp(int nCamNum, zel::Variant& pSettings);
    void GetPicTagProp(int nCamNum, zel::Variant& pSettings);
    void GetMemoryProp(int nCamNum, zel::Variant& pSettings);
    void GetFolderProp(int nCamNum, zel::Variant& pSettings);
    void GetExposureProp(int nCamNum, zel::Variant& pSettings);
    void SetExposureProp(int nCamNum, zel::Variant& pSettings);
    int get_UseDriveNames();
    void put_UseDriveNames(int value);
    int get_CameraReady(int nCamNum);
    int get_PropPowerSaveCamera(int nCamNum);
    void put_PropPowerSaveCamera(int nCamNum, int value);
    int get_PropPowerSaveHost(int nCamNum);
    void put_PropPowerSaveHost(int nCamNum, int value);
    int get_PropPowerSaveLCD(int nCamNum);
    void put_PropPowerSaveLCD(int nCamNum, int value);
    int get_PropTimeFormat(int nCamNum);
    void put_PropTimeFormat(int nCamNum, int value);
    int get_PropLCDBrightness(int nCamNum);
    void put_PropLCDBrightness(int nCamNum, int value);
    void put_PropCurrentPicture(int nCamNum, int value);
    int get_PropOpticalZoom(int nCamNum);
    void put_PropOpticalZoom(int nCamNum, int value);
    int get_PropElectricZoom(int nCamNum);
    void put_PropElectricZoom(int nCamNum, int value);
    int get_PropFocusMode(int nCamNum);
    void put_PropFocusMode(int nCamNum, int value);
    int get_PropFlash(int nCamNum);
    void put_PropFlash(int nCamNum, int value);
    int get_PropResolution(int nCamNum);
    void put_PropResolution(int nCamNum, int value);
    void put_PropLed(int nCamNum, int value);
    int get_PropWhiteBalance(int nCamNum);
    void put_PropWhiteBalance(int nCamNum, int value);
    int get_PropExpoBias(int nCamNum);
    void put_PropExpoBias(int nCamNum, int value);
    int get_PropMetering(int nCamNum);
    void put_PropMetering(int nCamNum, int value);
    int get_PropIsoSpeed(int nCamNum);
    void put_PropIsoSpeed(int nCamNum, int value);
    int get_PropFocusPosition(int nCamNum);
    void put_PropFocusPosition(int nCamNum, int value);
    int get_PropIndexSize(int nCamNum);
    int get_PropPicSize(int nCamNum);
    int get_PropProtect(int nCamNum);
    void put_PropProtect(int nCamNum, int value);
    std::string get_PropFileName(int nCamNum);
    int get_PropFolderCount(int nCamNum);
    void put_PropFolderNo(int nCamNum, int value);
    std::string get_PropFolderName(int nCamNum);
    void put_PropFolderName(int nCamNum, std::string value);
    void Connect(int nCamNum);
    void DisConnect(int nCamNum);
    void GetIndex(int nCamNum, int nBufferSize, zel::Variant& pIndexBuffer);
    void GetPicture(int nCamNum, int nBufferSize, zel::Variant& pPicBuffer);
    void UploadPicture(int nCamNum, int nPicSize, zel::Variant pPicBuff);
    void GetPreview(int nCamNum, int nBufferSize, zel::Variant& pPreviewBuff);
    void ErasePicture(int nCamNum);
    void EraseAll(int nCamNum);
    void EraseLast(int nCamNum);
    void Preview(int nCamNum, int bImmediate);
    void Capture(int nCamNum, int bImmediate);
    void SetLcdMode(int nCamNum, int nLcdMode);
    void SetCustomValue3(int nCamNum, int nFlashMode, int nSpotMacro, int nFocalLength, int nAperture,
                         int nExposureTime, int nExposureBias, int nFocusMode, int nWhiteBalance, int nISO, int nEZoom,
                         int nFunction, int nResolutionMode, int nProgramMode);
    void GetCustomValue3(int nCamNum, int& pnFlashMode, int& pnSpotMacro, int& pnFocalLength, int& pnAperture,
                         int& pnExposureTime, int& pnExposureBias, int& pnFocusMode, int& pnWhiteBalance, int& pnISO,
                         int& pnEZoom, int& pnFunction, int& pnResolutionMode, int& pnProgramMode);
    void GetCaptureProp3(int nCamNum, int& pnMode, int& pnContNumber, int& pnContTime, int& pnExternalFlash,
                         int& pnContMaxNumber, int& pnContMinTime);
    void SetCaptureProp3(int nCamNum, int nMode, int nContNumber, int nContTime, int nExternalFlash);
    void GetCameraProp3(int nCamNum, int& pnResolution, int& pnFlashMode, int& pnPicCount, int& pnRemainCount,
                        short& pnBatteryStatus, int& pnExtRemainCount, int& pnExtMCount);
    void GetPictureProp3(int nCamNum, int& pnPicSize, int& pnThumbnailSize, int& pnAudioSize, int& pnProtect,
                         double& pTime, int& pnMode);
    void GetPicTagProp3(int nCamNum, int& pnOrientation, int& pnExposureTimeNumerator,
                        int& pnExposureTimeDenominator, int& pnAperture, std::string& pstrDateTime, int& pnExpoBias,
                        int& pnMeteringMode, int& pnWhiteBalance, int& pnFlash, int& pnFocalLength);
    void GetMemoryProp3(int nCamNum, int& pnCardType, std::string& pstrMfg, std::string& pstrCardName,
                        int& pnMemorySize, int& pnFreeMemory);
    void GetFolderProp3(int nCamNum, std::string& pstrFolderName, int& pnFolderAttrib, double& pFolderDateTime);
    void GetExposureProp3(int nCamNum, int& pnMode, int& pnAperture, int& pnExposureTime);
    void SetExposureProp3(int nCamNum, int nMode, int nAperture, int nExposure);

    // The manager (tests inspect it).
    CYarvSdk& Sdk() { return *m_sdk; }
    std::size_t EventConnectionCount() const { return m_events.ConnectionCount(); }

private:
    // Runs a camera-layer operation; an error it raises leaves as this control's error
    // record.
    template <class F>
    auto Run(F&& operation) -> decltype(operation());
    [[noreturn]] static void Raise(const YarvError& error);
    [[noreturn]] static void Fail();  // E_FAIL without error information

    // A picture, preview or index read into the caller's array.
    void ReadBulk(int nCamNum, int nBufferSize, zel::Variant& buffer, bool index);
    // A record read into, or written from, the caller's buffer (a byte array).
    void ReadRecord(int nCamNum, zel::Variant& buffer,
                    std::size_t (CYarvSdk::*read)(std::int32_t, std::uint8_t*, std::size_t));
    void WriteRecord(int nCamNum, zel::Variant& buffer, std::uint32_t length,
                     void (CYarvSdk::*write)(std::int32_t, const std::uint8_t*));
    template <class Record>
    Record ReadRecordOf(int nCamNum, std::size_t (CYarvSdk::*read)(std::int32_t, std::uint8_t*, std::size_t));

    std::string TextOf(const char* cameraText) const;

    static void OnSdkProgress(std::int32_t cameraNumber, CYarvCameraNode* node, std::uintptr_t control);
    static void OnSdkCommandDone(std::int32_t cameraNumber, CYarvCameraNode* node, std::uintptr_t control);
    void Fire_FileProgress(std::int32_t cameraNumber, std::int32_t bytes);
    void Fire_CommandDone(std::int32_t cameraNumber);

    // Declared before the manager, so that they outlive it: the manager's destruction waits
    // for a capture worker, which may still post its completion.
    zel::ConnectionPoint m_events;
    zel::ConnectionPoint m_propertyNotify;
    YarvOwnerThreadQueue m_ownerQueue;
    std::unique_ptr<CYarvSdk> m_sdk;
};
