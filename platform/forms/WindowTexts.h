#pragma once
// The texts a person reads in a window without typing anything, and those of them that are
// still a string number: a caption, label, tab or menu text designed as a number of the
// program's string table that nothing replaced by its text.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

class QComboBox;
class QWidget;

namespace zel::forms {

struct StaticText {
    QString control;  // the control's object names from the window down ("SSTab1/Frame4/lblPort")
    QString kind;     // "caption", "label", "button", "frame", "tab", "menu", "tool bar", "tool tip"
    QString text;
};

// The window's static texts: its caption, the texts of its labels, buttons, check and option
// boxes, frames, tabs, menus (menu bar, pop-up menus, sub-menus) and tool bars, and every
// tool tip. Not what the program fills in as it runs: status bar panels, the contents of text
// boxes, lists, tables and combo boxes. Controls hidden by the program (and menu items made
// invisible) are left out; controls on a tab page not in front are in.
std::vector<StaticText> staticTexts(QWidget* window);

// True when a string table of a file loaded into the program (the program itself, its
// libraries and components, a resource library) holds a text that is not blank under the number.
bool loadedTablesHold(std::int32_t number);

// The static texts that are only a number ('&' and blanks aside) that a loaded string table
// holds: texts meant to be replaced by the table's text that were not.
std::vector<StaticText> unresolvedNumbers(QWidget* window);

// A text its control shows only in part: wider (or, on more lines, higher) than the room
// the control gives it, so the person reads it cut or elided.
struct CutText {
    QString control;  // as in StaticText
    QString kind;     // "label", "button", "frame", "combo box", "header", "cell", "caption"
    QString text;
    int needed = 0;   // pixels the text needs, across (down for the lines of a wrapped label)
    int room = 0;     // pixels its control shows of it
};

// The shown texts of the window that their controls cut: labels (a wrapped one by its lines),
// push buttons, check and option boxes, group box titles, the current entry of a drop-down
// list, the column headers and cells of list and tree views and tables, and the titles of
// MDI child windows. A control's room ends where one of its containers ends (a scrolled
// area's contents aside). Controls the program hid, minimised or maximised MDI children and
// the combo boxes a user types into are left out; controls on a tab page not in front are in.
std::vector<CutText> cutTexts(QWidget* window);

// A drop-down list's entry or a list's cell that its control cuts is read whole where its tool
// tip holds it (the box's tool tip, the cell's own): cutTexts leaves such a text out.
// keepEntryInToolTip keeps the box's current entry, whole, as the first line of its tool tip,
// above the tool tip the window gives it (also one a localiser sets later), so an entry the box
// is too narrow for (a long device path) is read whole by pointing at it.
void keepEntryInToolTip(QComboBox* box);

// The dynamic property of a control that draws a picture in place of its text (the text
// stays its tool tip): set to true, the control has no shown text to cut.
inline constexpr char kPictureForText[] = "pictureForText";

// Where ZEL_FORMS_TEXTS names a file, the scripted answers walk every window as it shows and as
// they answer it (and the window of a "walk" action) and append to the file one line "window
// <name>", one line "child <name> <title>" for each MDI child window it shows, and, for each
// unresolved number, "number <window> <control> <kind> <text>". As they answer a window and
// at a walk (once it has shown and laid itself out), and for a window that a modal window
// keeps from its answer once it has laid itself out, each cut text adds "cut <window>
// <control> <kind> <needed>/<room> <text>". Whole-program tests read it to find numbers
// where words belong and texts their controls cut.
QString textsFileFromEnvironment();
enum class WalkOf { Numbers, NumbersAndCutTexts };
void writeWindowTexts(const QString& file, QWidget* window, WalkOf what = WalkOf::NumbersAndCutTexts);

// What such a file holds: the names of the windows walked, the MDI child windows walked in
// them ("<window> <title>"), the unresolved numbers found ("<window> <control> <kind> <text>")
// and the cut texts ("<window> <control> <kind> <needed>/<room> <text>").
struct WalkedWindows {
    QStringList windows;
    QStringList children;
    QStringList numbers;
    QStringList cut;
};
WalkedWindows readWindowTexts(const QString& file);

}  // namespace zel::forms
