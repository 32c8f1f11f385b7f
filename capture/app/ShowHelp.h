#pragma once
// The program's help: Dravik.htm beside the program, shown in one help window of the process
// that every request reuses (a topic "Dravik.htm#AUTO_TAKE" scrolls to its anchor).

#include <string>

class QWidget;

namespace dravik {

// Shows the topic (none: the start of the file). 0 when the help file is missing, else 1.
int ShowHelp(QWidget* owner, const char* topic = nullptr);
// The help window, when one is open (tests).
QWidget* HelpWindow();
// Where the help file is looked for: the program's folder unless set (tests; "" resets).
void SetHelpFolder(const std::string& folder);

// Made by a window on its first help request and deleted with the window; CloseAll closes
// every help window of the process.
class CHtmlHelpOwner {
public:
    static void CloseAll();
};

}  // namespace dravik
