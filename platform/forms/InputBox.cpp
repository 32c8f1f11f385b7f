/*
 * Asks for one line of text and returns it, trying three sources in order: an installed hook, then
 * the unattended case, which reports the prompt and returns an empty string, and last a modal
 * dialog built on the spot. The hook lives in a single static slot that setInputBoxHook replaces.
 */
#include "InputBox.h"

#include "FormsRuntime.h"
#include "UnattendedAnswers.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zel::forms {

namespace {
InputBoxHook& hook() {
  static InputBoxHook h;
  return h;
}
}  // namespace

QString inputBox(const QString& prompt, const QString& title, const QString& defaultText, QWidget* owner) {
  // Comes before the unattended test, so a hook supplies the answer even when nobody is there to
  // type.
  if (hook()) return hook()(prompt, title, defaultText);
  if (nobodyAnswers()) {
    // Nobody could type an answer: the box is cancelled, its prompt on standard error.
    UnattendedAnswers::report(title, prompt, QStringLiteral("cancelled"));
    return {};
  }
  QDialog box(owner);
  box.setObjectName("InputBox");
  box.setWindowTitle(title.isEmpty() ? QApplication::applicationName() : title);
  box.setModal(true);
  auto* lbl = new QLabel(prompt, &box);
  lbl->setObjectName("lblPrompt");
  lbl->setWordWrap(true);
  auto* txt = new QLineEdit(defaultText, &box);
  txt->setObjectName("txtInput");
  txt->setMinimumWidth(280);
  auto* ok = new QPushButton(QObject::tr("OK"), &box);
  ok->setObjectName("cmdOK");
  ok->setDefault(true);
  auto* cancel = new QPushButton(QObject::tr("Cancel"), &box);
  cancel->setObjectName("cmdCancel");
  // Without this, Enter would press Cancel while it has the focus; now it still goes to OK.
  cancel->setAutoDefault(false);
  QObject::connect(ok, &QPushButton::clicked, &box, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, &box, &QDialog::reject);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  buttons->addStretch();
  auto* top = new QHBoxLayout;
  top->addWidget(lbl, 1);
  top->addLayout(buttons);
  auto* layout = new QVBoxLayout(&box);
  layout->addLayout(top);
  layout->addWidget(txt);
  txt->setFocus();
  txt->selectAll();
  // A caller cannot tell Cancel from OK on an empty field by testing for empty text.
  return box.exec() == QDialog::Accepted ? txt->text() : QString();
}

void setInputBoxHook(InputBoxHook h) { hook() = std::move(h); }

}  // namespace zel::forms
