#pragma once
// Byte-level access to one file: byte-array reads and writes, seeks, flushing and an
// automatic flush after each write. One object holds at most one open file.
//
// Errors are raised as ErrorRecord with the numbers 45600 to 45605 and the source
// "CFileIO"; the operating system's error code (errno) and its text are added where the
// description calls for them.
//
// Two ways to open a file:
// - OpenFile opens an existing file with its contents, or creates it empty.
// - OpenNewFile is for files that must appear whole or not at all (saved pictures): it
//   creates a temporary of the whole-file writer (zel::files) in the target folder with
//   exclusive create, every write is checked and repeated until complete, and CloseFile
//   flushes the data to disk and only then gives the file its name, refusing to replace
//   anything of that name. AbandonFile, a failed write or a failed CloseFile removes the
//   temporary file, so a failed save never leaves a complete-looking file behind. The next
//   OpenNewFile in the folder removes the temporaries that the suite's writers left when
//   their program was killed (the writer's machine, boot and process are in the name); no
//   other file, another program's download among them, is touched.
//
// The system calls used for writing, syncing and closing can be replaced (SetSystemCalls)
// so tests can inject short writes and a full disk.

#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "files/WholeFile.h"

namespace zel {

class ErrorRecord;

class CFileIO {
 public:
  // Error numbers of the class.
  static constexpr std::int32_t errUnknown = 45600;
  static constexpr std::int32_t errAlreadyOpen = 45601;
  static constexpr std::int32_t errOpening = 45602;
  static constexpr std::int32_t errNoOpenFile = 45603;
  static constexpr std::int32_t errSeek = 45604;
  static constexpr std::int32_t errWriting = 45605;

  struct SystemCalls {
    std::function<ssize_t(int fd, const void* data, std::size_t count)> write;
    std::function<int(int fd)> fsync;
    std::function<int(int fd)> close;
  };
  static SystemCalls DefaultSystemCalls();

  CFileIO();
  ~CFileIO();
  CFileIO(const CFileIO&) = delete;
  CFileIO& operator=(const CFileIO&) = delete;

  std::int32_t FileHandle() const;
  std::string FileName() const;
  bool IsOpen() const { return fd_ != -1; }
  bool AutoFlush() const;
  void AutoFlush(bool NewVal);

  void OpenFile(const std::string& sFileName);
  // Creates a new, empty file that gets the name sFileName only when CloseFile succeeds.
  void OpenNewFile(const std::string& sFileName);
  void CloseFile();
  // Closes a file from OpenNewFile without giving it its name and removes it; for a file
  // from OpenFile, the same as CloseFile. Never fails; does nothing with no file open.
  void AbandonFile() noexcept;

  std::vector<std::uint8_t> ReadBytes(std::int32_t ByteCount);
  void WriteBytes(const std::vector<std::uint8_t>& DataBytes);
  void Flush();
  void SeekAbsolute(std::int32_t HighPos, std::int32_t LowPos);
  void SeekRelative(std::int32_t Offset);

  void SetSystemCalls(SystemCalls calls) { sys_ = std::move(calls); }

  // The text of a system error code ("Unknown Error." when the system has none).
  static std::string DecodeAPIErrors(int code);
  // The error the class raises for a new file the whole-file writer refused (`number`:
  // errOpening or errWriting): where the writer refused it by a rule of its own, its reason
  // ("Error opening '<name>': its folder '/x' does not let this user make files in it
  // (Permission denied)."), not the system's text for the errno that stands for it; where the
  // system refused a step, the system's code and text as every other system error.
  static ErrorRecord WriteRefusal(std::int32_t number, const std::string& fileName,
                                  const zel::files::FileWriteResult& refused);

 private:
  [[noreturn]] void RaiseError(std::int32_t number, const std::string& messageData, int sysCode);
  static ErrorRecord MakeError(std::int32_t number, const std::string& messageData, int sysCode);
  void requireOpen() const;
  void resetState() noexcept;

  int fd_ = -1;
  std::string fileName_;
  zel::files::WholeFileWriter newFile_;  // the file from OpenNewFile while it is open
  bool newFileOpen_ = false;
  bool autoFlush_ = false;
  SystemCalls sys_;
};

}  // namespace zel
