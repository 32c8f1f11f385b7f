// The host's small windows offscreen: splash, tip, folder choice, download progress, full
// screen, LCD video and EXIF data, as the user sees them and as they act on the
// configuration and the application object.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>

#include "CApplication.h"
#include "CMiscUtils.h"
#include "CamSimControlClient.h"
#include "CamSimProcess.h"
#include "ControlContainer.h"
#include "ICTagsifter.h"
#include "PictureMaker.h"
#include "ScriptedCamera.h"
#include "WindowTestSupport.h"
#include "WindowTexts.h"
#include "ZELGLIMVIEWLib.h"
#include "ZELTicker.h"
#include "automation/LateBinding.h"
#include "automation/ManualClock.h"
#include "automation/SafeArray.h"
#include "com/ComRuntime.h"
#include "frmDownloadProgress.h"
#include "frmExifData.h"
#include "frmFullScreen.h"
#include "frmLCDVideo.h"
#include "frmSelectDir.h"
#include "frmShowTip.h"
#include "frmSplash.h"
#include "registry/RegKey.h"
#include "testing/CtestEnvironment.h"

namespace fs = std::filesystem;
using namespace zel;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Drives the host's small windows one at a time: a test builds the window with its collaborators,
// finds controls by object name, sends clicks or keys, and reads back texts, flags, callbacks and
// stored settings. Modal boxes and folder dialogs are answered by hooks, and errors that windows
// show are gathered by an ErrorDialogs object created before the window. The LCD video tests use
// two fixtures, one on a simulator process and one on a scripted camera whose calls can be made to
// fail. Both give the window a manual clock, so its timer moves only when a test advances it.
CMiscUtils& utils() {
  static CMiscUtils u;
  return u;
}

// A missing label comes back as a readable text such as "<no lbl>", so the caller's comparison
// fails with the name in it and no null pointer is followed.
QString labelText(QWidget& w, const char* name) {
  auto* l = w.findChild<QLabel*>(name);
  return l ? l->text() : QString("<no %1>").arg(name);
}

// Buttons of one name are told apart by their "index" property, as with cmdAction 0, 1 and 2 of
// the folder window. A negative index takes the first button of that name. The result is null when
// nothing matches, and the callers use it unchecked.
QPushButton* button(QWidget& w, const char* name, int index = -1) {
  for (auto* b : w.findChildren<QPushButton*>(name))
    if (index < 0 || b->property("index").toInt() == index) return b;
  return nullptr;
}

// --- splash ------------------------------------------------------------------------------

TEST(frmSplash, ShowsTheProductAndUnloadsOnAKeyOrAFrameClick) {
  ErrorDialogs errors;
  // QPointer turns null when the window is destroyed, which is how the test sees that the splash
  // has unloaded itself.
  QPointer<frmSplash> splash = new frmSplash(hostErrorObject());
  EXPECT_EQ(labelText(*splash, "lblProductName"), "Framewick");
  EXPECT_EQ(labelText(*splash, "lblCompanyProduct"), "Vellmar");
  EXPECT_EQ(labelText(*splash, "lblPlatform"), "For Linux");
  EXPECT_EQ(labelText(*splash, "lblWarning"), "Please wait while the application is initialized for use.");
  const QFont f = splash->findChild<QLabel*>("lblProductName")->font();
  EXPECT_EQ(f.family(), "Arial");
  EXPECT_DOUBLE_EQ(f.pointSizeF(), 32.25);
  EXPECT_TRUE(f.bold());
  EXPECT_TRUE(splash->windowFlags() & Qt::WindowStaysOnTopHint);  // made top-most when it loaded
  std::int32_t handle = splash->hWnd();
  bool off = false;
  EXPECT_EQ(splash->SetTopMostWindow(handle, off), 0);
  EXPECT_FALSE(splash->windowFlags() & Qt::WindowStaysOnTopHint);

  // A click on a label does nothing; one on the frame's free area unloads the window.
  QTest::mouseClick(splash->findChild<QLabel*>("lblProductName"), Qt::LeftButton);
  QApplication::processEvents();
  ASSERT_TRUE(splash);
  // The point (3, 3) lies in the frame's corner, clear of the labels, so the click reaches the
  // frame itself. Destruction may come later through the event loop, hence the wait.
  QTest::mouseClick(splash->findChild<QGroupBox*>("Frame1"), Qt::LeftButton, {}, QPoint(3, 3));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !splash; }, 10000));

  // Any character key unloads it; a key without a character does not.
  splash = new frmSplash(hostErrorObject());
  splash->show();
  QTest::keyClick(splash, Qt::Key_Shift);
  QApplication::processEvents();
  ASSERT_TRUE(splash);
  QTest::keyClick(splash, 'q');
  ASSERT_TRUE(QTest::qWaitFor([&] { return !splash; }, 10000));
  EXPECT_TRUE(errors.shown.empty());
}

// --- tip -----------------------------------------------------------------------------------

TEST(frmShowTip, ShownAsShowTipsSaysAndDontShowStoresTheTip) {
  auto config = defaultConfiguration();
  struct Case {
    std::int32_t showTips, tip;
    bool shown;
  };
  // Read as bits, 16384 switches tips on and the low bits mark tips already dismissed. Tip 16385
  // is 16384 + 1, so it shows with 16384 stored but not with 16385, whose bit 1 is set. With 0
  // stored the switch is off. Tip 16386 is 16384 + 2, and 16385 lacks bit 2, so it shows.
  for (Case c : {Case{16384, 16385, true}, Case{16385, 16385, false}, Case{0, 16385, false},
                 Case{16385, 16386, true}}) {
    SCOPED_TRACE(std::to_string(c.showTips) + " " + std::to_string(c.tip));
    setConfig(*config, "ShowTips", Variant(c.showTips));
    QPointer<frmShowTip> tip = new frmShowTip(hostErrorObject(), *config);
    tip->ShowTip(c.tip);
    EXPECT_EQ(tip->fCancel, !c.shown);
    // A tip that is shown stays open, so the test deletes it; the wait below then ends at once for
    // these cases.
    if (c.shown) delete tip.data();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tip; }, 10000));  // a tip that is off unloads its window
  }

  // The last case left 16385 stored, with which tip 16385 would not show, so the setting goes back
  // to 16384.
  setConfig(*config, "ShowTips", Variant(16384));
  frmShowTip tip(hostErrorObject(), *config);
  tip.ShowTip(16385);
  EXPECT_EQ(tip.windowTitle(), "Framewick Tip");
  EXPECT_THAT(labelText(tip, "lblTip").toStdString(), ::testing::StartsWith("Warning!  This version of Framewick"));
  EXPECT_EQ(tip.findChild<QCheckBox*>("chkDontShow")->text(), "Don't show this tip again.");
  // Ticked before the button is clicked, because the click is what stores the choice: 16384
  // becomes 16385, the value that silenced this tip in the second case above.
  tip.findChild<QCheckBox*>("chkDontShow")->setChecked(true);
  button(tip, "cmdAction")->click();
  EXPECT_EQ(configValue(*config, "ShowTips").toI4(), 16385);
}

// --- folder choice --------------------------------------------------------------------------

TEST(frmSelectDir, TheFolderRule) {
  // A slash is added unless the text already ends in a slash or a backslash. Blank text stays as
  // it is, since a lone slash would name the root folder. Spaces aren't trimmed here: " /a " ends
  // in a space, so it becomes " /a /".
  const std::pair<const char*, const char*> cases[] = {
      {"/home/pics", "/home/pics/"}, {"/home/pics/", "/home/pics/"}, {"C:\\Pics\\", "C:\\Pics\\"},
      {"", ""},                      {"   ", "   "},                 {" /a ", " /a /"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(frmSelectDir::withFinalSeparator(in), QString(out)) << in;
}

TEST(frmSelectDir, OkCancelAndTheFolderDialog) {
  ErrorDialogs errors;
  frmSelectDir w(hostErrorObject(), utils());
  EXPECT_EQ(w.windowTitle(), "Select Folder");
  EXPECT_EQ(button(w, "cmdAction", 0)->text(), "OK");
  EXPECT_TRUE(button(w, "cmdAction", 0)->isDefault());
  EXPECT_EQ(button(w, "cmdAction", 1)->text(), "Cancel");
  EXPECT_EQ(button(w, "cmdAction", 2)->text(), "...");

  // The hook reads answer by reference, so changing the variable later changes what the dialog
  // returns; an empty answer stands for a cancelled dialog.
  QString askedTitle, askedStart, answer = "/chosen/folder";
  forms::setFolderHook([&](const QString& title, const QString& start) {
    askedTitle = title;
    askedStart = start;
    return answer;
  });
  w.txtDir->setText("  /offered  ");
  button(w, "cmdAction", 2)->click();
  EXPECT_EQ(askedTitle, "Select a Local Web Root folder");
  // The dialog starts at the trimmed text, although withFinalSeparator itself keeps surrounding
  // spaces.
  EXPECT_EQ(askedStart, "/offered");
  EXPECT_EQ(w.txtDir->text(), "/chosen/folder/");
  // A cancelled folder dialog leaves the text, apart from the rule.
  answer.clear();
  w.txtDir->setText("/kept");
  button(w, "cmdAction", 2)->click();
  EXPECT_EQ(w.txtDir->text(), "/kept/");
  // The hook refers to locals of this test and has to be gone before they are.
  forms::setFolderHook({});

  w.txtDir->setText("/typed");
  w.show();
  button(w, "cmdAction", 0)->click();
  EXPECT_FALSE(w.boolCancelled);
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(w.txtDir->text(), "/typed/");
  w.show();
  QTest::keyClick(&w, Qt::Key_Escape);
  EXPECT_TRUE(w.boolCancelled);
  EXPECT_FALSE(w.isVisible());
  EXPECT_TRUE(errors.shown.empty());
}

// --- download progress ---------------------------------------------------------------------------

TEST(frmDownloadProgress, CountsUpAndCancelSetsAbort) {
  ErrorDialogs errors;
  // Declared before the window, which gets a pointer to it in oApp, so the application object is
  // destroyed after the window.
  CApplication app(hostErrorObject());
  frmDownloadProgress w(hostErrorObject());
  EXPECT_EQ(w.windowTitle(), "Quick Download");
  EXPECT_EQ(labelText(w, "lbl"), "Downloading picture % of %.");  // before the first picture
  EXPECT_EQ(button(w, "cmdAction")->text(), "&Cancel");
  w.oApp = &app;
  // The first argument is the picture's number and the second the total. Counting runs from the
  // highest number down, so the label shows total - number + 1: 12 of 12 gives 1, and number 3
  // gives 10.
  w.BeforeDownloadPic(12, 12, "P0012.JPG");
  EXPECT_EQ(labelText(w, "lbl"), "Downloading picture 1 of 12.");
  EXPECT_EQ(w.findChild<QProgressBar*>("pb")->maximum(), 12);
  EXPECT_EQ(w.findChild<QProgressBar*>("pb")->value(), 1);
  w.BeforeDownloadPic(3, 12, "P0003.JPG");
  EXPECT_EQ(labelText(w, "lbl"), "Downloading picture 10 of 12.");
  EXPECT_FALSE(app.Abort());
  button(w, "cmdAction")->click();
  EXPECT_TRUE(app.Abort());
  // Without an application object the click is an error shown by the window.
  w.oApp = nullptr;
  button(w, "cmdAction")->click();
  ASSERT_EQ(errors.shown.size(), 1u);
  // 91 is Visual Basic's "Object variable or With block variable not set", the error for using an
  // object reference that is Nothing.
  EXPECT_EQ(errors.shown[0].number, 91);
  EXPECT_THAT(errors.shown[0].source, ::testing::StartsWith("frmDownloadProgress.cmdAction_Click"));
}

// --- full screen ------------------------------------------------------------------------------

TEST(frmFullScreen, KeysOfTheViewAndOfItsPictureBox) {
  ErrorDialogs errors;
  MessageBoxes boxes;
  struct Key {
    int qtKey;
    char text;
    const char* expect;  // "close", "capture", "preview" or ""
  };
  const Key keys[] = {{Qt::Key_X, 'x', "close"},          {Qt::Key_X, 'X', "close"},   {Qt::Key_Escape, 27, "close"},
                      {Qt::Key_Space, ' ', "capture"},    {Qt::Key_B, 'b', "preview"}, {Qt::Key_B, 'B', "preview"},
                      {Qt::Key_P, 'p', ""}};
  // Each of the seven keys is tried on both targets with a fresh window, so 14 windows open and
  // close, and no round inherits state from the one before.
  for (bool toPictureBox : {false, true})
    for (const Key& k : keys) {
      SCOPED_TRACE(std::string(1, k.text) + (toPictureBox ? " to the picture box" : " to the window"));
      // Emptied per round, so that the size check below counts only the box raised by this
      // window's constructor.
      boxes.shown.clear();
      QPointer<frmFullScreen> w = new frmFullScreen(hostErrorObject(), utils());
      // The keys are told before the view shows.
      ASSERT_EQ(boxes.shown.size(), 1u);
      EXPECT_EQ(boxes.shown[0].text, "Press 'Esc' to exit full screen\r\nPress 'B' to update preview.\r\nPress 'Spacebar' to capture.");
      EXPECT_EQ(boxes.shown[0].caption, "Framewick");
      EXPECT_EQ(boxes.shown[0].style, 0);
      ASSERT_TRUE(w->pic());
      EXPECT_TRUE(LateBinding::get(w->pic(), "FitToWindow").toBool());
      int captures = 0, previews = 0, unloads = 0;
      w->CapturePic = [&] { ++captures; };
      w->UpdatePreview = [&] { ++previews; };
      w->Unload = [&] { ++unloads; };
      w->show();
      // The picture box is a widget of its own and gets the keys when it has the focus, so a key
      // sent there must have the same effect as one sent to the window.
      QWidget* target = toPictureBox ? w->picContainer()->controlWidget() : static_cast<QWidget*>(w.data());
      const QString text = k.text == 27 ? QString(QChar(27)) : QString(QChar(k.text));
      QKeyEvent press(QEvent::KeyPress, k.qtKey, k.text == 'X' || k.text == 'B' ? Qt::ShiftModifier : Qt::NoModifier,
                      text);
      // sendEvent delivers straight to the target whatever has the focus, so the test doesn't
      // depend on window activation on the offscreen platform.
      QApplication::sendEvent(target, &press);
      QApplication::processEvents();
      const std::string expect = k.expect;
      EXPECT_EQ(captures, expect == "capture" ? 1 : 0);
      EXPECT_EQ(previews, expect == "preview" ? 1 : 0);
      if (expect == "close") {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w; }, 10000));
        EXPECT_EQ(unloads, 1);
      } else {
        ASSERT_TRUE(w);
        EXPECT_TRUE(w->isVisible());
        // The remaining keys must leave the window open, so the test closes it here and waits
        // until it is destroyed before the next round starts.
        w->close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w; }, 10000));
      }
    }
  EXPECT_TRUE(errors.shown.empty());
}

// --- EXIF data --------------------------------------------------------------------------------

SafeArray table(const std::vector<std::pair<Variant, Variant>>& rows, std::int32_t firstRow = 0) {
  SafeArray t = SafeArray::twoDim(VT_VARIANT, 0, 4, firstRow, firstRow + static_cast<std::int32_t>(rows.size()) - 1);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    t.put(0, firstRow + static_cast<std::int32_t>(i), rows[i].first);
    t.put(1, firstRow + static_cast<std::int32_t>(i), rows[i].second);
  }
  return t;
}

std::vector<std::string> rowsOf(QTreeWidget* lv) {
  std::vector<std::string> out;
  for (int i = 0; i < lv->topLevelItemCount(); ++i)
    out.push_back((lv->topLevelItem(i)->text(0) + "=" + lv->topLevelItem(i)->text(1)).toStdString());
  return out;
}

TEST(frmExifData, RowsValuesAndEmpty) {
  ErrorDialogs errors;
  auto config = defaultConfiguration();
  auto* w = new frmExifData(hostErrorObject(), utils(), config);
  EXPECT_EQ(w->windowTitle(), "View Exif Data");
  EXPECT_EQ(w->lv()->headerItem()->text(0), "Name");
  EXPECT_EQ(w->lv()->headerItem()->text(1), "Value");
  EXPECT_EQ(button(*w, "cmdAction")->text(), "OK");
  // Nine rows, two of them with blank names that the list leaves out, so seven remain. Array
  // elements are joined with '/', bytes are written as two-digit hex (10 becomes 0x0A), and the
  // leading space of " Padded" is kept because only wholly blank names are dropped.
  const std::vector<std::pair<Variant, Variant>> rows = {
      {Variant("XResolution"), Variant(SafeArray::of(VT_I4, {Variant(72), Variant(1)}))},
      {Variant(""), Variant("skipped")},
      {Variant("   "), Variant("skipped too")},
      {Variant("ExposureTime"),
       Variant(SafeArray::of(VT_I4, {Variant(35), Variant(1), Variant(40), Variant(1), Variant(2990), Variant(100)}))},
      {Variant(" Padded"), Variant(SafeArray::fromBytes(std::vector<std::uint8_t>{1, 10}))},
      {Variant("Strings"), Variant(SafeArray::of(VT_BSTR, {Variant("a"), Variant("b")}))},
      {Variant("Number"), Variant(3)},
      {Variant("Mixed"), Variant(SafeArray::of(VT_VARIANT, {Variant(2.5), Variant(true), Variant("z")}))},
      {Variant("None"), Variant(SafeArray(VT_VARIANT, 0, 0))},
  };
  // Starting at row 3 makes the window go by the array's own bounds; a loop from 0 would miss the
  // data.
  w->ReloadExif(Variant(table(rows, 3)));
  EXPECT_THAT(rowsOf(w->lv()), ElementsAre("XResolution=72/1", "ExposureTime=35/1/40/1/2990/100", " Padded=0x01/0x0A",
                                           "Strings=a/b", "Number=3", "Mixed=2.5/True/z", "None="));
  // Empty keeps the rows.
  w->ReloadExif(Variant());
  EXPECT_EQ(rowsOf(w->lv()).size(), 7u);
  EXPECT_TRUE(errors.shown.empty());

  // A value without a text (Null) fails the refill: shown, earlier rows kept.
  w->ReloadExif(Variant(table({{Variant("First"), Variant(1)},
                               {Variant("Nothing"), Variant::null()},
                               {Variant("Last"), Variant(2)}})));
  ASSERT_EQ(errors.shown.size(), 1u);
  EXPECT_THAT(errors.shown[0].source, ::testing::StartsWith("frmExifData.ReloadExif!"));
  // The seven rows from before are gone and only "First" is there: the list is emptied before the
  // refill, rows are added one by one, and the Null in the second row ends the refill before
  // "Last" is reached.
  EXPECT_THAT(rowsOf(w->lv()), ElementsAre("First=1"));
  w->close();
}

// The window as it first opens on a camera picture: every tag name shows whole (the names
// column grows to the longest one); a column the user made wider stays as it is.
TEST(frmExifData, TagNamesShowWhole) {
  auto config = defaultConfiguration();
  auto* w = new frmExifData(hostErrorObject(), utils(), config);
  w->show();
  QApplication::processEvents();
  const auto rows = table({{Variant("Model"), Variant("Korvath Halvik")},
                           {Variant("ComponentsConfiguration"),
                            Variant(SafeArray::fromBytes(std::vector<std::uint8_t>{1, 2, 3, 0}))},
                           {Variant("SubjectDistanceRange"), Variant(0)}});
  w->ReloadExif(Variant(rows));
  QApplication::processEvents();
  // cutTexts lists the texts that don't fit their place, so every entry is a failure, reported
  // with the width needed and the width there.
  for (const auto& cut : forms::cutTexts(w))
    ADD_FAILURE() << cut.kind.toStdString() << " " << cut.text.toStdString() << " needs " << cut.needed << " has "
                  << cut.room;
  forms::setColumnWidth(w->lv(), 0, 4000);
  const int wide = w->lv()->columnWidth(0);
  // The same table is loaded again, so its names would fit in far less; the width must still not
  // shrink.
  w->ReloadExif(Variant(rows));
  EXPECT_EQ(w->lv()->columnWidth(0), wide);
  w->close();
}

// A value longer than its column, as the flash's, is cut in the list: the window walk finds
// such a cell, and the window shows the whole value as the cell's tool tip, which the walk
// reads as whole. A value that fits has its tool tip all the same.
TEST(frmExifData, AValueLongerThanItsColumnIsReadWholeInItsToolTip) {
  auto config = defaultConfiguration();
  auto* w = new frmExifData(hostErrorObject(), utils(), config);
  w->show();
  QApplication::processEvents();
  const QString flash = "Fired:No;StrobeReturn:N/A;Mode:AlwaysOff;Function:Yes;Redeye:No";
  w->ReloadExif(Variant(table({{Variant("Model"), Variant("Korvath Halvik")}, {Variant("Flash"), Variant(flash.toStdString())}})));
  QApplication::processEvents();
  QTreeWidgetItem* row = w->lv()->topLevelItem(1);
  ASSERT_NE(row, nullptr);
  // A precondition of the test: if the value happened to fit, the tool tip would make no
  // difference to the walk and the checks below would prove nothing.
  ASSERT_LT(w->lv()->columnWidth(1), w->lv()->fontMetrics().horizontalAdvance(flash)) << "the value is cut";
  EXPECT_EQ(row->toolTip(1), flash);
  EXPECT_EQ(w->lv()->topLevelItem(0)->toolTip(1), "Korvath Halvik");
  for (const auto& cut : forms::cutTexts(w))
    ADD_FAILURE() << cut.kind.toStdString() << " " << cut.text.toStdString() << " needs " << cut.needed << " has "
                  << cut.room;
  // Without the tool tip, the walk finds the cut cell.
  row->setToolTip(1, QString());
  // This is the counter-check: if the walk couldn't see cut cells at all, the loop above would
  // pass for the wrong reason.
  std::vector<std::string> found;
  for (const auto& cut : forms::cutTexts(w)) found.push_back((cut.control + " " + cut.kind + " " + cut.text).toStdString());
  EXPECT_THAT(found, ElementsAre("lv cell " + flash.toStdString()));
  w->close();
}

TEST(frmExifData, ColumnWidthsAndRectangleComeBack) {
  auto config = defaultConfiguration();
  // One setting holds the widths of both columns, in column order and separated by '~'. The
  // tolerance of 15 below leaves room for rounding to whole pixels.
  setConfig(*config, "frmExifData_lv", Variant("3000~1500"));
  auto* w = new frmExifData(hostErrorObject(), utils(), config);
  EXPECT_NEAR(forms::columnWidth(w->lv(), 0), 3000, 15);
  EXPECT_NEAR(forms::columnWidth(w->lv(), 1), 1500, 15);
  forms::setColumnWidth(w->lv(), 0, 2400);
  bool unloaded = false;
  w->Unload = [&] { unloaded = true; };
  w->close();
  EXPECT_TRUE(unloaded);
  // The first five characters cover the changed width and its separator; the second column's width
  // is left open.
  EXPECT_EQ(configValue(*config, "frmExifData_lv").toString().substr(0, 5), "2400~");
  auto* again = new frmExifData(hostErrorObject(), utils(), config);
  EXPECT_NEAR(forms::columnWidth(again->lv(), 0), 2400, 15);
  // Maximized, the layout stays as it was.
  again->show();
  QApplication::processEvents();
  const QRect before = again->lv()->geometry();
  again->showMaximized();
  // The resize that comes with maximizing arrives as events, so the geometry means something only
  // after they are processed.
  QApplication::processEvents();
  EXPECT_TRUE(again->isMaximized());
  EXPECT_EQ(again->lv()->geometry(), before);
  again->close();
}

// The EXIF reader's table of a simulator picture, shown row for row, less the blank names.
TEST(frmExifData, ShowsTheExifReadersTableOfASimulatorPicture) {
  ErrorDialogs errors;
  korvath::sim::CaptureSettings s;
  s.quality = 5;
  s.cameraName = "Korvath Halvik";
  const auto bytes = korvath::sim::PictureMaker::Make(s, 3, true);
  auto reader = ComRuntime::CreateObjectAs<ICTagsifter>(tagsift::kVersionIndependentProgId);
  // The reader works in steps: image data in, then decoding, then the table out. Each result is
  // checked fatally because the next step builds on it.
  ASSERT_FALSE(failed(reader->put_ImageData(Variant(SafeArray::fromBytes(bytes)))));
  ASSERT_FALSE(failed(reader->DecodeExif()));
  Variant exif;
  ASSERT_FALSE(failed(reader->get_ExifData(&exif)));
  ASSERT_TRUE(exif.isArray());

  auto config = defaultConfiguration();
  auto* w = new frmExifData(hostErrorObject(), utils(), config);
  w->ReloadExif(exif);
  std::vector<std::string> expected;
  const SafeArray& t = exif.array();
  for (std::int32_t r = t.lbound(2); r <= t.ubound(2); ++r) {
    const std::string name = t.get(0, r).toString();
    if (name.find_first_not_of(' ') == std::string::npos) continue;
    // The expected text comes from the window's own ValueText, so this test checks which rows
    // appear and in what order. The formatting itself is checked against literals in
    // RowsValuesAndEmpty.
    expected.push_back(name + "=" + frmExifData::ValueText(t.get(1, r), utils()));
  }
  // Without this, an empty table would equal an empty list and the comparison would pass with
  // nothing shown.
  ASSERT_GT(expected.size(), 5u);
  EXPECT_EQ(rowsOf(w->lv()), expected);
  EXPECT_THAT(rowsOf(w->lv()), ::testing::Contains("Model=Korvath Halvik"));
  EXPECT_TRUE(errors.shown.empty());
  w->close();
}

// --- LCD video ------------------------------------------------------------------------------------

// What the application object tells its windows about previews.
struct PreviewEvents : CApplicationEvents {
  int before = 0, after = 0;
  void BeforeGetPreviewPic() override { ++before; }
  void AfterGetPreviewPic() override { ++after; }
};

// The camera choice takes the first camera.
struct FirstCamera : CApplicationWindows {
  // Stands in for the selection window, which would wait for a user. The first index is the column
  // and the second the row, so this returns column 2 of the first camera.
  std::string SelectCamera(const Variant& cameras) override {
    return cameras.array().get(2, cameras.array().lbound(2)).toString();
  }
};

// The process id keeps test processes that run at the same time from sharing files; within one
// process the same leaf gives the same path each time.
std::string tempPath(const std::string& leaf) {
  return (fs::temp_directory_path() / (leaf + std::to_string(::getpid()))).string();
}

// The application object on the simulated camera.
class LCDVideoOnTheSimulator : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string shared = zel::testing::testRegistry();
    registry_ = tempPath("framewick-windows-registry-") + ".db";
    // Tests write settings, so they work on a copy and the build's shared registry stays unchanged
    // for other tests. The copy is in place before the first key is opened.
    fs::copy_file(shared, registry_, fs::copy_options::overwrite_existing);
    ::setenv("ZEL_REGISTRY", registry_.c_str(), 1);
    RegKey key;
    key.Create(HKEY_CURRENT_USER, "Software\\Korvath\\Yarv\\SupportedCamera");
    key.SetString("Type_S", "YARV DSC,HalvikZ");
    RegKey models;
    models.Create(HKEY_LOCAL_MACHINE, app_.ModelsKey);
    // The model name HalvikZ has to agree in three places: at the end of the supported-camera
    // string, here in the model table that leads to the module's class, and in app_.CameraType
    // below.
    models.SetString("HalvikZ", "KorV331.CBase");
    devices_ = tempPath("framewick-windows-devices-");
    fs::remove_all(devices_);
    fs::create_directories(devices_);
    ::setenv("KORVATH_DEVICES", devices_.c_str(), 1);
    daemon_ = std::make_unique<camsimtest::CamSimProcess>(
        std::vector<std::string>{"--dir", devices_, "--pictures", "1", "--profile", "halvik"});
    ASSERT_EQ(daemon_->FirstLine(), "ready " + devices_);
    work_ = tempPath("framewick-windows-work-") + "/";
    fs::remove_all(work_);
    fs::create_directories(work_);
    fs::permissions(work_, fs::perms::owner_all);
    app_.SetEventSink(&events_);
    app_.SetWindows(&firstCamera_);
    app_.SetPathExpander([](const std::string& p) { return p; });
    app_.WorkDir = work_;
    app_.DownloadTargetDir = work_;
    app_.CurrentConfigurationName = [] { return std::string("Windows"); };
    app_.CameraType = "HalvikZ";
    // Init comes after the sink, window substitute, path expander, folders and camera type, so
    // that it finds them in place if it calls on them.
    app_.Init("");
    config_ = defaultConfiguration();
  }
  void TearDown() override {
    // The application shuts down while the simulator still runs, so the camera connection can be
    // closed from the host's side. The registry copy is deleted last, after the process has been
    // switched back to the build's registry.
    app_.Shutdown();
    daemon_.reset();
    ::unsetenv("KORVATH_DEVICES");
    zel::testing::useTestRegistryAgain();  // the build's registry again
    fs::remove_all(devices_);
    fs::remove_all(work_);
    zel::Registry::RemoveWithJournals(registry_);
  }
  std::vector<std::string> workFiles() {
    std::vector<std::string> names;
    // The search goes into subfolders and counts regular files only, so an empty folder left
    // behind isn't reported.
    for (auto& e : fs::recursive_directory_iterator(work_))
      if (e.is_regular_file()) names.push_back(e.path().string());
    return names;
  }
  std::string shown(frmLCDVideo& w) { return LateBinding::get(w.picture(), "PictureFile").toString(); }

  std::string registry_, devices_, work_;
  std::unique_ptr<camsimtest::CamSimProcess> daemon_;
  PreviewEvents events_;
  FirstCamera firstCamera_;
  // Declared after events_ and firstCamera_, to which it is given pointers, so it is destroyed
  // before them.
  CApplication app_{hostErrorObject()};
  ComPtr<_Settings> config_;
  ManualClock clock_;
};

TEST_F(LCDVideoOnTheSimulator, QuietPreviewsAtTheIntervalReadAtEachUpdateAndNoFileLeft) {
  ErrorDialogs errors;
  setConfig(*config_, "LCDVideoZoom", Variant(150));
  auto* w = new frmLCDVideo(hostErrorObject(), utils(), config_, app_, clock_);
  w->show();
  EXPECT_EQ(w->windowTitle(), "LCD Video");
  EXPECT_FALSE(LateBinding::get(w->picture(), "FitToWindow").toBool());
  EXPECT_FALSE(LateBinding::get(w->picture(), "CenterInWindow").toBool());
  EXPECT_EQ(LateBinding::get(w->picture(), "ZoomPercent").toI4(), 150);

  // The first update comes one interval (500 ms) after the load.
  clock_.advance(499);
  EXPECT_EQ(shown(*w), "");
  clock_.advance(1);
  const std::string first = shown(*w);
  EXPECT_NE(first, "");
  EXPECT_TRUE(workFiles().empty());  // the preview file lived only during the update
  // A changed interval counts from the next update on.
  setConfig(*config_, "LCDVideoUpdateInterval", Variant(200));
  clock_.advance(499);
  EXPECT_EQ(shown(*w), first);
  clock_.advance(1);
  const std::string second = shown(*w);
  EXPECT_NE(second, first);
  clock_.advance(200);
  EXPECT_NE(shown(*w), second);
  EXPECT_EQ(events_.before + events_.after, 0);  // quiet
  EXPECT_TRUE(workFiles().empty());
  // 0 stops the updates.
  setConfig(*config_, "LCDVideoUpdateInterval", Variant(0));
  // The update due at 1400 ms was scheduled before the 0 was stored, so it is allowed to run and
  // read the 0 first. Only then is the picture noted that must stay for the next 5000 ms.
  clock_.advance(200);
  const std::string last = shown(*w);
  clock_.advance(5000);
  EXPECT_EQ(shown(*w), last);
  EXPECT_TRUE(errors.shown.empty());
  w->close();
}

TEST_F(LCDVideoOnTheSimulator, TheZoomComesBackAtTheNextOpening) {
  auto* w = new frmLCDVideo(hostErrorObject(), utils(), config_, app_, clock_);
  EXPECT_EQ(LateBinding::get(w->picture(), "ZoomPercent").toI4(), 100);
  // Changes the zoom on the control itself, as zooming in the window would, and not in the
  // configuration; closing has to carry it over.
  LateBinding::let(w->picture(), "ZoomPercent", Variant(70));
  int unloads = 0;
  w->Unload = [&] { ++unloads; };
  w->close();
  EXPECT_EQ(unloads, 1);
  EXPECT_EQ(configValue(*config_, "LCDVideoZoom").toI4(), 70);
  auto* again = new frmLCDVideo(hostErrorObject(), utils(), config_, app_, clock_);
  EXPECT_EQ(LateBinding::get(again->picture(), "ZoomPercent").toI4(), 70);
  again->close();
}

// Failures on the host core's scripted camera.
class LCDVideoFailures : public ::testing::Test {
 protected:
  void SetUp() override {
    cam_ = ComPtr<ScriptedCamera>::adopt(new ScriptedCamera());
    // The scripted camera is put straight into the application object, so these tests need no
    // Init, registry copy or simulator process.
    app_.oFWK = ComPtr<FWKCam2::FWK_Camera3>(cam_.get());
    app_.SetPathExpander([](const std::string& p) { return p; });
    app_.WorkDir = dir_.path().toStdString() + "/";
    QFile(dir_.path()).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    config_ = defaultConfiguration();
    korvath::sim::CaptureSettings s;
    cam_->preview.fileName = "PREVIEW.JPG";
    cam_->preview.bytes = korvath::sim::PictureMaker::Make(s, 1, true, true);
  }
  // Drops the application's reference to the camera before the fixture's members are destroyed.
  void TearDown() override { app_.oFWK = nullptr; }
  int filesLeft() { return static_cast<int>(QDir(dir_.path()).entryList(QDir::Files).size()); }

  QTemporaryDir dir_;
  ComPtr<ScriptedCamera> cam_;
  CApplication app_{hostErrorObject()};
  ComPtr<_Settings> config_;
  ManualClock clock_;
};

TEST_F(LCDVideoFailures, AFailedPreviewIsShownAndStopsTheUpdates) {
  ErrorDialogs errors;
  auto* w = new frmLCDVideo(hostErrorObject(), utils(), config_, app_, clock_);
  clock_.advance(500);
  ASSERT_TRUE(errors.shown.empty());
  const auto fetches = [&] {
    return std::count_if(cam_->log.begin(), cam_->log.end(),
                         [](const std::string& l) { return l.rfind("GetPreviewPic", 0) == 0; });
  };
  ASSERT_EQ(fetches(), 1);
  // Failures are looked up by the text of the logged call. The last entry is used as the key, so
  // the next preview call fails if it is logged with the same text; the first one, at 500 ms, has
  // already succeeded.
  cam_->failures[cam_->log.back()] = ErrorRecord(2164, "ScriptedCamera", "Error communicating with camera.");
  clock_.advance(500);
  ASSERT_EQ(errors.shown.size(), 1u);
  EXPECT_EQ(errors.shown[0].number, 2164);
  EXPECT_THAT(errors.shown[0].source, ::testing::StartsWith("frmLCDVideo.tmrVid_Timer!"));
  clock_.advance(5000);
  // The two fetches are the good one and the failed one. 5000 ms would have held ten more updates,
  // so a timer still running would show clearly.
  EXPECT_EQ(fetches(), 2);  // no update after the failed one
  EXPECT_FALSE(w->tmrVid().Enabled());
  w->close();
}

TEST_F(LCDVideoFailures, APreviewThePictureBoxRefusesIsDeletedToo) {
  ErrorDialogs errors;
  // The camera call succeeds here and the failure comes later, when the picture box loads bytes
  // that are no image. 481 is Visual Basic's "Invalid picture".
  cam_->preview.bytes = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'};
  auto* w = new frmLCDVideo(hostErrorObject(), utils(), config_, app_, clock_);
  clock_.advance(500);
  ASSERT_EQ(errors.shown.size(), 1u);
  EXPECT_EQ(errors.shown[0].number, 481);
  EXPECT_THAT(errors.shown[0].source, ::testing::StartsWith("frmLCDVideo.tmrVid_Timer!"));
  // The preview file was already written when loading failed, so the deletion has to happen on the
  // error path as well.
  EXPECT_EQ(filesLeft(), 0);
  w->close();
}

}  // namespace

int main(int argc, char** argv) {
  // Built before the tests run because Qt widgets can't be created without it; it lives until main
  // returns, after the last test.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
