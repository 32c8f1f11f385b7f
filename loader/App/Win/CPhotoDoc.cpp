/*
 * Keeps one picture in step with its file, its window title, its thumbnail and its information
 * window. The save commands go through DoFileSave or DoSave, which settle name and options, and
 * end in SaveTo, which writes and then updates everything that depends on the file. The picture is
 * owned here, while the thumbnail and the information window are plain links that have to be cut
 * before either side goes. Texts typed in the information window reach the picture only through
 * TakeUserTexts, so it runs before a write and before the link to that window is dropped.
 */
#include "CPhotoDoc.h"

#include <QApplication>
#include <QFileInfo>
#include <cstdio>
#include <memory>

#include "CFileSaveDlg.h"
#include "CPhotoView.h"
#include "CPictureInfoDlg.h"
#include "CProgressDlg.h"
#include "CQLApp.h"
#include "CQLImage.h"
#include "CQLThumbnail.h"
#include "ErrorReport.h"
#include "PictureHelpers.h"
#include "Image/CComImage.h"
#include "Image/CImageException.h"
#include "Win32/AfxFormat.h"
#include "Win32/CDocTemplate.h"
#include "Win32/CException.h"
#include "Win32/CMDIChildWnd.h"
#include "Win32/CResourceLibrary.h"
#include "Win32/CWinApp.h"

namespace {
// Qt stacks override cursors, so nested guards, as in DoSave calling SaveTo, each remove just
// their own. The destructor also restores the cursor on early returns and exceptions.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// Cuts after the last slash, backslash or colon: "/a/b.jpg" gives "b.jpg", "/a/" gives an empty
// name.
std::string FileNamePart(const std::string& path)
{
    const size_t cut = path.find_last_of("/\\:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}
}  // namespace

CPhotoDoc::CPhotoDoc()
{
    // Save depends on the modified flag alone; the other commands need a picture.
    OnCommand(57603, [this] { DoFileSave(); });
    OnUpdateCommand(57603, [this](CCmdUI* ui) { ui->Enable(IsModified()); });
    // The empty path makes DoSave ask for a name.
    OnCommand(57604, [this] { DoSave(std::string(), TRUE); });
    OnUpdateCommand(57604, [this](CCmdUI* ui) { ui->Enable(m_pImage != nullptr); });
    OnCommand(57611, [this] { OnFileSaveCopyAs(); });
    OnUpdateCommand(57611, [this](CCmdUI* ui) { ui->Enable(m_pImage != nullptr); });
    OnCommand(32803, [this] { OnDuplicate(); });
    OnUpdateCommand(32803, [this](CCmdUI* ui) { ui->Enable(m_pImage != nullptr); });
    OnCommand(32775, [this] { OnPictureInfo(); });
    OnUpdateCommand(32775, [this](CCmdUI* ui) { ui->Enable(m_pImage != nullptr); });
}

CPhotoDoc::~CPhotoDoc()
{
    // The information window outlives no document: it goes without touching the picture.
    if (CPictureInfoDlg* dlg = m_pInfoDlg) {
        // Both links are cut before close(), so the closing window has no document left to hand
        // its texts to.
        m_pInfoDlg = nullptr;
        dlg->m_pDocument = nullptr;
        dlg->close();
    }
    // The thumbnail may outlive the document and would otherwise keep a dangling pointer to it.
    DropThumbnail();
    delete m_pImage;
}

void CPhotoDoc::DropThumbnail()
{
    if (m_pThumbnail) {
        m_pThumbnail->m_pPhotoDoc = nullptr;
        m_pThumbnail = nullptr;
    }
}

// The image is taken over only on TRUE; when OnNewDocument fails it still belongs to the caller.
BOOL CPhotoDoc::NewFromImage(CQLImage* image)
{
    if (!OnNewDocument())
        return FALSE;
    delete m_pImage;
    m_pImage = image;
    SetModifiedFlag(TRUE);
    return TRUE;
}

BOOL CPhotoDoc::OnOpenDocument(const std::string& path)
{
    WaitCursor wait;
    // The picture is loaded into a local first, so a failed load leaves the present picture and
    // path name untouched. A damaged one is reported but still opened.
    CQLImage* picture = LoadPictureFromFile(path, 1, true, true);
    if (!picture)
        return FALSE;
    if (picture->m_pImage && picture->m_pImage->IsDamaged())
        ReportPictureDamage(QFileInfo(QString::fromStdString(path)).fileName().toStdString());
    SetPathName(path, TRUE);
    delete m_pImage;
    m_pImage = picture;
    // Comes after the new picture is in place, because setting the flag rebuilds the title from
    // the picture's file name.
    SetModifiedFlag(FALSE);
    return TRUE;
}

void CPhotoDoc::SetModifiedFlag(BOOL modified)
{
    CDocument::SetModifiedFlag(modified);
    UpdateTitle();
}

void CPhotoDoc::UpdateTitle(int zoomNum, int zoomDen)
{
    const std::string name = m_pImage ? m_pImage->GetFileName() : std::string();
    const char* mark = IsModified() ? "*" : "";
    const std::string format = AfxLoadString(700);
    std::string title;
    // The resource text serves as a printf format only if it takes exactly two strings and two
    // integers in that order; other placeholders would read wrong arguments. Otherwise the title
    // is just name and mark, without the zoom.
    if (AfxFormatKinds(format) == "ssdd") {
        char buf[1024];
        std::snprintf(buf, sizeof buf, format.c_str(), name.c_str(), mark, zoomNum, zoomDen);
        title = buf;
    } else {
        title = name + mark;
    }
    SetTitle(title);
    for (CView* view : Views()) {
        if (CMDIChildWnd* frame = view->GetParentFrame())
            frame->OnUpdateFrameTitle();
        if (auto* photo = dynamic_cast<CPhotoView*>(view))
            photo->KeepTitleWhole();
    }
}

void CPhotoDoc::UpdateTitle()
{
    // The zoom comes from the first view; 1:1 stands in when there is none or it is of another
    // class.
    int num = 1, den = 1;
    if (!Views().empty())
        if (auto* view = dynamic_cast<CPhotoView*>(Views().front())) {
            num = view->m_nZoomNum;
            den = view->m_nZoomDen;
        }
    UpdateTitle(num, den);
}

void CPhotoDoc::RefreshInfoDlg(BOOL withUserTexts)
{
    if (!m_pInfoDlg || !m_pImage)
        return;
    // What the user typed stays unless the picture's texts are asked for.
    m_pInfoDlg->UpdateData(TRUE);
    CQLImage::PictureSummary summary;
    m_pImage->GetSummary(summary);
    m_pInfoDlg->SetPictureInfo(summary, withUserTexts);
}

// TRUE also means there was nothing to take. After a refusal the window's own modified flag stays
// set, so a later call tries the same texts again.
BOOL CPhotoDoc::TakeUserTexts()
{
    if (!m_pInfoDlg || !m_pInfoDlg->m_bModified || !m_pImage)
        return TRUE;
    std::string comment, text;
    m_pInfoDlg->GetUserTexts(comment, text);
    try {
        m_pImage->SetUserTexts(comment, text);
    } catch (CImageException* e) {
        CExceptionHolder hold(e);
        ReportImageError(*e);
        return FALSE;
    } catch (CException* e) {
        CExceptionHolder hold(e);
        e->ReportError();
        return FALSE;
    }
    m_pInfoDlg->m_bModified = FALSE;
    SetModifiedFlag(TRUE);
    return TRUE;
}

void CPhotoDoc::OnInfoDlgClosed()
{
    // Has to run while m_pInfoDlg is still set, since the texts are read through it.
    TakeUserTexts();
    m_pInfoDlg = nullptr;
}

CPictureInfoDlg* CPhotoDoc::ShowPictureInfo()
{
    if (m_pInfoDlg) {
        m_pInfoDlg->showNormal();
        m_pInfoDlg->raise();
        m_pInfoDlg->activateWindow();
        return m_pInfoDlg;
    }
    if (!m_pImage)
        return nullptr;
    auto* dlg = new CPictureInfoDlg(nullptr);
    // The link is set before RefreshInfoDlg, which returns at once without it.
    m_pInfoDlg = dlg;
    dlg->SetDocument(this);
    RefreshInfoDlg(TRUE);
    int dx = 0, dy = 0, column = 0;
    dlg->PlaceAndShow(dx, dy, column, false);
    return dlg;
}

BOOL CPhotoDoc::SaveModified()
{
    if (CPictureInfoDlg* dlg = m_pInfoDlg) {
        // Taking the texts may set the modified flag, so it comes before the base class decides
        // whether to ask.
        TakeUserTexts();
        m_pInfoDlg = nullptr;
        dlg->m_pDocument = nullptr;
        dlg->close();
    }
    return CDocument::SaveModified();
}

BOOL CPhotoDoc::DoFileSave()
{
    const std::string& path = GetPathName();
    if (IsReadOnlyForSave(path)) {
        const std::string question = AfxFormatString1(AfxLoadString(305), path);
        if (AfxMessageBox(question, 0x1 /* OK, Cancel */ | MB_ICONEXCLAMATION) != IDOK)
            return FALSE;
        // After OK the read-only path is not passed on; the empty name opens the dialog.
        return DoSave(std::string(), TRUE);
    }
    return DoSave(path, TRUE);
}

BOOL CPhotoDoc::DoSave(const std::string& given, BOOL bReplace)
{
    std::string newName = given;
    int fileType = 0, quality = 0;
    bool dialogUsed = false;
    if (newName.empty()) {
        newName = GetPathName();
        if (bReplace && newName.empty()) {
            newName = GetTitle();
            // A title is cut at the first character unfit for a file name: "trip #4" becomes
            // "trip", then the template's extension is added.
            const size_t cut = newName.find_first_of(" #%;/\\");
            if (cut != std::string::npos)
                newName.erase(cut);
            if (CDocTemplate* t = GetDocTemplate()) {
                const std::string ext = t->GetDocString(CDocTemplate::filterExt);
                if (!ext.empty())
                    newName += ext;
            }
        }
        std::string initial = FileNamePart(newName);
        if (initial.size() > 255)
            initial.resize(255);
        CFileSaveDlg dlg(false, std::string(), initial, 0x8806, AfxLoadString(201), nullptr);
        dlg.setWindowTitle(QString::fromStdString(AfxLoadString(bReplace ? 135 : 136)));
        const QFileInfo where(QString::fromStdString(newName));
        // The slash test matters because a bare name resolves to the current directory, which
        // would pass the exists() test.
        if (!newName.empty() && where.dir().exists() && newName.find('/') != std::string::npos)
            dlg.setDirectory(where.dir());
        dlg.SetFileType(m_pImage ? m_pImage->GetFileType() : 0);
        if (dlg.DoModal() != 1)
            return FALSE;
        dlg.GetResult(&fileType, &quality, &newName);
        dialogUsed = true;
    }
    WaitCursor wait;
    CProgressDlg progress(!bReplace ? 136 : given.empty() ? 135 : 134);
    progress.Create(nullptr);
    progress.SetText(AfxFormatString1(AfxLoadString(713), FileNamePart(newName)));
    progress.ResetPos();
    BOOL ok;
    // Null pointers keep a save onto the own path an in-place one (134); a non-null option turns
    // it into 135.
    if (!dialogUsed || (fileType == 0 && quality == 0)) {
        ok = SaveTo(newName, bReplace, nullptr, nullptr, nullptr, nullptr);
    } else {
        const int current = m_pImage ? m_pImage->GetFileType() : 0;
        // A type equal to the present one is passed as null, but the quality still goes along, so
        // this branch never saves in place.
        ok = SaveTo(newName, bReplace, (fileType == current || fileType == 0) ? nullptr : &fileType, &quality,
                    nullptr, nullptr);
    }
    progress.FillPos();
    progress.DestroyWindow();
    return ok;
}

int CPhotoDoc::SaveKind(const std::string& path, BOOL bReplace, bool anyConversion) const
{
    // The own path is tested first, so bReplace only matters for another path.
    if (path == GetPathName())
        return anyConversion ? 135 : 134;
    return bReplace ? 135 : 136;
}

BOOL CPhotoDoc::SaveTo(const std::string& path, BOOL bReplace, const int* pFileType, const int* pQuality,
                       const int* pPixelType, const ImageRect* pDestRect)
{
    if (!m_pImage)
        return FALSE;
    // Settled before the write, while GetPathName() still names the old file.
    const int kind = SaveKind(path, bReplace, pFileType || pQuality || pPixelType || pDestRect);
    WaitCursor wait;
    // A comment edited in the information window goes into the file.
    if (!TakeUserTexts())
        return FALSE;
    // A pixel type of the folder dialog stands for a colour mode.
    PictureColorMode mode = 0;
    // For example, pixel type 8 becomes mode 9 and type 4 becomes mode 3; unlisted types get a
    // mode derived from the picture's present one.
    if (pPixelType) {
        switch (*pPixelType) {
        case 8: mode = 9; break;
        case 6: mode = 7; break;
        case 5: mode = 5; break;
        case 4: mode = 3; break;
        case 1: mode = 1; break;
        default: mode = CQLImage::AdjustColorMode(0, m_pImage->GetColorMode()); break;
        }
    }
    try {
        if (kind == 134)
            m_pImage->Save();
        else
            m_pImage->SaveAs(path, bReplace, pFileType, pQuality, pPixelType ? &mode : nullptr, pDestRect);
    } catch (CImageException* e) {
        // Failure returns before the bookkeeping, so path name and thumbnail link stay as they
        // were; texts already taken remain in the picture.
        CExceptionHolder hold(e);
        ReportImageError(*e);
        return FALSE;
    } catch (CException* e) {
        CExceptionHolder hold(e);
        ReportSaveLoadError(path, e, true);
        return FALSE;
    }
    // A copy leaves the flag alone, since the document's own file was not written.
    if (bReplace)
        SetModifiedFlag(FALSE);
    if (m_pThumbnail) {
        if (m_pImage->m_nSource == 1) {
            if (kind == 134) {
                m_pThumbnail->Refresh();
                RefreshInfoDlg(TRUE);
            } else if (kind == 135) {
                // Still compares with the old path, as SetPathName runs further down. Under a new
                // name the document no longer stands for the thumbnail's file, so the link is
                // dropped.
                if (path == GetPathName())
                    m_pThumbnail->Refresh();
                else
                    DropThumbnail();
                if (m_pInfoDlg)
                    m_pInfoDlg->close();
            }
        } else if (kind != 136) {
            DropThumbnail();
            if (m_pInfoDlg)
                m_pInfoDlg->close();
        }
    } else if (kind != 136) {
        RefreshInfoDlg(TRUE);
    }
    // The document adopts the new path only now that the write has succeeded.
    if (bReplace) {
        SetPathName(path, TRUE);
        UpdateTitle();
        if (!Views().empty())
            if (auto* view = dynamic_cast<CPhotoView*>(Views().front()))
                view->UpdateLayout();
        UpdateAllViews(nullptr);
    }
    return TRUE;
}

void CPhotoDoc::OnDuplicate()
{
    if (!m_pImage)
        return;
    CQLImage* copy = nullptr;
    try {
        // The guard ends with the try block, so error boxes and the new window appear under the
        // normal cursor.
        WaitCursor wait;
        copy = m_pImage->Duplicate();
    } catch (CImageException* e) {
        CExceptionHolder hold(e);
        ReportImageError(*e);
        return;
    } catch (CException* e) {
        CExceptionHolder hold(e);
        e->ReportError();
        return;
    }
    // The copy is handed to the application; without one nobody else would own it, so it is
    // deleted here.
    if (CQLApp* app = QLGetApp())
        app->OpenImageWindow(copy, TRUE);
    else
        delete copy;
}
