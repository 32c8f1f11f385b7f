#pragma once

#include <string>

#include "Image/ImageRect.h"
#include "Win32/CDocument.h"

class CPictureInfoDlg;
class CQLImage;
class CQLThumbnail;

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
    CPictureInfoDlg* GetInfoDlg() const { return m_pInfoDlg; }
    void SetInfoDlg(CPictureInfoDlg* dlg) { m_pInfoDlg = dlg; }
    // Refills the information window from the picture; with the flag its user texts too.
    void RefreshInfoDlg(BOOL withUserTexts);
    // The information window goes: an edited comment goes into the picture (modified).
    void OnInfoDlgClosed();
    // Opens the information window (or brings it forward), placed off the others; the window.
    CPictureInfoDlg* ShowPictureInfo();
    void OnPictureInfo() { ShowPictureInfo(); }
    // The information window's edited comment goes into the picture; the document is then
    // modified. False (one box shown) when the picture refused it.
    BOOL TakeUserTexts();
    // Takes the information window's texts and closes it before asking to save.
    BOOL SaveModified() override;
    void OnFileSaveCopyAs() { DoSave(std::string(), FALSE); }
    void OnDuplicate();
    // Drops the link with the thumbnail (both sides).
    void DropThumbnail();

    CQLImage* m_pImage = nullptr;
    CQLThumbnail* m_pThumbnail = nullptr;
    CPictureInfoDlg* m_pInfoDlg = nullptr;
};
