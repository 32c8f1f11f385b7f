/*
 * Gives each test a registry store at a unique temporary path, shared in-process through Store()
 * or opened by another program through Path(), and deletes it on destruction.
 */
#pragma once
// A registry store of its own in a temporary file, with helpers for the supported-camera
// list.

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "registry/RegKey.h"
#include "registry/Registry.h"

namespace yarvtest {

class TestRegistry {
public:
    TestRegistry()
    {
        static int serial = 0;
        // The pid separates test programs running at once, the serial separates instances within
        // one: the second in process 4242 gets yarv-registry-4242-2.db.
        m_path = (std::filesystem::temp_directory_path() /
                  ("yarv-registry-" + std::to_string(::getpid()) + "-" + std::to_string(++serial) + ".db"))
                     .string();
        // A file left by an earlier process with the same pid would bring its old lists along; a
        // missing file is no error.
        std::filesystem::remove(m_path);
        zel::Registry::Open(m_path, m_store);
    }
    ~TestRegistry()
    {
        // Our reference goes before the files do; a copy of Store() kept elsewhere would still
        // hold the registry.
        m_store.reset();
        zel::Registry::RemoveWithJournals(m_path);
    }
    const std::shared_ptr<zel::Registry>& Store() const { return m_store; }
    const std::string& Path() const { return m_path; }

    void SetList(zel::RegRoot root, const std::string& text)
    {
        zel::RegKey key;
        key.Create(zel::RegKey::Root(m_store, root), "Software\\Korvath\\Yarv\\SupportedCamera");
        key.SetString("Type_S", text);
    }
    bool KeyExists(zel::RegRoot root) const
    {
        zel::RegKey key;
        // Any result but success, not just a missing key, reads as false.
        return key.Open(zel::RegKey::Root(m_store, root), "Software\\Korvath\\Yarv\\SupportedCamera") ==
               zel::ERROR_SUCCESS;
    }

private:
    std::string m_path;
    std::shared_ptr<zel::Registry> m_store;
};

}  // namespace yarvtest
