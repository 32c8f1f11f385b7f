#pragma once

#include <QWidget>

#include "Win32/CCmdTarget.h"

class CDocument;
class CView;
class QMdiSubWindow;

// A document window inside the multiple-document frame: it holds one view, carries its
// document's title and its template's menu number, and routes commands view -> document ->
// itself. Closing the window asks the document to save its changes first.
class CMDIChildWnd : public QWidget, public CCmdTarget {
public:
    CMDIChildWnd();
    ~CMDIChildWnd() override;

    // Places the window in the main frame's client area with the resource's menu and icon.
    virtual BOOL LoadFrame(UINT resId, CDocument* doc);
    void SetView(CView* view);
    CView* GetActiveView() const { return m_pView; }
    CDocument* GetActiveDocument() const;
    UINT MenuResource() const { return m_nResId; }
    QMdiSubWindow* SubWindow() const { return m_pSubWindow; }
    // Shows (or keeps hidden) and runs the view's first update.
    void InitialUpdateFrame(CDocument* doc, BOOL makeVisible);
    // The caption from the document's title.
    void OnUpdateFrameTitle();
    void ActivateFrame();
    // Closes the window without asking (the document was asked already or is going).
    void DestroyFrame();

    BOOL OnCmdMsg(UINT id, int code, CCmdUI* ui) override;
    BOOL HasCommandHandler(UINT id) const override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    UINT m_nResId = 0;
    CView* m_pView = nullptr;
    QMdiSubWindow* m_pSubWindow = nullptr;
    bool m_bDestroying = false;
};
