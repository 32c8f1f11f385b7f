#include "errors/ReportError.h"

#include <new>

#include "errors/_kor_take_error.h"
#include "errors/_w32_error.h"

// The family's form of any exception, apart from the box so that code without windows (the
// folder installer) gives its errors the same words.

namespace dravik {

std::exception_ptr FamilyError(const std::exception_ptr& error)
{
    // Exception objects are made in the runtime's own emergency pool when the heap has
    // nothing left, so this works with the memory gone too.
    try {
        std::rethrow_exception(error);
    } catch (_kor_take_error&) {
        return error;
    } catch (const std::bad_alloc&) {
        return std::make_exception_ptr(_w32_error(W32_ERROR_NOT_ENOUGH_MEMORY));
    } catch (const std::exception& e) {
        try {
            return std::make_exception_ptr(_kor_take_error(0, std::string(), e.what()));
        } catch (const std::bad_alloc&) {
            // Its words could not be copied: the memory gone is the cause now.
            return std::make_exception_ptr(_w32_error(W32_ERROR_NOT_ENOUGH_MEMORY));
        }
    } catch (...) {
        return std::make_exception_ptr(_kor_take_error());
    }
}

void AddContextLine(const std::exception_ptr& error, const std::string& line)
{
    if (line.empty())
        return;
    try {
        std::rethrow_exception(error);
    } catch (_kor_take_error& e) {
        e.AddContextLine(line);
    } catch (...) {
    }
}

}  // namespace dravik
