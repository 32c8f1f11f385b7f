/*
 * Picks temporary names for replacing a picture file, shows the message boxes and writes a
 * picture's time as text. Both name makers first pass through one space check, which reads free
 * space from a replaceable query or from the system and raises a file exception when room is
 * short. One then creates the file, while the other only proposes a name. The message helpers beep
 * before they open their box, with text loaded by string number.
 */
#include "Util.h"

#include <QDate>
#include <QLocale>
#include <cerrno>
#include <cstring>
#include <random>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "FormsRuntime.h"
#include "Image/CComException.h"
#include "Image/CSafeSave.h"
#include "Win32/AfxFormat.h"
#include "Win32/CFileException.h"
#include "Win32/CResourceLibrary.h"
#include "Win32/CWinApp.h"

namespace {

FreeSpaceQuery g_freeSpace;

int SystemFreeSpace(const std::string& path, uint64_t* freeBytes)
{
    struct statvfs vfs {};
    if (::statvfs(path.c_str(), &vfs) != 0)
        return errno;
    // 64 bits: volumes with 4 GiB free and more are measured rightly.
    *freeBytes = static_cast<uint64_t>(vfs.f_bavail) * static_cast<uint64_t>(vfs.f_frsize);
    return 0;
}

std::string FolderOf(const std::string& path)
{
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

// Raises the disk-full error when the volume of an existing file has no more than twice its
// size free. False when no file of the path exists (it is written directly).
bool CheckRoomFor(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    uint64_t freeBytes = 0;
    const int err = g_freeSpace ? g_freeSpace(path, &freeBytes) : SystemFreeSpace(path, &freeBytes);
    if (err != 0)
        AfxThrowFileException(CFileException::ErrnoToCause(err), err, path);
    // Equality fails too: a file of 3,000,000 bytes needs at least 6,000,001 bytes free.
    if (2 * static_cast<uint64_t>(st.st_size) >= freeBytes)
        AfxThrowFileException(CFileException::diskFull, -1, path);
    return true;
}

}  // namespace

void SetFreeSpaceQuery(FreeSpaceQuery query) { g_freeSpace = std::move(query); }

std::string MakeTempFileName(const std::string& path)
{
    if (!CheckRoomFor(path))
        return path;
    // mkstemp overwrites the six X characters in place, so afterwards pattern holds the real name.
    // The empty file stays on disk, and the caller has to replace or remove it.
    std::string pattern = FolderOf(path) + "QLXXXXXX";
    const int fd = ::mkstemp(pattern.data());  // created 0600, exclusively
    if (fd < 0)
        return {};
    ::close(fd);
    return pattern;
}

void MakeTempFileNameInPlace(char* buffer)
{
    const std::string path(buffer);
    // Room is checked against an existing file; a new file gets a temporary name as well, so
    // that it appears under its own name only complete.
    CheckRoomFor(path);
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937 gen(seed());
    // Both bounds are inclusive. The array holds 62 characters plus the terminating zero, 63 in
    // all, so the last index is 61 and the zero is never picked.
    std::uniform_int_distribution<int> pick(0, sizeof kChars - 2);
    const std::string folder = FolderOf(path);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string name = folder + "QL";
        for (int i = 0; i < 6; ++i)
            name += kChars[pick(gen)];
        struct stat st {};
        // lstat does not follow links, so a dangling link counts as taken. Only ENOENT proves a
        // name unused; other errors reject it. The length test leaves room for the terminating
        // zero, and a folder path that is too long fails all 1000 attempts and ends in the generic
        // error.
        if (::lstat(name.c_str(), &st) != 0 && errno == ENOENT &&
            name.size() < CSafeSave::kNameBuffer) {
            std::memcpy(buffer, name.c_str(), name.size() + 1);
            return;
        }
    }
    AfxThrowFileException(CFileException::generic, -1, path);
}

void ShowMessage(unsigned stringId)
{
    zel::forms::beep(MB_ICONEXCLAMATION);
    AfxMessageBox(AfxLoadString(stringId), MB_OK | MB_ICONEXCLAMATION);
}

void ShowMessageArg(unsigned stringId, const std::string& text)
{
    zel::forms::beep(MB_ICONEXCLAMATION);
    AfxMessageBox(AfxFormatString1(AfxLoadString(stringId), text), MB_OK | MB_ICONEXCLAMATION);
}

int AskYesNo(unsigned stringId)
{
    zel::forms::beep(MB_ICONQUESTION);
    return AfxMessageBox(AfxLoadString(stringId), MB_YESNO | MB_ICONQUESTION) == IDYES;
}

int AskYesNoArg(unsigned stringId, long value)
{
    zel::forms::beep(MB_ICONQUESTION);
    return AfxMessageBox(AfxFormatString1(AfxLoadString(stringId), static_cast<long long>(value)),
                         MB_YESNO | MB_ICONQUESTION) == IDYES;
}

std::string FormatDateTime(std::time_t t)
{
    if (t <= 0)
        throw new CComException(-3, -1, "", "App\\Win\\Util", 127);
    std::tm local {};
    ::localtime_r(&t, &local);
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 become January 2024.
    const QDate date(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    std::string text = QLocale::system().toString(date, QLocale::LongFormat).left(64).toStdString();
    // The zeroed buffer makes an empty format add nothing, leaving the date alone.
    char buf[128] = {};
    const std::string format = AfxLoadString(710);
    if (!format.empty())
        std::strftime(buf, sizeof buf, format.c_str(), &local);
    return text + buf;
}
