#pragma once
// What the window tests share: the host's error object, the error dialog answered and
// recorded instead of waiting for a person, message boxes and the folder dialog answered,
// and a configuration collection with the host's defaults.
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPushButton>
#include <QTimer>

#include <string>
#include <vector>

#include "ConfigurationKeys.h"
#include "FormsRuntime.h"
#include "HostErrorObject.h"
#include "automation/Clock.h"
#include "frmDisplayError.h"
#include "settings/Settings.h"

struct ShownError {
  std::int32_t number;
  std::string source;
  std::string description;
};

// Records every error dialog the windows show and closes it.
class ErrorDialogs : public QObject {
 public:
  std::vector<ShownError> shown;
  ErrorDialogs() { qApp->installEventFilter(this); }
  ~ErrorDialogs() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Show && o->objectName() == "frmDisplayError") {
      auto* w = static_cast<zel::frmDisplayError*>(o);
      shown.push_back({w->Number, w->Source, w->Description});
      QTimer::singleShot(0, w, [w] { w->cmdAction(0)->click(); });  // its OK button
    }
    return false;
  }
};

// Message boxes answered OK and recorded.
struct MessageBoxes {
  struct Box {
    QString text, caption;
    int style;
  };
  std::vector<Box> shown;
  MessageBoxes() {
    zel::forms::setMessageBoxHook([this](const QString& t, const QString& c, int s) {
      shown.push_back({t, c, s});
      return 1;
    });
  }
  ~MessageBoxes() { zel::forms::setMessageBoxHook({}); }
};

// A configuration with every key at the host's default.
inline zel::ComPtr<zel::_Settings> defaultConfiguration() {
  auto config = zel::makeObject<zel::Settings>();
  for (auto& key : zel::ConfigurationKeys::Table(zel::Clock::current().now()))
    config->get_Item(zel::Variant(key.name), key.value)->put_Value(key.value);
  return zel::ComPtr<zel::_Settings>(config.get());
}

inline zel::Variant configValue(zel::_Settings& c, const char* key) {
  return c.get_Item(zel::Variant(key))->get_Value();
}
inline void setConfig(zel::_Settings& c, const char* key, const zel::Variant& v) {
  c.get_Item(zel::Variant(key))->put_Value(v);
}
