// Where a first opening goes beside its main window: the free places in their order, stepping
// past windows already open, and the least-covering place where the screen has no room.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QWidget>

#include "WindowPlacement.h"
#include "WindowTexts.h"

using zel::forms::firstStartFrame;
using zel::forms::placeBeside;

namespace {

const QRect kArea(0, 0, 1600, 1000);

struct Case {
  const char* what;
  QSize frame;
  QRect anchor;
  QList<QRect> taken;
  QPoint expected;
};

}  // namespace

TEST(WindowPlacement, AFirstOpeningTakesTheFirstFreePlaceBesideTheAnchor) {
  const Case cases[] = {
      {"right of the main window, tops aligned", {400, 300}, {0, 0, 960, 900}, {}, {968, 0}},
      {"right, below a window open there", {400, 300}, {0, 0, 960, 900}, {{968, 0, 400, 300}}, {968, 308}},
      {"no room right: left", {400, 300}, {1100, 100, 480, 600}, {}, {692, 100}},
      {"no room beside: below", {400, 300}, {100, 0, 1400, 600}, {}, {100, 608}},
      {"no room beside or below: above", {400, 300}, {100, 500, 1400, 500}, {}, {100, 192}},
      {"the right column full: the left side", {400, 600}, {500, 0, 600, 700}, {{1108, 0, 400, 600}}, {92, 0}},
  };
  for (const Case& c : cases) {
    const QPoint at = placeBeside(c.frame, c.anchor, kArea, c.taken);
    EXPECT_EQ(at, c.expected) << c.what;
    const QRect placed(at, c.frame);
    EXPECT_TRUE(kArea.contains(placed)) << c.what;
    EXPECT_FALSE(placed.intersects(c.anchor)) << c.what;
    for (const QRect& t : c.taken) EXPECT_FALSE(placed.intersects(t)) << c.what;
  }
}

TEST(WindowPlacement, WithoutRoomTheWindowStaysOnTheScreenCoveringLeastOfTheAnchor) {
  // The main window takes nearly all of the screen: whatever side is chosen covers part of it,
  // but the window stays wholly on the screen and off the anchor's largest part.
  const QRect anchor(0, 0, 1400, 900);
  const QSize frame(400, 300);
  const QPoint at = placeBeside(frame, anchor, kArea, {});
  const QRect placed(at, frame);
  EXPECT_TRUE(kArea.contains(placed));
  // Pushed in from the right it covers a strip of 200 x 300; from any other side more.
  EXPECT_EQ(at, QPoint(1200, 0));
  // A window larger than the screen keeps its top-left corner on it.
  const QPoint big = placeBeside({2000, 1200}, anchor, kArea, {});
  EXPECT_EQ(big, kArea.topLeft());
}

TEST(WindowPlacement, AFirstStartFrameIsTheAskedSizeLimitedToTheArea) {
  EXPECT_EQ(firstStartFrame({1000, 800}, {2, 30}, kArea), QRect(0, 0, 1002, 830));
  EXPECT_EQ(firstStartFrame({1000, 800}, {2, 30}, QRect(10, 20, 800, 600)), QRect(10, 20, 800, 600));
}

TEST(WindowPlacement, MoveBesideKeepsClearOfTheProgramsOtherWindows) {
  QWidget main, open, opening;
  main.setGeometry(0, 0, 300, 200);
  main.show();
  open.setGeometry(308, 0, 200, 150);
  open.show();
  opening.resize(200, 100);
  zel::forms::moveBeside(&opening, &main);
  const QRect placed(opening.pos(), zel::forms::outerFrame(&opening).size());
  EXPECT_FALSE(placed.intersects(main.frameGeometry()));
  EXPECT_FALSE(placed.intersects(open.frameGeometry()));
  EXPECT_TRUE(zel::forms::availableArea(&main).contains(placed));
}

// Qt's own file dialog at its own first sizes cuts a long file type, the date column and the
// places; fitted as it first shows, every text of it shows whole, within the screen.
TEST(WindowPlacement, AFittedFileDialogShowsItsPlacesColumnsAndFileTypesWhole) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Qt keeps a file dialog's settings in the user's configuration: here in the test's folder,
  // beside the one the dialog shows.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("config"));
  ASSERT_TRUE(QDir().mkpath(dir.filePath("pictures")));
  struct Restore {
    ~Restore() {
      QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                         QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    }
  } restore;
  for (const char* name : {"PICT0001.JPG", "a picture with a longer name of its own.tif", "notes.txt"}) {
    QFile f(dir.filePath(QString("pictures/") + name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(2000, 'x'));
  }
  for (const bool fitted : {false, true}) {
    SCOPED_TRACE(fitted ? "fitted" : "as Qt opens it");
    QFileDialog dialog(nullptr, "Open", dir.filePath("pictures"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.setNameFilters({"Picture files (*.jpg *.jpeg *.tif *.tiff *.bmp *.x3k)", "All files (*)"});
    dialog.selectNameFilter("All files (*)");
    dialog.selectNameFilter("Picture files (*.jpg *.jpeg *.tif *.tiff *.bmp *.x3k)");
    dialog.resize(620, 400);
    dialog.show();
    if (fitted) zel::forms::fitFileDialog(&dialog);
    auto* tree = dialog.findChild<QTreeView*>("treeView");
    ASSERT_NE(tree, nullptr);
    // The folder's entries arrive from Qt's file system thread.
    const auto loaded = [tree] {
      return tree->model()->rowCount(tree->rootIndex()) == 2 &&
             !tree->model()->index(1, 3, tree->rootIndex()).data().toString().isEmpty();
    };
    ASSERT_TRUE(QTest::qWaitFor(loaded, 60000)) << tree->model()->rowCount(tree->rootIndex());
    QCoreApplication::processEvents();
    QStringList cut;
    for (const zel::forms::CutText& t : zel::forms::cutTexts(&dialog)) cut << t.control + " " + t.kind + " " + t.text;
    if (fitted) {
      EXPECT_EQ(cut.join("\n").toStdString(), "");
      EXPECT_TRUE(zel::forms::availableArea(&dialog).contains(zel::forms::outerFrame(&dialog)));
      EXPECT_GE(zel::forms::outerFrame(&dialog).width(), std::min(860, zel::forms::availableArea(&dialog).width()));
    } else {
      EXPECT_FALSE(cut.isEmpty()) << "Qt's own sizes cut texts";
    }
  }
}
