#pragma once

#include <functional>
#include <memory>
#include <string>

// Base of every error object of the picture loader. Errors are created with `new`, thrown as
// pointers and deleted by the handler that catches them and does not pass them on, through
// Delete() (which leaves shared, statically allocated errors alone).
class CException {
public:
    explicit CException(bool autoDelete = true);
    virtual ~CException();

    CException(const CException&) = default;
    CException& operator=(const CException&) = default;

    // Name of the most derived class, e.g. "CFileException".
    virtual const char* GetRuntimeClassName() const;

    // Copies a one-line description into buf (at most max - 1 bytes, cut at a character
    // boundary, then a terminating zero). The base has no description: it empties buf and
    // returns false.
    virtual bool GetErrorMessage(char* buf, unsigned max, unsigned* helpContext = nullptr) const;

    // Shows the error to the user through the installed reporter (standard error by default).
    // fallbackText is shown when the error has no description of its own.
    virtual int ReportError(unsigned type = 0, const char* fallbackText = nullptr) const;

    // Deletes the object when it was allocated for this one throw.
    void Delete();

    // The description as a string (GetErrorMessage with a large buffer); empty when none.
    std::string Describe() const;

    bool m_bAutoDelete;

    // The function that ReportError hands its text to; the application installs one that
    // shows a message box. An empty function restores the default (standard error).
    using ReportHandler = std::function<int(const std::string& text, unsigned type)>;
    static void SetReportHandler(ReportHandler handler);
};

// Copies text into buf as GetErrorMessage does: at most max - 1 bytes, never splitting a
// UTF-8 character, always terminated when max > 0.
void CopyErrorText(const std::string& text, char* buf, unsigned max);

// Owns a caught error and deletes it (through Delete) when it goes out of scope:
//   catch (CException* e) { CExceptionHolder hold(e); ... }
struct CExceptionDeleter {
    void operator()(CException* e) const
    {
        if (e)
            e->Delete();
    }
};
using CExceptionHolder = std::unique_ptr<CException, CExceptionDeleter>;
