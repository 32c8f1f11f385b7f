#pragma once
// Pieces every camera tool dialog shares: pumping waiting events during long camera actions,
// the busy (wait) cursor, reporting a failed group of camera calls, value-list combo boxes and
// the "%3d" numbers of sliders.

#include <QString>
#include <exception>
#include <string>

#include "camera/ValueList.h"

class QComboBox;
class QWidget;

namespace dravik {

class CCamera;
class ICameraToolView;
class _kor_take_error;

// Processes every event waiting in the queue (input to the window included: its controls that
// could start another action are disabled by the caller) and returns when none is left.
void PumpMessages(QWidget* window);

// The wait cursor for the life of the object; the previous cursor comes back after it.
class CBusyCursor {
public:
    CBusyCursor();
    ~CBusyCursor();
    CBusyCursor(const CBusyCursor&) = delete;
    CBusyCursor& operator=(const CBusyCursor&) = delete;
};

// A failed group of camera calls: disconnects, "Error." in the status bar, the error box
// (anything outside the program's error family is the unknown error).
void ReportCameraFailure(CCamera* camera, ICameraToolView* view, std::exception_ptr failure);

// Runs f as one guarded group of camera calls; false when it failed (already reported).
template <class F>
bool GuardedCameraCalls(CCamera* camera, ICameraToolView* view, F&& f) {
    try {
        f();
        return true;
    } catch (...) {
        ReportCameraFailure(camera, view, std::current_exception());
        return false;
    }
}

// "%3d".
QString Num3(int value);

// The list's entries (text as item, value as item data); selects the entry of `current`
// (none when no entry carries it).
void FillValueCombo(QComboBox* combo, const ValueText* list, int current);
// Selects the entry whose data is `value`; false (and no selection) when none carries it.
bool SelectComboValue(QComboBox* combo, int value);
// The selected entry's value (0 without a selection).
int ComboValue(const QComboBox* combo);

// The default beep (message beep 0) and the error beep (16) through the forms layer's hook.
void DefaultBeep();
void ErrorBeep();

}  // namespace dravik
