#pragma once
// Answers the modal windows of a program that nobody can answer: no window can be seen (the
// offscreen or minimal platform) and nothing answers one either (no scripted answers, no
// message box hook, not under the tests' switch: nobodyAnswers). A window opened then would
// wait for ever, so the forms layer answers it at once, as the answer that loses nothing, and
// writes what it said as one line on standard error ("<program>: <caption>: <text>"):
//   - a message box (messageBox) is not opened: it answers Cancel when it has one, else Abort,
//     else No (a Yes/No question), else OK;
//   - the input box, the file dialogs and the folder dialog are not opened: they answer ""
//     (cancelled);
//   - any other modal window is cancelled as soon as it shows: its Cancel button is clicked
//     (a button named "cmdCancel", "Cancel" or "2", or reading "Cancel"), else it is rejected
//     as by Escape; a dialog that offers no way to cancel it (OK its only way out) ends as
//     rejected all the same, since nobody could choose; another window is closed, asked again
//     while it refuses.
// A window with the dynamic property "splash" (it only shows the program's name while the
// program starts, and ends by itself) is closed at once without a line.
//
// A program that has written a window's text to standard error itself (its error lines)
// opens the window inside a Reported scope, so the line is not written twice.
//
// The programs' application (FormsApplication) installs the answering of shown windows; the
// boxes and dialogs of the forms layer answer themselves in any application.
#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

namespace zel::forms {

class UnattendedAnswers : public QObject {
public:
    explicit UnattendedAnswers(QObject* parent = nullptr);

    // While one lives, the modal windows opened show a text that the program has already
    // written to standard error: they are answered without writing it again.
    class Reported {
    public:
        Reported();
        ~Reported();
        Reported(const Reported&) = delete;
        Reported& operator=(const Reported&) = delete;
    };
    static bool reported();

    // The answer code of a message box of that style (buttons in the low 4 bits) that loses
    // nothing, and the name of its button.
    static int messageBoxAnswer(int style);
    static QString buttonName(int answer);
    // Writes "<caption>: <text>" and, when given, " (<outcome>)" as one line on standard error
    // (the caption left out when empty or the program's own name), unless inside a Reported
    // scope or there is nothing to say.
    static void report(const QString& caption, const QString& text, const QString& outcome = {});

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void answer(const QPointer<QWidget>& window);
};

}  // namespace zel::forms
