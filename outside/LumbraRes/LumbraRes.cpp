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

constexpr ControlKind S = ControlKind::Static;


// Progress window: message line, bar, percent line, Cancel.
const Control kProgress[] = {
    {S, 1005, 0, "", 12, 12, 316, 20},
    {ControlKind::Progress, 1003, 0, "", 12, 38, 316, 18},
    {S, 1004, 0, "0%", 12, 62, 80, 20},
    {ControlKind::Button, 2, 0, "Cancel", 240, 62, 88, 28},
};

// Preference pages: the camera page and the file page.
const Control kPrefCam[] = {
    {ControlKind::Group, 1101, 0, "Camera link", 8, 8, 344, 92},
    {S, 1102, 0, "Serial port:", 20, 34, 120, 22},
    {ControlKind::Combo, 1007, 0, "", 150, 32, 190, 24},
    {S, 1103, 0, "Speed:", 20, 66, 120, 22},
    {ControlKind::Combo, 1008, 0, "", 150, 64, 190, 24},
    {ControlKind::Group, 1104, 0, "Shooting", 8, 108, 344, 92},
    {S, 1105, 0, "After a picture:", 20, 134, 120, 22},
    {ControlKind::Combo, 1039, 0, "", 150, 132, 190, 24},
    {S, 1106, 0, "Live preview:", 20, 166, 120, 22},
    {ControlKind::Combo, 1040, 0, "", 150, 164, 190, 24},
};
const Control kPrefFile[] = {
    {ControlKind::Group, 1101, 0, "Thumbnails", 8, 8, 344, 92},
    {ControlKind::Check, 1000, 0, "Make a thumbnail for pictures without one", 20, 34, 320, 24},
    {S, 1102, 0, "The thumbnail is stored in the picture file.", 20, 64, 320, 22},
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

const Dialog kDialogs[] = {
    {100, 0, "About Lumbra", 420, 260, nullptr, 0},  // the picture fills it; no controls
    {102, 0, "Please wait", 340, 100, kProgress, int(std::size(kProgress))},
    {105, 0, "Camera", 360, 208, kPrefCam, int(std::size(kPrefCam))},
    {106, 0, "File", 360, 208, kPrefFile, int(std::size(kPrefFile))},
    {203, 0, "Panorama", 640, 304, kPanorama, int(std::size(kPanorama))},
    {164, 0, "Replace Picture", 400, 104, kOverwrite, int(std::size(kOverwrite))},
    {135, 0, "Adjust Tone", 352, 148, kToneAdjust, int(std::size(kToneAdjust))},
    {136, 0, "Resize Picture", 336, 186, kResize, int(std::size(kResize))},
};

const Dialog* dialog(unsigned id)
{
    for (const Dialog& d : kDialogs)
        if (d.id == id)
            return &d;
    return nullptr;
}

constexpr MenuKind PB = MenuKind::PopupBegin, PE = MenuKind::PopupEnd, IT = MenuKind::Item,
                   SEP = MenuKind::Separator;

#define FILE_MENU_HEAD                                                                         \
    {PB, 0, "&File"}, {IT, 57601, "&Open...\tCtrl+O"}, {IT, 32771, "Open &Folder..."},
#define FILE_MENU_TAIL                                                                         \
    {SEP, 0, nullptr}, {IT, 57606, "Page Set&up..."}, {SEP, 0, nullptr},                       \
        {IT, 57616, "Recent File"}, {SEP, 0, nullptr}, {IT, 57665, "E&xit"}, {PE, 0, nullptr},
#define CAMERA_MENU                                                                            \
    {PB, 0, "&Camera"}, {IT, 32779, "&Thumbnails (Oldest First)"},                             \
        {IT, 32812, "Thumbnails (&Newest First)"}, {SEP, 0, nullptr},                          \
        {IT, 32782, "&Shooting..."}, {IT, 32780, "&Download All..."},                          \
        {IT, 32781, "&Upload..."}, {IT, 32785, "De&lete All"}, {SEP, 0, nullptr},              \
        {IT, 32783, "Camera Se&ttings..."}, {PE, 0, nullptr},
#define VIEW_MENU                                                                              \
    {PB, 0, "&View"}, {IT, 59392, "&Tool Bar"}, {IT, 59393, "&Status Bar"}, {PE, 0, nullptr},
#define OPTIONS_MENU                                                                           \
    {PB, 0, "&Options"}, {IT, 32778, "&Preferences..."}, {PE, 0, nullptr},
#define WINDOW_MENU                                                                            \
    {PB, 0, "&Window"}, {IT, 57650, "&Cascade"}, {IT, 57651, "&Tile"},                         \
        {IT, 57649, "&Arrange Icons"}, {PE, 0, nullptr},
#define HELP_MENU                                                                              \
    {PB, 0, "&Help"}, {IT, 57666, "&Help Topics\tF1"}, {SEP, 0, nullptr},                      \
        {IT, 57664, "&About Lumbra..."}, {PE, 0, nullptr},

// 0x80: the main frame without documents; 0x81 picture windows; 0x82 thumbnail sheets (their
// own commands join these menus as they are built).
const MenuItem kMainMenu[] = {FILE_MENU_HEAD FILE_MENU_TAIL CAMERA_MENU VIEW_MENU OPTIONS_MENU
                                  HELP_MENU};
#define PICTURE_EDIT_MENU                                                                      \
    {PB, 0, "&Edit"}, {IT, 57643, "&Undo"}, {SEP, 0, nullptr}, {IT, 57634, "&Copy\tCtrl+C"},   \
        {IT, 57642, "Select &All\tCtrl+A"}, {IT, 32776, "C&lear Selection"}, {SEP, 0, nullptr}, \
        {IT, 32774, "&Revert"}, {IT, 32803, "&Duplicate"}, {PE, 0, nullptr},
#define PICTURE_VIEW_MENU                                                                      \
    {PB, 0, "&View"}, {IT, 59392, "&Tool Bar"}, {IT, 59393, "&Status Bar"}, {SEP, 0, nullptr}, \
        {IT, 32807, "Zoom &In"}, {IT, 32808, "Zoom &Out"}, {PE, 0, nullptr},
#define PICTURE_IMAGE_MENU                                                                     \
    {PB, 0, "&Picture"}, {IT, 32786, "Turn &Right"}, {IT, 32789, "Turn &Left"},                \
        {IT, 32790, "Turn &Half Way"}, {IT, 32791, "Mirror &Horizontally"},                    \
        {IT, 32792, "Mirror &Vertically"}, {SEP, 0, nullptr}, {IT, 32793, "Re&size..."},       \
        {IT, 32796, "&Crop to Selection"}, {SEP, 0, nullptr}, {IT, 32797, "&Black and White"}, \
        {IT, 32798, "256 &Greys"}, {IT, 32799, "256 Colours (&Own Palette)"},                  \
        {IT, 32800, "256 Colours (&Default Palette)"}, {IT, 32801, "RGB 1&6 Bits"},            \
        {IT, 32802, "RGB &24 Bits"}, {SEP, 0, nullptr}, {IT, 32804, "&Warmer Tone..."},        \
        {IT, 32805, "B&righter Tone..."}, {IT, 32806, "C&ooler Tone..."}, {PE, 0, nullptr},
const MenuItem kPictureMenu[] = {FILE_MENU_HEAD{IT, 57602, "&Close"},
                                 {IT, 57603, "&Save\tCtrl+S"},
                                 {IT, 57604, "Save &As..."},
                                 {IT, 57611, "Save a Cop&y As..."},
                                 FILE_MENU_TAIL PICTURE_EDIT_MENU PICTURE_IMAGE_MENU CAMERA_MENU PICTURE_VIEW_MENU
                                     OPTIONS_MENU WINDOW_MENU HELP_MENU};
const MenuItem kThumbMenu[] = {FILE_MENU_HEAD{IT, 57602, "&Close"},
                               FILE_MENU_TAIL CAMERA_MENU VIEW_MENU OPTIONS_MENU WINDOW_MENU
                                   HELP_MENU};

const MenuItem* menu(unsigned id, int* count)
{
    switch (id) {
    case 0x80: *count = int(std::size(kMainMenu)); return kMainMenu;
    case 0x81: *count = int(std::size(kPictureMenu)); return kPictureMenu;
    case 0x82: *count = int(std::size(kThumbMenu)); return kThumbMenu;
    default: *count = 0; return nullptr;
    }
}

const unsigned kToolbar[] = {57601, 32771, 0, 32779, 32782, 32780, 0, 32778, 0, 57664};

const unsigned* toolbar(unsigned id, int* count)
{
    if (id != 0x80 && id != 0x81 && id != 0x82) {
        *count = 0;
        return nullptr;
    }
    *count = int(std::size(kToolbar));
    return kToolbar;
}

const Accelerator kAccelerators[] = {{57601, "Ctrl+O"}, {57666, "F1"}};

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
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// A camera lens: rings and an iris of six blades.
void drawLens(QPainter& p, QPointF c, double r, const QColor& body)
{
    p.setPen(QPen(QColor(30, 30, 36), r * 0.06));
    p.setBrush(body);
    p.drawEllipse(c, r, r);
    QRadialGradient glass(c, r * 0.75, c - QPointF(r * 0.25, r * 0.25));
    glass.setColorAt(0, QColor(120, 170, 230));
    glass.setColorAt(1, QColor(20, 40, 90));
    p.setBrush(glass);
    p.drawEllipse(c, r * 0.72, r * 0.72);
    p.setPen(QPen(QColor(200, 220, 255, 160), r * 0.03));
    for (int i = 0; i < 6; ++i) {
        p.save();
        p.translate(c);
        p.rotate(i * 60);
        p.drawLine(QPointF(r * 0.2, -r * 0.1), QPointF(r * 0.68, r * 0.1));
        p.restore();
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 170));
    p.drawEllipse(c - QPointF(r * 0.3, r * 0.3), r * 0.14, r * 0.14);
}

// A picture: a landscape with a sun inside a frame.
void drawPicture(QPainter& p, QRectF r)
{
    p.setPen(QPen(QColor(60, 60, 60), std::max(1.0, r.width() / 16)));
    p.setBrush(QColor(150, 200, 245));
    p.drawRect(r);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(250, 200, 40));
    p.drawEllipse(QPointF(r.left() + r.width() * 0.72, r.top() + r.height() * 0.3),
                  r.width() * 0.12, r.width() * 0.12);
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
    p.drawRoundedRect(QRectF(r.left(), r.top() + r.height() * 0.22, r.width(), r.height() * 0.7),
                      r.width() * 0.1, r.width() * 0.1);
    p.drawRect(QRectF(r.left() + r.width() * 0.3, r.top() + r.height() * 0.08, r.width() * 0.35,
                      r.height() * 0.16));
    drawLens(p, QPointF(r.center().x(), r.top() + r.height() * 0.57), r.width() * 0.25,
             QColor(150, 150, 160));
}

void drawSheet(QPainter& p, QRectF r)
{
    p.setPen(QPen(QColor(60, 60, 60), std::max(1.0, r.width() / 20)));
    p.setBrush(QColor(245, 245, 240));
    p.drawRect(r);
    const double cw = r.width() / 2, ch = r.height() / 2;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            drawPicture(p, QRectF(r.left() + x * cw + cw * 0.15, r.top() + y * ch + ch * 0.15,
                                  cw * 0.7, ch * 0.7));
}

QImage icon(unsigned id, int size)
{
    if (size <= 0)
        return {};
    QImage image = canvas(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(size * 0.06, size * 0.06, size * 0.88, size * 0.88);
    switch (id) {
    case 128: drawLens(p, r.center(), r.width() / 2, QColor(210, 160, 40)); break;   // program
    case 129: drawPicture(p, r); break;                                              // picture
    case 130: drawSheet(p, r); break;                                                // folder sheet
    case 177: drawCamera(p, r); break;                                               // camera sheet
    case 204:                                                                        // lock open
    case 205: {                                                                      // lock shut
        p.setPen(QPen(QColor(60, 60, 60), size * 0.1));
        p.setBrush(Qt::NoBrush);
        const double lift = id == 205 ? 0 : size * 0.18;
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
        f.setPixelSize(std::max(6, int(size * 0.6)));
        f.setBold(true);
        p.setFont(f);
        p.setPen(QColor(30, 60, 140));
        p.drawText(r, Qt::AlignCenter, id == 208 ? "F" : "N");
        break;
    }
    case 212: break;                                                                 // blank
    case 213:                                                                        // series right
    case 214:                                                                        // series left
    case 215:                                                                        // series down
    case 216: {                                                                      // series up
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 120, 60));
        const QPointF c = r.center();
        const double h = r.width() / 2;
        QPolygonF arrow{QPointF(h, 0), QPointF(-h * 0.6, -h * 0.7), QPointF(-h * 0.6, h * 0.7)};
        const double angle = id == 213 ? 0 : id == 214 ? 180 : id == 215 ? 90 : 270;
        QTransform t;
        t.translate(c.x(), c.y());
        t.rotate(angle);
        p.drawPolygon(t.map(arrow));
        break;
    }
    default: return {};
    }
    return image;
}

QImage aboutBitmap()
{
    QImage image(420, 260, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 260);
    sky.setColorAt(0, QColor(16, 28, 64));
    sky.setColorAt(0.6, QColor(52, 86, 150));
    sky.setColorAt(1, QColor(210, 140, 70));
    p.fillRect(image.rect(), sky);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 5; ++i) {
        p.setBrush(QColor(255, 255, 255, 18 + i * 6));
        p.drawEllipse(QPointF(300 - i * 22, 70 + i * 12), 60 - i * 8, 60 - i * 8);
    }
    drawLens(p, QPointF(110, 115), 72, QColor(215, 165, 45));
    QFont title("Sans");
    title.setPixelSize(44);
    title.setBold(true);
    p.setFont(title);
    p.setPen(QColor(255, 240, 210));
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
    image.fill(QColor(212, 208, 200));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    drawPicture(p, QRectF(16, 10, 32, 28));
    return image;
}

QImage bitmap(unsigned id)
{
    switch (id) {
    case 173: return aboutBitmap();
    case 184: return previewBitmap();
    default: return {};
    }
}

QImage toolbarButton(unsigned command, int size)
{
    QImage image = canvas(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(size * 0.1, size * 0.1, size * 0.8, size * 0.8);
    switch (command) {
    case 57601: {  // open: a folder with a picture
        p.setPen(QPen(QColor(120, 90, 20), 1));
        p.setBrush(QColor(240, 200, 90));
        p.drawRect(QRectF(r.left(), r.top() + r.height() * 0.25, r.width(), r.height() * 0.7));
        drawPicture(p, QRectF(r.left() + r.width() * 0.3, r.top(), r.width() * 0.6,
                              r.height() * 0.55));
        break;
    }
    case 32771: drawSheet(p, r); break;
    case 32779: drawCamera(p, r); break;
    case 32782:
        drawLens(p, r.center(), r.width() / 2, QColor(180, 60, 50));
        break;
    case 32780: {  // download: an arrow down into a tray
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 120, 200));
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
        for (int i = 0; i < 8; ++i) {
            p.save();
            p.translate(r.center());
            p.rotate(i * 45);
            p.drawRect(QRectF(-r.width() * 0.07, -r.height() * 0.5, r.width() * 0.14,
                              r.height() * 0.2));
            p.restore();
        }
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

const Api kApi{1, dialog, menu, toolbar, accelerators, icon, bitmap, toolbarButton};

}  // namespace

extern "C" __attribute__((visibility("default"))) const Api* LumbraRes_Api() { return &kApi; }
