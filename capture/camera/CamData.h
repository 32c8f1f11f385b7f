#pragma once
// The CamData folder: the per-user folder holding parameter files, the user's camera lists and
// the diagnostics log, and the read-only fallback in the installed folder beside the program.
//
// The user folder is ${XDG_DATA_HOME:-~/.local/share}/vellmar/Dravik/CamData (made 0700; a link
// or a folder owned by someone else is refused). A file missing there is read from the
// installed CamData only when that file and its folder belong to root or the user and nobody
// else can write them, so no other user can plant settings.

#include <string>

namespace dravik {

// The user folder, made when missing. Throws _w32_error 5 when it is a link, not a folder, or
// not the user's own; other failures as their system code.
std::string CamDataFolder();
// The user folder's path, nothing made or checked.
std::string CamDataFolderPath();
// The installed folder beside the program ("CamData" next to the executable).
std::string InstalledCamDataFolder();

// Tests point both folders elsewhere (empty: back to the standard places).
void SetCamDataFolders(const std::string& user, const std::string& installed);

// The path a file of the folder is read from: the user's copy when it exists, else the
// installed one when it is trustworthy, else the user's path (missing).
std::string CamDataReadPath(const std::string& fileName);

// Whether path and its folder are owned by root or the user and writable by nobody else.
bool IsTrustedInstalledFile(const std::string& path);

// A text made safe as a file name inside the folder: "/", "\", control characters and a
// leading "." become "_".
std::string SafeCamDataName(const std::string& text);

}  // namespace dravik
