#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

// Shared helpers of the picture loader's commands and dialogs: the temporary name for saving
// a picture over itself, the four message-box forms and the date-and-time text of pictures.

// The target path itself when no file of that path exists; otherwise a new, empty temporary
// file ("QL" and six characters, mode 0600) in the target's folder. Raises CFileException
// (disk full, cause 13) when the volume has no more than twice the file's size free, or the
// system's error when the free space cannot be read; an empty text when no temporary file can
// be made.
std::string MakeTempFileName(const std::string& path);
// The name maker of the safe save: the same checks as MakeTempFileName, then only proposes an
// unused "QL" name in the target's folder (the safe save creates it exclusively), also for a
// target that does not exist yet. The buffer
// holds the target path on entry and the proposal on return; it has CSafeSave::kNameBuffer
// characters.
void MakeTempFileNameInPlace(char* buffer);

// The free bytes of the volume holding a path, as the system reports them (statvfs), or an
// errno value. Tests replace it; an empty function restores the system's.
using FreeSpaceQuery = std::function<int(const std::string& path, uint64_t* freeBytes)>;
void SetFreeSpaceQuery(FreeSpaceQuery query);

void ShowMessage(unsigned stringId);
void ShowMessageArg(unsigned stringId, const std::string& text);
int AskYesNo(unsigned stringId);
int AskYesNoArg(unsigned stringId, long value);

// The long date of t in the user's locale followed by the time text of string 710. Raises
// CComException code -3 for a time of 0 or earlier.
std::string FormatDateTime(std::time_t t);
