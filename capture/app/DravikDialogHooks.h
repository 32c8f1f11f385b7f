#pragma once
// Where the camera dialogs plug into the main window. The view runs the hook registered for a
// dialog command (after checking for a camera); a command without a hook shows that the
// dialog is not available. The dialogs' own files register their hooks, e.g.
//
//   dravik::SetDialogHook(dravik::ID_CAMERA_INFO, [](dravik::CKorTakeView& view) {
//       CCameraInfoDlg(view.GetDocument()->GetCamera(), &view).exec();
//   });
//
// Commands with hooks: 32778 Adjust Focus, 32791 Adjust Optical Zoom, 32821 LCD Brightness
// (the view restores the camera's display afterwards), 32780 Camera Info, 32781 Capture
// Properties (modeless: the hook keeps its window and brings it to the front when open),
// 32822 Detect Camera Capabilities, 32820 the test center (also without a camera). Auto Take
// (32815), Download All (32816) and Save / Load Capture Settings (32818 / 32819) are the view's own.

#include <functional>

namespace dravik {

class CKorTakeView;

using DialogHook = std::function<void(CKorTakeView& view)>;

// Registers (or with an empty hook removes) the dialog of a command.
void SetDialogHook(int command, DialogHook hook);
bool HasDialogHook(int command);
// Runs the command's dialog; false when it has none.
bool RunDialogHook(int command, CKorTakeView& view);

}  // namespace dravik
