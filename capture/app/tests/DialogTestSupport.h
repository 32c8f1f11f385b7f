#pragma once
// What the camera tool dialogs' tests share: a dialog's control found by its name, and the
// failures of no kind of the program's errors a camera call can meet, with the box Dravik shows
// for each.
#include <gtest/gtest.h>

#include <QString>
#include <QWidget>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace dravik::testing {

// The control of w named id, of type T; where there is none, a failure of the test and null.
template <class T>
T* Child(QWidget& w, const char* id) {
    auto* c = w.findChild<T*>(QString::fromLatin1(id));
    EXPECT_NE(c, nullptr) << id;
    return c;
}

// A failure of no kind of the program's errors and the box that names it: memory that ran out
// as not enough memory (8), another exception as the unknown error in its own words, anything
// else as the bare unknown error.
struct ForeignFailure {
    const char* label;
    std::function<void()> raise;
    std::string box;
};

inline const std::vector<ForeignFailure>& ForeignFailures() {
    static const std::vector<ForeignFailure> failures = {
        {"memory", [] { throw std::bad_alloc(); },
         "Error: Not enough memory is available to process this command.(0x08)\n"},
        {"another exception", [] { throw std::runtime_error("the control's reply was cut"); },
         "Unknown Error\n\nthe control's reply was cut"},
        {"no exception class", [] { throw 42; }, "Unknown Error\n\n"},
    };
    return failures;
}

}  // namespace dravik::testing
