#pragma once

#include <QFileDialog>
#include <memory>
#include <string>

class CQLThumbnail;
class QCheckBox;
class QLabel;
class QPushButton;

// The picture open-file dialog: a Qt file dialog (named after its class) with the filter list
// of a resource string ("text|patterns|...||"). Run modally; GetPathName gives the choice. An
// open dialog starts with the filter of "FileOpen"/"FILTER_INDEX" (from 1) and stores the
// chosen one there after OK only. An open dialog shows the selected file's embedded thumbnail
// (preview 1012 while check box 1002 is ticked) and offers to make one (button 1000, enabled
// when the file shows none).
class CFileOpenDlg : public QFileDialog {
public:
    CFileOpenDlg(bool openFile, const std::string& filter, QWidget* parent);
    int DoModal();
    std::string GetPathName() const;
    ~CFileOpenDlg() override;

    // Shows the thumbnail of the selection (force: repaint also when the file is the same).
    void UpdatePreview(bool force);
    void OnMakeThumbnail();
    // The file the dialog would open now (empty when none).
    std::string SelectedPath() const;

    std::unique_ptr<CQLThumbnail> m_pPreview;
    bool m_bInitDone = false;
    QLabel* m_wndPreview = nullptr;
    QCheckBox* m_pShowPreview = nullptr;
    QPushButton* m_pMakeThumbnail = nullptr;

    // The filter list of a resource string as Qt takes it ("text (patterns)" entries).
    static QStringList ParseFilter(const std::string& filter);
};
