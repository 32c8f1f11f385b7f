/*
 * Turns a dialog template into a live Qt window and runs it modally or modelessly. DoModal and
 * Create both build the controls at most once, mark the window as created, then call OnInitDialog,
 * which fills the controls from the members. OnOK copies the values back before EndDialog stops
 * the timers and finishes the window. Controls are found again by their number, stored as object
 * name.
 */
#include "Win32/CDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include "Win32/CResourceLibrary.h"
#include "Win32/CWndTimer.h"

using lumbrares::ControlKind;

CDialog::CDialog(UINT templateId, QWidget* parent, const char* className)
    : QDialog(parent), m_nTemplateId(templateId)
{
    setObjectName(QString::fromLatin1(className));
}

// The header only declares CWndTimer, so the map of owned timers has to be destroyed here, where
// the full type is known.
CDialog::~CDialog() { m_timers.clear(); }

BOOL CDialog::BuildFromTemplate()
{
    // A second DoModal or Create reuses the widgets with what they hold; building again would give
    // two controls for each number.
    if (m_bBuilt)
        return TRUE;
    const CResourceLibrary* lib = AfxGetResourceLibrary();
    // A missing library and a missing template end alike. m_bBuilt is still FALSE then, so a later
    // call tries again.
    const lumbrares::Dialog* t = lib ? lib->Dialog(m_nTemplateId) : nullptr;
    if (!t)
        return FALSE;
    m_bBuilt = TRUE;
    // A nonzero string number wins over the literal, and a null literal becomes an empty text.
    auto text = [&](unsigned id, const char* literal) {
        return QString::fromStdString(id ? lib->LoadString(id) : std::string(literal ? literal : ""));
    };
    setWindowTitle(text(t->captionId, t->caption));
    setFixedSize(t->width, t->height);
    BuildControls(t, this);
    return TRUE;
}

BOOL CDialog::BuildTemplateInto(UINT templateId, QWidget* host)
{
    const CResourceLibrary* lib = AfxGetResourceLibrary();
    const lumbrares::Dialog* t = lib ? lib->Dialog(templateId) : nullptr;
    if (!t)
        return FALSE;
    host->setFixedSize(t->width, t->height);
    BuildControls(t, host);
    return TRUE;
}

void CDialog::BuildControls(const lumbrares::Dialog* t, QWidget* host)
{
    const CResourceLibrary* lib = AfxGetResourceLibrary();
    auto text = [&](unsigned id, const char* literal) {
        return QString::fromStdString(id && lib ? lib->LoadString(id) : std::string(literal ? literal : ""));
    };
    // Null when the host is a plain widget, as BuildTemplateInto allows. Its buttons then get no
    // click handler from here.
    auto* dialog = dynamic_cast<CDialog*>(host);
    for (int i = 0; i < t->count; ++i) {
        const lumbrares::Control& c = t->controls[i];
        QWidget* w = nullptr;
        const QString label = text(c.textId, c.text);
        switch (c.kind) {
        case ControlKind::Static: w = new QLabel(label, host); break;
        case ControlKind::Picture: {
            auto* frame = new QLabel(host);
            w = frame;
            break;
        }
        case ControlKind::Edit: w = new QLineEdit(label, host); break;
        case ControlKind::Button:
        case ControlKind::DefButton: {
            auto* b = new QPushButton(label, host);
            // Qt makes the push buttons of a dialog auto-default, so whichever has the focus would
            // take Enter. With that off, Enter stays with the DefButton.
            b->setAutoDefault(false);
            b->setDefault(c.kind == ControlKind::DefButton);
            // Copied because the handler runs long after the loop variable c is gone.
            const UINT id = c.id;
            if (dialog)
                connect(b, &QPushButton::clicked, dialog, [dialog, id] {
                    if (id == 1)
                        dialog->OnOK();
                    else if (id == 2)
                        dialog->OnCancel();
                    else
                        dialog->OnButton(id);
                });
            w = b;
            break;
        }
        case ControlKind::Check: w = new QCheckBox(label, host); break;
        case ControlKind::Combo: w = new QComboBox(host); break;
        case ControlKind::Progress: {
            auto* bar = new QProgressBar(host);
            bar->setTextVisible(false);
            w = bar;
            break;
        }
        case ControlKind::Group: w = new QGroupBox(label, host); break;
        case ControlKind::Slider: w = new QSlider(Qt::Horizontal, host); break;
        case ControlKind::List: w = new QListWidget(host); break;
        case ControlKind::Radio: w = new QRadioButton(label, host); break;
        }
        w->setObjectName(QString::number(c.id));
        w->setGeometry(c.x, c.y, c.w, c.h);
        // The controls inside a group are its siblings, not its children. Lowering the box keeps
        // it from covering those made before it.
        if (c.kind == ControlKind::Group)
            w->lower();
        // A host already on the screen (a property page built when its tab is first chosen)
        // shows what is built into it; a hidden host shows its controls with itself.
        if (host->isVisible())
            w->show();
    }
}


int CDialog::DoModal()
{
    // The code -1 tells a missing template apart from 1 (OK) and 2 (Cancel).
    if (!BuildFromTemplate())
        return -1;
    // Set before OnInitDialog, so that overrides already see IsWindowCreated as true.
    m_bCreated = TRUE;
    if (!OnInitDialog()) {
        // nothing: focus stays as the dialog set it
    }
    // Blocks until done runs; the result is the number given to EndDialog.
    const int result = exec();
    m_bCreated = FALSE;
    return result;
}

BOOL CDialog::Create(QWidget* parent)
{
    // The Qt::Dialog flag keeps this a window of its own; setParent without flags would embed it
    // in the parent. Changing the parent also hides the widget, hence the show below.
    if (parent)
        setParent(parent, Qt::Dialog);
    if (!BuildFromTemplate())
        return FALSE;
    m_bCreated = TRUE;
    OnInitDialog();
    show();
    return TRUE;
}

BOOL CDialog::DestroyWindow()
{
    if (!m_bCreated)
        return FALSE;
    // The window is only hidden. The object and its controls live on, so Create can show them
    // again, while a second DestroyWindow returns FALSE.
    KillAllTimers();
    hide();
    m_bCreated = FALSE;
    return TRUE;
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    // The members must be filled before the dialog ends, because the caller of DoModal reads them
    // after it returns.
    if (!UpdateData(TRUE))
        return;
    EndDialog(1);
}

// Ends without UpdateData, so the members keep the values they had before the user's edits.
void CDialog::OnCancel() { EndDialog(2); }

void CDialog::OnButton(UINT) {}

void CDialog::OnTimer(UINT) {}

void CDialog::DoDataExchange(bool) {}

BOOL CDialog::UpdateData(BOOL save)
{
    DoDataExchange(save != FALSE);
    return TRUE;
}

void CDialog::KillAllTimers()
{
    // A timer may be firing right now (OnTimer ends the dialog): it goes later.
    for (auto& [id, timer] : m_timers) {
        // Stopped first, so that it does not fire again while it waits for its deferred deletion.
        timer->Stop();
        timer.release()->deleteLater();
    }
    m_timers.clear();
}

void CDialog::EndDialog(int result)
{
    // Timers go first so that OnTimer is not called on a finished dialog. done is used rather than
    // accept or reject, which are overridden to call OnOK and OnCancel and would lead back here.
    KillAllTimers();
    done(result);
}

QWidget* CDialog::GetDlgItem(UINT id) const
{
    // The search goes through nested children too, so controls of a page built into a widget
    // inside this dialog are found as well. Null when there is none.
    return findChild<QWidget*>(QString::number(id));
}

void CDialog::SetDlgItemText(UINT id, const std::string& text)
{
    // A missing control passes every cast as null, so the call does nothing. QAbstractButton
    // covers push buttons, check boxes and radio buttons; combos, lists, sliders and progress bars
    // are left alone.
    QWidget* w = GetDlgItem(id);
    const QString t = QString::fromStdString(text);
    if (auto* l = qobject_cast<QLabel*>(w))
        l->setText(t);
    else if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(t);
    else if (auto* b = qobject_cast<QAbstractButton*>(w))
        b->setText(t);
    else if (auto* g = qobject_cast<QGroupBox*>(w))
        g->setTitle(t);
}

std::string CDialog::GetDlgItemText(UINT id) const
{
    QWidget* w = GetDlgItem(id);
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text().toStdString();
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text().toStdString();
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text().toStdString();
    if (auto* g = qobject_cast<QGroupBox*>(w))
        return g->title().toStdString();
    // Reached for a missing control and for kinds without a text, so an empty result does not
    // prove that the control exists.
    return {};
}

UINT CDialog::SetTimer(UINT id, UINT ms)
{
    // A new number gets an empty slot that is filled below. A known one keeps its timer:
    // SetTimer(5, 100) and then SetTimer(5, 250) leave one timer, started again with 250.
    auto& timer = m_timers[id];
    if (!timer)
        timer = std::make_unique<CWndTimer>(nullptr, [this, id] { OnTimer(id); });
    timer->Start(ms);
    return id;
}

BOOL CDialog::KillTimer(UINT id)
{
    auto it = m_timers.find(id);
    if (it == m_timers.end())
        return FALSE;
    it->second->Stop();
    // Deletion is deferred because OnTimer may kill the very timer that is calling it.
    it->second.release()->deleteLater();
    m_timers.erase(it);
    return TRUE;
}

BOOL CDialog::HasTimer(UINT id) const
{
    auto it = m_timers.find(id);
    return it != m_timers.end() && it->second->IsRunning();
}
