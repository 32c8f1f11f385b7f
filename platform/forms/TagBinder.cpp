/*
 * Carries values between a window's controls and a late-bound settings collection, taking each
 * control's tag as the setting's name. There are two independent pairs: load and save look a
 * setting up without creating it until save writes it, while loadByRule and storeByRule go through
 * Item with a default, so even loading can add settings. In both, a filter picks the controls by
 * tag and kind, then a chain of casts decides how the value is converted. Only save ends by saving
 * the collection; after storeByRule that is left to the caller.
 */
#include "TagBinder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QWidget>

#include <optional>

#include "FormsRuntime.h"
#include "automation/LateBinding.h"
#include "automation/Variant.h"

namespace zel::forms {

namespace {

// The whole trimmed text must parse as a decimal long: " 12 " and "-3" are numbers, "12a" and ""
// are not.
bool isNumber(const QString& s) {
  bool ok = false;
  s.trimmed().toLong(&ok);
  return ok;
}

bool bindable(QObject* c) {
  return qobject_cast<QLineEdit*>(c) || qobject_cast<QCheckBox*>(c) || qobject_cast<QComboBox*>(c);
}

// The setting's value, or nothing when the collection has no such setting. The lookup goes
// by position, as asking for a missing name would add it to the collection.
std::optional<Variant> stored(IDispatch* settings, const std::string& key) {
  // Positions start at 1, so the loop runs up to and including count.
  const std::int32_t count = LateBinding::get(settings, "Count").toI4();
  const QString wanted = QString::fromStdString(key);
  for (std::int32_t i = 1; i <= count; ++i) {
    ComPtr<IDispatch> setting = LateBinding::get(settings, "Item", {Variant(i)}).toDispatch();
    if (!setting) continue;
    const QString name = QString::fromStdString(LateBinding::get(setting.get(), "Name").toString());
    // Names match without regard to case and the first match wins. A setting holding an empty
    // value is still returned, which keeps it distinct from a missing one.
    if (name.compare(wanted, Qt::CaseInsensitive) == 0) return LateBinding::get(setting.get(), "Value");
  }
  return std::nullopt;
}

}  // namespace

std::vector<QObject*> TagBinder::boundControls(QWidget* window) {
  std::vector<QObject*> out;
  for (QObject* c : controls(window)) {
    const QString t = tag(c);
    if (!t.isEmpty() && !isNumber(t) && bindable(c)) out.push_back(c);
  }
  return out;
}

void TagBinder::load(QWidget* window, IDispatch* settings) {
  for (QObject* c : boundControls(window)) {
    // Nothing is caught here: an error from the lookup or a conversion goes to the caller, with
    // the earlier controls already filled.
    std::optional<Variant> v = stored(settings, tag(c).toStdString());
    const QString text = v ? QString::fromStdString(v->toString()) : QString();
    if (auto* e = qobject_cast<QLineEdit*>(c)) {
      e->setText(text);
    } else if (auto* b = qobject_cast<QCheckBox*>(c)) {
      b->setChecked(v && v->toI4() != 0);
    } else if (auto* box = qobject_cast<QComboBox*>(c)) {
      // findText gives -1 when no entry has the text, so an unknown value clears the selection
      // just as a missing setting does.
      box->setCurrentIndex(v ? box->findText(text) : -1);
    }
  }
}

void TagBinder::save(QWidget* window, IDispatch* settings, const ShowError& showError) {
  // Only an ErrorRecord is caught; without showError it is dropped and the saving still goes on.
  auto step = [&](auto&& f) {
    try {
      f();
    } catch (const ErrorRecord& e) {
      if (showError) showError(e);
    }
  };
  for (QObject* c : boundControls(window)) {
    step([&] {
      Variant value;
      if (auto* e = qobject_cast<QLineEdit*>(c)) value = Variant(e->text().toStdString());
      else if (auto* b = qobject_cast<QCheckBox*>(c)) value = Variant(std::int32_t{b->isChecked() ? 1 : 0});
      else if (auto* box = qobject_cast<QComboBox*>(c)) value = Variant(box->currentText().toStdString());
      const std::string key = tag(c).toStdString();
      // The value doubles as the default, so a missing setting is created with it; the assignment
      // below then covers one that already existed.
      Variant item = LateBinding::get(settings, "Item", {Variant(key), value});
      LateBinding::let(item.toDispatch().get(), "Value", value);
    });
  }
  // A step of its own after the loop, so the collection is saved even when some controls failed.
  step([&] { LateBinding::call(settings, "Save"); });
}

namespace {

template <class F>
void ruleStep(const TagBinder::ShowError& showError, F&& f) {
  if (!showError) {
    f();
    return;
  }
  try {
    f();
  } catch (const ErrorRecord& e) {
    showError(e);
  }
}

// The default's type matters, since a missing setting is created from it. An empty object is
// turned into an ErrorRecord so that ruleStep can report it.
Variant itemValue(IDispatch* settings, const QString& key, const Variant& def) {
  ComPtr<IDispatch> item = LateBinding::get(settings, "Item", {Variant(key.toStdString()), def}).toDispatch();
  if (!item) throw ErrorRecord::objectNotSet();
  return LateBinding::get(item.get(), "Value");
}

void storeValue(IDispatch* settings, const QString& key, const Variant& value) {
  ComPtr<IDispatch> item = LateBinding::get(settings, "Item", {Variant(key.toStdString()), value}).toDispatch();
  if (!item) throw ErrorRecord::objectNotSet();
  LateBinding::let(item.get(), "Value", value);
}

}  // namespace

// Option buttons are added here only; boundControls leaves them out, so load and save never touch
// them.
std::vector<QObject*> TagBinder::ruleControls(QWidget* window) {
  std::vector<QObject*> out;
  for (QObject* c : controls(window)) {
    const QString t = tag(c);
    if (!t.isEmpty() && !isNumber(t) && (bindable(c) || qobject_cast<QRadioButton*>(c))) out.push_back(c);
  }
  return out;
}

void TagBinder::loadByRule(QWidget* window, IDispatch* settings, const ShowError& showError) {
  for (QObject* c : ruleControls(window)) {
    ruleStep(showError, [&] {
      const QString key = tag(c);
      if (auto* b = qobject_cast<QCheckBox*>(c)) {
        const std::int32_t state = itemValue(settings, key, Variant(std::int32_t{0})).toI4();
        // Checked before the box is changed, so a value such as 3 leaves its state as it was.
        if (state < 0 || state > 2) throw ErrorRecord::runtime(380);
        if (state == 2) b->setTristate(true);
        b->setCheckState(state == 0 ? Qt::Unchecked : state == 1 ? Qt::Checked : Qt::PartiallyChecked);
      } else if (auto* e = qobject_cast<QLineEdit*>(c)) {
        e->setText(QString::fromStdString(itemValue(settings, key, Variant("")).toString()));
      } else if (auto* box = qobject_cast<QComboBox*>(c)) {
        const std::int32_t value = itemValue(settings, key, Variant(std::int16_t{0})).toI4();
        // With item data 10, 20, 30 a value of 20 selects index 1. An entry without data reads as
        // 0 and so matches the value 0.
        for (int i = 0; i < box->count(); ++i)
          if (box->itemData(i, Qt::UserRole).toInt() == value) {
            box->setCurrentIndex(i);
            break;
          }
      } else if (auto* r = qobject_cast<QRadioButton*>(c)) {
        // Read as text because a missing key is created as "", which fails the conversion and sets
        // no button.
        const Variant v = itemValue(settings, key, Variant(""));
        bool ok = false;
        const int value = QString::fromStdString(v.toString()).trimmed().toInt(&ok);
        // The validity test matters for 0: a button without the property would read as index 0 and
        // match it.
        if (ok && r->property("index").isValid() && r->property("index").toInt() == value) r->setChecked(true);
      }
    });
  }
}

void TagBinder::storeByRule(QWidget* window, IDispatch* settings, const ShowError& showError) {
  for (QObject* c : ruleControls(window)) {
    ruleStep(showError, [&] {
      const QString key = tag(c);
      if (auto* b = qobject_cast<QCheckBox*>(c)) {
        const Qt::CheckState s = b->checkState();
        storeValue(settings, key, Variant(std::int32_t{s == Qt::Unchecked ? 0 : s == Qt::Checked ? 1 : 2}));
      } else if (auto* e = qobject_cast<QLineEdit*>(c)) {
        storeValue(settings, key, Variant(e->text().toStdString()));
      } else if (auto* box = qobject_cast<QComboBox*>(c)) {
        // Without a selection the stored value stays untouched.
        if (box->currentIndex() >= 0)
          storeValue(settings, key, Variant(std::int32_t{box->itemData(box->currentIndex(), Qt::UserRole).toInt()}));
      } else if (auto* r = qobject_cast<QRadioButton*>(c)) {
        // The group shares one key, so a button that is not set must not write: with buttons 0, 1,
        // 2 and 1 set, the single write is 1.
        if (r->isChecked()) storeValue(settings, key, Variant(std::int32_t{r->property("index").toInt()}));
      }
    });
  }
}

}  // namespace zel::forms
