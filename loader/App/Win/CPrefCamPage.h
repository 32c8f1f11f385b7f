#pragma once

#include "Win32/CPropertyPage.h"

class QComboBox;

// The camera page of the preferences (dialog 105): lists 1039 (ACTION), 1040 (PREVIEW),
// 1007 (PORT) and 1008 (SPEED), each entry carrying its value as item data.
class CPrefCamPage : public CPropertyPage {
public:
    CPrefCamPage();

    void SetValues(int action, int preview, int port, int speed);
    void GetValues(int& action, int& preview, int& port, int& speed) const;

    BOOL OnInitDialog() override;
    void OnDestroy() override;

    int m_nAction = 0;
    int m_nPreview = 0;
    int m_nPort = 0;
    int m_nSpeed = 0;

    // The highest serial port the camera link offers, and a port's name.
    static int GetMaxPortNumber();
    static std::string MakePortName(int port);

private:
    QComboBox* List(UINT id) const;
    void Fill(UINT id, const std::vector<std::pair<std::string, int>>& entries, int value);
};
