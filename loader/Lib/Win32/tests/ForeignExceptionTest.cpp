#include "Win32/CException.h"
#include "Win32/CFileException.h"
#include "Win32/CForeignException.h"
#include "Win32/CMemoryException.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

namespace {

std::exception_ptr Caught(const std::function<void()>& raise)
{
    try {
        raise();
    } catch (...) {
        return std::current_exception();
    }
    return {};
}

// The library's error for any exception a handler meets: memory that ran out as the shared
// out-of-memory error, another exception in its own words, one of no exception class as
// "Unexpected error.", and an error of the library as the very object raised.
TEST(ForeignException, EveryExceptionBecomesTheLibrarysErrorThatNamesIt)
{
    struct Row {
        const char* label;
        std::function<void()> raise;
        const char* kind;
        std::string words;
    };
    const Row rows[] = {
        {"memory", [] { throw std::bad_alloc(); }, "CMemoryException", "Out of memory."},
        {"an array too long", [] { throw std::bad_array_new_length(); }, "CMemoryException", "Out of memory."},
        {"another exception", [] { throw std::runtime_error("the port list is gone"); }, "CForeignException",
         "the port list is gone"},
        {"an exception without words", [] { throw std::runtime_error(""); }, "CForeignException",
         "Unexpected error."},
        {"no exception class", [] { throw 42; }, "CForeignException", "Unexpected error."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        CExceptionHolder held(CForeignException::Of(Caught(row.raise)));
        ASSERT_NE(held, nullptr);
        EXPECT_STREQ(held->GetRuntimeClassName(), row.kind);
        EXPECT_EQ(held->Describe(), row.words);
    }
    EXPECT_EQ(CForeignException::Of(Caught([] { throw std::bad_alloc(); })), CMemoryException::Shared());

    // An error of the library stays itself (and its owner deletes it).
    auto* own = new CFileException(CFileException::fileNotFound, -1, "a.jpg");
    CExceptionHolder same(CForeignException::Of(Caught([own] { throw static_cast<CException*>(own); })));
    EXPECT_EQ(same.get(), own);
}

}  // namespace
