#include "CPrintDlg.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPrinter>
#include <QTemporaryDir>
#include <memory>
#include <QPushButton>
#include <QRadioButton>

#include "CSelectEdit.h"
#include "files/WholeFile.h"
#include "Win32/CDialog.h"
#include "Win32/CResourceLibrary.h"
#include "Win32/CWinApp.h"

namespace {

constexpr UINT kParseReal = 0xF113;
constexpr UINT kParseRealRange = 0xF114;
constexpr double kMaxSize = 32767.0;

}  // namespace

CPrintDlg::CPrintDlg(BOOL bPrintSetupOnly, DWORD dwFlags, QWidget* pParentWnd, QPrinter* printer)
    : QPrintDialog(printer, pParentWnd)
{
    (void)bPrintSetupOnly;
    (void)dwFlags;
    setObjectName("CPrintDlg");
    // Printing to a file stays; pages may be chosen; "the selection" is not offered.
    setOption(QAbstractPrintDialog::PrintToFile, true);
    setOption(QAbstractPrintDialog::PrintPageRange, true);
    setOption(QAbstractPrintDialog::PrintSelection, false);
    setOption(QAbstractPrintDialog::PrintCurrentPage, false);

    m_pOptions = new QWidget;
    m_pOptions->setObjectName("139");
    CDialog::BuildTemplateInto(139, m_pOptions);
    const CResourceLibrary* lib = AfxGetResourceLibrary();
    const lumbrares::Dialog* t = lib ? lib->Dialog(139) : nullptr;
    m_pOptions->setWindowTitle(QString::fromStdString(t ? std::string(t->caption ? t->caption : "") : "Options"));
    // The two size fields are the selecting edit boxes, in the template's places.
    auto replaceEdit = [this](UINT id) -> CSelectEdit* {
        auto* old = m_pOptions->findChild<QLineEdit*>(QString::number(id));
        auto* edit = new CSelectEdit(m_pOptions);
        edit->setObjectName(QString::number(id));
        if (old) {
            edit->setGeometry(old->geometry());
            delete old;
        }
        return edit;
    };
    m_pEditWidth = replaceEdit(1003);
    m_pEditHeight = replaceEdit(1004);
    // Two groups of radio buttons: the layout and the unit.
    m_pLayoutGroup = new QButtonGroup(this);
    m_pUnitGroup = new QButtonGroup(this);
    for (UINT id : {1005u, 1008u, 1010u})
        if (auto* b = qobject_cast<QAbstractButton*>(GetDlgItem(id)))
            m_pLayoutGroup->addButton(b, int(id));
    for (UINT id : {1066u, 1067u})
        if (auto* b = qobject_cast<QAbstractButton*>(GetDlgItem(id)))
            m_pUnitGroup->addButton(b, int(id));
    setOptionTabs({m_pOptions});

    if (auto* check = qobject_cast<QAbstractButton*>(GetDlgItem(1063)))
        connect(check, &QAbstractButton::toggled, this, [this] { OnCustomSize(); });
    if (auto* b = qobject_cast<QAbstractButton*>(GetDlgItem(1066)))
        connect(b, &QAbstractButton::clicked, this, [this] { OnInches(); });
    if (auto* b = qobject_cast<QAbstractButton*>(GetDlgItem(1067)))
        connect(b, &QAbstractButton::clicked, this, [this] { OnCentimetres(); });
    connect(m_pEditWidth, &QLineEdit::textChanged, this, [this] { OnChangeWidth(); });
    connect(m_pEditHeight, &QLineEdit::textChanged, this, [this] { OnChangeHeight(); });

    // The buttons get the numbers scripts and tests know: Print is OK (1), Cancel 2. A click
    // on Print (signalled before the platform dialog's own check of the fields) puts the
    // stand-in for a file name in place; once the dialog has taken the fields the name the
    // user gave is back.
    for (QDialogButtonBox* box : findChildren<QDialogButtonBox*>()) {
        if (QPushButton* ok = box->button(QDialogButtonBox::Ok))
            ok->setObjectName("1");
        if (QPushButton* cancel = box->button(QDialogButtonBox::Cancel))
            cancel->setObjectName("2");
        connect(box, &QDialogButtonBox::clicked, this, [this, box](QAbstractButton* button) {
            if (box->buttonRole(button) == QDialogButtonBox::AcceptRole)
                StandInForFileName();
        });
        connect(box, &QDialogButtonBox::accepted, this, [this] { RestoreFileName(); });
    }
}

CPrintDlg::~CPrintDlg() = default;

QWidget* CPrintDlg::GetDlgItem(UINT id) const
{
    return m_pOptions ? m_pOptions->findChild<QWidget*>(QString::number(id)) : nullptr;
}

void CPrintDlg::SetMode(int mode, int hasSelection)
{
    m_nMode = mode;
    m_bHasSelection = hasSelection;
}

void CPrintDlg::SetPrintSize(double width, double height, int units)
{
    m_dWidth = width;
    m_dHeight = height;
    m_nUnits = units;
}

BOOL CPrintDlg::GetPrintSize(double* width, double* height, int* units) const
{
    if (m_bCustomSize) {
        if (width)
            *width = m_fWidth;
        if (height)
            *height = m_fHeight;
        if (units)
            *units = m_nUnits;
    }
    return m_bCustomSize;
}

int CPrintDlg::DoModal()
{
    if (!m_bInitialized)
        OnInitDialog();
    return exec() == QDialog::Accepted ? 1 : 2;
}

void CPrintDlg::showEvent(QShowEvent* event)
{
    if (!m_bInitialized)
        OnInitDialog();
    QPrintDialog::showEvent(event);
}

void CPrintDlg::SetChecked(UINT id, bool checked)
{
    if (auto* b = qobject_cast<QAbstractButton*>(GetDlgItem(id)))
        b->setChecked(checked);
}

bool CPrintDlg::IsChecked(UINT id) const
{
    auto* b = qobject_cast<QAbstractButton*>(GetDlgItem(id));
    return b && b->isChecked();
}

void CPrintDlg::Enable(UINT id, bool enable)
{
    if (QWidget* w = GetDlgItem(id))
        w->setEnabled(enable);
}

BOOL CPrintDlg::OnInitDialog()
{
    m_bInitialized = true;
    switch (m_nMode) {
    case 0:
        SetChecked(1005, true);
        m_bCustomSize = 0;
        Enable(1008, false);
        Enable(1010, false);
        break;
    case 1:
        if (!m_bHasSelection) {
            Enable(1005, false);
            Enable(1008, false);
        }
        Enable(1063, false);
        SetChecked(1010, true);
        break;
    default:
        Enable(1005, false);
        Enable(1063, false);
        Enable(1008, false);
        SetChecked(1010, true);
        break;
    }
    m_fWidth = static_cast<float>(m_dWidth);
    m_fHeight = static_cast<float>(m_dHeight);
    if (m_nUnits == 0)
        SetChecked(1066, true);
    else if (m_nUnits == 1)
        SetChecked(1067, true);
    UpdateData(FALSE);
    OnCustomSize();
    return TRUE;
}

QString CPrintDlg::FormatNumber(float value)
{
    // Six significant digits, "." as the decimal separator whatever the locale.
    return QString::number(static_cast<double>(value), 'g', 6);
}

bool CPrintDlg::ParseNumber(const QString& text, double* value)
{
    const QByteArray bytes = text.trimmed().toLatin1();
    if (bytes.isEmpty())
        return false;
    bool ok = false;
    const double v = QString::fromLatin1(bytes).toDouble(&ok);
    if (!ok)
        return false;
    *value = v;
    return true;
}

bool CPrintDlg::ExchangeFloat(BOOL save, UINT id, float& value)
{
    auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(id));
    if (!edit)
        return true;
    if (!save) {
        const QString text = FormatNumber(value);
        if (edit->text() != text)
            edit->setText(text);
        return true;
    }
    std::string message;
    double read = 0;
    if (!ParseNumber(edit->text(), &read)) {
        message = AfxLoadString(kParseReal);
    } else {
        if (read >= 0.0 && read <= kMaxSize) {
            value = static_cast<float>(read);
            return true;
        }
        message = AfxLoadString(kParseRealRange);
        if (const size_t at = message.find("%1"); at != std::string::npos)
            message.replace(at, 2, "0");
        if (const size_t at = message.find("%2"); at != std::string::npos)
            message.replace(at, 2, "32767");
    }
    AfxMessageBox(message, MB_OK | MB_ICONEXCLAMATION);
    edit->setFocus();
    edit->selectAll();
    return false;
}

BOOL CPrintDlg::UpdateData(BOOL save)
{
    m_bExchanging = true;
    bool ok = true;
    if (save) {
        ok = ExchangeFloat(TRUE, 1004, m_fHeight) && ExchangeFloat(TRUE, 1003, m_fWidth);
        if (ok)
            m_bCustomSize = IsChecked(1063) ? 1 : 0;
    } else {
        ExchangeFloat(FALSE, 1004, m_fHeight);
        ExchangeFloat(FALSE, 1003, m_fWidth);
        if (auto* check = qobject_cast<QAbstractButton*>(GetDlgItem(1063))) {
            const QSignalBlocker quiet(check);
            check->setChecked(m_bCustomSize != 0);
        }
    }
    m_bExchanging = false;
    return ok ? TRUE : FALSE;
}

void CPrintDlg::OnCustomSize()
{
    if (m_bExchanging)
        return;
    UpdateData(TRUE);
    const bool on = IsChecked(1063);
    m_bCustomSize = on ? 1 : 0;
    for (UINT id : {1003u, 1004u, 1066u, 1067u})
        Enable(id, on);
}

void CPrintDlg::OnCentimetres()
{
    if (!UpdateData(TRUE))
        return;
    m_fWidth = static_cast<float>(m_fWidth * 2.54);
    m_fHeight = static_cast<float>(m_fHeight * 2.54);
    UpdateData(FALSE);
}

void CPrintDlg::OnInches()
{
    if (!UpdateData(TRUE))
        return;
    m_fWidth = static_cast<float>(m_fWidth / 2.54);
    m_fHeight = static_cast<float>(m_fHeight / 2.54);
    UpdateData(FALSE);
}

void CPrintDlg::OnChangeWidth()
{
    if (m_bExchanging)
        return;
    const QString text = m_pEditWidth->text();
    if (text.isEmpty() || text.endsWith('.'))
        return;
    if (!UpdateData(TRUE))
        return;
    if (m_dWidth != 0)
        m_fHeight = static_cast<float>(m_dHeight * m_fWidth / m_dWidth);
    UpdateData(FALSE);
}

void CPrintDlg::OnChangeHeight()
{
    if (m_bExchanging)
        return;
    const QString text = m_pEditHeight->text();
    if (text.isEmpty() || text.endsWith('.'))
        return;
    if (!UpdateData(TRUE))
        return;
    if (m_dHeight != 0)
        m_fWidth = static_cast<float>(m_fHeight * m_dWidth / m_dHeight);
    UpdateData(FALSE);
}

void CPrintDlg::accept()
{
    if (m_pLayoutGroup->checkedId() == 1008)
        m_nLayout = 1;
    else if (m_pLayoutGroup->checkedId() == 1010)
        m_nLayout = 2;
    else
        m_nLayout = 0;
    m_nUnits = m_pUnitGroup->checkedId() == 1067 ? 1 : 0;
    if (!UpdateData(TRUE))
        return;  // the message was shown; the dialog stays open
    if (!ReplacingFileAllowed()) {
        RestoreFileName();
        return;  // No: back to the dialog, the file as it was
    }
    QPrintDialog::accept();
    RestoreFileName();
}

bool CPrintDlg::ReplacingFileAllowed()
{
    // Print to file over an existing file asks first, as the save dialogs do. The name is
    // looked at, never opened (a named pipe cannot hold the dialog), and links are followed as
    // the writer follows them: only a regular file there is asked about; anything the writer
    // refuses is refused by the print itself, with its reason.
    if (m_strStandIn.isEmpty() || m_strGivenFile.isEmpty())
        return true;
    if (auto* file = findChild<QLineEdit*>(QStringLiteral("filename")); !file || !file->isEnabled())
        return true;  // a printer, not a file
    const QString given = QFileInfo(m_strGivenFile).absoluteFilePath();
    zel::files::WriteOptions print;
    print.toPipeOrDevice = true;
    zel::files::WriteTarget target;
    if (!zel::files::findWriteTarget(given.toStdString(), print, target).ok() || !target.exists)
        return true;
    const std::string question =
        QFileInfo(given).fileName().toStdString() + " already exists.\nDo you want to replace it?";
    return AfxMessageBox(question, MB_YESNO | MB_ICONEXCLAMATION) == IDYES;
}

void CPrintDlg::StandInForFileName()
{
    // Print to file: the platform dialog opens the name it checks to see that it can be
    // written, which holds the dialog for ever on a named pipe that no program reads (and
    // shows a pipe's reader a writer that comes and goes), and makes and removes a file at a
    // free name. The name is left to the print itself, whose whole-file writer refuses what
    // it cannot write with its reason and never waits: the dialog checks a name of its own in
    // a private folder instead, and the printer then gets the name the user gave.
    RestoreFileName();
    auto* file = findChild<QLineEdit*>(QStringLiteral("filename"));
    if (!file || file->text().isEmpty())
        return;
    m_pStandInFolder = std::make_unique<QTemporaryDir>();
    if (!m_pStandInFolder->isValid()) {
        m_pStandInFolder.reset();
        return;
    }
    m_strGivenFile = file->text();
    m_strStandIn = m_pStandInFolder->filePath(QStringLiteral("print.pdf"));
    file->setText(m_strStandIn);
}

void CPrintDlg::RestoreFileName()
{
    if (m_strStandIn.isEmpty())
        return;
    if (auto* file = findChild<QLineEdit*>(QStringLiteral("filename")); file && file->text() == m_strStandIn)
        file->setText(m_strGivenFile);
    if (printer() && printer()->outputFileName() == m_strStandIn)
        printer()->setOutputFileName(QFileInfo(m_strGivenFile).absoluteFilePath());
    m_strStandIn.clear();
    m_strGivenFile.clear();
    m_pStandInFolder.reset();
}
