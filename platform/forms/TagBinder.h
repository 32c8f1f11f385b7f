#pragma once
// Controls bound to settings by their tag: in an options window every text box, check box
// and drop-down list whose tag is a setting's name (not empty, not a number: numeric tags
// are window-text numbers) shows that setting and writes it back.
//
//   zel::forms::TagBinder::load(this, settings);                  // at load
//   zel::forms::TagBinder::save(this, settings, showError);       // OK and Apply
//
// settings is any settings collection reached late-bound (Item(key[, default]).Value,
// Save). load fills a text box with the value's text, checks a check box for a non-zero
// value and chooses the drop-down entry with the value's text; a missing setting leaves the
// box empty (unchecked, nothing chosen). save writes each bound control (text boxes and
// drop-down lists as text, check boxes as 1 or 0), then saves the collection; a step that
// fails is handed to showError and the saving goes on with the next one.
#include <functional>
#include <string>
#include <vector>

#include "automation/ErrorRecord.h"
#include "automation/IDispatch.h"

class QObject;
class QWidget;

namespace zel::forms {

class TagBinder {
 public:
  using ShowError = std::function<void(const ErrorRecord&)>;

  // The window's bound controls, in the window's control order.
  static std::vector<QObject*> boundControls(QWidget* window);
  static void load(QWidget* window, IDispatch* settings);
  static void save(QWidget* window, IDispatch* settings, const ShowError& showError);

  // The host's configuration binding rule, by the control's kind:
  //   check box      load: state = value (default a 32-bit 0; 0, 1 or 2, else error 380);
  //                  store: the state 0, 1 or 2 as a 32-bit number
  //   text box       load: text = value's text (default ""); store: the text
  //   drop-down list load: the first entry whose item data (Qt::UserRole, as QComboBoxAdapter
  //                  keeps it) equals the value (default a 16-bit 0); no match leaves the
  //                  selection as it is. store: only with a selection, its item data
  //   option button  one group shares a key; a button's place in it is its "index" property.
  //                  load: the button whose index equals the value is set (a missing key is
  //                  created as ""); store: only from the button that is set, its index
  // Reading a missing key creates it with its default (Item with a default). Setting a state
  // emits the control's own signals, so a window's click code runs for a check box loaded
  // non-zero and for an option button that gets set, and not for a check box loaded as 0.
  // Each control is one step: a failing step goes to showError and the work goes on with
  // the next control; without showError the first failure is thrown and ends the work.
  // Nothing is saved here: the window saves the collection when it has stored everything.
  static std::vector<QObject*> ruleControls(QWidget* window);
  static void loadByRule(QWidget* window, IDispatch* settings, const ShowError& showError = {});
  static void storeByRule(QWidget* window, IDispatch* settings, const ShowError& showError = {});
};

}  // namespace zel::forms
