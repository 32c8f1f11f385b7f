/*
 * Lets the user enter a new picture size as pixels or as whole percentages of the original. Each
 * change of a field reads the controls into the members, recomputes the dependent values and
 * writes everything back, while m_bExchanging keeps those writes from starting the handlers again.
 * SetPictureRect supplies the original size all calculations start from, so it has to come before
 * the dialog is shown; GetNewRect hands out the result.
 */
#include "CResizeDlg.h"

#include <QCheckBox>
#include <QLineEdit>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "Win32/CResourceLibrary.h"
#include "Win32/CWinApp.h"

namespace {
constexpr int kMaxSize = 32767;
constexpr int kMaxPercent = 999;
// The class library's validation messages.
constexpr unsigned kParseInt = 0xf110;
constexpr unsigned kParseIntRange = 0xf111;

int Clamp(int v, int low, int high) { return std::max(low, std::min(v, high)); }

// percent / 100 of size, cut towards zero.
int Part(int percent, int size)
{
    // The limits are tested before the cast because converting an out-of-range double to int is
    // undefined. 50 percent of 333 is 166.5, which gives 166.
    const double v = percent / 100.0 * size;
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : int(v);
}

// A whole number as the class library reads one: optional blanks and sign, digits, blanks.
bool ParseInt(const std::string& text, int& value)
{
    const char* s = text.c_str();
    while (*s == ' ' || *s == '\t')
        ++s;
    if (!*s)
        return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it, so an old ERANGE would reject a good
    // number. The INT limits matter where long is wider than int.
    errno = 0;
    const long v = std::strtol(s, &end, 10);
    if (end == s || errno == ERANGE || v > INT_MAX || v < INT_MIN)
        return false;
    while (*end == ' ' || *end == '\t')
        ++end;
    if (*end)
        return false;
    value = int(v);
    return true;
}
}  // namespace

CResizeDlg::CResizeDlg(QWidget* parent) : CDialog(136, parent, "CResizeDlg") {}

void CResizeDlg::SetPictureRect(const RECT& rect)
{
    m_nOrigHeight = m_nHeight = int(rect.bottom - rect.top);
    m_nOrigWidth = m_nWidth = int(rect.right - rect.left);
    m_strOrigHeight = std::to_string(m_nHeight);
    m_strOrigWidth = std::to_string(m_nWidth);
    m_nHeightPercent = m_nWidthPercent = 100;
}

void CResizeDlg::GetNewRect(RECT* rect) const { *rect = RECT{0, 0, m_nWidth, m_nHeight}; }

void CResizeDlg::Connect(UINT id, void (CResizeDlg::*handler)())
{
    if (auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(id)))
        QObject::connect(edit, &QLineEdit::textChanged, this, [this, handler] {
            if (!m_bExchanging)
                (this->*handler)();
        });
}

BOOL CResizeDlg::OnInitDialog()
{
    m_bExchanging = true;
    const BOOL result = CDialog::OnInitDialog();
    m_bExchanging = false;
    Connect(1004, &CResizeDlg::OnChangeHeight);
    Connect(1033, &CResizeDlg::OnChangeHeightPercent);
    Connect(1003, &CResizeDlg::OnChangeWidth);
    Connect(1032, &CResizeDlg::OnChangeWidthPercent);
    if (auto* box = qobject_cast<QCheckBox*>(GetDlgItem(1034)))
        QObject::connect(box, &QCheckBox::clicked, this, [this] {
            if (!m_bExchanging)
                OnKeepProportions();
        });
    return result;
}

bool CResizeDlg::ExchangeInt(bool save, UINT id, int& value, int low, int high)
{
    auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(id));
    if (!edit)
        return true;
    if (!save) {
        const QString text = QString::number(value);
        // setText moves the cursor to the end and clears the undo history, so a field that already
        // shows the value, such as the one being typed in, is left alone.
        if (edit->text() != text)
            edit->setText(text);
        return true;
    }
    std::string message;
    int read = value;
    if (!ParseInt(edit->text().toStdString(), read)) {
        message = AfxLoadString(kParseInt);
    } else {
        // Stored before the range check, so a rejected number still reaches the caller: 40000
        // typed as height leaves 40000 in m_nHeight, which OnChangeHeight detects and replaces by
        // the earlier value. Text that is no number leaves value unchanged.
        value = read;
        if (value >= low && value <= high)
            return true;
        message = AfxLoadString(kParseIntRange);
        const std::string lo = std::to_string(low), hi = std::to_string(high);
        if (const size_t at = message.find("%1"); at != std::string::npos)
            message.replace(at, 2, lo);
        if (const size_t at = message.find("%2"); at != std::string::npos)
            message.replace(at, 2, hi);
    }
    AfxMessageBox(message, MB_OK | MB_ICONEXCLAMATION);
    edit->setFocus();
    edit->selectAll();
    return false;
}

void CResizeDlg::DoDataExchange(bool save)
{
    if (auto* box = qobject_cast<QCheckBox*>(GetDlgItem(1034))) {
        if (save)
            m_bKeepProportions = box->isChecked() ? 1 : 0;
        else if (box->isChecked() != (m_bKeepProportions != 0))
            box->setChecked(m_bKeepProportions != 0);
    }
    // In this order; a failed check stops the reading (the fields before it keep their values).
    if (!ExchangeInt(save, 1004, m_nHeight, 1, kMaxSize) || !ExchangeInt(save, 1033, m_nHeightPercent, 1, kMaxPercent))
        throw false;
    if (save) {
        m_strOrigHeight = GetDlgItemText(1036);
        m_strOrigWidth = GetDlgItemText(1035);
    } else {
        if (GetDlgItemText(1036) != m_strOrigHeight)
            SetDlgItemText(1036, m_strOrigHeight);
        if (GetDlgItemText(1035) != m_strOrigWidth)
            SetDlgItemText(1035, m_strOrigWidth);
    }
    if (!ExchangeInt(save, 1003, m_nWidth, 1, kMaxSize) || !ExchangeInt(save, 1032, m_nWidthPercent, 1, kMaxPercent))
        throw false;
}

void CResizeDlg::ReadFields()
{
    m_bExchanging = true;
    // A failed check has already shown its message. The fields after it are not read, so their
    // members keep the earlier values.
    try {
        DoDataExchange(true);
    } catch (bool) {
    }
    m_bExchanging = false;
}

void CResizeDlg::WriteFields()
{
    m_bExchanging = true;
    // Needs no catch: with save false ExchangeInt returns true on every path, so nothing is thrown
    // for a field.
    DoDataExchange(false);
    m_bExchanging = false;
}

void CResizeDlg::OnChangeHeight()
{
    const int before = m_nHeight;
    ReadFields();
    if (m_nHeight > kMaxSize) {
        m_nHeight = before;
    } else {
        // With an original of 640 x 480, a height of 360 gives 75 percent and, with proportions
        // kept, a width of 480. The product needs 64 bits because a large negative number passes
        // the test above; its percentage then becomes 1.
        m_nHeightPercent = m_nOrigHeight ? Clamp(int(int64_t(m_nHeight) * 100 / m_nOrigHeight), 1, kMaxPercent) : 1;
        // At the percentage limit the height is cut to match: for an original height of 10, typing
        // 500 gives 5000 percent, held at 999, and the height becomes 99.
        if (m_nHeightPercent == kMaxPercent)
            m_nHeight = Part(m_nHeightPercent, m_nOrigHeight);
        if (m_bKeepProportions) {
            m_nWidthPercent = m_nHeightPercent;
            m_nWidth = Clamp(Part(m_nWidthPercent, m_nOrigWidth), 1, kMaxSize);
        }
    }
    WriteFields();
}

void CResizeDlg::OnChangeHeightPercent()
{
    const int before = m_nHeightPercent;
    ReadFields();
    if (m_nHeightPercent >= 1000) {
        m_nHeightPercent = before;
    } else {
        m_nHeight = Clamp(Part(m_nHeightPercent, m_nOrigHeight), 1, kMaxSize);
        if (m_bKeepProportions) {
            m_nWidthPercent = m_nHeightPercent;
            m_nWidth = Clamp(Part(m_nWidthPercent, m_nOrigWidth), 1, kMaxSize);
        }
    }
    WriteFields();
}

void CResizeDlg::OnChangeWidth()
{
    const int before = m_nWidth;
    ReadFields();
    if (m_nWidth > kMaxSize) {
        m_nWidth = before;
    } else {
        m_nWidthPercent = m_nOrigWidth ? Clamp(int(int64_t(m_nWidth) * 100 / m_nOrigWidth), 1, kMaxPercent) : 1;
        if (m_nWidthPercent == kMaxPercent)
            m_nWidth = Part(m_nWidthPercent, m_nOrigWidth);
        if (m_bKeepProportions) {
            // The other side follows the whole percentage, not the exact ratio: width 333 of 640
            // is 52 percent, so a height of 480 becomes 249.
            m_nHeightPercent = m_nWidthPercent;
            m_nHeight = Clamp(Part(m_nHeightPercent, m_nOrigHeight), 1, kMaxSize);
        }
    }
    WriteFields();
}

void CResizeDlg::OnChangeWidthPercent()
{
    const int before = m_nWidthPercent;
    ReadFields();
    if (m_nWidthPercent >= 1000) {
        m_nWidthPercent = before;
    } else {
        m_nWidth = Clamp(Part(m_nWidthPercent, m_nOrigWidth), 1, kMaxSize);
        if (m_bKeepProportions) {
            m_nHeightPercent = m_nWidthPercent;
            m_nHeight = Clamp(Part(m_nHeightPercent, m_nOrigHeight), 1, kMaxSize);
        }
    }
    WriteFields();
}

void CResizeDlg::OnKeepProportions()
{
    ReadFields();
    // Switching the box on makes the width percentage lead. The width is recomputed from it as
    // well, so 333 of 640 at 52 percent turns into 332. Switching it off changes no size.
    if (m_bKeepProportions)
        OnChangeWidthPercent();
}

void CResizeDlg::OnOK()
{
    // ReadFields swallows a failed check, so this pass only brings the members up to date; the
    // second pass below tells whether every field is valid, and the dialog closes only then.
    ReadFields();
    if (m_nHeight > 0 && m_nWidth > 0) {
        bool ok = true;
        m_bExchanging = true;
        try {
            DoDataExchange(true);
        } catch (bool) {
            ok = false;
        }
        m_bExchanging = false;
        if (ok)
            EndDialog(1);
    }
}
