#pragma once
// The Qt application of every program of the suite. No error escapes a window's event
// handler: what a handler lets through is caught where the events are dispatched (notify),
// shown, and the program goes on. Where no window can be seen (the offscreen or minimal
// platform) the caught error is also written as one line to standard error and makes the run
// end non-zero (exitCode); when, in addition, nothing answers windows (no scripted answers, no
// message box hook: nobodyAnswers), no window is opened for it at all, so the run never waits
// for a person.
//
// How an error is shown is the program's choice (setErrorDisplay): the programs with the
// error component show its error dialog; without a display of their own a message box with
// the error's text is shown. An error that escapes while another one is being shown is only
// written to standard error, so a handler that fails again under the open box (a repaint, a
// timer) cannot stack boxes without end.
//
// Where no window can be seen, Qt's notes about what the offscreen platform cannot do (size
// hints, raising a window) stay off standard error, which carries the program's errors.
//
// A start never meets Qt's abort for a display it cannot open: before Qt is asked, the display
// check (DisplayCheck.h) looks at what the environment and the arguments name, and a display
// counts only when it answers (an X display within 5 seconds, with the screen its name gives;
// a Wayland socket that takes a connection), a platform only when Qt has its plugin. Where
// nothing counts, a start on one of the program's unattended roads (UnattendedRoads, decided
// on the arguments the program reads once Qt has taken its own options out) runs on the
// offscreen platform, so nothing waits for a person and it ends with its line and exit code;
// any other start writes one line that the program needs a display, and why, and exits 1. The
// check's connection to an X display stays open until Qt has made its own, so the server does
// not reset in between. A platform Qt has but cannot start (eglfs without a DRM device,
// linuxfb without a framebuffer) ends the start the same way: Qt's fatal message while it
// starts, or a start without a screen, becomes the program's line, and an unattended road
// starts again offscreen, once. A program whose X display goes away while it runs writes one
// line of its own and exits 1 at once.
// Where no session bus exists, Qt's own requests for one (a menu bar, accessibility) find none
// either: no program makes the bus library start a bus of its own.
//
// Before Qt starts a thread, the start meets the system's limits (process/StartLimits.h): the
// soft open-file limit is raised (to 1024 at most, never lowered), and a start whose limits leave
// less than the program's measured needs (StartNeeds; of address space, the need of the platform
// the start is about to use: more where the windows are seen) ends with one line naming the
// limit and both figures, exit 1; for open files, where a display is seen and the limit leaves
// room for it, also with a message box saying the same. What still meets the limit later is
// named by it too, never taken for something else: a thread Qt cannot start ends the program
// with one line at once (Qt would wait for it for ever), and a platform plugin that cannot be
// mapped for want of address space says so with the limit (not that a display is missing).
//
// An error that escapes while memory has run out (std::bad_alloc) is written as one line
// ("<program>: out of memory", with the address-space limit where one is set) and no window is
// built for it: a box needs memory itself. Where the windows are seen, every other caught error's
// line is written to standard error too, before its box.
#include <QApplication>

#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace zel::process {
struct StartNeeds;
}

namespace zel::forms {

// The starts of a program that need no display, such as `framewick /D`.
struct UnattendedRoads {
    // Whether the arguments (without the program's own name) take one of them.
    std::function<bool(const std::vector<std::string>& arguments)> taken;
    // Appended to the line of a start that needs a display: how to run without one
    // ("framewick /D runs without one").
    std::string hint;
};

class FormsApplication : public QApplication {
public:
    FormsApplication(int& argc, char** argv, const UnattendedRoads& unattended = {});
    // A program's start with its measured needs (process/StartLimits.h).
    FormsApplication(int& argc, char** argv, const UnattendedRoads& unattended, const process::StartNeeds& needs);
    ~FormsApplication() override;

    bool notify(QObject* receiver, QEvent* event) override;

    // Shows a caught error. `show` is false where nothing could answer a window: the display
    // then only records and reports the error (one line on standard error) and opens none.
    using ErrorDisplay = std::function<void(std::exception_ptr error, bool show)>;
    // Sets how caught errors are shown (empty: the message box) and gives the one before.
    static ErrorDisplay setErrorDisplay(ErrorDisplay display);

    // What notify does with an error it caught (also for a program's own loops).
    static void handleEscapedError(std::exception_ptr error);
    // The errors caught so far.
    static int escapedErrors();
    // The exit code of a run that would end with `code`: 1 instead of 0 when an error was
    // caught where no window can be seen.
    static int exitCode(int code);
    // The text of an error: its message, or "Unexpected error." for one without any.
    static std::string describe(std::exception_ptr error);
    // The display without one of the program's own: the line on standard error where no
    // window can be seen, and a critical message box with the text when `show`.
    static void showPlainly(std::exception_ptr error, bool show);

    // Before Qt starts: where no display answers (DisplayCheck), an unattended road is sent
    // offscreen and any other start ends here with its line and exit code 1; where only one
    // of an X and a Wayland display answers and no platform is named, it is named for Qt;
    // where no session bus exists, none is started (zel::ipc::keepFromStartingABus). Qt's
    // messages are held back until it has started, a fatal one ends the start (the
    // constructor gives the others on).
    // The start's limits are met first (see above). Gives argc back.
    static int& prepareDisplay(int& argc, char** argv, const UnattendedRoads& unattended,
                               const process::StartNeeds* needs = nullptr);

    // The least open-file limit under which the box of a start with too few open files is shown
    // (Qt on an X display showed it whole from 10, on 8 it could not; the rest a margin for a
    // desktop's accessibility bus and input method); under a lower one the line comes alone.
    static constexpr unsigned long kOpenFilesForTheBox = 16;
};

}  // namespace zel::forms
