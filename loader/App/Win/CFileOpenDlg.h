#pragma once

#include <QFileDialog>
#include <string>

// The picture open-file dialog: a Qt file dialog (named after its class) with the filter list
// of a resource string ("text|patterns|...||"). Run modally; GetPathName gives the choice. An
// open dialog starts with the filter of "FileOpen"/"FILTER_INDEX" (from 1) and stores the
// chosen one there after OK only.
class CFileOpenDlg : public QFileDialog {
public:
    CFileOpenDlg(bool openFile, const std::string& filter, QWidget* parent);
    int DoModal();
    std::string GetPathName() const;

    // The filter list of a resource string as Qt takes it ("text (patterns)" entries).
    static QStringList ParseFilter(const std::string& filter);
};
