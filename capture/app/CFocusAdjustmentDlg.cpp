/*
 * Sets the camera's focus mode, focus position and digital zoom while the user changes them, and
 * takes one or more focus samples on Test. The constructor remembers the camera's state and
 * switches it to the sample resolution; RestoreOnClose puts back what must not outlast the dialog.
 * Camera work runs inside GuardedCameraCalls, between Connect and Disconnect. While a test runs,
 * m_busy holds off OK and a second test, and m_cancel is the flag that ends the sample loop.
 */
#include "app/CFocusAdjustmentDlg.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QVBoxLayout>

#include "app/CameraToolView.h"
#include "camera/CCamera.h"

namespace dravik {

// Static, so the step the user last entered is offered again by the next dialog in the same run of
// the program. The sample count is kept per dialog.
int CFocusAdjustmentDlg::s_step = 20;

namespace {

// The link runs from the bar to its field only; ShowData brings the bar to the stored value. The
// range is set before the connection is made, so the bar's move from 0 to 1 does not write into
// the field.
QScrollBar* MakeSpin(QWidget* parent, const char* id, QLineEdit* buddy) {
    // An up-down control: a short vertical bar whose up arrow counts up.
    auto* spin = new QScrollBar(Qt::Vertical, parent);
    spin->setObjectName(QString::fromLatin1(id));
    spin->setRange(1, 60);
    spin->setInvertedAppearance(true);
    spin->setInvertedControls(true);
    spin->setFixedSize(16, buddy->sizeHint().height());
    QObject::connect(spin, &QScrollBar::valueChanged, buddy, [buddy](int v) { buddy->setText(QString::number(v)); });
    return spin;
}

}  // namespace

CFocusAdjustmentDlg::CFocusAdjustmentDlg(CCamera* camera, ICameraToolView* view, QWidget* parent)
    : QDialog(parent), m_camera(camera), m_view(view) {
    setObjectName(QStringLiteral("CFocusAdjustmentDlg"));
    setWindowTitle(QStringLiteral("Focus Adjustment"));

    m_auto = new QRadioButton(QStringLiteral("&Auto Focus"), this);
    m_auto->setObjectName(QStringLiteral("1004"));
    m_macro = new QRadioButton(QStringLiteral("Auto Focus Ma&cro Mode"), this);
    m_macro->setObjectName(QStringLiteral("1008"));
    m_manual = new QRadioButton(QStringLiteral("&Manual Focus:"), this);
    m_manual->setObjectName(QStringLiteral("1005"));
    auto* radios = new QButtonGroup(this);
    // These ids are the indexes used by Radio and SetRadio. The camera's mode is one higher: index
    // 0 goes with mode 1, index 2 with mode 3.
    radios->addButton(m_auto, 0);
    radios->addButton(m_macro, 1);
    radios->addButton(m_manual, 2);
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName(QStringLiteral("1000"));
    m_slider->setTickPosition(QSlider::TicksBelow);
    m_buddy = new QLineEdit(this);
    m_buddy->setObjectName(QStringLiteral("1002"));
    m_buddy->setReadOnly(true);
    m_buddy->setMaximumWidth(48);
    m_minLabel = new QLabel(this);
    m_minLabel->setObjectName(QStringLiteral("1055"));
    m_maxLabel = new QLabel(this);
    m_maxLabel->setObjectName(QStringLiteral("1054"));
    m_positionText = new QLabel(QStringLiteral("Focus position"), this);
    m_positionText->setObjectName(QStringLiteral("1108"));
    m_samplesText = new QLabel(QStringLiteral("&Number of samples:"), this);
    m_samplesText->setObjectName(QStringLiteral("1006"));
    m_samplesField = new QLineEdit(this);
    m_samplesField->setObjectName(QStringLiteral("1003"));
    m_samplesField->setMaximumWidth(48);
    m_samplesText->setBuddy(m_samplesField);
    m_stepText = new QLabel(QStringLiteral("&Step between samples:"), this);
    m_stepText->setObjectName(QStringLiteral("1007"));
    m_stepField = new QLineEdit(this);
    m_stepField->setObjectName(QStringLiteral("1053"));
    m_stepField->setMaximumWidth(48);
    m_stepText->setBuddy(m_stepField);
    m_rangeText = new QLabel(QStringLiteral("(1 - 60)"), this);
    m_rangeText->setObjectName(QStringLiteral("1056"));
    m_samplesSpin = MakeSpin(this, "1065", m_samplesField);
    m_stepSpin = MakeSpin(this, "1069", m_stepField);
    m_digitalZoom = new QComboBox(this);
    m_digitalZoom->setObjectName(QStringLiteral("1114"));
    auto* zoomText = new QLabel(QStringLiteral("&Digital Zoom:"), this);
    zoomText->setBuddy(m_digitalZoom);
    auto* notSaved = new QLabel(QStringLiteral("This setting is not saved after exitting the dialog."), this);
    notSaved->setWordWrap(true);
    m_test = new QPushButton(QStringLiteral("&Test"), this);
    m_test->setObjectName(QStringLiteral("1001"));
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("1"));
    m_ok->setDefault(true);
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancelButton->setObjectName(QStringLiteral("2"));

    auto* focusBox = new QGroupBox(QStringLiteral("Focus"), this);
    auto* grid = new QGridLayout(focusBox);
    grid->addWidget(m_auto, 0, 0, 1, 4);
    grid->addWidget(m_macro, 1, 0, 1, 4);
    grid->addWidget(m_manual, 2, 0, 1, 4);
    grid->addWidget(m_positionText, 3, 0);
    grid->addWidget(m_slider, 3, 1, 1, 2);
    grid->addWidget(m_buddy, 3, 3);
    grid->addWidget(m_minLabel, 4, 1, Qt::AlignLeft);
    grid->addWidget(m_maxLabel, 4, 2, Qt::AlignRight);
    auto* samples = new QHBoxLayout;
    samples->addWidget(m_samplesText);
    samples->addWidget(m_samplesField);
    samples->addWidget(m_samplesSpin);
    samples->addSpacing(12);
    samples->addWidget(m_stepText);
    samples->addWidget(m_stepField);
    samples->addWidget(m_stepSpin);
    samples->addWidget(m_rangeText);
    samples->addStretch(1);
    grid->addLayout(samples, 5, 0, 1, 4);
    auto* zoom = new QHBoxLayout;
    zoom->addWidget(zoomText);
    zoom->addWidget(m_digitalZoom);
    zoom->addWidget(notSaved, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_test);
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(focusBox);
    layout->addLayout(zoom);
    layout->addLayout(buttons);

    connect(m_ok, &QPushButton::clicked, this, &CFocusAdjustmentDlg::accept);
    connect(m_cancelButton, &QPushButton::clicked, this, &CFocusAdjustmentDlg::reject);
    connect(m_test, &QPushButton::clicked, this, &CFocusAdjustmentDlg::OnTest);
    // idClicked comes from user clicks and not from setChecked, so the SetRadio call during
    // opening sends nothing to the camera.
    connect(radios, &QButtonGroup::idClicked, this, [this](int) { OnRadio(); });
    ConnectScrollCodes(m_slider, this, [this](int code) { OnSlider(code); });
    connect(m_digitalZoom, &QComboBox::currentIndexChanged, this, [this] { OnDigitalZoom(); });

    // Opening.
    m_busy.Set(true);
    const CValueRange range = m_camera->GetRange("Focus");
    m_min = range.GetMin(), m_max = range.GetMax();
    m_slider->blockSignals(true);
    m_slider->setRange(m_min, m_max);
    m_slider->blockSignals(false);
    // A page is a twelfth of the range, rounded down: a range of 0 to 119 gives pages and ticks of
    // 10.
    const int page = (m_max - m_min + 1) / 12;
    m_slider->setPageStep(page);
    m_slider->setTickInterval(page);
    SetSliderQuietly(m_slider, m_min);
    m_minLabel->setText(Num3(m_min));
    m_maxLabel->setText(Num3(m_max));
    // Auto stays selected for a mode other than 2 or 3, and when the camera calls end before the
    // mode is read.
    int radio = 0;
    GuardedCameraCalls(m_camera, m_view, [&] {
        m_camera->Connect();
        // The two copies part as soon as the user picks another zoom: the saved one is used for
        // samples and on closing, the current one follows the combo box.
        m_savedDigitalZoom = m_currentDigitalZoom = m_camera->GetDigitalZoom();
        FillValueCombo(m_digitalZoom, m_camera->GetValueList("DigitalZoom"), m_currentDigitalZoom);
        // Read before the switch to the sample resolution; the other way round, closing would
        // restore the sample resolution instead of the user's.
        m_savedResolution = m_camera->GetResolution();
        if (!m_camera->IsSampleResolution()) m_camera->SetSampleResolution();
        m_savedMode = m_camera->GetFocusMode();
        if (m_savedMode == 2) radio = 1;
        if (m_savedMode == 3) {
            radio = 2;
            m_savedPosition = m_camera->GetFocusPosition();
            SetSliderQuietly(m_slider, m_savedPosition);
            // Marks m_samples as the manual count, which OnRadio must put aside when the user
            // leaves manual focus.
            m_manualCount = true;
        }
        m_buddy->setText(Num3(m_slider->value()));
        m_camera->LcdOn();
        if (m_view) m_view->SetLcdStatus(true, true);
        m_camera->Disconnect();
    });
    SetRadio(radio);
    m_buddy->setText(Num3(m_slider->value()));
    m_samplesStarted = false;
    EnableManualControls();
    ShowData();
    m_busy.Set(false);
}

// Covers a dialog destroyed without having been closed; after done() this call does nothing. The
// camera and the view must therefore outlive the dialog.
CFocusAdjustmentDlg::~CFocusAdjustmentDlg() { RestoreOnClose(); }

int CFocusAdjustmentDlg::Radio() const { return m_manual->isChecked() ? 2 : m_macro->isChecked() ? 1 : 0; }

void CFocusAdjustmentDlg::SetRadio(int index) { (index == 2 ? m_manual : index == 1 ? m_macro : m_auto)->setChecked(true); }

// Both fields are read into locals first, so a bad step does not leave a new sample count stored
// beside the old step. On false the callers stop before they touch the camera.
bool CFocusAdjustmentDlg::ReadData() {
    int samples = 0, step = 0;
    if (!ReadIntField(m_samplesField, 1, 60, samples) || !ReadIntField(m_stepField, 1, 60, step)) return false;
    m_samples = samples;
    s_step = step;
    return true;
}

void CFocusAdjustmentDlg::ShowData() {
    m_samplesField->setText(QString::number(m_samples));
    m_stepField->setText(QString::number(s_step));
    // Blocks the bars' signals, so that setting them does not write the fields a second time.
    const QSignalBlocker a(m_samplesSpin), b(m_stepSpin);
    m_samplesSpin->setValue(m_samples);
    m_stepSpin->setValue(s_step);
}

// Goes by the selected radio button, so the selection has to be made before this is called.
void CFocusAdjustmentDlg::EnableManualControls() {
    const bool manual = Radio() == 2;
    for (QWidget* w : std::initializer_list<QWidget*>{m_slider, m_buddy, m_maxLabel, m_minLabel, m_positionText, m_samplesField,
                                                      m_stepField, m_samplesText, m_stepText, m_rangeText, m_samplesSpin, m_stepSpin})
        w->setEnabled(manual);
}

// Cancel is in none of these lists and stays usable, which lets a click stop the samples. When the
// controls come back, the manual ones do so only if manual focus is selected.
void CFocusAdjustmentDlg::EnableWhileSampling(bool enable) {
    if (enable) {
        EnableManualControls();
    } else {
        for (QWidget* w : std::initializer_list<QWidget*>{m_slider, m_buddy, m_maxLabel, m_minLabel, m_positionText, m_samplesField,
                                                          m_stepField, m_samplesText, m_stepText, m_rangeText})
            w->setEnabled(false);
    }
    for (QWidget* w : std::initializer_list<QWidget*>{m_samplesSpin, m_stepSpin})
        w->setEnabled(enable && Radio() == 2);
    for (QWidget* w : std::initializer_list<QWidget*>{m_auto, m_macro, m_manual, m_test, m_ok}) w->setEnabled(enable);
}

void CFocusAdjustmentDlg::OnRadio() {
    // Stores what was typed before ShowData, further down, overwrites the fields.
    if (!ReadData()) return;
    const int radio = Radio();
    GuardedCameraCalls(m_camera, m_view, [&] {
        m_camera->Connect();
        if (radio == 2) {
            m_camera->SetFocusMode(3);
            // Manual focus starts at the slider's place, which is the lowest position if the
            // dialog opened in another mode and the slider has not moved since.
            m_camera->SetFocusPosition(m_slider->value());
            if (m_view) m_view->SetFocusStatus(3, m_slider->value(), true);
            m_manualCount = true;
            m_samples = m_savedSamples;
        } else {
            m_camera->SetFocusMode(radio == 0 ? 1 : 2);
            if (m_view) m_view->SetFocusStatus(radio == 0 ? 1 : 2, 0, true);
            // Auto and macro take one sample at a time; the manual count comes back with manual.
            if (m_manualCount) {
                // With 5 manual samples, a click on auto saves 5 and shows 1. A click on macro
                // then finds m_manualCount false and leaves the saved 5 alone, so manual gets 5
                // back.
                m_savedSamples = m_samples;
                m_manualCount = false;
                m_samples = 1;
            }
        }
        m_camera->Disconnect();
    });
    m_buddy->setText(Num3(m_slider->value()));
    ShowData();
    EnableManualControls();
}

void CFocusAdjustmentDlg::OnSlider(int code) {
    // Codes above 7 send nothing to the camera.
    if (code > 7) return;
    const int position = m_slider->value();
    GuardedCameraCalls(m_camera, m_view, [&] {
        m_camera->Connect();
        m_camera->SetFocusPosition(position);
        m_camera->Disconnect();
        if (m_view) m_view->SetFocusStatus(3, position, true);
    });
    m_buddy->setText(Num3(position));
}

void CFocusAdjustmentDlg::OnDigitalZoom() {
    // The index is -1 when the combo box has no selection, and then there is no value to send.
    if (m_digitalZoom->currentIndex() < 0) return;
    m_currentDigitalZoom = ComboValue(m_digitalZoom);
    GuardedCameraCalls(m_camera, m_view, [&] {
        m_camera->Connect();
        m_camera->SetDigitalZoom(m_currentDigitalZoom);
        // The camera has the last word: if 4 was picked and it reports 2, the dialog keeps 2 and
        // selects it in the list.
        const int back = m_camera->GetDigitalZoom();
        m_camera->Disconnect();
        if (back != m_currentDigitalZoom) {
            m_currentDigitalZoom = back;
            SelectComboValue(m_digitalZoom, back);
        }
    });
}

void CFocusAdjustmentDlg::OnTest() {
    // The busy check is needed because PumpMessages below can deliver another click while this
    // handler is still running.
    if (m_busy.IsBusy() || !ReadData()) return;
    m_busy.Set(true);
    EnableWhileSampling(false);
    PumpMessages(this);
    // Taken once before the loop, which moves the slider itself; positions counted from the moving
    // slider would drift apart.
    const int start = m_slider->value();
    if (!m_samplesStarted) {
        // The first test drops the series; the user may keep unsaved pictures, and then no
        // sample is taken.
        if (m_view && !m_view->ClearSeriesAndFocusSamples()) {
            m_busy.Set(false);
            EnableWhileSampling(true);
            return;
        }
        // Later tests in this dialog add to the series without asking to clear it again.
        m_samplesStarted = true;
    }
    const int radio = Radio();
    for (int k = 0; k < m_samples && !m_cancel; ++k) {
        // Start 100, step 20 and 3 samples give 100, 120 and 140. Auto and macro pass -2 and -1
        // instead of a position; when these lie below m_min, the slider and its field stay as they
        // are.
        const int position = radio == 2 ? start + k * s_step : radio == 0 ? -2 : -1;
        // A position past the end is not pulled back to m_max: with a maximum of 130, the series
        // above ends after 120.
        if (position > m_max) break;
        if (m_view) m_view->SetPictureCounter(k + 1, m_samples);
        if (position >= m_min) {
            m_buddy->setText(Num3(position));
            SetSliderQuietly(m_slider, position);
            PumpMessages(this);
        }
        // Starts as true so that a dialog without a view does not count the missing sample as a
        // failure.
        bool sampled = true;
        const bool ok = GuardedCameraCalls(m_camera, m_view, [&] {
            m_camera->Connect();
            // The sample is taken at the zoom found on opening, and the zoom chosen in the dialog
            // is set again afterwards.
            m_camera->SetDigitalZoom(m_savedDigitalZoom);
            if (m_view) sampled = m_view->TakeFocusSample(position, k);
            m_camera->SetDigitalZoom(m_currentDigitalZoom);
            m_camera->Disconnect();
        });
        // A sample that failed was reported by the document: the run ends there.
        if (!ok || !sampled) break;
    }
    if (m_view) m_view->ClearPictureCounter();
    m_busy.Set(false);
    EnableWhileSampling(true);
    // A Cancel during the run only set the flag, so the dialog is closed here. Otherwise a series
    // closes it as accepted, even if it ended early at m_max, while a single sample leaves it open
    // for another test.
    if (m_cancel)
        done(QDialog::Rejected);
    else if (m_samples > 1)
        done(QDialog::Accepted);
}

// A field outside 1 to 60 keeps the dialog open. On success the step is stored for the next
// dialog, and QDialog::accept goes on to done().
void CFocusAdjustmentDlg::accept() {
    if (m_busy.IsBusy() || !ReadData()) return;
    QDialog::accept();
}

void CFocusAdjustmentDlg::reject() {
    // Set before closing, because RestoreOnClose reads it to decide whether the focus goes back.
    // During a test the flag is all that happens here: the loop sees it before the next sample,
    // and OnTest closes the dialog.
    m_cancel = true;
    if (!m_busy.IsBusy()) QDialog::reject();
}

// OK, Cancel and the end of a series all pass through here, so the camera is restored whichever
// way the dialog closes.
void CFocusAdjustmentDlg::done(int result) {
    QDialog::done(result);
    RestoreOnClose();
}

void CFocusAdjustmentDlg::RestoreOnClose() {
    if (m_restored) return;
    // Set before the camera calls, so that the destructor does not repeat them, even if they fail.
    m_restored = true;
    GuardedCameraCalls(m_camera, m_view, [&] {
        m_camera->Connect();
        // The focus is undone only after Cancel; after OK the camera keeps the new mode and
        // position.
        if (m_cancel) {
            const int mode = m_camera->GetFocusMode();
            // The position counts only in manual mode. Saved mode 3 at 120 and now 3 at 140 is a
            // change and both are set again; mode 1 before and after writes nothing.
            if (mode != m_savedMode || (m_savedMode == 3 && m_camera->GetFocusPosition() != m_savedPosition)) {
                m_camera->SetFocusMode(m_savedMode);
                if (m_savedMode == 3) m_camera->SetFocusPosition(m_savedPosition);
                if (m_view) m_view->SetFocusStatus(m_savedMode, m_savedPosition, true);
            }
        }
        if (m_camera->GetResolution() != m_savedResolution) m_camera->SetResolution(m_savedResolution);
        // Put back after OK as well, as the dialog's text about the unsaved setting tells the
        // user.
        m_camera->SetDigitalZoom(m_savedDigitalZoom);
        m_camera->Disconnect();
    });
}

}  // namespace dravik
