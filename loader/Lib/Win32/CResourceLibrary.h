#pragma once

#include <QImage>
#include <optional>
#include <string>

#include "LumbraRes.h"
#include "StringTable.h"
#include "Win32/UResource.h"

// The program's resource library loaded from its file: the shared library's entry table for
// dialogs, menus, tool bars, accelerators, icons and bitmaps, and its string table read from
// the same file. Only an absolute path is accepted, so no search path or working folder can
// put another library in its place.
class CResourceLibrary : public CResourceModule {
public:
    CResourceLibrary() = default;
    ~CResourceLibrary() override;
    CResourceLibrary(const CResourceLibrary&) = delete;
    CResourceLibrary& operator=(const CResourceLibrary&) = delete;

    // Loads the library; false (and nothing loaded) when the path is not absolute, the file
    // cannot be loaded or lacks the entry table.
    bool Load(const std::string& absolutePath);
    void Free();
    bool IsLoaded() const { return m_api != nullptr; }
    const std::string& Path() const { return m_path; }

    // The text of a string number; empty when there is none.
    std::string LoadString(unsigned id) const;
    std::optional<std::string> FindString(unsigned id) const;
    const lumbrares::Dialog* Dialog(unsigned id) const;
    const lumbrares::MenuItem* Menu(unsigned id, int* count) const;
    const unsigned* ToolBar(unsigned id, int* count) const;
    const lumbrares::Accelerator* Accelerators(unsigned id, int* count) const;
    QImage Bitmap(unsigned id) const;
    QImage ToolBarButton(unsigned command, int size) const;
    QImage LoadIconImage(UINT id, int size) const override;
    const zel::StringTable& Strings() const { return m_strings; }

private:
    void* m_handle = nullptr;
    const lumbrares::Api* m_api = nullptr;
    zel::StringTable m_strings;
    std::string m_path;
};

// The library the program installed (AfxSetResourceHandle of a CResourceLibrary), or null.
const CResourceLibrary* AfxGetResourceLibrary();
// String id of the installed library; empty when none is installed or the string is missing.
std::string AfxLoadString(unsigned id);
