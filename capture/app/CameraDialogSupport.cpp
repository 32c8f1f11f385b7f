/*
 * Gives the camera tool dialogs a common way to fill controls, read numbers and report failed
 * camera calls. Where code rather than the user sets a combo box or slider through these helpers,
 * the control's signals are blocked for that moment, so a dialog can show camera values without
 * sending them back. Nothing is kept between calls; the state lives in the widgets passed in.
 */
#include "app/CameraDialogSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QEventLoop>
#include <QLineEdit>
#include <QSlider>

#include "FormsRuntime.h"
#include "app/CameraToolView.h"
#include "camera/CCamera.h"
#include "errors/ReportError.h"
#include "errors/_kor_take_error.h"

namespace dravik {

void PumpMessages(QWidget*) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

CBusyCursor::CBusyCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }

CBusyCursor::~CBusyCursor() { QApplication::restoreOverrideCursor(); }

// The camera is disconnected first and an exception from that is dropped, so the failure handed in
// is the one the user sees. Camera and view may each be null; the error is reported all the same.
void ReportCameraFailure(CCamera* camera, ICameraToolView* view, std::exception_ptr failure) {
    if (camera) {
        try {
            camera->Disconnect();
        } catch (...) {
        }
    }
    if (view) view->SetStatusText("Error.");
    // Memory that ran out as not enough memory, another exception in its own words.
    ReportException(failure);
}

QString Num3(int value) { return QString::asprintf("%3d", value); }

void FillValueCombo(QComboBox* combo, const ValueText* list, int current) {
    const QSignalBlocker block(combo);
    combo->clear();
    // The list ends at the first entry with a null text; a null list leaves the box empty.
    for (const ValueText* p = list; p && p->text; ++p)
        combo->addItem(QString::fromStdString(p->text), p->value);
    SelectComboValue(combo, current);
}

bool SelectComboValue(QComboBox* combo, int value) {
    // Like a list's own selection call: no change notification reaches the handlers.
    const QSignalBlocker block(combo);
    const int index = combo->findData(value);
    combo->setCurrentIndex(index);
    return index >= 0;
}

int ComboValue(const QComboBox* combo) {
    return combo->currentIndex() < 0 ? 0 : combo->currentData().toInt();
}

void ConnectScrollCodes(QSlider* slider, QObject* context, std::function<void(int code)> onScroll) {
    // A drag over three values sends 5, 5, 5 and then 8 from the release; a single key step sends
    // 1 and 8 at once.
    QObject::connect(slider, &QSlider::valueChanged, context, [slider, onScroll](int) {
        if (slider->isSliderDown()) {
            onScroll(5);
        } else {
            onScroll(1);
            onScroll(8);
        }
    });
    QObject::connect(slider, &QSlider::sliderReleased, context, [onScroll] { onScroll(8); });
}

void SetSliderQuietly(QSlider* slider, int value) {
    const QSignalBlocker block(slider);
    slider->setValue(value);
}

bool ReadIntField(QLineEdit* field, int min, int max, int& value) {
    bool ok = false;
    // Read as 64 bits so that a number too big for int still gets the range message: with 0 to
    // 255, 5000000000 parses and is then refused by the range check. The caller's value is left
    // untouched on failure.
    const long long v = field->text().trimmed().toLongLong(&ok);
    QString message;
    if (!ok)
        message = QStringLiteral("Please enter an integer.");
    else if (v < min || v > max)
        message = QStringLiteral("Please enter an integer between %1 and %2.").arg(min).arg(max);
    if (!message.isEmpty()) {
        zel::forms::messageBox(message, QStringLiteral("Dravik"), 48, field->window());
        field->setFocus();
        field->selectAll();
        return false;
    }
    value = static_cast<int>(v);
    return true;
}

void DefaultBeep() { zel::forms::beep(0); }

void ErrorBeep() { zel::forms::beep(16); }

}  // namespace dravik
