/*
 * Finds the user's runtime folder and creates the suite's folders in it, checking owner and mode
 * on every call. Failures are thrown, so a returned path has passed its checks.
 */
#include "ipc/RuntimeFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "automation/ErrorRecord.h"

namespace zel::ipc {

namespace {

// Makes one folder 0700 if missing; refuses an existing one that is not ours or not private.
void ensurePrivate(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    throw ErrorRecord(76, "RuntimeFolder", "Cannot create the folder " + path + ".");
  struct stat st {};
  // lstat does not follow links, so a symbolic link at the path fails the directory test below.
  if (::lstat(path.c_str(), &st) != 0)
    throw ErrorRecord(76, "RuntimeFolder", "Cannot read the folder " + path + ".");
  // The mask 077 covers all group and other rights: 0700 passes, while 0750 leaves 050 and is
  // refused.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
    throw ErrorRecord(5, "RuntimeFolder",
                      "The folder " + path + " is not a private folder of this user.");
}

}  // namespace

std::string RuntimeFolder::base() {
  const char* env = std::getenv("XDG_RUNTIME_DIR");
  std::string path;
  if (env && *env) {
    path = env;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      throw ErrorRecord(76, "RuntimeFolder", "The runtime folder " + path + " does not exist.");
    return path;
  }
  path = "/tmp/runtime-" + std::to_string(::getuid());
  ensurePrivate(path);
  return path;
}

std::string RuntimeFolder::folder(const std::string& sub) {
  // The parent is checked before anything is created inside it.
  std::string path = base() + "/vellmar";
  ensurePrivate(path);
  if (!sub.empty()) {
    path += "/" + safeName(sub);
    ensurePrivate(path);
  }
  return path;
}

// Works byte by byte, so a two-byte UTF-8 letter becomes "__". Different names can meet: "a/b" and
// "a b" both give "a_b".
std::string RuntimeFolder::safeName(const std::string& name) {
  std::string out;
  out.reserve(name.size() + 1);
  bool dotsOnly = true;
  for (unsigned char c : name) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '_' || c == '.';
    out += keep ? static_cast<char>(c) : '_';
    if (c != '.') dotsOnly = false;
  }
  // Turns "" into "_" and ".." into "_..", so the result can never mean the folder itself or its
  // parent.
  if (dotsOnly) out.insert(out.begin(), '_');
  return out;
}

}  // namespace zel::ipc
