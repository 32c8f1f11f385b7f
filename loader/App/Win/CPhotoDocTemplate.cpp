#include "CPhotoDocTemplate.h"

#include <QApplication>
#include <QFileInfo>

#include "CPhotoDoc.h"
#include "CPhotoFrame.h"
#include "CPhotoView.h"
#include "Win32/CResourceLibrary.h"

CPhotoDocTemplate::CPhotoDocTemplate()
    : CPhotoDocTemplate([] { return new CPhotoDoc; }, [] { return new CPhotoFrame; },
                        [] { return new CPhotoView; })
{
}

CPhotoDocTemplate::CPhotoDocTemplate(std::function<CDocument*()> makeDoc,
                                     std::function<CMDIChildWnd*()> makeFrame,
                                     std::function<CView*()> makeView)
    : CDocTemplate(0x81, std::move(makeDoc), std::move(makeFrame), std::move(makeView))
{
}

CDocTemplate::Confidence CPhotoDocTemplate::MatchDocType(const std::string& path, CDocument*& match)
{
    match = nullptr;
    for (CDocument* doc : Documents())
        if (!doc->GetPathName().empty() && doc->GetPathName() == path) {
            match = doc;
            return yesAlreadyOpen;
        }
    const auto dot = path.find_last_of('.');
    const auto slash = path.find_last_of('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        const QString ext = QString::fromStdString(path.substr(dot));
        for (unsigned id = 0xCA; id <= 0xCD; ++id)
            if (ext.compare(QString::fromStdString(AfxLoadString(id)), Qt::CaseInsensitive) == 0)
                return yesAttemptNative;
    }
    return yesAttemptForeign;
}

CDocument* CPhotoDocTemplate::OpenDocumentFile(const std::string& path, BOOL makeVisible)
{
    return OpenPicture(path, nullptr, makeVisible);
}

CDocument* CPhotoDocTemplate::OpenPicture(const std::string& path, CQLImage*, BOOL makeVisible)
{
    if (path.empty())
        return nullptr;  // pictures without a file come with the picture object
    QApplication::setOverrideCursor(Qt::WaitCursor);
    CDocument* doc = CDocTemplate::OpenDocumentFile(path, makeVisible);
    QApplication::restoreOverrideCursor();
    return doc;
}
