#pragma once

#include <QFileDialog>
#include <string>

// The picture save dialog: a Qt file dialog (named after its class) whose filter entries are
// the save types in order (string 201: JPEG 100, 70, 30, TIFF, X3K, BMP, the picture's own
// type). The proposed name shows the extension of the chosen entry, and choosing another
// entry replaces the name's extension.
class CFileSaveDlg : public QFileDialog {
public:
    CFileSaveDlg(bool openFile, const std::string& defExt, const std::string& fileName, unsigned flags,
                 const std::string& filter, QWidget* parent);
    // Preselects the entry of a file type (no quality: JPEG at 70).
    void SetFileType(int fileType);
    int DoModal();
    // After OK: the chosen entry's file type and quality, and the path with the type's
    // extension appended when the file name has no dot or ends in one.
    void GetResult(int* fileType, int* quality, std::string* path) const;
    // The 1-based save type of the entry selected now.
    int SelectedSaveType() const;
    // The text of the file-name box.
    std::string FileNameText() const;
    // The path as the dialog returns it, with the extension rule applied.
    static std::string WithExtension(const std::string& path, int fileType);

    bool m_bInitDone = false;

private:
    void OnInitDialog();
    void ReplaceExtension(int saveType);
    std::string m_strInitialName;
};
