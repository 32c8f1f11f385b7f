/*
 * Shows a picture summary as texts and icons in a modeless window and hands an edited comment to
 * the document on closing. SetPictureInfo turns the summary into string members and icon numbers,
 * then UpdateData carries the strings to the controls through DoDataExchange; the same route reads
 * the two user texts back. OnCommentChange checks each edit, with m_bLoading marking the changes
 * made by code. Buttons and keys both lead to closeEvent, which runs OnClose once before the
 * window deletes itself.
 */
#include "CPictureInfoDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <cstdint>
#include <cstdio>

#include "CPhotoDoc.h"
#include "CQLApp.h"
#include "CQLThumbnail.h"
#include "CSelectEdit.h"
#include "PictureText.h"
#include "Util.h"
#include "Camera/CameraTime.h"
#include "Image/CPictureInfoRecord.h"
#include "Win32/AfxFormat.h"
#include "Win32/CException.h"
#include "Win32/CResourceLibrary.h"
#include "Win32/CWinApp.h"
#include "Win32/WinGdi.h"

namespace {

constexpr unsigned kCaption = 0x2C0;
constexpr unsigned kSizeText = 0x2C4;
constexpr unsigned kByteCount = 0x2C5;
constexpr unsigned kLengthMessage = 0xF112;  // the class library's "no more than n characters"

// Zero or negative times count as unknown and give an empty text. A time that FormatDateTime
// refuses by throwing gives the same, so one bad date does not stop the window from being filled.
std::string DateText(int64_t t)
{
    if (t <= 0)
        return {};
    try {
        return FormatDateTime(std::time_t(t));
    } catch (CException* e) {
        e->Delete();
        return {};
    }
}

// Names of the file formats 1 JPEG, 2 TIFF, 3 BMP, 4 X3K.
unsigned FormatName(int format) { return format >= 1 && format <= 4 ? 0x337 + unsigned(format) : 0; }

// Colour modes are named by the colour-depth texts of their pixel types (string 824 less the
// type: 816 four samples, 817 RGB 24, 818 RGB 16, 819 256 colours, 820 16 colours, 821 256
// greys, 822 16 greys, 823 bilevel), the texts the folder-save dialog shows for the same types.
unsigned ColorModeName(int mode)
{
    // Modes outside 1 to 9 skip the conversion, and a type outside 1 to 8 gives 0, which
    // SetPictureInfo shows as an empty text. Type 2, for example, gives 824 - 2 = 822, the text
    // for 16 greys.
    const int type = mode >= 1 && mode <= 9 ? CQLImage::ColorModeToPixelType(mode) : -1;
    return type >= 1 && type <= 8 ? 0x338 - unsigned(type) : 0;
}

unsigned ResolutionIcon(int value) { return value == 1 ? 209 : value == 2 ? 208 : 212; }
// Marks 1 to 4 give icons 213 to 216; other values share 212 with the resolution fallback.
unsigned MarkIcon(int mark) { return mark >= 1 && mark <= 4 ? 212 + unsigned(mark) : 212; }

}  // namespace

CPictureInfoDlg::CPictureInfoDlg(QWidget* parent) : CDialog(142, parent, "CPictureInfoDlg")
{
    setModal(false);
    // If the template fails, the control pointers stay null, so the other methods test them before
    // use.
    if (!BuildFromTemplate())
        return;
    // The comment's box takes the place of the template's edit.
    if (QWidget* old = GetDlgItem(1030)) {
        m_editComment = new CSelectEdit(old->parentWidget());
        m_editComment->setGeometry(old->geometry());
        // deleteLater keeps the old edit alive until the event loop runs again, so its name is
        // cleared first and 1030 then belongs to the new box alone.
        old->setObjectName(QString());
        old->hide();
        old->deleteLater();
        m_editComment->setObjectName("1030");
        // A new child starts on top of its siblings and last in the tab chain, so both orders are
        // set by hand.
        m_editComment->stackUnder(GetDlgItem(1075));
        QWidget::setTabOrder(m_editComment, GetDlgItem(1075));
        connect(m_editComment, &QLineEdit::textChanged, this, [this] { OnCommentChange(); });
    }
    if (QLineEdit* title = Edit(1043))
        title->setReadOnly(true);
    // Only the comment is ever stored: the second text is shown, not edited.
    if (QLineEdit* text = Edit(1075))
        text->setReadOnly(true);
    if (auto* location = qobject_cast<QLabel*>(GetDlgItem(1052))) {
        location->setWordWrap(true);
        location->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    m_iconResolution = qobject_cast<QLabel*>(GetDlgItem(1103));
    m_iconFlash = qobject_cast<QLabel*>(GetDlgItem(1104));
    m_iconMacro = qobject_cast<QLabel*>(GetDlgItem(1105));
    m_iconMark = qobject_cast<QLabel*>(GetDlgItem(1106));
    // Comes after the icon labels are looked up because it draws into them. Called from a
    // constructor, it reaches this class's version, not one in a derived class.
    OnInitDialog();
}

CPictureInfoDlg::~CPictureInfoDlg()
{
    // Deleted without its close step: the owners forget it, taking nothing from it.
    if (m_pThumbnail && m_pThumbnail->m_pInfoDlg == this)
        m_pThumbnail->m_pInfoDlg = nullptr;
    // An owner that already points at another window keeps that link. After OnClose both members
    // are null and nothing is left to do here.
    if (m_pDocument && m_pDocument->m_pInfoDlg == this)
        m_pDocument->m_pInfoDlg = nullptr;
}

QLineEdit* CPictureInfoDlg::Edit(unsigned id) const { return qobject_cast<QLineEdit*>(GetDlgItem(id)); }

BOOL CPictureInfoDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    UpdateCaption();
    for (QLabel* icon : {m_iconResolution, m_iconFlash, m_iconMacro, m_iconMark})
        if (icon)
            icon->setAlignment(Qt::AlignCenter);
    SetIcon(m_iconResolution, 0, m_nIcons[0]);
    SetIcon(m_iconFlash, 1, m_nIcons[1]);
    SetIcon(m_iconMacro, 2, m_nIcons[2]);
    SetIcon(m_iconMark, 3, m_nIcons[3]);
    return TRUE;
}

void CPictureInfoDlg::DoDataExchange(bool save)
{
    // Only the two user texts are read back; the other strings are derived from the summary.
    if (save) {
        if (m_editComment)
            m_strComment = m_editComment->text().toStdString();
        if (QLineEdit* text = Edit(1075))
            m_strText = text->text().toStdString();
        return;
    }
    // setText emits textChanged, so without this flag OnCommentChange would take loading for a
    // user's edit.
    m_bLoading = true;
    const std::pair<unsigned, const std::string*> texts[] = {
        {1043, &m_strTitle},    {1044, &m_strFormat},   {1045, &m_strColorMode}, {1047, &m_strSize},
        {1049, &m_strDataOffset}, {1052, &m_strLocation}, {1048, &m_strFileSize},  {1050, &m_strCreated},
        {1051, &m_strModified}, {1099, &m_strShot},     {1107, &m_strCount},     {1075, &m_strText},
    };
    for (const auto& [id, value] : texts)
        SetDlgItemText(id, *value);
    if (m_editComment) {
        m_editComment->setText(QString::fromStdString(m_strComment));
        // Taken from the edit itself, so a refused change goes back to exactly what the box held.
        m_acceptedComment = m_editComment->text();
    }
    m_bLoading = false;
}

void CPictureInfoDlg::SetIcon(QLabel* label, unsigned index, unsigned id)
{
    // The number is recorded even when the label does not exist.
    m_nIcons[index] = id;
    if (!label)
        return;
    const CResourceLibrary* lib = AfxGetResourceLibrary();
    const QImage image = lib ? lib->LoadIconImage(id, 16) : QImage();
    label->setPixmap(image.isNull() ? QPixmap() : QPixmap::fromImage(image));
    label->setProperty("icon", id);
}

void CPictureInfoDlg::SetThumbnail(CQLThumbnail* thumbnail)
{
    // Sets this side of the link only; the closing code expects the thumbnail's m_pInfoDlg to
    // point back here.
    m_pThumbnail = thumbnail;
    if (m_editComment)
        m_editComment->setEnabled(false);
}

void CPictureInfoDlg::SetDocument(CPhotoDoc* document)
{
    m_pDocument = document;
    if (m_editComment)
        m_editComment->setEnabled(true);
}

void CPictureInfoDlg::UpdateCaption()
{
    setWindowTitle(QString::fromStdString(AfxFormatString1(AfxLoadString(kCaption), m_strTitle)));
}

void CPictureInfoDlg::SetPictureInfo(const CQLImage::PictureSummary& summary, BOOL bTexts)
{
    m_strTitle = summary.title;
    UpdateCaption();
    const unsigned format = FormatName(summary.format);
    m_strFormat = format ? AfxLoadString(format) : std::string();
    const unsigned mode = ColorModeName(summary.colorMode);
    m_strColorMode = mode ? AfxLoadString(mode) : std::string();
    // Blank only when both sides are zero; a single zero side is still printed.
    m_strSize = summary.width == 0 && summary.height == 0
                    ? std::string()
                    : AfxFormatNumbers2(AfxLoadString(kSizeText), summary.width, summary.height);
    m_strDataOffset = summary.dataOffset > 0 ? AfxFormatString1(AfxLoadString(kByteCount), summary.dataOffset)
                                             : std::string();
    m_strLocation = summary.location;
    m_strFileSize = summary.fileSize > 0 ? AfxFormatString1(AfxLoadString(kByteCount), summary.fileSize)
                                         : std::string();
    m_strCreated = DateText(summary.created);
    m_strModified = DateText(summary.modified);
    // A time of -1 means none: it becomes 0, which DateText turns into an empty text.
    const time_t shot = summary.info.timeDate == -1 ? 0 : CameraTimeToTime(summary.info.timeDate);
    m_strShot = DateText(shot);
    SetIcon(m_iconResolution, 0, ResolutionIcon(summary.info.resolution));
    SetIcon(m_iconFlash, 1, summary.info.flash ? 218 : 219);
    SetIcon(m_iconMacro, 2, summary.info.macro ? 220 : 221);
    SetIcon(m_iconMark, 3, MarkIcon(summary.info.signedMark));
    // The byte is read as signed, so 5 stays 5 while 0xFF becomes -1 and writes no count.
    const int count = int8_t(summary.info.unsignedMark);
    if (count > 0)
        m_strCount = std::to_string(count);
    // With bTexts false, UpdateData shows the stored texts again. Typed text survives this only if
    // an earlier UpdateData(TRUE), such as the one in GetUserTexts, has put it into the members.
    if (bTexts) {
        m_strComment = summary.userComment;
        m_strText = summary.userText;
    }
    UpdateData(FALSE);
}

void CPictureInfoDlg::GetUserTexts(std::string& comment, std::string& text)
{
    // After closing, the members still hold what OnClose read from the controls.
    if (!m_bClosed)
        UpdateData(TRUE);
    comment = m_strComment;
    text = m_strText;
}

void CPictureInfoDlg::OnCommentChange()
{
    if (m_bLoading || !m_editComment)
        return;
    const QString now = m_editComment->text();
    std::string stored;
    const std::string utf8 = now.toStdString();
    // Two limits apply: a length of 117 passes the first test and 118 fails, but a text within
    // that length is still refused if its encoded form does not fit the field. The encoded result
    // serves only as this test.
    if (PictureTextLength(utf8) > size_t(kCommentLimit) ||
        !EncodePictureText(utf8, CPictureInfoRecord::kUserTextSize - 1, &stored)) {
        // The block's field cannot hold it: the comment stays as it was.
        m_bLoading = true;
        m_editComment->setText(m_acceptedComment);
        m_bLoading = false;
        // The accepted text is back in the box before the message appears, and the whole change is
        // dropped, not cut to length.
        AfxMessageBox(AfxFormatString1(AfxLoadString(kLengthMessage), kCommentLimit), MB_ICONEXCLAMATION);
        return;
    }
    m_acceptedComment = now;
    m_bModified = TRUE;
}

void CPictureInfoDlg::OnOK() { close(); }

void CPictureInfoDlg::OnCancel() { close(); }

void CPictureInfoDlg::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        close();
        return;
    default:
        CDialog::keyPressEvent(event);
    }
}

void CPictureInfoDlg::closeEvent(QCloseEvent* event)
{
    event->accept();
    if (m_bClosed)
        return;
    OnClose();
    // Set after OnClose, so a GetUserTexts call made during closing still reads the live controls.
    m_bClosed = true;
    hide();
    // Deletion is deferred because this handler is still running on the object; the window must
    // therefore be created with new.
    deleteLater();
}

void CPictureInfoDlg::OnClose()
{
    UpdateData(TRUE);
    if (m_pThumbnail) {
        if (m_pThumbnail->m_pInfoDlg == this)
            m_pThumbnail->m_pInfoDlg = nullptr;
        m_pThumbnail = nullptr;
    }
    if (m_pDocument) {
        CPhotoDoc* doc = m_pDocument;
        // The document is told while the texts and m_pDocument are still in place, so it can fetch
        // the comment; the link is cut afterwards.
        if (doc->m_pInfoDlg == this)
            doc->OnInfoDlgClosed();
        m_pDocument = nullptr;
    }
}

void CPictureInfoDlg::PlaceAndShow(int& dx, int& dy, int& column, bool advance)
{
    CQLApp* app = QLGetApp();
    QWidget* main = app ? app->m_pMainWnd : nullptr;
    // One place further: the caption's height (the style's, where the platform draws none).
    auto step = [this] {
        int s = frameGeometry().height() - geometry().height();
        if (s <= 0)
            s = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
        return s > 0 ? s : 24;
    };
    auto moveOn = [&](const QRect& r) {
        const int s = step();
        // With a step of 24 the offsets run (24, 24), (48, 48) and so on. Once the window reaches
        // below the main window's bottom, column 1 starts at (48, 0) and column 2 at (96, 0).
        if (main && main->frameGeometry().bottom() < r.bottom()) {
            ++column;
            dx = 2 * s * column;
            dy = 0;
        } else {
            dx += s;
            dy += s;
        }
    };
    // Shown first where it was made, so that its frame is known.
    showNormal();
    const QRect own = frameGeometry();
    QRect r = own.translated(dx, dy);
    const QRect first = r;
    // Each try is measured from the original frame, not from the last one. The search ends at a
    // free place, on returning to the first place, or after 4096 tries.
    for (int tries = 0; app && app->IsInfoWindowAt(this, r) && tries < 4096; ++tries) {
        moveOn(r);
        r = own.translated(dx, dy);
        if (r == first)
            break;
    }
    move(r.topLeft());
    raise();
    activateWindow();
    if (advance)
        moveOn(frameGeometry());
}
