/*
 * Shows the progress of a long job that runs on the same thread, with a bar, a percentage, a text
 * and a way to cancel. Create disables the owner window and registers the dialog with the
 * application; DestroyWindow and the destructor undo this. The job calls ProgressCallback or
 * CancelCallback with the dialog as data. Each call processes waiting events, so a cancel can
 * arrive, and answers 0 once one was noted, else 1. Position calls end in MoveBar, which keeps bar
 * and percentage together.
 */
#include "CProgressDlg.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>

#include "CQLApp.h"
#include "Win32/CResourceLibrary.h"

// Shared by all dialogs: the total the last restart took. ProgressCallback moves the bar only for
// calls with this same total.
int CProgressDlg::s_nLastTotal = -1;

namespace {
CQLApp* App() { return dynamic_cast<CQLApp*>(AfxGetApp()); }
}  // namespace

CProgressDlg::CProgressDlg(unsigned captionId)
    : CDialog(102, nullptr, "CProgressDlg"), m_nCaptionID(captionId)
{
}

CProgressDlg::~CProgressDlg()
{
    if (CQLApp* app = App()) {
        app->m_pProgressDlg = nullptr;
        app->m_bProgressCancelled = 0;
    }
    if (IsWindowCreated())
        CProgressDlg::DestroyWindow();
}

BOOL CProgressDlg::Create(QWidget* owner)
{
    // The safe owner: the top-level window of the owner, else the main window.
    QWidget* safe = owner ? owner->window() : nullptr;
    if (!safe)
        if (CWinApp* app = AfxGetApp())
            safe = app->m_pMainWnd;
    m_pOwner = safe;
    // The flag is set only if this dialog did the disabling, so an owner that was already disabled
    // is not enabled later by mistake.
    if (m_pOwner && m_pOwner->isEnabled()) {
        m_pOwner->setEnabled(false);
        m_bOwnerDisabled = 1;
    }
    if (!BuildFromTemplate()) {
        if (m_bOwnerDisabled && m_pOwner)
            m_pOwner->setEnabled(true);
        m_bOwnerDisabled = 0;
        return FALSE;
    }
    // A top-level tool window kept above the disabled owner (not its child, which would be
    // disabled with it).
    setWindowFlags(Qt::Dialog);
    setWindowModality(Qt::NonModal);
    if (!CDialog::Create(nullptr)) {
        if (m_bOwnerDisabled && m_pOwner)
            m_pOwner->setEnabled(true);
        m_bOwnerDisabled = 0;
        return FALSE;
    }
    if (CQLApp* app = App()) {
        app->m_pProgressDlg = this;
        app->m_bProgressCancelled = 0;
    }
    return TRUE;
}

BOOL CProgressDlg::DestroyWindow()
{
    if (m_bOwnerDisabled && m_pOwner)
        m_pOwner->setEnabled(true);
    m_bOwnerDisabled = 0;
    return CDialog::DestroyWindow();
}

BOOL CProgressDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    if (QProgressBar* bar = Bar()) {
        // The range goes in before the value because QProgressBar ignores a value outside its
        // range.
        ApplyRange();
        bar->setValue(m_nLower);
    }
    m_nPos = m_nLower;
    if (m_nCaptionID != 0)
        setWindowTitle(QString::fromStdString(AfxLoadString(m_nCaptionID)));
    const QRect over = m_pOwner ? m_pOwner->frameGeometry()
                                : QGuiApplication::primaryScreen()->availableGeometry();
    move(over.center() - rect().center());
    return TRUE;
}

void CProgressDlg::OnOK() {}

// Only notes the request; the window stays until a callback finds the flag through CheckCancel and
// ends the dialog.
void CProgressDlg::OnCancel() { m_bCancel = 1; }

QProgressBar* CProgressDlg::Bar() const { return qobject_cast<QProgressBar*>(GetDlgItem(1003)); }

int CProgressDlg::BarPos() const { return Bar() ? Bar()->value() : m_nPos; }
int CProgressDlg::BarMinimum() const { return Bar() ? Bar()->minimum() : m_nLower; }
int CProgressDlg::BarMaximum() const { return Bar() ? Bar()->maximum() : m_nUpper; }

void CProgressDlg::ApplyRange()
{
    if (QProgressBar* bar = Bar())
        bar->setRange(m_nLower, std::max(m_nLower, m_nUpper));
}

void CProgressDlg::SetRange(int lower, int upper)
{
    // An upper bound of 50000 is kept as 5000 with m_bScaled set; ProgressCallback then turns
    // 25000 done into position 2500, which shows as 50%.
    if (upper < 32768) {
        m_bScaled = 0;
        m_nUpper = upper;
    } else {
        // Large totals are shown in tenths; the bar's int range holds every quotient.
        m_bScaled = 1;
        m_nUpper = upper / 10;
    }
    m_nLower = lower;
    ApplyRange();
}

void CProgressDlg::SetStep(int step) { m_nStep = step; }

int CProgressDlg::MoveBar(int pos)
{
    const int previous = m_nPos;
    m_nPos = pos;
    // The bar gets a clamped value, while m_nPos and the percentage use the position as given.
    if (QProgressBar* bar = Bar())
        bar->setValue(std::clamp(pos, bar->minimum(), bar->maximum()));
    UpdatePercent(pos);
    return static_cast<int16_t>(previous & 0xFFFF);
}

int CProgressDlg::SetPos(int pos)
{
    PumpMessages();
    return MoveBar(pos);
}

int CProgressDlg::OffsetPos(int delta)
{
    PumpMessages();
    return MoveBar(static_cast<int16_t>(m_nPos & 0xFFFF) + delta);
}

int CProgressDlg::StepIt()
{
    PumpMessages();
    return MoveBar(static_cast<int16_t>(m_nPos & 0xFFFF) + m_nStep);
}

void CProgressDlg::ResetPos() { SetPos(m_nLower); }

void CProgressDlg::FillPos()
{
    SetPos(m_nUpper);
    // Makes the next ProgressCallback start a new range from 0 with its own total.
    m_bRestart = 1;
}

void CProgressDlg::SetText(unsigned stringId) { SetText(AfxLoadString(stringId)); }

void CProgressDlg::SetText(const std::string& text) { SetDlgItemText(1005, text); }

void CProgressDlg::PumpMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

BOOL CProgressDlg::CheckCancel()
{
    PumpMessages();
    const BOOL cancel = m_bCancel;
    // Clearing the flag reports each request once; the application's m_bProgressCancelled stays
    // set for others to read.
    m_bCancel = 0;
    if (cancel)
        if (CQLApp* app = App())
            app->m_bProgressCancelled = 1;
    return cancel;
}

void CProgressDlg::UpdatePercent(int pos)
{
    const int range = m_nUpper - m_nLower;
    // An empty range gives 0 instead of dividing by zero, and the product is formed in 64 bits so
    // large positions cannot overflow.
    int percent = range < 1 ? 0 : static_cast<int>((static_cast<long long>(pos) - m_nLower) * 100 / range);
    // Exactly 100 stays, while a position past the end wraps: 130 becomes 30.
    if (percent > 100)
        percent %= 100;
    const std::string text = std::to_string(percent) + "%";
    // The label is written only when its text changes, sparing a repaint on steps within the same
    // percent.
    if (GetDlgItemText(1004) != text)
        SetDlgItemText(1004, text);
}

int ProgressCallback(int done, int total, void* data)
{
    auto* dlg = static_cast<CProgressDlg*>(data);
    if (dlg->m_bRestart) {
        dlg->m_bRestart = 0;
        dlg->SetRange(0, total);
        dlg->SetPos(0);
        CProgressDlg::s_nLastTotal = total;
    }
    if (total == CProgressDlg::s_nLastTotal)
        dlg->SetPos(dlg->m_bScaled ? done / 10 : done);
    if (dlg->CheckCancel()) {
        dlg->EndDialog(2);
        return 0;
    }
    return 1;
}

int CancelCallback(int, int, void* data)
{
    auto* dlg = static_cast<CProgressDlg*>(data);
    if (dlg->CheckCancel()) {
        dlg->EndDialog(2);
        return 0;
    }
    return 1;
}
