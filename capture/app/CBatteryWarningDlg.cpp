/*
 * Lets the user silence the low-battery message, for this run or for good. One process-wide flag
 * joins the two halves: accept() raises it from the check boxes, and IsBatteryWarningSuppressed()
 * answers from it after a look at the registry. The dialog does not consult the flag itself, so a
 * caller has to ask before showing one.
 */
#include "app/CBatteryWarningDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <atomic>

#include "app/CRegKeyHolder.h"

namespace dravik {
namespace {
std::atomic<bool> g_suppressed{false};
}

// The registry is read on each call and a non-zero value is copied into the flag, so the answer
// stays true for this run even if the value is removed meanwhile.
bool IsBatteryWarningSuppressed() {
    CRegKeyHolder key;
    std::uint32_t never = 0;
    key.ReadDword("DontShowBatteryStatus", never);
    if (never != 0) g_suppressed.exchange(true);
    return g_suppressed.load();
}

void ResetBatteryWarningForTesting() { g_suppressed.store(false); }

CBatteryWarningDlg::CBatteryWarningDlg(int level, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CBatteryWarningDlg"));
    setWindowTitle(QStringLiteral("Dravik"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    m_text = new QLabel(
        QString::asprintf("Warning: only %d%% of battery remains.\nFor NiMH batteries it means they will die VERY soon.", level),
        this);
    m_text->setObjectName(QStringLiteral("1091"));
    layout->addWidget(m_text);
    m_thisRun = new QCheckBox(QStringLiteral("Do not bother me during this run of Dravik (I use AC power)"), this);
    m_thisRun->setObjectName(QStringLiteral("1104"));
    layout->addWidget(m_thisRun);
    m_never = new QCheckBox(QStringLiteral("Never bother me again, ever!"), this);
    m_never->setObjectName(QStringLiteral("1130"));
    layout->addWidget(m_never);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

void CBatteryWarningDlg::accept() {
    // OK leads here; Escape goes through reject() instead and drops the ticks.
    if (m_thisRun->isChecked() || m_never->isChecked()) g_suppressed.exchange(true);
    if (m_never->isChecked()) {
        CRegKeyHolder key;
        key.WriteDword("DontShowBatteryStatus", 1);
    }
    QDialog::accept();
}

}  // namespace dravik
