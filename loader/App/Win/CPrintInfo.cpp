#include "CPrintInfo.h"

#include <QApplication>
#include <algorithm>
#include <QPainter>
#include <QPrinter>

#include "CPrintDlg.h"
#include "Win32/CDC.h"
#include "Win32/CResourceLibrary.h"
#include "Win32/CWinApp.h"

namespace {

constexpr UINT kFailedToStartPrint = 0xF10D;

}  // namespace

CPrintInfo::CPrintInfo(QPrinter* printer) : m_pPrinter(printer) {}

CPrintInfo::~CPrintInfo() = default;

void CPrintInfo::SetDialog(CPrintDlg* dialog) { m_pPD.reset(dialog); }

QPrinter* AfxGetPrinter()
{
    static QPrinter* printer = nullptr;
    if (!printer) {
        printer = new QPrinter(QPrinter::HighResolution);
        // Deleted with the application, before the platform's print support goes.
        QObject::connect(qApp, &QObject::destroyed, [] {
            delete printer;
            printer = nullptr;
        });
    }
    return printer;
}

BOOL DoPreparePrinting(CPrintInfo* pInfo)
{
    CPrintDlg* dlg = pInfo->GetDialog();
    if (pInfo->m_bDirect || !dlg)
        return TRUE;
    dlg->setMinMax(int(pInfo->GetMinPage()), int(pInfo->GetMaxPage()));
    if (dlg->DoModal() != 1)
        return FALSE;
    return TRUE;
}

BOOL AfxPrintView(CPrintableView* view, BOOL direct)
{
    QPrinter* printer = AfxGetPrinter();
    CPrintInfo info(printer);
    info.m_bDirect = direct;
    if (!view->OnPreparePrinting(&info))
        return FALSE;
    // The pages: the range the user typed, or the job's whole range.
    UINT from = info.GetMinPage(), to = info.GetMaxPage();
    if (!direct && printer->printRange() == QPrinter::PageRange && printer->fromPage() > 0) {
        from = std::max<UINT>(from, UINT(printer->fromPage()));
        to = std::min<UINT>(to, UINT(printer->toPage() > 0 ? printer->toPage() : int(to)));
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QPainter painter;
    if (!painter.begin(printer)) {
        QApplication::restoreOverrideCursor();
        AfxMessageBox(AfxLoadString(kFailedToStartPrint), MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    CDC dc(&painter);
    view->OnBeginPrinting(&dc, &info);
    bool first = true;
    for (info.m_nCurPage = from; info.m_nCurPage <= to; ++info.m_nCurPage) {
        view->OnPrepareDC(&dc, &info);
        if (!info.m_bContinuePrinting)
            break;
        if (!first && !printer->newPage())
            break;
        first = false;
        info.m_rectDraw = QRect(0, 0, printer->width(), printer->height());
        painter.save();
        view->OnPrint(&dc, &info);
        painter.restore();
    }
    view->OnEndPrinting(&dc, &info);
    painter.end();
    QApplication::restoreOverrideCursor();
    return TRUE;
}
