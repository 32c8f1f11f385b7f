#pragma once

#include <string>

#include "Image/ImageRect.h"
#include "Win32/CDocument.h"

class CQLImage;
class CQLThumbnail;
class QWidget;

// The picture document: owns the picture of a picture window and knows its file. It opens
// picture files, saves the picture back, under another name or as a copy, keeps the window
// title (file name, modified mark, zoom) and the link to the thumbnail standing for the
// same file in an open thumbnail sheet.
class CPhotoDoc : public CDocument {
public:
    CPhotoDoc();
    ~CPhotoDoc() override;

    // Starts the document on a picture that has no file yet (takes it; modified).
    BOOL NewFromImage(CQLImage* image);
    BOOL OnOpenDocument(const std::string& path) override;
    BOOL DoFileSave() override;
    BOOL DoSave(const std::string& path, BOOL bReplace);
    // Writes the picture to path and does the bookkeeping afterwards (flag, title, thumbnail
    // link, information window). Errors are reported here; FALSE then.
    BOOL SaveTo(const std::string& path, BOOL bReplace, const int* pFileType, const int* pQuality,
                const int* pPixelType, const ImageRect* pDestRect);
    // The save kind SaveTo takes for these arguments: 134 in place, 135 save as, 136 a copy.
    int SaveKind(const std::string& path, BOOL bReplace, bool anyConversion) const;

    void SetModifiedFlag(BOOL modified = TRUE);
    void UpdateTitle(int zoomNum, int zoomDen);
    void UpdateTitle();
    QWidget* GetInfoDlg() const { return m_pInfoDlg; }
    void SetInfoDlg(QWidget* dlg) { m_pInfoDlg = dlg; }
    void RefreshInfoDlg(BOOL withUserTexts);
    void OnInfoDlgClosed() { m_pInfoDlg = nullptr; }
    void OnFileSaveCopyAs() { DoSave(std::string(), FALSE); }
    void OnDuplicate();
    // Drops the link with the thumbnail (both sides).
    void DropThumbnail();

    CQLImage* m_pImage = nullptr;
    CQLThumbnail* m_pThumbnail = nullptr;
    QWidget* m_pInfoDlg = nullptr;
};
