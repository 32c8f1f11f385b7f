// The picture loader's resource library: dialog layouts, menus, the tool bar, accelerators,
// and icons and bitmaps drawn here at the size asked for.
#include "LumbraRes.h"

#include <QColor>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QPolygonF>
#include <QTransform>
#include <algorithm>

#include <iterator>

using namespace lumbrares;

namespace {

// This short name keeps the table rows below in narrow columns. A row reads kind, id, a number
// that is 0 throughout these tables, text, then left, top, width and height.
constexpr ControlKind S = ControlKind::Static;


// Progress window: message line, bar, percent line, Cancel.
const Control kProgress[] = {
    {S, 1005, 0, "", 12, 12, 316, 20},
    {ControlKind::Progress, 1003, 0, "", 12, 38, 316, 18},
    {S, 1004, 0, "0%", 12, 62, 80, 20},
    {ControlKind::Button, 2, 0, "Cancel", 240, 62, 88, 28},
};

// Preference pages: the camera page and the file page. The lists are as wide as their
// longest entry ("Keep the live preview running").
const Control kPrefCam[] = {
    {ControlKind::Group, 1101, 0, "Camera link", 8, 8, 404, 92},
    {S, 1102, 0, "Serial port:", 20, 34, 120, 22},
    {ControlKind::Combo, 1007, 0, "", 150, 32, 250, 24},
    {S, 1103, 0, "Speed:", 20, 66, 120, 22},
    {ControlKind::Combo, 1008, 0, "", 150, 64, 250, 24},
    {ControlKind::Group, 1104, 0, "Shooting", 8, 108, 404, 92},
    {S, 1105, 0, "After a picture:", 20, 134, 120, 22},
    {ControlKind::Combo, 1039, 0, "", 150, 132, 250, 24},
    {S, 1106, 0, "Live preview:", 20, 166, 120, 22},
    {ControlKind::Combo, 1040, 0, "", 150, 164, 250, 24},
};
// The ids 1101 and 1102 occur in kPrefCam too, so an id names a control only together with its
// dialog. Both pages are listed at 420 by 208 in kDialogs, though the lowest control here ends at
// 100 (8 + 92).
const Control kPrefFile[] = {
    {ControlKind::Group, 1101, 0, "Thumbnails", 8, 8, 404, 92},
    {ControlKind::Check, 1000, 0, "Make a thumbnail for pictures without one", 20, 34, 380, 24},
    {S, 1102, 0, "The thumbnail is stored in the picture file.", 20, 64, 380, 22},
};

// Panorama dialog: the quick panorama in a picture frame, OK and Cancel below it.
const Control kPanorama[] = {
    {S, 1091, 0, "Preview of the panorama. Choose OK to build it in full and open it.", 12, 8, 616, 20},
    {ControlKind::Picture, 1090, 0, "", 12, 32, 616, 220},
    {ControlKind::DefButton, 1, 0, "OK", 436, 264, 92, 28},
    {ControlKind::Button, 2, 0, "Cancel", 536, 264, 92, 28},
};

// Overwrite question of a batch save: the question, Overwrite, another folder (No), Cancel.
const Control kOverwrite[] = {
    {S, 1059, 0, "", 12, 12, 376, 44},
    {ControlKind::DefButton, 1, 0, "&Overwrite", 12, 66, 112, 28},
    {ControlKind::Button, 7, 0, "&Other Folder...", 136, 66, 128, 28},
    {ControlKind::Button, 2, 0, "Cancel", 276, 66, 112, 28},
};

// Resize: present size, new size in pixels and in percent, keep proportions, OK and Cancel.
const Control kResize[] = {
    {S, 1101, 0, "Present size:", 12, 14, 110, 22},
    {S, 1102, 0, "Width", 130, 0, 90, 16},
    {S, 1103, 0, "Height", 230, 0, 90, 16},
    {S, 1035, 0, "", 130, 14, 90, 22},
    {S, 1036, 0, "", 230, 14, 90, 22},
    {S, 1104, 0, "New size (pixels):", 12, 46, 116, 22},
    {ControlKind::Edit, 1003, 0, "", 130, 44, 90, 24},
    {ControlKind::Edit, 1004, 0, "", 230, 44, 90, 24},
    {S, 1105, 0, "New size (%):", 12, 80, 116, 22},
    {ControlKind::Edit, 1032, 0, "", 130, 78, 90, 24},
    {ControlKind::Edit, 1033, 0, "", 230, 78, 90, 24},
    {ControlKind::Check, 1034, 0, "&Keep proportions", 12, 112, 200, 24},
    {ControlKind::DefButton, 1, 0, "OK", 132, 146, 92, 28},
    {ControlKind::Button, 2, 0, "Cancel", 232, 146, 92, 28},
};

// Tone adjustment: the preview of the adjusted rectangle, the strength's track bar, OK and Cancel.
const Control kToneAdjust[] = {
    {ControlKind::Picture, 1009, 0, "", 12, 12, 164, 124},
    {S, 1101, 0, "Strength:", 188, 12, 140, 20},
    {ControlKind::Slider, 1006, 0, "", 188, 36, 150, 32},
    {S, 1102, 0, "0", 188, 70, 30, 18},
    {S, 1103, 0, "16", 318, 70, 30, 18},
    {ControlKind::DefButton, 1, 0, "OK", 188, 108, 72, 28},
    {ControlKind::Button, 2, 0, "Cancel", 268, 108, 72, 28},
};

// Print options (a page of the print dialog): the layout of a sheet's pages, and a custom
// print size of a single picture with its unit.
const Control kPrintOptions[] = {
    {ControlKind::Group, 1101, 0, "Layout", 8, 8, 344, 112},
    {ControlKind::Radio, 1005, 0, "&One picture per page", 20, 30, 320, 24},
    {ControlKind::Radio, 1008, 0, "&Four pictures per page", 20, 58, 320, 24},
    {ControlKind::Radio, 1010, 0, "&Index sheet of all pictures", 20, 86, 320, 24},
    {ControlKind::Group, 1102, 0, "Size", 8, 130, 344, 132},
    {ControlKind::Check, 1063, 0, "Print at a &custom size", 20, 152, 320, 24},
    {S, 1103, 0, "Width:", 20, 186, 60, 22},
    {ControlKind::Edit, 1003, 0, "", 84, 184, 90, 24},
    {S, 1104, 0, "Height:", 186, 186, 60, 22},
    {ControlKind::Edit, 1004, 0, "", 250, 184, 90, 24},
    {ControlKind::Radio, 1066, 0, "In&ches", 84, 222, 100, 24},
    {ControlKind::Radio, 1067, 0, "Ce&ntimetres", 186, 222, 130, 24},
};

// Picture information: what is known of one picture, its marks as icons, the editable
// comment and the read-only second text, and Close.
const Control kPictureInfo[] = {
    {S, 1110, 0, "Name:", 12, 14, 104, 20},
    {ControlKind::Edit, 1043, 0, "", 120, 12, 300, 24},
    {S, 1111, 0, "File format:", 12, 44, 104, 20},
    {S, 1044, 0, "", 120, 44, 300, 20},
    {S, 1112, 0, "Colour mode:", 12, 66, 104, 20},
    {S, 1045, 0, "", 120, 66, 300, 20},
    {S, 1113, 0, "Size:", 12, 88, 104, 20},
    {S, 1047, 0, "", 120, 88, 300, 20},
    {S, 1114, 0, "Data offset:", 12, 110, 104, 20},
    {S, 1049, 0, "", 120, 110, 300, 20},
    {S, 1115, 0, "Location:", 12, 132, 104, 20},
    {S, 1052, 0, "", 120, 132, 300, 36},
    {S, 1116, 0, "File size:", 12, 172, 104, 20},
    {S, 1048, 0, "", 120, 172, 300, 20},
    {S, 1117, 0, "Created:", 12, 194, 104, 20},
    {S, 1050, 0, "", 120, 194, 300, 20},
    {S, 1118, 0, "Modified:", 12, 216, 104, 20},
    {S, 1051, 0, "", 120, 216, 300, 20},
    {S, 1119, 0, "Taken:", 12, 238, 104, 20},
    {S, 1099, 0, "", 120, 238, 300, 20},
    {ControlKind::Group, 1120, 0, "Camera", 8, 264, 416, 56},
    {S, 1121, 0, "Quality:", 20, 288, 52, 20},
    {ControlKind::Picture, 1103, 0, "", 72, 286, 24, 24},
    {S, 1122, 0, "Flash:", 108, 288, 44, 20},
    {ControlKind::Picture, 1104, 0, "", 152, 286, 24, 24},
    {S, 1123, 0, "Macro:", 188, 288, 48, 20},
    {ControlKind::Picture, 1105, 0, "", 236, 286, 24, 24},
    {S, 1124, 0, "Series:", 272, 288, 48, 20},
    {ControlKind::Picture, 1106, 0, "", 320, 286, 24, 24},
    {S, 1107, 0, "", 352, 288, 64, 20},
    {S, 1125, 0, "Comment:", 12, 334, 104, 20},
    {ControlKind::Edit, 1030, 0, "", 120, 332, 300, 24},
    {S, 1126, 0, "Text:", 12, 366, 104, 20},
    {ControlKind::Edit, 1075, 0, "", 120, 364, 300, 24},
    {ControlKind::DefButton, 1, 0, "Close", 328, 400, 92, 28},
};

// Camera settings: camera ID, clock with its button, LCD settings, power-down times,
// compression between its two icons, Defaults, OK and Cancel.
const Control kCameraSettings[] = {
    {S, 1120, 0, "Camera ID:", 12, 14, 110, 22},
    {ControlKind::Edit, 1012, 0, "", 130, 12, 300, 24},
    {S, 1121, 0, "Camera clock:", 12, 46, 110, 22},
    {S, 1042, 0, "", 130, 46, 170, 22},
    {ControlKind::Button, 1053, 0, "Set to &PC Time", 310, 42, 120, 28},
    {ControlKind::Group, 1122, 0, "LCD monitor", 8, 80, 426, 120},
    {S, 1070, 0, "Brightness:", 20, 104, 104, 22},
    {ControlKind::Slider, 1058, 0, "", 130, 100, 190, 28},
    {S, 1071, 0, "(1-7)", 326, 104, 104, 22},
    {S, 1072, 0, "Date format:", 20, 136, 104, 22},
    {ControlKind::Combo, 1021, 0, "", 130, 134, 190, 24},
    {S, 1073, 0, "Power down:", 20, 168, 104, 22},
    {ControlKind::Slider, 1056, 0, "", 130, 164, 190, 28},
    {ControlKind::Edit, 1062, 0, "", 326, 166, 44, 24},
    {S, 1074, 0, "s", 374, 168, 40, 22},
    {ControlKind::Group, 1123, 0, "Camera power down", 8, 208, 426, 88},
    {S, 1124, 0, "In the field:", 20, 232, 104, 22},
    {ControlKind::Slider, 1054, 0, "", 130, 228, 190, 28},
    {ControlKind::Edit, 1060, 0, "", 326, 230, 44, 24},
    {S, 1125, 0, "s", 374, 232, 40, 22},
    {S, 1126, 0, "On the PC:", 20, 264, 104, 22},
    {ControlKind::Slider, 1055, 0, "", 130, 260, 190, 28},
    {ControlKind::Edit, 1061, 0, "", 326, 262, 44, 24},
    {S, 1127, 0, "s", 374, 264, 40, 22},
    {ControlKind::Group, 1128, 0, "Picture quality", 8, 304, 426, 64},
    {S, 1108, 0, "Compression:", 20, 330, 104, 22},
    {S, 1109, 0, "Smaller files", 130, 330, 84, 22},
    {S, 1077, 0, "", 214, 330, 20, 22},
    {ControlKind::Slider, 1081, 0, "", 238, 326, 80, 28},
    {S, 1078, 0, "", 322, 330, 20, 22},
    {S, 1110, 0, "Finer pictures", 346, 330, 84, 22},
    {ControlKind::Button, 1057, 0, "&Defaults", 12, 380, 100, 28},
    {ControlKind::DefButton, 1, 0, "OK", 236, 380, 92, 28},
    {ControlKind::Button, 2, 0, "Cancel", 338, 380, 92, 28},
};

// Shooting: the live preview beside its switch, resolution, flash, close-up, self-timer,
// Take Picture and Close.
const Control kShooting[] = {
    {ControlKind::Picture, 1012, 0, "", 12, 12, 320, 240},
    {ControlKind::Check, 1029, 0, "&Live preview", 344, 12, 176, 24},
    {S, 1120, 0, "Resolution:", 344, 46, 176, 18},
    {ControlKind::Combo, 1021, 0, "", 344, 66, 176, 24},
    {S, 1121, 0, "Flash:", 344, 98, 176, 18},
    {ControlKind::Combo, 1022, 0, "", 344, 118, 176, 24},
    {ControlKind::Check, 1025, 0, "&Close-up (macro)", 344, 152, 176, 24},
    {ControlKind::Check, 1024, 0, "&Self-timer", 344, 180, 176, 24},
    {ControlKind::Button, 1027, 0, "&Take Picture", 344, 222, 176, 30},
    {ControlKind::Button, 2, 0, "Close", 428, 264, 92, 28},
};

// The notice that closes itself.
const Control kTimedMessage[] = {
    {S, 1068, 0, "", 12, 12, 336, 48},  // the window wraps the text
    {ControlKind::DefButton, 2, 0, "OK", 256, 68, 92, 28},
};

// A row ties a dialog id to its size and control table. The count comes from std::size, so adding
// a control needs no second edit, but the size is written by hand: kResize's buttons start at 146
// and are 28 high, which ends at 174 and leaves 12 of the 186. The 420 by 260 of row 100 must stay
// equal to the image made by aboutBitmap(). Row 0x95 has a null title and carries 155 in its
// second field, where the other rows have 0 and a text.
const Dialog kDialogs[] = {
    {139, 0, "Pictures", 360, 272, kPrintOptions, int(std::size(kPrintOptions))},
    {100, 0, "About Lumbra", 420, 260, nullptr, 0},  // the picture fills it; no controls
    {102, 0, "Please wait", 340, 100, kProgress, int(std::size(kProgress))},
    {105, 0, "Camera", 420, 208, kPrefCam, int(std::size(kPrefCam))},
    {106, 0, "File", 420, 208, kPrefFile, int(std::size(kPrefFile))},
    {203, 0, "Panorama", 640, 304, kPanorama, int(std::size(kPanorama))},
    {164, 0, "Replace Picture", 400, 104, kOverwrite, int(std::size(kOverwrite))},
    {135, 0, "Adjust Tone", 352, 148, kToneAdjust, int(std::size(kToneAdjust))},
    {136, 0, "Resize Picture", 336, 186, kResize, int(std::size(kResize))},
    {142, 0, "Picture Information", 432, 440, kPictureInfo, int(std::size(kPictureInfo))},
    {0x95, 155, nullptr, 442, 420, kCameraSettings, int(std::size(kCameraSettings))},
    {152, 0, "Shooting", 532, 304, kShooting, int(std::size(kShooting))},
    {183, 0, "", 360, 108, kTimedMessage, int(std::size(kTimedMessage))},
};

// Searches the table from the top, so the order of rows does not matter as long as ids stay
// distinct; of two equal ids the first would win. The result points into static data, which the
// caller must not free and which stays valid while the library is loaded.
const Dialog* dialog(unsigned id)
{
    // The loop variable has to be a reference: the address returned is that of the table row, and
    // with a copy it would dangle once the function returns.
    for (const Dialog& d : kDialogs)
        if (d.id == id)
            return &d;
    // An unknown id gives null, so callers have to test the result before use.
    return nullptr;
}

// Short names for the menu macros. A menu is a flat list in which PB opens a popup and PE closes
// it, so every PB needs its own PE; SEP and PE rows carry id 0 and no text.
constexpr MenuKind PB = MenuKind::PopupBegin, PE = MenuKind::PopupEnd, IT = MenuKind::Item,
                   SEP = MenuKind::Separator;

// Opens the File popup and leaves it open on purpose: rows placed between this and FILE_MENU_TAIL
// land in the File menu. The macro ends in a comma, as do the other menu macros, so the next row
// or macro follows without one.
#define FILE_MENU_HEAD                                                                         \
    {PB, 0, "&File"}, {IT, 57601, "&Open...\tCtrl+O"}, {IT, 32771, "Open &Folder..."},
// Starts with a separator to set off whatever was put after the head, and ends with the PE that
// matches the head's PB. Using one of the two without the other would unbalance the list.
#define FILE_MENU_TAIL                                                                         \
    {SEP, 0, nullptr}, {IT, 57607, "&Print...\tCtrl+P"}, {IT, 57606, "Page Set&up..."},        \
        {SEP, 0, nullptr},                       \
        {IT, 57616, "Recent File"}, {SEP, 0, nullptr}, {IT, 57665, "E&xit"}, {PE, 0, nullptr},
// A complete popup, shared by the three menus below, so a change here shows in all of them.
#define CAMERA_MENU                                                                            \
    {PB, 0, "&Camera"}, {IT, 32779, "&Thumbnails (Oldest First)"},                             \
        {IT, 32812, "Thumbnails (&Newest First)"}, {SEP, 0, nullptr},                          \
        {IT, 32782, "&Shooting..."}, {IT, 32780, "&Download All..."},                          \
        {IT, 32781, "&Upload..."}, {IT, 32785, "De&lete All"}, {SEP, 0, nullptr},              \
        {IT, 32783, "Camera Se&ttings..."}, {PE, 0, nullptr},
// Used by kMainMenu alone. The picture and thumbnail menus have longer View popups of their own
// that repeat 59392 and 59393, so a change to these two rows has to be made in three places.
#define VIEW_MENU                                                                              \
    {PB, 0, "&View"}, {IT, 59392, "&Tool Bar"}, {IT, 59393, "&Status Bar"}, {PE, 0, nullptr},
#define OPTIONS_MENU                                                                           \
    {PB, 0, "&Options"}, {IT, 32778, "&Preferences..."}, {PE, 0, nullptr},
// Left out of kMainMenu, which serves the frame without documents, and included in the two menus
// that belong to document windows.
#define WINDOW_MENU                                                                            \
    {PB, 0, "&Window"}, {IT, 57650, "&Cascade"}, {IT, 57651, "&Tile"},                         \
        {IT, 57649, "&Arrange Icons"}, {PE, 0, nullptr},
// The key named after the tab is only part of the text; the key itself is listed in kAccelerators.
// The two have to be changed together, as with Ctrl+O and Ctrl+P in the File menu.
#define HELP_MENU                                                                              \
    {PB, 0, "&Help"}, {IT, 57666, "&Help Topics\tF1"}, {SEP, 0, nullptr},                      \
        {IT, 57664, "&About Lumbra..."}, {PE, 0, nullptr},

// 0x80: the main frame without documents; 0x81 picture windows; 0x82 thumbnail sheets (their
// own commands join these menus as they are built).
const MenuItem kMainMenu[] = {FILE_MENU_HEAD FILE_MENU_TAIL CAMERA_MENU VIEW_MENU OPTIONS_MENU
                                  HELP_MENU};
// Shares the commands 57642 and 32776 with THUMB_EDIT_MENU, so the same id reaches either kind of
// window and its meaning depends on which one is active.
#define PICTURE_EDIT_MENU                                                                      \
    {PB, 0, "&Edit"}, {IT, 57643, "&Undo"}, {SEP, 0, nullptr}, {IT, 57634, "&Copy\tCtrl+C"},   \
        {IT, 57642, "Select &All\tCtrl+A"}, {IT, 32776, "C&lear Selection"}, {SEP, 0, nullptr}, \
        {IT, 32774, "&Revert"}, {IT, 32803, "&Duplicate"}, {PE, 0, nullptr},
#define PICTURE_VIEW_MENU                                                                      \
    {PB, 0, "&View"}, {IT, 59392, "&Tool Bar"}, {IT, 59393, "&Status Bar"}, {SEP, 0, nullptr}, \
        {IT, 32807, "Zoom &In"}, {IT, 32808, "Zoom &Out"}, {PE, 0, nullptr},
// The thumbnail menu does not use this popup. It writes out a short Picture popup of its own,
// which has only the command 32775 in common with this one.
#define PICTURE_IMAGE_MENU                                                                     \
    {PB, 0, "&Picture"}, {IT, 32786, "Turn &Right"}, {IT, 32789, "Turn &Left"},                \
        {IT, 32790, "Turn &Half Way"}, {IT, 32791, "Mirror &Horizontally"},                    \
        {IT, 32792, "Mirror &Vertically"}, {SEP, 0, nullptr}, {IT, 32793, "Re&size..."},       \
        {IT, 32796, "&Crop to Selection"}, {SEP, 0, nullptr}, {IT, 32797, "&Black and White"}, \
        {IT, 32798, "256 &Greys"}, {IT, 32799, "256 Colours (&Own Palette)"},                  \
        {IT, 32800, "256 Colours (&Default Palette)"}, {IT, 32801, "RGB 1&6 Bits"},            \
        {IT, 32802, "RGB &24 Bits"}, {SEP, 0, nullptr}, {IT, 32804, "&Warmer Tone..."},        \
        {IT, 32805, "B&righter Tone..."}, {IT, 32806, "C&ooler Tone..."}, {SEP, 0, nullptr},    \
        {IT, 32775, "Picture &Information..."}, {PE, 0, nullptr},
// The four rows between head and tail extend the File popup, which then reads Open, Open Folder,
// Close, Save, Save As, Save a Copy As, a separator and the printing commands. No comma may stand
// after FILE_MENU_HEAD, because its expansion already ends in one.
const MenuItem kPictureMenu[] = {FILE_MENU_HEAD{IT, 57602, "&Close"},
                                 {IT, 57603, "&Save\tCtrl+S"},
                                 {IT, 57604, "Save &As..."},
                                 {IT, 57611, "Save a Cop&y As..."},
                                 FILE_MENU_TAIL PICTURE_EDIT_MENU PICTURE_IMAGE_MENU CAMERA_MENU PICTURE_VIEW_MENU
                                     OPTIONS_MENU WINDOW_MENU HELP_MENU};
// Opening, saving and deleting act on the selection here, so these commands have ids of their own,
// apart from the File menu's 57601 and 57603.
#define THUMB_EDIT_MENU                                                                        \
    {PB, 0, "&Edit"}, {IT, 57642, "Select &All\tCtrl+A"}, {IT, 32776, "C&lear Selection"},      \
        {SEP, 0, nullptr}, {IT, 32772, "&Open Selected"}, {IT, 32773, "&Save Selected..."},     \
        {IT, 32784, "&Delete Selected"}, {PE, 0, nullptr},
#define THUMB_VIEW_MENU                                                                        \
    {PB, 0, "&View"}, {IT, 59392, "&Tool Bar"}, {IT, 59393, "&Status Bar"}, {SEP, 0, nullptr}, \
        {IT, 32809, "Sort by &Name"}, {IT, 32810, "Sort by &Date"}, {PE, 0, nullptr},
// Only Close is added to the File popup. The Picture popup is written out between the macros, so
// its PE row below has to stay: without it the Camera popup would nest inside Picture.
const MenuItem kThumbMenu[] = {FILE_MENU_HEAD{IT, 57602, "&Close"},
                               FILE_MENU_TAIL THUMB_EDIT_MENU{PB, 0, "&Picture"},
                               {IT, 32775, "Picture &Information..."},
                               {IT, 32814, "Make &Panorama..."},
                               {PE, 0, nullptr},
                               CAMERA_MENU THUMB_VIEW_MENU OPTIONS_MENU WINDOW_MENU
                                   HELP_MENU};

// Returns the flat list for a menu id and writes its length to count, which must not be null
// because every branch stores through it. The list has no end mark, so the caller must rely on the
// count.
const MenuItem* menu(unsigned id, int* count)
{
    switch (id) {
    case 0x80: *count = int(std::size(kMainMenu)); return kMainMenu;
    case 0x81: *count = int(std::size(kPictureMenu)); return kPictureMenu;
    case 0x82: *count = int(std::size(kThumbMenu)); return kThumbMenu;
    // The count is cleared along with the null result, so a loop bounded by it runs zero times for
    // an unknown id.
    default: *count = 0; return nullptr;
    }
}

// A 0 stands between groups of buttons and is no command. Each other entry has a case in
// toolbarButton(); a command added here without one there would get a null image.
const unsigned kToolbar[] = {57601, 32771, 0, 32779, 32782, 32780, 0, 32778, 0, 57664};

// The three window kinds share one tool bar, so the id only decides whether there is a bar at all.
// As in menu(), count must point to a valid int.
const unsigned* toolbar(unsigned id, int* count)
{
    if (id != 0x80 && id != 0x81 && id != 0x82) {
        *count = 0;
        return nullptr;
    }
    *count = int(std::size(kToolbar));
    // The count covers the zeros too: ten entries here for seven buttons.
    return kToolbar;
}

// Each command id is the one of the menu row that shows the same key in its text.
const Accelerator kAccelerators[] = {{57601, "Ctrl+O"}, {57607, "Ctrl+P"}, {57666, "F1"}};

// Works like toolbar(): one table for the three known ids, and null with a count of 0 for others.
const Accelerator* accelerators(unsigned id, int* count)
{
    if (id != 0x80 && id != 0x81 && id != 0x82) {
        *count = 0;
        return nullptr;
    }
    *count = int(std::size(kAccelerators));
    return kAccelerators;
}

// --- pictures ---------------------------------------------------------------------------

QImage canvas(int w, int h)
{
    // The alpha channel keeps the surroundings of a drawing see-through, and the premultiplied
    // form is the one QPainter blends into most efficiently.
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    // A QImage made from a size has undefined pixels, so without this fill leftover memory would
    // show wherever a drawing leaves the canvas free.
    image.fill(Qt::transparent);
    return image;
}

// A camera lens: rings and an iris of six blades.
void drawLens(QPainter& p, QPointF c, double r, const QColor& body)
{
    // All measures below are fractions of r, which lets one routine serve a small tool button and
    // the large lens of the About picture. The outline is centred on the radius, so it reaches 3%
    // of r beyond it. Pen and brush are left changed on return; callers set their own before they
    // draw on.
    p.setPen(QPen(QColor(30, 30, 36), r * 0.06));
    p.setBrush(body);
    p.drawEllipse(c, r, r);
    // The focal point lies a quarter of r to the left and above the centre, so the bright colour
    // gathers there and the glass looks lit from the upper left.
    QRadialGradient glass(c, r * 0.75, c - QPointF(r * 0.25, r * 0.25));
    glass.setColorAt(0, QColor(120, 170, 230));
    glass.setColorAt(1, QColor(20, 40, 90));
    p.setBrush(glass);
    // At 0.72 of the radius the glass leaves a ring of the body colour visible around it.
    p.drawEllipse(c, r * 0.72, r * 0.72);
    p.setPen(QPen(QColor(200, 220, 255, 160), r * 0.03));
    // Six lines, 60 degrees apart. Save and restore enclose each turn because translate and rotate
    // add to the present transform: without them the second blade would be moved by c twice.
    for (int i = 0; i < 6; ++i) {
        p.save();
        p.translate(c);
        p.rotate(i * 60);
        // The coordinates are relative to the lens centre. The line starts about 0.22 r out, which
        // keeps the middle open, and ends about 0.69 r out, still inside the glass.
        p.drawLine(QPointF(r * 0.2, -r * 0.1), QPointF(r * 0.68, r * 0.1));
        p.restore();
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 170));
    // The reflection sits on the same side as the gradient's focal point and is drawn last so that
    // no blade crosses it.
    p.drawEllipse(c - QPointF(r * 0.3, r * 0.3), r * 0.14, r * 0.14);
}

// A picture: a landscape with a sun inside a frame.
void drawPicture(QPainter& p, QRectF r)
{
    // The frame grows with the picture but is at least one pixel wide: a width of 32 gives 2,
    // while 14 would give 0.875 and is raised to 1.
    p.setPen(QPen(QColor(60, 60, 60), std::max(1.0, r.width() / 16)));
    p.setBrush(QColor(150, 200, 245));
    p.drawRect(r);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(250, 200, 40));
    // Both radii come from the width, so the sun stays round when the frame is not square.
    p.drawEllipse(QPointF(r.left() + r.width() * 0.72, r.top() + r.height() * 0.3),
                  r.width() * 0.12, r.width() * 0.12);
    // The outline runs from the lower left corner over two peaks to the lower right. As y grows
    // downwards, the left peak at 45% of the height is the higher one; the dip between them lies
    // at 75%.
    QPainterPath hill;
    hill.moveTo(r.left(), r.bottom());
    hill.lineTo(r.left() + r.width() * 0.35, r.top() + r.height() * 0.45);
    hill.lineTo(r.left() + r.width() * 0.6, r.top() + r.height() * 0.75);
    hill.lineTo(r.left() + r.width() * 0.8, r.top() + r.height() * 0.55);
    hill.lineTo(r.right(), r.bottom());
    hill.closeSubpath();
    p.setBrush(QColor(60, 140, 70));
    p.drawPath(hill);
}

void drawCamera(QPainter& p, QRectF r)
{
    p.setPen(QPen(QColor(30, 30, 36), std::max(1.0, r.width() / 20)));
    p.setBrush(QColor(70, 74, 84));
    // The body takes the height from 22% to 92%, which leaves room for the finder above it.
    p.drawRoundedRect(QRectF(r.left(), r.top() + r.height() * 0.22, r.width(), r.height() * 0.7),
                      r.width() * 0.1, r.width() * 0.1);
    // The finder ends at 24% of the height, 2% below the top of the body, so no gap opens between
    // the two at any size.
    p.drawRect(QRectF(r.left() + r.width() * 0.3, r.top() + r.height() * 0.08, r.width() * 0.35,
                      r.height() * 0.16));
    // 57% of the height is the middle of the body (22% plus half of 70%).
    drawLens(p, QPointF(r.center().x(), r.top() + r.height() * 0.57), r.width() * 0.25,
             QColor(150, 150, 160));
}

void drawSheet(QPainter& p, QRectF r)
{
    p.setPen(QPen(QColor(60, 60, 60), std::max(1.0, r.width() / 20)));
    p.setBrush(QColor(245, 245, 240));
    p.drawRect(r);
    // The sheet is cut into four equal cells, each with a margin of 15% on every side of its
    // picture. On a sheet 100 wide the cells are 50 wide, and the pictures run from 7.5 to 42.5
    // and from 57.5 to 92.5.
    const double cw = r.width() / 2, ch = r.height() / 2;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            drawPicture(p, QRectF(r.left() + x * cw + cw * 0.15, r.top() + y * ch + ch * 0.15,
                                  cw * 0.7, ch * 0.7));
}

// Draws on a transparent square of the given size. A null image means that the id is unknown or
// the size is not positive, so callers can tell this from an icon that is merely empty.
QImage icon(unsigned id, int size)
{
    // Leaves before a painter is opened, since QPainter cannot draw on an image without pixels.
    if (size <= 0)
        return {};
    QImage image = canvas(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The 6% margin gives outlines room, as half of a pen's width falls outside the shape. At size
    // 32 the drawing area starts at 1.92 and is 28.16 wide.
    const QRectF r(size * 0.06, size * 0.06, size * 0.88, size * 0.88);
    switch (id) {
    case 128: drawLens(p, r.center(), r.width() / 2, QColor(210, 160, 40)); break;   // program
    case 129: drawPicture(p, r); break;                                              // picture
    case 130: drawSheet(p, r); break;                                                // folder sheet
    case 177: drawCamera(p, r); break;                                               // camera sheet
    case 191:                                                                        // small file
    case 193: {                                                                      // fine picture
        // The two ids show the same picture and differ only in scale. For 191 the box shrinks
        // about the centre: at size 32 it is about 15.5 wide and starts near 8.3.
        const double k = id == 191 ? 0.55 : 1.0;
        const QRectF box(r.center().x() - r.width() * k / 2, r.center().y() - r.height() * k / 2,
                         r.width() * k, r.height() * k);
        drawPicture(p, box);
        break;
    }
    case 204:                                                                        // lock open
    case 205: {                                                                      // lock shut
        p.setPen(QPen(QColor(60, 60, 60), size * 0.1));
        p.setBrush(Qt::NoBrush);
        const double lift = id == 205 ? 0 : size * 0.18;
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock, so
        // 0 and 180 * 16 give the upper half of the ellipse.
        p.drawArc(QRectF(r.left() + r.width() * 0.25, r.top() - lift, r.width() * 0.5, r.height() * 0.7),
                  0, 180 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(id == 205 ? QColor(200, 150, 30) : QColor(150, 150, 150));
        p.drawRect(QRectF(r.left() + r.width() * 0.15, r.top() + r.height() * 0.42, r.width() * 0.7,
                          r.height() * 0.55));
        break;
    }
    case 208:                                                                        // fine
    case 209: {                                                                      // normal
        QFont f("Sans");
        // A size in pixels keeps the letter in proportion to the icon whatever the screen
        // resolution. It is 60% of the icon, cut to a whole number, and at least 6: size 16 gives
        // 9, size 8 would give 4 and is raised to 6.
        f.setPixelSize(std::max(6, int(size * 0.6)));
        f.setBold(true);
        p.setFont(f);
        p.setPen(QColor(30, 60, 140));
        p.drawText(r, Qt::AlignCenter, id == 208 ? "F" : "N");
        break;
    }
    // Nothing is drawn, but the case must exist: it returns a transparent image of the full size,
    // where the default branch would return a null one.
    case 212: break;                                                                 // blank
    case 213:                                                                        // series right
    case 214:                                                                        // series left
    case 215:                                                                        // series down
    case 216: {                                                                      // series up
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 120, 60));
        const QPointF c = r.center();
        const double h = r.width() / 2;
        // The arrow is defined around the origin and points right, so the other three directions
        // need only a turn.
        QPolygonF arrow{QPointF(h, 0), QPointF(-h * 0.6, -h * 0.7), QPointF(-h * 0.6, h * 0.7)};
        // With y growing downwards a positive angle turns clockwise, which is why 90 points down
        // and 270 up.
        const double angle = id == 213 ? 0 : id == 214 ? 180 : id == 215 ? 90 : 270;
        QTransform t;
        // Qt applies the step added last to the points first: the arrow is turned about its own
        // origin, then moved to c. For 215 the tip (h, 0) becomes (0, h) and ends up h below the
        // centre. In the reverse order the centre itself would be swung around the image's corner.
        t.translate(c.x(), c.y());
        t.rotate(angle);
        p.drawPolygon(t.map(arrow));
        break;
    }
    case 218:                                                                        // flash
    case 219: {                                                                      // no flash
        p.setPen(QPen(QColor(90, 70, 10), size * 0.05));
        p.setBrush(id == 218 ? QColor(250, 205, 40) : QColor(190, 190, 190));
        // The corners are given in a unit square, from 0 to 1 in both directions, and stretched to
        // the drawing area below.
        QPolygonF bolt{QPointF(0.58, 0.0), QPointF(0.2, 0.55), QPointF(0.46, 0.55), QPointF(0.36, 1.0),
                       QPointF(0.8, 0.4), QPointF(0.54, 0.4), QPointF(0.7, 0.0)};
        // The polygon is mapped, not the painter. Scaling the painter would enlarge the pen as
        // well, whose width is already in pixels. The points are scaled first and moved
        // afterwards.
        QTransform t;
        t.translate(r.left(), r.top());
        t.scale(r.width(), r.height());
        p.drawPolygon(t.map(bolt));
        // The stroke comes after the bolt so that it lies on top, and it stops 10% short of the
        // corners.
        if (id == 219) {
            p.setPen(QPen(QColor(170, 30, 30), size * 0.1));
            p.drawLine(r.topLeft() + QPointF(r.width() * 0.1, r.height() * 0.1),
                       r.bottomRight() - QPointF(r.width() * 0.1, r.height() * 0.1));
        }
        break;
    }
    case 220:                                                                        // macro
    case 221: {                                                                      // no macro
        const QColor petal = id == 220 ? QColor(220, 60, 110) : QColor(185, 185, 185);
        const QColor stem = id == 220 ? QColor(40, 130, 50) : QColor(150, 150, 150);
        p.setPen(QPen(stem, std::max(1.0, size * 0.08)));
        // The stem is drawn before the petals. It starts at 45% of the height while the middle
        // petal reaches down to 54%, so the petal hides the joint.
        p.drawLine(QPointF(r.center().x(), r.top() + r.height() * 0.45), QPointF(r.center().x(), r.bottom()));
        p.setPen(Qt::NoPen);
        p.setBrush(petal);
        // The centres lie at 30%, 50% and 70% of the width. A petal is 28% wide, so neighbours
        // overlap by 8% and read as one blossom.
        for (int i = 0; i < 3; ++i)
            p.drawEllipse(QPointF(r.left() + r.width() * (0.3 + 0.2 * i), r.top() + r.height() * 0.3),
                          r.width() * 0.14, r.height() * 0.24);
        if (id == 221) {
            p.setPen(QPen(QColor(170, 30, 30), size * 0.1));
            p.drawLine(r.topLeft() + QPointF(r.width() * 0.1, r.height() * 0.1),
                       r.bottomRight() - QPointF(r.width() * 0.1, r.height() * 0.1));
        }
        break;
    }
    // Returns a null image, not the blank canvas, so an unknown id can be told from 212.
    default: return {};
    }
    return image;
}

QImage aboutBitmap()
{
    // The size is fixed, because this picture fills dialog 100, and must change with that row. The
    // image needs no fill first: the gradient covers it completely.
    QImage image(420, 260, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Both ends have x = 0, so the colour changes from top to bottom only.
    QLinearGradient sky(0, 0, 0, 260);
    sky.setColorAt(0, QColor(16, 28, 64));
    sky.setColorAt(0.6, QColor(52, 86, 150));
    sky.setColorAt(1, QColor(210, 140, 70));
    p.fillRect(image.rect(), sky);
    p.setPen(Qt::NoPen);
    // Five circles shrink and grow more opaque as they move to the lower left: the first has
    // radius 60 and alpha 18 at (300, 70), the last radius 28 and alpha 42 at (212, 118).
    for (int i = 0; i < 5; ++i) {
        p.setBrush(QColor(255, 255, 255, 18 + i * 6));
        p.drawEllipse(QPointF(300 - i * 22, 70 + i * 12), 60 - i * 8, 60 - i * 8);
    }
    // The lens spans 38 to 182 across, apart from its outline, so it stays clear of the title,
    // whose box starts at 198.
    drawLens(p, QPointF(110, 115), 72, QColor(215, 165, 45));
    QFont title("Sans");
    title.setPixelSize(44);
    title.setBold(true);
    p.setFont(title);
    p.setPen(QColor(255, 240, 210));
    // The pen colours the text and has to be set again here, because drawLens() leaves the painter
    // without one. The box ends at 414, inside the width of 420.
    p.drawText(QRectF(198, 70, 216, 70), Qt::AlignLeft | Qt::AlignVCenter, "Lumbra");
    QFont sub("Sans");
    sub.setPixelSize(16);
    p.setFont(sub);
    p.setPen(QColor(230, 230, 240));
    p.drawText(QRectF(200, 136, 210, 24), Qt::AlignLeft | Qt::AlignVCenter, "Picture loader");
    return image;
}

QImage previewBitmap()
{
    QImage image(64, 48, QImage::Format_RGB32);
    // The picture covers only the middle of the image, so the rest has to be filled; this format
    // has no transparency to fall back on.
    image.fill(QColor(212, 208, 200));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Centred: 16 on either side of 32 makes 64, and 10 above and below 28 makes 48.
    drawPicture(p, QRectF(16, 10, 32, 28));
    return image;
}

// Takes no size, unlike icon(), because both pictures have fixed dimensions. An unknown id gives a
// null image.
QImage bitmap(unsigned id)
{
    switch (id) {
    case 173: return aboutBitmap();
    case 184: return previewBitmap();
    default: return {};
    }
}

// Draws the button for one of the commands in kToolbar, reusing the shapes of the icons where they
// fit. A command without a case, the 0 between groups included, gives a null image.
QImage toolbarButton(unsigned command, int size)
{
    QImage image = canvas(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The margin is 10% here against 6% in icon(): a button of 24 has its drawing area from 2.4 to
    // 21.6.
    const QRectF r(size * 0.1, size * 0.1, size * 0.8, size * 0.8);
    switch (command) {
    case 57601: {  // open: a folder with a picture
        p.setPen(QPen(QColor(120, 90, 20), 1));
        p.setBrush(QColor(240, 200, 90));
        p.drawRect(QRectF(r.left(), r.top() + r.height() * 0.25, r.width(), r.height() * 0.7));
        // Drawn after the folder, with its top a quarter of the height above it, so the picture
        // seems to stick out.
        drawPicture(p, QRectF(r.left() + r.width() * 0.3, r.top(), r.width() * 0.6,
                              r.height() * 0.55));
        break;
    }
    case 32771: drawSheet(p, r); break;
    case 32779: drawCamera(p, r); break;
    case 32782:
        // The red body sets this lens apart from the program icon, which has the same shape in
        // gold.
        drawLens(p, r.center(), r.width() / 2, QColor(180, 60, 50));
        break;
    case 32780: {  // download: an arrow down into a tray
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 120, 200));
        // The outline runs clockwise from the top left of the shaft, which is 30% of the width.
        // The head spreads at 40% of the height and ends in a tip at 75%, clear of the tray that
        // starts at 88%.
        QPainterPath arrow;
        arrow.moveTo(r.center().x() - r.width() * 0.15, r.top());
        arrow.lineTo(r.center().x() + r.width() * 0.15, r.top());
        arrow.lineTo(r.center().x() + r.width() * 0.15, r.top() + r.height() * 0.4);
        arrow.lineTo(r.right() - r.width() * 0.1, r.top() + r.height() * 0.4);
        arrow.lineTo(r.center().x(), r.top() + r.height() * 0.75);
        arrow.lineTo(r.left() + r.width() * 0.1, r.top() + r.height() * 0.4);
        arrow.lineTo(r.center().x() - r.width() * 0.15, r.top() + r.height() * 0.4);
        arrow.closeSubpath();
        p.drawPath(arrow);
        p.setBrush(QColor(90, 90, 90));
        p.drawRect(QRectF(r.left(), r.bottom() - r.height() * 0.12, r.width(), r.height() * 0.12));
        break;
    }
    case 32778: {  // preferences: a gear
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(110, 110, 120));
        p.drawEllipse(r.center(), r.width() * 0.32, r.width() * 0.32);
        // Eight teeth, 45 degrees apart, with the transform restored after each as in drawLens().
        // A tooth reaches from 0.5 to 0.3 of the width from the centre and the disc's radius is
        // 0.32, so they overlap and leave no gap.
        for (int i = 0; i < 8; ++i) {
            p.save();
            p.translate(r.center());
            p.rotate(i * 45);
            p.drawRect(QRectF(-r.width() * 0.07, -r.height() * 0.5, r.width() * 0.14,
                              r.height() * 0.2));
            p.restore();
        }
        // The hole of the gear is painted in light grey and not cut out, so it does not show the
        // tool bar's own colour.
        p.setBrush(QColor(230, 230, 235));
        p.drawEllipse(r.center(), r.width() * 0.12, r.width() * 0.12);
        break;
    }
    case 57664: {  // about: a question mark in a circle
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 100, 180));
        p.drawEllipse(r);
        p.setPen(Qt::white);
        QFont f("Sans");
        f.setPixelSize(int(size * 0.6));
        f.setBold(true);
        p.setFont(f);
        p.drawText(r, Qt::AlignCenter, "?");
        break;
    }
    default: return {};
    }
    return image;
}

// The functions are matched to the members of Api by position, so the order has to follow its
// declaration. icon and toolbarButton have the same signature: swapping these two would still
// compile and silently return the wrong pictures.
const Api kApi{1, dialog, menu, toolbar, accelerators, icon, bitmap, toolbarButton};

}  // namespace

// C linkage keeps the name unmangled so that it can be looked up as written, and the visibility
// attribute exports it even when the library is built with hidden symbols. The table is static:
// the caller does not own it and may use it only while the library is loaded.
extern "C" __attribute__((visibility("default"))) const Api* LumbraRes_Api() { return &kApi; }
