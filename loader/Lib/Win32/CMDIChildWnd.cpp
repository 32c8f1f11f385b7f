/*
 * Ties a view, its document and a Qt subwindow together for one document window. LoadFrame puts
 * the window hidden into the main frame, SetView adds the view, and InitialUpdateFrame updates,
 * titles and shows it. Every close ends in closeEvent, which may ask to save, detaches the view
 * and can delete the document. m_bDestroying tells it that no question is wanted.
 */
#include "Win32/CMDIChildWnd.h"

#include <QCloseEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QVBoxLayout>

#include "Win32/CDocument.h"
#include "Win32/CMDIFrameWnd.h"
#include "Win32/CResourceLibrary.h"
#include "Win32/CView.h"
#include "Win32/CWinApp.h"

CMDIChildWnd::CMDIChildWnd()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

CMDIChildWnd::~CMDIChildWnd()
{
    // The view is a child widget that Qt deletes after this body, so it can still be detached from
    // its document here.
    if (m_pView)
        m_pView->SetDocument(nullptr);
}

BOOL CMDIChildWnd::LoadFrame(UINT resId, CDocument*)
{
    CWinApp* app = AfxGetApp();
    auto* main = app ? dynamic_cast<CMDIFrameWnd*>(app->m_pMainWnd) : nullptr;
    if (!main)
        return FALSE;
    m_nResId = resId;
    m_pSubWindow = main->MDIClient()->addSubWindow(this);
    m_pSubWindow->setObjectName(objectName());
    // A window that asks for no size and place gets the convention's: most of the client
    // area, on the next step of the cascade (a frame may still place or size itself).
    if (main->MDIClient()->isVisible()) {
        m_pSubWindow->resize(main->DefaultChildSize());
        m_pSubWindow->move(main->NextCascadePosition());
    }
    if (const CResourceLibrary* lib = AfxGetResourceLibrary())
        m_pSubWindow->setWindowIcon(QIcon(QPixmap::fromImage(lib->LoadIconImage(resId, 16))));
    // Stays hidden until ActivateFrame, so the view's first update comes before the window
    // appears.
    m_pSubWindow->hide();
    return TRUE;
}

void CMDIChildWnd::SetView(CView* view)
{
    m_pView = view;
    view->setParent(this);
    layout()->addWidget(view);
}

CDocument* CMDIChildWnd::GetActiveDocument() const { return m_pView ? m_pView->GetDocument() : nullptr; }

void CMDIChildWnd::InitialUpdateFrame(CDocument*, BOOL makeVisible)
{
    if (m_pView)
        m_pView->OnInitialUpdate();
    OnUpdateFrameTitle();
    if (makeVisible)
        ActivateFrame();
}

void CMDIChildWnd::OnUpdateFrameTitle()
{
    const CDocument* doc = GetActiveDocument();
    const QString title = QString::fromStdString(doc ? doc->GetTitle() : std::string());
    setWindowTitle(title);
    if (m_pSubWindow)
        m_pSubWindow->setWindowTitle(title);
}

void CMDIChildWnd::ActivateFrame()
{
    if (!m_pSubWindow)
        return;
    m_pSubWindow->show();
    if (QMdiArea* area = m_pSubWindow->mdiArea())
        area->setActiveSubWindow(m_pSubWindow);
    // The frame follows at once, also while the main window itself is not the active one.
    if (CWinApp* app = AfxGetApp())
        if (auto* main = dynamic_cast<CMDIFrameWnd*>(app->m_pMainWnd))
            main->OnChildActivated(this);
}

void CMDIChildWnd::DestroyFrame()
{
    // Must be set before close(), or closeEvent would ask about saving.
    m_bDestroying = true;
    if (m_pSubWindow) {
        m_pSubWindow->close();  // closes this window first (closeEvent), then goes
        return;
    }
    close();
}

void CMDIChildWnd::closeEvent(QCloseEvent* event)
{
    CDocument* doc = GetActiveDocument();
    // Only the document's last window asks; with two views open, closing one leaves the document
    // in the other. A refused save keeps the window open.
    if (!m_bDestroying && doc && doc->Views().size() == 1 && !doc->SaveModified()) {
        event->ignore();
        return;
    }
    m_bDestroying = true;
    if (m_pView && doc) {
        // doc was fetched beforehand because GetActiveDocument goes through the view and finds
        // nothing after this. Detaching also empties the view list that the next test reads.
        m_pView->SetDocument(nullptr);
        if (doc->Views().empty() && doc->m_bAutoDelete)
            delete doc;
    }
    event->accept();
    // Without a subwindow the window removes itself, deferred because its own event handler is
    // still running.
    if (!m_pSubWindow)
        deleteLater();
}

BOOL CMDIChildWnd::OnCmdMsg(UINT id, int code, CCmdUI* ui)
{
    if (m_pView && m_pView->OnCmdMsg(id, code, ui))
        return TRUE;
    return CCmdTarget::OnCmdMsg(id, code, ui);
}

BOOL CMDIChildWnd::HasCommandHandler(UINT id) const
{
    return (m_pView && m_pView->HasCommandHandler(id)) || CCmdTarget::HasCommandHandler(id);
}
