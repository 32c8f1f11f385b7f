#include "TagBinder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QWidget>

#include <optional>

#include "FormsRuntime.h"
#include "automation/LateBinding.h"
#include "automation/Variant.h"

namespace zel::forms {

namespace {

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
  const std::int32_t count = LateBinding::get(settings, "Count").toI4();
  const QString wanted = QString::fromStdString(key);
  for (std::int32_t i = 1; i <= count; ++i) {
    ComPtr<IDispatch> setting = LateBinding::get(settings, "Item", {Variant(i)}).toDispatch();
    if (!setting) continue;
    const QString name = QString::fromStdString(LateBinding::get(setting.get(), "Name").toString());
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
    std::optional<Variant> v = stored(settings, tag(c).toStdString());
    const QString text = v ? QString::fromStdString(v->toString()) : QString();
    if (auto* e = qobject_cast<QLineEdit*>(c)) {
      e->setText(text);
    } else if (auto* b = qobject_cast<QCheckBox*>(c)) {
      b->setChecked(v && v->toI4() != 0);
    } else if (auto* box = qobject_cast<QComboBox*>(c)) {
      box->setCurrentIndex(v ? box->findText(text) : -1);
    }
  }
}

void TagBinder::save(QWidget* window, IDispatch* settings, const ShowError& showError) {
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
      Variant item = LateBinding::get(settings, "Item", {Variant(key), value});
      LateBinding::let(item.toDispatch().get(), "Value", value);
    });
  }
  step([&] { LateBinding::call(settings, "Save"); });
}

}  // namespace zel::forms
