#pragma once
// The video control Lumawatch (class Lumawatch of LUMAWATCHLib): shows a capture driver's
// video in a capture window inside its own window, saves snapshots as bitmap files, and is
// called late-bound through _DLumawatch by dispatch id; events go to the sinks connected to
// _DLumawatchEvents; windows site it through IContainedControl.
//
// Stream states: not connected; connected (a capture window with a driver); started
// (overlay or preview runs). Errors are ErrorRecords with the number, the string-table text
// and the number as help id (7100-7107); unexpected failures inside an operation come out
// as the low 16 bits of their status (65535 when there is none) with their message.

#include <QPoint>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "CaptureDriver.h"
#include "DetectionRegion.h"
#include "DriverSlots.h"
#include "LUMAWATCHLib.h"
#include "LumawatchStoredForm.h"
#include "SpriteDoc.h"
#include "automation/DispatchTable.h"
#include "com/ComObject.h"
#include "com/ConnectionPoint.h"
#include "com/IConnectionPointContainer.h"
#include "com/IContainedControl.h"

class LumawatchWindow;
class CaptureWindow;
class MotionTimer;
class QMenu;
class QPainter;

class Lumawatch : public zel::ComObject<Lumawatch, LUMAWATCHLib::_DLumawatch, zel::IConnectionPointContainer,
                                        zel::IContainedControl> {
public:
    Lumawatch();
    ~Lumawatch() override;

    static const zel::DispatchTable& Table();

    // --- IDispatch ---
    zel::HRESULT GetIDsOfNames(std::string_view name, zel::DispId* id) override;
    zel::HRESULT Invoke(zel::DispId id, zel::DispatchKind kind, std::span<zel::Variant> args, zel::Variant* result,
                        zel::ErrorRecord* error, std::uint32_t* argError) override;
    const zel::DispatchTable* GetTypeInfo() const override { return &Table(); }
    // --- IConnectionPointContainer ---
    zel::HRESULT FindConnectionPoint(const zel::Guid& eventIid, zel::IConnectionPoint** point) override;
    // --- IContainedControl ---
    QWidget* ControlWidget(QWidget* parent) override;
    bool AmbientUserMode() const override { return userMode_; }
    void SetAmbientUserMode(bool userMode) override;
    bool IsDirty() const override { return dirty_; }
    void SetDirty(bool dirty) override { dirty_ = dirty; }
    zel::HRESULT InitNew() override;
    zel::HRESULT SaveToStream(std::vector<std::uint8_t>& out, bool clearDirty) override;
    zel::HRESULT LoadFromStream(std::span<const std::uint8_t> bytes) override;
    zel::HRESULT SaveToPropertyBag(zel::PropertyBag& bag, bool clearDirty) override;
    zel::HRESULT LoadFromPropertyBag(const zel::PropertyBag& bag) override;
    QWidget* CreatePropertyPage(QWidget* parent) override;

    // --- _DLumawatch ---
    int get_DeviceIndex() { return p_.deviceIndex; }
    void put_DeviceIndex(int v);
    std::string get_DeviceList() { return deviceList_; }
    int get_DrawMode() { return p_.drawMode; }
    void put_DrawMode(int v);
    bool get_HasOverlayMode() { return caps().hasOverlay; }
    bool get_HasVideoDisplayDlg() { return caps().hasDisplayDialog; }
    bool get_HasVideoFormatDlg() { return caps().hasFormatDialog; }
    bool get_HasVideoSourceDlg() { return caps().hasSourceDialog; }
    int get_ImageWidth();
    int get_ImageHeight();
    int get_NumVideoDevices() { return numVideoDevices_; }
    int get_PreviewFrameRate() { return p_.previewFrameRate; }
    void put_PreviewFrameRate(int v);
    bool get_StreamConnected() { return connected_; }
    bool get_StreamStarted() { return started_; }
    std::string get_SnapshotFilePath() { return p_.snapshotFilePath; }
    void put_SnapshotFilePath(std::string v);
    std::string get_CaptureFilePath() { return p_.captureFilePath; }
    void put_CaptureFilePath(std::string v);
    int get_ColorThreshold() { return p_.colorThreshold; }
    void put_ColorThreshold(int v);
    std::string get_RegionFilePath() { return p_.regionFilePath; }
    void put_RegionFilePath(std::string v);
    bool get_TrackRegionStats() { return p_.trackRegionStats; }
    void put_TrackRegionStats(bool v);
    double get_MotionThreshold() { return p_.motionThreshold; }
    void put_MotionThreshold(double v);
    int get_DetectionAlgorythm() { return p_.detectionAlgorithm; }
    void put_DetectionAlgorythm(int v);
    int get_MotionFPS() { return 1000 / p_.motionInterval; }
    void put_MotionFPS(int v);
    bool get_MotionEnabled() { return monitoring_; }
    void put_MotionEnabled(bool v);
    int get_AdaptiveReferenceFrames() { return doc_.m_nAdaptiveFrames; }
    void put_AdaptiveReferenceFrames(int v);
    int get_SpriteEdgeTolerance() { return p_.spriteEdgeTolerance; }
    void put_SpriteEdgeTolerance(int v);
    bool ShowVideoSourceDlg();
    bool ShowVideoDisplayDlg();
    bool ShowVideoFormatDlg();
    int StartStream();
    int StopStream();
    int ConnectStream();
    int DisconnectStream();
    void TakeSnapshot();
    void TakeCapture();
    void InitRegions();
    void ShowRegions();
    void AddRegion(std::string sName, int nColorThreshold, double nMotionThreshold);
    void ClearRegions();
    bool LoadRegions();
    bool SaveRegions();
    void GetRegionInfo(std::string sRegionName, int& nColorThreshold, double& nMotionThreshold);
    void SelectSprite();
    void GetSpriteRect(int& left, int& top, int& width, int& height);
    void ShowSprite();
    int get_hWnd();

    // For tests and the host: the capture window (null when not connected).
    CaptureWindow* captureWindow() const;

    // Context-menu commands.
    enum Command {
        ID_ADD_REGION = 32779, ID_DELETE_REGION = 32780, ID_CLEAR_REGIONS = 32781, ID_REGION_PROPERTIES = 32782,
        ID_LOAD_REGIONS = 32785, ID_SAVE_REGIONS = 32786, ID_REGION_STATISTICS = 32787, ID_SHOW_REGIONS = 32788,
        ID_SHOW_VIDEO = 32789, ID_DETECT_MOTION = 32790,
    };

private:
    LumawatchWindow& window();
    zel::video::DriverCaps caps() const;
    void apply(const lumawatch::StoredProperties& p);
    void modified() { dirty_ = true; }
    [[noreturn]] void raise(int number, std::string_view where) const;
    template <class F>
    auto guarded(std::string_view where, F&& f) -> decltype(f());
    // The user's own paths into the control (painting, the mouse, the context menu and its
    // commands, the motion timer) end in an event handler of the control's window, from
    // which no error may escape: a failure is shown in a message box and the handler
    // returns. A paint or a tick that keeps failing tells its error once, not at every
    // repaint or tick.
    enum class UserPath { Paint, Mouse, Menu, Timer };
    template <class F>
    void userAction(UserPath path, std::string_view where, F&& f);
    void showError(const zel::ErrorRecord& e);
    void destroyCaptureWindow();
    void setPreviewRate(int framesPerSecond);
    void fitCaptureWindowToImage();
    void centerCaptureWindow();
    bool switchStream(bool on);
    void fire(zel::DispId id, std::vector<zel::Variant> args);
    void repaint();

    // Motion monitor.
    void StartMotionMonitor(bool silent);
    void StopMotionMonitor(bool silent);
    void StartMotionTimer();
    void StopMotionTimer();
    void OnTimer();
    bool grabCapture(std::vector<std::uint8_t>& bytes, lumawatch::FrameGeometry& g);

    // Region editing and the finder's clicks.
    void paintContent(QPainter& p, QSize size);
    void placeReference(QSize size);
    void onLeftDown(QPoint at);
    void onMouseMove(QPoint at);
    void onLeftUp(QPoint at);
    void onContextMenu(QPoint local, QPoint global);
    QMenu* buildContextMenu(QWidget* owner);
    void OnCommand(int id);
    lumawatch::CDetectionRegion* menuRegion() const;
    bool openDocument(const std::string& path);
    bool saveDocument(const std::string& path);

    zel::ConnectionPoint events_;
    QPointer<LumawatchWindow> window_;
    QPointer<CaptureWindow> capture_;
    std::vector<zel::video::DriverSlot> slots_;
    std::unique_ptr<zel::video::CaptureDriver> driver_;
    lumawatch::StoredProperties p_;
    std::string deviceList_;
    int numVideoDevices_ = 0;
    lumawatch::CDetectionRegionDoc doc_;
    lumawatch::CSpriteDoc sprite_;
    std::unique_ptr<MotionTimer> timer_;
    bool monitoring_ = false;
    bool inTick_ = false;
    bool selectingSprite_ = false;
    bool mouseCaptured_ = false;
    std::vector<std::uint8_t> frames_[2];
    lumawatch::FrameGeometry frameGeometry_;
    int frameIndex_ = 0;
    lumawatch::CDetectionRegion* menuRegion_ = nullptr;
    QPoint lastMouse_;
    bool connected_ = false;
    bool started_ = false;
    bool userMode_ = true;
    bool dirty_ = false;
    bool showingError_ = false;
    bool paintFailing_ = false;
    bool timerFailing_ = false;
};
