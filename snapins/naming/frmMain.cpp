/*
 * Lays out a small dialog in twips and runs it as a question with one answer. The constructor sets
 * the texts to numbers, and the first Ask has Form_Load pass the window to LoadResStringsForm. Ask
 * then fills the text box and blocks in the modal loop, where showEvent sets focus and selection,
 * and cuts an accepted answer with BaseName.
 */
#include "frmMain.h"

#include "CMiscUtils.h"
#include "CUserErr.h"
#include "FormsRuntime.h"
#include "automation/ErrorRecord.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace namewright {

namespace {

int px(double twips, bool horizontal)
{
    // Adding 0.5 before the cast rounds to the nearest pixel: at 20 twips per pixel, 375 gives
    // 18.75 and becomes 19.
    return static_cast<int>(twips / (horizontal ? zel::forms::twipsPerPixelX() : zel::forms::twipsPerPixelY()) + 0.5);
}

QRect twipsRect(double left, double top, double width, double height)
{
    return QRect(px(left, true), px(top, false), px(width, true), px(height, false));
}

}  // namespace

std::string BaseName(const std::string& answer)
{
    const std::size_t cut = answer.find_last_of("/\\");
    return cut == std::string::npos ? answer : answer.substr(cut + 1);
}

frmMain::frmMain(zel::CUserErr& err, zel::CMiscUtils& misc)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_err(err), m_misc(misc)
{
    setObjectName("frmMain");
    setProperty("borderStyle", 1);
    setWindowTitle("101");
    setFixedSize(px(6975, true), px(870, false));

    // Tab order: the button, the label, the text box.
    m_ok = new QPushButton("102", this);
    m_ok->setObjectName("cmdAction");
    m_ok->setProperty("index", 0);
    m_ok->setGeometry(twipsRect(5520, 240, 1335, 375));
    m_ok->setDefault(true);
    m_ok->setAutoDefault(true);

    m_label = new QLabel("103", this);
    m_label->setObjectName("Label1");
    m_label->move(px(120, true), px(120, false));

    m_text = new QLineEdit(this);
    m_text->setObjectName("txtNamewright");
    m_text->setGeometry(twipsRect(120, 360, 5175, 285));

    // OK hides the window, which ends its modal display.
    connect(m_ok, &QPushButton::clicked, this, [this] { accept(); });
}

void frmMain::Form_Load()
{
    try {
        m_err.LoadResStringsForm(this);
        // No layout manages the label, so its size is taken again from the text now in it.
        m_label->adjustSize();
    } catch (zel::ErrorRecord& e) {
        e.addCaller("frmMain.Form_Load");
        m_err.DisplayError(e, 0);
    }
}

void frmMain::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The window comes up with the whole name selected, on top of every other window.
    m_text->setFocus();
    m_text->selectAll();
    // The zero timer puts activation off until the event loop runs again; the window may be hidden
    // by then, hence the check.
    QTimer::singleShot(0, this, [this] {
        if (isVisible())
            activateWindow();
    });
}

std::string frmMain::Ask(const std::string& proposal)
{
    if (!m_loaded) {
        // Set before the load, so a load that failed is not repeated at the next Ask.
        m_loaded = true;
        Form_Load();
    }
    m_text->setText(QString::fromStdString(proposal));
    m_misc.SetTopMostWindow(this, true);
    // The close box means Cancel: the host's proposal goes back unchanged.
    if (exec() != QDialog::Accepted)
        return proposal;
    return BaseName(m_text->text().toStdString());
}

}  // namespace namewright
