/*
 * Lets the user type or pick a folder in a modal window whose three buttons all run through
 * cmdAction_Click. The end of an edit, OK and the folder dialog each pass the text through the
 * same separator rule. The answer stays in txtDir and boolCancelled, so the caller has to read
 * both before it destroys the window.
 */
#include "frmSelectDir.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

#include "CMiscUtils.h"
#include "FormsRuntime.h"
#include "WindowHandlers.h"

frmSelectDir::frmSelectDir(zel::CUserErr& err, zel::CMiscUtils& utils, QWidget* owner)
    : QDialog(owner), err_(err), utils_(utils) {
  setObjectName("frmSelectDir");
  setProperty("borderStyle", 4);
  // Fixed tool-window border, no control box, not in the task bar.
  setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setWindowTitle("148");
  setModal(true);
  lbl = new QLabel(this);
  lbl->setObjectName("lbl");
  txtDir = new QLineEdit(this);
  txtDir->setObjectName("txtDir");
  QPushButton* buttons[3];
  const char* captions[3] = {"149", "150", "151"};
  for (int i = 0; i < 3; ++i) {
    buttons[i] = new QPushButton(captions[i], this);
    buttons[i]->setObjectName("cmdAction");
    buttons[i]->setProperty("index", i);
    // Without this, a focused button would take over as the default and Enter would press it
    // instead of OK.
    buttons[i]->setAutoDefault(false);
    connect(buttons[i], &QPushButton::clicked, this, [this, i] { cmdAction_Click(i); });
  }
  buttons[0]->setDefault(true);
  buttons[2]->setFixedWidth(28);
  auto* row = new QHBoxLayout;
  row->addWidget(txtDir, 1);
  row->addWidget(buttons[2]);
  auto* actions = new QHBoxLayout;
  actions->addStretch();
  actions->addWidget(buttons[0]);
  actions->addWidget(buttons[1]);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lbl);
  layout->addLayout(row);
  layout->addLayout(actions);
  // Runs before the sizing below because the layout's height hint depends on the loaded texts. At
  // 15 twips per pixel the size is 398 x 90, made taller if the layout needs it.
  zel::runHandler(err_, "frmSelectDir.Form_Load", [&] { err_.LoadResStringsForm(this); });
  // 5970 x 1350 twips, the window's designed size.
  setFixedSize(static_cast<int>(std::lround(5970 / zel::forms::twipsPerPixelX(this))),
               std::max(static_cast<int>(std::lround(1350 / zel::forms::twipsPerPixelY(this))),
                        layout->sizeHint().height()));
  connect(txtDir, &QLineEdit::editingFinished, this, [this] { txtDir_Validate(); });
}

QString frmSelectDir::withFinalSeparator(const QString& text) {
  // "/home/a" becomes "/home/a/", while "", "  " and "C:\a\" come back unchanged.
  if (text.trimmed().isEmpty() || text.endsWith('/') || text.endsWith('\\')) return text;
  return text + "/";
}

void frmSelectDir::txtDir_Validate() {
  zel::runHandler(err_, "frmSelectDir.txtDir_Validate", [&] {
    const QString t = withFinalSeparator(txtDir->text());
    // Written back only when it differs, since setText moves the cursor to the end.
    if (t != txtDir->text()) txtDir->setText(t);
  });
}

void frmSelectDir::cmdAction_Click(int index) {
  zel::runHandler(err_, "frmSelectDir.cmdAction_Click", [&] {
    switch (index) {
      case 0:
        txtDir_Validate();  // leaving the text for OK validates it
        boolCancelled = false;
        hide();
        done(Accepted);
        break;
      case 1:
        boolCancelled = true;
        hide();
        // Not reject(), which is overridden to call this case and would recurse without end.
        done(Rejected);
        break;
      case 2: {
        const std::string chosen = utils_.BrowseForDirectory(this, "Select a Local Web Root folder",
                                                             txtDir->text().trimmed().toStdString());
        // An empty result keeps the old text.
        if (!chosen.empty()) txtDir->setText(QString::fromStdString(chosen));
        txtDir_Validate();
        break;
      }
      default:
        break;
    }
  });
}

void frmSelectDir::reject() { cmdAction_Click(1); }
