/*
 * Turns an error object into text and hands it to the user. ReportError asks Describe, which calls
 * the virtual GetErrorMessage, and passes the text to the one handler shared by all errors, or to
 * standard error when none is set.
 */
#include "Win32/CException.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {
CException::ReportHandler& Handler()
{
    // Built on first use, so it is ready even for errors raised during static initialization.
    static CException::ReportHandler handler;
    return handler;
}
}

CException::CException(bool autoDelete) : m_bAutoDelete(autoDelete) {}

CException::~CException() = default;

const char* CException::GetRuntimeClassName() const { return "CException"; }

bool CException::GetErrorMessage(char* buf, unsigned max, unsigned* /*helpContext*/) const
{
    if (buf && max > 0)
        buf[0] = '\0';
    return false;
}

int CException::ReportError(unsigned type, const char* fallbackText) const
{
    std::string text = Describe();
    if (text.empty())
        text = fallbackText ? fallbackText : "No description is available for this error.";
    if (Handler())
        return Handler()(text, type);
    std::fprintf(stderr, "%s%s", text.c_str(), (!text.empty() && text.back() == '\n') ? "" : "\n");
    return 1;
}

void CException::Delete()
{
    // An error with static storage must be made with autoDelete false, or this would delete memory
    // that new never gave.
    if (m_bAutoDelete)
        delete this;
}

std::string CException::Describe() const
{
    std::vector<char> buf(4096);
    if (!GetErrorMessage(buf.data(), static_cast<unsigned>(buf.size()), nullptr))
        return {};
    return std::string(buf.data());
}

void CException::SetReportHandler(ReportHandler handler) { Handler() = std::move(handler); }

void CopyErrorText(const std::string& text, char* buf, unsigned max)
{
    if (!buf || max == 0)
        return;
    size_t n = text.size();
    if (n > max - 1) {
        // Leaves room for the final zero. For "aé" (61 C3 A9) and max 3, n starts at 2, where A9
        // is a continuation byte, so it drops to 1 and "a" is copied.
        n = max - 1;
        // Step back over UTF-8 continuation bytes so that no character is cut in two.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    }
    std::memcpy(buf, text.data(), n);
    buf[n] = '\0';
}
