/*
 * Finds out what a camera supports by setting each candidate value, reading it back and, for ISO
 * speeds and resolutions, examining a test picture. OnStart runs the whole sequence in Run on the
 * calling thread; each log line pumps waiting events, which is how a click on Cancel gets in.
 * reject() then only raises m_cancel, the next Step throws Cancelled, and OnStart catches it. The
 * constructor reads the camera's settings before any run, and reject() writes them back when the
 * dialog closes. Accepted values become value lists on the camera object, which are saved as
 * parameters at the end.
 */
#include "app/CDetectCapabilitiesDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "FormsRuntime.h"
#include "app/COpticalZoomRangeDlg.h"
#include "app/CSeriesPicture.h"
#include "app/CameraToolView.h"
#include "camera/CControlCamera.h"
#include "camera/CameraErrors.h"
#include "pictures/CPictureInfo.h"
#include "pictures/CTiffFile.h"

namespace dravik {

namespace {

// The format has to take an int and then a string, in that order. A result longer than 511
// characters is cut.
std::string Format(const char* format, int a, const std::string& b) {
    char text[512];
    std::snprintf(text, sizeof text, format, a, b.c_str());
    return text;
}

// Reads a picture's EXIF block with the TIFF reader; f gets the parsed file.
template <class F>
void WithExif(CSeriesPicture& picture, F&& f) {
    std::uint8_t* block = nullptr;
    std::uint32_t length = 0;
    bool callerFrees = false;
    picture.GetExifBlock(block, length, callerFrees);
    if (!block || length == 0) return;
    // The reader works on a block of its own (it may rewrite it).
    auto* copy = static_cast<std::uint8_t*>(std::malloc(length));
    if (!copy) {
        if (callerFrees) std::free(block);
        return;
    }
    std::memcpy(copy, block, length);
    if (callerFrees) std::free(block);
    std::uint32_t copyLength = length;
    // The parsed file lives inside the try block, so it is destroyed before its buffer is freed on
    // either path. The callback must therefore copy what it needs and keep no reference to the
    // file.
    try {
        CTiffFile file(copy, copyLength);
        file.Parse();
        f(file);
    } catch (...) {
        std::free(copy);
        throw;
    }
    std::free(copy);
}

// Both the error's type and its code must match. The same code in another kind of error is no
// refusal, and it ends the run.
bool IsRefusal(_kor_take_error& e) {
    if (!dynamic_cast<_Yarv_Error*>(&e) && !dynamic_cast<_Tressel_Error*>(&e)) return false;
    const std::uint32_t code = e.GetCode();
    return code == 1 || code == 2 || code == 14 || code == 15;
}

}  // namespace

std::string PictureSoftware(CSeriesPicture& picture) {
    std::string software;
    WithExif(picture, [&](CTiffFile& file) { software = file.GetSoftware().value_or(std::string()); });
    return software;
}

int PictureExifIso(CSeriesPicture& picture) {
    int iso = 0;
    WithExif(picture, [&](CTiffFile& file) { iso = static_cast<int>(file.GetIsoSpeed()); });
    return iso;
}

CDetectCapabilitiesDlg::CDetectCapabilitiesDlg(CCamera* camera, ICameraToolView* view, QWidget* parent)
    : QDialog(parent), m_camera(camera), m_view(view) {
    setObjectName(QStringLiteral("CDetectCapabilitiesDlg"));
    setWindowTitle(QStringLiteral("Detect Camera Capabilities"));
    m_instructionText = new QLabel(
        QStringLiteral("Dravik will now try every setting on the camera and take test pictures to learn what the "
                       "camera can do. Point the camera at a still scene and press Start."),
        this);
    m_instructionText->setObjectName(QStringLiteral("1007"));
    m_instructionText->setWordWrap(true);
    m_log = new QPlainTextEdit(this);
    m_log->setObjectName(QStringLiteral("1064"));
    m_log->setReadOnly(true);
    m_log->setMinimumSize(420, 240);
    m_start = new QPushButton(QStringLiteral("&Start"), this);
    m_start->setObjectName(QStringLiteral("1"));
    m_start->setDefault(true);
    m_setDefault = new QPushButton(QStringLiteral("Set &Default"), this);
    m_setDefault->setObjectName(QStringLiteral("1127"));
    auto* help = new QPushButton(QStringLiteral("&Help"), this);
    help->setObjectName(QStringLiteral("1083"));
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancelButton->setObjectName(QStringLiteral("2"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_start);
    buttons->addWidget(m_setDefault);
    buttons->addStretch(1);
    buttons->addWidget(help);
    buttons->addWidget(m_cancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_instructionText);
    layout->addWidget(m_log, 1);
    layout->addLayout(buttons);
    connect(m_start, &QPushButton::clicked, this, &CDetectCapabilitiesDlg::OnStart);
    connect(m_setDefault, &QPushButton::clicked, this, &CDetectCapabilitiesDlg::OnSetDefault);
    connect(m_cancelButton, &QPushButton::clicked, this, &CDetectCapabilitiesDlg::reject);
    connect(help, &QPushButton::clicked, this, [this] {
        if (m_view) m_view->ShowHelp(this, "Dravik.htm#DETECT_CAPABILITIES");
    });

    // These reads come before a run can change anything; reject() relies on them to put the camera
    // back as it was.
    GuardedCameraCalls(m_camera, m_view, [&] {
        m_camera->Connect();
        m_savedResolution = m_camera->GetResolution();
        m_savedIso = m_camera->GetIsoSpeed();
        m_savedZoom = m_camera->GetOpticalZoom();
        m_savedFlash = m_camera->GetFlash();
        m_savedWhiteBalance = m_camera->GetWhiteBalance();
        m_camera->GetExposure(m_savedMode, m_savedAperture, m_savedExposure);
        m_camera->Disconnect();
    });
}

std::string CDetectCapabilitiesDlg::GetLog() const { return m_log->toPlainText().toStdString(); }

void CDetectCapabilitiesDlg::Heading(const std::string& text) {
    QString shown = QString::fromStdString(text);
    // Callers end their lines with \r\n; only the line feed is kept for the text widget.
    shown.remove(QLatin1Char('\r'));
    // Text is inserted at the cursor, which a click in the log may have moved, so it goes to the
    // end first.
    m_log->moveCursor(QTextCursor::End);
    m_log->insertPlainText(shown);
    m_log->verticalScrollBar()->setValue(m_log->verticalScrollBar()->maximum());
    PumpMessages(this);
}

bool CDetectCapabilitiesDlg::AppendLog(const std::string& text) {
    Heading(text);
    if (!m_cancel) return true;
    // The run is being given up anyway, so a failing disconnect must not replace the cancellation
    // with a camera error.
    try {
        m_camera->Disconnect();
    } catch (...) {
    }
    return false;
}

// Turns the false of AppendLog into an exception, so a cancel leaves Run from inside any of its
// loops without each having to pass a result up.
void CDetectCapabilitiesDlg::Step(const std::string& text) {
    if (!AppendLog(text)) throw Cancelled{};
}

CSeriesPicture* CDetectCapabilitiesDlg::TakeTestPicture(bool deleteEarlier) {
    if (!m_view || !m_view->TakePicture()) return nullptr;
    const int count = m_view->GetPictureCount();
    CSeriesPicture* newest = m_view->GetPicture(count - 1);
    // The earlier picture goes only if it stands directly before the new one and is the one this
    // run remembers. With 5 pictures the new one has index 4, and index 3 is deleted only if it is
    // m_lastTestPicture. That pointer is null at the start of a run, so the first test picture
    // deletes nothing.
    if (deleteEarlier && count >= 2 && m_lastTestPicture && m_view->GetPicture(count - 2) == m_lastTestPicture)
        m_view->DeletePicture(count - 2);
    m_lastTestPicture = newest;
    return newest;
}

template <class F>
bool CDetectCapabilitiesDlg::TryCandidate(F&& f) {
    auto* controlCamera = dynamic_cast<CControlCamera*>(m_camera);
    // Taken before the attempt, since f may change the cached settings before the camera refuses.
    // For a camera that is not a CControlCamera this is a placeholder that is not used.
    const CCaptureSettings saved = controlCamera ? controlCamera->GetCaptureSettings() : CCaptureSettings(0);
    try {
        f();
        return true;
    } catch (_kor_take_error& e) {
        // Other camera errors pass through to OnStart, which reports them and ends the run.
        if (!IsRefusal(e)) throw;
        if (controlCamera) {
            controlCamera->RestoreCaptureSettings(saved);
            // The failed call dropped the control's connection; the run holds one again.
            if (controlCamera->ConnectionCount() == 0) controlCamera->Connect();
        }
        return false;
    }
}

void CDetectCapabilitiesDlg::StoreList(const char* key, const std::set<CDetectedValue>& values) {
    std::vector<ValueText> pairs;
    for (const auto& v : values) pairs.push_back({v.value, v.text.c_str()});
    // A null text marks the end of the list, as the loops in Run expect. With no accepted value
    // the list is just this entry.
    pairs.push_back({0, nullptr});
    m_camera->SetValueList(key, pairs.data(), false);
}

void CDetectCapabilitiesDlg::OnStart() {
    // accept() leads here too, so a disabled button alone would not keep a second run from
    // starting while the first one pumps events.
    if (m_busy.IsBusy() || !m_start->isEnabled()) return;
    m_busy.Set(true);
    m_cancel = false;
    m_lastTestPicture = nullptr;
    m_instruction = m_instructionText->text();
    m_instructionText->setText(
        QStringLiteral("The detection process may take a long time.\nDo not move the camera while it is in progress."));
    m_start->setEnabled(false);
    m_setDefault->setEnabled(false);
    m_log->clear();
    PumpMessages(this);
    try {
        Run();
    } catch (Cancelled&) {
        m_busy.Set(false);
        zel::forms::messageBox(QStringLiteral("The test has been cancelled.\n\nYou may run again it at any time."),
                               QStringLiteral("CANCELLED"), 64, this);
        m_instructionText->setText(m_instruction);
        // Only a cancelled run can be repeated in the same dialog; after success or failure Start
        // stays disabled.
        m_start->setEnabled(true);
        m_setDefault->setEnabled(true);
    } catch (...) {
        ReportCameraFailure(m_camera, m_view, std::current_exception());
        m_instructionText->clear();
        m_busy.Set(false);
    }
}

void CDetectCapabilitiesDlg::Run() {
    // This connection is held across all the tests. It is closed after the last resolution, or by
    // AppendLog when the run is cancelled.
    m_camera->Connect();
    m_camera->SetLowResolution();
    m_camera->FlashOff();
    Step("Camera Type: " + m_camera->GetCameraType() + "\r\n");

    std::string firmware;
    if (CSeriesPicture* picture = TakeTestPicture(false)) firmware = PictureSoftware(*picture);
    Step("Firmware version: " + firmware + "\r\n");

    // Apertures.
    Heading("Apertures:\r\n");
    m_camera->SetValueList("Aperture", nullptr, false);
    std::vector<CDetectedValue> candidates;
    // Copied before the trials, because StoreList later replaces the list that this pointer walks.
    for (const ValueText* p = m_camera->GetValueList("Aperture"); p && p->text; ++p) candidates.push_back({p->value, p->text});
    std::set<CDetectedValue> apertures;
    for (const auto& c : candidates) {
        int mode = 0, aperture = -1, exposure = 0;
        if (!TryCandidate([&] {
                m_camera->SetExposure(2, c.value, 1000000);
                m_camera->GetExposure(mode, aperture, exposure);
            }))
            continue;
        // Accepting the call is not enough: if 4 was set and 5 is read back, 4 is left out. The
        // insert result keeps a repeated candidate from being logged twice.
        if (aperture == c.value && apertures.insert(c).second) Step(Format("%d = %s\r\n", c.value, c.text));
    }
    // Outside TryCandidate, so a refusal here is not skipped but ends the run.
    m_camera->SetExposure(0, 4, 1000000);
    StoreList("Aperture", apertures);

    // White balance.
    Heading("White Balance:\r\n");
    m_camera->SetValueList("WhiteBalance", nullptr, false);
    candidates.clear();
    for (const ValueText* p = m_camera->GetValueList("WhiteBalance"); p && p->text; ++p) candidates.push_back({p->value, p->text});
    std::set<CDetectedValue> whiteBalances;
    for (const auto& c : candidates) {
        if (!TryCandidate([&] { m_camera->SetWhiteBalance(c.value); })) continue;
        if (m_camera->GetWhiteBalance() == c.value && whiteBalances.insert(c).second)
            Step(Format("%d = %s\r\n", c.value, c.text));
    }
    // The last trial leaves its own value on the camera, so the setting read at opening returns
    // before the ISO test pictures are taken.
    m_camera->SetWhiteBalance(m_savedWhiteBalance);
    StoreList("WhiteBalance", whiteBalances);

    // Optical zoom.
    m_camera->DigitalZoomOff();
    const CValueRange zoom = MeasureZoomRange(*m_camera);
    m_camera->SetRange("OpticalZoom", zoom, false);
    char zoomLine[64];
    std::snprintf(zoomLine, sizeof zoomLine, "Zoom: %d-%d\r\n", zoom.GetMin(), zoom.GetMax());
    Step(zoomLine);

    // ISO speeds: a test picture each, its information's text and its EXIF value.
    Heading("ISO Speeds:\r\n");
    std::set<CDetectedValue> isoSpeeds;
    const CValueRange isoRange = m_camera->GetValueRange("ISOSpeed");
    for (int k = isoRange.GetMin(); k <= isoRange.GetMax(); ++k) {
        // A code counts only if it is neither refused nor replaced by another on reading back. The
        // read-back is outside TryCandidate, so an error there ends the run.
        if (!TryCandidate([&] { m_camera->SetIsoSpeed(k); }) || m_camera->GetIsoSpeed() != k) continue;
        CSeriesPicture* picture = TakeTestPicture(true);
        // Without a picture there is nothing to describe the code by, so it is left out of the
        // list although the camera accepted it.
        if (!picture) continue;
        const std::string text = picture->GetInfo() ? picture->GetInfo()->GetIsoSpeed() : std::string();
        // The list stores the text from the picture's information, empty if it has none. The EXIF
        // number appears only in the log line, for comparison.
        isoSpeeds.insert({k, text});
        char line[300];
        std::snprintf(line, sizeof line, "%d = ISO %s (From Exif: %d)\r\n", k, text.c_str(), PictureExifIso(*picture));
        Step(line);
    }
    StoreList("ISOSpeed", isoSpeeds);

    // Resolutions: what each code's test picture is.
    Heading("Resolutions:\r\n");
    std::vector<CResolutionItem> resolutions;
    const CValueRange resolutionRange = m_camera->GetValueRange("Resolution");
    for (int m = resolutionRange.GetMin(); m <= resolutionRange.GetMax(); ++m) {
        if (!TryCandidate([&] { m_camera->SetResolution(m); }) || m_camera->GetResolution() != m) continue;
        CSeriesPicture* picture = TakeTestPicture(true);
        if (!picture) continue;
        // Type, dimensions and length come from the picture actually delivered, so each code is
        // described by its result.
        resolutions.emplace_back(m, picture->GetTypeName(), picture->GetImageWidth(), picture->GetImageHeight(),
                                 picture->GetLength());
        Step(Format("%d = %s\r\n", m, resolutions.back().GetText()));
    }
    // No Step follows, so a Cancel that arrives after the last resolution line no longer stops the
    // run.
    m_camera->Disconnect();
    // Has to precede the loop below, which copies the order of the items into the stored list.
    CResolutionItem::SortAndPair(resolutions);
    std::vector<ValueText> pairs;
    for (const auto& r : resolutions) pairs.push_back({r.GetCode(), r.GetText().c_str()});
    pairs.push_back({0, nullptr});
    m_camera->SetValueList("Resolution", pairs.data(), false);

    m_camera->SaveParameters();
    // Only the label changes: the button still calls reject(), which restores the settings saved
    // at opening.
    m_cancelButton->setText(QStringLiteral("Close"));
    m_instructionText->clear();
    // Cleared before the message, because reject() refuses to close the dialog while the flag is
    // set.
    m_busy.Set(false);
    char path[261] = {};
    unsigned long size = sizeof path;
    m_camera->GetParameterFile(path, size);
    zel::forms::messageBox(
        QStringLiteral("The test has been successfully completed.\nSettings were saved in the file %1\nFrom now on the "
                       "camera will use the detected parameters.\n\nIf you need to modify the parameters, see Help.")
            .arg(QString::fromUtf8(path)),
        QStringLiteral("COMPLETED SUCCESSFULLY"), 48, this);
}

void CDetectCapabilitiesDlg::OnSetDefault() {
    GuardedCameraCalls(m_camera, m_view, [&] {
        m_camera->ResetParameters();
        m_cancelButton->setText(QStringLiteral("Close"));
    });
}

void CDetectCapabilitiesDlg::reject() {
    // During a run the dialog must stay open, since Run is still using its widgets further up the
    // call stack. The request takes effect at the next Step.
    if (m_busy.IsBusy()) {
        m_cancel = true;
        return;
    }
    GuardedCameraCalls(m_camera, m_view, [&] {
        m_camera->Connect();
        m_camera->SetResolution(m_savedResolution);
        m_camera->SetIsoSpeed(m_savedIso);
        m_camera->SetOpticalZoom(m_savedZoom);
        m_camera->SetFlash(m_savedFlash);
        m_camera->SetWhiteBalance(m_savedWhiteBalance);
        m_camera->SetExposure(m_savedMode, m_savedAperture, m_savedExposure);
        // Shows the zoom read back from the camera, not the saved number, in case the two differ.
        if (m_view) m_view->SetZoomStatus(m_camera->GetOpticalZoom(), true);
        m_camera->Disconnect();
    });
    QDialog::reject();
}

}  // namespace dravik
