// The camera model, add/edit model and camera windows offscreen, and the camera window
// answering the application object's question over two simulated cameras.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTest>
#include <QTreeWidget>

#include <filesystem>

#include "CApplication.h"
#include "CamSimControlClient.h"
#include "CamSimProcess.h"
#include "ScriptedAnswers.h"
#include "WindowTestSupport.h"
#include "automation/SafeArray.h"
#include "frmAddEditCameraModel.h"
#include "frmSelectCamera.h"
#include "frmSelectCameraBrand.h"
#include "registry/RegKey.h"
#include "testing/CtestEnvironment.h"

namespace fs = std::filesystem;
using namespace zel;
using ::testing::ElementsAre;

namespace {

// The buttons of a window share one object name and differ in their "index" property. The default
// of -1 takes the first one found, which serves windows with a single button; null means that none
// matched.
QPushButton* button(QWidget& w, int index = -1) {
  for (auto* b : w.findChildren<QPushButton*>("cmdAction"))
    if (index < 0 || b->property("index").toInt() == index) return b;
  return nullptr;
}

std::vector<std::string> entries(QComboBox* c) {
  std::vector<std::string> out;
  for (int i = 0; i < c->count(); ++i) out.push_back(c->itemText(i).toStdString());
  return out;
}

// Both orders must give the same list, and the sorting must disregard case: "halvik" belongs
// between "Gorwin" and "Istrel", while a plain byte comparison would put it after "Marvik".
TEST(frmSelectCameraBrand, SortedModelsWhateverTheirOrder) {
  for (auto order : {std::vector<std::string>{"Marvik", "halvik", "Gorwin", "Istrel"},
                     std::vector<std::string>{"Istrel", "Gorwin", "Marvik", "halvik"}}) {
    frmSelectCameraBrand w(hostErrorObject(), order, "Istrel");
    EXPECT_THAT(entries(w.cmb()), ElementsAre("Gorwin", "halvik", "Istrel", "Marvik"));
    EXPECT_EQ(w.cmb()->currentText(), "Istrel");  // preselected at its sorted place
  }
}

// The model handed in is not in the list, so the box starts with no selection. OK must then report
// 1009 and leave the window open, and the same window must still accept a choice afterwards.
TEST(frmSelectCameraBrand, OkRefusesUntilAModelIsChosen) {
  ErrorDialogs errors;
  frmSelectCameraBrand w(hostErrorObject(), {"Gorwin", "Halvik"}, "Not There");
  EXPECT_EQ(w.windowTitle(), "Select Camera Model");
  EXPECT_EQ(w.findChild<QLabel*>("lbl")->text(), "Select camera model:");
  EXPECT_EQ(button(w)->text(), "OK");
  EXPECT_FALSE(w.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_EQ(w.cmb()->currentIndex(), -1);
  w.show();
  button(w)->click();
  ASSERT_EQ(errors.shown.size(), 1u);
  EXPECT_EQ(errors.shown[0].number, 1009);
  EXPECT_EQ(errors.shown[0].description,
            "Invalid camera brand selected.\r\nPlease select a camera brand from the list and click OK.");
  EXPECT_THAT(errors.shown[0].source, ::testing::StartsWith("frmSelectCameraBrand.cmdAction_Click!"));
  EXPECT_TRUE(w.isVisible());
  QTest::keyClick(&w, Qt::Key_Escape);  // no way out but OK
  EXPECT_TRUE(w.isVisible());
  // Index 1 is "Halvik". After this choice OK closes the window, and the error count below stays
  // at the one refusal from before.
  w.cmb()->setCurrentIndex(1);
  button(w)->click();
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(w.strCameraModel, "Halvik");
  EXPECT_EQ(errors.shown.size(), 1u);
}

// A name of three blanks counts as empty and is refused with 1010. The window is then used a
// second time to show that boolOK follows the latest button: true after OK, false again after
// Cancel.
TEST(frmAddEditCameraModel, TextsConfirmedByOkAndABlankNameRefused) {
  ErrorDialogs errors;
  frmAddEditCameraModel w(hostErrorObject());
  EXPECT_EQ(w.windowTitle(), "Add/Edit Camera Model");
  EXPECT_EQ(w.findChild<QLabel*>("lblModel")->text(), "Camera model name:");
  EXPECT_EQ(w.findChild<QLabel*>("lblProgID")->text(), "ProgID which supports this model:");
  EXPECT_EQ(button(w, 0)->text(), "OK");
  EXPECT_EQ(button(w, 1)->text(), "Cancel");
  w.show();
  w.txtModel->setText("   ");
  w.txtProgID->setText("KorV331.CBase");
  button(w, 0)->click();
  ASSERT_EQ(errors.shown.size(), 1u);
  EXPECT_EQ(errors.shown[0].number, 1010);
  EXPECT_THAT(errors.shown[0].source, ::testing::StartsWith("frmAddEditCameraModel.cmdAction_Click!"));
  EXPECT_TRUE(w.isVisible());
  w.txtModel->setText("Halvik Z");
  button(w, 0)->click();
  EXPECT_TRUE(w.boolOK);
  EXPECT_FALSE(w.isVisible());
  w.show();
  button(w, 1)->click();
  EXPECT_FALSE(w.boolOK);
}

// Builds the two-dimensional list that LoadCameras reads. The first subscript picks the field (0 a
// running number, 1 the type, 2 the identifier) and the second the camera, counted from `first`.
// The pairs are given as identifier and type, so they go in crosswise. Two cameras with `first` =
// 5 get the camera bounds 5 to 6.
SafeArray cameras(std::int32_t first, const std::vector<std::pair<std::string, std::string>>& list) {
  SafeArray a = SafeArray::twoDim(VT_VARIANT, 0, 2, first, first + static_cast<std::int32_t>(list.size()) - 1);
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto k = first + static_cast<std::int32_t>(i);
    a.put(0, k, Variant(static_cast<std::int32_t>(i)));
    a.put(1, k, Variant(list[i].second));
    a.put(2, k, Variant(list[i].first));
  }
  return a;
}

// Joins identifier and type with a bar, so that one text comparison covers both columns of a row.
std::vector<std::string> rowsOf(QTreeWidget* lv) {
  std::vector<std::string> out;
  for (int i = 0; i < lv->topLevelItemCount(); ++i)
    out.push_back((lv->topLevelItem(i)->text(0) + "|" + lv->topLevelItem(i)->text(1)).toStdString());
  return out;
}

TEST(frmSelectCamera, RowsFromTheCameraListAndTheChosenId) {
  ErrorDialogs errors;
  frmSelectCamera w(hostErrorObject());
  EXPECT_EQ(w.windowTitle(), "Select Camera");
  EXPECT_EQ(w.lv()->headerItem()->text(0), "ID");
  EXPECT_EQ(w.lv()->headerItem()->text(1), "Type");
  EXPECT_NEAR(forms::columnWidth(w.lv(), 0), 4410, 15);
  EXPECT_NEAR(forms::columnWidth(w.lv(), 1), 2646, 15);
  EXPECT_EQ(w.CameraID, "");
  // One camera, v(0 To 2, 0 To 0): one row.
  w.LoadCameras(Variant(cameras(0, {{"YARV-0001", "Korvath Halvik"}})));
  EXPECT_THAT(rowsOf(w.lv()), ElementsAre("YARV-0001|Korvath Halvik"));
  // The first row starts selected, as in the list control: OK takes the one camera.
  w.show();
  button(w, 0)->click();
  EXPECT_EQ(w.CameraID, "YARV-0001");
  EXPECT_TRUE(errors.shown.empty());

  // No row selected: OK gives the empty identifier.
  frmSelectCamera none(hostErrorObject());
  none.LoadCameras(Variant(cameras(0, {{"YARV-0001", "Korvath Halvik"}})));
  none.lv()->clearSelection();
  none.show();
  button(none, 0)->click();
  EXPECT_EQ(none.CameraID, "");

  frmSelectCamera two(hostErrorObject());
  // The camera subscripts run from 5 to 6 here, so a loader that counted from 0 would miss both
  // rows.
  two.LoadCameras(Variant(cameras(5, {{"A-1", "One"}, {"B-2", "Two"}})));  // any bounds
  two.lv()->setCurrentItem(two.lv()->topLevelItem(1));
  two.show();
  button(two, 0)->click();
  EXPECT_EQ(two.CameraID, "B-2");
}

// Two cameras fit without a vertical scroll bar and forty do not. In both cases the columns must
// stay within the visible width, and the first column must keep its own width, so any narrowing
// falls on the second.
TEST(frmSelectCamera, TheColumnsFitTheListWithAndWithoutAVerticalScrollBar) {
  ErrorDialogs errors;
  for (int count : {2, 40}) {
    std::vector<std::pair<std::string, std::string>> list;
    for (int i = 0; i < count; ++i) list.push_back({"YARV-" + std::to_string(100000 + i), "Korvath Halvik"});
    frmSelectCamera w(hostErrorObject());
    w.LoadCameras(Variant(cameras(0, list)));
    w.show();
    // The scroll bars are settled by the layout events that follow show(), so these are run before
    // anything is measured.
    QApplication::processEvents();
    EXPECT_EQ(w.lv()->verticalScrollBar()->isVisible(), count == 40) << count;
    EXPECT_EQ(w.lv()->horizontalScrollBar()->maximum(), 0) << count << " cameras: nothing to scroll sideways";
    EXPECT_NEAR(forms::columnWidth(w.lv(), 0), 4410, 15) << count;
  }
  EXPECT_TRUE(errors.shown.empty());
}

// One good list is followed by three bad ones: a single dimension, a field subscript that ends at
// 1 and so lacks the identifier, and a plain text. Each bad list must add one error and leave the
// row of the good list in place.
TEST(frmSelectCamera, ABadListIsShownAndKeepsTheRowsSoFar) {
  ErrorDialogs errors;
  frmSelectCamera w(hostErrorObject());
  w.LoadCameras(Variant(cameras(0, {{"A-1", "One"}})));
  w.LoadCameras(Variant(SafeArray::of(VT_VARIANT, {Variant(0), Variant("x"), Variant("y")})));  // one dimension
  SafeArray narrow = SafeArray::twoDim(VT_VARIANT, 0, 1, 0, 0);  // no element 2
  w.LoadCameras(Variant(narrow));
  w.LoadCameras(Variant("not a list"));
  ASSERT_EQ(errors.shown.size(), 3u);
  for (auto& e : errors.shown) EXPECT_THAT(e.source, ::testing::StartsWith("frmSelectCamera.LoadCameras!"));
  EXPECT_THAT(rowsOf(w.lv()), ElementsAre("A-1|One"));
  // Closed from its title bar: the empty identifier.
  w.show();
  w.close();
  EXPECT_EQ(w.CameraID, "");
}

// The application object asking through the real camera window, answered by script.
struct CameraWindow : CApplicationWindows {
  // Runs inside the application object's Init. The rows are copied before exec() because the
  // dialog is gone when the function returns, and exec() ends when the script clicks a button.
  std::string SelectCamera(const Variant& list) override {
    frmSelectCamera d(hostErrorObject());
    d.LoadCameras(list);
    rows = rowsOf(d.lv());
    d.exec();
    return d.CameraID;
  }
  std::vector<std::string> rows;
};

// The process number in the name keeps test programs that run at the same time out of each other's
// files.
std::string tempPath(const std::string& leaf) {
  return (fs::temp_directory_path() / (leaf + std::to_string(::getpid()))).string();
}

// Goes the whole way from two simulated cameras to the application object holding the chosen
// identifier. The registry is copied first because the test writes to it. The environment
// variables are set before the simulator and the application object are created, and the registry
// variable is pointed back at the shared copy at the end.
TEST(frmSelectCamera, ChoosesBetweenTwoSimulatedCameras) {
  const std::string shared = zel::testing::testRegistry();
  const std::string registry = tempPath("framewick-dialogs-registry-") + ".db";
  fs::copy_file(shared, registry, fs::copy_options::overwrite_existing);
  ::setenv("ZEL_REGISTRY", registry.c_str(), 1);
  {
    RegKey key;
    key.Create(HKEY_CURRENT_USER, "Software\\Korvath\\Yarv\\SupportedCamera");
    key.SetString("Type_S", "YARV DSC,HalvikZ");
  }
  const std::string devices = tempPath("framewick-dialogs-devices-");
  fs::remove_all(devices);
  fs::create_directories(devices);
  ::setenv("KORVATH_DEVICES", devices.c_str(), 1);
  {
    // The simulator's first line must report it ready on this directory before the application
    // looks for cameras there.
    camsimtest::CamSimProcess daemon({"--dir", devices, "--pictures", "1", "--cameras", "2", "--profile", "halvik"});
    ASSERT_EQ(daemon.FirstLine(), "ready " + devices);
    CApplication app(hostErrorObject());
    {
      RegKey models;
      models.Create(HKEY_LOCAL_MACHINE, app.ModelsKey);
      models.SetString("HalvikZ", "KorV331.CBase");
    }
    CameraWindow window;
    app.SetWindows(&window);
    app.CameraType = "HalvikZ";
    app.CurrentConfigurationName = [] { return std::string("Dialogs"); };
    // The identifiers as the simulator tells them; the script chooses the second camera.
    camsimtest::CamSimControlClient control(devices + "/camsim.control");
    ASSERT_TRUE(control.Connected());
    const QJsonArray list = control.Ask({{"cmd", "status"}}).value("cameras").toArray();
    ASSERT_EQ(list.size(), 2);
    // The identifier is asked of the simulator rather than written into the test, so the script
    // and the checks below follow whatever it reports.
    const std::string second = list.at(1).toObject().value("cameraId").toString().toStdString();
    QTemporaryDir dir;
    const QString script = dir.filePath("answers");
    {
      // The file lives in a block of its own so that it is closed, and its text written out,
      // before ScriptedAnswers is given the path.
      QFile f(script);
      f.open(QIODevice::WriteOnly);
      QTextStream(&f) << "frmSelectCamera select:lv=" << QString::fromStdString(second) << " click:cmdAction(0)\n";
    }
    forms::ScriptedAnswers answers(script, dir.filePath("transcript"));
    // As a filter on the application object it sees events of windows that do not exist yet, here
    // the one Init opens. It is taken off as soon as Init returns.
    qApp->installEventFilter(&answers);
    app.Init("");
    qApp->removeEventFilter(&answers);
    ASSERT_EQ(window.rows.size(), 2u);
    // The part before the bar is the identifier, so this checks that the second row was the camera
    // the script picked.
    EXPECT_EQ(window.rows[1].substr(0, window.rows[1].find('|')), second);
    EXPECT_EQ(app.CameraID(), second);
    app.Shutdown();
  }
  ::unsetenv("KORVATH_DEVICES");
  ::setenv("ZEL_REGISTRY", shared.c_str(), 1);
  fs::remove_all(devices);
  zel::Registry::RemoveWithJournals(registry);
}

}  // namespace

int main(int argc, char** argv) {
  // Widgets need a QApplication, so it is made before any test runs.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
