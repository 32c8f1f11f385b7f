/*
 * Shows the program's general options on eight tabs and writes them back to the configuration.
 * Small helpers build the rows and tag each control with its key; Form_Load() then fills the
 * lists, and TagBinder loads the tagged controls. Loading and storing are split into steps with a
 * handler each, so one failure is reported without stopping the rest. The snap-in list has no key
 * tag and is turned into and out of the "EnabledSnapIns" text by hand. Path boxes are normalised
 * when they lose the focus, and OK and Apply share ApplyChanges().
 */
#include "frmOptions.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "CMiscUtils.h"
#include "CUserErr.h"
#include "FWK_Camera3.h"
#include "FileOpenDialog.h"
#include "FormsRuntime.h"
#include "QComboBoxAdapter.h"
#include "SettingsTexts.h"
#include "TagBinder.h"
#include "WindowHandlers.h"
#include "WindowTexts.h"
#include "automation/LateBinding.h"
#include "settings/_Settings.h"

namespace {

// One tab: a page holding one frame with a grid of rows.
struct Page {
  QWidget* page;
  QGroupBox* frame;
  QGridLayout* grid;
  // The next free grid row. Helpers that place a control move it on; rowLabel() does not.
  int row = 0;
};

// The page is created without a parent; addTab() hands it to the tab widget, which deletes it
// together with the frame and grid.
Page addPage(QTabWidget* tabs, const char* caption, const char* frameName, const char* frameCaption) {
  auto* page = new QWidget;
  auto* frame = new QGroupBox(frameCaption, page);
  frame->setObjectName(frameName);
  auto* l = new QVBoxLayout(page);
  l->addWidget(frame);
  tabs->addTab(page, caption);
  return {page, frame, new QGridLayout(frame)};
}

// Leaves the row where it is, so that the control placed next lands beside the label.
QLabel* rowLabel(Page& p, const char* name, const char* caption) {
  auto* l = new QLabel(caption, p.frame);
  if (name) l->setObjectName(name);
  p.grid->addWidget(l, p.row, 0);
  return l;
}

// The key becomes the tag that binds the box to the configuration. An index below 0 sets no
// "index" property; the boxes named "txtDir" need one because they share their name.
QLineEdit* textRow(Page& p, const char* labelName, const char* caption, const char* name, const char* key,
                   const char* tip = nullptr, int index = -1) {
  rowLabel(p, labelName, caption);
  auto* e = new QLineEdit(p.frame);
  e->setObjectName(name);
  zel::forms::setTag(e, key);
  if (tip) e->setToolTip(tip);
  if (index >= 0) e->setProperty("index", index);
  p.grid->addWidget(e, p.row++, 1);
  return e;
}

// Spans three columns, the width of label, box and "..." button together.
QCheckBox* checkRow(Page& p, const char* name, const char* caption, const char* key, const char* tip = nullptr,
                    int index = -1) {
  auto* c = new QCheckBox(caption, p.frame);
  c->setObjectName(name);
  zel::forms::setTag(c, key);
  if (tip) c->setToolTip(tip);
  if (index >= 0) c->setProperty("index", index);
  p.grid->addWidget(c, p.row++, 0, 1, 3);
  return c;
}

QComboBox* listRow(Page& p, const char* labelName, const char* caption, const char* name, const char* key,
                   const char* tip) {
  // A named label: the localiser gives texts only to named controls.
  rowLabel(p, labelName, caption);
  auto* c = new QComboBox(p.frame);
  c->setObjectName(name);
  zel::forms::setTag(c, key);
  c->setToolTip(tip);
  p.grid->addWidget(c, p.row++, 1);
  return c;
}

// False for an empty text, so a blank path must be tested for separately wherever it is to stay
// blank.
bool endsWithSlash(const QString& s) { return s.endsWith('/') || s.endsWith('\\'); }

}  // namespace

// The camera module and the snap-in list may be null, in which case their lists stay empty. The
// configuration is used without a check and must be given.
frmOptions::frmOptions(zel::CUserErr& err, zel::CMiscUtils& utils, zel::ComPtr<zel::_Settings> oConfig,
                       zel::ComPtr<FWKCam2::FWK_Camera3> oFWK, const std::string& strVideoDeviceList,
                       zel::ComPtr<zel::_Settings> oSnapInList, std::string appPath, QWidget* owner)
    : QDialog(owner),
      err_(err),
      utils_(utils),
      oConfig_(std::move(oConfig)),
      oFWK_(std::move(oFWK)),
      oSnapInList_(std::move(oSnapInList)),
      appPath_(std::move(appPath)) {
  setObjectName("frmOptions");
  setProperty("borderStyle", 3);
  setWindowTitle("156");
  setModal(true);
  SSTab1 = new QTabWidget(this);
  SSTab1->setObjectName("SSTab1");
  // Every tab shows its whole caption: the window is as wide as the eight tabs, so the tab
  // bar never scrolls a caption partly out of sight.
  SSTab1->setUsesScrollButtons(false);
  SSTab1->setElideMode(Qt::ElideNone);

  // 0 General
  Page g = addPage(SSTab1, "163", "Frame1", "174");
  chkLCDVideo = checkRow(g, "chkLCDVideo", "391", "EnableLCDVideo");
  chkUpdatePreview = checkRow(g, "chkUpdatePreview", "248", "AutoUpdatePreview", "352");
  txtLCDVideoFrameRate = textRow(g, "lblLCDVideoFrameRate", "396", "txtLCDVideoFrameRate", "LCDVideoUpdateInterval", "397");
  // textRow() returns the box alone, so the label is looked up by its object name. It is kept
  // because chkLCDVideo_Click() enables and disables it with the box.
  lblLCDVideoFrameRate = g.frame->findChild<QLabel*>("lblLCDVideoFrameRate");

  // 1 File locations, each box with its "..." button
  Page f = addPage(SSTab1, "154", "Frame2", "154");
  // Call it directly after the row it belongs to: textRow() has already moved on, so p.row - 1 is
  // the row of that box.
  auto browse = [this](Page& p, int index) {
    auto* b = new QPushButton("...", p.frame);
    b->setObjectName("cmdFileOpen");
    b->setProperty("index", index);
    b->setAutoDefault(false);
    b->setMaximumWidth(32);
    p.grid->addWidget(b, p.row - 1, 2);
    connect(b, &QPushButton::clicked, this, [this, index] { cmdFileOpen_Click(index); });
  };
  // The array position, the "index" property and the number given to the button must agree, since
  // cmdFileOpen_Click() finds the box through it. Only 0, 2, 3 and 4 are filled, which is why the
  // loops name these numbers.
  txtDir[0] = textRow(f, "lblDir0", "155", "txtDir", "WorkDir", nullptr, 0);
  browse(f, 0);
  txtDir[2] = textRow(f, "lblDir2", "306", "txtDir", "EditorPath", "360", 2);
  browse(f, 2);
  txtDir[4] = textRow(f, "lblDir4", "410", "txtDir", "LogFilePath", "360", 4);
  browse(f, 4);

  // 2 Download
  Page d = addPage(SSTab1, "172", "Frame3", "162");
  chk[0] = checkRow(d, "chk", "160", "DeleteAfterDownload", "361", 0);
  chk[1] = checkRow(d, "chk", "161", "DisplayAfterDownload", "362", 1);
  Check5 = checkRow(d, "Check5", "200", "AutoCreateDir", "363");

  // 3 Comm
  Page c = addPage(SSTab1, "176", "Frame4", "169");
  cmbPort = listRow(c, "lblPort", "170", "cmbPort", "CommPort", "364");
  cmbSpeed = listRow(c, "lblSpeed", "171", "cmbSpeed", "CommSpeed", "365");

  // 4 Snap-ins
  Page s = addPage(SSTab1, "181", "Frame5", "181");
  rowLabel(s, "lblSnapIns", "405");
  // rowLabel() did not move on; without this step the list, which spans all columns, would cover
  // its own label.
  ++s.row;
  lvSnapIns = new QTreeWidget(s.frame);
  lvSnapIns->setObjectName("lvSnapIns");
  lvSnapIns->setRootIsDecorated(false);
  lvSnapIns->setColumnCount(2);
  lvSnapIns->setHeaderLabels({"Name", "ProgID"});
  // The column headings are not controls of their own, so their resource numbers are attached to
  // the list and a column number.
  zel::forms::setElementTag({lvSnapIns, 0}, "406");
  zel::forms::setElementTag({lvSnapIns, 1}, "407");
  s.grid->addWidget(lvSnapIns, s.row++, 0, 1, 3);

  // 5 Webcam
  Page w = addPage(SSTab1, "211", "Frame6", "211");
  chkDeleteAfterUpload = checkRow(w, "chkDeleteAfterUpload", "224", "DeleteAfterUpload", "366");
  txtFTPUsername = textRow(w, "lblFTPUsername", "213", "txtFTPUsername", "FTPUsername");
  txtFTPPassword = textRow(w, "lblFTPPassword", "216", "txtFTPPassword", "FTPPassword");
  txtFTPPassword->setEchoMode(QLineEdit::Password);
  Text1 = textRow(w, "lblText1", "293", "Text1", "FTPTargetIP", "367");
  Text4 = textRow(w, "lblText4", "409", "Text4", "FTPTargetPort", "367");
  txtTargetURL = textRow(w, "lblTargetURL", "212", "txtTargetURL", "FTPTargetFolder", "368");
  Text2 = textRow(w, "lblText2", "294", "Text2", "FTPTargetFile", "369");

  // 6 Video
  Page v = addPage(SSTab1, "255", "Frame7", "257");
  cmbVideoDevice = listRow(v, "lblVideoDevice", "256", "cmbVideoDevice", "DeviceIndex", "370");
  // A device's name can be a long path (/dev/v4l/by-path/...): the chosen one is read whole in
  // the box's tool tip, above the box's own.
  zel::forms::keepEntryInToolTip(cmbVideoDevice);

  // 7 Motion: general options and the algorithm
  Page m = addPage(SSTab1, "319", "Frame8", "320");
  // This path box sits on the Motion tab but belongs to the same array as those on the File
  // locations tab, so it shares their button and focus handling.
  txtDir[3] = textRow(m, "lblDir3", "321", "txtDir", "DetectionRegionFile", "325", 3);
  browse(m, 3);
  Text3 = textRow(m, "lblText3", "308", "Text3", "MotionDetectFPS", "324");
  Text6 = textRow(m, "lblText6", "332", "Text6", "MotionDwell", "333");
  Check4 = checkRow(m, "Check4", "331", "TrackRegionStats", "371");
  txtMotionThreshold = textRow(m, "lblMotionThreshold", "310", "txtMotionThreshold", "MotionDetectMotionThreshold", "345");
  auto* algorithm = new QGroupBox("343", m.page);
  algorithm->setObjectName("Frame9");
  m.page->layout()->addWidget(algorithm);
  // A second frame on the same page needs its own grid, whose rows start at 0 again.
  Page a{m.page, algorithm, new QGridLayout(algorithm)};
  const char* options[3] = {"344", "350", "351"};
  const char* tips[3] = {"372", "373", "374"};
  for (int i = 0; i < 3; ++i) {
    auto* r = new QRadioButton(options[i], algorithm);
    r->setObjectName("rbAlgorythm");
    r->setProperty("index", i);
    // All three buttons carry the same key, as together they stand for one setting; the "index"
    // property says which choice each one is.
    zel::forms::setTag(r, "DetectionAlgorythm");
    r->setToolTip(tips[i]);
    a.grid->addWidget(r, a.row++, 0, 1, 2);
    // A change of choice signals twice, once for the button going off and once for the one going
    // on. Reacting to "on" alone runs the handler once, with the new index.
    connect(r, &QRadioButton::toggled, this, [this, i](bool on) {
      if (on) rbAlgorythm_Click(i);
    });
    rbAlgorythm[i] = r;
  }
  txtColorThreshold = textRow(a, "lblColorThreshold", "309", "txtColorThreshold", "MotionDetectColorThreshold", "323");
  lblColorThreshold = algorithm->findChild<QLabel*>("lblColorThreshold");
  txtAdaptiveReferenceFrames =
      textRow(a, "lblAdaptiveReferenceFrames", "375", "txtAdaptiveReferenceFrames", "AdaptiveReferenceFrames", "376");
  lblAdaptiveReferenceFrames = algorithm->findChild<QLabel*>("lblAdaptiveReferenceFrames");

  const char* captions[3] = {"157", "158", "159"};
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
  layout->addWidget(SSTab1);
  layout->addLayout(buttons);

  // Connected before Form_Load(), so loading a checked value already runs the handler; bLoading_
  // keeps it quiet meanwhile.
  connect(chkLCDVideo, &QCheckBox::stateChanged, this, [this] { chkLCDVideo_Click(); });
  for (int i : {0, 2, 3, 4}) txtDir[i]->installEventFilter(this);
  txtTargetURL->installEventFilter(this);

  // Comes last because loading sets off handlers that use the labels and boxes assigned above.
  Form_Load(strVideoDeviceList);
}

// Runs one part of a procedure under its own handler, so a failure ends that part and the caller
// goes on with the next.
void frmOptions::step(const char* procedure, const std::function<void()>& f) { zel::runHandler(err_, procedure, f); }

void frmOptions::Form_Load(const std::string& strVideoDeviceList) {
  const char* p = "frmOptions.Form_Load";
  // Texts come first: the algorithm loaded later puts its own text on the colour threshold label,
  // which the general text would otherwise overwrite.
  step(p, [&] { err_.LoadResStringsForm(this); });
  // Holds until the end of loading, so that a stored LCD video setting does not bring up the
  // message meant for a click by the user.
  bLoading_ = true;
  using C = zel::ComPtr<zel::IDispatch>;
  // Takes the filler as a member function pointer, so the null check, the adapter and the reset
  // are written once for both lists. Without a camera module each list reports its error and stays
  // empty, and the window still opens.
  auto fill = [&](QComboBox* box, void (FWKCam2::FWK_Camera3::*filler)(C&)) {
    step(p, [&] {
      if (!oFWK_) throw zel::ErrorRecord::objectNotSet();
      auto adapter = zel::makeObject<zel::forms::QComboBoxAdapter>(box);
      C cmb(adapter.get());
      ((*oFWK_).*filler)(cmb);
      box->setCurrentIndex(-1);  // nothing chosen until the configuration says so
    });
  };
  // Filled before the configuration is loaded, as a stored port or speed can be selected only if
  // its entry is there.
  fill(cmbPort, &FWKCam2::FWK_Camera3::LoadComboWithPorts);
  fill(cmbSpeed, &FWKCam2::FWK_Camera3::LoadComboWithSpeeds);
  step(p, [&] {
    // An entry's item data is its place in the video window's list.
    int i = 0;
    for (const auto& device : zel::settingstexts::SplitDeviceList(strVideoDeviceList))
      cmbVideoDevice->addItem(QString::fromStdString(device), i++);
    cmbVideoDevice->setCurrentIndex(-1);
  });
  step(p, [&] {
    lvSnapIns->clear();
    // Leaves just this step; the controls below are loaded all the same.
    if (!oSnapInList_) return;
    const std::string enabled =
        oConfig_->get_Item(zel::Variant("EnabledSnapIns"), zel::Variant(""))->get_Value().toString();
    const std::int32_t n = oSnapInList_->get_Count();
    // The collection counts from 1, so the last item is n itself.
    for (std::int32_t i = 1; i <= n; ++i) {
      auto item = oSnapInList_->get_Item(zel::Variant(i));
      const std::string name = item->get_Name();
      // The name is what links a row to the stored text, so an item without one could not be
      // switched on or off.
      if (name.empty()) continue;
      auto* row = new QTreeWidgetItem(lvSnapIns, QStringList{QString::fromStdString(name),
                                                              QString::fromStdString(item->get_Value().toString())});
      row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
      // Setting a state is what makes the check box appear; the flag above lets the user change
      // it.
      row->setCheckState(0, zel::settingstexts::SnapInEnabled(enabled, name) ? Qt::Checked : Qt::Unchecked);
    }
  });
  // Each bound control is its own step: one bad key neither stops the window from opening
  // nor keeps the other keys from loading.
  zel::forms::TagBinder::loadByRule(this, oConfig_.get(), [&](const zel::ErrorRecord& e) {
    // The error arrives as const, so the procedure name is added to a copy, and that copy is
    // shown.
    zel::ErrorRecord shown = e;
    shown.addCaller(p);
    err_.DisplayError(shown, 0);
  });
  // An unchecked box loaded as unchecked signals no change, so the frame rate box would stay
  // enabled without this call. It must run before bLoading_ is cleared, or a checked box would
  // show the message on opening.
  step(p, [&] { chkLCDVideo_Click(); });
  bLoading_ = false;
}

// Live video and the automatic preview exclude each other here: switching the first on clears and
// locks the second.
void frmOptions::chkLCDVideo_Click() {
  step("frmOptions.chkLCDVideo_Click", [&] {
    const bool on = chkLCDVideo->checkState() != Qt::Unchecked;
    if (on) {
      if (!bLoading_)
        zel::forms::messageBox(QString::fromStdString(err_.GetStringResource(392)), QApplication::applicationName(),
                               48, this);
      chkUpdatePreview->setChecked(false);
      chkUpdatePreview->setEnabled(false);
    } else {
      // Gives the box back to the user but does not check it again; its earlier state is not
      // remembered.
      chkUpdatePreview->setEnabled(true);
    }
    txtLCDVideoFrameRate->setEnabled(on);
    lblLCDVideoFrameRate->setEnabled(on);
  });
}

// The threshold has one wording for the first algorithm and another for the other two: index 0
// takes texts 346 and 347, indexes 1 and 2 take 348 and 349. The number of reference frames can be
// edited for index 2 alone.
void frmOptions::rbAlgorythm_Click(int index) {
  step("frmOptions.rbAlgorythm_Click", [&] {
    lblColorThreshold->setText(QString::fromStdString(err_.GetStringResource(index == 0 ? 346 : 348)));
    txtColorThreshold->setToolTip(QString::fromStdString(err_.GetStringResource(index == 0 ? 347 : 349)));
    lblAdaptiveReferenceFrames->setEnabled(index == 2);
    txtAdaptiveReferenceFrames->setEnabled(index == 2);
  });
}

// Returns nothing and does not stop at an error: a control that can't be stored is reported, and
// the others are still stored and saved.
void frmOptions::ApplyChanges() {
  const char* p = "frmOptions.ApplyChanges";
  step(p, [&] {
    // Done before storing, because pressing Enter applies the values without the box losing the
    // focus. An empty folder becomes "/".
    if (!endsWithSlash(txtTargetURL->text())) txtTargetURL->setText(txtTargetURL->text() + "/");
  });
  zel::forms::TagBinder::storeByRule(this, oConfig_.get(), [&](const zel::ErrorRecord& e) {
    zel::ErrorRecord shown = e;
    shown.addCaller(p);
    err_.DisplayError(shown, 0);
  });
  step(p, [&] {
    // The text is built anew from the checked rows, so its contents depend on the list alone and
    // not on what was stored before.
    std::vector<std::string> checked;
    for (int i = 0; i < lvSnapIns->topLevelItemCount(); ++i)
      if (lvSnapIns->topLevelItem(i)->checkState(0) == Qt::Checked)
        checked.push_back(lvSnapIns->topLevelItem(i)->text(0).toStdString());
    const zel::Variant text(zel::settingstexts::SnapInText(checked));
    // get_Item() takes the text as the default for a missing key; put_Value() then sets it for a
    // key that already existed as well.
    oConfig_->get_Item(zel::Variant("EnabledSnapIns"), text)->put_Value(text);
  });
  // Saving follows all the storing and precedes the event, so a listener that reads the
  // configuration finds the new values. The event is a step of its own and is raised even if
  // saving failed.
  step(p, [&] { oConfig_->Save(); });
  step(p, [&] {
    if (ApplyChangesEvent) ApplyChangesEvent();
  });
}

// OK closes the window even after errors in ApplyChanges(), which have been shown by then. Cancel
// drops the edits made since the last Apply, but does not undo that Apply.
void frmOptions::cmdAction_Click(int index) {
  step("frmOptions.cmdAction_Click", [&] {
    if (index == 0 || index == 1) ApplyChanges();
    if (index == 0) accept();
    if (index == 2) reject();
  });
}

void frmOptions::cmdFileOpen_Click(int index) {
  // Errors here, a cancelled dialog included, are dropped without a message.
  try {
    // A position without a box is ignored.
    QLineEdit* box = txtDir[index];
    if (!box) return;
    // Index 0 is a folder and gets a folder dialog and a closing slash; the others are files and
    // must not end in one.
    if (index == 0) {
      const std::string start =
          QString::fromStdString(utils_.SubstitutePathTokens(box->text().toStdString(), appPath_)).trimmed().toStdString();
      const std::string chosen = utils_.BrowseForDirectory(this, err_.GetStringResource(152), start);
      if (!chosen.empty()) box->setText(QString::fromStdString(chosen));
      if (!box->text().trimmed().isEmpty() && !endsWithSlash(box->text())) box->setText(box->text() + "/");
      return;
    }
    QString chosen;
    // The program to run (2) has to exist already. The region file (3) and the log file (4) are
    // chosen without that flag, so a new name can be given.
    if (index == 2)
      chosen = zel::forms::fileOpenDialog(this, {}, {}, zel::forms::cdlOFNExplorer | zel::forms::cdlOFNFileMustExist);
    else if (index == 3)
      chosen = zel::forms::fileOpenDialog(this, {}, "Detection Region files (*.rgn)|*.rgn|All files (*.*)|*.*",
                                          zel::forms::cdlOFNExplorer);
    else if (index == 4)
      chosen = zel::forms::fileOpenDialog(this, {}, "Log files (*.log)|*.log|All files (*.*)|*.*", zel::forms::cdlOFNExplorer);
    // An empty result keeps the path that was there. Token and slash handling is left to
    // txtDir_Validate(), which runs when the box loses the focus.
    if (!chosen.isEmpty()) box->setText(chosen);
  } catch (...) {
    // Wipes the error state, so that a dropped error does not turn up in a later message.
    err_.Clear();
  }
}

// For index 0, "C:\work" becomes "C:\work/" and then "C:/work/". The file paths pass through the
// second step alone and get no slash at the end.
void frmOptions::txtDir_Validate(int index) {
  step("frmOptions.txtDir_Validate", [&] {
    QLineEdit* box = txtDir[index];
    if (index == 0 && !box->text().trimmed().isEmpty() && !endsWithSlash(box->text())) box->setText(box->text() + "/");
    // Paths are written with "/" (a "\" typed or stored is read as one).
    box->setText(QString::fromStdString(utils_.SubstitutePathTokens(box->text().toStdString(), appPath_)).replace('\\', '/'));
  });
}

// A blank folder becomes "/" here, unlike the path boxes, which stay blank. A text ending in "\"
// counts as closed and is left as it is.
void frmOptions::txtTargetURL_Validate() {
  step("frmOptions.txtTargetURL_Validate", [&] {
    if (!endsWithSlash(txtTargetURL->text())) txtTargetURL->setText(txtTargetURL->text() + "/");
  });
}

bool frmOptions::eventFilter(QObject* o, QEvent* e) {
  // The type is tested first, as the cast below is valid for focus events alone. While the window
  // is hidden, a focus loss changes nothing.
  if (e->type() == QEvent::FocusOut && isVisible()) {
    const auto reason = static_cast<QFocusEvent*>(e)->reason();
    // Going to another window or opening a context menu is not the end of editing, so the text is
    // left alone in both cases.
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
      if (o == txtTargetURL) txtTargetURL_Validate();
      for (int i : {0, 2, 3, 4})
        if (o == txtDir[i]) txtDir_Validate(i);
    }
  }
  // The base class decides whether the event goes on, so the boxes still receive their own focus
  // events.
  return QDialog::eventFilter(o, e);
}
