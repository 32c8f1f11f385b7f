#include "CFileIO.h"

#include "automation/ErrorRecord.h"
#include "files/RegularFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zel {

namespace {

constexpr const char* kSource = "CFileIO";

std::string systemText(int code) {
  if (code == 0) return {};
  return "\nError " + std::to_string(code) + "\n" + CFileIO::DecodeAPIErrors(code);
}

// A temporary name beside the final one, so the final rename stays inside one file system.
std::string temporaryNameFor(const std::string& finalName, unsigned salt) {
  auto slash = finalName.find_last_of('/');
  std::string folder = slash == std::string::npos ? std::string() : finalName.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? finalName : finalName.substr(slash + 1);
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "%08x", salt);
  return folder + "." + base + "." + suffix + ".part";
}

// A name temporaryNameFor gives: "." + base + "." + eight hex digits + ".part".
bool isTemporaryName(const std::string& name) {
  constexpr std::size_t kTail = 1 + 8 + 5;  // ".xxxxxxxx.part"
  if (name.size() < 1 + 1 + kTail || name[0] != '.') return false;
  if (name.compare(name.size() - 5, 5, ".part") != 0) return false;
  const std::size_t dot = name.size() - kTail;
  if (name[dot] != '.') return false;
  for (std::size_t i = dot + 1; i < dot + 9; ++i)
    if (std::strchr("0123456789abcdef", name[i]) == nullptr || name[i] == '\0') return false;
  return true;
}

// Removes the temporaries of this naming in a folder that no writer holds any more (one
// killed while writing leaves its temporary behind): a writer keeps its temporary locked
// from creating it until it has its name, and one that was just made (not yet locked) or
// is still being written is too young to be taken for stale.
void removeStaleTemporaries(const std::string& folder, long staleSeconds) {
  const std::string path = folder.empty() ? std::string(".") : folder;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return;
  const int dirFd = ::dirfd(dir);
  const std::time_t now = std::time(nullptr);
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (!isTemporaryName(name)) continue;
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::getuid()) continue;
    if (now - st.st_mtime < staleSeconds) continue;
    const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    // Removed only while this program holds its lock: no writer has it.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlinkat(dirFd, name.c_str(), 0);
    ::close(fd);
  }
  ::closedir(dir);
}

// Gives `from` the name `to` unless `to` exists.
int renameNoReplace(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
#endif
  // File systems without the no-replace rename: a hard link fails when the name exists.
  if (::link(from.c_str(), to.c_str()) != 0) return -1;
  ::unlink(from.c_str());
  return 0;
}

}  // namespace

CFileIO::SystemCalls CFileIO::DefaultSystemCalls() {
  return {[](int fd, const void* data, std::size_t count) { return ::write(fd, data, count); },
          [](int fd) { return ::fsync(fd); }, [](int fd) { return ::close(fd); }};
}

CFileIO::CFileIO() : sys_(DefaultSystemCalls()) {}

CFileIO::~CFileIO() { AbandonFile(); }

void CFileIO::RaiseError(std::int32_t number, const std::string& messageData, int sysCode) {
  std::string description;
  switch (number) {
    case errAlreadyOpen:
      description = "The file '" + messageData + "' is already open." + systemText(sysCode);
      break;
    case errOpening:
      description = "Error opening '" + messageData + "'." + systemText(sysCode);
      break;
    case errNoOpenFile:
      description = "There is no open file.";
      break;
    case errSeek:
      description = "Seek Error.\n" + messageData;
      break;
    case errWriting:
      description = "Error writing '" + messageData + "'." + systemText(sysCode);
      break;
    default:
      number = errUnknown;
      description = "Unknown error." + systemText(sysCode);
      break;
  }
  ErrorRecord e(number, kSource, description);
  e.addCaller("CFileIO.RaiseError");
  throw e;
}

void CFileIO::requireOpen() const {
  if (fd_ == -1) const_cast<CFileIO*>(this)->RaiseError(errNoOpenFile, {}, 0);
}

void CFileIO::resetState() noexcept {
  fd_ = -1;
  fileName_.clear();
  tempName_.clear();
  autoFlush_ = false;
}

std::int32_t CFileIO::FileHandle() const {
  requireOpen();
  return fd_;
}

std::string CFileIO::FileName() const {
  requireOpen();
  return fileName_;
}

bool CFileIO::AutoFlush() const {
  requireOpen();
  return autoFlush_;
}

void CFileIO::AutoFlush(bool NewVal) {
  requireOpen();
  autoFlush_ = NewVal;
}

void CFileIO::OpenFile(const std::string& sFileName) {
  ErrorRecord::passOn("CFileIO.OpenFile", [&] {
    if (fd_ != -1) RaiseError(errAlreadyOpen, fileName_, 0);
    // Never blocking (a named pipe), and only a regular file: reading a named pipe, a device or
    // a folder as a file would wait for ever or never end.
    int fd = ::open(sFileName.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd == -1) RaiseError(errOpening, sFileName, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      const int code = errno;
      ::close(fd);
      RaiseError(errOpening, sFileName, code);
    }
    if (!S_ISREG(st.st_mode)) {
      ::close(fd);
      ErrorRecord e(errOpening, kSource, "Error opening '" + sFileName + "': it is " + zel::files::kindName(st.st_mode) + ", not a file.");
      e.addCaller("CFileIO.RaiseError");
      throw e;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // No sharing with other openers while the file is open.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int code = errno;
      ::close(fd);
      RaiseError(errOpening, sFileName, code);
    }
    fd_ = fd;
    fileName_ = sFileName;
  });
}

void CFileIO::OpenNewFile(const std::string& sFileName) {
  ErrorRecord::passOn("CFileIO.OpenNewFile", [&] {
    if (fd_ != -1) RaiseError(errAlreadyOpen, fileName_, 0);
    if (sFileName.empty() || sFileName.back() == '/') RaiseError(errOpening, sFileName, EISDIR);
    struct stat st {};
    if (::lstat(sFileName.c_str(), &st) == 0) RaiseError(errOpening, sFileName, EEXIST);
    static std::random_device rd;
    int fd = -1;
    std::string temp;
    for (int attempt = 0; attempt < 16 && fd == -1; ++attempt) {
      temp = temporaryNameFor(sFileName, rd());
      fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd == -1 && errno != EEXIST) break;
    }
    if (fd == -1) RaiseError(errOpening, sFileName, errno);
    // Held until the file is closed (or this program ends): the temporary is being written.
    (void)::flock(fd, LOCK_EX | LOCK_NB);
    fd_ = fd;
    fileName_ = sFileName;
    tempName_ = temp;
    auto slash = sFileName.find_last_of('/');
    removeStaleTemporaries(slash == std::string::npos ? std::string() : sFileName.substr(0, slash + 1),
                           kStaleTemporarySeconds);
  });
}

void CFileIO::CloseFile() {
  ErrorRecord::passOn("CFileIO.CloseFile", [&] {
    requireOpen();
    if (tempName_.empty()) {
      sys_.close(fd_);
      resetState();
      return;
    }
    // A new file gets its name only once its bytes are safely on disk.
    std::string name = fileName_;
    std::string temp = tempName_;
    int code = 0;
    if (sys_.fsync(fd_) != 0) code = errno;
    if (sys_.close(fd_) != 0 && code == 0) code = errno;
    resetState();
    if (code == 0 && renameNoReplace(temp, name) != 0) code = errno;
    if (code != 0) {
      ::unlink(temp.c_str());
      RaiseError(errWriting, name, code);
    }
  });
}

void CFileIO::AbandonFile() noexcept {
  if (fd_ == -1) return;
  ::close(fd_);
  if (!tempName_.empty()) ::unlink(tempName_.c_str());
  resetState();
}

std::vector<std::uint8_t> CFileIO::ReadBytes(std::int32_t ByteCount) {
  return ErrorRecord::passOn("CFileIO.ReadBytes", [&] {
    requireOpen();
    if (ByteCount <= 0) throw ErrorRecord::subscriptOutOfRange();
    std::vector<std::uint8_t> data(static_cast<std::size_t>(ByteCount), 0);
    std::size_t done = 0;
    while (done < data.size()) {
      ssize_t n = ::read(fd_, data.data() + done, data.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // end of file or a failed read: the rest stays zero
      done += static_cast<std::size_t>(n);
    }
    return data;
  });
}

void CFileIO::WriteBytes(const std::vector<std::uint8_t>& DataBytes) {
  ErrorRecord::passOn("CFileIO.WriteBytes", [&] {
    requireOpen();
    if (DataBytes.empty()) throw ErrorRecord::subscriptOutOfRange();
    std::size_t done = 0;
    while (done < DataBytes.size()) {
      ssize_t n = sys_.write(fd_, DataBytes.data() + done, DataBytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        int code = n < 0 ? errno : EIO;
        std::string name = fileName_;
        // A new file that could not be written whole must not survive.
        if (!tempName_.empty()) AbandonFile();
        RaiseError(errWriting, name, code);
      }
      done += static_cast<std::size_t>(n);
    }
    if (autoFlush_) Flush();
  });
}

void CFileIO::Flush() {
  ErrorRecord::passOn("CFileIO.Flush", [&] {
    requireOpen();
    if (sys_.fsync(fd_) != 0 && !tempName_.empty()) {
      int code = errno;
      std::string name = fileName_;
      AbandonFile();
      RaiseError(errWriting, name, code);
    }
  });
}

void CFileIO::SeekAbsolute(std::int32_t HighPos, std::int32_t LowPos) {
  ErrorRecord::passOn("CFileIO.SeekAbsolute", [&] {
    requireOpen();
    std::uint64_t pos = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(HighPos)) << 32) |
                        static_cast<std::uint32_t>(LowPos);
    ::lseek(fd_, static_cast<off_t>(pos), SEEK_SET);
  });
}

void CFileIO::SeekRelative(std::int32_t Offset) {
  ErrorRecord::passOn("CFileIO.SeekRelative", [&] {
    requireOpen();
    if (::lseek(fd_, Offset, SEEK_CUR) == static_cast<off_t>(-1) && errno != 0) {
      std::string n = std::to_string(errno);
      RaiseError(errSeek, "Error " + n + ".\n" + n, 0);
    }
  });
}

std::string CFileIO::DecodeAPIErrors(int code) {
  char buf[256];
  const char* text = ::strerror_r(code, buf, sizeof buf);
  if (text == nullptr || *text == '\0') return "Unknown Error.";
  return std::string(text) + "\n";
}

}  // namespace zel
