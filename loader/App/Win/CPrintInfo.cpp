#include "CPrintInfo.h"

#include <QApplication>
#include <algorithm>
#include <cerrno>
#include <new>
#include <memory>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>

#include "CPrintDlg.h"
#include "CPrintFile.h"
#include "ErrorReport.h"
#include "Image/CImageException.h"
#include "Win32/CDC.h"
#include "Win32/CException.h"
#include "Win32/CMemoryException.h"
#include "Win32/CUserException.h"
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

// Qt drops an image it cannot allocate with a warning and draws nothing ("QImage: out of
// memory, returning null image"): while a job runs such a warning fails the job, which then
// says "Out of memory." in its own words instead.
bool g_qtOutOfMemory = false;
QtMessageHandler g_jobPreviousHandler = nullptr;

void WatchForQtOutOfMemory(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtWarningMsg && text.contains(QLatin1String("out of memory"), Qt::CaseInsensitive)) {
        g_qtOutOfMemory = true;
        return;
    }
    if (g_jobPreviousHandler)
        g_jobPreviousHandler(type, context, text);
}

class QtOutOfMemoryWatch {
public:
    QtOutOfMemoryWatch()
    {
        g_qtOutOfMemory = false;
        g_jobPreviousHandler = qInstallMessageHandler(WatchForQtOutOfMemory);
    }
    ~QtOutOfMemoryWatch()
    {
        qInstallMessageHandler(g_jobPreviousHandler);
        g_jobPreviousHandler = nullptr;
    }
    QtOutOfMemoryWatch(const QtOutOfMemoryWatch&) = delete;
    QtOutOfMemoryWatch& operator=(const QtOutOfMemoryWatch&) = delete;
    bool Seen() const { return g_qtOutOfMemory; }
};

// Why the pages could not be made, once they have ended: an error of the library's kinds.
struct JobFailure {
    bool failed = false;
    bool outOfMemory = false;
    bool told = false;                 // said already (a picture that could not be loaded)
    CImageException* image = nullptr;  // owned; an image error with its own message
    CException* other = nullptr;       // owned (deleted through Delete); another error
    std::string words;                 // a failure of no error kind of the library, in its own words
};

void ReportJobFailure(JobFailure& failure)
{
    if (failure.told) {
        // said already
    } else if (failure.image) {
        ReportImageError(*failure.image);
        failure.image->Delete();
    } else if (failure.other) {
        failure.other->ReportError(MB_OK | MB_ICONEXCLAMATION);
        failure.other->Delete();
    } else if (!failure.words.empty()) {
        AfxMessageBox(failure.words, MB_OK | MB_ICONEXCLAMATION);
    } else {
        CMemoryException::Shared()->ReportError(MB_OK | MB_ICONEXCLAMATION);
    }
    failure = JobFailure{};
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

void AfxThrowDrawFailure()
{
    if (GetLastError() == ERROR_NOT_ENOUGH_MEMORY)
        AfxThrowMemoryException();
    ThrowImageException(ImageParamErr);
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
            if (const std::string said = CPrintFile::FailureMessage(opened, path); said.empty())
                CMemoryException::Shared()->ReportError(MB_OK | MB_ICONEXCLAMATION);
            else
                AfxMessageBox(said, MB_OK | MB_ICONEXCLAMATION);
            return FALSE;
        }
        pdf = PdfWriterLike(*printer, &file);
        device = pdf.get();
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QtOutOfMemoryWatch qtMemory;
    QPainter painter;
    if (!BeginQuietly(painter, device)) {
        QApplication::restoreOverrideCursor();
        file.Abandon();
        AfxMessageBox(AfxLoadString(kFailedToStartPrint), MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    // The pages. A picture that could not be drawn whole (a band, or a copy the device makes of
    // one, that could not be had) or any error of a page ends the job: nothing of it is
    // printed, a file printed into keeps what stood at its name.
    JobFailure failure;
    {
        CDC dc(&painter);
        bool begun = false;
        try {
            view->OnBeginPrinting(&dc, &info);
            begun = true;
            bool first = true;
            for (info.m_nCurPage = from; info.m_nCurPage <= to && !qtMemory.Seen(); ++info.m_nCurPage) {
                view->OnPrepareDC(&dc, &info);
                if (!info.m_bContinuePrinting)
                    break;
                if (!first && !device->newPage())
                    break;
                first = false;
                info.m_rectDraw = QRect(0, 0, device->width(), device->height());
                painter.save();
                try {
                    view->OnPrint(&dc, &info);
                } catch (...) {
                    painter.restore();
                    throw;
                }
                painter.restore();
            }
        } catch (CUserException* e) {
            failure.failed = true;  // the user was told already
            failure.told = true;
            e->Delete();
        } catch (CImageException* e) {
            failure.failed = true;
            failure.image = e;
        } catch (CMemoryException* e) {
            failure.failed = true;
            failure.outOfMemory = true;
            e->Delete();
        } catch (CException* e) {
            failure.failed = true;
            failure.other = e;
        } catch (const std::bad_alloc&) {
            failure.failed = true;
            failure.outOfMemory = true;
        } catch (const std::exception& e) {
            // Any other failure of a page ends the job as well (a printer's job is dropped, a
            // file keeps what stood at its name) and is said in its own words.
            failure.failed = true;
            failure.words = *e.what() ? e.what() : "The pages could not be made.";
        }
        if (begun) {
            try {
                view->OnEndPrinting(&dc, &info);
            } catch (CException* e) {
                // Said in its own report (the picture's code, memory, its own words) unless a
                // page's failure is said already or the user was told.
                if (failure.failed) {
                    e->Delete();
                } else if (dynamic_cast<CUserException*>(e)) {
                    failure.told = true;
                    e->Delete();
                } else if (dynamic_cast<CMemoryException*>(e)) {
                    failure.outOfMemory = true;
                    e->Delete();
                } else if (auto* image = dynamic_cast<CImageException*>(e)) {
                    failure.image = image;
                } else {
                    failure.other = e;
                }
                failure.failed = true;
            } catch (const std::bad_alloc&) {
                failure.failed = true;
                failure.outOfMemory = true;
            } catch (const std::exception& e) {
                if (!failure.failed)
                    failure.words = *e.what() ? e.what() : "The pages could not be made.";
                failure.failed = true;
            }
        }
    }
    if (failure.failed && device == printer)
        printer->abort();  // a printer's job is dropped rather than sent in part
    painter.end();
    QApplication::restoreOverrideCursor();
    if (!failure.failed && qtMemory.Seen()) {
        failure.failed = true;
        failure.outOfMemory = true;
    }
    if (failure.failed) {
        pdf.reset();
        file.Abandon();
        ReportJobFailure(failure);
        return FALSE;
    }
    if (pdf) {
        // Qt's PDF engine does not report a failed write: the file's own account decides.
        pdf.reset();
        const zel::files::FileWriteResult written = file.Finish();
        if (!written.ok()) {
            if (const std::string said = file.Message(written, path); said.empty())
                CMemoryException::Shared()->ReportError(MB_OK | MB_ICONEXCLAMATION);
            else
                AfxMessageBox(said, MB_OK | MB_ICONEXCLAMATION);
            return FALSE;
        }
    }
    return TRUE;
}
