#pragma once

#include <exception>
#include <string>

#include "Win32/CException.h"

// A failure that is none of the class library's kinds (an exception of the C++ library, of Qt
// or of another component), carried as one of them in its own words, so that a handler that
// reports the library's errors says what it was.
class CForeignException : public CException {
public:
    explicit CForeignException(std::string words);
    const char* GetRuntimeClassName() const override;
    bool GetErrorMessage(char* buf, unsigned max, unsigned* helpContext = nullptr) const override;

    // The library's error for the exception `error`, owned by the caller (through Delete): an
    // error of the library as it is, memory that ran out (std::bad_alloc) as the shared
    // out-of-memory error ("Out of memory."), another exception as a CForeignException in its
    // own words (what()), anything else as one saying "Unexpected error.".
    static CException* Of(const std::exception_ptr& error);

private:
    std::string m_words;
};
