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
};

}  // namespace zel::forms
