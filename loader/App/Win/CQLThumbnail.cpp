/*
 * Keeps a sheet cell's picture, name, date text and protection mark in step with its source. Open
 * and Load let the base class take in the picture first and, only on success, derive the name and
 * then the values from it; Refresh runs the same path again for a file. A picture window and an
 * information window may point back at the thumbnail, and the destructor cuts both links.
 */
#include "CQLThumbnail.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QWidget>
#include <ctime>

#include "CPhotoDoc.h"
#include "CPictureInfoDlg.h"
#include "CQLApp.h"
#include "CThumbDoc.h"
#include "ErrorReport.h"
#include "PictureHelpers.h"
#include "Camera/CameraTime.h"
#include "Image/CImageException.h"
#include "Image/UComImg.h"
#include "Win32/AfxFormat.h"
#include "Win32/CException.h"
#include "Win32/CResourceLibrary.h"

CQLThumbnail::CQLThumbnail() : CQLImage(1, 0) {}

CQLThumbnail::CQLThumbnail(int nSource, int nMode) : CQLImage(nSource, nMode) {}

CQLThumbnail::~CQLThumbnail()
{
    if (m_pPhotoDoc) {
        m_pPhotoDoc->m_pThumbnail = nullptr;
        m_pPhotoDoc = nullptr;
    }
    // Both pointers are cleared before close(), so nothing that runs while the dialog closes can
    // reach the dying thumbnail through them.
    if (m_pInfoDlg) {
        CPictureInfoDlg* dlg = m_pInfoDlg;
        m_pInfoDlg = nullptr;
        dlg->m_pThumbnail = nullptr;
        dlg->close();
    }
}

int CQLThumbnail::Open(const std::string& path, int bNoThumbnail)
{
    const int result = CQLImage::Open(path, bNoThumbnail);
    // On failure the earlier name, time and date text stay.
    if (result) {
        MakeName();
        ReadPictureInfo();
    }
    return result;
}

int CQLThumbnail::Load(int nPictureNumber, CComFile* pStream)
{
    const int result = CQLImage::Load(nPictureNumber, pStream);
    if (result) {
        MakeName();
        ReadPictureInfo();
    }
    return result;
}

void CQLThumbnail::MakeName()
{
    if (m_nSource == 1) {
        m_strName = GetFileName();
        return;
    }
    const bool isTemplate = UComImg::IsTemplate(m_pStream, m_pImage, nullptr) != 0;
    m_strName = AfxFormatString1(AfxLoadString(isTemplate ? 727 : 705), m_nPictureNumber);
}

int CQLThumbnail::GetPictureValues(::PictureSummary* out) const
{
    CComImage* windowPicture = nullptr;
    if (m_pPhotoDoc && m_pPhotoDoc->m_pImage)
        windowPicture = m_pPhotoDoc->m_pImage->m_pImage;
    // A file that went away (or stopped being a picture) since the sheet was read has no
    // values: its cell repaints with the neutral icons instead of raising a box from every
    // repaint.
    try {
        return UComImg::GetPictureInfo(m_pStream, m_pImage, windowPicture, out);
    } catch (CException* e) {
        // The exception arrives by pointer, so it has to be released here.
        e->Delete();
        return 0;
    }
}

void CQLThumbnail::ReadPictureInfo()
{
    ::PictureSummary values{};
    const bool found = GetPictureValues(&values) != 0;
    m_time = found ? CameraTimeToTime(values.timeDate) : 0;
    // Only a file path can be asked; for other sources the mark is left as it was.
    if (m_nSource == 1) {
        m_bProtected = IsReadOnlyFile(m_strPath) ? 1 : 0;
    }
    if (m_time <= 0) {
        m_strDateText.clear();
        return;
    }
    const QDateTime local = QDateTime::fromSecsSinceEpoch(m_time);
    const QString date = QLocale().toString(local.date(), QLocale::ShortFormat).left(64);
    char clock[128] = {};
    const std::time_t t = m_time;
    std::tm parts{};
    const std::string format = AfxLoadString(706);
    // strftime returns 0 for an empty result as well as for a full buffer, so an empty format is
    // let through and gives an empty second line.
    if (!localtime_r(&t, &parts) ||
        (!format.empty() && std::strftime(clock, sizeof clock, format.c_str(), &parts) == 0)) {
        m_strDateText.clear();
        return;
    }
    m_strDateText = date.toStdString() + "\n" + clock;
}

void CQLThumbnail::Refresh()
{
    if (m_nSource != 1)
        return;
    try {
        Open(m_strPath, 0);
    } catch (CImageException* e) {
        CExceptionHolder hold(e);
        ReportImageError(*e);
    } catch (CException* e) {
        CExceptionHolder hold(e);
        ReportSaveLoadError(m_strPath, e, false);
    }
    // Reached after a failed read too, so the sheet's views are updated either way.
    if (CQLApp* app = QLGetApp())
        if (CThumbDoc* sheet = app->FindThumbDoc(1))
            sheet->UpdateAllViews(nullptr);
}
