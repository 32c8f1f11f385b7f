#pragma once
// A simple input box: a prompt, one text box (txtInput) and the buttons OK (default, also
// Enter) and Cancel (also Esc). The answer is the typed text; a cancelled box answers "".
//
// The window is named "InputBox" for scripted answers
// ("InputBox set:txtInput=Evening click:cmdOK"); tests may answer it through a hook instead.
#include <QString>

#include <functional>

class QWidget;

namespace zel::forms {

// title empty: the application's name.
QString inputBox(const QString& prompt, const QString& title = {}, const QString& defaultText = {},
                 QWidget* owner = nullptr);
using InputBoxHook = std::function<QString(const QString& prompt, const QString& title, const QString& defaultText)>;
void setInputBoxHook(InputBoxHook hook);  // empty hook: the real box again

}  // namespace zel::forms
