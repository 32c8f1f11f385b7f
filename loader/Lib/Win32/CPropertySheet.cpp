/*
 * Shows a set of pages as a modal tabbed dialog. Pages are added first; DoModal then creates the
 * buttons and tabs and enters the event loop, and a page is built when its tab is first shown.
 * Cancel, and OK once the built pages accept their values, notify those pages and end the dialog
 * with 2 or 1.
 */
#include "Win32/CPropertySheet.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "Win32/CPropertyPage.h"
#include "Win32/CResourceLibrary.h"

CPropertySheet::CPropertySheet(UINT captionId, QWidget* parent, const char* className,
                               UINT selectPage)
    : QDialog(parent), m_nSelectPage(selectPage), m_tabs(new QTabWidget(this))
{
    setObjectName(QString::fromLatin1(className));
    m_tabs->setObjectName("12320");  // the sheet's tab control
    setWindowTitle(QString::fromStdString(AfxLoadString(captionId)));
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int i) { ShowPage(i); });
}

void CPropertySheet::AddPage(CPropertyPage* page)
{
    m_pages.push_back(page);
}

void CPropertySheet::ShowPage(int index)
{
    // An empty sheet asks for page 0, and the tab control signals -1 when it has no current tab;
    // both are ignored here.
    if (index >= 0 && index < static_cast<int>(m_pages.size()))
        m_pages[index]->EnsureCreated();
}

int CPropertySheet::DoModal()
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton(tr("OK"), this);
    ok->setObjectName("1");
    ok->setDefault(true);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName("2");
    cancel->setAutoDefault(false);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    if (!(m_psh.dwFlags & PSH_NOAPPLYNOW)) {
        auto* apply = new QPushButton(tr("&Apply"), this);
        apply->setObjectName("12321");
        apply->setEnabled(false);
        buttons->addWidget(apply);
    }
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    {
        // The first tab added becomes current and would signal it, building page 0 even when the
        // sheet opens on another page.
        const QSignalBlocker block(m_tabs);
        for (CPropertyPage* page : m_pages)
            m_tabs->addTab(page, page->TabCaption());
    }
    const int first = m_nSelectPage < m_pages.size() ? static_cast<int>(m_nSelectPage) : 0;
    m_tabs->setCurrentIndex(first);
    // Called directly because setCurrentIndex emits nothing when page 0 is already current.
    ShowPage(first);
    return exec();
}

void CPropertySheet::DestroyPages()
{
    for (CPropertyPage* page : m_pages)
        if (page->IsPageCreated())
            page->OnDestroy();
}

void CPropertySheet::OnOK()
{
    // The first page that refuses its values keeps the sheet open, though pages before it have
    // already taken theirs.
    for (CPropertyPage* page : m_pages)
        if (page->IsPageCreated() && !page->UpdateData(TRUE))
            return;
    DestroyPages();
    done(1);
}

void CPropertySheet::OnCancel()
{
    DestroyPages();
    done(2);
}
