#pragma once
// Pieces every camera tool dialog shares: pumping waiting events during long camera actions,
// the busy (wait) cursor, reporting a failed group of camera calls, value-list combo boxes and
// the "%3d" numbers of sliders.

#include <QString>
#include <exception>
#include <string>

#include "camera/ValueList.h"

#include <functional>
#include <memory>

class QComboBox;
class QObject;
class QLineEdit;
class QSlider;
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
// (ReportException: memory that ran out as not enough memory, another exception outside the
// program's error family as the unknown error in its own words).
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

// The slider's scroll codes as a track bar sends them: 5 (thumb track) while the thumb is
// dragged and 8 (end of scroll) when it is let go; a move by key, click or a value set from
// outside is 1 (line) followed by 8. Values set with SetSliderQuietly send nothing.
void ConnectScrollCodes(QSlider* slider, QObject* context, std::function<void(int code)> onScroll);
void SetSliderQuietly(QSlider* slider, int value);

// The number in a field, checked against min..max as the dialog's data exchange does: a bad
// value shows "Please enter an integer." or "Please enter an integer between <min> and
// <max>.", puts the focus on the field and gives false.
bool ReadIntField(QLineEdit* field, int min, int max, int& value);

// The dialog's busy state: the wait cursor while it is set.
class CBusyState {
public:
    bool IsBusy() const { return m_cursor != nullptr; }
    void Set(bool busy) {
        if (busy && !m_cursor)
            m_cursor = std::make_unique<CBusyCursor>();
        else if (!busy)
            m_cursor.reset();
    }

private:
    std::unique_ptr<CBusyCursor> m_cursor;
};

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
