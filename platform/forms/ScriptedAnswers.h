#pragma once
// Answers a program's windows from a script instead of a person, for whole-program tests.
//
// The script is a text file of lines "<window name> <action> [<action>...]": each line
// answers the next showing of the window of that object name, in file order. Actions:
//   set:<control>=<text>   puts the text into a text box (or the check state "1"/"0" into a
//                          check box) of that object name
//   click:<control>        clicks the button of that object name
//   close                  closes the window (asking again while the window refuses)
// A modal dialog shown without an answer left gets its default button clicked (or is
// cancelled when it has none), as a person pressing Enter, so no run waits for a person. Each window shown is written to the transcript (when one is named) as a line
// "<window name>: <texts of its labels, joined with " | ">".
//
// Programs install it from the environment: ZEL_FORMS_SCRIPT names the script and
// ZEL_FORMS_TRANSCRIPT the transcript; without ZEL_FORMS_SCRIPT nothing is installed.
#include <QObject>
#include <QString>

#include <deque>
#include <map>

namespace zel::forms {

class ScriptedAnswers : public QObject {
public:
    // Installs the answers on the application when ZEL_FORMS_SCRIPT is set; returns whether
    // it did. The object lives as long as the application.
    static bool installFromEnvironment();

    ScriptedAnswers(const QString& script, const QString& transcript, QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void answer(QWidget* window);
    void writeTranscript(QWidget* window);
    void closeWhenItLets(QWidget* window);

    std::map<QString, std::deque<QString>> answers_;
    QString transcript_;
};

} // namespace zel::forms
