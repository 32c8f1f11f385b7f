#pragma once

#include <QLineEdit>

// A one-line edit box with two shortcuts of its own: Ctrl+A selects the whole text, Ctrl+D
// drops the selection and leaves the caret at its end. The control characters the two keys
// make are never typed.
class CSelectEdit : public QLineEdit {
public:
    explicit CSelectEdit(QWidget* parent = nullptr) : QLineEdit(parent) {}

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
