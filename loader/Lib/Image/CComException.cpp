/*
 * Keeps an error's two numbers, its text and its source position, and turns them into one line of
 * text on request. The mapping between code and subcode is virtual, so CompleteCodes works with
 * whatever tables a subclass supplies.
 */
#include "Image/CComException.h"

#include <cstdio>
#include <vector>

CComException::CComException(int code, int subcode, const char* message, const char* file, int line)
    : m_nCode(code),
      m_nSubCode(subcode),
      m_strMessage(message ? message : ""),
      m_strFile(file ? file : ""),
      m_nLine(line)
{
}

const char* CComException::GetRuntimeClassName() const { return "CComException"; }

bool CComException::GetErrorMessage(char* buf, unsigned max, unsigned* helpContext) const
{
    if (helpContext)
        *helpContext = 0;
    if (!buf || max == 0)
        return false;
    const char* format = "FILE=%s LINE=%ld ERR=%ld/%ld MSG=%s\n";
    const int n = std::snprintf(nullptr, 0, format, m_strFile.c_str(), static_cast<long>(m_nLine),
                                static_cast<long>(m_nCode), static_cast<long>(m_nSubCode), m_strMessage.c_str());
    // The first snprintf only measures, and its length leaves out the closing zero, hence the
    // extra byte. A negative result gives a one-byte buffer.
    std::vector<char> text(static_cast<size_t>(n > 0 ? n : 0) + 1);
    std::snprintf(text.data(), text.size(), format, m_strFile.c_str(), static_cast<long>(m_nLine),
                  static_cast<long>(m_nCode), static_cast<long>(m_nSubCode), m_strMessage.c_str());
    CopyErrorText(text.data(), buf, max);
    return true;
}

int CComException::GetCode() const { return m_nCode; }
int CComException::GetSubCode() const { return m_nSubCode; }
void CComException::SetCode(int code) { m_nCode = code; }
void CComException::SetSubCode(int subcode) { m_nSubCode = subcode; }
int CComException::CodeFromSubCode(int) const { return -1; }
int CComException::SubCodeFromCode(int) const { return -1; }

// The subcode lookup comes second so that it sees a code just filled in. The constructor does not
// call this, since virtual calls there would reach only this class's mappings, which answer -1.
void CComException::CompleteCodes()
{
    if (m_nCode == -1)
        m_nCode = CodeFromSubCode(m_nSubCode);
    if (m_nSubCode == -1)
        m_nSubCode = SubCodeFromCode(m_nCode);
}
