// The slide-show window in the test process (offscreen): its start on an empty and on a filled
// registry, the playlist it writes and reads, navigation and the show on a ManualClock with a
// recorder in front of the real picture box, and the file operations on real files.
// Questions and input boxes are answered through ScriptedAnswers or the message-box hook.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>

#include <QApplication>
#include <QGuiApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QPointer>
#include <QTest>
#include <QScreen>
#include <QProcess>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "CFWKSnapin.h"
#include "ControlContainer.h"
#include "FileOpenDialog.h"
#include "FormsRuntime.h"
#include "testing/FileFixtures.h"
#include "PlaylistDocument.h"
#include "ScriptedAnswers.h"
#include "StringTable.h"
#include "WindowTexts.h"
#include "ZELGLIMVIEWLib.h"
#include "automation/HResult.h"
#include "automation/ManualClock.h"
#include "frmDisplayError.h"
#include "com/ComObject.h"
#include "frmMain.h"
#include "frmExifData.h"
#include "frmOptions.h"
#include "modMain.h"
#include "registry/RegKey.h"
#include "registry/RegValue.h"
#include "settings/Settings.h"
#include "testing/CtestEnvironment.h"

namespace fs = std::filesystem;
namespace G = ZELGLIMVIEWLib;

namespace {

constexpr const char* kKey = "SOFTWARE\\Vellmar\\SLIDORA\\1.0";

std::string readFile(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f << bytes;
}

void jpeg(const fs::path& path, int shade = 128) {
  QImage img(32, 24, QImage::Format_RGB32);
  img.fill(QColor(shade, 255 - shade, 90));
  ASSERT_TRUE(img.save(QString::fromStdString(path.string()), "JPEG"));
}

// Stands in front of the real picture box: every call reaches it and is written down as
// "PictureFile=<file name>", "BackColor=<n>", "FitToWindow=True", "ClearPicture" ...
class Recorder : public zel::ComObject<Recorder, zel::IDispatch> {
 public:
  explicit Recorder(zel::ComPtr<zel::IDispatch> real) : real_(std::move(real)) {}
  zel::HRESULT GetIDsOfNames(std::string_view name, zel::DispId* id) override { return real_->GetIDsOfNames(name, id); }
  zel::HRESULT Invoke(zel::DispId id, zel::DispatchKind kind, std::span<zel::Variant> args, zel::Variant* result,
                 zel::ErrorRecord* error, std::uint32_t* argError) override {
    std::string what;
    switch (id) {
      case G::DISPID_FitToWindow: what = "FitToWindow"; break;
      case G::DISPID_CenterInWindow: what = "CenterInWindow"; break;
      case G::DISPID_PictureFile: what = "PictureFile"; break;
      case G::DISPID_ZoomPercent: what = "ZoomPercent"; break;
      case G::DISPID_Clear:
      case G::DISPID_ClearPicture: what = "ClearPicture"; break;
      case G::DISPID_BackColor: what = "BackColor"; break;
      default: what = std::to_string(id);
    }
    if (kind == zel::DispatchKind::Let && !args.empty()) {
      std::string v = args[0].toString();
      if (id == G::DISPID_PictureFile) v = fs::path(v).filename().string();
      calls.push_back(what + "=" + v);
      if (id == G::DISPID_PictureFile && failShow) failShow();
    } else if (kind == zel::DispatchKind::Method) {
      calls.push_back(what);
    }
    return real_->Invoke(id, kind, args, result, error, argError);
  }
  // The pictures shown since the last look, by file name.
  std::vector<std::string> shown() {
    std::vector<std::string> out;
    for (const std::string& c : calls)
      if (c.rfind("PictureFile=", 0) == 0) out.push_back(c.substr(12));
    calls.clear();
    return out;
  }
  std::vector<std::string> calls;
  std::function<void()> failShow;  // run when a picture is to be shown: it may throw

 private:
  zel::ComPtr<zel::IDispatch> real_;
};

class Slidora : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "slidoratestXXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    fs::copy_file(zel::testing::testRegistry(), dir / "registry.db");
    ::setenv("ZEL_REGISTRY", (dir / "registry.db").c_str(), 1);
    pics = dir / "pics with blank";
    fs::create_directories(pics);
    transcript = (dir / "transcript.txt").string();
    zel::forms::setMessageBoxHook({});
  }
  void TearDown() override {
    program.reset();
    delete answers;
    answers = nullptr;
    zel::forms::setMessageBoxHook({});
    zel::testing::useTestRegistryAgain();
    fs::remove_all(dir);
  }

  std::string folder() const { return pics.string() + "/"; }

  void seed(const std::string& name, const zel::RegValue& value) {
    zel::RegKey k;
    ASSERT_EQ(k.Create(zel::HKEY_LOCAL_MACHINE, kKey), 0u);
    ASSERT_EQ(k.SetValue(name, value), 0u);
  }
  std::string text(const std::string& name) {
    auto v = stored(name);
    std::string out;
    if (v) v->AsString(out);
    return out;
  }
  std::optional<zel::RegValue> stored(const std::string& name) {
    zel::RegKey k;
    if (k.Open(zel::HKEY_LOCAL_MACHINE, kKey) != 0) return std::nullopt;
    zel::RegValue v;
    if (k.QueryValue(name, v) != 0) return std::nullopt;
    return v;
  }

  // Answers the next windows from these script lines; the transcript notes every window.
  void script(const std::string& lines) {
    delete answers;
    writeFile(dir / "script.txt", lines);
    fs::remove(transcript);
    answers = new zel::forms::ScriptedAnswers(QString::fromStdString((dir / "script.txt").string()),
                                              QString::fromStdString(transcript), qApp);
    qApp->installEventFilter(answers);
  }
  std::string shownWindows() { return readFile(transcript); }

  // Starts the program on the folder of the test with a recorder in front of the picture box.
  frmMain& start(bool withFolder = true) {
    if (withFolder) seed("Folder", zel::RegValue::String(folder()));
    script("");
    program = std::make_unique<slidora::modMain>(zel::programFile());
    EXPECT_TRUE(program->Main(slidora::Standalone));
    frmMain& w = *program->mainWindow();
    recorder = zel::makeObject<Recorder>(w.pic());
    w.setPictureBox(recorder);
    return w;
  }

  void tenPictures() {
    for (int i = 0; i < 10; ++i) jpeg(pics / ("p" + std::to_string(i) + ".jpg"), i * 20);
    // A playlist in name order, so positions and names match whatever the listing order.
    std::vector<std::string> names;
    for (int i = 0; i < 10; ++i) names.push_back("p" + std::to_string(i) + ".jpg");
    writeFile(pics / "ZELss.xml", slidora::PlaylistDocument::build("1000", names).serialize().toStdString());
  }

  void tick(std::int64_t ms = 1000) {
    clock.advance(ms);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  }

  template <class F>
  zel::ErrorRecord raised(F&& f) {
    try {
      f();
    } catch (const zel::ErrorRecord& e) {
      return e;
    }
    return zel::ErrorRecord(0);
  }

  fs::path dir, pics;
  std::string transcript;
  zel::ManualClock clock;
  zel::Clock::Scoped scoped{clock};
  std::unique_ptr<slidora::modMain> program;
  zel::forms::ScriptedAnswers* answers = nullptr;
  zel::ComPtr<Recorder> recorder;
};

// --- start-up, window, settings ------------------------------------------------------------------

TEST_F(Slidora, FirstStartOnAnEmptyRegistry) {
  frmMain& w = start(false);
  const std::string pictures = slidora::picturesFolder();
  EXPECT_TRUE(fs::is_directory(pictures));
  const auto r = zel::forms::normalRect(&w);
  EXPECT_NEAR(r.left, 1000, 15);
  EXPECT_NEAR(r.top, 1000, 15);
  // The stored width, unless the status panels need more (the window is never narrower).
  // (StatusPanelsAndInformationNamesShowWhole checks the panels.)
  EXPECT_GT(r.width, 6000);
  EXPECT_GE(w.width(), w.minimumWidth());
  EXPECT_GT(w.minimumWidth(), 400);
  EXPECT_NEAR(r.height, 5000, 15);
  EXPECT_EQ(w.windowTitle().toStdString(), "ZEL SlideShow - " + pictures);
  EXPECT_TRUE(w.tb()->isVisibleTo(&w));
  EXPECT_TRUE(w.sb()->isVisibleTo(&w));
  EXPECT_TRUE(w.mnuView(0)->isChecked());
  EXPECT_TRUE(w.mnuView(1)->isChecked());
  EXPECT_EQ(w.mnuView(0)->text(), "&Toolbar");
  EXPECT_EQ(w.mnuSlideshow(3)->text(), "&Start/Stop");
  EXPECT_EQ(w.button("scale2fit")->toolTip(), "Toggle Scale-To-Fit/Pan&Zoom");
  EXPECT_EQ(w.buttonImage("scale2fit"), "scale2fit");
  EXPECT_EQ(w.txtGlimviewZoom()->text(), "locked");
  EXPECT_EQ(w.buttonImage("slideshow"), "play");
  EXPECT_FALSE(w.tmr().Enabled());
  // Nothing reaches the registry before the unload.
  EXPECT_FALSE(stored("Editor"));

  // The toolbar switched off: the picture box moves to the top and grows by its height.
  const QRect before = w.ZELPic()->geometry();
  w.mnuView(0)->trigger();
  EXPECT_FALSE(w.tb()->isVisibleTo(&w));
  const QRect after = w.ZELPic()->geometry();
  EXPECT_EQ(after.top(), 0);
  EXPECT_NEAR(after.height() - before.height(), w.tb()->sizeHint().height(), 1);

  w.close();
  const std::pair<const char*, std::string> expected[] = {
      {"ResourceLibrary", zel::programFile()}, {"frmExifData", "1000,1000,6000,5000"}, {"Folder", pictures},
      {"Editor", "xdg-open"}, {"Toolbar", "False"}};
  for (const auto& [name, text] : expected) {
    auto v = stored(name);
    ASSERT_TRUE(v) << name;
    EXPECT_EQ(v->type, zel::REG_SZ) << name;
    std::string got;
    v->AsString(got);
    EXPECT_EQ(got, text) << name;
  }
  for (const char* name : {"DisplayInterval", "DisplayDuration", "ScaleToFit", "AutoShowFirstImage", "Statusbar"}) {
    auto v = stored(name);
    ASSERT_TRUE(v) << name;
    EXPECT_EQ(v->type, zel::REG_DWORD) << name;
    std::uint32_t n = 0;
    v->AsDWord(n);
    EXPECT_EQ(n, 1u) << name;
  }
  EXPECT_TRUE(stored("frmMain"));
  // The playlist of the pictures folder was written there.
  EXPECT_TRUE(fs::exists(pictures + "ZELss.xml"));
}

TEST_F(Slidora, StoredValuesAreKeptAndReadAsBooleans) {
  seed("Editor", zel::RegValue::String("myeditor --flag"));
  seed("DisplayDuration", zel::RegValue::String("2.5"));
  seed("Toolbar", zel::RegValue::String("False"));
  seed("Statusbar", zel::RegValue::DWord(0));
  seed("ScaleToFit", zel::RegValue::String("False"));
  seed("frmMain", zel::RegValue::String("1500,1200,7000,6000"));
  jpeg(pics / "a.jpg");
  frmMain& w = start();
  EXPECT_FALSE(w.tb()->isVisibleTo(&w));
  EXPECT_FALSE(w.sb()->isVisibleTo(&w));
  EXPECT_FALSE(w.mnuView(0)->isChecked());
  EXPECT_FALSE(w.mnuView(1)->isChecked());
  EXPECT_EQ(w.buttonImage("scale2fit"), "scale2fit_x");
  EXPECT_EQ(w.txtGlimviewZoom()->text().right(1), "%");
  EXPECT_NEAR(zel::forms::normalRect(&w).width, 7000, 15);
  // Scale to fit on again, by key: the box fits, shows "locked", the setting is a Boolean.
  w.pic_KeyPress('L');
  EXPECT_EQ(w.buttonImage("scale2fit"), "scale2fit");
  EXPECT_EQ(w.txtGlimviewZoom()->text(), "locked");
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"FitToWindow=True", "CenterInWindow=True"}));
  w.close();
  EXPECT_EQ(text("Editor"), "myeditor --flag");
  EXPECT_EQ(text("DisplayDuration"), "2.5");
  EXPECT_EQ(text("ScaleToFit"), "True");
  EXPECT_EQ(text("Toolbar"), "False");
}

TEST_F(Slidora, ThePictureBoxFillsTheClientAreaFromToolbarToStatusBar) {
  jpeg(pics / "a.jpg");
  frmMain& w = start();
  QWidget* client = w.centralWidget();
  // The box reaches the client area's left and right edges, starts below the toolbar (or at
  // the top) and ends where the status bar begins (or at the bottom).
  auto check = [&](const char* what) {
    QCoreApplication::processEvents();
    const QRect box = w.ZELPic()->geometry();
    const int top = w.mnuView(0)->isChecked() ? w.tb()->geometry().bottom() + 1 : 0;
    const int bottom = w.mnuView(1)->isChecked() ? w.sb()->geometry().top() : client->height();
    EXPECT_EQ(box.left(), 0) << what;
    EXPECT_EQ(box.right() + 1, client->width()) << what;
    EXPECT_EQ(box.top(), top) << what;
    EXPECT_EQ(box.bottom() + 1, bottom) << what;
    EXPECT_GT(box.height(), 0) << what;
    if (w.mnuView(1)->isChecked()) {
      EXPECT_EQ(w.sb()->geometry().bottom() + 1, client->height()) << what;
    }
  };
  struct Case {
    const char* what;
    bool toolbar, statusbar;
    QSize size;
  };
  for (const Case& c : {Case{"both bars", true, true, {640, 480}}, Case{"status bar only", false, true, {640, 480}},
                        Case{"toolbar only", true, false, {900, 700}}, Case{"no bars", false, false, {900, 700}},
                        Case{"both bars, small", true, true, {320, 240}}}) {
    if (w.mnuView(0)->isChecked() != c.toolbar) w.mnuView(0)->trigger();
    if (w.mnuView(1)->isChecked() != c.statusbar) w.mnuView(1)->trigger();
    w.resize(c.size);
    check(c.what);
  }
  // Maximised the box follows the window's size, not its normal rectangle.
  w.showMaximized();
  QCoreApplication::processEvents();
  ASSERT_GT(client->height(), 240);
  check("maximised");
  w.showNormal();
  check("normal again");
}

// --- the playlist ------------------------------------------------------------------------------

TEST_F(Slidora, RefreshWritesThePlaylistOfTheListing) {
  for (const char* n : {"IMG1.JPG", "img2.jpg", "note.jpg.txt", "photo.jpeg", ".hidden.jpg"}) jpeg(pics / n);
  frmMain& w = start();
  const std::string first = readFile(pics / "ZELss.xml");
  // The style sheet lies beside it under the name the playlist gives.
  EXPECT_EQ(readFile(pics / "ZELSS.xsl"), readFile(fs::path(program->programFolder()) / "ZELss.xsl"));
  EXPECT_NE(first.find("href=\"ZELSS.xsl\""), std::string::npos);
  const slidora::PlaylistDocument doc = slidora::PlaylistDocument::parse(QByteArray::fromStdString(first));
  std::vector<std::string> names;
  for (const auto* e : doc.images()->elements()) names.push_back(*e->attribute("name"));
  std::vector<std::string> listed;
  ASSERT_TRUE(slidora::listPictures(folder(), listed));
  EXPECT_EQ(names, listed);
  EXPECT_EQ(names.size(), 3u);

  const std::pair<zel::Variant, const char*> durations[] = {
      {zel::Variant(std::int16_t{1}), "duration=\"1000\""}, {zel::Variant(0.5), "duration=\"500\""},
      {zel::Variant("2.5"), "duration=\"2500\""}};
  for (const auto& [value, text] : durations) {
    program->setSetting("DisplayDuration", value);
    w.mnuSlideshow(1)->trigger();
    EXPECT_NE(readFile(pics / "ZELss.xml").find(text), std::string::npos) << text;
  }
  program->setSetting("DisplayDuration", zel::Variant(std::int16_t{1}));
  w.mnuSlideshow(1)->trigger();
  EXPECT_EQ(readFile(pics / "ZELss.xml"), first);  // every run gives the same bytes
  EXPECT_EQ(w.nCurrentPic(), 0);
  EXPECT_EQ(w.panelText("filenum"), "1 of 3");
}

TEST_F(Slidora, ANameWithAQuoteStopsTheRebuildAndLeavesEverythingAsItWas) {
  tenPictures();
  frmMain& w = start();
  fs::path other = dir / "other";
  fs::create_directories(other);
  jpeg(other / "it's.jpg");
  writeFile(other / "ZELss.xml", "old playlist");
  recorder->calls.clear();
  const zel::ErrorRecord e = raised([&] { w.LoadFolder(other.string() + "/", true, true); });
  EXPECT_EQ(e.number(), 1004);
  EXPECT_NE(e.source().find("frmMain.LoadFolder!frmMain.LoadFilePaths!"), std::string::npos) << e.source();
  EXPECT_NE(e.description().find("'it's.jpg'"), std::string::npos);
  EXPECT_EQ(readFile(other / "ZELss.xml"), "old playlist");
  EXPECT_FALSE(fs::exists(other / "ZELSS.xsl"));
  EXPECT_TRUE(recorder->calls.empty());  // the picture box keeps what it showed
  EXPECT_EQ(program->setting("Folder").toString(), folder());
  EXPECT_EQ(w.oXMLDoc().images()->elements().size(), 10u);
}

TEST_F(Slidora, HostilePlaylistsGiveClearErrorsAndTouchNothing) {
  jpeg(pics / "a.jpg");
  writeFile(dir / "secret.jpg", "outside");
  const std::string hostile =
      "<?xml version=\"1.0\"?><slideshow imagecount=\"3\"><images><image name=\"../secret.jpg\" order=\"1\"/>"
      "<image name=\"a.jpg\" order=\"2\"/><image name=\"/etc/passwd\" order=\"3\"/></images></slideshow>";
  writeFile(pics / "ZELss.xml", hostile);
  frmMain& w = start();
  // The load showed its error (1005 for the first entry) and the window stays.
  EXPECT_NE(shownWindows().find("frmDisplayError"), std::string::npos) << shownWindows();
  for (int position : {0, 2}) {
    w.setCurrentPic(position);
    recorder->calls.clear();
    const zel::ErrorRecord shown = raised([&] { w.ShowPic(); });
    EXPECT_EQ(shown.number(), 1005);
    EXPECT_NE(shown.source().find("frmMain.ShowPic!"), std::string::npos);
    EXPECT_TRUE(recorder->shown().empty());
    EXPECT_EQ(raised([&] { w.Delete(); }).number(), 1005);
    EXPECT_EQ(raised([&] { w.Rename(); }).number(), 1005);
  }
  EXPECT_EQ(readFile(dir / "secret.jpg"), "outside");
  EXPECT_EQ(readFile(pics / "ZELss.xml"), hostile);
  w.setCurrentPic(1);
  w.ShowPic();
  EXPECT_EQ(recorder->shown(), std::vector<std::string>{"a.jpg"});

  struct Case {
    const char* what;
    std::string bytes;
    std::int32_t number;
  } cases[] = {
      {"count too high", "<slideshow imagecount=\"7\"><images><image name=\"a.jpg\"/></images></slideshow>", 0},
      {"count no number", "<slideshow imagecount=\"abc\"><images><image name=\"a.jpg\"/></images></slideshow>", 13},
      {"entity", "<?xml version=\"1.0\"?><!DOCTYPE s [<!ENTITY e \"a.jpg\">]><slideshow imagecount=\"1\"><images>"
                 "<image name=\"&e;\"/></images></slideshow>", 91},
      {"truncated", hostile.substr(0, 80), 91},
      {"no images", "<slideshow imagecount=\"1\"/>", 91},
      {"entry without attributes", "<slideshow imagecount=\"1\"><images><image/></images></slideshow>", 91},
  };
  for (const Case& c : cases) {
    writeFile(pics / "ZELss.xml", c.bytes);
    const zel::ErrorRecord e = raised([&] { w.LoadFolder(folder(), false, true); });
    EXPECT_EQ(e.number(), c.number) << c.what << ": " << e.source() << " " << e.description();
    if (c.number) {
      EXPECT_EQ(e.source().rfind("frmMain.LoadFolder!", 0), 0u) << c.what;
    }
    // Stepping on never crashes; at worst it gives the same clear error.
    for (int i = 0; i < 8; ++i) (void)raised([&] { w.Forward(); });
    (void)raised([&] { w.Backward(); });
    EXPECT_EQ(readFile(pics / "ZELss.xml"), c.bytes) << c.what;
  }
  // Refresh rebuilds the file from the folder and repairs it.
  w.mnuSlideshow(1)->trigger();
  EXPECT_EQ(slidora::PlaylistDocument::parse(QByteArray::fromStdString(readFile(pics / "ZELss.xml")))
                .images()->elements().size(), 1u);
  EXPECT_EQ(w.panelText("displayfile"), "a.jpg");
}

// A refresh over a playlist marked immutable or append-only (in a folder under the build
// folder): the runtime's "Path/File access error" with the writer's reason, not the bare
// "Permission denied", and the playlist left as it was.
TEST_F(Slidora, ARefreshOverAMarkedPlaylistSaysWhyAndLeavesIt) {
  tenPictures();
  frmMain& w = start();
  zel::testing::BuildFolder marked("slidora-marked");
  jpeg(fs::path(marked.path()) / "a.jpg");
  const std::string playlist = marked.at("ZELss.xml");
  for (const zel::testing::MarkedRow& row : zel::testing::markedFileRows()) {
    SCOPED_TRACE(row.what);
    writeFile(playlist, "old playlist");
    zel::testing::MarkedFile flag(row.what, playlist, row.flag);
    if (!flag.marked()) continue;
    const zel::ErrorRecord e = raised([&] { w.LoadFolder(marked.path() + "/", true, true); });
    EXPECT_EQ(flag.unmark(), "");
    EXPECT_EQ(e.number(), 75);
    EXPECT_EQ(e.source().rfind("frmMain.LoadFolder!", 0), 0u) << e.source();
    EXPECT_EQ(e.description(), "Path/File access error ('" + playlist + "' cannot be written: " + row.reason + ".)");
    EXPECT_EQ(readFile(playlist), "old playlist");
  }
}

TEST_F(Slidora, ThePlaylistIsFoundInAnyCaseAndReusedUntilRefresh) {
  jpeg(pics / "a.jpg");
  jpeg(pics / "b.jpg");
  writeFile(pics / "zelss.xml",
            slidora::PlaylistDocument::build("1000", {"b.jpg"}).serialize().toStdString());
  frmMain& w = start();
  EXPECT_EQ(w.oXMLDoc().images()->elements().size(), 1u);
  EXPECT_TRUE(w.bForward());
  EXPECT_EQ(w.panelText("filenum"), "1 of 1");
  EXPECT_EQ(w.panelText("displayfile"), "b.jpg");
  EXPECT_EQ(w.panelText("status"), "stopped");
  EXPECT_EQ(w.windowTitle().toStdString(), "ZEL SlideShow - " + folder());
  w.mnuSlideshow(1)->trigger();
  EXPECT_EQ(w.oXMLDoc().images()->elements().size(), 2u);
  // Without AutoShowFirstImage a load shows nothing.
  program->setSetting("AutoShowFirstImage", zel::Variant(false));
  recorder->calls.clear();
  w.pic_KeyPress('h');
  EXPECT_EQ(w.nCurrentPic(), -1);
  EXPECT_EQ(recorder->calls, std::vector<std::string>{"ClearPicture"});
}

// --- navigation and the show -------------------------------------------------------------------

TEST_F(Slidora, StepsStopAtTheEnds) {
  tenPictures();
  seed("DisplayInterval", zel::RegValue::DWord(3));
  frmMain& w = start();
  recorder->shown();
  w.setCurrentPic(8);
  w.tmr().setEnabled(true);
  w.Forward();
  EXPECT_EQ(w.nCurrentPic(), 9);
  EXPECT_FALSE(w.tmr().Enabled());
  EXPECT_EQ(w.buttonImage("slideshow"), "play");
  EXPECT_EQ(w.panelText("filenum"), "10 of 10");
  // Backward from 1 passes the first picture: it shows 0 and ends a running show.
  w.setCurrentPic(1);
  w.tmr().setInterval(1000);
  w.tmr().setEnabled(true);
  w.Backward();
  EXPECT_EQ(w.nCurrentPic(), 0);
  EXPECT_FALSE(w.tmr().Enabled());
  // With an interval of 1 the step lands on the first picture and the show goes on; its
  // next tick ends it there.
  program->setSetting("DisplayInterval", zel::Variant(std::int16_t{1}));
  w.setCurrentPic(1);
  w.tmr().setEnabled(true);
  w.Backward();
  EXPECT_EQ(w.nCurrentPic(), 0);
  EXPECT_TRUE(w.tmr().Enabled());
  tick();
  EXPECT_FALSE(w.tmr().Enabled());
  EXPECT_EQ(w.nCurrentPic(), 0);
  EXPECT_EQ(recorder->shown(), (std::vector<std::string>{"p9.jpg", "p0.jpg", "p0.jpg", "p0.jpg"}));
}

TEST_F(Slidora, JumpToTakesOneBasedNumbers) {
  tenPictures();
  frmMain& w = start();
  const std::pair<const char*, int> jumps[] = {{"3", 2}, {"9", 8}, {"10", 9}, {"25", 9}, {"0", 0}, {"-4", 0},
                                               {" 4.6 ", 4}, {"   ", 4}};
  for (const auto& [answer, position] : jumps) {
    script(std::string("InputBox set:txtInput=\"") + answer + "\" click:cmdOK\n");
    w.JumpTo();
    EXPECT_EQ(w.nCurrentPic(), position) << answer;
  }
  script("InputBox click:cmdCancel\n");
  w.JumpTo();
  EXPECT_EQ(w.nCurrentPic(), 4);
  script("InputBox set:txtInput=abc click:cmdOK\n");
  EXPECT_EQ(raised([&] { w.JumpTo(); }).number(), 13);
  EXPECT_EQ(w.nCurrentPic(), 4);
  script("InputBox set:txtInput=99999999999 click:cmdOK\n");
  EXPECT_EQ(raised([&] { w.JumpTo(); }).number(), 6);
  // While the show runs nothing is asked.
  w.tmr().setEnabled(true);
  script("");
  w.JumpTo();
  EXPECT_EQ(shownWindows().find("InputBox"), std::string::npos);
}

TEST_F(Slidora, ThePlainShowStepsOnTheClockAndTheStatusFollows) {
  tenPictures();
  seed("DisplayDuration", zel::RegValue::String("2.5"));
  frmMain& w = start();
  recorder->shown();
  w.Forward();  // the show continues forward
  w.setCurrentPic(6);
  w.StartStop();
  EXPECT_EQ(w.tmr().Interval(), 2500);
  EXPECT_EQ(w.buttonImage("slideshow"), "pause");
  EXPECT_EQ(w.panelText("status"), "stopped");  // the start's own step comes before the timer
  tick(2499);
  EXPECT_EQ(w.nCurrentPic(), 7);
  tick(1);
  EXPECT_EQ(w.nCurrentPic(), 8);
  EXPECT_EQ(w.panelText("status"), "running");
  tick(2500);
  EXPECT_EQ(w.nCurrentPic(), 9);
  EXPECT_FALSE(w.tmr().Enabled());
  EXPECT_EQ(w.buttonImage("slideshow"), "play");
  EXPECT_EQ(recorder->shown(), (std::vector<std::string>{"p1.jpg", "p7.jpg", "p8.jpg", "p9.jpg"}));
  // The rate of the last run: ten pictures over five seconds.
  zel::forms::setMessageBoxHook([&](const QString& text, const QString&, int) {
    EXPECT_NEAR(text.toDouble(), 2.0, 1e-6) << text.toStdString();
    return 1;
  });
  w.pic_KeyPress('i');
  // An empty folder: a start fails with 1002 and no show stays running.
  fs::remove_all(pics);
  fs::create_directories(pics);
  w.mnuSlideshow(1)->trigger();
  EXPECT_EQ(w.panelText("filenum"), "0 of 0");
  EXPECT_EQ(w.panelText("displayfile"), "No images in slideshow.");
  const zel::ErrorRecord e = raised([&] { w.StartStop(); });
  EXPECT_EQ(e.number(), 1002);
  EXPECT_EQ(e.description(), "There are no images in folder '" + folder() + "'.");
  EXPECT_EQ(e.source().rfind("frmMain.StartStop!frmMain.Forward!", 0), 0u) << e.source();
  EXPECT_FALSE(w.tmr().Enabled());
}

TEST_F(Slidora, TheAnimatedShowRunsBackAndForthAndTheRangeIsMarked) {
  tenPictures();
  frmMain& w = start();
  const std::int32_t plain = w.windowBackColor();
  w.setCurrentPic(2);
  w.pic_KeyPress('x');
  for (int i = 0; i < 3; ++i) w.pic_KeyPress('f');
  w.pic_KeyPress('y');
  EXPECT_EQ(w.nAnimateStart(), 2);
  EXPECT_EQ(w.nAnimateEnd(), 5);
  // The range marker on plain steps.
  recorder->calls.clear();
  w.pic_KeyPress('b');
  w.pic_KeyPress('F');
  w.Backward();
  w.Backward();
  w.Backward();
  std::vector<std::string> colours;
  for (const std::string& c : recorder->calls)
    if (c.rfind("BackColor=", 0) == 0) colours.push_back(c.substr(10));
  EXPECT_EQ(colours, (std::vector<std::string>{std::to_string(plain), std::to_string(0x80), std::to_string(plain),
                                               std::to_string(plain), std::to_string(0x8000)}));
  for (int i = 0; i < 3; ++i) w.Forward();
  ASSERT_EQ(w.nCurrentPic(), 5);
  recorder->shown();
  w.pic_KeyPress('a');
  EXPECT_TRUE(w.bAnimate());
  EXPECT_TRUE(w.tmr().Enabled());
  for (int i = 0; i < 9; ++i) tick();
  // Animated steps leave the background as "a" set it.
  int backColours = 0;
  for (const std::string& c : recorder->calls) backColours += c.rfind("BackColor=", 0) == 0;
  EXPECT_EQ(backColours, 1);
  EXPECT_EQ(recorder->shown(), (std::vector<std::string>{"p3.jpg", "p4.jpg", "p5.jpg", "p5.jpg", "p4.jpg", "p3.jpg",
                                                         "p2.jpg", "p2.jpg", "p3.jpg", "p4.jpg"}));
  w.pic_KeyPress('s');
  EXPECT_FALSE(w.tmr().Enabled());
  w.pic_KeyPress('c');
  EXPECT_EQ(w.nAnimateStart(), 0);
  EXPECT_EQ(w.nAnimateEnd(), 9);
}

TEST_F(Slidora, FindPicIgnoresCaseAndTheFirstMatchWins) {
  for (const char* n : {"IMG_0001.JPG", "img_0001.jpg", "b.jpg"}) jpeg(pics / n);
  writeFile(pics / "ZELss.xml",
            slidora::PlaylistDocument::build("1000", {"b.jpg", "IMG_0001.JPG", "img_0001.jpg"}).serialize().toStdString());
  frmMain& w = start();
  recorder->shown();
  w.FindPic("img_0001.JPG");
  EXPECT_EQ(w.nCurrentPic(), 1);
  w.FindPic(folder() + "b.jpg");  // a full path never matches: the current entry again
  EXPECT_EQ(w.nCurrentPic(), 1);
  w.FindPic("B.JPG");
  EXPECT_EQ(w.nCurrentPic(), 0);
  EXPECT_EQ(recorder->shown(), (std::vector<std::string>{"IMG_0001.JPG", "IMG_0001.JPG", "b.jpg"}));
  EXPECT_EQ(w.panelText("filenum"), "1 of 3");
  // No current entry: the box is cleared, the panels emptied, the status left.
  w.setCurrentPic(-1);
  w.ShowPic();
  EXPECT_EQ(recorder->calls.back(), "ClearPicture");
  EXPECT_EQ(w.panelText("filenum"), "");
  EXPECT_EQ(w.panelText("filetime"), "");
  EXPECT_EQ(w.panelText("displayfile"), "");
  EXPECT_EQ(w.panelText("status"), "stopped");
  // A picture removed by other means: 1005 naming its path, and the panel names the file.
  fs::remove(pics / "b.jpg");
  w.setCurrentPic(0);
  const zel::ErrorRecord e = raised([&] { w.FindPic("b.jpg"); });
  EXPECT_EQ(e.number(), 1005);
  EXPECT_EQ(e.description(), "Image '" + folder() + "b.jpg' file not found.");
  EXPECT_EQ(e.source().rfind("frmMain.FindPic!frmMain.ShowPic!", 0), 0u) << e.source();
  EXPECT_EQ(w.panelText("displayfile"), "b.jpg");
}

TEST_F(Slidora, ChoosingAFolderAndTheTickPastAMissingPicture) {
  tenPictures();
  fs::path other = dir / "Other Pics";
  fs::create_directories(other);
  jpeg(other / "one.jpg");
  frmMain& w = start();
  QString asked;
  zel::forms::setFolderHook([&](const QString& title, const QString& start) {
    asked = title + "|" + start;
    return QString::fromStdString(other.string());
  });
  w.mnuSlideshow(0)->trigger();
  EXPECT_EQ(asked.toStdString(), "Select image source folder:|" + folder());
  EXPECT_EQ(program->setting("Folder").toString(), other.string() + "/");
  EXPECT_EQ(w.windowTitle().toStdString(), "ZEL SlideShow - " + other.string() + "/");
  EXPECT_EQ(w.panelText("displayfile"), "one.jpg");
  zel::forms::setFolderHook([](const QString&, const QString&) { return QString(); });
  w.mnuSlideshow(0)->trigger();
  EXPECT_EQ(program->setting("Folder").toString(), other.string() + "/");
  zel::forms::setFolderHook({});

  // Back to the ten; a picture gone during the show: the tick shows the error and steps past.
  w.LoadFolder(folder());
  fs::remove(pics / "p2.jpg");
  recorder->shown();
  w.Forward();
  EXPECT_EQ(raised([&] { w.StartStop(); }).number(), 1005);  // p2 is missing: no show runs
  EXPECT_FALSE(w.tmr().Enabled());
  w.setCurrentPic(0);
  w.StartStop();  // p1
  tick();         // p2 missing: shown as an error, the position stays on it
  EXPECT_EQ(w.nCurrentPic(), 2);
  tick();         // the next tick goes on with p3: no picture is passed over
  EXPECT_EQ(w.nCurrentPic(), 3);
  EXPECT_EQ(recorder->shown(), (std::vector<std::string>{"p1.jpg", "p1.jpg", "p3.jpg"}));
  EXPECT_TRUE(w.tmr().Enabled());
}

// A show that stops on a missing picture at its end (forward the last one, backward the first)
// says so: the timer off, the button "play" and the panel "status" "stopped", while the other
// panels stay as the failed picture left them (the number of the last picture shown, the
// missing one's name). Backward, the tick that meets the missing first picture still runs on:
// the show stops on the next.
TEST_F(Slidora, AShowThatStopsOnAMissingPictureSaysStopped) {
  struct Case {
    const char* name;
    bool forward;
    const char* missing;
    int from;            // the position before the start, which steps once
    int ticks;           // ticks until the show has stopped
    const char* filenum; // the number of the last picture shown
  };
  for (const Case& c : {Case{"forward onto the missing last picture", true, "p9.jpg", 6, 2, "9 of 10"},
                        Case{"backward onto the missing first picture", false, "p0.jpg", 3, 3, "2 of 10"}}) {
    SCOPED_TRACE(c.name);
    tenPictures();
    frmMain& w = start();
    if (c.forward) w.Forward();
    else w.Backward();  // the direction of the show
    fs::remove(pics / c.missing);
    w.setCurrentPic(c.from);
    w.StartStop();
    tick();
    EXPECT_TRUE(w.tmr().Enabled());
    EXPECT_EQ(w.panelText("status"), "running");
    for (int i = 1; i < c.ticks; ++i) tick();
    EXPECT_FALSE(w.tmr().Enabled());
    EXPECT_EQ(w.buttonImage("slideshow"), "play");
    EXPECT_EQ(w.panelText("status"), "stopped");
    EXPECT_EQ(w.panelText("filenum"), c.filenum);
    EXPECT_EQ(w.panelText("displayfile"), c.missing);
    EXPECT_NE(shownWindows().find("frmDisplayError"), std::string::npos) << "the missing picture was reported";
    program.reset();
    fs::remove_all(pics);
    fs::create_directories(pics);
  }
}

// The error window as a person sees it: its number, text and whether it is up.
std::string errorShown(slidora::modMain& program) {
  zel::frmDisplayError* w = program.err().errorWindow();
  if (!w) return "(none)";
  return (w->isVisible() ? "" : "(hidden) ") + w->lblErrorNumber()->text().toStdString() + " " +
         w->lbl()->text().toStdString();
}

// Two errors at once: the show runs on while the error of a vanished picture is up, and its
// next tick meets the next vanished one. The second error takes the window and stays until
// OK; nothing runs the window modally inside itself.
TEST_F(Slidora, TwoErrorsAtOnceShowTheSecondUntilOK) {
  static QStringList warnings;
  warnings.clear();
  const QtMessageHandler previous = qInstallMessageHandler(
      [](QtMsgType, const QMessageLogContext&, const QString& text) { warnings << text; });
  tenPictures();
  frmMain& w = start();
  delete answers;  // the test answers the error window itself
  answers = nullptr;
  std::vector<std::string> seen;

  // The rate before any show: error 11 with its text.
  QTimer::singleShot(0, qApp, [&] {
    seen.push_back(errorShown(*program));
    program->err().errorWindow()->cmdAction(0)->click();
  });
  w.pic_KeyPress('i');
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "11 Division by zero");

  seen.clear();
  fs::remove(pics / "p2.jpg");
  fs::remove(pics / "p3.jpg");
  w.Forward();
  w.setCurrentPic(0);
  w.StartStop();  // p1; the next tick meets the missing p2
  QTimer::singleShot(0, qApp, [&] {
    seen.push_back(errorShown(*program));
    clock.advance(1000);  // the next tick, while the first error is up, meets the missing p3
    seen.push_back(errorShown(*program));
    QTimer::singleShot(0, qApp, [&] {
      QCoreApplication::processEvents();
      seen.push_back(errorShown(*program));  // still up once events have run
      w.tmr().setEnabled(false);
      program->err().errorWindow()->cmdAction(0)->click();
    });
  });
  clock.advance(1000);
  qInstallMessageHandler(previous);
  ASSERT_EQ(seen.size(), 3u);
  const std::string p2 = "1005 Image '" + folder() + "p2.jpg' file not found.";
  const std::string p3 = "1005 Image '" + folder() + "p3.jpg' file not found.";
  EXPECT_EQ(seen[0], p2);
  EXPECT_EQ(seen[1], p3);
  EXPECT_EQ(seen[2], p3);
  EXPECT_EQ(program->err().errorWindow(), nullptr) << "OK ended the display";
  EXPECT_EQ(w.nCurrentPic(), 3) << "each tick stepped once, onto its missing picture";
  for (const QString& text : warnings) EXPECT_FALSE(text.contains("Recursive call")) << text.toStdString();
}

// A command that runs out of memory (or meets an exception that is no error record) says so in
// the error window: 7 "Out of memory", or 440 in its own words. The
// refresh that met it has written its playlist whole before.
TEST_F(Slidora, ACommandOutOfMemoryOrFailingForeignlyNamesItInTheErrorWindow) {
  struct Fault {
    const char* what;
    std::function<void()> raise;
    std::string shown;
  } faults[] = {
      {"memory", [] { throw std::bad_alloc(); }, "7 Out of memory"},
      {"another exception", [] { throw std::runtime_error("the picture box gave up"); }, "440 the picture box gave up"},
  };
  tenPictures();
  frmMain& w = start();
  delete answers;  // the test answers the error window itself
  answers = nullptr;
  fs::remove(pics / "ZELss.xml");
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.what);
    recorder->failShow = f.raise;
    std::string seen;
    QTimer::singleShot(0, qApp, [&] {
      seen = errorShown(*program);
      program->err().errorWindow()->cmdAction(0)->click();
    });
    w.mnuSlideshow(1)->trigger();  // Refresh
    recorder->failShow = nullptr;
    EXPECT_EQ(seen, f.shown);
    const slidora::PlaylistDocument doc = slidora::PlaylistDocument::parse(QByteArray::fromStdString(readFile(pics / "ZELss.xml")));
    ASSERT_NE(doc.images(), nullptr);
    EXPECT_EQ(doc.images()->elements().size(), 10u);
  }
}

TEST_F(Slidora, DeletingTheOnlyPictureLeavesAnEmptyShow) {
  jpeg(pics / "only.jpg");
  frmMain& w = start();
  zel::forms::setMessageBoxHook([](const QString&, const QString&, int) { return 6; });
  w.pic_KeyPress('d');
  EXPECT_FALSE(fs::exists(pics / "only.jpg"));
  EXPECT_NE(readFile(pics / "ZELss.xml").find("imagecount=\"0\"><images/>"), std::string::npos);
  EXPECT_EQ(w.panelText("filenum"), "0 of 0");
  EXPECT_EQ(w.panelText("displayfile"), "No images in slideshow.");
}

// --- file operations -------------------------------------------------------------------------------

TEST_F(Slidora, DeleteDuringTheShowDeletesThePictureOfItsQuestion) {
  tenPictures();
  frmMain& w = start();
  w.Forward();
  w.setCurrentPic(4);
  w.StartStop();  // shows position 5, then ticks
  ASSERT_EQ(w.nCurrentPic(), 5);
  QString question;
  zel::forms::setMessageBoxHook([&](const QString& text, const QString& caption, int style) {
    question = text;
    EXPECT_EQ(caption, "Delete Image");
    EXPECT_EQ(style, 4);
    tick();  // the show moves on while the question is open
    tick();
    return 6;
  });
  w.Delete();
  EXPECT_EQ(question.toStdString(), "Delete '" + folder() + "p5.jpg'?\r\nAre you sure?");
  EXPECT_FALSE(fs::exists(pics / "p5.jpg"));
  EXPECT_TRUE(fs::exists(pics / "p7.jpg"));
  const std::string saved = readFile(pics / "ZELss.xml");
  EXPECT_NE(saved.find("imagecount=\"9\""), std::string::npos);
  EXPECT_EQ(saved.find("p5.jpg"), std::string::npos);
  EXPECT_NE(saved.find("<image name=\"p4.jpg\" order=\"5\"/><image name=\"p6.jpg\" order=\"7\"/>"), std::string::npos);
  // Answered No: nothing changes.
  w.pic_KeyPress('s');
  zel::forms::setMessageBoxHook([](const QString&, const QString&, int) { return 7; });
  const std::int32_t at = w.nCurrentPic();
  w.Delete();
  EXPECT_EQ(readFile(pics / "ZELss.xml"), saved);
  EXPECT_EQ(w.nCurrentPic(), at);
  w.setCurrentPic(-1);
  EXPECT_EQ(raised([&] { w.Delete(); }).number(), 1001);
}

TEST_F(Slidora, RenameKeepsEveryPictureAndStaysInTheFolder) {
  tenPictures();
  frmMain& w = start();
  w.setCurrentPic(1);
  // To itself: nothing moves.
  script("InputBox click:cmdOK\n");
  w.Rename();
  EXPECT_TRUE(fs::exists(pics / "p1.jpg"));
  // To the name of another picture: refused, both pictures kept.
  const std::string p2 = readFile(pics / "p2.jpg");
  script("InputBox set:txtInput=p2.jpg click:cmdOK\n");
  const zel::ErrorRecord e = raised([&] { w.Rename(); });
  EXPECT_EQ(e.number(), 1006);
  EXPECT_EQ(e.source().rfind("frmMain.Rename!", 0), 0u);
  EXPECT_TRUE(fs::exists(pics / "p1.jpg"));
  EXPECT_EQ(readFile(pics / "p2.jpg"), p2);
  // A folder typed in front is ignored: the picture stays in its folder.
  script("InputBox set:txtInput=../x.jpg click:cmdOK\n");
  w.Rename();
  EXPECT_FALSE(fs::exists(pics / "p1.jpg"));
  EXPECT_TRUE(fs::exists(pics / "x.jpg"));
  EXPECT_FALSE(fs::exists(dir / "x.jpg"));
  EXPECT_EQ(w.panelText("displayfile"), "x.jpg");
  EXPECT_NE(readFile(pics / "ZELss.xml").find("<image name=\"x.jpg\" order=\"2\"/>"), std::string::npos);
  // A change of case only.
  script("InputBox set:txtInput=C:\\Other\\X.JPG click:cmdOK\n");
  w.Rename();
  EXPECT_TRUE(fs::exists(pics / "X.JPG"));
  EXPECT_EQ(w.panelText("displayfile"), "X.JPG");
  // Blanks, Cancel, or a running show: nothing happens.
  script("InputBox set:txtInput=\"   \" click:cmdOK\nInputBox click:cmdCancel\n");
  w.Rename();
  w.Rename();
  w.tmr().setEnabled(true);
  w.Rename();
  EXPECT_TRUE(fs::exists(pics / "X.JPG"));
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& f : fs::directory_iterator(pics)) ++files;
  EXPECT_EQ(files, 11u);  // the ten pictures and the playlist
}

TEST_F(Slidora, EditHandsThePathOverAsOneArgument) {
  fs::path odd = dir / "odd; folder";
  fs::create_directories(odd);
  jpeg(odd / "my pic;1.jpg");
  const fs::path out = dir / "args.txt";
  const fs::path recorderScript = dir / "record.py";
  writeFile(recorderScript,
            "import sys, os\n"
            "tmp = sys.argv[1] + '.tmp'\n"
            "open(tmp, 'w').write('\\n'.join(sys.argv[2:]))\n"
            "os.rename(tmp, sys.argv[1])\n");
  seed("Editor", zel::RegValue::String("/usr/bin/python3 " + recorderScript.string() + " " + out.string()));
  seed("Folder", zel::RegValue::String(odd.string() + "/"));
  frmMain& w = start(false);
  ASSERT_EQ(w.nCurrentPic(), 0);
  w.pic_KeyPress('e');
  QDeadlineTimer deadline(20000);
  while (!fs::exists(out) && !deadline.hasExpired()) QThread::msleep(20);  // the editor's own process
  EXPECT_EQ(readFile(out), odd.string() + "/my pic;1.jpg");
  w.setCurrentPic(-1);
  EXPECT_EQ(raised([&] { w.Edit(); }).number(), 1001);
  // An editor that cannot be started, or none: error 53, saying where the editor is set.
  w.setCurrentPic(0);
  const std::pair<const char*, std::string> editors[] = {
      {"/nonexistent/editor",
       "The editor '/nonexistent/editor' could not be started.  The editor is set in Tools > Options, box Editor."},
      {"  ", "No editor is set.  The editor is set in Tools > Options, box Editor."},
  };
  for (const auto& [editor, text] : editors) {
    program->setSetting("Editor", zel::Variant(editor));
    const zel::ErrorRecord e = raised([&] { w.Edit(); });
    EXPECT_EQ(e.number(), 53) << editor;
    EXPECT_EQ(e.description(), text);
    EXPECT_EQ(e.source(), "frmMain.Edit!");
  }
}

// --- the options window ----------------------------------------------------------------------------

TEST_F(Slidora, OptionsEditTheSettingsByTheirTags) {
  jpeg(pics / "a.jpg");
  frmMain& w = start();
  {
    frmOptions o(*program, &w);
    EXPECT_EQ(o.windowTitle(), "Options");
    EXPECT_EQ(o.txtInterval(0)->text(), "1");
    EXPECT_EQ(o.txtInterval(1)->text(), "1");
    EXPECT_EQ(o.txtDir(0)->text(), "xdg-open");
    EXPECT_TRUE(o.Check3()->isChecked());
    EXPECT_EQ(o.Check3()->text(), "Automatically show first image when starting?");
    EXPECT_EQ(o.cmdAction(1)->text(), "Apply");
    // ".5" becomes "0.5" only in the duration box.
    o.txtInterval(0)->setText(".5");
    o.txtInterval_Validate(0);
    o.txtInterval(1)->setText(".5");
    o.txtInterval_Validate(1);
    EXPECT_EQ(o.txtInterval(0)->text(), "0.5");
    EXPECT_EQ(o.txtInterval(1)->text(), ".5");
    o.txtInterval(1)->setText("2");
    o.Check3()->setChecked(false);
    o.txtDir(0)->setText("$(AppPath)/editor --new");
    o.txtDir_Validate(0);
    EXPECT_EQ(o.txtDir(0)->text().toStdString(), program->programFolder().substr(0, program->programFolder().size() - 1) +
                                                     "/editor --new");
    o.cmdAction_Click(1);  // Apply
    o.txtInterval(1)->setText("7");
    o.cmdAction_Click(2);  // Cancel after Apply keeps what Apply saved
    EXPECT_TRUE(o.bCancel);
  }
  EXPECT_EQ(text("DisplayDuration"), "0.5");
  EXPECT_EQ(text("DisplayInterval"), "2");
  EXPECT_EQ(program->setting("AutoShowFirstImage").toI4(), 0);
  // A duration that is no number: 1003 shown, nothing stored, the window stays open.
  {
    frmOptions o(*program, &w);
    o.txtInterval(0)->setText("abc");
    o.txtInterval(1)->setText("3");
    script("");
    o.cmdAction_Click(0);
    EXPECT_NE(shownWindows().find("frmDisplayError"), std::string::npos);
    EXPECT_EQ(o.txtInterval(0)->text(), "abc");
    EXPECT_EQ(text("DisplayDuration"), "0.5");
    EXPECT_EQ(text("DisplayInterval"), "2");
    // The "..." button puts the chosen program's path into the editor box; cancelling it
    // leaves the box as it was, with no message.
    const std::string program = fs::canonical("/bin/sh").string();
    script("FileOpen set:txtFileName=" + program + " click:cmdOpen\n");
    o.cmdFileOpen_Click(0);
    EXPECT_EQ(o.txtDir(0)->text().toStdString(), program);
    EXPECT_EQ(shownWindows().rfind("FileOpen", 0), 0u) << shownWindows();
    script("FileOpen click:cmdCancel\n");
    o.cmdFileOpen_Click(0);
    EXPECT_EQ(o.txtDir(0)->text().toStdString(), program);
    EXPECT_EQ(shownWindows().find("frmDisplayError"), std::string::npos) << shownWindows();
    // The dialog offers programs and all files, with no start folder.
    QString title, filter, start = "unset";
    zel::forms::setFileOpenHook([&](const QString& t, const QString& f, int, const QString& s) {
      title = t;
      filter = f;
      start = s;
      return QString();
    });
    o.cmdFileOpen_Click(0);
    zel::forms::setFileOpenHook({});
    EXPECT_EQ(zel::forms::qtNameFilters(filter), (QStringList{"Programs (*)", "All files (*)"}));
    EXPECT_TRUE(start.isEmpty());
    EXPECT_EQ(o.txtDir(0)->text().toStdString(), program);
    o.txtInterval(0)->setText("1.5");
    o.cmdAction_Click(0);
    EXPECT_FALSE(o.bCancel);
  }
  EXPECT_EQ(text("DisplayDuration"), "1.5");
  EXPECT_EQ(text("Editor"), fs::canonical("/bin/sh").string());
}

// --- the information window --------------------------------------------------------------------

TEST_F(Slidora, InformationWindowListsExifDataAndFileProperties) {
  // Two JPEGs whose EXIF blocks exiftool wrote, one in each byte order, and a BMP.
  for (const auto& [name, order] : {std::pair<const char*, const char*>{"a.jpg", "MM"}, {"b.jpg", "II"}}) {
    jpeg(pics / name);
    const std::string cmd = "exiftool -q -overwrite_original -ExifByteOrder=" + std::string(order) +
                            " -Make=Vellmar -XResolution=72 -YResolution=300 -ResolutionUnit=inches '" +
                            (pics / name).string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  QImage(8, 8, QImage::Format_RGB32).save(QString::fromStdString((pics / "c.bmp").string()), "BMP");
  writeFile(pics / "ZELss.xml",
            slidora::PlaylistDocument::build("1000", {"a.jpg", "b.jpg", "c.bmp"}).serialize().toStdString());
  frmMain& w = start();
  auto rows = [&] {
    std::map<std::string, std::string> out;
    QTreeWidget* lv = w.fExifData()->lv();
    for (int i = 0; i < lv->topLevelItemCount(); ++i)
      out[lv->topLevelItem(i)->text(0).toStdString()] = lv->topLevelItem(i)->text(1).toStdString();
    return out;
  };
  // The Tools menu: its third item (text 125, "-") is a separator line, drawn without text.
  EXPECT_TRUE(w.mnuTools(2)->isSeparator());
  EXPECT_EQ(w.mnuTools(2)->text(), "");
  EXPECT_FALSE(w.mnuTools(3)->isSeparator());
  w.mnuTools(0)->trigger();
  ASSERT_NE(w.fExifData(), nullptr);
  EXPECT_EQ(w.fExifData()->windowTitle(), "View Info");
  EXPECT_EQ(w.fExifData()->lv()->headerItem()->text(0), "Parameter");
  for (int picture = 0; picture < 2; ++picture) {
    auto r = rows();
    EXPECT_EQ(r["Make"], "Vellmar") << picture;
    EXPECT_EQ(r["XResolution"], "72/1") << picture;
    EXPECT_EQ(r["YResolution"], "300/1") << picture;
    EXPECT_EQ(r["ResolutionUnit"], "2-Inches") << picture;
    w.Forward();  // the next picture refreshes the window
  }
  EXPECT_EQ(w.fExifData()->lv()->topLevelItemCount(), 0);  // the BMP: no EXIF, no message
  // File properties: five rows checked against stat.
  w.mnuTools(1)->trigger();
  auto r = rows();
  ASSERT_EQ(w.fExifData()->lv()->topLevelItemCount(), 5);
  EXPECT_EQ(w.fExifData()->lv()->topLevelItem(0)->text(0), "DateCreated");
  struct stat st {};
  ASSERT_EQ(::stat((pics / "c.bmp").c_str(), &st), 0);
  EXPECT_EQ(r["Size (bytes)"], std::to_string(st.st_size));
  EXPECT_EQ(r["Type"], QMimeDatabase().mimeTypeForFile(QString::fromStdString((pics / "c.bmp").string())).comment().toStdString());
  EXPECT_EQ(r["DateLastModified"].size(), std::string("12/14/2026 06:22:33").size()) << r["DateLastModified"];
  // No current picture: 1001, the list keeps what it showed.
  w.setCurrentPic(-1);
  EXPECT_EQ(raised([&] { w.ShowFileInfo(); }).number(), 1001);
  EXPECT_EQ(w.fExifData()->lv()->topLevelItemCount(), 5);
  // The resize rule: the button centred, 900 twips above the bottom edge.
  w.fExifData()->resize(400, 500);
  QCoreApplication::processEvents();
  QPushButton* ok = w.fExifData()->cmdAction();
  EXPECT_NEAR(ok->x() + ok->width() / 2.0, w.fExifData()->frameGeometry().width() / 2.0, 2);
  EXPECT_NEAR(ok->y(), w.fExifData()->frameGeometry().height() - 60, 2);
  EXPECT_EQ(ok->text(), "Ok");
}

// The window at its default rectangle: the four status panels side by side, each text whole
// (the file's date beside, not over, its name); the information window shows each name whole.
TEST_F(Slidora, StatusPanelsAndInformationNamesShowWhole) {
  jpeg(pics / "a picture with a longer name.jpg");
  ASSERT_EQ(std::system(("exiftool -q -overwrite_original -ImageDescription='A test picture' -Make=Vellmar '" +
                         (pics / "a picture with a longer name.jpg").string() + "'")
                            .c_str()),
            0);
  frmMain& w = start();
  w.show();
  QCoreApplication::processEvents();
  std::vector<QLabel*> panels;
  for (const char* key : {"status", "filenum", "filetime", "displayfile"}) {
    auto* l = w.sb()->findChild<QLabel*>(key);
    ASSERT_NE(l, nullptr) << key;
    panels.push_back(l);
  }
  EXPECT_FALSE(panels[2]->text().isEmpty()) << "the picture's date is shown";
  EXPECT_EQ(panels[3]->text().toStdString(), "a picture with a longer name.jpg");
  for (std::size_t i = 0; i < panels.size(); ++i) {
    const QRect a = panels[i]->geometry();
    EXPECT_TRUE(w.sb()->rect().contains(a)) << panels[i]->objectName().toStdString();
    for (std::size_t k = i + 1; k < panels.size(); ++k)
      EXPECT_FALSE(a.intersects(panels[k]->geometry()))
          << panels[i]->objectName().toStdString() << " lies over " << panels[k]->objectName().toStdString();
    EXPECT_LE(panels[i]->fontMetrics().horizontalAdvance(panels[i]->text()), panels[i]->contentsRect().width())
        << "\"" << panels[i]->text().toStdString() << "\" is cut";
  }
  w.mnuTools(0)->trigger();
  ASSERT_NE(w.fExifData(), nullptr);
  QTreeWidget* lv = w.fExifData()->lv();
  ASSERT_GT(lv->topLevelItemCount(), 1);
  bool description = false;
  for (int i = 0; i < lv->topLevelItemCount(); ++i) {
    const QString name = lv->topLevelItem(i)->text(0);
    description = description || name == "ImageDescription";
    EXPECT_LT(lv->fontMetrics().horizontalAdvance(name), lv->columnWidth(0) - 4) << name.toStdString() << " is cut";
  }
  EXPECT_TRUE(description);
  if (const char* keep = std::getenv("SLIDORA_SHOTS")) {
    w.grab().save(QString(keep) + "/slidora-default.png");
    w.fExifData()->grab().save(QString(keep) + "/slidora-info.png");
  }
}

TEST_F(Slidora, AboutBoxAndContents) {
  jpeg(pics / "a.jpg");
  frmMain& w = start();
  script("frmAbout click:cmdOK\n");
  w.mnuHelp(1)->trigger();
  const std::string shown = shownWindows();
  EXPECT_EQ(shown.rfind("frmAbout: ", 0), 0u) << shown;
  EXPECT_NE(shown.find("Slidora"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Version "), std::string::npos) << shown;
  script("");
  w.mnuHelp(0)->trigger();  // "Contents..." opens nothing
  EXPECT_EQ(shownWindows(), "");
}

// --- the snap-in class in this process -----------------------------------------------------------

using namespace FWKCam2;

// The host's command object: hands out the host's configuration and counts the calls.
class CommandMembers : public FWK_Command {
 public:
#include "com/DescribeEmpty.h"
#include "FWK_Command.members"
#include "com/DescribeEnd.h"
};

class HostCommand : public zel::ComObject<HostCommand, CommandMembers> {
 public:
  explicit HostCommand(zel::ComPtr<zel::Settings> config) : config_(std::move(config)) {}
  zel::ComPtr<zel::IDispatch> GetConfig() override {
    ++calls;
    return zel::ComPtr<zel::IDispatch>(static_cast<zel::IDispatch*>(config_.get()));
  }
  std::int32_t get_hWnd() override { return hostWindow; }
  int calls = 0;
  std::int32_t hostWindow = 0;  // the handle of the host's main window

 private:
  zel::ComPtr<zel::Settings> config_;
};

class SlidoraSnapIn : public Slidora {
 protected:
  void SetUp() override {
    Slidora::SetUp();
    other = dir / "download";
    fs::create_directories(other);
    script("");
    program = std::make_unique<slidora::modMain>(zel::programFile());
    ASSERT_TRUE(program->Main(slidora::Automation));
    EXPECT_EQ(program->mainWindow(), nullptr);
    config = zel::makeObject<zel::Settings>();
    config->Load("HKEY_CURRENT_USER", "Software\\Vellmar\\Framewick\\SlidoraSnapInTest");
    config->get_Item(zel::Variant("DownloadTargetDir"), zel::Variant(""))->put_Value(zel::Variant(folder()));
    command = HostCommand::create(config);
    snapIn = slidora::CFWKSnapin::create(*program);
    zel::ComPtr<FWKCam2::FWK_Command> c(command.get());
    snapIn->putref_FWKCommand(c);
    zel::ComPtr<zel::IDispatch> oConfig(static_cast<zel::IDispatch*>(config.get()));
    snapIn->Init(oConfig);
    EXPECT_EQ(oConfig.get(), static_cast<zel::IDispatch*>(config.get()));  // the host's object is not kept
  }
  void TearDown() override {
    if (snapIn) snapIn->Shutdown();
    snapIn = {};
    Slidora::TearDown();
  }
  void setDownloadFolder(const std::string& f) {
    config->get_Item(zel::Variant("DownloadTargetDir"))->put_Value(zel::Variant(f));
  }
  bool windowShown() { return snapIn->fMain() && snapIn->fMain()->isVisible(); }

  fs::path other;
  zel::ComPtr<zel::Settings> config;
  zel::ComPtr<HostCommand> command;
  zel::ComPtr<slidora::CFWKSnapin> snapIn;
};

TEST_F(SlidoraSnapIn, MenuTableAndOnlyItsOwnItemShowsTheWindow) {
  EXPECT_EQ(program->snapinCount(), 1);
  EXPECT_EQ(program->setting("Folder").toString(), folder());
  EXPECT_EQ(snapIn->oConfig().get(), program->settings().get());
  for (int call = 0; call < 2; ++call) {
    zel::Variant table = snapIn->GetMenuInfo();
    ASSERT_TRUE(table.isArray());
    const zel::SafeArray& a = table.array();
    ASSERT_EQ(a.dims(), 2u);
    EXPECT_EQ(a.lbound(1), 0);
    EXPECT_EQ(a.ubound(1), 2);
    EXPECT_EQ(a.lbound(2), 0);
    EXPECT_EQ(a.ubound(2), 1);
    const char* want[2][3] = {{"mnuView", "-", "show_slideshow_sep"}, {"mnuView", "SlideShow Tool", "show_slideshow"}};
    for (int item = 0; item < 2; ++item)
      for (int field = 0; field < 3; ++field) EXPECT_EQ(a.get(field, item).toString(), want[item][field]);
  }
  jpeg(pics / "a.jpg");
  struct Case {
    const char *name, *caption, *tag;
  };
  for (const Case& c : {Case{"mnuview", "SlideShow Tool", "show_slideshow"},
                        Case{"mnuView", "-", "show_slideshow_sep"},
                        Case{"mnuView", "SlideShow Tool", "Show_Slideshow"},
                        Case{"mnuTools", "Other Tool", "show_other"}}) {
    EXPECT_FALSE(snapIn->HandleMenu(c.name, c.caption, c.tag)) << c.name << " " << c.tag;
    EXPECT_FALSE(windowShown()) << c.name << " " << c.tag;
  }
  // Events before the window was shown change nothing.
  snapIn->AfterCapture("a.jpg");
  snapIn->AfterDownloadAll(other.string() + "/");
  EXPECT_EQ(command->calls, 0);
  EXPECT_FALSE(fs::exists(pics / "ZELss.xml"));
  EXPECT_EQ(program->setting("Folder").toString(), folder());

  EXPECT_FALSE(snapIn->HandleMenu("mnuView", "any caption", "show_slideshow"));
  ASSERT_TRUE(windowShown());
  EXPECT_NE(snapIn->fMain(), program->mainWindow());
  EXPECT_TRUE(fs::exists(pics / "ZELss.xml"));
  // Closed by the user it only hides; events do nothing then, and the next click shows it.
  snapIn->fMain()->close();
  EXPECT_FALSE(windowShown());
  ASSERT_NE(snapIn->fMain(), nullptr);
  snapIn->AfterDownloadAll(other.string() + "/");
  EXPECT_EQ(program->setting("Folder").toString(), folder());
  snapIn->HandleMenu("mnuView", "SlideShow Tool", "show_slideshow");
  EXPECT_TRUE(windowShown());
}

// On X11 (SlidoraPlacementTest runs these under Xvfb): the window found by the handle the
// host hands over; a first opening goes beside it, a stored rectangle is restored as stored.
TEST_F(SlidoraSnapIn, TheFirstOpeningGoesBesideTheHostsWindow) {
  ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb") << "the host's window is found on X11 only (SlidoraPlacementTest)";
  jpeg(pics / "a.jpg");
  QWidget host;
  host.setGeometry(0, 0, 700, 560);
  host.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  command->hostWindow = static_cast<std::int32_t>(host.winId() & 0x7FFFFFFF);
  snapIn->HandleMenu("mnuView", "SlideShow Tool", "show_slideshow");
  ASSERT_TRUE(windowShown());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(snapIn->fMain()));
  const QRect shown = snapIn->fMain()->frameGeometry();
  EXPECT_FALSE(shown.intersects(host.frameGeometry())) << "opens over the host's window";
  EXPECT_TRUE(host.screen()->availableGeometry().contains(shown));
}

TEST_F(SlidoraSnapIn, AStoredRectangleIsRestoredWhereverTheHostsWindowIs) {
  ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb") << "the host's window is found on X11 only (SlidoraPlacementTest)";
  jpeg(pics / "a.jpg");
  QWidget host;
  host.setGeometry(0, 0, 700, 560);
  host.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  command->hostWindow = static_cast<std::int32_t>(host.winId() & 0x7FFFFFFF);
  program->setSetting("frmMain", zel::Variant("1500,1500,9000,7200,0"));
  snapIn->HandleMenu("mnuView", "SlideShow Tool", "show_slideshow");
  ASSERT_TRUE(windowShown());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(snapIn->fMain()));
  EXPECT_EQ(snapIn->fMain()->frameGeometry(), QRect(100, 100, 600, 480));
}

TEST_F(SlidoraSnapIn, ACaptureRebuildsTheHostsFolderAndSelectsTheNewPicture) {
  for (const char* n : {"a.jpg", "b.jpg", "c.jpg"}) jpeg(other / n);
  snapIn->HandleMenu("mnuView", "SlideShow Tool", "show_slideshow");
  ASSERT_TRUE(windowShown());
  recorder = zel::makeObject<Recorder>(snapIn->fMain()->pic());
  snapIn->fMain()->setPictureBox(recorder);
  // The host's folder changed after Init: the capture follows it.
  setDownloadFolder(other.string() + "\\");
  snapIn->AfterCapture("b.jpg");
  EXPECT_EQ(command->calls, 1);
  EXPECT_EQ(program->setting("Folder").toString(), other.string() + "/");
  EXPECT_TRUE(fs::exists(other / "ZELss.xml"));
  ASSERT_FALSE(recorder->calls.empty());
  std::vector<std::string> shown = recorder->shown();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(), "b.jpg");

  // After a download of all pictures the window shows the target folder.
  snapIn->AfterDownloadAll(folder());
  EXPECT_EQ(program->setting("Folder").toString(), folder());

  // A name the playlist cannot hold: 1004 under both source texts.
  jpeg(other / "it's.jpg");
  try {
    snapIn->AfterCapture("it's.jpg");
    ADD_FAILURE() << "no error";
  } catch (const zel::ErrorRecord& e) {
    EXPECT_EQ(e.number(), 1004);
    EXPECT_EQ(e.source().rfind("CFWKSnapin.FWK_SnapIn_AfterCapture!frmMain.LoadFolder!", 0), 0u) << e.source();
  }
}

TEST_F(SlidoraSnapIn, ShutdownSavesTheSettingsAndCanBeRepeated) {
  // Tokens expand for Slidora's process; a trailing "\\" stays.
  setDownloadFolder("$(AppPath)/sub\\");
  zel::ComPtr<zel::IDispatch> oConfig(static_cast<zel::IDispatch*>(config.get()));
  snapIn->Init(oConfig);
  EXPECT_EQ(program->setting("Folder").toString(), program->programFolder() + "sub\\");
  setDownloadFolder(folder());
  snapIn->Init(oConfig);
  const std::string expanded = program->setting("Folder").toString();
  snapIn->HandleMenu("mnuView", "SlideShow Tool", "show_slideshow");
  snapIn->Shutdown();
  EXPECT_FALSE(snapIn->oConfig());
  EXPECT_FALSE(windowShown());
  EXPECT_EQ(text("Folder"), expanded);
  EXPECT_NO_THROW(snapIn->Shutdown());
  // A second object of the process reads the settings again.
  auto second = slidora::CFWKSnapin::create(*program);
  EXPECT_EQ(program->snapinCount(), 2);
  second->Init(oConfig);
  EXPECT_TRUE(second->oConfig());
  second->Shutdown();
  second = {};
  EXPECT_EQ(program->snapinCount(), 1);
}

// --- a capture of the host while a question of the window is open ---------------------------------

// The names a folder's playlist file lists, after checking that its count matches them.
std::multiset<std::string> playlistFile(const fs::path& folder) {
  slidora::PlaylistDocument doc = slidora::PlaylistDocument::parse(QByteArray::fromStdString(readFile(folder / "ZELss.xml")));
  std::multiset<std::string> names;
  if (!doc.images()) return names;
  for (const auto* e : doc.images()->elements()) names.insert(e->attribute("name").value_or(""));
  EXPECT_EQ(doc.root()->attribute("imagecount").value_or(""), std::to_string(names.size())) << folder;
  return names;
}

std::multiset<std::string> playlistShown(const frmMain& w) {
  std::multiset<std::string> names;
  for (const auto* e : w.oXMLDoc().images()->elements()) names.insert(e->attribute("name").value_or(""));
  return names;
}

// The pictures of a folder on the disk (everything but the playlist and its style sheet).
std::multiset<std::string> onDisk(const fs::path& folder) {
  std::multiset<std::string> names;
  for (const auto& f : fs::directory_iterator(folder)) {
    const std::string n = f.path().filename().string();
    if (n != "ZELss.xml" && n != "ZELSS.xsl") names.insert(n);
  }
  return names;
}

// Runs f once the next modal window of that name is open, inside its own event loop: posted
// before the command that opens the window, it comes before the window's scripted answer.
void whileOpen(const char* window, bool& ran, std::function<void()> f) {
  ran = false;
  QTimer::singleShot(0, qApp, [window, &ran, f = std::move(f)] {
    QWidget* modal = QApplication::activeModalWidget();
    ASSERT_NE(modal, nullptr) << "no modal window open";
    ASSERT_EQ(modal->objectName().toStdString(), window);
    f();
    ran = true;
  });
}

TEST_F(SlidoraSnapIn, ACaptureWhileRenameOrDeleteAsksLeavesThePlaylistTrue) {
  snapIn->HandleMenu("mnuView", "SlideShow Tool", "show_slideshow");
  ASSERT_TRUE(windowShown());
  frmMain& w = *snapIn->fMain();
  struct Case {
    const char* what;
    bool rename;
    bool captureHere;  // the host's capture lands in the folder shown, else in another one
  };
  int n = 0;
  for (const Case& c : {Case{"rename, capture here", true, true}, Case{"rename, capture elsewhere", true, false},
                        Case{"delete, capture here", false, true}, Case{"delete, capture elsewhere", false, false}}) {
    SCOPED_TRACE(c.what);
    const fs::path shown = dir / ("shown" + std::to_string(n));
    const fs::path elsewhere = dir / ("elsewhere" + std::to_string(n++));
    fs::create_directories(shown);
    fs::create_directories(elsewhere);
    // A playlist with entries whose files have gone: the rebuild drops them, so positions
    // in the old playlist name other pictures (or none) in the new one.
    jpeg(shown / "a.jpg");
    jpeg(shown / "b.jpg", 30);
    jpeg(elsewhere / "x.jpg");
    writeFile(shown / "ZELss.xml",
              slidora::PlaylistDocument::build("1000", {"a.jpg", "s1.jpg", "s2.jpg", "s3.jpg", "s4.jpg", "b.jpg"})
                  .serialize()
                  .toStdString());
    w.LoadFolder(shown.string() + "/");
    w.setCurrentPic(5);
    w.ShowPic();
    ASSERT_EQ(w.panelText("displayfile"), "b.jpg");
    const fs::path target = c.captureHere ? shown : elsewhere;
    setDownloadFolder(target.string() + "/");
    bool captured = false;
    whileOpen(c.rename ? "InputBox" : "MsgBox", captured, [&] {
      jpeg(target / "new.jpg", 200);
      snapIn->AfterCapture("new.jpg");
    });
    script(c.rename ? "InputBox set:txtInput=renamed.jpg click:cmdOK\n" : "MsgBox click:Yes\n");
    const zel::ErrorRecord e = raised([&] {
      if (c.rename) w.Rename();
      else w.Delete();
    });
    EXPECT_TRUE(captured);
    // The window follows the capture: it shows the capture's folder.
    EXPECT_EQ(program->setting("Folder").toString(), target.string() + "/");
    EXPECT_EQ(playlistShown(w), onDisk(target));
    EXPECT_EQ(playlistFile(target), onDisk(target));
    if (!c.captureHere) {
      // The folder of the question keeps its own playlist, less a picture deleted there.
      std::multiset<std::string> kept{"a.jpg", "s1.jpg", "s2.jpg", "s3.jpg", "s4.jpg"};
      if (c.rename) kept.insert("b.jpg");
      EXPECT_EQ(playlistFile(shown), kept);
    }
    if (c.rename && c.captureHere) {
      EXPECT_EQ(e.number(), 0) << e.description();
      EXPECT_EQ(onDisk(shown), (std::multiset<std::string>{"a.jpg", "new.jpg", "renamed.jpg"}));
      EXPECT_EQ(w.panelText("displayfile"), "renamed.jpg");
    } else if (c.rename) {
      // The picture is no longer in the slide show: refused, nothing renamed.
      EXPECT_EQ(e.number(), 1008);
      EXPECT_EQ(e.description(), "Image '" + shown.string() + "/b.jpg' is no longer in the slide show (it changed "
                                 "while you were asked).  Nothing was renamed.");
      EXPECT_EQ(e.source().rfind("frmMain.Rename!", 0), 0u) << e.source();
      EXPECT_EQ(onDisk(shown), (std::multiset<std::string>{"a.jpg", "b.jpg"}));
      EXPECT_EQ(w.panelText("displayfile"), "new.jpg");
    } else {
      // The picture of the question is deleted, and no other.
      EXPECT_EQ(e.number(), 0) << e.description();
      EXPECT_EQ(onDisk(shown), c.captureHere ? (std::multiset<std::string>{"a.jpg", "new.jpg"})
                                             : (std::multiset<std::string>{"a.jpg"}));
      if (!c.captureHere) {
        EXPECT_EQ(w.panelText("displayfile"), "new.jpg");
      }
    }
  }
}

TEST_F(SlidoraSnapIn, AHostLettingGoWhileAQuestionIsOpenEndsTheCommandAndThenTheWindow) {
  struct Case {
    char key;
    const char* window;
    const char* answer;
  };
  for (const Case& c : {Case{'r', "InputBox", "InputBox set:txtInput=renamed.jpg click:cmdOK\n"},
                        Case{'d', "MsgBox", "MsgBox click:Yes\n"}, Case{'j', "InputBox", "InputBox set:txtInput=2 click:cmdOK\n"}}) {
    SCOPED_TRACE(c.window + std::string(" ") + c.key);
    for (const char* n : {"a.jpg", "b.jpg"}) jpeg(pics / n);
    if (!snapIn) {
      snapIn = slidora::CFWKSnapin::create(*program);
      zel::ComPtr<FWKCam2::FWK_Command> command2(command.get());
      snapIn->putref_FWKCommand(command2);
      zel::ComPtr<zel::IDispatch> oConfig(static_cast<zel::IDispatch*>(config.get()));
      snapIn->Init(oConfig);
    }
    snapIn->HandleMenu("mnuView", "SlideShow Tool", "show_slideshow");
    ASSERT_TRUE(windowShown());
    QPointer<frmMain> w(snapIn->fMain());
    bool gone = false;
    // The host ends: it shuts the snap-in down and releases it, the question still open.
    whileOpen(c.window, gone, [&] {
      snapIn->Shutdown();
      snapIn = {};
      EXPECT_TRUE(w) << "the window went while its command still ran";
    });
    script(c.answer);
    w->pic_KeyPress(c.key);
    EXPECT_TRUE(gone);
    // The command did nothing after the answer; the window goes once it has returned.
    EXPECT_TRUE(fs::exists(pics / "a.jpg"));
    EXPECT_TRUE(fs::exists(pics / "b.jpg"));
    EXPECT_FALSE(fs::exists(pics / "renamed.jpg"));
    ASSERT_TRUE(w);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(w);
  }
}

TEST_F(SlidoraSnapIn, ACaptureWhileTheTicksErrorIsShownKeepsItsPicture) {
  tenPictures();
  snapIn->HandleMenu("mnuView", "SlideShow Tool", "show_slideshow");
  ASSERT_TRUE(windowShown());
  frmMain& w = *snapIn->fMain();
  fs::remove(pics / "p2.jpg");
  w.Forward();
  w.setCurrentPic(0);
  w.StartStop();  // p1, then the tick reaches the missing p2
  ASSERT_EQ(w.panelText("displayfile"), "p1.jpg");
  // The error window of the tick is open when the host's capture arrives.
  bool captured = false;
  QString modal;
  QTimer::singleShot(0, qApp, [&] {
    if (QWidget* m = QApplication::activeModalWidget()) modal = m->objectName();
    jpeg(pics / "new.jpg", 200);
    snapIn->AfterCapture("new.jpg");
    captured = true;
  });
  clock.advance(1000);
  EXPECT_TRUE(captured);
  EXPECT_FALSE(modal.isEmpty()) << "the capture came before the error window";
  // The capture's picture stays the current one: nothing moves the position after the error.
  std::int32_t position = -1, i = 0;
  for (const auto* e : w.oXMLDoc().images()->elements()) {
    if (e->attribute("name") == "new.jpg") position = i;
    ++i;
  }
  EXPECT_EQ(w.nCurrentPic(), position);
  EXPECT_EQ(w.panelText("displayfile"), "new.jpg");
  w.tmr().setEnabled(false);
}

}  // namespace

// The program as a user starts it where no window can be seen, with nothing to answer its
// windows, on a settings store that cannot be used: the error window returns at once, the
// error is its one line on standard error, the start ends with 1 and the store is unchanged.
TEST(SlidoraProgram, AStoreThatCannotBeUsedEndsTheStartWithNobodyToAnswer) {
  QTemporaryDir dir;
  const QString store = dir.filePath("registry.db");
  const std::string garbage(4096, 'x');
  std::ofstream(store.toStdString(), std::ios::binary) << garbage;
  QProcessEnvironment env = zel::forms::unattendedEnvironment();
  env.insert("ZEL_REGISTRY", store);
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(QString::fromLocal8Bit(zel::testing::buildDir().c_str()) + "/bin/slidora");
  const bool finished = p.waitForFinished(60000);
  if (!finished) p.kill(), p.waitForFinished();
  const std::string err = p.readAllStandardError().toStdString();
  ASSERT_TRUE(finished) << "slidora waited for a person: " << err;
  EXPECT_EQ(p.exitCode(), 1);
  EXPECT_EQ(err.rfind("slidora: error ", 0), 0u) << err;
  EXPECT_NE(err.find("cannot be used (file is not a database)"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(readFile(store.toStdString()), garbage);
}

// Started by hand where nobody can answer a window, with an argument it does not know and a
// picture folder that is gone: the folder's error is the one line on standard error, no
// window waits, and the program goes on with its window over the empty folder.
TEST(SlidoraProgram, AFolderThatIsGoneIsTheOneLineAndTheProgramGoesOnWithNobodyToAnswer) {
  QTemporaryDir dir;
  // The build's components (the picture box) in a store of its own.
  const QString store = dir.filePath("registry.db");
  ASSERT_TRUE(QFile::copy(QString::fromLocal8Bit(zel::testing::testRegistry().c_str()), store));
  const std::string folder = dir.filePath("gone/pictures/").toStdString();
  QProcessEnvironment env = zel::forms::unattendedEnvironment();
  env.insert("ZEL_REGISTRY", store);
  env.insert("XDG_RUNTIME_DIR", dir.path());
  QProcess import;
  import.setProcessEnvironment(env);
  import.start(QString::fromLocal8Bit(zel::testing::buildDir().c_str()) + "/bin/zelreg", {"import"});
  ASSERT_TRUE(import.waitForStarted(30000));
  import.write(("Vellmar Registry Export 1.0\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vellmar\\SLIDORA\\1.0]\n\"Folder\"=\"" +
                folder + "\"\n")
                   .c_str());
  import.closeWriteChannel();
  ASSERT_TRUE(import.waitForFinished(30000));
  ASSERT_EQ(import.exitCode(), 0) << import.readAllStandardError().toStdString();

  QProcess p;
  p.setProcessEnvironment(env);
  p.start(QString::fromLocal8Bit(zel::testing::buildDir().c_str()) + "/bin/slidora", {"--no-such-option"});
  ASSERT_TRUE(p.waitForStarted(30000));
  const std::string line = "slidora: error 53 in frmMain.Form_Load!frmMain.LoadFolder!frmMain.LoadFilePaths!: "
                           "File not found ('" + folder + "': No such file or directory)\n";
  std::string err;
  QDeadlineTimer deadline(60000);
  while (err.find('\n') == std::string::npos && p.state() == QProcess::Running && !deadline.hasExpired()) {
    p.waitForReadyRead(500);
    err += p.readAllStandardError().toStdString();
  }
  const bool running = p.state() == QProcess::Running;
  p.kill();
  p.waitForFinished(30000);
  EXPECT_EQ(err, line);
  EXPECT_TRUE(running) << "the program goes on with its window";
}

// The program as a user starts it where nobody answers, on a folder whose playlist name stands
// for no file: a named pipe nobody writes to (a plain read waits for ever), a link to /dev/zero
// (a plain read fills memory) and a folder. Each gets its own message within seconds, the
// window stays usable, and the name is left as it was.
TEST_F(Slidora, APlaylistNameThatIsNoFileGetsItsOwnMessageAtOnceWithNobodyToAnswer) {
  seed("Folder", zel::RegValue::String(folder()));
  const std::string playlist = folder() + "ZELss.xml";
  struct Case {
    std::function<void()> make;
    const char* reason;
  };
  const Case cases[] = {
      {[&] { ASSERT_EQ(::mkfifo(playlist.c_str(), 0600), 0); }, "it is a named pipe, not a file"},
      {[&] { ASSERT_EQ(::symlink("/dev/zero", playlist.c_str()), 0); }, "it is a device, not a file"},
      {[&] { fs::create_directory(playlist); }, "it is a folder, not a file"},
      {[&] {
         // A socket bound at the name (left when the socket is closed): no open takes it.
         const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un addr{};
         addr.sun_family = AF_UNIX;
         ASSERT_LT(playlist.size(), sizeof addr.sun_path);
         std::memcpy(addr.sun_path, playlist.c_str(), playlist.size() + 1);
         ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
         ::close(sock);
       },
       "it is a socket, not a file"},
  };
  for (const Case& c : cases) {
    fs::remove_all(playlist);
    c.make();
    QProcess p;
    p.setProcessEnvironment(zel::forms::unattendedEnvironment());
    p.start(QString::fromLocal8Bit(zel::testing::buildDir().c_str()) + "/bin/slidora");
    std::string err;
    QDeadlineTimer deadline(30000);
    while (err.find("\n") == std::string::npos && !deadline.hasExpired() && p.state() != QProcess::NotRunning) {
      p.waitForReadyRead(100);
      err += p.readAllStandardError().toStdString();
    }
    const bool running = p.state() == QProcess::Running;
    p.kill();
    p.waitForFinished();
    EXPECT_EQ(err, "slidora: error 75 in frmMain.Form_Load!frmMain.LoadFolder!frmMain.LoadXML!: Path/File access error ('" +
                       playlist + "' cannot be read: " + c.reason + ".)\n");
    EXPECT_TRUE(running) << "the window stays open for another folder";
    EXPECT_TRUE(fs::exists(fs::symlink_status(playlist))) << "the name is not replaced by a new playlist";
  }
}

// The program as a user starts it, every window opened from its menus (the information window
// twice: EXIF data and file properties; jump-to, options, about): no caption, label, tab, menu
// text or tool tip is left as a number of the string table, and no control cuts its text.
TEST(SlidoraProgram, EveryWindowShowsItsTextsInWordsAndWhole) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString store = dir.filePath("registry.db");
  ASSERT_TRUE(QFile::copy(QString::fromLocal8Bit(zel::testing::testRegistry().c_str()), store));
  // A home whose pictures folder (the show's folder at a first start) holds two pictures.
  const QString pictures = dir.filePath("home/Pictures");
  ASSERT_TRUE(QDir().mkpath(pictures));
  for (int i = 0; i < 2; ++i) {
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(60 * i, 120, 200));
    ASSERT_TRUE(image.save(pictures + QString("/p%1.jpg").arg(i), "JPG"));
  }
  {
    QFile script(dir.filePath("script.txt"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("frmMain trigger:mnuTools(1) trigger:mnuTools(0) trigger:mnuTools(3) trigger:mnuSlideshow(6) "
                 "trigger:mnuHelp(1) walk close\n"
                 "InputBox click:cmdCancel\n");
  }
  QProcessEnvironment env = zel::forms::unattendedEnvironment();
  env.insert("ZEL_REGISTRY", store);
  env.insert("HOME", dir.filePath("home"));
  env.insert("XDG_CONFIG_HOME", dir.filePath("home/.config"));
  env.remove("XDG_PICTURES_DIR");
  env.insert("ZEL_FORMS_SCRIPT", dir.filePath("script.txt"));
  env.insert("ZEL_FORMS_TRANSCRIPT", dir.filePath("transcript.txt"));
  env.insert("ZEL_FORMS_TEXTS", dir.filePath("texts.txt"));
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(QString::fromLocal8Bit(zel::testing::buildDir().c_str()) + "/bin/slidora");
  const bool finished = p.waitForFinished(120000);
  if (!finished) p.kill(), p.waitForFinished();
  const std::string err = p.readAllStandardError().toStdString();
  ASSERT_TRUE(finished) << err;
  EXPECT_EQ(p.exitCode(), 0) << err;
  const zel::forms::WalkedWindows walked = zel::forms::readWindowTexts(dir.filePath("texts.txt"));
  for (const char* window : {"frmMain", "frmExifData", "frmOptions", "InputBox", "frmAbout"})
    EXPECT_TRUE(walked.windows.contains(window)) << window << " was not seen: " << walked.windows.join(", ").toStdString()
                                                 << "\n" << readFile(dir.filePath("transcript.txt").toStdString()) << err;
  EXPECT_EQ(walked.numbers.join("\n").toStdString(), "");
  EXPECT_EQ(walked.cut.join("\n").toStdString(), "") << "texts cut by their controls (needed/shown pixels)";
}

int main(int argc, char** argv) {
  // A home of its own, so the pictures folder of a first start is the test's.
  std::string home = (std::filesystem::temp_directory_path() / "slidora-home-XXXXXX").string();
  if (!::mkdtemp(home.data())) return 1;
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (std::string(home) + "/.config").c_str(), 1);
  // Offscreen, unless a run on a real display asks for X11 (SlidoraPlacementTest).
  if (const char* p = std::getenv("QT_QPA_PLATFORM"); !p || std::string(p) != "xcb")
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  fs::remove_all(home);
  return rc;
}
