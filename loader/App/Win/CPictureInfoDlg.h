#pragma once

#include <string>

#include "CQLImage.h"
#include "Win32/CDialog.h"

class CPhotoDoc;
class CQLThumbnail;
class CSelectEdit;
class QLabel;
class QLineEdit;

// The modeless picture-information window (dialog 142): name, file format, colour mode, size,
// data offset, location, file size and times, shooting time, the camera's resolution, flash
// and macro marks and the series mark and count as icons, and the block's two user texts.
// Opened for a picture document it lets the comment (at most 117 characters, and never more
// than the block's field can hold) be edited; the document takes an edited comment into its
// picture when the window closes. Opened for a thumbnail it is read-only. The window owns
// itself: closing it (close box, Close, Enter or Esc) cuts the links both ways and deletes it.
class CPictureInfoDlg : public CDialog {
public:
    static constexpr int kCommentLimit = 117;
    static constexpr int kTextLimit = 255;

    // Builds the window at once, hidden: the owner places and shows it.
    explicit CPictureInfoDlg(QWidget* parent = nullptr);
    ~CPictureInfoDlg() override;

    // Binds the window to a thumbnail (comment read-only) or a picture document (editable).
    void SetThumbnail(CQLThumbnail* thumbnail);
    void SetDocument(CPhotoDoc* document);
    // Fills the window from a summary; with bTexts the user texts are replaced too.
    void SetPictureInfo(const CQLImage::PictureSummary& summary, BOOL bTexts);
    // The two user texts as the window holds them (UTF-8).
    void GetUserTexts(std::string& comment, std::string& text);
    void UpdateCaption();
    // Places the window off every other information window lying exactly where it would
    // open (moving by the caption height, a new column past the main window's bottom) and
    // shows it. dx, dy and column carry a run of placements; with advance they are moved on
    // once more for the next window.
    void PlaceAndShow(int& dx, int& dy, int& column, bool advance);

    BOOL OnInitDialog() override;
    void DoDataExchange(bool save) override;
    void OnOK() override;
    void OnCancel() override;
    // The close step: takes the controls' values, cuts the links (the document takes an
    // edited comment) and lets the window go.
    void OnClose();
    void OnCommentChange();

    std::string m_strTitle;
    std::string m_strFormat;
    std::string m_strColorMode;
    std::string m_strSize;
    std::string m_strDataOffset;
    std::string m_strLocation;
    std::string m_strFileSize;
    std::string m_strCreated;
    std::string m_strModified;
    std::string m_strShot;
    QLabel* m_iconResolution = nullptr;
    QLabel* m_iconFlash = nullptr;
    QLabel* m_iconMacro = nullptr;
    QLabel* m_iconMark = nullptr;
    std::string m_strCount;
    std::string m_strComment;
    std::string m_strText;
    CSelectEdit* m_editComment = nullptr;
    CQLThumbnail* m_pThumbnail = nullptr;
    CPhotoDoc* m_pDocument = nullptr;
    BOOL m_bModified = FALSE;
    // The icon numbers shown in 1103-1106.
    unsigned m_nIcons[4] = {212, 219, 221, 212};

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void SetIcon(QLabel* label, unsigned index, unsigned id);
    QLineEdit* Edit(unsigned id) const;
    bool m_bLoading = false;
    bool m_bClosed = false;
    // The comment as last accepted, for refusing a change that cannot be stored.
    QString m_acceptedComment;
};
