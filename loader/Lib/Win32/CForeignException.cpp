/*
 * Converts whatever exception is in flight into a CException pointer, so that handlers need to
 * know one error type. Of rethrows the stored exception to find its type; the words it copies are
 * what GetErrorMessage later returns.
 */
#include "Win32/CForeignException.h"

#include <new>
#include <utility>

#include "Win32/CMemoryException.h"

CForeignException::CForeignException(std::string words) : m_words(std::move(words)) {}

const char* CForeignException::GetRuntimeClassName() const { return "CForeignException"; }

bool CForeignException::GetErrorMessage(char* buf, unsigned max, unsigned* helpContext) const
{
    if (helpContext)
        *helpContext = 0;
    if (!buf || max == 0)
        return false;
    CopyErrorText(m_words, buf, max);
    return true;
}

CException* CForeignException::Of(const std::exception_ptr& error)
{
    try {
        // The outer try catches a bad_alloc raised by the handlers below while they build the new
        // object.
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (CException* e) {
            return e;
        } catch (const std::bad_alloc&) {
            return CMemoryException::Shared();
        } catch (const std::exception& e) {
            const char* words = e.what();
            return new CForeignException(words && *words ? words : "Unexpected error.");
        } catch (...) {
        }
        // Reached for a null exception_ptr and for types without a handler above.
        return new CForeignException("Unexpected error.");
    } catch (const std::bad_alloc&) {
        // Not even its words could be kept: the memory gone is the cause now.
        return CMemoryException::Shared();
    }
}
