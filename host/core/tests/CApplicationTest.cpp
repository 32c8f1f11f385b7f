/*
 * Drives a CApplication against a scripted camera and a fresh temporary folder, and checks the
 * files saved, the pictures left on the camera, the order of events and the errors raised. The
 * fixture points both the window events and the snap-in events at one Recorder, so a single log
 * shows how they interleave. A test first sets the camera's pictures, failures or hooks and the
 * application's flags, then makes the call and compares the outcome. The test and the application
 * hold the same camera object, so a hook can change its pictures while a download is running.
 */
#include "CApplication.h"
#include "HostErrorObject.h"

#include "CUserErr.h"
#include "ScriptedCamera.h"
#include "StringTable.h"
#include "automation/SafeArray.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace zel;
using namespace FWKCam2;
using ::testing::ElementsAre;
using Bytes = std::vector<std::uint8_t>;

namespace {

// What the host asks of its windows and snap-ins, in order.
class Recorder : public CApplicationEvents {
 public:
  // Window events and snap-in events share this list, so their order relative to each other can be
  // checked too.
  std::vector<std::string> log;
  // Optional hook of a test. It runs after the event is logged, so the log shows the arguments as
  // the application passed them, not as the hook left them.
  std::function<void(SnapInEvents, std::span<Variant>)> snapIn;

  void AfterCapturePic(const std::string& s) override { log.push_back("AfterCapturePic " + s); }
  void AfterDeleteCameraPic() override { log.push_back("AfterDeleteCameraPic"); }
  void AfterDownloadPic(const std::string& s) override { log.push_back("AfterDownloadPic " + s); }
  void AfterGetPreviewPic() override { log.push_back("AfterGetPreviewPic"); }
  void AfterWritePic(const std::string& s) override { log.push_back("AfterWritePic " + s); }
  void BeforeCapturePic() override { log.push_back("BeforeCapturePic"); }
  void BeforeDeleteCameraPic(std::int32_t n) override {
    log.push_back("BeforeDeleteCameraPic " + std::to_string(n));
  }
  void BeforeDownloadPic(std::int32_t n, std::int32_t t, const std::string& s) override {
    log.push_back("BeforeDownloadPic " + std::to_string(n) + "/" + std::to_string(t) + " " + s);
  }
  void BeforeGetPreviewPic() override { log.push_back("BeforeGetPreviewPic"); }
  void BeforeWritePic(const std::string& s) override { log.push_back("BeforeWritePic " + s); }
  void FileNumberChanged(std::int32_t& n) override {
    log.push_back("FileNumberChanged " + std::to_string(n));
  }

  // Looks the event up with at(), so an event that is missing from the table throws instead of
  // being logged without a name.
  void onSnapIn(SnapInEvents e, std::span<Variant> args) {
    static const std::map<SnapInEvents, const char*> names = {
        {sieBeforeCapture, "sieBeforeCapture"},
        {sieAfterCapture, "sieAfterCapture"},
        {sieBeforeDownloadPic, "sieBeforeDownloadPic"},
        {sieAfterDownloadPic, "sieAfterDownloadPic"},
        {sieBeforeFileSave, "sieBeforeFileSave"},
        {sieAfterFileSave, "sieAfterFileSave"},
        {sieBeforeUpdatePreview, "sieBeforeUpdatePreview"},
        {sieAfterUpdatePreview, "sieAfterUpdatePreview"}};
    std::string line = names.at(e);
    // Arrays are left out of the line: sieAfterDownloadPic, which carries the picture's bytes, is
    // logged as its bare name. The deref is there because an argument may be a reference to the
    // caller's variable.
    for (auto& a : args)
      if (!a.deref().isArray()) line += " " + a.toString();
    log.push_back(line);
    if (snapIn) snapIn(e, args);
  }
};

// Builds a picture of exactly size bytes: FF D8, the fill, FF D9. With the default 40 that is 2 +
// 36 + 2. The size must be at least 4, or the resize would cut into the two opening bytes.
// Different fill values let a test tell which picture ended up in a file.
Bytes jpeg(std::uint8_t fill, std::size_t size = 40) {
  Bytes b{0xFF, 0xD8};
  b.resize(size - 2, fill);
  b.push_back(0xFF);
  b.push_back(0xD9);
  return b;
}

class CApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X in place, so it needs a writable string.
    std::string tmpl = (fs::temp_directory_path() / "capp-XXXXXX").string();
    // The slash at the end lets tests write dir_ + "name", and lets "$(Dir)" stand directly before
    // a file or folder name.
    dir_ = std::string(::mkdtemp(tmpl.data())) + "/";
    cam_ = ComPtr<ScriptedCamera>::adopt(new ScriptedCamera());
    app_.oFWK = ComPtr<FWK_Camera3>(cam_.get());
    app_.SetEventSink(&rec_);
    app_.SetSnapInSink([this](SnapInEvents e, std::span<Variant> a) { rec_.onSnapIn(e, a); });
    // Reads exifTable_ at the time of each call, so a test can change the table between two
    // downloads.
    app_.SetExifReader([this](const Bytes&) { return exifTable_; });
    // Stands in for the host's macro expansion: the first "$(Dir)", six characters long, becomes
    // dir_, and a path without it comes back unchanged.
    app_.SetPathExpander([this](const std::string& p) {
      std::string s = p;
      auto at = s.find("$(Dir)");
      if (at != std::string::npos) s.replace(at, 6, dir_);
      return s;
    });
    app_.DownloadTargetDir = "$(Dir)";
    app_.WorkDir = "$(Dir)";
  }
  void TearDown() override {
    app_.oFWK = nullptr;
    fs::remove_all(dir_);
  }

  // A file that is missing reads as no bytes, so a comparison with a real picture fails instead of
  // throwing.
  static Bytes readFile(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  // Sorted, because a directory iterator promises no order. Whatever lies in the folder is listed,
  // so a comparison with the expected names also catches a temporary file left behind.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string dir_;
  ComPtr<ScriptedCamera> cam_;
  CApplication app_{hostErrorObject()};
  Recorder rec_;
  Variant exifTable_;
};

// Runs the call and hands back the ErrorRecord it throws. When nothing is thrown, the test is
// marked as failed and an empty record is returned, so the checks that follow still run. An
// exception of another type is not caught here.
template <class F>
ErrorRecord catchError(F&& f) {
  try {
    f();
  } catch (const ErrorRecord& e) {
    return e;
  }
  ADD_FAILURE() << "no error raised";
  return {};
}

// The delete events come after AfterWritePic and sieAfterFileSave: the picture leaves the camera
// once its file is written. The window events and snap-in events of capture, download and save are
// nested in each other, and AfterCapturePic closes the whole with the full path.
TEST_F(CApplicationTest, CaptureWithDownloadSavesThenErases) {
  app_.DownloadAfterCapture = true;
  app_.DeleteAfterCapture = true;
  cam_->nextCapture = jpeg(0x11);
  std::string path = app_.CapturePic(3);
  std::string file = dir_ + "P1001.jpg";
  EXPECT_EQ(path, file);
  EXPECT_EQ(readFile(file), jpeg(0x11));
  EXPECT_TRUE(cam_->pictures.empty());
  EXPECT_THAT(rec_.log,
              ElementsAre("BeforeCapturePic", "sieBeforeCapture", "BeforeDownloadPic 1/1 P1001",
                          "sieBeforeDownloadPic 1", "sieAfterDownloadPic", "sieBeforeFileSave P1001",
                          "BeforeWritePic " + file, "AfterWritePic " + file,
                          "AfterDownloadPic P1001", "sieAfterFileSave " + file,
                          "BeforeDeleteCameraPic 1", "AfterDeleteCameraPic",
                          "AfterCapturePic " + file, "sieAfterCapture P1001.jpg"));
  // The first thing the camera is asked for is the capture, with the caller's 3 passed on
  // unchanged.
  EXPECT_EQ(cam_->log[0], "CapturePic(3)");
}

// DeleteAfterCapture alone must not erase: without a download the camera holds the one copy of the
// picture.
TEST_F(CApplicationTest, CaptureWithoutDownloadErasesNothingUnsaved) {
  app_.DeleteAfterCapture = true;
  cam_->nextCapture = jpeg(0x11);
  // With no file saved, the result is just the folder. That is why AfterCapturePic reports dir_
  // below and sieAfterCapture has an empty name, which leaves a space at the end of its line.
  EXPECT_EQ(app_.CapturePic(0), dir_);
  EXPECT_EQ(cam_->pictures.size(), 1u);
  EXPECT_TRUE(files().empty());
  EXPECT_THAT(rec_.log, ElementsAre("BeforeCapturePic", "sieBeforeCapture",
                                    "AfterCapturePic " + dir_, "sieAfterCapture "));
}

// A window that was told BeforeCapturePic still gets its AfterCapturePic, with an empty name, when
// the camera fails. The snap-ins get no sieAfterCapture then.
TEST_F(CApplicationTest, FailingCaptureClosesWithEmptyNameAndChainsTheSource) {
  cam_->failures["CapturePic(0)"] = ErrorRecord(2101, "ScriptedCamera", "No camera.");
  auto e = catchError([&] { app_.CapturePic(0); });
  EXPECT_EQ(e.number(), 2101);
  EXPECT_EQ(e.description(), "No camera.");
  // The routine an error passes through puts its own name and "!" in front of the source, so the
  // source reads from the outermost routine inwards.
  EXPECT_EQ(e.source(), "CApplication.CapturePic!ScriptedCamera");
  EXPECT_THAT(rec_.log, ElementsAre("BeforeCapturePic", "sieBeforeCapture", "AfterCapturePic "));
}

// The second argument, true here, keeps the window events away; the log holds snap-in events
// alone.
TEST_F(CApplicationTest, QuietPreviewFiresOnlySnapInEvents) {
  cam_->preview.bytes = jpeg(0x22, 30);
  std::int32_t size = 0, used = 7;
  std::string path = app_.GetPreviewPic(size, true, false, used);
  // rfind with position 0 tests for a prefix. It is an ASSERT because the substr below needs a
  // path of at least four characters. The file lies directly in dir_, which mkdtemp made
  // accessible to this user alone; a shared folder gets a subfolder instead, as
  // PreviewsGoIntoAFolderOnlyThisUserCanEnter shows.
  ASSERT_EQ(path.rfind(dir_ + "preview-", 0), 0u);
  EXPECT_EQ(path.substr(path.size() - 4), ".jpg");
  EXPECT_EQ(readFile(path), jpeg(0x22, 30));
  // A small preview does not write the used resolution back, so the 7 set above survives.
  EXPECT_EQ(used, 7);
  ASSERT_EQ(rec_.log.size(), 6u);
  EXPECT_EQ(rec_.log[0], "sieBeforeUpdatePreview 0");
  EXPECT_EQ(rec_.log[1], "sieBeforeDownloadPic 0");
  EXPECT_EQ(rec_.log[2], "sieAfterDownloadPic");
  EXPECT_EQ(rec_.log[4], "sieAfterFileSave " + path);
  EXPECT_EQ(rec_.log[5], "sieAfterUpdatePreview");
  EXPECT_EQ(cam_->log[0], "GetPreviewPic(small,-1)");

  // Two previews never share a file.
  std::string second = app_.GetPreviewPic(size, true, false, used);
  EXPECT_NE(second, path);
}

// The hook stores 1 through the event's argument, and the application then takes the big preview:
// a real picture is captured, downloaded under its camera name and erased, although no delete flag
// is set.
TEST_F(CApplicationTest, SnapInTurnsSmallPreviewIntoBig) {
  app_.PreviewQuality = 4;
  cam_->nextCapture = jpeg(0x33);
  // Differs from the requested 4 on purpose, so that the check of used can tell a value reported
  // by the camera from the setting.
  cam_->bigPreviewResolution = 2;
  rec_.snapIn = [](SnapInEvents e, std::span<Variant> a) {
    if (e == sieBeforeUpdatePreview) a[0].store(Variant(std::int32_t{1}));
  };
  std::int32_t size = 0, used = -5;
  std::string path = app_.GetPreviewPic(size, false, false, used);
  // The snap-in's change reaches the caller's own variable, while the log below still shows the 0
  // the event was fired with.
  EXPECT_EQ(size, 1);
  EXPECT_EQ(used, 2);  // the module reports the resolution it really used
  EXPECT_EQ(path, dir_ + "P1001.jpg");
  EXPECT_TRUE(cam_->pictures.empty());  // a big preview never stays on the camera
  EXPECT_THAT(rec_.log,
              ElementsAre("BeforeGetPreviewPic", "sieBeforeUpdatePreview 0",
                          "BeforeDownloadPic 1/1 P1001", "sieBeforeDownloadPic 1",
                          "sieAfterDownloadPic", "sieBeforeFileSave P1001", "BeforeWritePic " + path,
                          "AfterWritePic " + path, "AfterDownloadPic P1001",
                          "sieAfterFileSave " + path, "BeforeDeleteCameraPic 1",
                          "AfterDeleteCameraPic", "AfterGetPreviewPic", "sieAfterUpdatePreview"));
  EXPECT_EQ(cam_->log[0], "GetPreviewPic(big,4)");
}

TEST_F(CApplicationTest, GeneratedNamesUseTheMaskAndOnePrefixPerRun) {
  app_.GenerateFileNames = true;
  // In the mask the quoted part is taken literally and the zeros give the width of the number: 42
  // becomes ZELFW000042.
  app_.FilePrefix = "\"ZELFW\"000000";
  // The number is stepped before it is used, so setting 41 gives the first file 42.
  app_.NextFileNumber(41);
  cam_->pictures = {{"A.JPG", jpeg(1)}, {"B.JPG", jpeg(2)}};
  app_.DownloadAllPics("$(Dir)");
  EXPECT_EQ(files(), (std::vector<std::string>{"ZELFW000042.jpg", "ZELFW000043.jpg"}));
  // B.JPG is the last picture on the camera, so it is fetched first and gets the lower number.
  EXPECT_EQ(readFile(dir_ + "ZELFW000042.jpg"), jpeg(2));  // pictures go from the last

  app_.FilePrefix.clear();
  // With the prefix cleared, the run makes up six capital letters and falls back to a mask of six
  // zeros. Both files carry the same letters, and the counter goes on from the first run with 44
  // and 45.
  app_.GenerateUniquePrefix = true;
  cam_->pictures = {{"A.JPG", jpeg(1)}, {"B.JPG", jpeg(2)}};
  app_.DownloadAllPics("$(Dir)");
  EXPECT_EQ(app_.FilePrefix, "000000");
  std::string prefix = app_.GeneratedPrefix();
  ASSERT_EQ(prefix.size(), 6u);
  for (char c : prefix) EXPECT_TRUE(c >= 'A' && c <= 'Z');
  EXPECT_TRUE(fs::exists(dir_ + prefix + "000044.jpg"));
  EXPECT_TRUE(fs::exists(dir_ + prefix + "000045.jpg"));
}

// The camera's last extension is dropped and the new one is chosen by the picture's bytes. Inner
// dots stay, so A.B.JPG becomes A.B.jpg.
TEST_F(CApplicationTest, CameraNamesKeepInnerDotsAndGetTheirOwnType) {
  // 4D 4D 00 2A opens a big-endian TIFF file. The odd bytes below have the last two swapped, match
  // no known type and are saved as .unk.
  Bytes tiff{0x4D, 0x4D, 0x00, 0x2A, 1, 2, 3};
  Bytes odd{0x4D, 0x4D, 0x2A, 0x00, 9};
  // Slashes in a camera name become underscores, so "../../evil" turns into ".._.._evil" and the
  // file stays in the target folder.
  cam_->pictures = {{"A.B.JPG", jpeg(5)}, {"IMG.TIF", tiff}, {"../../evil.JPG", odd}};
  app_.DownloadAllPics("$(Dir)");
  EXPECT_EQ(files(), (std::vector<std::string>{".._.._evil.unk", "A.B.jpg", "IMG.tif"}));
  // The TIFF is saved byte for byte; nothing is appended to it the way a JPEG gets its missing
  // end.
  EXPECT_EQ(readFile(dir_ + "IMG.tif"), tiff);
  // The event already carries the cleaned name, and the run starts with picture 3 of 3.
  EXPECT_THAT(std::vector<std::string>(rec_.log.begin(), rec_.log.begin() + 1),
              ElementsAre("BeforeDownloadPic 3/3 .._.._evil"));
}

// The name collision is found in WritePic, before anything is erased, so neither the old file nor
// the new picture is lost even with DeleteAfterCapture set.
TEST_F(CApplicationTest, ExistingFileIsNeverTouchedAndPictureStays) {
  Bytes old{1, 2, 3};
  // The unnamed stream closes at the end of this statement, so the three bytes are on disk before
  // the capture starts.
  std::ofstream(dir_ + "P1001.jpg", std::ios::binary).write("\x01\x02\x03", 3);
  app_.DownloadAfterCapture = true;
  app_.DeleteAfterCapture = true;
  cam_->nextCapture = jpeg(0x44);
  auto e = catchError([&] { app_.CapturePic(0); });
  EXPECT_EQ(e.number(), 1011);
  EXPECT_EQ(e.description(), "File '" + dir_ + "P1001.jpg' already exists.");
  // Ends in "!" because the error was raised without a source of its own; what comes before is the
  // path through the three routines.
  EXPECT_EQ(e.source(), "CApplication.CapturePic!CApplication.DownloadPic!CApplication.WritePic!");
  EXPECT_EQ(readFile(dir_ + "P1001.jpg"), old);
  EXPECT_EQ(cam_->pictures.size(), 1u);
  // The closing events come from the inside out: the download is closed first, then the capture,
  // which reports an empty name.
  EXPECT_EQ(rec_.log.back(), "AfterCapturePic ");
  EXPECT_EQ(rec_.log[rec_.log.size() - 2], "AfterDownloadPic P1001");
}

TEST_F(CApplicationTest, FullDiskLeavesNoFileAndPictureStays) {
  auto calls = CFileIO::DefaultSystemCalls();
  // Replaces only the write call; the others stay the real ones. If the writer asks again for the
  // rest, the 40 bytes go out as 10, 10 and 10, and the request for the last 10 gets ENOSPC.
  calls.write = [](int fd, const void* d, std::size_t n) -> ssize_t {
    if (n > 10) return ::write(fd, d, 10);  // a short write, then the disk is full
    errno = ENOSPC;
    return -1;
  };
  app_.FileIO().SetSystemCalls(calls);
  cam_->pictures = {{"A.JPG", jpeg(1)}};
  app_.DeleteAfterDownload = true;
  auto e = catchError([&] { app_.DownloadAllPics("$(Dir)"); });
  EXPECT_EQ(e.number(), CFileIO::errWriting);
  // Compares just the start of the source, since what follows the last "!" depends on how the
  // system call's failure is reported.
  EXPECT_EQ(e.source().rfind("CApplication.DownloadAllPics!CApplication.DownloadPic!"
                             "CApplication.WritePic!CFileIO.WriteBytes!",
                             0),
            0u);
  // Neither the picture's file nor a half-written temporary may remain, and the camera keeps the
  // picture in spite of DeleteAfterDownload.
  EXPECT_TRUE(files().empty());
  EXPECT_EQ(cam_->pictures.size(), 1u);
  EXPECT_FALSE(app_.FileIO().IsOpen());
}

TEST_F(CApplicationTest, SnapInsRenameAndReplaceBytes) {
  // Starts like a little-endian TIFF file, so a type taken from these bytes would not be jpg. It
  // ends in FF D9 so that the JPEG end repair has nothing to add and the file can be compared byte
  // for byte.
  Bytes replacement{0x49, 0x49, 0x2A, 0};
  replacement.resize(30, 0);
  replacement.push_back(0xFF);
  replacement.push_back(0xD9);
  rec_.snapIn = [&](SnapInEvents e, std::span<Variant> a) {
    if (e == sieAfterDownloadPic) a[0].store(Variant(SafeArray::fromBytes(replacement)));
    // Snap-in names go through the same cleaning as camera names: "../renamed" becomes
    // ".._renamed", and the extension is added afterwards.
    if (e == sieBeforeFileSave) a[0].store(Variant(std::string("../renamed")));
  };
  cam_->pictures = {{"A.JPG", jpeg(7)}};
  app_.DownloadAllPics("$(Dir)");
  // The type still describes the camera's bytes; the name cannot leave the folder.
  EXPECT_EQ(files(), std::vector<std::string>{".._renamed.jpg"});
  EXPECT_EQ(readFile(dir_ + ".._renamed.jpg"), replacement);
}

// The run goes from the last picture to the first, because erasing picture 3 leaves the numbers of
// pictures 1 and 2 as they were.
TEST_F(CApplicationTest, DownloadAllGoesBackwardsStopsOnAbortAndRestoresTheMode) {
  cam_->captureMode = cmBuffer;
  cam_->pictures = {{"A.JPG", jpeg(1)}, {"B.JPG", jpeg(2)}, {"C.JPG", jpeg(3)}};
  app_.DeleteAfterDownload = true;
  rec_.snapIn = [this](SnapInEvents e, std::span<Variant>) {
    // The abort takes effect between pictures: C is already saved and is still erased, which
    // leaves two on the camera.
    if (e == sieAfterFileSave) app_.Abort(true);
  };
  app_.DownloadAllPics("$(Dir)");
  EXPECT_EQ(files(), std::vector<std::string>{"C.jpg"});
  EXPECT_EQ(cam_->pictures.size(), 2u);
  EXPECT_EQ(cam_->captureMode, cmBuffer);
  EXPECT_EQ(rec_.log[0], "BeforeDownloadPic 3/3 C");

  // An error mid-run ends it and still gives the camera its capture mode back.
  rec_.snapIn = nullptr;
  // Fails just the read of picture 1. The second run therefore saves and erases B as picture 2 and
  // then stops at A. That it gets so far also shows that the earlier abort does not carry over.
  cam_->failures["DownloadPic(1)"] = ErrorRecord(2200, "ScriptedCamera", "Lost.");
  auto e = catchError([&] { app_.DownloadAllPics("$(Dir)"); });
  EXPECT_EQ(e.number(), 2200);
  EXPECT_EQ(cam_->captureMode, cmBuffer);
  EXPECT_EQ(files(), (std::vector<std::string>{"B.jpg", "C.jpg"}));
  EXPECT_EQ(cam_->pictures.size(), 1u);  // the failed one stays

  // An empty camera is an error, not a run that ends well with no files.
  cam_->pictures.clear();
  e = catchError([&] { app_.DownloadAllPics("$(Dir)"); });
  EXPECT_EQ(e.number(), 1006);
  EXPECT_EQ(e.description(), "No pictures stored in camera.");
}

// Another program downloads from the same camera: a picture it took or erased, or was using,
// is passed over and the run goes on with the pictures still there. A failure the camera
// cannot explain so (it cannot say its count, or still holds every picture this run left
// there), and a failure of the file, end the run as before.
TEST_F(CApplicationTest, DownloadAllPassesOverPicturesAnotherProgramTook) {
  // These codes have the top bit set and do not fit a positive int32, hence the casts; the tests
  // compare them as negative numbers.
  const ErrorRecord busy(static_cast<std::int32_t>(0x8004001Eu), "YarvNV.YarvNVControl.1",
                         "Error: another program is using the camera");
  const ErrorRecord refused(static_cast<std::int32_t>(0x8004000Eu), "YarvNV.YarvNVControl.1",
                            "Error: YARV_NAK1_RESPONSE");
  struct Case {
    const char* name;
    // Before this run's step "FileName" of picture 4 (the second it fetches).
    std::function<void(ScriptedCamera&)> meanwhile;
    // In the sorted order that files() gives. E.jpg is in each case, because the trouble starts
    // after picture 5 has been saved and erased.
    std::vector<std::string> saved;
    std::size_t leftOnCamera;
    std::int32_t skipped;
    std::int32_t error;  // 0: the run ends well
  };
  // Each case starts with five pictures, and E is gone when its hook runs. In the first, the
  // camera shrinks from four pictures to two, so 4 and 3 are skipped and B and A are still saved.
  // When the other program was merely busy, D is skipped but stays, which leaves one. In the last
  // two the run ends with all four left and none counted as skipped: one cannot read the count,
  // the other finds no picture missing.
  const Case cases[] = {
      {"the other took the next two pictures",
       [](ScriptedCamera& c) { c.pictures.resize(2); }, {"A.jpg", "B.jpg", "E.jpg"}, 0, 2, 0},
      {"the other took every picture left", [](ScriptedCamera& c) { c.pictures.clear(); }, {"E.jpg"}, 0, 4, 0},
      {"the other was using the camera", [&](ScriptedCamera&) { throw busy; },
       {"A.jpg", "B.jpg", "C.jpg", "E.jpg"}, 1, 1, 0},
      {"busy, and the count cannot be read either",
       [&](ScriptedCamera& c) {
         c.failures["NumberOfPics"] = busy;
         throw busy;
       },
       {"E.jpg"}, 4, 0, busy.number()},
      {"a refusal while every picture is still there", [&](ScriptedCamera&) { throw refused; }, {"E.jpg"}, 4, 0,
       refused.number()},
  };
  // Gives the number of the error that ended the run, or 0, so that both outcomes can be compared
  // with a case's error field.
  const auto run = [&] {
    try {
      app_.DownloadAllPics("$(Dir)");
    } catch (const ErrorRecord& e) {
      return e.number();
    }
    return 0;
  };
  // Gives each case an empty folder, five pictures and no scripted failures. Without the empty
  // folder, files of the case before would end the run with 1011.
  const auto fill = [&] {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    cam_->pictures = {{"A.JPG", jpeg(1)}, {"B.JPG", jpeg(2)}, {"C.JPG", jpeg(3)}, {"D.JPG", jpeg(4)}, {"E.JPG", jpeg(5)}};
    cam_->failures.clear();
  };
  app_.DeleteAfterDownload = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fill();
    int names = 0;
    cam_->meanwhile = [&](const std::string& member) {
      // The run asks for one name per picture here, so the second FileName belongs to picture 4.
      // The counter keeps the hook from striking again at later pictures.
      if (member == "FileName" && ++names == 2) c.meanwhile(*cam_);
    };
    EXPECT_EQ(run(), c.error);
    cam_->meanwhile = nullptr;
    EXPECT_EQ(files(), c.saved);
    EXPECT_EQ(cam_->pictures.size(), c.leftOnCamera);
    EXPECT_EQ(app_.PicturesSkipped(), c.skipped);
    if (c.error == 0) {
      EXPECT_EQ(app_.PicturesDownloaded(), static_cast<std::int32_t>(c.saved.size()));
    }
  }

  // A file of the name already there ends the run even when pictures went meanwhile.
  fill();
  rec_.snapIn = [&](SnapInEvents e, std::span<Variant>) {
    // Acts just while picture 4 is being saved: picture 5 is erased by then, which leaves four.
    // The hook then removes C and D from the camera and plants a D.jpg in the folder.
    if (e != sieBeforeFileSave || cam_->pictures.size() != 4) return;
    cam_->pictures.resize(2);
    std::ofstream(dir_ + "D.jpg") << "old";
  };
  // The shrunken count alone would have made the run pass over the picture. The failure comes from
  // the file, though, so it ends the run and nothing counts as skipped.
  EXPECT_EQ(run(), 1011);
  rec_.snapIn = nullptr;
  EXPECT_EQ(files(), (std::vector<std::string>{"D.jpg", "E.jpg"}));
  EXPECT_EQ(app_.PicturesSkipped(), 0);
}

// A camera step that ends the run says which step failed, on which picture, and how many
// pictures the run left on the camera; a camera that cannot say its count then is answered
// with the run's own account. The error's number and its own text stay as they were.
TEST_F(CApplicationTest, ACameraStepThatEndsTheRunNamesTheStepAndThePicturesLeft) {
  const ErrorRecord late(static_cast<std::int32_t>(0x80040020u), "YarvNV.YarvNVControl.1",
                         "Error: a request to the camera failed: Pending failed: Connection timed out");
  struct Case {
    const char* failing;  // the member that fails at the run's second picture (4)
    bool countToo;        // the count cannot be read after it either
    const char* said;
  };
  // Four pictures are left because E was saved and erased before the failure. The failed picture
  // counts among them, also when it was the erasing that failed. Where the count cannot be read,
  // the run gives its own figure, 5 - 1 = 4.
  const Case cases[] = {
      {"FileName", false, "; the download stopped while reading the name of picture 4: 4 pictures are still on the camera"},
      {"DownloadPic(4)", false, "; the download stopped while reading picture 4: 4 pictures are still on the camera"},
      {"PicTakenElsewhere(4)", false,
       "; the download stopped while asking whether picture 4 is still this program's: 4 pictures are still on the "
       "camera"},
      {"DeletePic(4)", false, "; the download stopped while erasing picture 4: 4 pictures are still on the camera"},
      {"DownloadPic(4)", true,
       "; the download stopped while reading picture 4: the camera did not say how many pictures it holds (4 by "
       "this run's account)"},
  };
  app_.DeleteAfterDownload = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.failing) + (c.countToo ? ", count too" : ""));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    cam_->pictures = {{"A.JPG", jpeg(1)}, {"B.JPG", jpeg(2)}, {"C.JPG", jpeg(3)}, {"D.JPG", jpeg(4)}, {"E.JPG", jpeg(5)}};
    cam_->failures.clear();
    int seen = 0;
    cam_->meanwhile = [&](const std::string& member) {
      // The failures are set while the second picture's name is asked for, not earlier: the run
      // needs a working count at its start, and picture 5 has to go through first. The hook runs
      // before the step itself, so a failure set for FileName strikes this same call.
      if (member.rfind("FileName", 0) == 0 && ++seen == 2) {
        cam_->failures[c.failing] = late;
        if (c.countToo) cam_->failures["NumberOfPics"] = late;
      }
    };
    const ErrorRecord e = catchError([&] { app_.DownloadAllPics("$(Dir)"); });
    cam_->meanwhile = nullptr;
    EXPECT_EQ(e.number(), late.number());
    // The text about the step is appended, so the camera's own words still open the description.
    EXPECT_EQ(e.description(), late.description() + c.said);
    EXPECT_EQ(app_.PicturesSkipped(), 0);
  }
  cam_->failures.clear();
}

// Memory that runs out, or a failure that is no error record, ends the run as well, in a camera
// step or out of one: the error names memory (7, "Out of memory") or carries the failure's own
// words, and says where the run stopped and how many pictures are still on the camera. The
// picture saved before is in the folder, the one that failed and those below it are on the camera.
TEST_F(CApplicationTest, MemoryOrAForeignFailureEndsTheRunSayingWhereItStoppedAndWhatItLeft) {
  struct Fault {
    const char* what;
    std::function<void()> raise;
    std::int32_t number;
    std::string description;
  } faults[] = {
      {"memory", [] { throw std::bad_alloc(); }, 7, "Out of memory"},
      {"another exception", [] { throw std::runtime_error("the transfer was cut"); }, 440, "the transfer was cut"},
  };
  struct Where {
    const char* what;
    // Decides the wording: a failure in a camera step is reported by that step, "reading picture
    // 4", and one outside them by the more general "downloading picture 4".
    bool cameraStep;  // the picture's read fails; else the EXIF reader, outside the camera's steps
    const char* said;
  } wheres[] = {
      {"reading the picture", true, "; the download stopped while reading picture 4: 4 pictures are still on the camera"},
      {"reading its EXIF table", false,
       "; the download stopped while downloading picture 4: 4 pictures are still on the camera"},
  };
  app_.DeleteAfterDownload = true;
  for (const Fault& f : faults) {
    for (const Where& w : wheres) {
      SCOPED_TRACE(std::string(f.what) + ", " + w.what);
      fs::remove_all(dir_);
      fs::create_directories(dir_);
      cam_->pictures = {{"A.JPG", jpeg(1)}, {"B.JPG", jpeg(2)}, {"C.JPG", jpeg(3)}, {"D.JPG", jpeg(4)}, {"E.JPG", jpeg(5)}};
      cam_->failures.clear();
      cam_->meanwhile = [&](const std::string& member) {
        // Throws from inside the camera's call, so the exception passes through the same path as a
        // failing picture read.
        if (w.cameraStep && member == "DownloadPic(4)") f.raise();
      };
      int read = 0;
      app_.SetExifReader([&](const Bytes&) {
        // The reader is called once for each picture downloaded, so its second call belongs to
        // picture 4.
        if (!w.cameraStep && ++read == 2) f.raise();
        return exifTable_;
      });
      const ErrorRecord e = catchError([&] { app_.DownloadAllPics("$(Dir)"); });
      cam_->meanwhile = nullptr;
      // Puts the fixture's reader back, because the one above refers to variables that end with
      // this turn of the loop.
      app_.SetExifReader([this](const Bytes&) { return exifTable_; });
      EXPECT_EQ(e.number(), f.number);
      EXPECT_EQ(e.description(), f.description + w.said);
      const std::vector<std::string> saved = files();
      // An ASSERT, since the next line reads the first name. A second entry would be the failed
      // picture or its temporary.
      ASSERT_EQ(saved.size(), 1u) << "no temporary is left";
      EXPECT_EQ(readFile(dir_ + saved[0]), jpeg(5));
      ASSERT_EQ(cam_->pictures.size(), 4u);
      EXPECT_EQ(cam_->pictures.back().fileName, "D.JPG");
      EXPECT_EQ(app_.PicturesDownloaded(), 1);
    }
  }
}

// This program was held up after it had read a picture's bytes, so long that another program
// took the picture over, saved it and erased it. Asked just before the file takes its name, the
// module says so: the file is not written (no temporary is left), nothing is erased on its
// account, the picture counts as skipped and the run goes on with the pictures still there.
// The question is asked for every picture of the camera, and a question the module cannot
// answer ends the run with the file unwritten and the picture on the camera.
TEST_F(CApplicationTest, APictureAnotherProgramTookOverWhileThisOneSavedItIsNotWritten) {
  app_.DeleteAfterDownload = true;
  cam_->pictures = {{"A.JPG", jpeg(1)}, {"B.JPG", jpeg(2)}, {"C.JPG", jpeg(3)}, {"D.JPG", jpeg(4)}, {"E.JPG", jpeg(5)}};
  // Answers for picture 4 while four pictures are left, and removes it at index 3, since the
  // camera counts from 1. From then on the camera holds three, so the condition cannot be met
  // again.
  cam_->takenElsewhere = [&](std::int32_t n) {
    if (n != 4 || cam_->pictures.size() != 4) return false;
    cam_->pictures.erase(cam_->pictures.begin() + 3);
    return true;
  };
  cam_->log.clear();
  app_.DownloadAllPics("$(Dir)");
  EXPECT_EQ(files(), (std::vector<std::string>{"A.jpg", "B.jpg", "C.jpg", "E.jpg"}));
  EXPECT_TRUE(cam_->pictures.empty());
  EXPECT_EQ(app_.PicturesDownloaded(), 4);
  EXPECT_EQ(app_.PicturesSkipped(), 1);
  std::vector<std::string> asked;
  for (const std::string& step : cam_->log)
    if (step.rfind("PicTakenElsewhere", 0) == 0 || step.rfind("DeletePic", 0) == 0) asked.push_back(step);
  // For the other pictures the question comes directly before the erase. Picture 4 is asked about
  // but has no DeletePic: erasing by a number whose picture is gone could hit a different one.
  EXPECT_EQ(asked, (std::vector<std::string>{"PicTakenElsewhere(5)", "DeletePic(5)", "PicTakenElsewhere(4)",
                                             "PicTakenElsewhere(3)", "DeletePic(3)", "PicTakenElsewhere(2)",
                                             "DeletePic(2)", "PicTakenElsewhere(1)", "DeletePic(1)"}));

  // A module that cannot answer: the run ends, the file unwritten, the picture kept.
  fs::remove_all(dir_);
  fs::create_directories(dir_);
  cam_->pictures = {{"A.JPG", jpeg(1)}};
  const ErrorRecord gone(static_cast<std::int32_t>(0x80040002u), "YarvNV.YarvNVControl.1",
                         "Error: the camera stopped answering or was disconnected");
  // A failed question is not taken as a yes or a no: the run ends with the module's own error
  // number.
  cam_->failures["PicTakenElsewhere(1)"] = gone;
  const ErrorRecord e = catchError([&] { app_.DownloadAllPics("$(Dir)"); });
  EXPECT_EQ(e.number(), gone.number());
  EXPECT_TRUE(files().empty());
  EXPECT_EQ(cam_->pictures.size(), 1u);
}

TEST_F(CApplicationTest, JpegEndRepairAppliesToSavedJpegsOnly) {
  Bytes cut = jpeg(0x55);
  // The final FF is still there, so the repair has to add D9 alone; adding both bytes would give
  // FF FF D9.
  cut.pop_back();  // ... FF
  Bytes noEnd = jpeg(0x55);
  // Both closing bytes are gone and the data ends in the fill, so FF D9 is appended: 38 bytes
  // become 40.
  noEnd.resize(noEnd.size() - 2);
  cam_->pictures = {{"CUT.JPG", cut}, {"NOEND.JPG", noEnd}};
  app_.DownloadAllPics("$(Dir)");
  EXPECT_EQ(readFile(dir_ + "CUT.jpg"), jpeg(0x55));
  Bytes fixed = noEnd;
  fixed.push_back(0xFF);
  fixed.push_back(0xD9);
  EXPECT_EQ(readFile(dir_ + "NOEND.jpg"), fixed);
}

// Builds a table like the one the EXIF reader returns, from rows given as value, tag and raw
// value. The first index is the column, 0 to 4, and the second the row, so three rows give the
// bounds 0 to 2.
Variant exifRow(std::vector<std::array<Variant, 3>> rows) {
  // Columns 1 (value), 2 (tag), 4 (raw value); 0 and 3 unused here.
  SafeArray t = SafeArray::twoDim(VT_VARIANT, 0, 4, 0, static_cast<std::int32_t>(rows.size()) - 1);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    t.put(1, static_cast<std::int32_t>(r), rows[r][0]);
    t.put(2, static_cast<std::int32_t>(r), rows[r][1]);
    t.put(4, static_cast<std::int32_t>(r), rows[r][2]);
  }
  return Variant(t);
}

// An EXIF fraction as the table holds it: an array of numerator and denominator, not yet divided.
Variant rational(std::int32_t n, std::int32_t d) {
  return Variant(SafeArray::of(VT_I4, {Variant(n), Variant(d)}));
}

// The placeholders "m", "a" and "s" show whether a text was set at all, because a setting that is
// missing or unknown leaves the caller's string alone.
TEST_F(CApplicationTest, ExposureTextsFromTheExifTable) {
  std::string mode = "m", aperture = "a", shutter = "s";
  app_.GetExifExposureSettings(mode, aperture, shutter);
  EXPECT_EQ(mode + aperture + shutter, "mas");  // no table: unchanged

  // 28/10 gives "2.8" and 8/1 gives "8". The 5/2 second exposure is shown as seconds, 2.5", while
  // 3/10 is shown as one over its inverse, 10/3, with 15 digits. Programs 1, 2 and 3 have short
  // texts of their own; for program 7 the table's own text is used.
  struct Case {
    Variant exposure, fnumber;
    std::int32_t program;
    const char *mode, *aperture, *shutter;
  } cases[] = {
      {rational(1, 250), rational(28, 10), 3, "AP", "2.8", "1/250"},
      {rational(5, 2), rational(8, 1), 1, "MAN", "8", "2.5\""},
      {rational(3, 10), rational(56, 10), 7, "7-Portrait mode", "5.6", "1/3.33333333333333"},
      {rational(0, 0), rational(0, 0), 2, "AUTO", "a", "s"},  // unknown values are passed over
  };
  for (auto& c : cases) {
    cam_->pictures = {{"X.JPG", jpeg(1)}};
    exifTable_ = exifRow({{c.exposure, Variant(33434), Variant(0)},
                          {c.fnumber, Variant(33437), Variant(0)},
                          {Variant(std::string("7-Portrait mode")), Variant(34850), Variant(c.program)}});
    // The download is what makes the application read the new table. Its file is removed straight
    // after, or the next case would end with the error for an existing file.
    app_.DownloadAllPics("$(Dir)");
    fs::remove(dir_ + "X.jpg");
    mode = "m", aperture = "a", shutter = "s";
    app_.GetExifExposureSettings(mode, aperture, shutter);
    EXPECT_EQ(mode, c.mode);
    EXPECT_EQ(aperture, c.aperture);
    EXPECT_EQ(shutter, c.shutter);
  }

  // 0/0 counts as unknown, but 1/0 is really divided. The error 11 comes when the settings are
  // asked for; the download before it goes through.
  exifTable_ = exifRow({{rational(1, 0), Variant(33434), Variant(0)}});
  cam_->pictures = {{"X.JPG", jpeg(1)}};
  app_.DownloadAllPics("$(Dir)");
  auto e = catchError([&] { app_.GetExifExposureSettings(mode, aperture, shutter); });
  EXPECT_EQ(e.number(), 11);
  EXPECT_EQ(e.source().rfind("CApplication.GetExifExposureSettings!", 0), 0u);
}

TEST_F(CApplicationTest, SettingsPassThroughWithTheirSources) {
  cam_->failures["Bias(Get)"] = ErrorRecord(2300, "Module.Bias", "Refused.");
  auto e = catchError([&] { app_.Bias(); });
  EXPECT_EQ(e.source(), "CApplication.Bias(Get)!Module.Bias");
  EXPECT_EQ(e.description(), "Refused.");
  cam_->failures["CameraTimeoutLCD(Set)"] = ErrorRecord(2301, "Module", "No.");
  e = catchError([&] { app_.CameraTimeoutLCD(5); });
  // The member is CameraTimeoutLCD, yet it reports itself as TimeoutLCD; the test pins the text as
  // callers see it.
  EXPECT_EQ(e.source(), "CApplication.TimeoutLCD(Set)!Module");
  cam_->failures["CaptureMode(Set)"] = ErrorRecord(2302, "Module", "No.");
  e = catchError([&] { app_.CaptureMode(cmBurst); });
  // CaptureMode adds no name of its own, so the module's source arrives unchanged.
  EXPECT_EQ(e.source(), "Module");

  // Halves are rounded to the nearest even number: 2.5 goes down to 2, 3.5 up to 4, and -0.5 to 0.
  // Reading the setting back gives the rounded value, not the one passed in.
  for (auto [in, out] : {std::pair{2.5, 2}, {3.5, 4}, {-0.5, 0}}) {
    app_.WhiteBalance(in);
    EXPECT_EQ(cam_->whiteBalance, out);
    EXPECT_EQ(app_.WhiteBalance(), static_cast<double>(out));
  }
  // 3e10 is beyond the largest int32, 2147483647, so the conversion raises error 6 instead of
  // wrapping.
  EXPECT_EQ(catchError([&] { app_.WhiteBalance(3e10); }).number(), 6);

  std::int32_t zoom = 7;
  // The camera settles on 5 rather than 7. The caller's variable keeps its 7, and the adjusted
  // value is seen only by reading Zoom again.
  app_.Zoom(zoom);
  EXPECT_EQ(zoom, 7);
  EXPECT_EQ(app_.Zoom(), 5);

  app_.oFWK = nullptr;
  // Without a module the status is answered with 8, while BatteryStatus below raises an error.
  EXPECT_EQ(app_.CameraStatus(), 8);
  e = catchError([&] { app_.BatteryStatus(); });
  EXPECT_EQ(e.source().rfind("CApplication.BatteryStatus(Get)!", 0), 0u);
}

TEST_F(CApplicationTest, FileNumberEventMayChangeTheNumber) {
  struct Bump : Recorder {
    // Changes the number through the reference: one step and one event give 1 + 1 + 100 = 102.
    void FileNumberChanged(std::int32_t& n) override { n += 100; }
  } bump;
  app_.SetEventSink(&bump);
  app_.NextFileNumber(1);
  EXPECT_EQ(app_.NextFileNumber(), 102);
  // The largest int32 has no successor, so the next number is error 6 and not a negative value.
  app_.NextFileNumber(2147483647);
  EXPECT_EQ(catchError([&] { app_.NextFileNumber(); }).number(), 6);
}

TEST_F(CApplicationTest, EveryModuleMemberNamesItselfInTheSource) {
  app_.oFWK = nullptr;
  // A call without an argument is the Get of a member and one with an argument its Set, and the
  // two have different names in the source. The calls are stored here and run in the loop below,
  // one at a time. The "!" at the end of each text makes the whole name match, not just its
  // beginning.
  const std::vector<std::pair<std::string, std::function<void()>>> cases = {
      {"CApplication.BurstMaxPics(Get)!", [&] { app_.BurstMaxPics(); }},
      {"CApplication.BurstMaxPics(Set)!", [&] { app_.BurstMaxPics(3); }},
      {"CApplication.CameraNumber(Get)!", [&] { app_.CameraNumber(); }},
      {"CApplication.CameraNumber(Set)!", [&] { app_.CameraNumber(1); }},
      {"CApplication.CameraID(Get)!", [&] { app_.CameraID(); }},
      {"CApplication.CameraID(Set)!", [&] { app_.CameraID("X"); }},
      {"CApplication.CameraTime(Get)!", [&] { app_.CameraTime(); }},
      {"CApplication.CameraTime(Set)!", [&] { app_.CameraTime(Date{45000.5}); }},
      {"CApplication.CameraTimeout(Set)!", [&] { app_.CameraTimeout(30); }},
      {"CApplication.CameraTimeoutHost(Get)!", [&] { app_.CameraTimeoutHost(); }},
      {"CApplication.CameraTypeName(Get)!", [&] { app_.CameraTypeName(); }},
      {"CApplication.FlashMode(Set)!", [&] { app_.FlashMode(1); }},
      {"CApplication.FocalLength(Set)!", [&] { app_.FocalLength(35); }},
      {"CApplication.FocusMode(Get)!", [&] { app_.FocusMode(); }},
      {"CApplication.ISO(Set)!", [&] { app_.ISO(2); }},
      {"CApplication.LCDBrightness(Get)!", [&] { app_.LCDBrightness(); }},
      {"CApplication.LCDState(Set)!", [&] { app_.LCDState(lcdOff); }},
      {"CApplication.MeteringMode(Get)!", [&] { app_.MeteringMode(); }},
      {"CApplication.RemainingPics(Get)!", [&] { app_.RemainingPics(); }},
      {"CApplication.ZoomMin(Get)!", [&] { app_.ZoomMin(); }},
      {"CApplication.ZoomMax(Get)!", [&] { app_.ZoomMax(); }},
      {"CApplication.GetExposureProps!", [&] {
         std::int32_t m = 0;
         double a = 0, s = 0;
         app_.GetExposureProps(m, a, s);
       }},
      {"CApplication.GetPicProps!", [&] {
         std::int32_t m = 0;
         double a = 0, s = 0;
         app_.GetPicProps(1, m, a, s);
       }},
      {"CApplication.EnumerateCameras!", [&] { app_.EnumerateCameras(); }},
  };
  for (const auto& [source, call] : cases) {
    SCOPED_TRACE(source);
    ErrorRecord e = catchError(call);
    EXPECT_EQ(e.number(), 91);  // no module: object not set
    EXPECT_EQ(e.source().rfind(source, 0), 0u) << e.source();
  }
  // These two have no handler of their own: the error comes as it was raised.
  EXPECT_EQ(catchError([&] { app_.ExternalFlashMode(1); }).source().find("CApplication."),
            std::string::npos);
  EXPECT_EQ(catchError([&] { app_.CaptureMode(); }).source().find("CApplication."),
            std::string::npos);
}

// The camera's values must arrive in the caller's variables through every layer. They are passed
// on and not calculated, so the doubles can be compared exactly.
TEST_F(CApplicationTest, ExposureMembersReachTheModuleByReference) {
  std::int32_t mode = 0;
  double aperture = 0, shutter = 0;
  app_.GetExposureProps(mode, aperture, shutter);
  EXPECT_EQ(mode, 2);
  EXPECT_EQ(aperture, 2.8);
  EXPECT_EQ(shutter, 0.008);

  // Other values than the ones just read, so the camera's log proves that the caller's variables
  // were sent.
  mode = 1, aperture = 5.6, shutter = 0.01;
  app_.SetExposureProps(mode, aperture, shutter);
  EXPECT_EQ(cam_->log.back(), "SetExposureProps=1,5.6,0.01");

  app_.GetPicProps(3, mode, aperture, shutter);
  EXPECT_EQ(cam_->log.back(), "GetPicProps(3)");
  EXPECT_EQ(mode, 4);
  EXPECT_EQ(aperture, 8);
  EXPECT_EQ(shutter, 0.002);

  std::string m, a, s;
  shutter = 0.5;
  app_.TranslateExposureSettings(3, 4, shutter, m, a, s);
  EXPECT_EQ(m, "mode 3");
  EXPECT_EQ(a, "f/4");
  EXPECT_EQ(s, "0.5 s");

  cam_->failures["SetExposureProps"] = ErrorRecord(2300, "Module.SetExposureProps", "Refused.");
  ErrorRecord e = catchError([&] { app_.SetExposureProps(mode, aperture, shutter); });
  EXPECT_EQ(e.source(), "CApplication.SetExposureProps!Module.SetExposureProps");
  EXPECT_EQ(e.description(), "Refused.");

  // FocalLength, like Zoom, keeps the module's adjustment inside the module.
  cam_->failures.clear();
  std::int32_t focal = 50;
  app_.FocalLength(focal);
  EXPECT_EQ(app_.FocalLength(), 50);
}

// Uses an error object and an application of its own, so the log holds just these two errors. The
// application gets no camera, which makes Bias fail with 91, and the empty arguments make
// ChangeCameraModel fail with 1010.
TEST_F(CApplicationTest, ReRaisedErrorsAreLoggedByTheHostsErrorObject) {
  CUserErr err;
  err.Init(programFile());
  std::string log = dir_ + "errors.log";
  ASSERT_EQ(err.OpenLog(log), 0);
  err.setLogErrors(true);
  CApplication app(err);
  app.SetPathExpander([this](const std::string&) { return dir_; });
  EXPECT_EQ(catchError([&] { app.Bias(); }).number(), 91);
  EXPECT_EQ(catchError([&] { app.ChangeCameraModel("", "", ""); }).number(), 1010);
  // Closed before the file is read, so that what was logged is on disk.
  err.CloseLog();
  std::ifstream in(log);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // The opening quote is part of the search: the source has to begin with the application's
  // member, not merely contain it.
  EXPECT_NE(text.find("\"CApplication.Bias(Get)!"), std::string::npos) << text;
  EXPECT_NE(text.find("1010,\"Invalid parameter passed to routine.\""), std::string::npos) << text;
}

TEST_F(CApplicationTest, PreviewsGoIntoAFolderOnlyThisUserCanEnter) {
  std::string shared = dir_ + "shared/";
  fs::create_directory(shared);
  // Open to everyone with the sticky bit set, as a system's shared temporary folder usually is. In
  // such a place the preview goes into a subfolder named after the user's id.
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
  app_.WorkDir = shared;
  cam_->preview.bytes = jpeg(0x22, 30);
  std::int32_t size = 0, used = 0;
  std::string path = app_.GetPreviewPic(size, true, false, used);
  std::string own = shared + "framewick-" + std::to_string(::getuid()) + "/";
  EXPECT_EQ(path.rfind(own + "preview-", 0), 0u) << path;
  // The mask keeps the nine permission bits and drops special ones such as the sticky bit; what is
  // left must be full access for the owner and none for others.
  EXPECT_EQ(fs::status(own).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(readFile(path), jpeg(0x22, 30));

  // A link planted in its place is refused before the camera is asked for anything.
  fs::remove_all(own);
  // The slash at the end is cut off, because the link has to be created under the bare name. The
  // link leads to dir_, which belongs to this user and is closed to others, so the refusal is due
  // to the link itself and not to its target.
  fs::create_directory_symlink(dir_, own.substr(0, own.size() - 1));
  cam_->log.clear();
  // Asks for the big preview, which takes a real picture. The empty camera log and picture list
  // below show that the folder was checked before that happened.
  size = 1;
  ErrorRecord e = catchError([&] { app_.GetPreviewPic(size, true, true, used); });
  EXPECT_EQ(e.number(), 75);
  EXPECT_EQ(e.source().rfind("CApplication.GetPreviewPic!", 0), 0u);
  EXPECT_TRUE(cam_->log.empty());
  EXPECT_TRUE(cam_->pictures.empty());
}

TEST_F(CApplicationTest, FolderSettingsMayEndWithABackslash) {
  fs::create_directory(dir_ + "sub");
  // Expands to dir_ followed by "sub\". The backslash at the end has to count as a folder
  // separator, or the name would become part of the file name instead of a path into sub.
  app_.DownloadTargetDir = "$(Dir)sub\\";
  app_.DownloadAfterCapture = true;
  cam_->nextCapture = jpeg(0x12);
  EXPECT_EQ(app_.CapturePic(0), dir_ + "sub/P1001.jpg");
  EXPECT_EQ(readFile(dir_ + "sub/P1001.jpg"), jpeg(0x12));
}

}  // namespace
