// The picture box by its ProgID, as the host's windows use it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QWheelEvent>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include "ControlContainer.h"
#include "FormsRuntime.h"
#include "PictureMaker.h"
#include "ZELGLIMVIEWLib.h"
#include "automation/LateBinding.h"
#include "com/ComRuntime.h"
#include "com/DispatchEventSink.h"
#include "com/IConnectionPoint.h"
#include "com/IConnectionPointContainer.h"
#include "com/IContainedControl.h"

using namespace zel;
using namespace ZELGLIMVIEWLib;

namespace {

// BackColor keeps blue in the high byte, so 0x302010 is red 0x10, green 0x20 and blue 0x30, the
// same colour as here.
const QRgb kBack = qRgb(0x10, 0x20, 0x30);  // BackColor 0x302010

// A simulator picture of the given quality code, written to a file of the folder.
QString simulatorPicture(const QTemporaryDir& dir, int quality, const char* name) {
  korvath::sim::CaptureSettings s;
  s.quality = quality;
  const auto bytes = korvath::sim::PictureMaker::Make(s, 7, false);
  const QString path = dir.filePath(name);
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
  // The file object is destroyed on return, which closes it and writes out its buffer before the
  // caller uses the path.
  return path;
}

// One picture box, created by its ProgID and placed in a plain window, for tests that reach it
// only through its interfaces. The window is not shown; grab() renders the widget without that.
// Every box gets the same back colour, so the pixel counts below can tell picture from background.
struct Box {
  QWidget window;
  ComPtr<IDispatch> pic;
  ComPtr<IContainedControl> control;
  QWidget* widget = nullptr;

  explicit Box(QSize size = QSize(640, 480)) {
    pic = ComRuntime::CreateObjectAs<IDispatch>(kVersionIndependentProgId);
    control = pic.as<IContainedControl>();
    control->InitNew();
    widget = control->ControlWidget(&window);
    widget->setGeometry(QRect(QPoint(0, 0), size));
    window.resize(size);
    LateBinding::let(pic, "BackColor", Variant(0x302010));
  }
  // Both references are dropped here while the window still exists, because members are destroyed
  // only after this body has run.
  ~Box() {
    control.reset();
    pic.reset();
  }
  // RGB32 pixels read back as fully opaque, as qRgb makes them, so they can be compared with kBack
  // directly.
  QImage grab() const { return widget->grab().toImage().convertToFormat(QImage::Format_RGB32); }
  Variant invoke(DispId id, DispatchKind kind, std::vector<Variant> args = {}) {
    return LateBinding::invoke(pic.get(), id, kind, args);
  }
};

// How many pixels of a column differ from the back colour.
int paintedInColumn(const QImage& img, int x) {
  // A picture pixel that happens to have exactly the back colour counts as unpainted, so expected
  // full columns rely on pictures without that colour.
  int n = 0;
  for (int y = 0; y < img.height(); ++y) n += img.pixel(x, y) != kBack;
  return n;
}
int paintedPixels(const QImage& img) {
  int n = 0;
  for (int x = 0; x < img.width(); ++x) n += paintedInColumn(img, x);
  return n;
}

// Connects a sink for the life of the object and records the events that arrive. The handlers hold
// this object's address, so it must stay where it was built and disconnect before its members go.
struct Counting {
  ComPtr<DispatchEventSink> sink = makeObject<DispatchEventSink>(DIID___ZELGlimview);
  int zoomChanged = 0;
  std::vector<int> keys;
  short answer = -1;  // what the handler writes back into KeyAscii (-1: nothing)
  std::uint32_t cookie = 0;
  ComPtr<IConnectionPoint> point;

  explicit Counting(const ComPtr<IDispatch>& pic) {
    sink->On(DISPID_ZoomChanged, [this](std::span<Variant>) { ++zoomChanged; });
    sink->On(DISPID_KeyPress, [this](std::span<Variant> a) {
      // KeyAscii is the only argument and comes by reference, so storing into it changes the value
      // the control sees.
      keys.push_back(a[0].toI4());
      if (answer >= 0) a[0].store(Variant(answer));
    });
    IConnectionPoint* cp = nullptr;
    pic.as<IConnectionPointContainer>()->FindConnectionPoint(DIID___ZELGlimview, &cp);
    // By COM's rules the caller owns the reference it was handed, so it is adopted and released
    // with the smart pointer.
    point = ComPtr<IConnectionPoint>::adopt(cp);
    point->Advise(sink.get(), &cookie);
  }
  ~Counting() { point->Unadvise(cookie); }
};

}  // namespace

TEST(ZELGlimview, ShowsSimulatorJpegAndTiffEvenAfterTheFileIsGone) {
  QTemporaryDir dir;
  for (auto [quality, name] : {std::pair{9, "big.jpg"}, std::pair{33, "small.tif"}}) {
    SCOPED_TRACE(name);
    Box box;
    box.invoke(DISPID_FitToWindow, DispatchKind::Let, {Variant(true)});
    box.invoke(DISPID_CenterInWindow, DispatchKind::Let, {Variant(true)});
    const QString path = simulatorPicture(dir, quality, name);
    box.invoke(DISPID_PictureFile, DispatchKind::Let, {Variant(path.toStdString())});
    // Deleting the file before the grab proves that drawing uses only what the control took in
    // when the path was written.
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_EQ(box.invoke(DISPID_PictureFile, DispatchKind::Get).toString(), path.toStdString());
    const QImage shown = box.grab();
    // 4:3 pictures fitted into a 4:3 window cover all of it.
    EXPECT_EQ(paintedPixels(shown), shown.width() * shown.height());
  }
}

TEST(ZELGlimview, FittedVersusActualSize) {
  QTemporaryDir dir;
  const QString path = simulatorPicture(dir, 9, "p.jpg");  // 1600 x 1200
  Box box(QSize(640, 400));
  box.invoke(DISPID_FitToWindow, DispatchKind::Let, {Variant(true)});
  box.invoke(DISPID_CenterInWindow, DispatchKind::Let, {Variant(true)});
  box.invoke(DISPID_PictureFile, DispatchKind::Let, {Variant(path.toStdString())});
  // Fitted: 1600x1200 into 640x400 is a third, 533x400 in the middle, back colour beside it.
  EXPECT_EQ(box.invoke(DISPID_ZoomPercent, DispatchKind::Get).toI4(), 33);
  QImage fitted = box.grab();
  // The centred picture runs from about x = 53 to 587, so columns 10 and 630 lie in the side
  // strips and column 320 crosses the picture at its full height.
  EXPECT_EQ(paintedInColumn(fitted, 10), 0);
  EXPECT_EQ(paintedInColumn(fitted, 630), 0);
  EXPECT_EQ(paintedInColumn(fitted, 320), 400);

  // Actual size: the picture covers the whole window.
  box.invoke(DISPID_FitToWindow, DispatchKind::Let, {Variant(false)});
  box.invoke(DISPID_CenterInWindow, DispatchKind::Let, {Variant(false)});
  box.invoke(DISPID_ZoomPercent, DispatchKind::Let, {Variant(100)});
  EXPECT_EQ(box.invoke(DISPID_ZoomPercent, DispatchKind::Get).toI4(), 100);
  // At 100 percent the picture is larger than the window both ways and starts at the top left
  // corner, so no background shows.
  QImage actual = box.grab();
  EXPECT_EQ(paintedPixels(actual), actual.width() * actual.height());

  // A zoom outside 1 .. 3200 is refused and the zoom stays.
  for (int bad : {0, -5, 3201}) {
    try {
      box.invoke(DISPID_ZoomPercent, DispatchKind::Let, {Variant(bad)});
      // Reached only when the bad value raised no error; without it such a run would pass
      // unnoticed.
      ADD_FAILURE() << bad;
    } catch (const ErrorRecord& e) {
      EXPECT_EQ(e.number(), 380);
    }
  }
  EXPECT_EQ(box.invoke(DISPID_ZoomPercent, DispatchKind::Get).toI4(), 100);
}

TEST(ZELGlimview, UndecodableFileEmptiesTheViewKeepsThePathAndRaises481) {
  QTemporaryDir dir;
  const QString good = simulatorPicture(dir, 1, "good.jpg");
  const QString bad = dir.filePath("bad.jpg");
  QFile f(bad);
  f.open(QIODevice::WriteOnly);
  // The text starts with the bytes that open a JPEG file but holds no image, so a look at the
  // signature alone would accept it. The space after E0 also ends the hex escape.
  f.write("\xFF\xD8\xFF\xE0 this is no picture");
  // Unlike in simulatorPicture, the file object lives on to the end of the test, so it must be
  // closed for the control to see the bytes.
  f.close();
  Box box;
  box.invoke(DISPID_FitToWindow, DispatchKind::Let, {Variant(true)});
  box.invoke(DISPID_PictureFile, DispatchKind::Let, {Variant(good.toStdString())});
  // Makes sure that a picture was showing, so that the count of 0 further down means it was
  // removed.
  ASSERT_GT(paintedPixels(box.grab()), 0);
  try {
    box.invoke(DISPID_PictureFile, DispatchKind::Let, {Variant(bad.toStdString())});
    ADD_FAILURE() << "no error";
  } catch (const ErrorRecord& e) {
    EXPECT_EQ(e.number(), kErrInvalidPicture);
    EXPECT_EQ(e.description(), "Invalid picture");
  }
  // The path reads back as the failed one, not the last that loaded.
  EXPECT_EQ(box.invoke(DISPID_PictureFile, DispatchKind::Get).toString(), bad.toStdString());
  EXPECT_EQ(paintedPixels(box.grab()), 0);

  // A file that is not there: 53, also an empty view.
  box.invoke(DISPID_PictureFile, DispatchKind::Let, {Variant(good.toStdString())});
  try {
    box.invoke(DISPID_PictureFile, DispatchKind::Let, {Variant(dir.filePath("none.jpg").toStdString())});
    ADD_FAILURE() << "no error";
  } catch (const ErrorRecord& e) {
    EXPECT_EQ(e.number(), 53);
  }
  EXPECT_EQ(paintedPixels(box.grab()), 0);
}

// A picture name that stands for no file (the host's File Open, Slidora's show) is refused at
// once with 75 and its reason: a named pipe nobody writes to, a link to /dev/zero, a folder.
TEST(ZELGlimview, ANamedPipeADeviceOrAFolderIsRefusedAtOnceWith75) {
  QTemporaryDir dir;
  const QString good = simulatorPicture(dir, 1, "good.jpg");
  const std::string fifo = dir.filePath("pipe.jpg").toStdString(), zero = dir.filePath("zero.jpg").toStdString(),
                    folder = dir.filePath("folder.jpg").toStdString();
  // A plain blocking open of this pipe for reading would wait for a writer that never comes, so a
  // lost check would show as a hang and not as a failed comparison.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Reading this device never reaches an end, and the link hides it behind an ordinary name, so
  // the check has to judge the link's target.
  ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
  ASSERT_TRUE(QDir().mkdir(QString::fromStdString(folder)));
  Box box;
  box.invoke(DISPID_FitToWindow, DispatchKind::Let, {Variant(true)});
  const std::pair<std::string, const char*> cases[] = {
      {fifo, "it is a named pipe, not a file"}, {zero, "it is a device, not a file"}, {folder, "it is a folder, not a file"}};
  for (const auto& [path, reason] : cases) {
    // A good picture is loaded again in each round, so the empty view at the end is the work of
    // this refusal and not of the one before.
    box.invoke(DISPID_PictureFile, DispatchKind::Let, {Variant(good.toStdString())});
    try {
      box.invoke(DISPID_PictureFile, DispatchKind::Let, {Variant(path)});
      ADD_FAILURE() << "no error for " << path;
    } catch (const ErrorRecord& e) {
      EXPECT_EQ(e.number(), 75);
      EXPECT_EQ(e.description(), "Path/File access error ('" + path + "' cannot be read: " + reason + ".)");
    }
    EXPECT_EQ(paintedPixels(box.grab()), 0) << path;
  }
}

TEST(ZELGlimview, ClearPictureByBothIds) {
  QTemporaryDir dir;
  const QString path = simulatorPicture(dir, 1, "p.jpg");
  // Each id gets a box of its own, so that the second cannot pass on the effect of the first.
  for (DispId id : {DISPID_ClearPicture, DISPID_Clear}) {
    Box box;
    box.invoke(DISPID_FitToWindow, DispatchKind::Let, {Variant(true)});
    box.invoke(DISPID_PictureFile, DispatchKind::Let, {Variant(path.toStdString())});
    ASSERT_GT(paintedPixels(box.grab()), 0);
    box.invoke(id, DispatchKind::Method);
    EXPECT_EQ(paintedPixels(box.grab()), 0) << id;
  }
  // The back colour by its standard id.
  Box box;
  // Red sits in the low byte of BackColor, so 0x0000FF is pure red. No picture is loaded, so the
  // pixel read below is background.
  box.invoke(DISPID_BackColor, DispatchKind::Let, {Variant(0x0000FF)});
  EXPECT_EQ(box.invoke(DISPID_BackColor, DispatchKind::Get).toI4(), 0x0000FF);
  EXPECT_EQ(box.grab().pixel(5, 5), qRgb(255, 0, 0));
}

TEST(ZELGlimview, EventsReachASink) {
  QTemporaryDir dir;
  const QString path = simulatorPicture(dir, 1, "p.jpg");
  Box box;
  Counting events(box.pic);
  // Fitting is off, so loading leaves the shown zoom at 100 and raises nothing; the one event
  // counted below comes from the change to 50.
  box.invoke(DISPID_PictureFile, DispatchKind::Let, {Variant(path.toStdString())});
  box.invoke(DISPID_ZoomPercent, DispatchKind::Let, {Variant(50)});
  box.invoke(DISPID_ZoomPercent, DispatchKind::Let, {Variant(50)});  // no change, no event
  EXPECT_EQ(events.zoomChanged, 1);
  // The wheel zooms too.
  QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  // A delta of 120 is one notch up: 50 * 5 / 4 + 1 = 63. It is set in a single call, hence one
  // more event.
  QApplication::sendEvent(box.widget, &wheel);
  EXPECT_EQ(events.zoomChanged, 2);
  EXPECT_GT(box.invoke(DISPID_ZoomPercent, DispatchKind::Get).toI4(), 50);

  QTest::keyClick(box.widget, 'b');
  QTest::keyClick(box.widget, Qt::Key_Space);
  QTest::keyClick(box.widget, Qt::Key_Escape);
  QTest::keyClick(box.widget, Qt::Key_Shift);  // gives no character: no event
  // Escape arrives as 27, and the key releases that keyClick also sends add nothing, because only
  // presses are reported.
  EXPECT_EQ(events.keys, (std::vector<int>{'b', ' ', 27}));

  // While a form is designed the control raises nothing.
  box.control->SetAmbientUserMode(false);
  QTest::keyClick(box.widget, 'x');
  // The zoom is still set in design mode; only the event is held back, so both counts below stay
  // as they were.
  box.invoke(DISPID_ZoomPercent, DispatchKind::Let, {Variant(70)});
  EXPECT_EQ(events.keys.size(), 3u);
  EXPECT_EQ(events.zoomChanged, 2);
}

TEST(ZELGlimview, StoredFormAndModifiedFlag) {
  Box box;
  IContainedControl& c = *box.control;
  // Box has already written BackColor, so the flag is cleared to let the next two writes alone
  // account for it.
  c.SetDirty(false);
  box.invoke(DISPID_FitToWindow, DispatchKind::Let, {Variant(true)});
  box.invoke(DISPID_ZoomPercent, DispatchKind::Let, {Variant(250)});
  EXPECT_TRUE(c.IsDirty());

  std::vector<std::uint8_t> stream;
  // The second argument asks for the modified flag to be cleared once the state is saved.
  ASSERT_EQ(c.SaveToStream(stream, true), S_OK);
  EXPECT_FALSE(c.IsDirty());
  PropertyBag bag;
  ASSERT_EQ(c.SaveToPropertyBag(bag, false), S_OK);
  // The name is given in lower case on purpose: the bag must find it whatever the case.
  EXPECT_EQ(bag.Read("zoompercent")->toI4(), 250);

  Box other;
  ASSERT_EQ(other.control->LoadFromStream(stream), S_OK);
  EXPECT_TRUE(other.invoke(DISPID_FitToWindow, DispatchKind::Get).toBool());
  // While fitting, ZoomPercent reads as the fitted scale, which is 100 without a picture. Fitting
  // has to go off before the stored 250 can be seen.
  other.invoke(DISPID_FitToWindow, DispatchKind::Let, {Variant(false)});
  EXPECT_EQ(other.invoke(DISPID_ZoomPercent, DispatchKind::Get).toI4(), 250);
  EXPECT_EQ(other.invoke(DISPID_BackColor, DispatchKind::Get).toI4(), 0x302010);

  // Bytes it cannot read, and a bag with a value of the wrong kind, change nothing.
  std::vector<std::uint8_t> cut(stream.begin(), stream.end() - 1);
  auto zoomOut = stream;
  zoomOut[6] = 0;
  zoomOut[7] = 0;
  // One stream is a byte short, one has two bytes set to zero and one is empty; each must be
  // refused as a whole.
  for (const auto& bad : {cut, zoomOut, std::vector<std::uint8_t>{}}) EXPECT_EQ(other.control->LoadFromStream(bad), E_FAIL);
  PropertyBag wrong;
  wrong.Write("ZoomPercent", Variant("big"));
  EXPECT_EQ(other.control->LoadFromPropertyBag(wrong), DISP_E_TYPEMISMATCH);
  // The zoom of 250 has survived all the refused loads, so none was applied in part.
  EXPECT_EQ(other.invoke(DISPID_ZoomPercent, DispatchKind::Get).toI4(), 250);

  // A bag without a name keeps that default; the property page edits the control.
  PropertyBag partial;
  partial.Write("CenterInWindow", Variant(true));
  ASSERT_EQ(other.control->LoadFromPropertyBag(partial), S_OK);
  // The 250 held before is gone: loading a bag replaces the whole state, and a name it lacks falls
  // back to its default. Fitting is off by default as well, so the stored zoom is what reads back.
  EXPECT_EQ(other.invoke(DISPID_ZoomPercent, DispatchKind::Get).toI4(), 100);
  // The page is created without a parent, so nothing in Qt deletes it and the pointer here has to.
  std::unique_ptr<QWidget> page(other.control->CreatePropertyPage(nullptr));
  ASSERT_TRUE(page);
  // The box is found by its object name, which must stay as it is. Ticking it takes effect on the
  // control at once, with no step to apply it.
  page->findChild<QCheckBox*>("chkFitToWindow")->setChecked(true);
  EXPECT_TRUE(other.invoke(DISPID_FitToWindow, DispatchKind::Get).toBool());
  EXPECT_TRUE(other.control->IsDirty());
}

TEST(ZELGlimview, SitedByAWindowThroughItsContainer) {
  QWidget window;
  window.resize(800, 600);
  PropertyBag stored;
  stored.Write("FitToWindow", Variant(true));
  stored.Write("CenterInWindow", Variant(true));
  auto* pic = new forms::ControlContainer(kVersionIndependentProgId, &window, "pic", &stored);
  EXPECT_EQ(pic->objectName(), "pic");
  EXPECT_TRUE(LateBinding::get(pic->object(), "FitToWindow").toBool());
  EXPECT_EQ(pic->controlWidget()->parentWidget(), pic);
  // A twip is 1/1440 inch, so at 96 dots per inch 15 twips make a pixel and this is x 10, y 20,
  // width 200 and height 100. The test asks for the real factor, since the screen may differ.
  pic->Move(150, 300, 3000, 1500);  // twips
  const double tx = forms::twipsPerPixelX(pic);
  EXPECT_EQ(pic->geometry(), QRect(std::lround(150 / tx), std::lround(300 / tx), std::lround(3000 / tx),
                                   std::lround(1500 / tx)));

  // Events through the container's connection.
  int zooms = 0;
  auto sink = makeObject<DispatchEventSink>(DIID___ZELGlimview);
  sink->On(DISPID_ZoomChanged, [&](std::span<Variant>) { ++zooms; });
  pic->advise(DIID___ZELGlimview, sink.get());
  LateBinding::let(pic->object(), "FitToWindow", Variant(false));
  LateBinding::let(pic->object(), "ZoomPercent", Variant(42));
  // With no picture the fitted zoom is 100, the same as the default zoom, so turning fitting off
  // need not raise anything; the change to 42 must.
  EXPECT_GE(zooms, 1);
  delete pic;  // disconnects and releases; the control's widget goes with it

  try {
    // The constructor itself throws for an unknown ProgID, so the object never comes into being
    // and leaves nothing to delete.
    forms::ControlContainer none("ZELGLIMVIEWLib.NoSuchThing", &window, "x");
    ADD_FAILURE() << "created";
  } catch (const ErrorRecord& e) {
    EXPECT_EQ(e.number(), 429);
  }
}

int main(int argc, char** argv) {
  // Qt needs the application object before the first widget is made, so it is created ahead of the
  // tests and lives until they are done.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
