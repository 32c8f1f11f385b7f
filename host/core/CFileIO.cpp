#include "CFileIO.h"

#include "automation/ErrorRecord.h"
#include "files/RegularFile.h"
#include "files/WholeFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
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

}  // namespace

CFileIO::SystemCalls CFileIO::DefaultSystemCalls() {
  // Writes go through the whole-file writers' count, so the tests' switch for a full disk
  // (ZEL_FILES_NOSPACE_AFTER) reaches them too.
  return {[](int fd, const void* data, std::size_t count) { return zel::files::writeCounted(fd, data, count); },
          [](int fd) { return ::fsync(fd); }, [](int fd) { return ::close(fd); }};
}

CFileIO::CFileIO() : sys_(DefaultSystemCalls()) {}

CFileIO::~CFileIO() { AbandonFile(); }

void CFileIO::RaiseError(std::int32_t number, const std::string& messageData, int sysCode) {
  throw MakeError(number, messageData, sysCode);
}

ErrorRecord CFileIO::MakeError(std::int32_t number, const std::string& messageData, int sysCode) {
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
  return e;
}

ErrorRecord CFileIO::WriteRefusal(std::int32_t number, const std::string& fileName,
                                  const zel::files::FileWriteResult& refused) {
  if (refused.outcome == zel::files::FileWrite::Failed || refused.ok())
    return MakeError(number, fileName, refused.error);
  // The writer's own rule (a file marked immutable, a folder this user may not make files in,
  // a name another file took meanwhile, ...): the errno that stands for it ("Operation not
  // permitted") would hide why.
  ErrorRecord e(number, kSource,
                std::string(number == errWriting ? "Error writing '" : "Error opening '") + fileName + "': " +
                    refused.reason() + ".");
  e.addCaller("CFileIO.RaiseError");
  return e;
}

void CFileIO::requireOpen() const {
  if (fd_ == -1) const_cast<CFileIO*>(this)->RaiseError(errNoOpenFile, {}, 0);
}

void CFileIO::resetState() noexcept {
  fd_ = -1;
  fileName_.clear();
  newFileOpen_ = false;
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
    // A temporary of the whole-file writer beside the name, which the file takes only while
    // nothing has it.
    zel::files::WriteOptions options;
    options.newFileMode = 0644;
    options.noReplace = true;
    const zel::files::FileWriteResult opened = newFile_.open(sFileName, options);
    if (!opened.ok()) throw WriteRefusal(errOpening, sFileName, opened);
    fd_ = newFile_.fd();
    fileName_ = sFileName;
    newFileOpen_ = true;
    // What an earlier save into this folder left when its program was killed meanwhile.
    auto slash = sFileName.find_last_of('/');
    zel::files::removeAbandonedTemporaries(slash == std::string::npos ? std::string() : sFileName.substr(0, slash + 1));
  });
}

void CFileIO::CloseFile() {
  ErrorRecord::passOn("CFileIO.CloseFile", [&] {
    requireOpen();
    if (!newFileOpen_) {
      sys_.close(fd_);
      resetState();
      return;
    }
    // A new file gets its name only once its bytes are safely on disk.
    std::string name = fileName_;
    const int fd = newFile_.releaseDescriptor();
    int code = 0;
    if (sys_.fsync(fd) != 0) code = errno;
    if (sys_.close(fd) != 0 && code == 0) code = errno;
    resetState();
    zel::files::FileWriteResult placed = zel::files::FileWriteResult::failed(code);
    if (code == 0) placed = newFile_.commitClosed();
    if (!placed.ok()) {
      newFile_.abandon();
      throw WriteRefusal(errWriting, name, placed);
    }
  });
}

void CFileIO::AbandonFile() noexcept {
  if (fd_ == -1) return;
  if (newFileOpen_)
    newFile_.abandon();
  else
    ::close(fd_);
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
        if (newFileOpen_) AbandonFile();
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
    if (sys_.fsync(fd_) != 0 && newFileOpen_) {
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
