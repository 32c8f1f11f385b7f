/*
 * Provides two folder choosers built on Qt's own file dialog, one for opening and one for saving
 * with optional conversions. The save dialog adds a group of controls under the standard ones. Its
 * DoModal copies the members into these controls, runs the dialog and copies them back, so the
 * getters work on plain members. Set the members before DoModal and call the getters after it.
 */
#include "CDirDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>

#include "FileOpenDialog.h"
#include "PictureHelpers.h"
#include "Win32/CResourceLibrary.h"

CDirOpenDlg::CDirOpenDlg(QWidget* parent) : QFileDialog(parent)
{
    setObjectName("CDirOpenDlg");
    setOption(QFileDialog::DontUseNativeDialog);
    setFileMode(QFileDialog::Directory);
    setOption(QFileDialog::ShowDirsOnly);
    setAcceptMode(QFileDialog::AcceptOpen);
    // No folder is kept between uses: it starts in the user's pictures folder, not wherever
    // the program was started.
    setDirectory(zel::forms::picturesFolder());
}

int CDirOpenDlg::DoModal() { return exec() == QDialog::Accepted ? 1 : 2; }

// Trims the slashes at the end and then adds one: "/a//" becomes "/a/". A lone "/" is kept as it
// is, and an empty text becomes "/".
std::string CDirOpenDlg::WithOneSlash(const std::string& folder)
{
    std::string out = folder;
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    if (out.empty() || out.back() != '/')
        out += '/';
    return out;
}

std::string CDirOpenDlg::GetFolder() const
{
    const QStringList chosen = selectedFiles();
    // With nothing selected, the folder being shown counts as the choice.
    return WithOneSlash(chosen.isEmpty() ? directory().absolutePath().toStdString() : chosen.front().toStdString());
}

CDirSaveDlg::CDirSaveDlg(QWidget* parent) : QFileDialog(parent)
{
    setObjectName("CDirSaveDlg");
    // Must come before layout() is used below: only the non-native dialog has Qt widgets and a
    // grid that the extra box can join.
    setOption(QFileDialog::DontUseNativeDialog);
    setFileMode(QFileDialog::Directory);
    setOption(QFileDialog::ShowDirsOnly);
    // No file is named, so nothing is asked about replacing one.
    setOption(QFileDialog::DontConfirmOverwrite);
    setDirectory(zel::forms::picturesFolder());
    auto* box = new QGroupBox(this);
    auto* grid = new QGridLayout(box);
    m_pConvert = new QCheckBox(QStringLiteral("Save as"), box);
    m_pConvert->setObjectName("1026");
    m_pSaveType = new QComboBox(box);
    m_pSaveType->setObjectName("1112");
    m_pChangePixelType = new QCheckBox(QStringLiteral("Colours"), box);
    m_pChangePixelType->setObjectName("1064");
    m_pPixelType = new QComboBox(box);
    m_pPixelType->setObjectName("1001");
    m_pResize = new QCheckBox(QStringLiteral("Size"), box);
    m_pResize->setObjectName("1063");
    m_pWidth = new QSpinBox(box);
    m_pWidth->setObjectName("1009");
    m_pHeight = new QSpinBox(box);
    m_pHeight->setObjectName("1010");
    // A spin box ends at 99 by default, which would cut the start values 640 and 480.
    for (QSpinBox* s : {m_pWidth, m_pHeight})
        s->setRange(1, 32767);
    grid->addWidget(m_pConvert, 0, 0);
    grid->addWidget(m_pSaveType, 0, 1, 1, 3);
    grid->addWidget(m_pChangePixelType, 1, 0);
    grid->addWidget(m_pPixelType, 1, 1, 1, 3);
    grid->addWidget(m_pResize, 2, 0);
    grid->addWidget(m_pWidth, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("x"), box), 2, 2);
    grid->addWidget(m_pHeight, 2, 3);
    // The box takes a new row below the existing ones, across all columns.
    if (auto* main = qobject_cast<QGridLayout*>(layout()))
        main->addWidget(box, main->rowCount(), 0, 1, main->columnCount());
    for (QCheckBox* c : {m_pConvert, m_pChangePixelType, m_pResize})
        connect(c, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });
    // Follows the user through the folders, so ReadBack has a folder to keep when nothing is
    // selected.
    connect(this, &QFileDialog::directoryEntered, this, [this](const QString& folder) {
        m_strFolder = folder.toStdString();
    });
}

// A missing string leaves the present title and m_strTitle as they are.
void CDirSaveDlg::SetTitle(unsigned stringId)
{
    const auto text = AfxGetResourceLibrary() ? AfxGetResourceLibrary()->FindString(stringId) : std::nullopt;
    if (!text)
        return;
    m_strTitle = *text;
    setWindowTitle(QString::fromStdString(m_strTitle));
}

void CDirSaveDlg::OnInitDialog()
{
    m_pConvert->setChecked(m_bConvert);
    m_pChangePixelType->setChecked(m_bChangePixelType);
    m_pResize->setChecked(m_bResize);
    // Both lists are emptied first because this runs on every DoModal; otherwise a second use
    // would show each entry twice.
    m_pSaveType->clear();
    for (int t = 1; t <= 6; ++t)
        m_pSaveType->addItem(QString::fromStdString(AfxLoadString(209 + unsigned(t))), t);
    // findData gives -1 for a type not in the list, and max turns that into the first entry.
    m_pSaveType->setCurrentIndex(std::max(0, m_pSaveType->findData(m_nSaveType)));
    m_pPixelType->clear();
    const unsigned texts[] = {816, 818, 819, 820, 823};
    const int types[] = {8, 6, 5, 4, 1};
    for (int i = 0; i < 5; ++i)
        m_pPixelType->addItem(QString::fromStdString(AfxLoadString(texts[i])), types[i]);
    m_pPixelType->setCurrentIndex(std::max(0, m_pPixelType->findData(m_nPixelType)));
    m_pWidth->setValue(m_nWidth);
    m_pHeight->setValue(m_nHeight);
    m_strFolder = directory().absolutePath().toStdString();
    // Needed besides the toggled signals: setChecked emits nothing when the state does not change,
    // so boxes that start unticked would leave their fields enabled.
    UpdateEnabled();
}

void CDirSaveDlg::UpdateEnabled()
{
    m_pSaveType->setEnabled(m_pConvert->isChecked());
    m_pPixelType->setEnabled(m_pChangePixelType->isChecked());
    m_pWidth->setEnabled(m_pResize->isChecked());
    m_pHeight->setEnabled(m_pResize->isChecked());
}

void CDirSaveDlg::ReadBack()
{
    m_bConvert = m_pConvert->isChecked();
    m_bChangePixelType = m_pChangePixelType->isChecked();
    m_bResize = m_pResize->isChecked();
    m_nSaveType = m_pSaveType->currentData().toInt();
    m_nPixelType = m_pPixelType->currentData().toInt();
    m_nWidth = m_pWidth->value();
    m_nHeight = m_pHeight->value();
    const QStringList chosen = selectedFiles();
    if (!chosen.isEmpty())
        m_strFolder = chosen.front().toStdString();
}

int CDirSaveDlg::DoModal()
{
    OnInitDialog();
    const int result = exec() == QDialog::Accepted ? 1 : 2;
    // The controls are read after Cancel too, so the choices return at the next use. A caller has
    // to check for result 1 before using the getters.
    ReadBack();
    return result;
}

std::string CDirSaveDlg::GetFolder() const { return m_strFolder + "/"; }

// The outputs are written only when the conversion was ticked, so the caller's own values stand
// otherwise; GetPixelType and GetResize work the same way.
bool CDirSaveDlg::GetConvert(int* fileType, int* quality) const
{
    if (m_bConvert)
        SaveTypeToFileType(m_nSaveType, fileType, quality);
    return m_bConvert;
}

bool CDirSaveDlg::GetPixelType(int* pixelType) const
{
    if (m_bChangePixelType && pixelType)
        *pixelType = m_nPixelType;
    return m_bChangePixelType;
}

// Either pointer may be null when only one measure is wanted; the return value still tells whether
// resizing was chosen.
bool CDirSaveDlg::GetResize(int* width, int* height) const
{
    if (m_bResize) {
        if (width)
            *width = m_nWidth;
        if (height)
            *height = m_nHeight;
    }
    return m_bResize;
}
