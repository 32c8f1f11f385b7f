#pragma once
// Qt's own options on a program's command line, which QApplication takes out of argv before
// the program reads its arguments. Every decision the forms layer makes from the arguments
// before Qt starts (the platform and display the check looks at, a program's unattended road)
// reads them here, so it sees what Qt and the program will see.
//
// Qt takes its options in four rounds, each over what the rounds before left, an option with
// one dash or two ("-style", "--style"), the value the argument after it:
//  1. the platform's: -platform, -platformpluginpath, -platformtheme, -qwindowgeometry,
//     -qwindowtitle, -qwindowicon, and for the X platform -geometry, -title, -icon; each is
//     taken also as the last argument, without a value;
//  2. the X platform's own: -display, -name, -visual (only with a value), -nograb, -dograb;
//  3. the GUI application's: -plugin (also without a value), -style, -session, -qmljsdebugger
//     (only with a value; "-style=fusion" and "-qmljsdebugger=..." too), -reverse,
//     -testability;
//  4. the widget application's: -stylesheet (only with a value; "-stylesheet=..." too),
//     -widgetcount, -qdevel.
// The X platform's options stay in argv on every other platform.
#include <string>
#include <vector>

namespace zel::forms {

struct QtArguments {
    std::string platform;      // what the last -platform names ("" where none does)
    std::string display;       // the X display the last -display names
    std::string pluginFolder;  // the folder of platform plugins -platformpluginpath names
    // What the program reads once Qt has taken its options out, on the X platform (without
    // the program's own name).
    std::vector<std::string> program;
};

// Reads Qt's options out of argv (argv[0] the program's name) without changing it.
QtArguments readQtArguments(int argc, char** argv);

// Readies argv for the offscreen platform: every -platform names "offscreen", and what only
// the X platform would take out (a -display and its value, ...) is taken out here, so the
// program reads the same arguments it would read on an X display.
void offscreenArguments(int& argc, char** argv);

}  // namespace zel::forms
