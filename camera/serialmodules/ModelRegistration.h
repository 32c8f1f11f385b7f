#pragma once
// The host finds its camera models in the Models key of its main settings key (value name:
// the model's name as the user sees it, value: the ProgID of the class that drives it). Only
// the host's add/edit window writes that key otherwise; registering the module adds an entry
// per model class where the model has none ("Korvath MarvikZoom" = "KorV212.Marvik"), and
// unregistering removes only the entries that still name the module's ProgID.

namespace KorV2 {

class ModelRegistration {
public:
    // HKEY_LOCAL_MACHINE "SOFTWARE\Vellmar\Framewick\1.5\Models".
    static const char* Key();
    // Return 0 or the registry's error number.
    static long Register();
    static long Unregister();
};

}  // namespace KorV2
