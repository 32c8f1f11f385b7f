/*
 * Runs Qt's file dialog for opening or saving, and in open mode adds a side panel that previews
 * the selected picture and can embed a thumbnail in it. Changes of selection, filter, folder or
 * check box all lead to UpdatePreview, which reloads the preview object and redraws the label only
 * when needed. OnMakeThumbnail writes to the file and then forces that redraw. The chosen filter
 * is read from the profile in the constructor and stored by DoModal.
 */
#include "CFileOpenDlg.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "CProgressDlg.h"
#include "FileOpenDialog.h"
#include "CQLThumbnail.h"
#include "ErrorReport.h"
#include "PictureHelpers.h"
#include "Util.h"
#include "Image/CImageException.h"
#include "Win32/CDC.h"
#include "Win32/CException.h"
#include "Win32/CWinApp.h"

CFileOpenDlg::CFileOpenDlg(bool openFile, const std::string& filter, QWidget* parent)
    : QFileDialog(parent)
{
    setObjectName("CFileOpenDlg");
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(openFile ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    setFileMode(openFile ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    setNameFilters(ParseFilter(filter));
    // No folder is kept between uses: it starts in the user's pictures folder, not wherever
    // the program was started.
    setDirectory(zel::forms::picturesFolder());
    // The filter chosen last time (1-based in the profile).
    if (openFile) {
        const CWinApp* app = AfxGetApp();
        const int index = app ? static_cast<int>(app->GetProfileInt("FileOpen", "FILTER_INDEX", 1)) : 1;
        const QStringList filters = nameFilters();
        // An index outside the present list is ignored, which leaves the dialog's own first choice
        // in place.
        if (index >= 1 && index <= filters.size())
            selectNameFilter(filters.at(index - 1));
        auto* side = new QWidget(this);
        auto* column = new QVBoxLayout(side);
        m_wndPreview = new QLabel(side);
        m_wndPreview->setObjectName("1012");
        m_wndPreview->setFixedSize(84, 64);
        m_wndPreview->setFrameShape(QFrame::Box);
        m_wndPreview->setAlignment(Qt::AlignCenter);
        m_pShowPreview = new QCheckBox(QStringLiteral("&Preview"), side);
        m_pShowPreview->setObjectName("1002");
        m_pShowPreview->setChecked(true);
        m_pMakeThumbnail = new QPushButton(QStringLiteral("&Make Thumbnail"), side);
        m_pMakeThumbnail->setObjectName("1000");
        m_pMakeThumbnail->setEnabled(false);
        column->addWidget(m_wndPreview);
        column->addWidget(m_pShowPreview);
        column->addWidget(m_pMakeThumbnail);
        column->addStretch();
        // The panel gets a new column at the right, as high as all existing rows.
        if (auto* grid = qobject_cast<QGridLayout*>(layout()))
            grid->addWidget(side, 0, grid->columnCount(), grid->rowCount(), 1);
        connect(this, &QFileDialog::currentChanged, this, [this] { UpdatePreview(false); });
        connect(this, &QFileDialog::filterSelected, this, [this] { UpdatePreview(false); });
        connect(this, &QFileDialog::directoryEntered, this, [this] { UpdatePreview(false); });
        connect(m_pShowPreview, &QCheckBox::toggled, this, [this] { UpdatePreview(false); });
        connect(m_pMakeThumbnail, &QPushButton::clicked, this, [this] { OnMakeThumbnail(); });
        m_bInitDone = true;
    }
}

CFileOpenDlg::~CFileOpenDlg() = default;

// Gives a path only for an existing file, so a selected folder or a name without a file counts as
// no selection.
std::string CFileOpenDlg::SelectedPath() const
{
    const QStringList files = selectedFiles();
    if (files.isEmpty())
        return {};
    const QFileInfo info(files.front());
    return info.isFile() ? info.absoluteFilePath().toStdString() : std::string();
}

void CFileOpenDlg::UpdatePreview(bool force)
{
    // The label is created in open mode only, so in a save dialog there is nothing to update.
    if (!m_wndPreview)
        return;
    // The path must be copied before the reset, which destroys the object holding it.
    const std::string shown = m_pPreview ? m_pPreview->m_strPath : std::string();
    m_pPreview.reset();
    // Stays true when previews are switched off, so the old picture is wiped from the label.
    bool changed = true;
    if (m_pShowPreview->isChecked()) {
        const std::string path = SelectedPath();
        if (path.empty()) {
            m_pMakeThumbnail->setEnabled(false);
        } else {
            // Without messages and without making a missing thumbnail.
            CQLImage* picture = LoadPictureFromFile(path, 0, false, true);
            // The loader returns a general image. If it is no CQLThumbnail the cast gives null,
            // and the picture is deleted here because nothing else owns it.
            m_pPreview.reset(dynamic_cast<CQLThumbnail*>(picture));
            if (!m_pPreview)
                delete picture;
            // A thumbnail can be made when a file is selected but no preview image came from it.
            m_pMakeThumbnail->setEnabled(!m_pPreview || !m_pPreview->HasImage());
        }
        changed = path != shown;
    } else {
        m_pMakeThumbnail->setEnabled(false);
    }
    if (!changed && !force)
        return;
    QPixmap pixmap(m_wndPreview->contentsRect().size());
    // Painted with the window colour first, so without an image the label shows an empty field.
    pixmap.fill(m_wndPreview->palette().color(QPalette::Window));
    if (m_pPreview && m_pPreview->HasImage()) {
        QPainter painter(&pixmap);
        CDC dc(&painter);
        RECT box{0, 0, pixmap.width(), pixmap.height()};
        try {
            m_pPreview->Draw(&dc, &box, TRUE, FALSE);
        } catch (CImageException* e) {
            CExceptionHolder hold(e);
            ReportImageException(*e);
        } catch (CException* e) {
            CExceptionHolder hold(e);
            e->ReportError();
        }
    }
    m_wndPreview->setPixmap(pixmap);
    m_wndPreview->repaint();
}

void CFileOpenDlg::OnMakeThumbnail()
{
    const std::string path = SelectedPath();
    if (path.empty()) {
        ShowMessage(408);
        return;
    }
    // Two flags keep the messages apart: an exception has already been reported, so message 409
    // appears only when embedding returned false without one.
    bool made = false, reported = false;
    {
        CProgressDlg progress(158);
        progress.Create(this);
        try {
            made = EmbedThumbnail(path);
        } catch (CImageException* e) {
            CExceptionHolder hold(e);
            ReportImageError(*e);
            reported = true;
        } catch (CException* e) {
            CExceptionHolder hold(e);
            ReportSaveLoadError(path, e, true);
            reported = true;
        }
        progress.DestroyWindow();
    }
    if (!made && !reported)
        ShowMessage(409);
    // Forced, because the path is the same as before and the new thumbnail would otherwise not be
    // drawn.
    UpdatePreview(true);
}

// Turns "Pictures (*.jpg)|*.jpg;*.bmp||" into the single entry "Pictures (*.jpg *.bmp)". An empty
// text ends the list, and a last text without patterns is dropped.
QStringList CFileOpenDlg::ParseFilter(const std::string& filter)
{
    QStringList out;
    const QStringList parts = QString::fromStdString(filter).split('|');
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty())
            break;
        QString text = parts[i];
        const QString patterns = QString(parts[i + 1]).replace(';', ' ');
        // Qt reads the patterns from the parentheses of the entry's text.
        const int open = text.indexOf('(');
        if (open >= 0)
            text = text.left(open).trimmed();
        // Both values are filled in by one arg call, so a percent sign with a digit in the text is
        // not taken for a placeholder.
        out << QString("%1 (%2)").arg(text, patterns);
    }
    return out;
}

// Returns 1 for OK and 2 for Cancel. The index is stored from 1; a filter not found gives -1 + 1 =
// 0, which the constructor ignores next time.
int CFileOpenDlg::DoModal()
{
    if (exec() != QDialog::Accepted)
        return 2;
    // The filter is remembered only when the user confirmed the dialog.
    if (acceptMode() == QFileDialog::AcceptOpen)
        if (CWinApp* app = AfxGetApp())
            app->WriteProfileInt("FileOpen", "FILTER_INDEX",
                                 static_cast<int>(nameFilters().indexOf(selectedNameFilter())) + 1);
    return 1;
}

// Unlike SelectedPath it does not ask whether the file exists, since a save dialog may name a new
// one.
std::string CFileOpenDlg::GetPathName() const
{
    const QStringList files = selectedFiles();
    return files.isEmpty() ? std::string() : files.front().toStdString();
}
