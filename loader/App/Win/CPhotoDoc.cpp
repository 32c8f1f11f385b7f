#include "CPhotoDoc.h"

#include "ErrorReport.h"

CPhotoDoc::CPhotoDoc() = default;

BOOL CPhotoDoc::OnOpenDocument(const std::string& path)
{
    ReportSaveLoadError(path, nullptr, false);
    return FALSE;
}
