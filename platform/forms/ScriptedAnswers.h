#pragma once
// Answers a program's windows from a script instead of a person, for whole-program tests.
//
// The script is a text file of lines "<window name> <action> [<action>...]": each line
// answers the next showing of the window of that object name, in file order. Actions:
//   set:<control>=<text>   puts the text into a text box (or the check state "1"/"0" into a
//                          check box, or the number into a slider) of that object name
//   tab:<control>=<i>      brings page i (from 0) of a tab control to the front
//   click:<control>        clicks the button of that object name; "name(i)" is element i
//                          of a control array (buttons of one name with the property
//                          "index"). A window without such a button is answered as by a
//                          person pressing Enter, and the transcript notes the miss.
//   select:<control>=<text> makes the entry with that text the current one of a combo box,
//                          list box or list view (first column), or the tab with that text
//                          (without "&") the current one of a tab widget, of that object name
//   key:<text>             types the characters of the text into the window's focus widget
//                          (the window itself when nothing has the focus); {Esc}, {Enter},
//                          {Space} and {Tab} stand for those keys
//   close                  closes the window (asking again while the window refuses)
//   trigger:<action>       waits until the window's QAction of that object name is enabled
//                          (and no modal window blocks the window), then triggers it;
//                          "name(i)" is item i of a menu array (the property "index")
//   trigger:<menu>=<item>  the same for the item of that text (without "&") of the window's
//                          menu of that object name, waiting also until the item is there
//                          (a snap-in adds its items while the program starts), as a person
//                          choosing it from the menu bar: trigger:mnuView="SlideShow Tool"
//   read:<control>         writes the control's text to the transcript as a line
//                          "<window name>: (<control>=\"<text>\")" (a text box, label, combo
//                          box, button or text area), to see what the window shows
//   menu:<menu>            opens the menu bar's menu of that object name (of the menu or its
//                          title; "name(i)": the title's property "index" is i) as a click on
//                          its title does; the open menu is answered by its own line
//                          ("mnuView grab:view.png close")
//   place:<control>        writes where the control is on the screen to the transcript as
//                          "<window name>: (<control> at <x>,<y> <width>x<height>)", for a
//                          test that clicks it through the window system
//   waitclose:<window>     waits until no window of that object name is shown (closed by a
//                          person or another program), then goes on with the next action
//   walk                   writes the window's texts as they are now to ZEL_FORMS_TEXTS
//                          (WindowTexts.h: numbers where words belong and texts cut by
//                          their controls; every answered window is written as it shows
//                          and as it is answered)
//   grab:<file>            saves the window's picture into the file (PNG by its name)
//   choose:<item>          chooses the enabled item of that text (without "&") of a pop-up
//                          menu (a context menu), as a person would with the keyboard
//   wait:<window>          waits until a window of that name (a message box the actions
//                          before brought up, at once or later) has been answered since this
//                          line began and no modal window blocks this one, then goes on:
//                          "CAutoTakeDlg click:1 wait:MsgBox click:2"
// Message boxes (zel::forms::messageBox) are windows named "MsgBox" with the buttons "OK",
// "Cancel", "Abort", "Retry", "Ignore", "Yes" and "No": "MsgBox click:Yes". A window without
// an object name (a box of Qt's own, such as a file dialog's question) goes by its class name,
// as in the transcript: "QMessageBox key:y".
// A window is answered once no modal window blocks it (as a person could work in it only
// then). A modal dialog shown without an answer left gets its default button clicked (or is
// cancelled when it has none), as a person pressing Enter, and a pop-up menu without one is
// closed, so no run waits for a person. Each window shown is written to the transcript (when one is named) as a line
// "<window name>: <texts of its labels, joined with " | ">".
//
// Programs install it from the environment: ZEL_FORMS_SCRIPT names the script and
// ZEL_FORMS_TRANSCRIPT the transcript; without ZEL_FORMS_SCRIPT nothing is installed.
//
// A waiting action (trigger, wait, waitclose) waits at most ZEL_FORMS_SCRIPT_WAIT_S seconds
// (600 unless set): what it waits for may never come (an action a camera error keeps greyed).
// The script then gives up: it says so on standard error ("<program>: the script gave up
// waiting for <what> after <n> s") and in the transcript, and ends the program with exit
// code 1, so no scripted run waits for ever.
#include <QObject>
#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QAction;
class QMenu;
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <map>
#include <vector>

namespace zel::forms {

class ScriptedAnswers : public QObject {
public:
    // Installs the answers on the application when ZEL_FORMS_SCRIPT is set; returns whether
    // it did. The object lives as long as the application.
    static bool installFromEnvironment();
    // True while scripted answers exist in the program: its windows are answered.
    static bool active();

    ScriptedAnswers(const QString& script, const QString& transcript, QObject* parent = nullptr);
    ~ScriptedAnswers() override;

    // The limit of a waiting action in milliseconds, and what giving up does (by default it
    // ends the application's event loops with exit code 1).
    void setWaitLimit(qint64 ms, std::function<void()> giveUp = {});

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void answerWhenFree(const QPointer<QWidget>& window);
    void answer(QWidget* window);
    // `waitingSinceMs`: when the action at `from` began to wait (a retry), else -1.
    void runActions(QWidget* window, const QStringList& actions, int from, qint64 waitingSinceMs = -1);
    // A waiting action not yet able to go on: true when it is retried later, false when it has
    // waited past the limit and the script gave up.
    bool waitMore(QWidget* window, const QStringList& actions, int at, qint64 waitingSinceMs, const QString& what);
    void writeTranscript(QWidget* window);
    // Appends one line to the transcript file in one write.
    void appendToTranscript(const QString& line);
    void closeWhenItLets(QWidget* window);
    void selectEntry(QWidget* window, const QString& name, const QString& text);
    void answerAsEnter(QWidget* window);
    QAbstractButton* findButton(QWidget* window, const QString& name);
    QAction* findAction(QWidget* window, const QString& name);
    QMenu* findMenu(QWidget* window, const QString& name);
    void note(QWidget* window, const QString& text);
    void typeKeys(QWidget* window, const QString& text);

    std::map<QString, std::deque<QString>> answers_;
    std::vector<QPointer<QWidget>> waiting_;  // shown while a modal window blocked them
    std::map<QString, int> answered_;          // windows answered so far, by name
    QString transcript_;
    qint64 waitLimitMs_ = 600000;
    std::function<void()> giveUp_;
};

} // namespace zel::forms
