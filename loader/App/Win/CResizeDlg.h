#pragma once

#include <string>

#include "Win32/CDialog.h"
#include "Win32/WinGdi.h"

// Asks for the picture's new size (dialog 136): width and height in pixels (1003, 1004) or in
// percent of the present size (1032, 1033), the present size beside them (1035, 1036) and
// "keep proportions" (1034), which makes both percentages equal. Every field the user
// changes recomputes the others; a value out of range shows the field's range message and
// the field returns to its previous value.
class CResizeDlg : public CDialog {
public:
    explicit CResizeDlg(QWidget* parent = nullptr);

    void SetPictureRect(const RECT& rect);
    void GetNewRect(RECT* rect) const;

    BOOL OnInitDialog() override;
    void OnOK() override;
    void DoDataExchange(bool save) override;

    void OnChangeHeight();
    void OnChangeHeightPercent();
    void OnChangeWidth();
    void OnChangeWidthPercent();
    void OnKeepProportions();

    BOOL m_bKeepProportions = 1;
    int m_nHeight = 0;
    int m_nHeightPercent = 0;
    std::string m_strOrigHeight;
    std::string m_strOrigWidth;
    int m_nWidth = 0;
    int m_nWidthPercent = 0;
    int m_nOrigHeight = 0;
    int m_nOrigWidth = 0;

private:
    // Reads (save) or writes one whole-number field; a reading that fails its check shows
    // the message, puts the focus there and answers false (the value may have changed).
    bool ExchangeInt(bool save, UINT id, int& value, int low, int high);
    void ReadFields();
    void WriteFields();
    void Connect(UINT id, void (CResizeDlg::*handler)());

    // While fields are read or written the controls' change notifications are ignored.
    bool m_bExchanging = false;
};
