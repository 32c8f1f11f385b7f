/*
 * Keeps nine lists of settings and the camera in agreement, with the camera having the last word.
 * Refresh() reads all values and fills the lists; after that, a change in a list goes to the
 * camera, is read back and the answer is selected in the list, with a beep if it differs from the
 * choice. Mode, aperture and exposure time travel together through ApplyExposure(), the other six
 * singly through OnSettingChanged(). While m_updating is set, the lists change without calling
 * these handlers.
 */
#include "app/CCapturePropertiesDlg.h"

#include <QApplication>
#include <QComboBox>
#include <QTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/CImageButton.h"
#include "app/CameraDialogSupport.h"
#include "app/CameraToolView.h"
#include "camera/CCamera.h"
#include "errors/ReportError.h"
#include "errors/_kor_take_error.h"

namespace dravik {

namespace {

// What the status bar says for an exposure read that failed with something outside the
// program's error family: memory that ran out by its name (not enough memory), any other
// failure as the camera's response error followed by its own words.
std::string ForeignExposureFailure(const std::exception_ptr& failure) {
    // The exception is thrown again to sort it by type. An error with a code gives its name, one
    // without a code gives its words, and anything else falls through to the bare response error
    // at the end.
    try {
        std::rethrow_exception(FamilyError(failure));
    } catch (_kor_take_error& e) {
        if (e.HasCode()) return e.GetName();
        const std::string words = e.GetContext();
        if (!words.empty()) return "Error CAM_DC1_RESPONSE. " + words;
    } catch (...) {
    }
    return "Error CAM_DC1_RESPONSE.";
}

}  // namespace

CCapturePropertiesDlg::CCapturePropertiesDlg(CCamera* camera, ICameraToolView* view, QWidget* parent)
    : QDialog(parent), m_camera(camera), m_view(view) {
    setObjectName(QStringLiteral("CCapturePropertiesDlg"));
    setWindowTitle(QStringLiteral("Capture Properties"));
    setModal(false);
    auto* grid = new QGridLayout;
    m_mode = AddList(grid, 0, 0, "&Program Mode:", "1041");
    m_apertureList = AddList(grid, 1, 0, "&Aperture:", "1047");
    m_exposureList = AddList(grid, 2, 0, "&Exposure Time:", "1048");
    m_bias = AddList(grid, 3, 0, "Exposure &Bias:", "1049");
    m_iso = AddList(grid, 4, 0, "&ISO Speed:", "1033");
    m_flashList = AddList(grid, 0, 2, "&Flash Mode:", "1028");
    m_whiteBalanceList = AddList(grid, 1, 2, "&White Balance:", "1029");
    m_meteringList = AddList(grid, 2, 2, "&Metering Mode:", "1032");
    m_resolutionList = AddList(grid, 3, 2, "&Resolution:", "1058");
    m_take = new CImageButton(CImageButton::CameraBitmap(), QStringLiteral("Take Picture"), this);
    m_take->setObjectName(QStringLiteral("1109"));
    m_take->setAutoDefault(false);
    m_close = new QPushButton(QStringLiteral("Close"), this);
    m_close->setObjectName(QStringLiteral("1"));
    m_close->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_take);
    buttons->addStretch(1);
    buttons->addWidget(m_close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);

    connect(m_close, &QPushButton::clicked, this, &CCapturePropertiesDlg::reject);
    connect(m_take, &QPushButton::clicked, this, [this] {
        if (m_view) m_view->PostTakePicture();
    });
    // Hands the list itself to the handler, so one handler can serve several lists. The m_updating
    // check keeps changes made by the program from being sent back to the camera as if the user
    // had made them.
    const auto changed = [this](QComboBox* list, auto handler) {
        connect(list, &QComboBox::currentIndexChanged, this, [this, list, handler] {
            if (!m_updating) (this->*handler)(list);
        });
    };
    connect(m_mode, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_updating) OnProgramModeChanged();
    });
    changed(m_apertureList, &CCapturePropertiesDlg::OnExposureListChanged);
    changed(m_exposureList, &CCapturePropertiesDlg::OnExposureListChanged);
    for (QComboBox* list : {m_bias, m_iso, m_flashList, m_whiteBalanceList, m_meteringList, m_resolutionList})
        changed(list, &CCapturePropertiesDlg::OnSettingChanged);

    // Comes last, since it fills and selects in all nine lists and they must exist by then.
    Refresh();
}

// The label goes into the given column and the list into the next one, which is why the second
// block of lists starts at column 2. The buddy link makes the label's & shortcut move the focus to
// the list.
QComboBox* CCapturePropertiesDlg::AddList(QGridLayout* grid, int row, int column, const char* label, const char* id) {
    auto* list = new QComboBox(this);
    list->setObjectName(QString::fromLatin1(id));
    list->setMinimumContentsLength(12);
    auto* text = new QLabel(QString::fromLatin1(label), this);
    text->setBuddy(list);
    grid->addWidget(text, row, column);
    grid->addWidget(list, row, column + 1);
    return list;
}

void CCapturePropertiesDlg::reject() {
    if (!m_view) return hide();
    // Posted: the view deletes the dialog in its handler, after this one has returned.
    ICameraToolView* view = m_view;
    // The window as context drops the posted call if the window is destroyed first; the
    // application object stands in when there is none. The lambda holds only the view, because the
    // dialog may be gone when it runs.
    QObject* context = view->Window() ? static_cast<QObject*>(view->Window()) : static_cast<QObject*>(qApp);
    QTimer::singleShot(0, context, [view] { view->CapturePropertiesClosed(); });
}

// Bias is open except in mode 1, where aperture and exposure time are both set by hand. Mode 2
// opens the aperture alone of these two, mode 3 the exposure time, mode 0 neither. An unknown mode
// leaves the lists as they were.
void CCapturePropertiesDlg::EnableForMode(int mode) {
    switch (mode) {
    case 0:
        m_exposureList->setEnabled(false), m_apertureList->setEnabled(false), m_bias->setEnabled(true);
        break;
    case 1:
        m_exposureList->setEnabled(true), m_apertureList->setEnabled(true), m_bias->setEnabled(false);
        break;
    case 2:
        m_exposureList->setEnabled(false), m_apertureList->setEnabled(true), m_bias->setEnabled(true);
        break;
    case 3:
        m_exposureList->setEnabled(true), m_apertureList->setEnabled(false), m_bias->setEnabled(true);
        break;
    default:
        break;
    }
}

// A failure goes to the status bar and no further, so the callers carry on with whatever the three
// members then hold.
void CCapturePropertiesDlg::ReadExposure() {
    try {
        m_camera->GetExposure(m_programMode, m_aperture, m_exposureTime);
    } catch (_kor_take_error& e) {
        if (m_view) m_view->SetStatusText(e.GetName());
    } catch (...) {
        if (m_view) m_view->SetStatusText(ForeignExposureFailure(std::current_exception()));
    }
}

void CCapturePropertiesDlg::Refresh() {
    GuardedCameraCalls(m_camera, m_view, [&] {
        m_camera->Connect();
        // Starting values for the case that ReadExposure() fails; the lists are then selected by
        // them, and ApplyExposure() below sends them.
        m_programMode = 0, m_aperture = 28, m_exposureTime = 25000;
        ReadExposure();
        EnableForMode(m_programMode);
        m_flash = m_camera->GetFlash();
        m_isoSpeed = m_camera->GetIsoSpeed();
        m_whiteBalance = m_camera->GetWhiteBalance();
        m_metering = m_camera->GetMetering();
        m_exposureBias = m_camera->GetExposureBias();
        m_resolution = m_camera->GetResolution();
        m_camera->Disconnect();
        // Filling a list moves its current entry. Without the flag, each fill would call a handler
        // and write to the camera before the remaining lists are ready.
        m_updating = true;
        FillValueCombo(m_mode, m_camera->GetValueList("ProgamMode"), m_programMode);
        FillValueCombo(m_apertureList, m_camera->GetValueList("Aperture"), m_aperture);
        FillValueCombo(m_exposureList, m_camera->GetValueList("ExposureTime"), m_exposureTime);
        FillValueCombo(m_bias, m_camera->GetValueList("ExposureBias"), m_exposureBias);
        FillValueCombo(m_iso, m_camera->GetValueList("ISOSpeed"), m_isoSpeed);
        FillValueCombo(m_flashList, m_camera->GetValueList("FlashMode"), m_flash);
        FillValueCombo(m_whiteBalanceList, m_camera->GetValueList("WhiteBalance"), m_whiteBalance);
        FillValueCombo(m_meteringList, m_camera->GetValueList("MeteringMode"), m_metering);
        FillValueCombo(m_resolutionList, m_camera->GetValueList("Resolution"), m_resolution);
        m_updating = false;
        ApplyExposure();
    });
    // Needed again here: a call that threw while the lists were being filled has skipped the reset
    // above, and the lists would stay deaf to the user.
    m_updating = false;
}

void CCapturePropertiesDlg::ApplyExposure() {
    // The wanted values are copied because ReadExposure() overwrites the members with the camera's
    // answer. If aperture 28 was asked for and 40 comes back, the beep sounds and the list moves
    // to 40. An exposure time of 0 on either side does not count as a difference.
    const int mode = m_programMode, aperture = m_aperture, exposure = m_exposureTime;
    m_camera->SetExposure(mode, aperture, exposure);
    ReadExposure();
    if (m_programMode != mode || m_aperture != aperture || (exposure != 0 && m_exposureTime != 0 && exposure != m_exposureTime))
        DefaultBeep();
    m_updating = true;
    SelectComboValue(m_exposureList, m_exposureTime);
    SelectComboValue(m_apertureList, m_aperture);
    SelectComboValue(m_mode, m_programMode);
    m_updating = false;
    // The bias is read after the exposure was written, so that its list shows what the camera
    // holds under the new mode.
    m_exposureBias = m_camera->GetExposureBias();
    SelectComboValue(m_bias, m_exposureBias);
}

void CCapturePropertiesDlg::OnProgramModeChanged() {
    GuardedCameraCalls(m_camera, m_view, [&] {
        m_camera->Connect();
        m_programMode = ComboValue(m_mode);
        // Mode 1 locks the bias list, so the bias is set to 0 first and no earlier value stays
        // behind a list the user cannot reach. This precedes ApplyExposure(), which reads the bias
        // back.
        if (m_programMode == 1 && SelectComboValue(m_bias, 0)) {
            m_exposureBias = 0;
            m_camera->SetExposureBias(0);
        }
        ApplyExposure();
        // Follows ApplyExposure() because the camera may have answered with another mode than the
        // one chosen; the lists open for the mode it really took.
        EnableForMode(m_programMode);
        m_camera->Disconnect();
    });
}

// Only one of the two members changes, but SetExposure() takes all three values at once, so the
// whole set is sent and read back.
void CCapturePropertiesDlg::OnExposureListChanged(QComboBox* list) {
    GuardedCameraCalls(m_camera, m_view, [&] {
        m_camera->Connect();
        if (list == m_apertureList)
            m_aperture = ComboValue(list);
        else
            m_exposureTime = ComboValue(list);
        ApplyExposure();
        m_camera->Disconnect();
    });
}

void CCapturePropertiesDlg::OnSettingChanged(QComboBox* list) {
    GuardedCameraCalls(m_camera, m_view, [&] {
        const int value = ComboValue(list);
        // Starts as the chosen value, so metering, which cannot be read back, counts as accepted
        // and causes no beep.
        int back = value;
        if (list == m_bias) {
            m_camera->SetExposureBias(value);
            back = m_camera->GetExposureBias();
        } else if (list == m_iso) {
            m_camera->SetIsoSpeed(value);
            back = m_camera->GetIsoSpeed();
        } else if (list == m_flashList) {
            m_camera->SetFlash(value);
            back = m_camera->GetFlash();
        } else if (list == m_whiteBalanceList) {
            m_camera->SetWhiteBalance(value);
            back = m_camera->GetWhiteBalance();
        } else if (list == m_meteringList) {
            m_camera->SetMetering(value);  // the camera has no getter for it
        } else if (list == m_resolutionList) {
            m_camera->SetResolution(value);
            back = m_camera->GetResolution();
        }
        // If 400 is chosen for the ISO speed and the camera answers 200, this beeps, the list goes
        // to 200, and 200 is sent and remembered below.
        if (back != value) DefaultBeep();
        SelectComboValue(list, back);
        // With no entry selected the index is -1 and there is no list value to take, so the
        // camera's answer is used. Flash and resolution keep that answer in any case and are not
        // sent a second time.
        const int now = list->currentIndex() >= 0 ? ComboValue(list) : back;
        // The cached settings are pushed before every capture: the one now shown is sent again
        // so that what the camera gets next is what the list says.
        if (list == m_bias)
            m_camera->SetExposureBias(m_exposureBias = now);
        else if (list == m_iso)
            m_camera->SetIsoSpeed(m_isoSpeed = now);
        else if (list == m_meteringList)
            m_camera->SetMetering(m_metering = now);
        else if (list == m_whiteBalanceList)
            m_camera->SetWhiteBalance(m_whiteBalance = now);
        else if (list == m_flashList)
            m_flash = back;
        else if (list == m_resolutionList)
            m_resolution = back;
    });
}

// Mode, metering and the other four lists here simply follow the argument. Aperture, exposure time
// and bias depend on the program mode, so enabling them goes through EnableForMode() and does not
// open one that the mode keeps locked.
void CCapturePropertiesDlg::EnableControls(bool enable) {
    if (enable) {
        EnableForMode(m_programMode);
    } else {
        m_exposureList->setEnabled(false);
        m_apertureList->setEnabled(false);
        m_bias->setEnabled(false);
    }
    for (QComboBox* list : {m_resolutionList, m_whiteBalanceList, m_mode, m_meteringList, m_iso, m_flashList})
        list->setEnabled(enable);
    // Pumped only when disabling, so that the greyed lists can be drawn before the capture starts.
    if (!enable) PumpMessages(this);
}

}  // namespace dravik
