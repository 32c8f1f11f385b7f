/*
 * Writes and removes the registry values that lead the host from a camera name to the class
 * driving it, walking the same model table both ways. Registering stops at the first write error,
 * so earlier models stay registered; a second run passes over them and goes on. Unregistering
 * tries every model and returns the last delete error.
 */
#include "ModelRegistration.h"

#include <string>

#include "ModelTable.h"
#include "registry/RegKey.h"

namespace KorV2 {

const char* ModelRegistration::Key() { return "SOFTWARE\\Vellmar\\Framewick\\1.5\\Models"; }

long ModelRegistration::Register()
{
    zel::RegKey key;
    long rc = key.Create(zel::HKEY_LOCAL_MACHINE, Key());
    if (rc != 0)
        return rc;
    for (const ModelData* model : kModels) {
        const std::string name(model->cameraName);
        std::string current;
        if (key.GetString(name, current) == 0)
            continue;  // the user's entry (or an earlier registration) stays as it is
        rc = key.SetString(name, std::string(model->progId));
        if (rc != 0)
            return rc;
    }
    return 0;
}

long ModelRegistration::Unregister()
{
    zel::RegKey key;
    long rc = key.Open(zel::HKEY_LOCAL_MACHINE, Key(), zel::KEY_ALL_ACCESS);
    // Win32 error 2 means the key is not there: nothing to remove, so this counts as success.
    if (rc == 2)
        return 0;
    if (rc != 0)
        return rc;
    long result = 0;
    for (const ModelData* model : kModels) {
        const std::string name(model->cameraName);
        std::string current;
        // An entry that the user has pointed at another class fails the ProgID comparison and is
        // kept.
        if (key.GetString(name, current) != 0 || current != model->progId)
            continue;
        rc = key.DeleteValue(name);
        if (rc != 0)
            result = rc;
    }
    return result;
}

}  // namespace KorV2
