#pragma once

#include <QFileDialog>
#include <string>

class QCheckBox;
class QComboBox;
class QSpinBox;

// The folder-open dialog: a Qt file dialog in folder mode (non-native, named after its
// class). After OK, GetFolder gives the chosen folder with exactly one "/" at its end.
class CDirOpenDlg : public QFileDialog {
public:
    explicit CDirOpenDlg(QWidget* parent = nullptr);
    int DoModal();
    std::string GetFolder() const;
    // The folder text with exactly one "/" at its end.
    static std::string WithOneSlash(const std::string& folder);
};

// The folder-save dialog: a folder dialog with the conversions a batch save may apply: the
// save type (check box 1026, list 1112: strings 210-215 with save types 1-6), the colour
// depth (1064, list 1001: strings 816, 818, 819, 820, 823 with pixel types 8, 6, 5, 4, 1)
// and the size (1063, width 1009 and height 1010, each 1 to 32767). Each list or box is
// enabled by its check box. GetFolder appends "/" to the folder always.
class CDirSaveDlg : public QFileDialog {
public:
    explicit CDirSaveDlg(QWidget* parent = nullptr);
    // The dialog's title from a string (none of its own when the string is missing).
    void SetTitle(unsigned stringId);
    int DoModal();
    std::string GetFolder() const;
    bool GetConvert(int* fileType, int* quality) const;
    bool GetPixelType(int* pixelType) const;
    bool GetResize(int* width, int* height) const;

    std::string m_strTitle;
    std::string m_strFolder;
    int m_nSaveType = 2;
    int m_nPixelType = 8;
    int m_nHeight = 480;
    int m_nWidth = 640;
    bool m_bConvert = false;
    bool m_bResize = false;
    bool m_bChangePixelType = false;

    QCheckBox* m_pConvert = nullptr;
    QComboBox* m_pSaveType = nullptr;
    QCheckBox* m_pChangePixelType = nullptr;
    QComboBox* m_pPixelType = nullptr;
    QCheckBox* m_pResize = nullptr;
    QSpinBox* m_pWidth = nullptr;
    QSpinBox* m_pHeight = nullptr;

private:
    void OnInitDialog();
    void UpdateEnabled();
    void ReadBack();
};
