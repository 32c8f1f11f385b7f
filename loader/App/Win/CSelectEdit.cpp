/*
 * Handles the two shortcuts before the base class sees the key and passes on what is left.
 */
#include "CSelectEdit.h"

#include <QKeyEvent>

void CSelectEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        if (event->key() == Qt::Key_A) {
            selectAll();
            event->accept();
            return;
        }
        if (event->key() == Qt::Key_D) {
            // (Qt's own Ctrl+D would delete a character; here it only drops the selection.)
            const int end = hasSelectedText() ? selectionEnd() : cursorPosition();
            deselect();
            setCursorPosition(end);
            event->accept();
            return;
        }
    }
    // Catches the same control characters (Ctrl+A is 1, Ctrl+D is 4) when they arrive without the
    // modifier or key code tested above.
    const QString text = event->text();
    if (text.size() == 1 && (text.at(0).unicode() == 1 || text.at(0).unicode() == 4)) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}
