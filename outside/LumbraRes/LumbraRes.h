#pragma once
// The picture loader's resource library (libLumbraRes.so): every dialog layout, menu, tool
// bar, accelerator table, icon and bitmap of the program, named by number. Its numbered texts
// are the library's own string table (the ".zel_strings" section of its file). The program
// loads the library by its absolute path and asks it through the one table of entry points
// that LumbraRes_Api returns.
#include <QImage>

namespace lumbrares {

// Kinds of dialog controls.
enum class ControlKind {
    Static,      // a text
    Picture,     // an empty frame a window draws into
    Edit,        // a one-line text box
    Button,      // a push button
    DefButton,   // the default push button
    Check,       // a check box
    Combo,       // a drop-down list
    Progress,    // a progress bar
    Group,       // a group frame with a caption
    Slider,      // a horizontal track bar
    List,        // a list box
    Radio,       // a radio button (the window groups them)
};

// One control: its number, its text (a string number, or the literal when textId is 0) and
// its place in pixels inside the dialog's client area.
struct Control {
    ControlKind kind;
    unsigned id;
    unsigned textId;
    const char* text;
    int x, y, w, h;
};

struct Dialog {
    unsigned id;
    unsigned captionId;  // 0: the literal caption
    const char* caption;
    int width, height;   // client area in pixels
    const Control* controls;
    int count;
};

// Menus are flat lists: a popup begins with PopupBegin (its title) and ends with PopupEnd.
enum class MenuKind { PopupBegin, PopupEnd, Item, Separator };
struct MenuItem {
    MenuKind kind;
    unsigned id;      // command number of an item
    const char* text; // "&" marks the mnemonic; "\t" leads the shortcut text
};

struct Accelerator {
    unsigned id;
    const char* keys;  // Qt's portable key text, e.g. "Ctrl+O"
};

struct Api {
    int version;  // 1
    const Dialog* (*dialog)(unsigned id);
    const MenuItem* (*menu)(unsigned id, int* count);
    const unsigned* (*toolbar)(unsigned id, int* count);  // command numbers, 0 = separator
    const Accelerator* (*accelerators)(unsigned id, int* count);
    QImage (*icon)(unsigned id, int size);  // null image: no such icon
    QImage (*bitmap)(unsigned id);          // null image: no such bitmap
    QImage (*toolbarButton)(unsigned command, int size);
};

}  // namespace lumbrares

extern "C" const lumbrares::Api* LumbraRes_Api();
