#include "CFileOpenDlg.h"

CFileOpenDlg::CFileOpenDlg(bool openFile, const std::string& filter, QWidget* parent)
    : QFileDialog(parent)
{
    setObjectName("CFileOpenDlg");
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(openFile ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    setFileMode(openFile ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    setNameFilters(ParseFilter(filter));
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

int CFileOpenDlg::DoModal() { return exec() == QDialog::Accepted ? 1 : 2; }

std::string CFileOpenDlg::GetPathName() const
{
    const QStringList files = selectedFiles();
    return files.isEmpty() ? std::string() : files.front().toStdString();
}
