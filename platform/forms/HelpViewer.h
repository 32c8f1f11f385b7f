#pragma once
// The programs' own help window: shows an HTML help page (a regular file of at most 4 MB)
// in a window of the program ("frmHelp": the page in the text browser "txtHelp", its title
// as the caption, and "cmdClose"), so help needs no desktop and no browser. Links within the
// page and to pages beside it are followed in the window. A page already shown is brought to
// the front instead of opened twice.
#include <QString>

class QWidget;

namespace zel::forms {

// Shows the page; false, with the reason in `why`, when the file cannot be shown (missing,
// not a regular file, too large, unreadable): nothing is opened then.
bool showHelpFile(const QString& file, QWidget* owner, QString* why = nullptr);

}  // namespace zel::forms
