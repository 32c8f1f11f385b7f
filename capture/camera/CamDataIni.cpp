/*
 * Gives keyed access to one settings file by building a fresh ZelIniFile for each call, so the
 * file's place is decided anew each time. Reads use the path CamDataReadPath picks. Changes all
 * pass through write(), which lets writer() prepare the user's copy, runs the single operation on
 * it and leaves the outcome in lastWrite_.
 */
#include "camera/CamDataIni.h"

#include <cerrno>

#include "camera/CamData.h"
#include "errors/_kor_take_error.h"
#include "files/RegularFile.h"
#include "files/WholeFile.h"

namespace dravik {

namespace {
// As the INI reader: larger camera-data files read as missing.
constexpr std::uint64_t kMaxCamDataFileBytes = std::uint64_t(16) << 20;
}  // namespace

CCamDataIni::CCamDataIni(std::string fileName) : name_(std::move(fileName)) {}

std::string CCamDataIni::UserPath() const { return CamDataFolder() + "/" + name_; }

// CamDataReadPath throws when the user folder is refused, so the getters can throw too rather than
// return their default.
zel::ZelIniFile CCamDataIni::reader() const { return zel::ZelIniFile(CamDataReadPath(name_)); }

std::optional<zel::ZelIniFile> CCamDataIni::writer() {
    std::string user = UserPath();
    std::string from = CamDataReadPath(name_);
    // The paths differ only when the user has no entry and the installed file was accepted. With
    // neither present both are the user's path, and nothing is copied.
    if (from != user) {
        // The installed file, read without blocking and only as a regular file of INI size.
        std::string data;
        const zel::files::FileReadResult read = zel::files::readRegularFile(from, kMaxCamDataFileBytes, data);
        if (!read.ok()) {
            // A read can fail without a system error number; EIO stands in so that LastError() is
            // not 0 here.
            lastWrite_ = zel::files::FileWriteResult::failed(read.error ? read.error : EIO);
            return std::nullopt;
        }
        // The user's own copy, made whole and only where none is yet.
        zel::files::WriteOptions copy;
        copy.newFileMode = 0600;
        copy.noReplace = true;
        const zel::files::FileWriteResult written = zel::files::writeWholeFile(user, data, copy);
        // Exists means another writer made the user's file after the lookup above. That file is
        // kept and the change goes into it.
        if (!written.ok() && written.outcome != zel::files::FileWrite::Exists) {
            lastWrite_ = written;
            return std::nullopt;
        }
    }
    return zel::ZelIniFile(user);
}

template <class F> bool CCamDataIni::write(F f) {
    auto w = writer();
    if (!w) return false;
    bool ok = f(*w);
    // Success clears an earlier failure. When writer() gave nothing, it has already set lastWrite_
    // itself.
    lastWrite_ = ok ? zel::files::FileWriteResult() : w->lastWrite();
    return ok;
}

int CCamDataIni::GetInt(const std::string& section, const std::string& key, int dflt) const {
    return reader().getInt(section, key, dflt);
}

std::string CCamDataIni::GetString(const std::string& section, const std::string& key,
                                   const std::string& dflt) const {
    return reader().getString(section, key, dflt);
}

std::optional<std::vector<std::string>> CCamDataIni::ReadSection(const std::string& section) const {
    return reader().readSection(section);
}

bool CCamDataIni::WriteInt(const std::string& section, const std::string& key, int value) {
    return write([&](zel::ZelIniFile& f) { return f.writeInt(section, key, value); });
}

bool CCamDataIni::WriteString(const std::string& section, const std::string& key,
                              const std::string& value) {
    return write([&](zel::ZelIniFile& f) { return f.writeString(section, key, value); });
}

bool CCamDataIni::DeleteKey(const std::string& section, const std::string& key) {
    return write([&](zel::ZelIniFile& f) { return f.deleteKey(section, key); });
}

bool CCamDataIni::WriteSection(const std::string& section, const std::vector<std::string>& lines) {
    return write([&](zel::ZelIniFile& f) { return f.writeSection(section, lines); });
}

}  // namespace dravik
