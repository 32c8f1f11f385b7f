#pragma once
// Folder helpers of the capture program's download and timed-series dialogs.

#include <string>

namespace dravik {

// Makes every missing folder of the path, level by level. The path is split at "/" and "\"
// (several in a row count as one); a path starting with a separator starts at the root.
// An empty path counts as existing. False (errno set) when a level cannot be made or is not
// a folder.
bool CreateDirectoryPath(const std::string& path);

// The folder text as the dialogs keep it: one trailing "/" or "\" removed (the root "/" stays).
std::string TrimTrailingSeparator(const std::string& folder);

// The user's documents folder, the dialogs' folder when none is remembered.
std::string MyDocumentsPath();

}  // namespace dravik
