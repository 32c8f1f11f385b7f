#pragma once

#include <QWidget>

#include "Win32/CCmdTarget.h"

class CDC;
class CDocument;
class CMDIChildWnd;

// A view of the class library: a widget showing its document, drawn through OnDraw with a
// device context. Commands reach the view first, then its document.
class CView : public QWidget, public CCmdTarget {
public:
    CView();
    ~CView() override;

    CDocument* GetDocument() const { return m_pDocument; }
    void SetDocument(CDocument* doc);
    CMDIChildWnd* GetParentFrame() const;

    virtual void OnInitialUpdate();
    virtual void OnUpdate(CView* sender, long hint, void* object);
    virtual void OnDraw(CDC* dc);

    BOOL OnCmdMsg(UINT id, int code, CCmdUI* ui) override;
    BOOL HasCommandHandler(UINT id) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CDocument* m_pDocument = nullptr;
};
