/*
 * Loads a shared library and answers resource lookups from it: dialogs, menus, tool bars,
 * accelerators and images through its entry table, strings from a table read out of the same file.
 * Load keeps the library only if both are there. The free functions at the end work on whichever
 * library is installed as the resource handle.
 */
#include "Win32/CResourceLibrary.h"

#include <dlfcn.h>

CResourceLibrary::~CResourceLibrary() { Free(); }

bool CResourceLibrary::Load(const std::string& absolutePath)
{
    // The former library goes first, so a failed load leaves this object empty instead of holding
    // the old contents.
    Free();
    if (absolutePath.empty() || absolutePath.front() != '/')
        return false;
    void* handle = ::dlopen(absolutePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return false;
    using ApiFn = const lumbrares::Api* (*)();
    auto fn = reinterpret_cast<ApiFn>(::dlsym(handle, "LumbraRes_Api"));
    const lumbrares::Api* api = fn ? fn() : nullptr;
    std::optional<zel::StringTable> strings = zel::StringTable::loadFromFile(absolutePath);
    if (!api || api->version < 1 || !strings) {
        ::dlclose(handle);
        return false;
    }
    m_handle = handle;
    m_api = api;
    m_strings = std::move(*strings);
    m_path = absolutePath;
    return true;
}

void CResourceLibrary::Free()
{
    // Withdrawn before unloading, so that AfxGetResourceLibrary does not go on handing out an
    // emptied library.
    if (AfxGetResourceHandle() == this)
        AfxSetResourceHandle(nullptr);
    m_api = nullptr;
    m_strings = {};
    m_path.clear();
    if (m_handle)
        ::dlclose(m_handle);
    m_handle = nullptr;
}

std::optional<std::string> CResourceLibrary::FindString(unsigned id) const
{
    return m_strings.find(static_cast<int32_t>(id));
}

std::string CResourceLibrary::LoadString(unsigned id) const
{
    return FindString(id).value_or(std::string());
}

const lumbrares::Dialog* CResourceLibrary::Dialog(unsigned id) const
{
    return m_api ? m_api->dialog(id) : nullptr;
}

const lumbrares::MenuItem* CResourceLibrary::Menu(unsigned id, int* count) const
{
    *count = 0;
    // The count was zeroed above, so a caller's loop over it does nothing when no library is
    // loaded.
    return m_api ? m_api->menu(id, count) : nullptr;
}

const unsigned* CResourceLibrary::ToolBar(unsigned id, int* count) const
{
    *count = 0;
    return m_api ? m_api->toolbar(id, count) : nullptr;
}

const lumbrares::Accelerator* CResourceLibrary::Accelerators(unsigned id, int* count) const
{
    *count = 0;
    return m_api ? m_api->accelerators(id, count) : nullptr;
}

QImage CResourceLibrary::Bitmap(unsigned id) const { return m_api ? m_api->bitmap(id) : QImage(); }

QImage CResourceLibrary::ToolBarButton(unsigned command, int size) const
{
    return m_api ? m_api->toolbarButton(command, size) : QImage();
}

QImage CResourceLibrary::LoadIconImage(UINT id, int size) const
{
    return m_api ? m_api->icon(id, size) : QImage();
}

const CResourceLibrary* AfxGetResourceLibrary()
{
    // The cast gives null both when no handle is set and when the installed module is of another
    // class.
    return dynamic_cast<const CResourceLibrary*>(AfxGetResourceHandle());
}

std::string AfxLoadString(unsigned id)
{
    const CResourceLibrary* lib = AfxGetResourceLibrary();
    return lib ? lib->LoadString(id) : std::string();
}
