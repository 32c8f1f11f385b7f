#include "CPrefCamPage.h"

#include <QComboBox>

#include "Win32/CResourceLibrary.h"

CPrefCamPage::CPrefCamPage() : CPropertyPage(105, "CPrefCamPage") {}

void CPrefCamPage::SetValues(int action, int preview, int port, int speed)
{
    m_nAction = action;
    m_nPreview = preview;
    m_nPort = port;
    m_nSpeed = speed;
}

void CPrefCamPage::GetValues(int& action, int& preview, int& port, int& speed) const
{
    action = m_nAction;
    preview = m_nPreview;
    port = m_nPort;
    speed = m_nSpeed;
}

int CPrefCamPage::GetMaxPortNumber() { return 8; }

std::string CPrefCamPage::MakePortName(int port) { return "COM" + std::to_string(port); }

QComboBox* CPrefCamPage::List(UINT id) const { return qobject_cast<QComboBox*>(GetDlgItem(id)); }

void CPrefCamPage::Fill(UINT id, const std::vector<std::pair<std::string, int>>& entries, int value)
{
    QComboBox* list = List(id);
    if (!list)
        return;
    list->clear();
    for (const auto& [text, data] : entries)
        list->addItem(QString::fromStdString(text), data);
    // The first entry whose data is the value; none when the value matches no entry.
    list->setCurrentIndex(list->findData(value));
}

BOOL CPrefCamPage::OnInitDialog()
{
    CPropertyPage::OnInitDialog();
    Fill(1039, {{AfxLoadString(811), 0}, {AfxLoadString(812), 1}}, m_nAction);
    Fill(1040, {{AfxLoadString(813), 0}, {AfxLoadString(814), 1}}, m_nPreview);
    std::vector<std::pair<std::string, int>> ports{{AfxLoadString(804), 0}};
    for (int port = 1; port <= GetMaxPortNumber(); ++port)
        ports.emplace_back(MakePortName(port), port);
    Fill(1007, ports, m_nPort);
    std::vector<std::pair<std::string, int>> speeds;
    for (int code = 1; code <= 6; ++code)
        speeds.emplace_back(AfxLoadString(804 + code), code);
    Fill(1008, speeds, m_nSpeed);
    return TRUE;
}

void CPrefCamPage::OnDestroy()
{
    CPropertyPage::OnDestroy();
    // A list without a selection keeps the value it was given (the stored value matched no
    // entry and the user chose none): nothing the user did not choose is changed.
    auto take = [this](UINT id, int& value) {
        QComboBox* list = List(id);
        if (list && list->currentIndex() >= 0)
            value = list->currentData().toInt();
    };
    take(1039, m_nAction);
    take(1040, m_nPreview);
    take(1007, m_nPort);
    take(1008, m_nSpeed);
}
