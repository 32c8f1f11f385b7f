#pragma once
// For the camera modules' registration tests: a value of the classes hive, and the ProgID that
// the host's model table gives for a model name; "<none>" where there is none.

#include <string>

#include "registry/RegKey.h"

namespace modeltest {

inline std::string HkcrValue(const std::string& key, const std::string& name = "")
{
    zel::RegKey k;
    std::string value;
    if (k.Open(zel::HKEY_CLASSES_ROOT, key) != 0 || k.GetString(name, value) != 0)
        return "<none>";
    return value;
}

inline std::string ModelsValue(const std::string& name)
{
    zel::RegKey k;
    std::string value;
    if (k.Open(zel::HKEY_LOCAL_MACHINE, "SOFTWARE\\Vellmar\\Framewick\\1.5\\Models") != 0 ||
        k.GetString(name, value) != 0)
        return "<none>";
    return value;
}

}  // namespace modeltest
