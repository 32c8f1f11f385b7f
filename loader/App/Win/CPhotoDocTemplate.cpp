/*
 * Decides how well a path fits the picture document type and builds document, frame and view for
 * it. Opening by path is left to the base class, while an empty path builds a window around an
 * image already in memory. In that case the image has to be named and in the document before the
 * views get their first update.
 */
#include "CPhotoDocTemplate.h"

#include <QApplication>
#include <QFileInfo>
#include <cstdio>
#include <memory>

#include "CPhotoDoc.h"
#include "CPhotoFrame.h"
#include "CPhotoView.h"
#include "CQLImage.h"
#include "Win32/CWinApp.h"
#include "Win32/CResourceLibrary.h"

CPhotoDocTemplate::CPhotoDocTemplate()
    : CPhotoDocTemplate([] { return new CPhotoDoc; }, [] { return new CPhotoFrame; },
                        [] { return new CPhotoView; })
{
}

// Takes the factories as arguments, so other document, frame or view classes can be put in.
CPhotoDocTemplate::CPhotoDocTemplate(std::function<CDocument*()> makeDoc,
                                     std::function<CMDIChildWnd*()> makeFrame,
                                     std::function<CView*()> makeView)
    : CDocTemplate(0x81, std::move(makeDoc), std::move(makeFrame), std::move(makeView))
{
}

CDocTemplate::Confidence CPhotoDocTemplate::MatchDocType(const std::string& path, CDocument*& match)
{
    match = nullptr;
    // An open document wins over the extension test; paths must match exactly, including case.
    for (CDocument* doc : Documents())
        if (!doc->GetPathName().empty() && doc->GetPathName() == path) {
            match = doc;
            return yesAlreadyOpen;
        }
    const auto dot = path.find_last_of('.');
    const auto slash = path.find_last_of('/');
    // The dot must follow the last slash, so "/a.b/c" counts as having no extension.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        // The dot stays in the compared text, so the resource strings match only with theirs.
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

CDocument* CPhotoDocTemplate::OpenPicture(const std::string& path, CQLImage* image, BOOL makeVisible)
{
    if (!path.empty()) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        CDocument* doc = CDocTemplate::OpenDocumentFile(path, makeVisible);
        QApplication::restoreOverrideCursor();
        return doc;
    }
    // A picture without a file: the document takes the image, named Untitled-n when it has
    // no name of its own.
    std::unique_ptr<CQLImage> hold(image);
    CDocument* created = CreateNewDocument();
    auto* doc = dynamic_cast<CPhotoDoc*>(created);
    if (!doc) {
        delete created;
        AfxMessageBox(AfxLoadString(0xF104), MB_OK);
        return nullptr;
    }
    // Auto-delete is off while the frame is made, so a failing frame cannot take the document
    // along and the delete below stays the only one.
    const BOOL autoDelete = doc->m_bAutoDelete;
    doc->m_bAutoDelete = FALSE;
    CMDIChildWnd* frame = CreateNewFrame(doc, nullptr);
    doc->m_bAutoDelete = autoDelete;
    if (!frame) {
        AfxMessageBox(AfxLoadString(0xF104), MB_OK);
        delete doc;
        return nullptr;
    }
    // Named before NewFromImage, which builds the title from this name. The counter rises only for
    // nameless images.
    if (image && image->GetFileName().empty()) {
        char name[512];
        std::snprintf(name, sizeof name, "%s-%u", AfxLoadString(0xF003).c_str(), ++m_nUntitledCount);
        image->m_strPath = name;
    }
    if (!makeVisible)
        doc->m_bEmbedded = TRUE;
    // A null image ends here too: the new frame is destroyed and null returned.
    if (!image || !doc->NewFromImage(hold.release())) {
        frame->DestroyFrame();
        return nullptr;
    }
    InitialUpdateFrame(frame, doc, makeVisible);
    return doc;
}
