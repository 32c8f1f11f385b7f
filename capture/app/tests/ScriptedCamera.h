/*
 * Replaces the camera and the main window for tests of the dialogs, with no device or window
 * behind them. Most camera setters log the value asked for and store the value taken, some of them
 * after passing it through a test's answer function, and the getters return what was stored, so
 * the code under test can read back something other than it asked for. The view borrows the camera
 * and, unless a test supplies its own way to take pictures, drives it through connect, capture,
 * download, disconnect and erase. Tests set the public fields to prepare a case and read the
 * recorded lists afterwards.
 */
#pragma once
// A camera whose every answer the test decides, for rules that must be exact (a refused
// exposure, a lens that never settles, a failing call), and a view that records what the
// dialogs show in the status bar and keeps a series of pictures.

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/CSeriesPicture.h"
#include "app/CameraToolView.h"
#include "camera/CCamera.h"
#include "errors/_kor_take_error.h"

namespace dravik::testing {

// Carries the name of the failing call as its context, so a message built from the error can be
// traced to the call that the test made fail.
struct ScriptedCameraError : _kor_take_error {
    ScriptedCameraError(std::uint32_t code, const std::string& context) : _kor_take_error(code, "CAM_TEST_ERROR", context) {}
    bool HasCode() override { return true; }
};

class ScriptedCamera : public CCamera {
public:
    std::vector<std::string> calls;  // every setter and action, as "Name=value"
    // A name has an effect only where the method of that name calls Fail. SetOpticalZoom and
    // GetExposure do, for example, while SetFlash does not and goes through even when listed here.
    std::set<std::string> failing;   // names of calls that throw
    // What a failing call throws instead of the camera's error (memory that ran out, a
    // foreign exception); none: the camera's error.
    std::function<void()> failure;
    // Connections open now, against connects, which counts successful calls and never falls. After
    // two Connect and two Disconnect calls they are 0 and 2, so a test can tell a balanced use
    // from no use.
    int connections = 0;
    int connects = 0;

    // State the getters answer.
    int opticalZoom = 0, digitalZoom = 0, flash = 0, resolution = 1, whiteBalance = 0, bias = 0, metering = 0;
    int iso = 0, focusMode = 1, focusPosition = 0, lcdBrightness = 3, programMode = 0, aperture = 28;
    int exposureTime = 25000;
    bool lcdOn = false, sampleResolution = false;
    double cameraTime = 0;
    std::string cameraId = "CAM-1", cameraType = "GorwinUZ";
    // How the camera answers a request (value asked -> value taken); none: takes it.
    // Answers taken in turn by the zoom requests (the last one repeats), when zoomAnswer is none.
    std::vector<int> zoomAnswers;
    // Counts the requests that got past Fail, whichever way they were answered, and serves as the
    // index into zoomAnswers.
    std::size_t zoomRequests = 0;
    std::function<int(int)> zoomAnswer, resolutionAnswer, isoAnswer, whiteBalanceAnswer;
    std::function<void(int&, int&, int&)> exposureAnswer;
    std::map<std::string, CValueRange> ranges;
    // A key in lists hides the same key in defaults. Setting a list to null or resetting the
    // parameters removes it from lists, and the default shows again.
    std::map<std::string, std::vector<std::pair<int, std::string>>> lists, defaults;
    std::string parameterFile = "/tmp/GorwinUZ.camd";
    int saves = 0;

    // Does nothing unless the name is listed. A failure function is expected to throw; if it
    // returns, the camera's error is thrown all the same, so a listed call never succeeds.
    void Fail(const std::string& name) {
        if (!failing.count(name)) return;
        if (failure) failure();
        throw ScriptedCameraError(0x1F44, name);
    }
    void Note(const std::string& name, int v) { calls.push_back(name + "=" + std::to_string(v)); }
    void Note(const std::string& name) { calls.push_back(name); }
    std::vector<std::string> CallsStartingWith(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& c : calls)
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        return out;
    }

    void InitCameraControl(bool, QWidget*) override {}
    // Fails before counting, so a refused connection leaves both counters alone. The result is the
    // number now open: 1 for the first call, 2 for a nested one.
    int Connect() override {
        Fail("Connect");
        ++connects;
        return ++connections;
    }
    // Stops at zero, so a call without an open connection returns 0 and cannot make the count
    // negative.
    int Disconnect() override { return connections > 0 ? --connections : 0; }
    int GetOpticalZoom() override { return Fail("GetOpticalZoom"), opticalZoom; }
    // A failing request is neither logged nor counted. Otherwise calls holds the zoom asked for
    // and opticalZoom the zoom taken, which differ when an answer is scripted.
    void SetOpticalZoom(int v) override {
        Fail("SetOpticalZoom");
        Note("SetOpticalZoom", v);
        if (zoomAnswer)
            opticalZoom = zoomAnswer(v);
        else if (!zoomAnswers.empty())
            opticalZoom = zoomAnswers[std::min(zoomRequests, zoomAnswers.size() - 1)];
        else
            opticalZoom = v;
        ++zoomRequests;
    }
    int GetDigitalZoom() override { return digitalZoom; }
    void SetDigitalZoom(int v) override { Note("SetDigitalZoom", digitalZoom = v); }
    int GetFlash() override { return flash; }
    void SetFlash(int v) override { Note("SetFlash", flash = v); }
    int GetResolution() override { return Fail("GetResolution"), resolution; }
    void SetResolution(int v) override {
        Fail("SetResolution");
        Note("SetResolution", v);
        resolution = resolutionAnswer ? resolutionAnswer(v) : v;
    }
    int GetPortSpeed() override { return 0; }
    void SetPortSpeed(int) override {}
    std::string GetCameraId() override { return cameraId; }
    void SetCameraId(const char* id) override { calls.push_back("SetCameraId=" + std::string(id)), cameraId = id; }
    double GetCameraTime() override { return Fail("GetCameraTime"), cameraTime; }
    // Logged without its value, so a test that checks the time set has to read cameraTime.
    void SetCameraTime(double t) override { Note("SetCameraTime"), cameraTime = t; }
    std::string GetCameraType() override { return cameraType; }
    std::string GetFileName() override { return {}; }
    int GetPictureCount() override { return 0; }
    int GetPictureSize() override { return 0; }
    void SetCancel(bool) override {}
    bool IsReady() override { return true; }
    void SetCurrentPicture(int) override {}
    int GetWhiteBalance() override { return whiteBalance; }
    void SetWhiteBalance(int v) override {
        Fail("SetWhiteBalance");
        Note("SetWhiteBalance", v);
        whiteBalance = whiteBalanceAnswer ? whiteBalanceAnswer(v) : v;
    }
    int GetExposureBias() override { return bias; }
    void SetExposureBias(int v) override { Note("SetExposureBias", bias = v); }
    int GetMetering() override { return metering; }
    void SetMetering(int v) override { Note("SetMetering", metering = v); }
    int GetIsoSpeed() override { return iso; }
    void SetIsoSpeed(int v) override {
        Fail("SetIsoSpeed");
        Note("SetIsoSpeed", v);
        iso = isoAnswer ? isoAnswer(v) : v;
    }
    void SetFocusMode(int mode) override { Note("SetFocusMode", focusMode = mode); }
    int GetFocusMode() override { return focusMode; }
    int GetFocusPosition() override { return focusPosition; }
    void SetFocusPosition(int v) override {
        Fail("SetFocusPosition");
        Note("SetFocusPosition", focusPosition = v);
    }
    int GetLcdBrightness() override { return lcdBrightness; }
    void SetLcdBrightness(int v) override { Note("SetLcdBrightness", lcdBrightness = v); }
    // Logged before it can fail, unlike the setters, so a refused exposure still appears in calls
    // as an attempt.
    void Capture() override {
        Note("Capture");
        Fail("Capture");
    }
    void GetPicture(int, zel::Variant&) override {}
    void EraseLast() override {}
    void ErasePicture() override {}
    void ReleaseCameraLists() override {}
    std::string GetDisplayName() override { return "Gorwin Ultra Zoom"; }
    std::string GetCameraModel() override { return cameraType; }
    int GetPictureType() override { return 1; }
    // Leaves the picture as it was handed in and gives number 0, which the view's TakePicture then
    // passes on as the picture to erase.
    int DownloadLastPicture(CSeriesPicture&) override { return 0; }
    int GetBatteryLevel() override { return 100; }
    int GetRemainingCount() override { return 10; }
    void GetExposure(int& m, int& a, int& t) override {
        Fail("GetExposure");
        m = programMode, a = aperture, t = exposureTime;
    }
    // The log is written first and keeps the values asked for. The answer function gets references
    // to the local copies and may change them: asked for aperture 28 and answered with 40, calls
    // shows 28 while GetExposure reports 40.
    void SetExposure(int m, int a, int t) override {
        Fail("SetExposure");
        calls.push_back("SetExposure=" + std::to_string(m) + "," + std::to_string(a) + "," + std::to_string(t));
        if (exposureAnswer) exposureAnswer(m, a, t);
        programMode = m, aperture = a, exposureTime = t;
    }
    void LcdOn() override { Note("LcdOn"), lcdOn = true; }
    void LcdOff() override { Note("LcdOff"), lcdOn = false; }
    bool IsLcdOn() override { return lcdOn; }
    bool IsSampleResolution() override { return sampleResolution; }
    void SetSampleResolution() override { Note("SetSampleResolution"), sampleResolution = true, resolution = 9; }
    void DigitalZoomOff() override { Note("DigitalZoomOff"), digitalZoom = 0; }
    // Recorded only; resolution keeps its value, unlike in SetSampleResolution.
    void SetLowResolution() override { Note("SetLowResolution"); }
    void FlashOff() override { Note("FlashOff"), flash = 0; }
    // A name that no test or SetRange has filled in gives the range -1 to -1, not an error.
    CValueRange GetRange(const char* name) override {
        auto it = ranges.find(name);
        return it == ranges.end() ? CValueRange(-1, -1) : it->second;
    }
    int SetRange(const char* name, CValueRange range, bool save) override {
        calls.push_back(std::string("SetRange=") + name + "," + std::to_string(range.GetMin()) + "," +
                        std::to_string(range.GetMax()) + (save ? ",save" : ""));
        ranges[name] = range;
        return 0;
    }
    // Returns an array ended by a null text. Its texts point into the strings of lists or
    // defaults, so it holds only until that key's list is changed or removed, or the same key is
    // asked for again. A key found in neither map gives the end mark alone.
    const ValueText* GetValueList(const char* key) override {
        auto& pairs = lists.count(key) ? lists[key] : defaults[key];
        // One buffer for each key, so a caller can hold the arrays of two keys at once.
        auto& out = shown_[key];
        out.clear();
        for (const auto& p : pairs) out.push_back({p.first, p.second.c_str()});
        out.push_back({0, nullptr});
        return out.data();
    }
    int SetValueList(const char* key, const ValueText* pairs, bool save) override {
        calls.push_back(std::string("SetValueList=") + key + (save ? ",save" : ""));
        if (!pairs) {
            lists.erase(key);
            return 0;
        }
        // The texts are copied out before the old list is replaced, because the array passed in
        // may be the one GetValueList returned, whose texts point into that very list.
        std::vector<std::pair<int, std::string>> copy;
        for (const ValueText* p = pairs; p->text; ++p) copy.emplace_back(p->value, p->text);
        lists[key] = copy;
        return 0;
    }
    CValueRange GetValueRange(const char* key) override { return GetRange(key); }
    // Cuts a path that is too long and ends it with a null within size bytes; size itself is not
    // updated.
    int GetParameterFile(char* buffer, unsigned long& size) override {
        std::snprintf(buffer, size, "%s", parameterFile.c_str());
        return 0;
    }
    void SaveParameters() override { Note("SaveParameters"), ++saves; }
    // Drops the changed value lists only; ranges and the camera's settings stay as they are.
    void ResetParameters() override { Note("ResetParameters"), lists.clear(); }
    void WriteCaptureProfile(CProfileBuffer&) override {}
    void ReadCaptureProfile(CProfileBuffer&) override {}

private:
    std::map<std::string, std::vector<ValueText>> shown_;
};

// The view as the dialogs see it: status texts and pane values recorded, a series of pictures
// filled by `take` (by default from the camera's newest picture).
class RecordingView : public ICameraToolView {
public:
    // The camera is not owned and must outlive the view. It may be null only if take is set or
    // TakePicture is never called, since the default way of taking a picture uses it unchecked.
    explicit RecordingView(CCamera* camera = nullptr) : camera_(camera) {}
    std::vector<std::string> status;
    std::vector<std::string> panes;  // "focus=1,0" "zoom=30" "lcd=1" "picture=1/5"
    std::vector<std::string> actions;
    std::vector<std::unique_ptr<CSeriesPicture>> series;
    std::function<bool()> take;  // appends to series; none: the camera's capture and download
    int closeRequests = 0, posts = 0;

    QWidget* Window() override { return nullptr; }
    void SetStatusText(const std::string& text) override { status.push_back(text); }
    void SetPictureCounter(int n, int total) override {
        panes.push_back("picture=" + std::to_string(n) + "/" + std::to_string(total));
    }
    void SetFocusStatus(int mode, int position, bool) override {
        panes.push_back("focus=" + std::to_string(mode) + "," + std::to_string(position));
    }
    void SetZoomStatus(int zoom, bool) override { panes.push_back("zoom=" + std::to_string(zoom)); }
    void SetLcdStatus(bool on, bool) override { panes.push_back("lcd=" + std::to_string(on)); }
    // Returns false and leaves the series alone when a step up to the decoding throws. With take
    // set, only the action is recorded here and the result is that function's own.
    bool TakePicture() override {
        actions.push_back("TakePicture");
        if (take) return take();
        auto item = std::make_unique<CSeriesPicture>();
        int number = 0;
        try {
            camera_->Connect();
            camera_->Capture();
            number = camera_->DownloadLastPicture(*item);
            camera_->Disconnect();
            item->Decode(1, 4);  // as the document shows it
        } catch (...) {
            // Runs even when Connect itself threw; a ScriptedCamera with nothing open then just
            // stays at zero.
            camera_->Disconnect();
            return false;
        }
        // As the document: the picture leaves the card once it is in the series.
        series.push_back(std::move(item));
        // A failed erase is swallowed: the picture is already in the series, so the call still
        // counts as a success.
        try {
            camera_->EraseNumberedPicture(number);
        } catch (...) {
        }
        return true;
    }
    bool TakePictureAt(int reduction) override {
        actions.push_back("TakePictureAt=" + std::to_string(reduction));
        return true;
    }
    void PostTakePicture() override { ++posts; }
    void CapturePropertiesClosed() override { ++closeRequests; }
    void ShowHelp(QWidget*, const char* topic) override { actions.push_back(std::string("Help=") + topic); }
    int GetPictureCount() override { return static_cast<int>(series.size()); }
    // Null outside the series. The view keeps ownership, and the pointer survives later additions
    // but not the deletion of that picture or the clearing of the series.
    CSeriesPicture* GetPicture(int i) override {
        return i >= 0 && i < GetPictureCount() ? series[static_cast<std::size_t>(i)].get() : nullptr;
    }
    // An index outside the series is refused without an entry in actions, so a recorded deletion
    // is one that took place.
    bool DeletePicture(int i) override {
        if (i < 0 || i >= GetPictureCount()) return false;
        actions.push_back("DeletePicture=" + std::to_string(i));
        series.erase(series.begin() + i);
        return true;
    }
    bool ClearSeriesAndFocusSamples() override {
        actions.push_back("ClearSeriesAndFocusSamples");
        series.clear();
        return true;
    }
    void ClearFocusSamples() override { actions.push_back("ClearFocusSamples"); }
    std::function<void(int, int)> onFocusSample;
    // Recorded before the callback runs, as in FocusSample=5#2 for focus 5 and index 2. The
    // callback lets a test act in the middle of a sampling run, for instance by adding a picture
    // to the series.
    bool TakeFocusSample(int focus, int index) override {
        actions.push_back("FocusSample=" + std::to_string(focus) + "#" + std::to_string(index));
        if (onFocusSample) onFocusSample(focus, index);
        return true;
    }
    void ClearPictureCounter() override { actions.push_back("ClearPictureCounter"); }

private:
    CCamera* camera_;
};

}  // namespace dravik::testing
