/*
 * Builds the window in code and ties its button and menu items to the settings collections held by
 * the program object. The constructor creates the controls with string-table numbers as their
 * texts, connects the signals and calls Form_Load last, which brings in the words, the window
 * position and the stored list. Update writes the text box into "Type_S" and saves at once, while
 * the position is saved only on closing.
 */
#include "frmMain.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

#include <cmath>

#include "FormsRuntime.h"
#include "StringTable.h"
#include "VersionInfo.h"
#include "WindowHandlers.h"
#include "frmAbout.h"
#include "modMain.h"

namespace {

// Layout sizes are in twips, 1440 to the inch, so they follow the screen's scale. At 15 twips to
// the pixel, 4620 becomes 308.
int px(double twips) { return static_cast<int>(std::lround(twips / zel::forms::twipsPerPixelX())); }
int py(double twips) { return static_cast<int>(std::lround(twips / zel::forms::twipsPerPixelY())); }

QMenu* topMenu(QMenuBar* bar, const char* number, int index) {
  QMenu* m = bar->addMenu(QString::fromLatin1(number));
  m->setObjectName("mnuMain");
  m->setProperty("index", index);
  return m;
}

// Items of one menu share an object name, so only name and index together identify one: mnuHelp
// with 0 is Contents, with 1 About.
QAction* item(QMenu* menu, const char* name, const char* number, int index) {
  QAction* a = menu->addAction(QString::fromLatin1(number));
  a->setObjectName(name);
  a->setProperty("index", index);
  return a;
}

}  // namespace

frmMain::frmMain(korreg::modMain& program, QWidget* parent) : QMainWindow(parent), program_(program) {
  setObjectName("frmMain");
  setWindowTitle("Form1");
  // Closing must only hide the window, because modMain's destructor deletes it; deletion on close
  // would leave modMain a dangling pointer.
  setAttribute(Qt::WA_DeleteOnClose, false);

  QMenuBar* bar = menuBar();
  QMenu* file = topMenu(bar, "102", 0);
  mnuFile0_ = item(file, "mnuFile", "103", 0);
  QMenu* tools = topMenu(bar, "104", 1);
  mnuTools0_ = item(tools, "mnuTools", "110", 0);
  QMenu* help = topMenu(bar, "106", 2);
  QAction* contents = item(help, "mnuHelp", "107", 0);
  mnuHelp1_ = item(help, "mnuHelp", "108", 1);

  auto* client = new QWidget(this);
  setCentralWidget(client);
  client->setFixedSize(px(4620), py(1560));
  auto* label = new QLabel("109", client);
  label->setObjectName("Label1");
  zel::forms::setTag(label, "109");
  label->move(px(120), py(240));
  txtTypeS_ = new QLineEdit(client);
  txtTypeS_->setObjectName("txtTypeS");
  txtTypeS_->setGeometry(px(180), py(480), px(4275), py(285));
  cmdAction0_ = new QPushButton("110", client);
  cmdAction0_->setObjectName("cmdAction");
  cmdAction0_->setProperty("index", 0);
  zel::forms::setTag(cmdAction0_, "110");
  cmdAction0_->setGeometry(px(1680), py(960), px(1215), py(375));
  // setFixedSize set both the minimum and the maximum; lifting them lets the window be resized.
  client->setMinimumSize(0, 0);
  client->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  client->resize(px(4620), py(1560));
  // The menu bar's height is added so that the client area keeps its full 1560 twips below it.
  resize(px(4620), py(1560) + bar->sizeHint().height());

  connect(cmdAction0_, &QPushButton::clicked, this, [this] { cmdAction_Click(0); });
  connect(mnuFile0_, &QAction::triggered, this, [this] { mnuFile_Click(0); });
  connect(mnuTools0_, &QAction::triggered, this, [this] { mnuTools_Click(0); });
  connect(contents, &QAction::triggered, this, [this] { mnuHelp_Click(0); });
  connect(mnuHelp1_, &QAction::triggered, this, [this] { mnuHelp_Click(1); });
  Form_Load();
}

template <class F>
void frmMain::handler(const char* procedure, F&& f) {
  // An error record, memory that ran out or another failure, each with the handler's name in
  // front of its source, in the error dialog (the host's windows' own way).
  zel::runHandler(program_.err(), procedure, std::forward<F>(f));
}

// Needs both settings collections loaded and "Type_S" present, which modMain::Main sees to before
// it creates the window.
void frmMain::Form_Load() {
  handler("frmMain.Form_Load", [&] {
    program_.utils().LoadResStringsForm(this);
    program_.utils().SetFormPosition(this, program_.oSettings().get());
    txtTypeS_->setText(QString::fromStdString(
        program_.oSupportedCamera()->get_Item(zel::Variant("Type_S"))->get_Value().toString()));
  });
}

void frmMain::UpdateTypeS() {
  handler("frmMain.UpdateTypeS", [&] {
    // Exactly as typed: the list's reader decides what its fragments mean.
    program_.oSupportedCamera()->get_Item(zel::Variant("Type_S"))->put_Value(
        zel::Variant(txtTypeS_->text().toStdString()));
    // put_Value alone changes the collection in memory; Save brings the text to the registry.
    program_.oSupportedCamera()->Save();
  });
}

void frmMain::cmdAction_Click(int index) {
  handler("frmMain.cmdAction_Click", [&] {
    if (index == 0) UpdateTypeS();
  });
}

void frmMain::mnuFile_Click(int index) {
  handler("frmMain.mnuFile_Click", [&] {
    if (index == 0) close();
  });
}

void frmMain::mnuTools_Click(int index) {
  handler("frmMain.mnuTools_Click", [&] {
    if (index == 0) UpdateTypeS();
  });
}

void frmMain::mnuHelp_Click(int index) {
  handler("frmMain.mnuHelp_Click", [&] {
    if (index != 1) return;  // Contents... has no help to show
    zel::forms::frmAbout about(zel::forms::programVersionInfo(), this,
                   [this](const zel::ErrorRecord& e) { program_.err().DisplayError(e, 0); });
    about.exec();
  });
}

void frmMain::closeEvent(QCloseEvent* event) {
  // Text typed but not stored with Update is dropped without a question.
  Form_Unload();
  event->accept();
}

void frmMain::Form_Unload() {
  if (unloaded_) return;
  // Set before the work, so that a further close event cannot repeat it once Shutdown has emptied
  // oSettings.
  unloaded_ = true;
  handler("frmMain.Form_Unload", [&] {
    // The position must be in the collection before Shutdown, which saves and then releases it.
    program_.utils().SaveFormPosition(this, program_.oSettings().get());
    program_.Shutdown();
  });
}
