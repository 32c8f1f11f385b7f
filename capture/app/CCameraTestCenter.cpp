/*
 * Puts the report page and the exposure page on two tabs over the same camera and view, with OK,
 * Cancel and Apply below. The report page acts on its own button; only the exposure page has
 * changes to apply, so OK and Apply ask it alone.
 */
#include "app/CCameraTestCenter.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/CCamTest.h"
#include "app/CTestExposure.h"

namespace dravik {

CCameraTestCenter::CCameraTestCenter(CCamera* camera, ICameraToolView* view, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CCameraTestCenter"));
    setWindowTitle(QStringLiteral("Camera Test Center"));
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("tabs"));
    m_camTest = new CCamTest(camera, view, m_tabs);
    m_exposure = new CTestExposure(camera, view, m_tabs);
    m_tabs->addTab(m_camTest, m_camTest->windowTitle());
    m_tabs->addTab(m_exposure, m_exposure->windowTitle());
    auto* buttons = new QDialogButtonBox(this);
    auto* ok = buttons->addButton(QDialogButtonBox::Ok);
    ok->setObjectName(QStringLiteral("1"));
    auto* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName(QStringLiteral("2"));
    auto* apply = buttons->addButton(QDialogButtonBox::Apply);
    apply->setObjectName(QStringLiteral("12321"));
    connect(ok, &QPushButton::clicked, this, &CCameraTestCenter::accept);
    connect(cancel, &QPushButton::clicked, this, &CCameraTestCenter::reject);
    // Apply leaves the sheet open whatever OnApply() returns, and does nothing for an unchanged
    // page.
    connect(apply, &QPushButton::clicked, this, [this] {
        if (m_exposure->IsModified()) m_exposure->OnApply();
    });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs, 1);
    layout->addWidget(buttons);
}

void CCameraTestCenter::accept() {
    // When the page refuses its values, the sheet stays open so that they can be corrected. An
    // unchanged page is not sent to the camera at all.
    if (m_exposure->IsModified() && !m_exposure->OnApply()) return;
    QDialog::accept();
}

}  // namespace dravik
