#pragma once

#include <QIcon>
#include <QImage>
#include <cstddef>

#include "Win32/WinGdi.h"

// The program's resource module: where icons and other resources come from. The application
// points the library at its resource library with AfxSetResourceHandle.
class CResourceModule {
public:
    virtual ~CResourceModule() = default;
    // The icon of the number at the size asked for; a null image when there is none.
    virtual QImage LoadIconImage(UINT id, int size) const = 0;
};

void AfxSetResourceHandle(const CResourceModule* module);
const CResourceModule* AfxGetResourceHandle();

// Icon number id (its low 16 bits) of the current resource module, size x size pixels; a null
// icon when it is missing or no module is set. The flags are kept for callers; none applies.
QIcon LoadIconResource(UINT id, int size, UINT flags);
// The loader taking a resource number that answers null in every case.
QIcon LoadIconResourceNumber(UINT id);

// A loaded resource's data, and global memory blocks with a lock count.
struct ResourceData {
    const void* bytes;
    size_t size;
};
using HRESOURCE = const ResourceData*;
const void* LockResource(HRESOURCE resource);

struct GlobalBlock;
using HGLOBAL = GlobalBlock*;
HGLOBAL GlobalAlloc(size_t size);
void* GlobalLock(HGLOBAL block);
BOOL GlobalUnlock(HGLOBAL block);
int GlobalLockCount(HGLOBAL block);
HGLOBAL GlobalFree(HGLOBAL block);

// Keeps a handle and its locked pointer for the lifetime of the object.
class CLockedHandle {
public:
    explicit CLockedHandle(const void* handle) : m_hHandle(handle) {}
    virtual ~CLockedHandle()
    {
        m_hHandle = nullptr;
        m_pData = nullptr;
    }
    CLockedHandle(const CLockedHandle&) = delete;
    CLockedHandle& operator=(const CLockedHandle&) = delete;

    const void* m_hHandle;
    void* m_pData = nullptr;
};

// A resource locked for the object's lifetime (resources need no unlocking).
class CLockedResource : public CLockedHandle {
public:
    explicit CLockedResource(HRESOURCE resource);
};

// A global memory block locked for the object's lifetime; a null handle neither locks nor
// unlocks.
class CLockedGlobal : public CLockedHandle {
public:
    explicit CLockedGlobal(HGLOBAL block);
    ~CLockedGlobal() override;

private:
    HGLOBAL m_hGlobal;
};
