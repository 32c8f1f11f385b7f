#pragma once
// The window runtime the suite's windows are written against, over Qt Widgets.
//
// Windows are designed with the system's property names: a window has a Name, a Caption, an
// outer rectangle in twips, a WindowState and a BorderStyle; its controls form one Controls
// collection in which each control has a type name ("Label", "CommandButton", "ListView" ...)
// and the properties Caption, ToolTipText and Tag. These functions map those names onto Qt
// objects so that the shared utilities (localising, positions, column widths) work on any
// Qt window of the suite. Properties that Qt does not have are kept as dynamic properties:
//   "zelType"       overrides the type name of a control
//   "tag"           the Tag text
//   "borderStyle"   0 none, 1 fixed single, 2 sizable (default), 3 fixed dialog,
//                   4 fixed tool window, 5 sizable tool window
//   "mdiParent"     true for an MDI parent window
//   "scaleMode"     1 twips (default), 3 pixels
//   "splash"        true for a window that only shows the program's name while it starts
//                   and ends by itself (closed at once where nobody can see it)
// Modal boxes, beeps, the folder dialog and the clipboard go through hooks so tests can
// answer them without a person; where nobody answers them at all they answer themselves
// (UnattendedAnswers.h).
#include <QMargins>
#include <QProcessEnvironment>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QObject;
class QWidget;

namespace zel::forms {

// --- units -----------------------------------------------------------------------------
double twipsPerPixelX(const QWidget* w = nullptr);
double twipsPerPixelY(const QWidget* w = nullptr);

// --- controls --------------------------------------------------------------------------
std::string typeName(const QObject* control);
std::string objectName(const QObject* o);
// The window's controls in collection order: every descendant widget in creation order,
// then the menu items of its menu bar (type "Menu").
std::vector<QObject*> controls(QWidget* window);

std::optional<QString> caption(const QObject* control);           // nothing: no such property
bool setCaption(QObject* control, const QString& text);           // false: no such property
std::optional<QString> toolTipText(const QObject* control);
bool setToolTipText(QObject* control, const QString& text);
QString tag(const QObject* control);
void setTag(QObject* control, const QString& tag);

// Elements of the common controls: tabs of a tab strip or SSTab, buttons of a toolbar, bands
// of a cool bar, column headers of a list view. Each element is addressed by index.
struct Element {
    QObject* owner = nullptr;
    int index = 0;
};
std::vector<Element> elements(QObject* control);
std::optional<QString> elementCaption(const Element& e);
bool setElementCaption(const Element& e, const QString& text);
std::optional<QString> elementToolTip(const Element& e);
bool setElementToolTip(const Element& e, const QString& text);
QString elementTag(const Element& e);
void setElementTag(const Element& e, const QString& tag);

// List-view columns (a QTreeWidget/QTreeView/QTableView header): widths in twips.
int columnCount(QObject* listView);
double columnWidth(QObject* listView, int column);
void setColumnWidth(QObject* listView, int column, double twips);

// SSTab selection.
int selectedTab(QObject* tabControl);
void selectTab(QObject* tabControl, int index);

// --- windows ---------------------------------------------------------------------------
struct TwipsRect {
    double left = 0, top = 0, width = 0, height = 0;
};
TwipsRect normalRect(const QWidget* window);       // outer frame, normal state, twips
// The frame around a top-level window as the platform draws it (a window manager's
// decoration; none where no window manager frames it, offscreen, or for a child widget):
// what normalRect adds to the client area.
QMargins frameMargins(const QWidget* window);
void moveWindow(QWidget* window, double left, double top);
void moveWindow(QWidget* window, double left, double top, double width, double height);
int windowState(const QWidget* window);            // 0 normal, 1 minimised, 2 maximised
void setWindowState(QWidget* window, int state);
int borderStyle(const QWidget* window);
bool isMdiParent(const QWidget* window);
bool hasMenu(const QWidget* window);
int scaleMode(const QWidget* window);
void setTopMost(QWidget* window, bool topMost);

// --- modal boxes, beeps, folder dialog, clipboard -----------------------------------------
// Message box with the system's style bits (buttons in the low 4 bits: 0 OK, 1 OK/Cancel,
// 2 Abort/Retry/Ignore, 3 Yes/No/Cancel, 4 Yes/No, 5 Retry/Cancel; icon 16 critical,
// 32 question, 48 exclamation, 64 information). Returns the system's answer codes
// (1 OK, 2 Cancel, 3 Abort, 4 Retry, 5 Ignore, 6 Yes, 7 No).
int messageBox(const QString& text, const QString& caption, int style, QWidget* owner = nullptr);
using MessageBoxHook = std::function<int(const QString& text, const QString& caption, int style)>;
void setMessageBoxHook(MessageBoxHook hook);   // empty hook: real boxes again

void beep(unsigned type);
using BeepHook = std::function<void(unsigned type)>;
void setBeepHook(BeepHook hook);

// Folder choice; an empty result means the user cancelled.
QString browseForFolder(QWidget* owner, const QString& title, const QString& startFolder);
using FolderHook = std::function<QString(const QString& title, const QString& startFolder)>;
void setFolderHook(FolderHook hook);

void setClipboardText(const QString& text);
QString clipboardText();

// Whether the active modal window keeps a person from working in `window`: it is neither the
// window nor one of the windows that own it (up its chain of parents, windows included), as
// Qt decides which windows a modal window blocks. A window owned by a modal dialog (its
// help) is not blocked by it, nor a window that is the modal window's transient window (a help
// window of another window, which no modal window blocks: HelpViewer.h).
bool blockedByModal(const QWidget* window);

// --- where no window can be seen ------------------------------------------------------------
// True when the program's windows cannot be seen by anyone: Qt runs on its offscreen or
// minimal platform (or no GUI application exists). Programs then also write what their
// windows would tell to standard error.
bool windowsInvisible();
// Writes one line to standard error, "<program>: <text>" (the program's file name), line
// breaks inside the text turned into blanks.
void reportLine(const std::string& text);
// True when the process has room for a window: the address space a box takes to be built and
// drawn (its X image, fonts and the replies of the display server) can still be had. Where it
// cannot, building one hangs or crashes the display connection instead of showing anything, so
// the caller writes its line instead.
bool roomForAWindow();
// The tests' switch: set (not empty, not "0") in a test's environment, it tells that the
// test answers the modal windows itself (a timer and QApplication::activeModalWidget), so
// they stay modal where no window can be seen. Every test gets it from zel_test; a test that
// runs a program as a user would, with nobody answering, removes it from the program's
// environment.
inline constexpr char kTestsAnswerWindows[] = "ZEL_FORMS_TESTS_ANSWER";
bool testsAnswerWindows();
// The environment for a program started as a user starts it where no window can be seen and
// nobody answers: env on the offscreen platform, without scripted answers, transcript or the
// tests' switch.
QProcessEnvironment unattendedEnvironment(QProcessEnvironment env = QProcessEnvironment::systemEnvironment());
// True when no window can be seen and nothing answers one either: no scripted answers exist,
// no message box hook is set and the tests' switch is off. A window opened then would wait
// for ever: the forms layer answers it itself (UnattendedAnswers.h).
bool nobodyAnswers();

} // namespace zel::forms
