/*
 * Runs a Qt file dialog in which the position of the selected filter stands for the save type.
 * SetFileType has to come before DoModal, because DoModal builds the proposed name from the entry
 * selected at that moment. Afterwards GetResult turns the entry back into a file type and quality
 * and completes the path.
 */
#include "CFileSaveDlg.h"

#include <QLineEdit>

#include "CFileOpenDlg.h"
#include "PictureHelpers.h"

CFileSaveDlg::CFileSaveDlg(bool openFile, const std::string&, const std::string& fileName, unsigned flags,
                           const std::string& filter, QWidget* parent)
    : QFileDialog(parent), m_strInitialName(fileName)
{
    setObjectName("CFileSaveDlg");
    // FileNameText and ReplaceExtension look up the child "fileNameEdit", which holds the typed
    // name when Qt draws the dialog itself.
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(openFile ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    setFileMode(openFile ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // The overwrite question (OFN_OVERWRITEPROMPT 0x2) is asked by the dialog itself.
    setOption(QFileDialog::DontConfirmOverwrite, (flags & 0x2) == 0);
    setNameFilters(CFileOpenDlg::ParseFilter(filter));
    // Ignored until OnInitDialog has placed the proposed name; list positions start at 0 and save
    // types at 1, hence the + 1.
    connect(this, &QFileDialog::filterSelected, this, [this](const QString& entry) {
        if (m_bInitDone)
            ReplaceExtension(int(nameFilters().indexOf(entry)) + 1);
    });
}

void CFileSaveDlg::SetFileType(int fileType)
{
    const int index = FileTypeToSaveType(fileType, nullptr) - 1;
    const QStringList filters = nameFilters();
    // A type whose entry lies outside the list leaves the selection as it was.
    if (index >= 0 && index < filters.size())
        selectNameFilter(filters.at(index));
}

int CFileSaveDlg::SelectedSaveType() const { return int(nameFilters().indexOf(selectedNameFilter())) + 1; }

std::string CFileSaveDlg::FileNameText() const
{
    const auto* edit = findChild<QLineEdit*>("fileNameEdit");
    return edit ? edit->text().toStdString() : std::string();
}

void CFileSaveDlg::OnInitDialog()
{
    std::string name = m_strInitialName;
    if (name.find('.') == std::string::npos) {
        int type = 0;
        SaveTypeToFileType(SelectedSaveType(), &type, nullptr);
        name += GetFileTypeExtension(type);
    }
    selectFile(QString::fromStdString(name));
    m_bInitDone = true;
}

void CFileSaveDlg::ReplaceExtension(int saveType)
{
    int type = 0;
    SaveTypeToFileType(saveType, &type, nullptr);
    std::string title = FileNameText();
    // Cuts at the last dot, so "a.b.jpg" keeps "a.b" and gets the new extension.
    const size_t dot = title.find_last_of('.');
    if (dot != std::string::npos)
        title.erase(dot);
    if (auto* edit = findChild<QLineEdit*>("fileNameEdit"))
        edit->setText(QString::fromStdString(title + GetFileTypeExtension(type)));
}

int CFileSaveDlg::DoModal()
{
    OnInitDialog();
    return exec() == QDialog::Accepted ? 1 : 2;
}

std::string CFileSaveDlg::WithExtension(const std::string& path, int fileType)
{
    // Only a dot in the file name counts: a dot in a folder name is no extension.
    const size_t slash = path.find_last_of('/');
    // For "/a.b/photo" the name starts at 5 and the last dot is at 2, so the extension is
    // appended.
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || dot < nameStart || dot + 1 == path.size())
        return path + GetFileTypeExtension(fileType);
    return path;
}

void CFileSaveDlg::GetResult(int* fileType, int* quality, std::string* path) const
{
    int type = 0, q = 70;
    SaveTypeToFileType(SelectedSaveType(), &type, &q);
    if (fileType)
        *fileType = type;
    if (quality)
        *quality = q;
    if (path) {
        const QStringList files = selectedFiles();
        *path = files.isEmpty() ? std::string() : WithExtension(files.front().toStdString(), type);
    }
}
