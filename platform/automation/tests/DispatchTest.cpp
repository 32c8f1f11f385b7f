// Late binding through member tables: names, argument conversion, by-reference results,
// optional arguments, errors and their source chain.

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

#include "automation/DispatchBinding.h"
#include "automation/DispatchObject.h"
#include "automation/DispatchTable.h"
#include "automation/LateBinding.h"
#include "automation/SafeArray.h"

namespace zel {
namespace {

using B = DispatchBinding;

// Runs f and turns the ErrorRecord it throws into its number. 0 means that nothing was thrown, so
// a test expecting an error fails on it; exceptions of other types pass through to GoogleTest.
int errorNumber(auto&& f) {
  try {
    f();
  } catch (const ErrorRecord& e) {
    return e.number();
  }
  return 0;
}

// A combo box as camera modules fill it: Clear, AddItem, NewIndex, ItemData(index).
class FakeCombo : public DispatchObject {
 public:
  std::vector<std::pair<std::string, int>> items;
  // Index of the item added last, -1 before the first one. AddItem sets it, and a caller reads it
  // straight afterwards to find the row whose ItemData it wants to set.
  int newIndex = -1;

  void Clear() { items.clear(); }
  void AddItem(const std::string& text) {
    items.emplace_back(text, 0);
    newIndex = static_cast<int>(items.size()) - 1;
  }
  int getNewIndex() const { return newIndex; }
  // A negative index becomes a huge unsigned one, so at() throws for it as for one past the end.
  // That is a standard exception, not an ErrorRecord like the one letItemData throws.
  int getItemData(int index) const { return items.at(static_cast<std::size_t>(index)).second; }
  void letItemData(int index, int value) {
    // The range is tested while index is still signed; operator[] below makes no check of its own.
    if (index < 0 || index >= static_cast<int>(items.size())) throw ErrorRecord(381, "ComboBox", "Invalid property array index");
    items[static_cast<std::size_t>(index)].second = value;
  }

 protected:
  const DispatchTable& dispatchTable() const override {
    // ItemData has two rows under one id, and the kind of call picks between them. The Let row
    // names just the index; the assigned value is the last parameter of letItemData.
    static const DispatchTable table("ComboBox", {
        B::method<&FakeCombo::Clear>("Clear", 1),
        B::method<&FakeCombo::AddItem>("AddItem", 2, {"Item"}),
        B::get<&FakeCombo::getNewIndex>("NewIndex", 3),
        B::get<&FakeCombo::getItemData>("ItemData", 4, {"Index"}),
        B::let<&FakeCombo::letItemData>("ItemData", 4, {"Index"}),
    });
    return table;
  }
};

// An unscoped enum travels as a Long: LCDState accepts a 16-bit 1 and reads back as VT_I4.
enum LCDMode { lcdOff = 0, lcdMonitor = 1 };

const Guid kCameraInterface = Guid::parse("{05AA353D-115A-4585-8830-BDA671EAFE23}");
const Guid kCameraInterfaceV1 = Guid::parse("{0949B077-B11A-4A2E-879F-AC2CC1527A94}");

// A camera module shaped like the camera contract (a few of its members).
class FakeCamera : public DispatchObject {
 public:
  int captured = 0;
  // Arguments as they arrived, recorded by both CheckForCamera and StartTimelapse. Each call
  // replaces the list, so a test must look at it before making the next call.
  std::vector<int> checkArgs;
  Variant lastResolution;
  bool lastUseCapture = true;
  LCDMode lcd = lcdOff;
  int zoom = 0;
  std::string cameraId = "CAM-1";

  int getBias() const { return 100; }
  // Fails with a number and a source of its own, which the tests expect to reach the caller
  // unchanged.
  void letBias(int) { throw ErrorRecord(2100, "CCamera.Bias(Set)!", "Not supported by this camera"); }
  std::string getCameraID() const { return cameraId; }
  void letCameraID(const std::string& id) { cameraId = id; }
  // Returns a plain double; the VT_DATE given in its table row is what makes the caller receive a
  // date.
  double getCameraTime() const { return 38416.5; }
  LCDMode getLCDState() const { return lcd; }
  void letLCDState(LCDMode m) { lcd = m; }
  int getZoom() const { return zoom; }
  // Takes its value by reference although it just reads it, so a property let with a by-reference
  // parameter is covered as well.
  void letZoom(int& value) { zoom = value; }

  int CapturePic(int nResolution) {
    captured = nResolution;
    return 7;
  }
  bool CheckForCamera(int nPort, int nSpeed) {
    checkArgs = {nPort, nSpeed};
    return nPort == 1;
  }
  int GetPreviewPic(bool fUseCapture, Variant& nResolution) {
    lastUseCapture = fUseCapture;
    // Copied before the next line can overwrite the argument, so tests can check the type and
    // value that arrived.
    lastResolution = nResolution;
    // The assignment replaces the whole Variant: a 16-bit -1 coming in goes out as the Long 3.
    // When fUseCapture is false the argument is neither converted nor changed.
    if (fUseCapture && nResolution.toI4() == -1) nResolution = 3;  // the module's default
    return fUseCapture ? 8 : 0;
  }
  void GetExposureProps(int& nMode, double& nAperture, double& nShutter) {
    nMode = 3;
    nAperture = 2.8;
    nShutter = 0.00125;
  }
  // Returns a Variant because the result has two shapes: Empty for picture 99, otherwise four
  // bytes of which the last is the picture number.
  Variant DownloadPic(int nPicNumber) {
    if (nPicNumber == 99) return Variant();  // a picture of size 0
    return SafeArray::fromBytes({0xFF, 0xD8, 0xFF, static_cast<std::uint8_t>(nPicNumber)});
  }
  Variant EnumerateCameras() {
    // Bounds are given as pairs, 0 to 2 and 0 to 0: the first dimension is the field and the
    // second the camera, so this list has three fields for one camera.
    SafeArray list = SafeArray::twoDim(VT_VARIANT, 0, 2, 0, 0);
    list.put(0, 0, 0);
    list.put(1, 0, "USB camera");
    list.put(2, 0, cameraId);
    return list;
  }
  std::string getFileName(int nPicNum) const { return "PIC" + std::to_string(nPicNum) + ".JPG"; }
  // Fills an object it knows only as IDispatch, with every step a late-bound call by name. Clear
  // must come first, or entries from an earlier fill would remain.
  void LoadComboWithApertures(ComPtr<IDispatch>& cmb) {
    LateBinding::call(cmb, "Clear");
    for (int f : {28, 40, 56}) {
      // The aperture is kept in tenths so that integer arithmetic gives the text: 28 / 10 is 2 and
      // 28 % 10 is 8, hence "f/2.8".
      LateBinding::call(cmb, "AddItem", {"f/" + std::to_string(f / 10) + "." + std::to_string(f % 10)});
      // The value comes before the index list. NewIndex has to be read after AddItem, because it
      // then names the row just added.
      LateBinding::let(cmb, "ItemData", f, {LateBinding::get(cmb, "NewIndex")});
    }
  }
  // Changes the first byte in place, so the array must hold at least one byte.
  void AfterDownloadPic(SafeArray& baPic) { baPic.bytes()[0] = 0x00; }
  void BeforeFileSave(std::string& sFilename) { sFilename = "renamed_" + sFilename; }
  void WriteThenFail(int& nOut) {
    // Written before the throw on purpose: the caller must receive 41 even though the call fails.
    nOut = 41;
    throw ErrorRecord(1011, "", "File 'a.jpg' already exists.");
  }
  void Crash() { throw std::runtime_error("vector index out of range"); }
  // 100000 fits a Long but not a 16-bit integer, so the failure appears when the value is written
  // back to a caller's short.
  void Grow(int& n) { n = 100000; }
  Variant Echo(const Variant& v, const Variant& vOptional) {
    return vOptional.isMissing() ? Variant("missing") : v;
  }
  void StartTimelapse(int& nIntervalMilliseconds, double& nStartTime, double& nStopTime) {
    // The dates are cut to whole days so that all three arguments fit one list of integers.
    checkArgs = {nIntervalMilliseconds, static_cast<int>(nStartTime), static_cast<int>(nStopTime)};
  }

 protected:
  const DispatchTable& dispatchTable() const override {
    // Parameter and return types are deduced from the member functions; as() and the trailing
    // VT_DATE override them where C++ cannot tell a date from a double or a byte array from
    // another array. Get and Let rows of one property share an id. The two Guids at the end are
    // the interfaces that QueryInterface answers for besides the basic ones. Being static, the
    // table is shared by all objects of the class.
    static const DispatchTable table(
        "FakeCamera",
        {
            B::get<&FakeCamera::getBias>("Bias", 0x68030019),
            B::let<&FakeCamera::letBias>("Bias", 0x68030019),
            B::get<&FakeCamera::getCameraID>("CameraID", 0x68030017),
            B::let<&FakeCamera::letCameraID>("CameraID", 0x68030017),
            B::get<&FakeCamera::getCameraTime>("CameraTime", 0x68030013, {}, VT_DATE),
            B::method<&FakeCamera::CapturePic>("CapturePic", 0x6003001A, {"nResolution"}),
            B::method<&FakeCamera::CheckForCamera>("CheckForCamera", 0x6003001B,
                                                   {opt("nPort", -1), opt("nSpeed", -1)}),
            B::method<&FakeCamera::DownloadPic>("DownloadPic", 0x6003001D, {"nPicNumber"}),
            B::method<&FakeCamera::EnumerateCameras>("EnumerateCameras", 0x6003001E),
            B::get<&FakeCamera::getFileName>("FileName", 0x6803000C, {"nPicNum"}),
            B::method<&FakeCamera::GetExposureProps>("GetExposureProps", 0x6003001F,
                                                     {"nMode", "nAperture", "nShutter"}),
            B::method<&FakeCamera::GetPreviewPic>(
                "GetPreviewPic", 0x60030021,
                {opt("fUseCapture", false), opt("nResolution", short{-1})}),
            B::get<&FakeCamera::getLCDState>("LCDState", 0x68030006),
            B::let<&FakeCamera::letLCDState>("LCDState", 0x68030006),
            B::method<&FakeCamera::LoadComboWithApertures>("LoadComboWithApertures", 0x60030022, {"cmb"}),
            B::get<&FakeCamera::getZoom>("Zoom", 0x68030000),
            B::let<&FakeCamera::letZoom>("Zoom", 0x68030000),
            B::method<&FakeCamera::AfterDownloadPic>("AfterDownloadPic", 0x60030005,
                                                     {ParamSpec("baPic").as(VT_BYTE_ARRAY)}),
            B::method<&FakeCamera::BeforeFileSave>("BeforeFileSave", 0x60030008, {"sFilename"}),
            B::method<&FakeCamera::WriteThenFail>("WriteThenFail", 0x60030100, {"nOut"}),
            B::method<&FakeCamera::Crash>("Crash", 0x60030101),
            B::method<&FakeCamera::Grow>("Grow", 0x60030103, {"n"}),
            B::method<&FakeCamera::Echo>("Echo", 0x60030102, {"v", opt("vOptional")}),
            B::method<&FakeCamera::StartTimelapse>(
                "StartTimelapse", 0x60030006,
                {opt("nIntervalMilliseconds", -1), opt("nStartTime").as(VT_DATE),
                 opt("nStopTime").as(VT_DATE)}),
        },
        {kCameraInterface, kCameraInterfaceV1});
    return table;
  }
};

class Dispatch : public ::testing::Test {
 protected:
  ComPtr<FakeCamera> camera = makeObject<FakeCamera>();
  IDispatch* object() { return camera.get(); }

  // Goes through Invoke directly, where LateBinding would throw, so a test can look at the HRESULT
  // and at the index of the argument that failed. An unknown name is reported as a failure here,
  // and the call then goes on with id 0.
  HRESULT invoke(std::string_view name, DispatchKind kind, std::vector<Variant>& args,
                 Variant* result = nullptr, ErrorRecord* error = nullptr,
                 std::uint32_t* argError = nullptr) {
    DispId id = 0;
    EXPECT_EQ(camera->GetIDsOfNames(name, &id), S_OK) << name;
    return camera->Invoke(id, kind, args, result, error, argError);
  }
};

TEST_F(Dispatch, NamesAreFoundWithoutRegardToCase) {
  DispId id = 0;
  EXPECT_EQ(camera->GetIDsOfNames("capturepic", &id), S_OK);
  EXPECT_EQ(id, 0x6003001A);
  EXPECT_EQ(camera->GetIDsOfNames("CAMERAID", &id), S_OK);
  EXPECT_EQ(id, 0x68030017);
  EXPECT_EQ(camera->GetIDsOfNames("NoSuchMember", &id), DISP_E_UNKNOWNNAME);
  // The lookup itself returns a code; LateBinding turns that code into runtime error 438.
  EXPECT_EQ(errorNumber([&] { LateBinding::call(camera, "NoSuchMember"); }), 438);
  EXPECT_EQ(LateBinding::call(camera, "capturePIC", {5}).toI4(), 7);
  EXPECT_EQ(camera->captured, 5);
}

TEST_F(Dispatch, ArgumentsAreConvertedToTheDeclaredTypes) {
  // The text "12" becomes the Long 12 before CapturePic runs, and the result is the method's own
  // 7, typed by its declared return type.
  EXPECT_EQ(LateBinding::call(camera, "CapturePic", {"12"}).vt(), VT_I4);
  EXPECT_EQ(camera->captured, 12);
  LateBinding::call(camera, "CapturePic", {2.5});  // half to even
  EXPECT_EQ(camera->captured, 2);
  LateBinding::let(camera, "CameraID", 42);
  EXPECT_EQ(camera->cameraId, "42");
  LateBinding::let(camera, "LCDState", short{1});
  EXPECT_EQ(camera->lcd, lcdMonitor);
  EXPECT_EQ(LateBinding::get(camera, "LCDState").vt(), VT_I4);
  const Variant t = LateBinding::get(camera, "CameraTime");
  EXPECT_EQ(t.vt(), VT_DATE);
  EXPECT_EQ(t.toString(), "03/05/2005 12:00:00");
  EXPECT_EQ(LateBinding::get(camera, "FileName", {3}).toString(), "PIC3.JPG");
}

TEST_F(Dispatch, WrongArgumentTypeIsTypeMismatchNotACrash) {
  std::vector<Variant> args{"abc"};
  // A starting value that is no valid index here, so the 0 checked below proves that Invoke filled
  // it in.
  std::uint32_t argError = 99;
  EXPECT_EQ(invoke("CapturePic", DispatchKind::Method, args, nullptr, nullptr, &argError),
            DISP_E_TYPEMISMATCH);
  EXPECT_EQ(argError, 0u);
  EXPECT_EQ(camera->captured, 0);  // the implementation was not reached

  // 3e10 is a number but lies above 2147483647, so the code is overflow and not type mismatch.
  std::vector<Variant> tooBig{3e10};
  EXPECT_EQ(invoke("CapturePic", DispatchKind::Method, tooBig), DISP_E_OVERFLOW);

  // Each call is wrapped in a function so that it runs inside errorNumber, not while the list is
  // being built.
  struct Bad {
    const char* what;
    std::function<void()> call;
    int number;
  };
  // Null passed for a Long gives 13 here, although converting Null directly gives 94. An argument
  // left out and one passed as missing both give 449, and one too many gives 450. CameraTime has
  // just a Get row, so assigning it gives 438, as for a member that does not exist.
  const std::vector<Bad> cases{
      {"text for a Long", [&] { LateBinding::call(camera, "CapturePic", {"abc"}); }, 13},
      {"array for a Long", [&] { LateBinding::call(camera, "CapturePic", {SafeArray::fromBytes({1})}); }, 13},
      {"object for a Long", [&] { LateBinding::call(camera, "CapturePic", {Variant::fromDispatch(nullptr)}); }, 13},
      {"Null for a Long", [&] { LateBinding::call(camera, "CapturePic", {Variant::null()}); }, 13},
      {"overflow", [&] { LateBinding::call(camera, "CapturePic", {3e10}); }, 6},
      {"number for an object", [&] { LateBinding::call(camera, "LoadComboWithApertures", {5}); }, 13},
      {"Long for a byte array", [&] { LateBinding::call(camera, "AfterDownloadPic", {5}); }, 13},
      {"required argument left out", [&] { LateBinding::call(camera, "CapturePic"); }, 449},
      {"required argument missing", [&] { LateBinding::call(camera, "CapturePic", {Variant::missing()}); }, 449},
      {"too many arguments", [&] { LateBinding::call(camera, "CapturePic", {1, 2}); }, 450},
      {"assigning a read-only property", [&] { LateBinding::let(camera, "CameraTime", 1.0); }, 438},
      {"calling Nothing", [&] { LateBinding::call(static_cast<IDispatch*>(nullptr), "CapturePic"); }, 91},
  };
  for (const Bad& c : cases) EXPECT_EQ(errorNumber(c.call), c.number) << c.what;
}

TEST_F(Dispatch, ByReferenceResultsReachTheCaller) {
  // Typed storage of the caller.
  int mode = 0;
  double aperture = 0, shutter = 0;
  LateBinding::call(camera, "GetExposureProps",
                    {Variant::byRef(&mode), Variant::byRef(&aperture), Variant::byRef(&shutter)});
  EXPECT_EQ(mode, 3);
  EXPECT_EQ(aperture, 2.8);
  EXPECT_EQ(shutter, 0.00125);

  // Variants of the caller (as a late-bound caller passes its variables): they take the
  // declared types.
  Variant vMode, vAperture, vShutter;
  // The three Variants start Empty, which converts to 0 on the way in; on the way back they become
  // a Long and two doubles.
  LateBinding::call(camera, "GetExposureProps",
                    {Variant::byRef(&vMode), Variant::byRef(&vAperture), Variant::byRef(&vShutter)});
  EXPECT_EQ(vMode.vt(), VT_I4);
  EXPECT_EQ(vMode.toI4(), 3);
  EXPECT_EQ(vAperture.vt(), VT_R8);

  // Storage of another type: converted on the way back.
  short shortMode = 0;
  std::string textAperture = "0";
  // Conversion runs both ways: the text "0" enters as the double 0, and the 2.8 that comes back is
  // stored as the text "2.8".
  LateBinding::call(camera, "GetExposureProps",
                    {Variant::byRef(&shortMode), Variant::byRef(&textAperture), Variant::byRef(&shutter)});
  EXPECT_EQ(shortMode, 3);
  EXPECT_EQ(textAperture, "2.8");

  // By value: the callee's writes stay with the callee.
  Variant byValue = 1;
  LateBinding::call(camera, "GetExposureProps", {byValue, 0.0, 0.0});
  EXPECT_EQ(byValue.toI4(), 1);

  // A Variant parameter by reference works on the caller's Variant itself.
  Variant resolution = short{-1};
  // The type changes along with the value, from the 16-bit -1 to the Long 3, because a Variant
  // pointee takes what is stored as it is.
  EXPECT_EQ(LateBinding::call(camera, "GetPreviewPic", {true, Variant::byRef(&resolution)}).toI4(), 8);
  EXPECT_EQ(resolution.vt(), VT_I4);
  EXPECT_EQ(resolution.toI4(), 3);

  // Strings and byte arrays by reference (snap-in events).
  std::string name = "pic.jpg";
  LateBinding::call(camera, "BeforeFileSave", {Variant::byRef(&name)});
  EXPECT_EQ(name, "renamed_pic.jpg");
  SafeArray picture = SafeArray::fromBytes({0xFF, 0xD8});
  LateBinding::call(camera, "AfterDownloadPic", {Variant::byRef(&picture)});
  EXPECT_EQ(picture.bytes()[0], 0x00);
  Variant pictureVariant = SafeArray::fromBytes({0xFF, 0xD8});
  Variant shared = pictureVariant;  // a copy that must not change
  LateBinding::call(camera, "AfterDownloadPic", {Variant::byRef(&pictureVariant)});
  EXPECT_EQ(pictureVariant.array().bytes()[0], 0x00);
  // Both Variants shared one array until the callee wrote to it; the write must separate them
  // first, or this copy would change too.
  EXPECT_EQ(shared.array().bytes()[0], 0xFF);
  // A Variant holding an array of numbers is converted to bytes for the callee and takes
  // the bytes back.
  Variant numbers = SafeArray::of(VT_VARIANT, {255, 216});
  LateBinding::call(camera, "AfterDownloadPic", {Variant::byRef(&numbers)});
  // The caller's Variant now holds a byte array instead of an array of Variants: 255 was
  // overwritten with 0, and 216 came through both conversions intact.
  EXPECT_EQ(numbers.vt(), VT_BYTE_ARRAY);
  EXPECT_EQ(numbers.array().get(0).toI4(), 0);
  EXPECT_EQ(numbers.array().get(1).toI4(), 216);

  // Property let taking its value by reference: the caller's variable keeps its value.
  int zoom = 4;
  LateBinding::let(camera, "Zoom", Variant::byRef(&zoom));
  EXPECT_EQ(camera->zoom, 4);
  // The callee wrote nothing, so the write-back must leave the same 4 behind.
  EXPECT_EQ(zoom, 4);
}

TEST_F(Dispatch, ByReferenceWriteBackThatDoesNotFitIsReported) {
  short small = 1;
  std::vector<Variant> args{Variant::byRef(&small)};
  std::uint32_t argError = 99;
  // The 1 goes in without trouble and the method runs; the error arises when 100000 is stored back
  // into the short, which then keeps its old value.
  EXPECT_EQ(invoke("Grow", DispatchKind::Method, args, nullptr, nullptr, &argError), DISP_E_OVERFLOW);
  EXPECT_EQ(argError, 0u);
  EXPECT_EQ(small, 1);

  // The caller's Long takes the text "5" in, but cannot hold the text that comes back.
  int number = 5;
  std::vector<Variant> args2{Variant::byRef(&number)};
  // 5 goes in as "5" and comes back as "renamed_5", which is no number, so the Long cannot take it
  // and stays 5.
  EXPECT_EQ(invoke("BeforeFileSave", DispatchKind::Method, args2, nullptr, nullptr, &argError),
            DISP_E_TYPEMISMATCH);
  EXPECT_EQ(argError, 0u);
  EXPECT_EQ(number, 5);
}

TEST_F(Dispatch, ByReferenceValuesWrittenBeforeAnErrorStillArrive) {
  int out = 0;
  try {
    LateBinding::call(camera, "WriteThenFail", {Variant::byRef(&out)});
    FAIL();
  } catch (const ErrorRecord& e) {
    EXPECT_EQ(e.number(), 1011);
  }
  // By-reference values have to be copied back on the error path too, not just after a normal
  // return.
  EXPECT_EQ(out, 41);
}

TEST_F(Dispatch, LeftOutOptionalArgumentsArriveAsMissingOrTheirDefaults) {
  // Both defaults are -1, and the method returns true just for port 1, hence False.
  EXPECT_FALSE(LateBinding::call(camera, "CheckForCamera").toBool());
  EXPECT_EQ(camera->checkArgs, (std::vector<int>{-1, -1}));
  EXPECT_TRUE(LateBinding::call(camera, "CheckForCamera", {1}).toBool());
  EXPECT_EQ(camera->checkArgs, (std::vector<int>{1, -1}));
  // Missing in the middle is the same as left out.
  LateBinding::call(camera, "CheckForCamera", {Variant::missing(), 9});
  // The missing first argument takes its default without shifting the second, so 9 still arrives
  // as nSpeed.
  EXPECT_EQ(camera->checkArgs, (std::vector<int>{-1, 9}));

  // The default of a Variant parameter keeps its declared type (the 16-bit -1).
  EXPECT_EQ(LateBinding::call(camera, "GetPreviewPic").toI4(), 0);
  EXPECT_FALSE(camera->lastUseCapture);
  EXPECT_EQ(camera->lastResolution.vt(), VT_I2);
  EXPECT_EQ(camera->lastResolution.toI4(), -1);

  // A Variant parameter without a default arrives as "missing".
  EXPECT_EQ(LateBinding::call(camera, "Echo", {5}).toString(), "missing");
  EXPECT_EQ(LateBinding::call(camera, "Echo", {5, 6}).toI4(), 5);

  // Typed optional parameters without a default get their type's zero value.
  LateBinding::call(camera, "StartTimelapse");
  // The interval has a declared default of -1; the two dates have none and arrive as 0.0.
  EXPECT_EQ(camera->checkArgs, (std::vector<int>{-1, 0, 0}));
  double start = 38416.0;
  // The start date is passed by reference and the stop date left out, so a single call mixes
  // caller's storage with a filled-in zero.
  LateBinding::call(camera, "StartTimelapse", {5000, Variant::byRefDate(&start)});
  EXPECT_EQ(camera->checkArgs, (std::vector<int>{5000, 38416, 0}));
}

TEST_F(Dispatch, ResultsKeepTheirShapes) {
  const Variant pic = LateBinding::call(camera, "DownloadPic", {1});
  EXPECT_EQ(pic.vt(), VT_BYTE_ARRAY);
  EXPECT_EQ(pic.array().lbound(), 0);
  EXPECT_EQ(pic.array().get(3).toI4(), 1);
  EXPECT_TRUE(LateBinding::call(camera, "DownloadPic", {99}).isEmpty());
  const Variant list = LateBinding::call(camera, "EnumerateCameras");
  EXPECT_EQ(list.array().dims(), 2);
  // ubound counts dimensions from 1, while the indexes given to get start at the lower bound, here
  // 0.
  EXPECT_EQ(list.array().ubound(1), 2);
  EXPECT_EQ(list.array().ubound(2), 0);
  EXPECT_EQ(list.array().get(2, 0).toString(), "CAM-1");
}

TEST_F(Dispatch, OptionListsAreFilledLateBound) {
  auto combo = makeObject<FakeCombo>();
  // The stale entry shows that the camera really calls Clear: without it there would be four items
  // below.
  combo->items = {{"stale", 1}};
  LateBinding::call(camera, "LoadComboWithApertures", {Variant(combo)});
  ASSERT_EQ(combo->items.size(), 3u);
  EXPECT_EQ(combo->items[0], (std::pair<std::string, int>{"f/2.8", 28}));
  EXPECT_EQ(LateBinding::get(combo, "ItemData", {2}).toI4(), 56);
  // Three items give the indexes 0 to 2, so 7 is refused by the combo itself, and its error 381
  // arrives unchanged.
  EXPECT_EQ(errorNumber([&] { LateBinding::let(combo, "ItemData", 1, {7}); }), 381);
  // The object reference passed by reference, as the contract declares it.
  ComPtr<IDispatch> cmb(combo.get());
  LateBinding::call(camera, "LoadComboWithApertures", {Variant::byRef(&cmb)});
  EXPECT_EQ(cmb.get(), combo.get());
  // Still three after a second fill, since that fill cleared the list again.
  EXPECT_EQ(combo->items.size(), 3u);
}

TEST_F(Dispatch, OtherExceptionsBecomeAutomationErrors) {
  std::vector<Variant> none;
  ErrorRecord error;
  EXPECT_EQ(invoke("Crash", DispatchKind::Method, none, nullptr, &error), DISP_E_EXCEPTION);
  // An exception that is not an ErrorRecord gets the general number 440, a source made of the
  // class name and member name from the table, and the exception's own text as its description.
  EXPECT_EQ(error.number(), 440);
  EXPECT_EQ(error.source(), "FakeCamera.Crash");
  EXPECT_EQ(error.description(), "vector index out of range");
}

TEST_F(Dispatch, KindsAreKeptApart) {
  std::vector<Variant> none;
  Variant result;
  DispId id = 0;
  ASSERT_EQ(camera->GetIDsOfNames("Bias", &id), S_OK);
  EXPECT_EQ(camera->Invoke(id, DispatchKind::Get, none, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.toI4(), 100);
  // Kinds are flags and can be combined. A caller that cannot tell a call from a property read
  // asks for both, and the Get row answers.
  EXPECT_EQ(camera->Invoke(id, DispatchKind::Method | DispatchKind::Get, none, &result, nullptr, nullptr), S_OK);
  // Bias has rows for Get and Let but none for Set, so the id alone is not enough to find a
  // member.
  EXPECT_EQ(camera->Invoke(id, DispatchKind::Set, none, &result, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
  std::vector<Variant> value{120};
  ErrorRecord error;
  EXPECT_EQ(camera->Invoke(id, DispatchKind::Let, value, &result, &error, nullptr), DISP_E_EXCEPTION);
  EXPECT_EQ(error.number(), 2100);
  // The source set by the member is kept; compare Crash, where the dispatcher had to supply one.
  EXPECT_EQ(error.source(), "CCamera.Bias(Set)!");
  EXPECT_EQ(camera->Invoke(0x12345, DispatchKind::Method, none, &result, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
}

TEST_F(Dispatch, ObjectsAnswerTheirInterfacesAndCountReferences) {
  EXPECT_EQ(camera->referenceCount(), 1u);
  void* p = nullptr;
  EXPECT_EQ(camera->QueryInterface(kCameraInterfaceV1, &p), S_OK);
  // The pointer handed out is an IDispatch pointer stored as void*, so the cast back below must
  // name exactly that type.
  EXPECT_EQ(p, static_cast<IDispatch*>(camera.get()));
  EXPECT_EQ(camera->referenceCount(), 2u);
  // A successful QueryInterface adds a reference that the caller owns; without this Release the
  // count would not return to 1.
  static_cast<IDispatch*>(p)->Release();
  EXPECT_EQ(camera->QueryInterface(Guid::parse("{11111111-2222-3333-4444-555555555555}"), &p), E_NOINTERFACE);
  // A refused request must also clear the output, so the pointer from the earlier call does not
  // linger.
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(camera->QueryInterface(IUnknown::iid, nullptr), E_POINTER);
  {
    // The Variant takes its own reference and gives it back at the end of this block, which brings
    // the count from 2 to 1 again.
    Variant held = camera;
    EXPECT_EQ(camera->referenceCount(), 2u);
    EXPECT_EQ(held.toDispatch().as<IDispatch>().get(), static_cast<IDispatch*>(camera.get()));
    EXPECT_EQ(held.typeName(), "Object");
  }
  EXPECT_EQ(camera->referenceCount(), 1u);
  ASSERT_NE(camera->GetTypeInfo(), nullptr);
  EXPECT_EQ(camera->GetTypeInfo()->className(), "FakeCamera");
}

// ---- tables -------------------------------------------------------------------------------

class Valued : public DispatchObject {
 public:
  std::string getValue() const { return "the value"; }
  int Twice(int n) { return 2 * n; }

 protected:
  // Forwards to the public static table so that a derived class can build its own table on top of
  // the same rows.
  const DispatchTable& dispatchTable() const override { return table(); }

 public:
  static const DispatchTable& table() {
    static const DispatchTable t("Valued", {
        B::get<&Valued::getValue>("Value", DISPID_VALUE),
        B::method<&Valued::Twice>("Twice", 1, {"n"}),
    });
    return t;
  }
};

class MoreValued : public Valued {
 public:
  int Thrice(int n) { return 3 * n; }
  std::string getOtherValue() const { return "overridden"; }

 protected:
  const DispatchTable& dispatchTable() const override {
    // Starts from the rows of Valued. Value has the same id and kind as a base row and replaces
    // it; Thrice has a new id and is added.
    static const DispatchTable t("MoreValued", Valued::table(), {
        B::get<&MoreValued::getOtherValue>("Value", DISPID_VALUE),
        B::method<&MoreValued::Thrice>("Thrice", 2, {"n"}),
    });
    return t;
  }
};

TEST(DispatchTable, ObjectsUsedAsValuesGiveTheirDefaultMember) {
  auto v = makeObject<Valued>();
  EXPECT_EQ(Variant(v).toString(), "the value");
  // FakeCombo has no row for DISPID_VALUE, so it has no default member to convert and the lookup
  // fails with 438.
  EXPECT_EQ(errorNumber([&] { (void)Variant(makeObject<FakeCombo>()).toString(); }), 438);
}

TEST(DispatchTable, ExtendedTablesKeepBaseRowsAndReplaceByIdAndKind) {
  auto m = makeObject<MoreValued>();
  EXPECT_EQ(LateBinding::call(m, "twice", {4}).toI4(), 8);
  EXPECT_EQ(LateBinding::call(m, "Thrice", {4}).toI4(), 12);
  EXPECT_EQ(Variant(m).toString(), "overridden");
  const DispatchTable* t = m->GetTypeInfo();
  // Two base rows and two new ones make three, since one replaces another. The replacement keeps
  // its place at the front and Thrice goes to the end.
  ASSERT_EQ(t->members().size(), 3u);
  EXPECT_EQ(t->members()[0].name, "Value");
  EXPECT_EQ(t->members()[2].name, "Thrice");
}

TEST(DispatchTable, DescribesParameters) {
  auto camera = makeObject<FakeCamera>();
  const DispatchTable* t = camera->GetTypeInfo();
  const MemberRow* preview = t->find(0x60030021, DispatchKind::Method);
  ASSERT_NE(preview, nullptr);
  ASSERT_EQ(preview->params.size(), 2u);
  EXPECT_EQ(preview->params[0].name, "fUseCapture");
  EXPECT_EQ(preview->params[0].type, VT_BOOL);
  EXPECT_FALSE(preview->params[0].byRef);
  EXPECT_TRUE(preview->params[1].optional);
  // A non-const Variant& in the signature makes the parameter by reference, while the plain bool
  // before it is by value.
  EXPECT_TRUE(preview->params[1].byRef);
  EXPECT_EQ(preview->params[1].type, VT_VARIANT);
  // The default keeps the 16-bit type it was written with, although the parameter itself is a
  // Variant.
  EXPECT_EQ(preview->params[1].defaultValue.vt(), VT_I2);
  EXPECT_EQ(preview->returnType, VT_I4);
  // Reading and assigning CameraID share this id, so the kind selects the row.
  const MemberRow* let = t->find(0x68030017, DispatchKind::Let);
  ASSERT_NE(let, nullptr);
  // The row lists no names, so the assigned value is called "value"; the void return appears as
  // VT_EMPTY.
  EXPECT_EQ(let->params[0].name, "value");
  EXPECT_EQ(let->returnType, VT_EMPTY);
  EXPECT_EQ(t->find(0x60030005, DispatchKind::Method)->params[0].type, VT_BYTE_ARRAY);
}

TEST(DispatchTable, MistakesInATableAreCaughtWhenItIsBuilt) {
  // The same id and kind twice within one list is an error, unlike in an extended table, where the
  // second row replaces the base row.
  EXPECT_THROW(DispatchTable("Twice", {B::method<&Valued::Twice>("Twice", 1),
                                       B::method<&Valued::Twice>("Twice", 1)}),
               std::logic_error);
  // Names are compared without regard to case, so "Twice" and "twice" under different ids would
  // make a lookup ambiguous.
  EXPECT_THROW(DispatchTable("TwoIds", {B::method<&Valued::Twice>("Twice", 1),
                                        B::get<&Valued::getValue>("twice", 2)}),
               std::logic_error);
  // Twice has a single parameter, so a second name has nothing to describe.
  EXPECT_THROW(B::method<&Valued::Twice>("Twice", 1, {"n", "extra"}), std::logic_error);
  // A required parameter may not follow an optional one.
  EXPECT_THROW(B::method<&FakeCamera::CheckForCamera>("C", 1, {opt("a"), "b"}), std::logic_error);
  // An assignment of a member that takes no value.
  EXPECT_THROW(B::let<&Valued::getValue>("Value", 2), std::logic_error);
}

TEST(DispatchTable, UnnamedParametersAreNumberedWithTheirDeducedTypes) {
  const MemberRow row = B::method<&Valued::Twice>("Twice", 1);
  ASSERT_EQ(row.params.size(), 1u);
  // Made-up names count from 1, although the index into params starts at 0.
  EXPECT_EQ(row.params[0].name, "p1");
  EXPECT_EQ(row.params[0].type, VT_I4);
  EXPECT_FALSE(row.params[0].byRef);
  EXPECT_FALSE(row.params[0].optional);
  EXPECT_EQ(row.returnType, VT_I4);
  // The explicit type wins over the deduced one: getValue returns a string, yet the row declares a
  // date.
  EXPECT_EQ(B::get<&Valued::getValue>("Value", 2, {}, VT_DATE).returnType, VT_DATE);
}

}  // namespace
}  // namespace zel
