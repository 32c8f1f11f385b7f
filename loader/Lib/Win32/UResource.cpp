/*
 * Serves icons from the one current resource module and keeps memory blocks with a lock count.
 * Icon requests go to the module last set; it is borrowed, so it must stay alive until it is
 * replaced or cleared. The locked-handle classes take their pointer when built, and the global one
 * also counts a lock then and drops it when destroyed.
 */
#include "Win32/UResource.h"

#include <QPixmap>
#include <cstdlib>
#include <new>

namespace {
const CResourceModule* g_module = nullptr;
}

struct GlobalBlock {
    void* data;
    int locks;
};

void AfxSetResourceHandle(const CResourceModule* module) { g_module = module; }
const CResourceModule* AfxGetResourceHandle() { return g_module; }

QIcon LoadIconResource(UINT id, int size, UINT)
{
    if (!g_module)
        return {};
    const QImage image = g_module->LoadIconImage(id & 0xFFFF, size);
    if (image.isNull())
        return {};
    return QIcon(QPixmap::fromImage(image.width() == size && image.height() == size
                                        ? image
                                        : image.scaled(size, size, Qt::IgnoreAspectRatio,
                                                       Qt::SmoothTransformation)));
}

QIcon LoadIconResourceNumber(UINT) { return {}; }

const void* LockResource(HRESOURCE resource) { return resource ? resource->bytes : nullptr; }

HGLOBAL GlobalAlloc(size_t size)
{
    // One byte is asked for when size is 0, so that null data can only mean a failed allocation.
    auto* block = new (std::nothrow) GlobalBlock{std::calloc(size ? size : 1, 1), 0};
    if (block && !block->data) {
        delete block;
        return nullptr;
    }
    return block;
}

void* GlobalLock(HGLOBAL block)
{
    if (!block)
        return nullptr;
    ++block->locks;
    return block->data;
}

BOOL GlobalUnlock(HGLOBAL block)
{
    if (!block || block->locks == 0)
        return 0;
    // Non-zero while locks remain: with two locks the first unlock answers 1 and the second 0.
    return --block->locks > 0;
}

int GlobalLockCount(HGLOBAL block) { return block ? block->locks : 0; }

HGLOBAL GlobalFree(HGLOBAL block)
{
    // The lock count is not consulted, so pointers from GlobalLock end here even while locked.
    if (block) {
        std::free(block->data);
        delete block;
    }
    return nullptr;
}

CLockedResource::CLockedResource(HRESOURCE resource) : CLockedHandle(resource)
{
    if (resource)
        m_pData = const_cast<void*>(LockResource(resource));
}

CLockedGlobal::CLockedGlobal(HGLOBAL block) : CLockedHandle(block), m_hGlobal(block)
{
    if (block)
        m_pData = GlobalLock(block);
}

CLockedGlobal::~CLockedGlobal()
{
    if (m_hGlobal)
        GlobalUnlock(m_hGlobal);
}
