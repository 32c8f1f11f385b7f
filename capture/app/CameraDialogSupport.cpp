#include "app/CameraDialogSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QEventLoop>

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

void ReportCameraFailure(CCamera* camera, ICameraToolView* view, std::exception_ptr failure) {
    if (camera) {
        try {
            camera->Disconnect();
        } catch (...) {
        }
    }
    if (view) view->SetStatusText("Error.");
    try {
        std::rethrow_exception(failure);
    } catch (_kor_take_error& e) {
        ReportError(e);
    } catch (...) {
        _kor_take_error unknown;
        ReportError(unknown);
    }
}

QString Num3(int value) { return QString::asprintf("%3d", value); }

void FillValueCombo(QComboBox* combo, const ValueText* list, int current) {
    const QSignalBlocker block(combo);
    combo->clear();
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

void DefaultBeep() { zel::forms::beep(0); }

void ErrorBeep() { zel::forms::beep(16); }

}  // namespace dravik
