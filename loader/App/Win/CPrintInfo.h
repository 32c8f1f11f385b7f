#pragma once

#include <QRect>
#include <memory>

#include "Win32/AfxDefs.h"

class CDC;
class CPrintDlg;
class QPrinter;

// One print job: its dialog, its page range, the page being printed and its drawing
// rectangle in device pixels.
class CPrintInfo {
public:
    explicit CPrintInfo(QPrinter* printer);
    ~CPrintInfo();

    // Replaces the job's dialog (the job owns it).
    void SetDialog(CPrintDlg* dialog);
    CPrintDlg* GetDialog() const { return m_pPD.get(); }
    void SetMinPage(UINT page) { m_nMinPage = page; }
    void SetMaxPage(UINT page) { m_nMaxPage = page; }
    UINT GetMinPage() const { return m_nMinPage; }
    UINT GetMaxPage() const { return m_nMaxPage; }

    QPrinter* m_pPrinter = nullptr;
    BOOL m_bDirect = FALSE;          // no dialog: the printer as it is set up
    BOOL m_bContinuePrinting = TRUE;
    UINT m_nCurPage = 1;
    QRect m_rectDraw;                // the page's printable area in device pixels

private:
    std::unique_ptr<CPrintDlg> m_pPD;
    UINT m_nMinPage = 1;
    UINT m_nMaxPage = 0xFFFF;
};

// A view that prints: the steps of the print command.
class CPrintableView {
public:
    virtual ~CPrintableView() = default;
    // Installs the job's dialog and runs DoPreparePrinting; FALSE cancels the job.
    virtual BOOL OnPreparePrinting(CPrintInfo* pInfo) = 0;
    virtual void OnBeginPrinting(CDC*, CPrintInfo*) {}
    // Before each page; may end the job by clearing m_bContinuePrinting.
    virtual void OnPrepareDC(CDC*, CPrintInfo*) {}
    virtual void OnPrint(CDC* pDC, CPrintInfo* pInfo) = 0;
    virtual void OnEndPrinting(CDC*, CPrintInfo*) {}
};

// The program's printer (its page setup is kept for the run). Tests point it at a PDF file.
QPrinter* AfxGetPrinter();

// Ends a page whose picture could not be drawn (`CQLImage::Draw` answered FALSE): a band that
// could not be made throws the memory exception, anything else the image library's
// parameter error. The print command reports it and prints nothing.
[[noreturn]] void AfxThrowDrawFailure();

// Runs the job's dialog (not for a direct job); the printer then holds the user's choices.
BOOL DoPreparePrinting(CPrintInfo* pInfo);

// The print command of a view: prepare (the dialog), then pages from the first of the range
// while the view lets the job go on, each on the whole printable area; FALSE when the job was
// cancelled, the printer could not be started or the file printed into could not be written
// (reported: "'<path>' cannot be written: <reason>."; what stood at the name stays as it was),
// or a page could not be made whole (a picture that could not be drawn, an error of the view,
// memory that ran out inside Qt: reported as "Out of memory." or the error's own message,
// and a file printed into is left as it was).
// A print into a file goes through the whole-file writer; `commandLine` (a job of the command
// line) lets the file's name be one of the descriptors the program's caller handed it.
BOOL AfxPrintView(CPrintableView* view, BOOL direct = FALSE, BOOL commandLine = FALSE);
