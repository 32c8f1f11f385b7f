/*
 * Makes folder paths level by level and supplies the folder texts the dialogs start from.
 */
#include "CreateDirectoryPath.h"

#include <QDir>
#include <QStandardPaths>

#include <cerrno>
#include <sys/stat.h>

namespace dravik {

bool CreateDirectoryPath(const std::string& path) {
    if (path.empty()) return true;
    std::string sofar;
    std::size_t i = 0;
    if (path[0] == '/' || path[0] == '\\') sofar = "/";
    // Each round takes one level: "a//b\c" passes through "a", "a/b" and "a/b/c", so a parent
    // exists before its child is made.
    while (i < path.size()) {
        while (i < path.size() && (path[i] == '/' || path[i] == '\\')) ++i;
        const std::size_t end = path.find_first_of("/\\", i);
        const std::string part = path.substr(i, end == std::string::npos ? std::string::npos : end - i);
        i = end == std::string::npos ? path.size() : end;
        // Only separators were left, as after the last folder in "a/b/".
        if (part.empty()) break;
        if (!sofar.empty() && sofar.back() != '/') sofar += '/';
        sofar += part;
        struct stat st {};
        if (::stat(sofar.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
                errno = ENOTDIR;
                return false;
            }
            continue;
        }
        // EEXIST passes because another program may make the level after the stat above; on other
        // errors errno from mkdir stays for the caller.
        if (::mkdir(sofar.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    return true;
}

std::string TrimTrailingSeparator(const std::string& folder) {
    if (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) return folder.substr(0, folder.size() - 1);
    return folder;
}

std::string MyDocumentsPath() {
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty()) documents = QDir::homePath();
    return documents.toStdString();
}

}  // namespace dravik
