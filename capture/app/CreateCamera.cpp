/*
 * Turns a camera type, given or remembered in the registry, into an initialised camera object, and
 * shows a notice to the owners of one model. CreateCamera tries the known type first and falls
 * back to the selection dialog only when interactive. The objects it makes itself come from a
 * replaceable maker, so another maker has to be set before the call it is meant for.
 */
#include "app/CreateCamera.h"

#include <memory>
#include <new>

#include <strings.h>

#include "app/CameraDialogs.h"
#include "camera/CTresselCamera.h"
#include "camera/CYarvCamera.h"
#include "errors/_kor_take_error.h"
#include "errors/_w32_error.h"
#include "registry/RegKey.h"

namespace dravik {
namespace {

CameraClassMaker& Maker() {
    static CameraClassMaker maker;
    return maker;
}

CCamera* MakeCamera(bool usb) {
    if (Maker()) return Maker()(usb);
    if (usb) return new CYarvCamera();
    return new CTresselCamera();
}

}  // namespace

void SetCameraClassMaker(CameraClassMaker maker) { Maker() = std::move(maker); }

CCamera* CreateCamera(QWidget* frame, const char* type, bool interactive, IStatusText* status) {
    std::string chosen = type ? type : "";
    if (chosen.empty()) {
        zel::RegKey key;
        if (key.Open(zel::HKEY_CURRENT_USER, kDravikKey) == zel::ERROR_SUCCESS) key.GetString("LastUsedCameraType", chosen);
    }
    std::unique_ptr<CCamera> camera;
    try {
        if (strcasecmp(chosen.c_str(), kSerialCameraType) == 0)
            camera.reset(MakeCamera(false));
        else if (strcasecmp(chosen.c_str(), kUsbCameraType) == 0)
            camera.reset(MakeCamera(true));
    } catch (const std::bad_alloc&) {
        throw _w32_error(W32_ERROR_NOT_ENOUGH_MEMORY);
    }
    if (camera) {
        try {
            camera->InitCameraControl(interactive, frame);
            return camera.release();
        } catch (...) {
            // The camera that failed to initialise is deleted before the dialog opens. An
            // exception from deleting it is swallowed here, so the throw below still passes on the
            // initialisation failure.
            try {
                camera.reset();
            } catch (...) {
            }
            if (!interactive) throw;
        }
    }
    if (!interactive) return nullptr;

    // Returned whatever the dialog's result; OK only decides whether the choice is remembered.
    CCamera* slot = nullptr;
    CSelectCameraTypeDlg dialog(chosen.empty() ? 141 : 143, chosen, slot, frame, status);
    if (dialog.exec() == QDialog::Accepted) {
        zel::RegKey key;
        if (key.Create(zel::HKEY_CURRENT_USER, kDravikKey) == zel::ERROR_SUCCESS) {
            key.SetString("LastUsedCamera", dialog.GetCameraName());
            key.SetString("LastUsedCameraType", dialog.GetCameraType());
        }
    }
    return slot;
}

void ShowOwnerNoticeOnce(CCamera& camera) {
    if (camera.GetCameraModel() != "SevrinZ/QuarnelZ") return;
    zel::RegKey key;
    if (key.Create(zel::HKEY_CURRENT_USER, kDravikKey) != zel::ERROR_SUCCESS) return;
    std::uint32_t shown = 0;
    // A missing value counts as not yet shown, and the flag is written only after the dialog has
    // closed. When the key cannot be created, the notice is skipped altogether.
    if (key.GetDWord("NoQuarnelMsg", shown) == zel::ERROR_SUCCESS && shown != 0) return;
    CNoticeDlg(152, nullptr).exec();
    key.SetDWord("NoQuarnelMsg", 1);
}

void ShowOwnerNotice(QWidget* parent) { CNoticeDlg(153, parent).exec(); }

}  // namespace dravik
