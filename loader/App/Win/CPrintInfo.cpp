#include "CPrintInfo.h"

#include <QApplication>
#include <algorithm>
#include <memory>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>

#include "CPrintDlg.h"
#include "CPrintFile.h"
#include "Win32/CDC.h"
#include "Win32/CResourceLibrary.h"
#include "Win32/CWinApp.h"

namespace {

constexpr UINT kFailedToStartPrint = 0xF10D;

// Qt's own warning when a painter cannot begin (no printer, a printer that refuses the job):
// the program says so itself in its own words, once.
QtMessageHandler g_previousHandler = nullptr;

void DropPainterBeginWarning(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtWarningMsg && text.startsWith(QLatin1String("QPainter::begin")))
        return;
    if (g_previousHandler)
        g_previousHandler(type, context, text);
}

bool BeginQuietly(QPainter& painter, QPaintDevice* device)
{
    g_previousHandler = qInstallMessageHandler(DropPainterBeginWarning);
    const bool begun = painter.begin(device);
    qInstallMessageHandler(g_previousHandler);
    g_previousHandler = nullptr;
    return begun;
}

// A PDF writer with the printer's page, resolution and document settings, for a print into
// a file.
std::unique_ptr<QPdfWriter> PdfWriterLike(const QPrinter& printer, QIODevice* file)
{
    auto pdf = std::make_unique<QPdfWriter>(file);
    pdf->setPdfVersion(printer.pdfVersion());
    pdf->setResolution(printer.resolution());
    pdf->setPageLayout(printer.pageLayout());
    pdf->setTitle(printer.docName());
    pdf->setCreator(printer.creator());
    return pdf;
}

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

BOOL AfxPrintView(CPrintableView* view, BOOL direct, BOOL commandLine)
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
    // A print into a file (the command line's PDF, the dialog's Print to file) goes through the
    // whole-file writer: Qt's PDF writer paints into it, and the file takes its name only when
    // complete. Such a file may be a pipe or a printer's device; a name of the program's own
    // descriptors only on the command line.
    QPagedPaintDevice* device = printer;
    CPrintFile file;
    std::unique_ptr<QPdfWriter> pdf;
    const std::string path = printer->outputFileName().toStdString();
    if (printer->outputFormat() == QPrinter::PdfFormat && !path.empty()) {
        zel::files::WriteOptions options;
        options.toPipeOrDevice = true;
        options.toCallerDescriptor = commandLine != FALSE;
        const zel::files::FileWriteResult opened = file.Open(path, options);
        if (!opened.ok()) {
            AfxMessageBox(opened.message(path), MB_OK | MB_ICONEXCLAMATION);
            return FALSE;
        }
        pdf = PdfWriterLike(*printer, &file);
        device = pdf.get();
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QPainter painter;
    if (!BeginQuietly(painter, device)) {
        QApplication::restoreOverrideCursor();
        file.Abandon();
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
        if (!first && !device->newPage())
            break;
        first = false;
        info.m_rectDraw = QRect(0, 0, device->width(), device->height());
        painter.save();
        view->OnPrint(&dc, &info);
        painter.restore();
    }
    view->OnEndPrinting(&dc, &info);
    painter.end();
    QApplication::restoreOverrideCursor();
    if (pdf) {
        // Qt's PDF engine does not report a failed write: the file's own account decides.
        pdf.reset();
        const zel::files::FileWriteResult written = file.Finish();
        if (!written.ok()) {
            AfxMessageBox(written.message(path), MB_OK | MB_ICONEXCLAMATION);
            return FALSE;
        }
    }
    return TRUE;
}
