/*
 * Keeps one process-wide host pointer and forwards questions to its functions, answering with no
 * progress or false when the host or the function is missing.
 */
#include "PictureHost.h"

#include <atomic>

namespace {

std::atomic<const PictureHost*> g_host{nullptr};

}  // namespace

void SetPictureHost(const PictureHost* host) { g_host.store(host); }

const PictureHost* GetPictureHost() { return g_host.load(); }

PictureProgress CurrentPictureProgress()
{
    // Loaded once, so the test and the call use the same host even if it is replaced meanwhile.
    const PictureHost* host = g_host.load();
    return host && host->progress ? host->progress() : PictureProgress{};
}

bool PictureMayEmbedThumbnail(int format)
{
    const PictureHost* host = g_host.load();
    return host && host->canEmbedThumbnail && host->canEmbedThumbnail(format);
}

bool EmbedPictureThumbnail(const std::string& path)
{
    const PictureHost* host = g_host.load();
    return host && host->embedThumbnail && host->embedThumbnail(path);
}
