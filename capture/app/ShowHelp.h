#pragma once
// The program's help: Dravik.htm beside the program, shown in the forms layer's help window
// (`HelpViewer.h`). Each window that asks for help owns one help window, which closes when
// that window ends; no modal dialog blocks a help window (the main window's help is read and
// closed while Auto Take is open). A topic "Dravik.htm#AUTO_TAKE" opens the page at its anchor.

#include <string>

class QWidget;

namespace dravik {

// Shows the topic (none: the start of the file) in the help window of the owner's window.
// 0 when the help file is missing or cannot be shown, else 1.
int ShowHelp(QWidget* owner, const char* topic = nullptr);
// The help window of the owner's window, when one is open (tests).
QWidget* HelpWindow(const QWidget* owner);
// Where the help file is looked for: the program's folder unless set (tests; "" resets).
void SetHelpFolder(const std::string& folder);

// The help windows of the program's windows; CloseAll closes every help window of the process.
class CHtmlHelpOwner {
public:
    static void CloseAll();
};

}  // namespace dravik
