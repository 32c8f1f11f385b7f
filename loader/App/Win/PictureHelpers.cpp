#include "PictureHelpers.h"

#include <algorithm>

#include "CQLApp.h"
#include "Win32/CResourceLibrary.h"

std::string GetFileTypeExtension(FileType type)
{
    if (type >= 1 && type <= 4)
        return AfxLoadString(202 + static_cast<unsigned>(type) - 1);
    return ".???";
}

SaveType FileTypeToSaveType(FileType type, const int* quality)
{
    switch (type) {
    case 0: return 7;
    case 1:
        if (quality && *quality == 100)
            return 1;
        if (quality && *quality == 30)
            return 3;
        return 2;
    case 2: return 4;
    case 3: return 6;
    case 4: return 5;
    default: return 2;
    }
}

void SaveTypeToFileType(SaveType saveType, FileType* type, int* quality)
{
    static const int kTypes[] = {1, 1, 1, 2, 4, 3};
    static const int kQualities[] = {100, 70, 30, 70, 70, 70};
    const bool known = saveType >= 1 && saveType <= 6;
    if (type)
        *type = known ? kTypes[saveType - 1] : 0;
    if (quality)
        *quality = known ? kQualities[saveType - 1] : 70;
}

bool CanEmbedThumbnail(FileType type)
{
    const CQLApp* app = QLGetApp();
    return app && app->m_settings.makeThumb == 0 && (type == 1 || type == 2 || type == 4);
}

RECT FitRect(const RECT& picture, const RECT& box, bool enlarge)
{
    const double w = double(picture.right) - picture.left, h = double(picture.bottom) - picture.top;
    const double bw = double(box.right) - box.left, bh = double(box.bottom) - box.top;
    if (w <= 0 || h <= 0) {
        const LONG cx = static_cast<LONG>((double(box.left) + box.right) / 2);
        const LONG cy = static_cast<LONG>((double(box.top) + box.bottom) / 2);
        return RECT{cx, cy, cx, cy};
    }
    double scale = std::min(bw / w, bh / h);
    if (!enlarge && scale >= 1)
        scale = 1;
    const LONG mx = static_cast<LONG>((bw - w * scale) / 2);
    const LONG my = static_cast<LONG>((bh - h * scale) / 2);
    return RECT{box.left + mx, box.top + my, box.right - mx, box.bottom - my};
}
