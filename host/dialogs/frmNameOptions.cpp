/*
 * Edits how captured pictures are named, where they are put and what happens to them after a
 * capture. Each bound control carries its configuration key as a tag; TagBinder moves the values
 * from the configuration into the controls on opening and back in ApplyChanges(). Two check boxes
 * govern others: SetPrefixControls() and chkDownloadAfterCapture_Click() bring the dependent
 * controls in line, both on a change and once after loading. The folder box is normalised when it
 * loses the focus. Values reach the configuration only through ApplyChanges(), whose result
 * decides whether OK may close the window.
 */
#include "frmNameOptions.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "CMiscUtils.h"
#include "CUserErr.h"
#include "FormsRuntime.h"
#include "SettingsTexts.h"
#include "TagBinder.h"
#include "WindowHandlers.h"
#include "settings/_Settings.h"

namespace {
// False for an empty text, so callers test for blank first; otherwise an empty folder would turn
// into "/".
bool endsWithSlash(const QString& s) { return s.endsWith('/') || s.endsWith('\\'); }
}  // namespace

// The signals are connected before the values are loaded, so everything the handlers touch must
// already exist by then.
frmNameOptions::frmNameOptions(zel::CUserErr& err, zel::CMiscUtils& utils, zel::ComPtr<zel::_Settings> oConfig,
                               std::string appPath, QWidget* owner)
    : QWidget(owner), err_(err), utils_(utils), oConfig_(std::move(oConfig)), appPath_(std::move(appPath)) {
  setObjectName("frmNameOptions");
  setProperty("borderStyle", 3);
  setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setWindowTitle("416");
  // Qt deletes the window after it is closed, so it must be created with new and not be used by
  // its owner afterwards.
  setAttribute(Qt::WA_DeleteOnClose);

  auto* frame = new QGroupBox("415", this);
  frame->setObjectName("Frame1");
  auto* grid = new QGridLayout(frame);
  int row = 0;
  // The key goes into the tag, which is what binds the box to the configuration. The box spans all
  // three columns and moves row on by one.
  auto check = [&](const char* name, const char* caption, const char* key, const char* tip) {
    auto* c = new QCheckBox(caption, frame);
    c->setObjectName(name);
    zel::forms::setTag(c, key);
    c->setToolTip(tip);
    grid->addWidget(c, row++, 0, 1, 3);
    return c;
  };
  // Tip and lbl may be null. The label is handed out only where SetPrefixControls() has to enable
  // and disable it together with its box.
  auto text = [&](const char* labelName, const char* caption, const char* name, const char* key, const char* tip,
                  QLabel** lbl) {
    auto* l = new QLabel(caption, frame);
    l->setObjectName(labelName);
    auto* e = new QLineEdit(frame);
    e->setObjectName(name);
    zel::forms::setTag(e, key);
    if (tip) e->setToolTip(tip);
    grid->addWidget(l, row, 0);
    grid->addWidget(e, row++, 1);
    if (lbl) *lbl = l;
    return e;
  };
  chkGenerateFileNames = check("chkGenerateFileNames", "280", "GenerateFileNames", "356");
  chkGeneratePrefix = check("chkGeneratePrefix", "289", "GenerateUniquePrefix", "357");
  txtFilePrefix = text("lblFilePrefix", "281", "txtFilePrefix", "FilePrefix", "411", &lblFilePrefix);
  txtStartingNumber = text("lblStartingNumber", "412", "txtStartingNumber", "StartingFileNumber", nullptr, &lblStartingNumber);
  chkDownloadAfterCapture = check("chkDownloadAfterCapture", "252", "DownloadAfterCapture", "354");
  chkDisplayAfterCapture = check("chkDisplayAfterCapture", "279", "DisplayAfterCapture", "353");
  chkDeleteAfterCapture = check("chkDeleteAfterCapture", "177", "DeleteAfterCapture", "355");
  txtDir0 = text("lblDir", "173", "txtDir", "DownloadTargetDir", nullptr, nullptr);
  txtDir0->setProperty("index", 0);
  txtDir0->setMinimumWidth(260);
  auto* browse = new QPushButton("...", frame);
  browse->setObjectName("cmdFileOpen");
  browse->setProperty("index", 0);
  browse->setAutoDefault(false);
  browse->setMaximumWidth(32);
  // The text helper has already moved on to the next row, so the button goes one back: after the
  // eight rows 0 to 7, row is 8 and the button lands beside the folder box in row 7.
  grid->addWidget(browse, row - 1, 2);
  connect(browse, &QPushButton::clicked, this, [this] { cmdFileOpen_Click(); });

  const char* captions[3] = {"413", "414", "417"};
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  for (int i = 0; i < 3; ++i) {
    auto* b = new QPushButton(captions[i], this);
    b->setObjectName("cmdAction");
    b->setProperty("index", i);
    zel::forms::setTag(b, captions[i]);
    b->setDefault(i == 0);
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, [this, i] { cmdAction_Click(i); });
    buttons->addWidget(b);
  }
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(frame);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(chkGenerateFileNames, &QCheckBox::stateChanged, this, [this] {
    zel::runHandler(err_, "frmNameOptions.chkGenerateFileNames_Click", [&] { SetPrefixControls(); });
  });
  connect(chkGeneratePrefix, &QCheckBox::stateChanged, this, [this] {
    zel::runHandler(err_, "frmNameOptions.chkGeneratePrefix_Click", [&] { SetPrefixControls(); });
  });
  connect(chkDownloadAfterCapture, &QCheckBox::stateChanged, this, [this] { chkDownloadAfterCapture_Click(); });
  txtDir0->installEventFilter(this);

  zel::runHandler(err_, "frmNameOptions.Form_Load", [&] {
    err_.LoadResStringsForm(this);
    utils_.SetFormPosition(this, oConfig_.get());
    // A failing control stops the loading of the controls after it.
    zel::forms::TagBinder::loadByRule(this, oConfig_.get());
  });
  // The check boxes signal only a change. One that starts unchecked and is loaded as unchecked
  // signals nothing, so its dependent controls would stay enabled without these two calls.
  SetPrefixControls();
  chkDownloadAfterCapture_Click();
}

// Only enables or disables; the prefix and the starting number keep their contents while names are
// not generated.
void frmNameOptions::SetPrefixControls() {
  zel::runHandler(err_, "frmNameOptions.SetPrefixControls", [&] {
    const bool on = chkGenerateFileNames->checkState() != Qt::Unchecked;
    // The list type is spelled out because the members have different pointer types and a plain
    // braced list could not be deduced.
    for (QWidget* w : std::initializer_list<QWidget*>{chkGeneratePrefix, lblFilePrefix, txtFilePrefix,
                                                       lblStartingNumber, txtStartingNumber})
      w->setEnabled(on);
  });
}

void frmNameOptions::chkDownloadAfterCapture_Click() {
  zel::runHandler(err_, "frmNameOptions.chkDownloadAfterCapture_Click", [&] {
    // A picture is never displayed or deleted after capture unless it is also downloaded.
    const bool on = chkDownloadAfterCapture->checkState() != Qt::Unchecked;
    // The two boxes are cleared as well as disabled, so they stay unchecked when downloading is
    // switched on again. On opening, a stored "delete" without "download" is cleared in the same
    // way.
    if (!on) {
      chkDeleteAfterCapture->setChecked(false);
      chkDisplayAfterCapture->setChecked(false);
    }
    chkDeleteAfterCapture->setEnabled(on);
    chkDisplayAfterCapture->setEnabled(on);
  });
}

// The handler deals with errors, so the result is the caller's sole sign of success. It stays
// false when the mask is refused, or when storing or saving fails.
bool frmNameOptions::ApplyChanges() {
  bool stored = false;
  zel::runHandler(err_, "frmNameOptions.ApplyChanges", [&] {
    // Checked before anything is stored, so a refused mask leaves the configuration untouched.
    // Without generated names the mask is not looked at.
    if (chkGenerateFileNames->checkState() != Qt::Unchecked &&
        !zel::settingstexts::MaskHasDigitPlace(txtFilePrefix->text().toStdString()))
      err_.Raise(1034, "");
    zel::forms::TagBinder::storeByRule(this, oConfig_.get());
    oConfig_->Save();
    // Set after saving but before the event: if the listener fails, the values are stored all the
    // same and OK still closes the window.
    stored = true;
    if (ApplyChangesEvent) ApplyChangesEvent();
  });
  return stored;
}

void frmNameOptions::cmdAction_Click(int index) {
  zel::runHandler(err_, "frmNameOptions.cmdAction_Click", [&] {
    // OK closes only once the values are stored, so a refused mask keeps the edits.
    if (index == 0 && ApplyChanges()) close();
    if (index == 1) ApplyChanges();
    if (index == 2) close();
  });
}

void frmNameOptions::cmdFileOpen_Click() {
  zel::runHandler(err_, "frmNameOptions.cmdFileOpen_Click", [&] {
    // Tokens are resolved just for the starting folder of the dialog; the box itself keeps them
    // until txtDir_Validate() runs.
    const std::string start = QString::fromStdString(utils_.SubstitutePathTokens(txtDir0->text().toStdString(), appPath_))
                                  .trimmed()
                                  .toStdString();
    const std::string chosen = utils_.BrowseForDirectory(this, err_.GetStringResource(152), start);
    // An empty result means that no folder was chosen, and the old text stays. The slash below is
    // added in both cases, unless the box is blank.
    if (!chosen.empty()) txtDir0->setText(QString::fromStdString(chosen));
    if (!txtDir0->text().trimmed().isEmpty() && !endsWithSlash(txtDir0->text())) txtDir0->setText(txtDir0->text() + "/");
  });
}

// Adds the slash first, then resolves tokens and turns each "\" into "/". "C:\pics" becomes
// "C:\pics/" and then "C:/pics/"; a blank box gets no slash.
void frmNameOptions::txtDir_Validate() {
  zel::runHandler(err_, "frmNameOptions.txtDir_Validate", [&] {
    if (!txtDir0->text().trimmed().isEmpty() && !endsWithSlash(txtDir0->text())) txtDir0->setText(txtDir0->text() + "/");
    txtDir0->setText(
        QString::fromStdString(utils_.SubstitutePathTokens(txtDir0->text().toStdString(), appPath_)).replace('\\', '/'));
  });
}

bool frmNameOptions::eventFilter(QObject* o, QEvent* e) {
  // The visibility test keeps a focus loss on a hidden window from rewriting the text.
  if (o == txtDir0 && e->type() == QEvent::FocusOut && isVisible()) {
    const auto reason = static_cast<QFocusEvent*>(e)->reason();
    // Switching to another window or opening the box's context menu also takes the focus away, but
    // the user is not done editing then.
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) txtDir_Validate();
  }
  // The event is passed on, as the box still needs it for its own focus handling.
  return QWidget::eventFilter(o, e);
}

void frmNameOptions::closeEvent(QCloseEvent* e) {
  // Keeps the position from being saved twice if close() is called again before Qt has deleted the
  // window. The edits are not stored here.
  if (!unloaded_) {
    unloaded_ = true;
    zel::runHandler(err_, "frmNameOptions.Form_Unload", [&] { utils_.SaveFormPosition(this, oConfig_.get()); });
  }
  e->accept();
}
