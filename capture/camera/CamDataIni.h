#pragma once
// An INI file of the CamData folder: read from where CamDataReadPath finds it, written to the
// user's folder. The first write of a file that so far came from the installed folder starts
// from a copy of it, so nothing of the installed settings is lost.

#include <optional>
#include <string>
#include <vector>

#include "files/WholeFile.h"
#include "inifile/ZelIniFile.h"

namespace dravik {

class CCamDataIni {
public:
    // fileName: the name inside the folder (already made safe).
    explicit CCamDataIni(std::string fileName);

    const std::string& fileName() const { return name_; }
    std::string UserPath() const;

    int GetInt(const std::string& section, const std::string& key, int dflt) const;
    std::string GetString(const std::string& section, const std::string& key, const std::string& dflt) const;
    std::optional<std::vector<std::string>> ReadSection(const std::string& section) const;

    // false on failure; LastError() then holds the errno (0 for none), LastWrite() the whole-file
    // writer's result (its refusal and reason; a failed read of the installed copy as the
    // system's error).
    bool WriteInt(const std::string& section, const std::string& key, int value);
    bool WriteString(const std::string& section, const std::string& key, const std::string& value);
    bool DeleteKey(const std::string& section, const std::string& key);
    bool WriteSection(const std::string& section, const std::vector<std::string>& lines);
    int LastError() const { return lastWrite_.error; }
    const zel::files::FileWriteResult& LastWrite() const { return lastWrite_; }

private:
    zel::ZelIniFile reader() const;
    // The user's file, seeded from the installed copy when it is missing; nullopt on failure.
    std::optional<zel::ZelIniFile> writer();
    template <class F> bool write(F f);

    std::string name_;
    zel::files::FileWriteResult lastWrite_;
};

}  // namespace dravik
