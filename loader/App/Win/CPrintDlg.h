#pragma once

#include <QPrintDialog>
#include <QString>
#include <memory>

#include "Win32/AfxDefs.h"

class CSelectEdit;
class QButtonGroup;
class QPrinter;
class QTemporaryDir;

// The print dialog of picture windows and thumbnail sheets: the platform's print dialog (named
// after its class, its Print button "1" and Cancel "2") with the options of template 139 on a
// page of their own: the sheet's layout (1005 one picture per page, 1008 four per page, 1010
// index sheet) and a picture's custom print size (check box 1063, width 1003 and height 1004
// keeping the picture's aspect ratio, unit 1066 inch or 1067 centimetre). Printing to a file
// stays possible (the name is looked at by the print's whole-file writer, never opened by the
// dialog); pages may be chosen; printing "the selection" is not offered.
class CPrintDlg : public QPrintDialog {
public:
    // The print dialog over the printer (bPrintSetupOnly and dwFlags are kept for callers that
    // pass them; the thumbnail view and the picture window pass FALSE and 0x40000).
    CPrintDlg(BOOL bPrintSetupOnly, DWORD dwFlags, QWidget* pParentWnd, QPrinter* printer);
    ~CPrintDlg() override;

    // Call before the dialog runs: 0 picture window, 1 folder sheet, 2 camera sheet.
    void SetMode(int mode, int hasSelection);
    void SetPrintSize(double width, double height, int units);
    int GetLayout() const { return m_nLayout; }
    // TRUE when a custom size was chosen; only then are the outputs written.
    BOOL GetPrintSize(double* width, double* height, int* units) const;

    int DoModal();

    // The option page's controls (for the handlers and for tests).
    QWidget* GetDlgItem(UINT id) const;
    QWidget* OptionPage() const { return m_pOptions; }

    // Writes the members into the controls (save FALSE) or reads and checks the controls
    // (save TRUE); a field that is no number from 0 to 32767 shows the message, takes the
    // focus and answers FALSE.
    BOOL UpdateData(BOOL save);
    BOOL OnInitDialog();
    void OnCustomSize();
    void OnInches();
    void OnCentimetres();
    void OnChangeWidth();
    void OnChangeHeight();

    float m_fHeight = 0;
    float m_fWidth = 0;
    int m_bCustomSize = 0;
    int m_nMode = 0;
    int m_bHasSelection = 0;
    int m_nLayout = 0;
    double m_dHeight = 0;
    double m_dWidth = 0;
    int m_nUnits = 0;

    // The number as the fields show it: six significant digits.
    static QString FormatNumber(float value);
    // A number field's text: the whole text a number (blanks around it allowed).
    static bool ParseNumber(const QString& text, double* value);

protected:
    void accept() override;
    void showEvent(QShowEvent* event) override;

private:
    bool ExchangeFloat(BOOL save, UINT id, float& value);
    void SetChecked(UINT id, bool checked);
    bool IsChecked(UINT id) const;
    void Enable(UINT id, bool enable);
    // Print to file: a name of the dialog's own stands in for the user's while the platform
    // dialog checks its fields (it would open the user's name); then the user's is back.
    void StandInForFileName();
    void RestoreFileName();
    bool ReplacingFileAllowed();

    QWidget* m_pOptions = nullptr;
    CSelectEdit* m_pEditWidth = nullptr;
    CSelectEdit* m_pEditHeight = nullptr;
    QButtonGroup* m_pLayoutGroup = nullptr;
    QButtonGroup* m_pUnitGroup = nullptr;
    bool m_bExchanging = false;
    bool m_bInitialized = false;
    std::unique_ptr<QTemporaryDir> m_pStandInFolder;
    QString m_strGivenFile;
    QString m_strStandIn;
};
