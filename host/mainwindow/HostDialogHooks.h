#pragma once
// The main window's dialog hooks as the program fills them: each opens the host's settings or
// tool window of the dialogs library with the host's error object, utilities, application
// object and configuration, as they are at the moment the window opens (a saved
// configuration's Load replaces the configuration in between).
#include "MainWindowDialogs.h"
#include "VideoWindow.h"

namespace zel {
class Clock;
class modMain;

// `clock`: the clock the timelapse and camera-time windows read "now" from (null: the
// process's clock).
MainWindowDialogs HostDialogHooks(modMain& host, Clock* clock = nullptr);

// The main window's video window as the program makes it: the dialogs library's frmVideo
// with the video control, its events connected to the main window's handlers. A window
// that raised Unloaded is gone; the holder then only releases it.
VideoWindowFactory HostVideoWindow(modMain& host, Clock* clock = nullptr);

}  // namespace zel
