#pragma once
// The version information a program carries: its application title, file description,
// legal notice and version numbers. It is compiled into the program by
// zel_version_info(<target> TITLE ... DESCRIPTION ... NOTICE ...) (ZelVersionInfo.cmake),
// which defines programVersionInfo() inside that program from the project's version; the
// about box shows it.
#include <string>

namespace zel::forms {

struct VersionInfo {
    std::string title;        // the application title ("Framewick")
    std::string description;  // the file description
    std::string notice;       // the legal notice
    int major = 0, minor = 0, revision = 0;
};

// Defined in each program by zel_version_info.
const VersionInfo& programVersionInfo();

} // namespace zel::forms
