#pragma once
// Capture-settings files (".cpff"): the save and open dialogs, both starting in the folder
// last used (LastUsedCapruteSettingsProfilePath, kept with its closing "/", also the picture
// Save dialog's start folder).

#include <functional>
#include <string>

namespace dravik {

class CKorTakeView;
class CProfileBuffer;

// Asks for a file and writes the buffer to it (through a temporary file put in place once
// complete). False when the user cancelled; a failed write throws _w32_error with the path.
bool SaveCaptureSettings(CProfileBuffer& buffer, CKorTakeView* view);
// Asks for a file and reads it into the buffer, the chosen path taken as it stands. False
// when the user cancelled.
bool LoadCaptureSettings(CProfileBuffer& buffer, CKorTakeView* view);

// Runs after a profile was applied to the camera: the Capture Properties window, while open,
// registers its refresh here (empty: none).
void SetCaptureSettingsLoadedHook(std::function<void(CKorTakeView& view)> hook);

// The folder of a path with its closing "/".
std::string FolderOfPath(const std::string& path);

}  // namespace dravik
