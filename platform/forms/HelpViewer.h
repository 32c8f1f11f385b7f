#pragma once
// The programs' own help window: shows an HTML help page (a regular file of at most 4 MB)
// in a window of the program ("frmHelp": the page in the text browser "txtHelp", its title
// as the caption, and "cmdClose"), so help needs no desktop and no browser. Links within the
// page and to pages beside it are followed in the window.
//
// Each window that asks for help owns one help window: asked again, it shows the new page or
// topic there and comes to the front instead of opening a second one. The help window belongs
// to the asking window (its top-level window): a modal dialog does not block the help it
// opened, and its help closes when it is hidden or destroyed. It opens beside its owner, not
// over it. Help asked for without an owner opens in one window of its own.
#include <QString>

class QWidget;

namespace zel::forms {

// Shows the page in the owner's help window; false, with the reason in `why`, when the file
// cannot be shown (missing, not a regular file, too large, unreadable): nothing is opened then.
bool showHelpFile(const QString& file, QWidget* owner, QString* why = nullptr);
// The same at an anchor of the page (`<a name="AUTO_TAKE">`); an empty anchor shows the page
// as the owner's help window already shows it, or from its start.
bool showHelpPage(const QString& file, const QString& anchor, QWidget* owner, QString* why = nullptr);

// The help window the owner's top-level window owns (none: the window of help without an
// owner), when one is open.
QWidget* helpWindow(const QWidget* owner);
// Closes every help window of the program.
void closeHelpWindows();

}  // namespace zel::forms
