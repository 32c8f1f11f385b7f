#pragma once
// The host's windows that the application object opens itself, each shown modally: the
// camera selection window, the camera-model window, the add/edit model window, and the
// error dialog. The main program puts its real windows behind this; without them the
// application object chooses nothing and errors go to the error object's own dialog.

#include "CUserErr.h"
#include "automation/ErrorRecord.h"
#include "automation/Variant.h"

#include <string>
#include <utility>
#include <vector>

namespace zel {

class CApplicationWindows {
 public:
  virtual ~CApplicationWindows() = default;

  // The camera selection window: shows the module's camera list (LoadCameras) and gives the
  // chosen camera's ID, empty when the user chose nothing.
  virtual std::string SelectCamera(const Variant& /*cameraList*/) { return {}; }

  // The camera-model window: shows the model table (name, ProgID) with `current`
  // preselected and gives the chosen model name.
  virtual std::string SelectCameraModel(
      const std::vector<std::pair<std::string, std::string>>& /*models*/,
      const std::string& current) {
    return current;
  }

  // The add/edit model window, its boxes filled with `model` and `progId` (empty for a new
  // entry). True (OK) with the texts the user confirmed in them; false (Cancel).
  virtual bool AddEditCameraModel(std::string& /*model*/, std::string& /*progId*/,
                                  bool /*boolEdit*/) {
    return false;
  }

  // The error dialog.
  virtual void DisplayError(CUserErr& err, const ErrorRecord& error) { err.DisplayError(error); }
};

}  // namespace zel
