/*
 * Builds two modal dialogs from rectangles in dialog units and carries values between their fields
 * and public members. For the properties dialog the caller sets the members and calls exec(),
 * which copies them into the fields; accept() parses and checks the fields and writes all three
 * back together, so a cancelled or refused entry leaves the members as they were. The statistics
 * dialog formats its numbers once in the constructor, and its result code tells the caller whether
 * a reset was asked for.
 */
#include "RegionDialogs.h"

#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>
#include <cstdio>

#include "forms/FormsRuntime.h"

namespace {

// Dialog units of 8-point "MS Sans Serif": 4 units are 6 pixels across, 8 units 13 down.
QRect du(int x, int y, int w, int h)
{
    // Integer division drops the fraction: du(7, 16, 114, 12) becomes x 10, y 26, width 171 and
    // height 19.
    auto px = [](int v) { return v * 6 / 4; };
    auto py = [](int v) { return v * 13 / 8; };
    return QRect(px(x), py(y), px(w), py(h));
}

// Returns the widget with its own type, so that it can be created, placed and stored in one
// expression. The parent given to the widget's constructor owns it; this function sets no parent.
template <class W>
W* place(QWidget* parent, W* w, const char* name, QRect r)
{
    w->setObjectName(name);
    w->setGeometry(r);
    (void)parent;
    return w;
}

QLabel* label(QWidget* p, const char* name, const QString& text, QRect r, bool right = false)
{
    auto* l = place(p, new QLabel(text, p), name, r);
    if (right)
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

QString format(const char* fmt, double v)
{
    char buf[64];
    // snprintf cuts a result longer than 63 characters instead of writing past buf.
    std::snprintf(buf, sizeof buf, fmt, v);
    return QString::fromLatin1(buf);
}

}  // namespace

CRegionPropDlg::CRegionPropDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName("CRegionPropDlg");
    setWindowTitle("Lumawatch Region Properties");
    setModal(true);
    setFont(QFont("MS Sans Serif", 8));
    setFixedSize(du(0, 0, 189, 90).size());
    label(this, "lblName", "Name:", du(7, 7, 119, 9));
    txtName_ = place(this, new QLineEdit(this), "txtName", du(7, 16, 114, 12));
    txtName_->setMaxLength(255);
    label(this, "lblColorThreshold", "Color threshold:", du(7, 33, 120, 9));
    txtColorThreshold_ = place(this, new QLineEdit(this), "txtColorThreshold", du(7, 43, 114, 12));
    label(this, "lblMotionThreshold", "Motion threshold:", du(7, 61, 122, 9));
    txtMotionThreshold_ = place(this, new QLineEdit(this), "txtMotionThreshold", du(7, 70, 113, 13));
    auto* ok = place(this, new QPushButton("OK", this), "OK", du(132, 7, 50, 14));
    ok->setDefault(true);
    auto* cancel = place(this, new QPushButton("Cancel", this), "Cancel", du(132, 24, 50, 14));
    // accept is virtual, so this click reaches CRegionPropDlg::accept() and its checks.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Refills the fields at every call, so a dialog shown again starts from the members and not from
// text left by a cancelled edit.
int CRegionPropDlg::exec()
{
    txtName_->setText(m_strName);
    txtColorThreshold_->setText(QString::number(m_nColorThreshold));
    txtMotionThreshold_->setText(format("%g", m_dMotionThreshold));
    txtName_->setFocus();
    return QDialog::exec();
}

// Selects the faulty text so that typing replaces it. The caller returns straight afterwards
// without reaching QDialog::accept(), which is what keeps the dialog open.
bool CRegionPropDlg::fail(QLineEdit* field, const QString& text)
{
    zel::forms::messageBox(text, "Lumawatch", 48, this);
    field->setFocus();
    field->selectAll();
    return false;
}

void CRegionPropDlg::accept()
{
    bool ok = false;
    // Parsed as 64 bits, so that 3000000000 gets the range message instead of failing as no
    // integer; the range check then makes the narrowing to 32 bits below lossless.
    const qlonglong colour = txtColorThreshold_->text().trimmed().toLongLong(&ok);
    if (!ok)
        return (void)fail(txtColorThreshold_, "Please enter an integer.");
    if (colour < 1 || colour > 16777215)
        return (void)fail(txtColorThreshold_, "Please enter an integer between 1 and 16777215.");
    const double motion = txtMotionThreshold_->text().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(motion))
        return (void)fail(txtMotionThreshold_, "Please enter a number.");
    if (motion < 0.0 || motion > 100.0)
        return (void)fail(txtMotionThreshold_, "Please enter a number between 0 and 100.");
    if (txtName_->text().size() > 255)
        return (void)fail(txtName_, "Enter no more than 255 characters.");
    m_nColorThreshold = static_cast<std::int32_t>(colour);
    m_dMotionThreshold = motion;
    m_strName = txtName_->text();
    QDialog::accept();
}

CRegionStatsDlg::CRegionStatsDlg(QWidget* parent, const QString& name, double sumRatio, double maxRatio,
                                 double samples)
    : QDialog(parent)
{
    setObjectName("CRegionStatsDlg");
    setWindowTitle("Detection Region Statistics");
    setModal(true);
    setFont(QFont("MS Sans Serif", 8));
    setFixedSize(du(0, 0, 186, 97).size());
    m_strName = name;
    // No samples gives 0.00% instead of a division by zero. A sum of 1.5 over 6 samples gives
    // 25.00%.
    m_strAverage = format("%6.2f%%", samples != 0.0 ? 100.0 * sumRatio / samples : 0.0);
    m_strMax = format("%6.2f%%", 100.0 * maxRatio);
    m_strSamples = format("%10.0f", samples);

    auto* done = place(this, new QPushButton("Done", this), "Done", du(41, 76, 50, 14));
    done->setDefault(true);
    label(this, "lblMax", "Max:", du(7, 25, 41, 11), true);
    label(this, "lblAverage", "Average:", du(7, 38, 41, 10), true);
    label(this, "lblSamples", "# Samples:", du(7, 50, 41, 10), true);
    auto* reset = place(this, new QPushButton("&Reset", this), "Reset", du(97, 76, 50, 14));
    auto field = [&](const char* objectName, const QString& text, QRect r) {
        auto* e = place(this, new QLineEdit(text, this), objectName, r);
        e->setReadOnly(true);
        e->setFrame(false);
    };
    field("txtMax", m_strMax, du(56, 25, 111, 12));
    field("txtAverage", m_strAverage, du(56, 38, 111, 12));
    field("txtSamples", m_strSamples, du(56, 50, 111, 12));
    label(this, "lblName", "Name:", du(7, 7, 41, 11), true);
    field("txtName", m_strName, du(56, 7, 111, 12));
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    // Calls done() directly because accept() would report 1, the same as "Done"; kReset is 2, so
    // the caller can tell them apart.
    connect(reset, &QPushButton::clicked, this, [this] { QDialog::done(kReset); });
}
