#pragma once
// What the camera tool dialogs' tests share: a dialog's control found by its name.
#include <gtest/gtest.h>

#include <QString>
#include <QWidget>

namespace dravik::testing {

// The control of w named id, of type T; where there is none, a failure of the test and null.
template <class T>
T* Child(QWidget& w, const char* id) {
    auto* c = w.findChild<T*>(QString::fromLatin1(id));
    EXPECT_NE(c, nullptr) << id;
    return c;
}

}  // namespace dravik::testing
