#include "CFileOpenDlg.h"

#include "Win32/CWinApp.h"

CFileOpenDlg::CFileOpenDlg(bool openFile, const std::string& filter, QWidget* parent)
    : QFileDialog(parent)
{
    setObjectName("CFileOpenDlg");
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(openFile ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    setFileMode(openFile ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    setNameFilters(ParseFilter(filter));
    // The filter chosen last time (1-based in the profile).
    if (openFile) {
        const CWinApp* app = AfxGetApp();
        const int index = app ? static_cast<int>(app->GetProfileInt("FileOpen", "FILTER_INDEX", 1)) : 1;
        const QStringList filters = nameFilters();
        if (index >= 1 && index <= filters.size())
            selectNameFilter(filters.at(index - 1));
    }
}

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
        out << QString("%1 (%2)").arg(text, patterns);
    }
    return out;
}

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

std::string CFileOpenDlg::GetPathName() const
{
    const QStringList files = selectedFiles();
    return files.isEmpty() ? std::string() : files.front().toStdString();
}
