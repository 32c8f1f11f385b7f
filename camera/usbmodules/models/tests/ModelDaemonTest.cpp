// The model classes as the host meets them: registered by zelregsvr, created by ProgID from
// the registry, each driving the simulated camera of its own profile through its generic camera
// (pictures read back byte for byte and by exiftool), and Framewick downloading through a model
// chosen by its name in the host's model table.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QJsonArray>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <tuple>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "CamSimDaemon.h"
#include "FWK_Camera3.h"
#include "HeadlessListBox.h"
#include "QComboBoxAdapter.h"
#include "ModelTable.h"
#include "ProgramRunner.h"
#include "RegistryValues.h"
#include "automation/ErrorRecord.h"
#include "automation/HResult.h"
#include "automation/LateBinding.h"
#include "automation/SafeArray.h"
#include "com/ComRuntime.h"
#include "registry/RegKey.h"
#include "testing/CtestEnvironment.h"

using FWKCam2::FWK_Camera3;
using KorV33::ModelData;
using korv33test::CamSimDaemon;
using zel::ComPtr;
using zel::ErrorRecord;
using zel::Variant;

namespace {

// Each value under this key is one model: the value's name is the camera name, its data the
// ProgID.
constexpr const char* kModelsKey = "SOFTWARE\\Vellmar\\Framewick\\1.5\\Models";

// Runs f and hands back the ErrorRecord it throws. When f throws nothing the result is a default
// record, so a test must check the number or the source to notice a missing error. Exceptions of
// other types pass through and fail the test.
ErrorRecord ErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const ErrorRecord& e) {
        return e;
    }
    return ErrorRecord();
}

std::string BuildDir() { return zel::testing::buildDir(); }

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string, not
// an error.
std::string ReadFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A private folder, a copy of the build's test registry (or an empty one) and the simulator's
// products on the supported-camera list.
class ModelFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run side by side apart, and the counter
        // separates the tests within one process.
        static int count = 0;
        m_dir = std::filesystem::temp_directory_path() /
                ("kvm-" + std::to_string(::getpid()) + "-" + std::to_string(++count));
        // A process id can come round again, so a folder left by an earlier run is removed first.
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir / "devices");
        ::setenv("KORVATH_DEVICES", (m_dir / "devices").c_str(), 1);
    }
    void TearDown() override
    {
        // The simulator works in m_dir, so it is stopped before the folder is deleted.
        m_daemon.reset();
        ::unsetenv("KORVATH_DEVICES");
        ::unsetenv("ZEL_REGISTRY");
        std::filesystem::remove_all(m_dir);
    }
    // Call this before anything that touches the registry, zelregsvr and the host program
    // included. With false no file is copied, and the supported-camera list is all that is written
    // here. The ASSERTs leave only this function, so the calling test goes on after a failure.
    void UseRegistry(bool copyTestRegistry)
    {
        const std::string db = (m_dir / "registry.db").string();
        if (copyTestRegistry) {
            const std::string shared = zel::testing::testRegistry();
            std::filesystem::copy_file(shared, db, std::filesystem::copy_options::overwrite_existing);
        }
        ::setenv("ZEL_REGISTRY", db.c_str(), 1);
        // The key is created after ZEL_REGISTRY is set, so that it lands in this test's own
        // database.
        zel::RegKey key;
        ASSERT_EQ(key.Create(zel::HKEY_CURRENT_USER, "Software\\Korvath\\Yarv\\SupportedCamera"), 0);
        // The entries are camera types without the maker's name, such as RostaneZ; a model added
        // to the tests needs its type in this list.
        ASSERT_EQ(key.SetString("Type_S", "YARV DSC,GorwinUZ,AlvaneUZ,UlvaneWZ,FennorUZ,BriselUZ,HalvikZ,NorlenZ,LomarrZ,QuarnelZ,RostaneZ,TamricZ,BrannocRS,VarnelZ"), 0);
    }
    // The simulator gets the same devices folder that SetUp put into KORVATH_DEVICES. A second
    // call builds the new simulator before the old one is destroyed.
    void StartDaemon(std::vector<std::string> arguments)
    {
        m_daemon = std::make_unique<CamSimDaemon>((m_dir / "devices").string(), std::move(arguments));
    }
    // zelregsvr of this build on the module, in the registry of this test.
    int RegisterServer(bool unregister)
    {
        // UseRegistry has to run first. The optional -u must stand before the library's path.
        std::vector<std::string> args = {BuildDir() + "/bin/zelregsvr"};
        if (unregister)
            args.push_back("-u");
        args.push_back(BuildDir() + "/lib/libKorV33.so");
        // Stays -1 unless RunProgram stores an exit code, so a run that never reported one does
        // not count as success.
        int exitCode = -1;
        camsimtest::RunProgram(args, &exitCode);
        return exitCode;
    }

    // The bytes of a picture as the camera holds it.
    std::string CameraPicture(int number)
    {
        // Asks the simulator directly and bypasses the model, which makes this the reference for
        // DownloadPic. The bytes come as base64 text in JSON; a reply without them gives an empty
        // string, so two empty results would compare equal.
        const QJsonObject reply = m_daemon->Ask({{"cmd", "picture"}, {"number", number}});
        return QByteArray::fromBase64(reply.value("bytes").toString().toLatin1()).toStdString();
    }

    static std::string Bytes(const Variant& picture)
    {
        // A download that is not an array becomes an empty string, which KindOf reports as
        // Unstated.
        if (!picture.isArray())
            return {};
        const std::vector<std::uint8_t> bytes = picture.toArray().bytes();
        return std::string(bytes.begin(), bytes.end());
    }
    // The ISO speed exiftool reads from a picture.
    int ExifIso(const std::string& bytes) { return ExifNumber(bytes, "ISO"); }
    // A numeric tag as exiftool reads it from a picture.
    int ExifNumber(const std::string& bytes, const std::string& tag)
    {
        // Each call overwrites the same file, whatever the picture's real format.
        const auto path = m_dir / "picture.jpg";
        // The unnamed stream closes at the end of this statement, so the file is complete before
        // exiftool opens it.
        std::ofstream(path, std::ios::binary) << bytes;
        int exitCode = -1;
        // -s3 prints the bare value and -n keeps it numeric, which is what atoi below needs.
        const std::string text = camsimtest::RunProgram({"exiftool", "-s3", "-n", "-" + tag, path.string()}, &exitCode);
        EXPECT_EQ(exitCode, 0) << text;
        // A tag that is absent leaves no number to read and gives 0.
        return std::atoi(text.c_str());
    }
    // The kind of a picture by its first bytes.
    static KorV33::PictureKind KindOf(const std::string& bytes)
    {
        // rfind with position 0 looks only at the start of the string, so this is a prefix test.
        // It also holds for strings shorter than the prefix.
        if (bytes.rfind("\xFF\xD8", 0) == 0)
            return KorV33::PictureKind::Jpeg;
        // The length 4 is needed because both marks contain a zero byte: without it "II*\0" would
        // end after three characters and "MM\0*" after two.
        if (bytes.rfind(std::string("II*\0", 4), 0) == 0 || bytes.rfind(std::string("MM\0*", 4), 0) == 0)
            return KorV33::PictureKind::Tiff;
        // Also begins with II, but its third byte is R and not *, so the TIFF test above does not
        // take it.
        if (bytes.rfind("IIRS", 0) == 0)
            return KorV33::PictureKind::Raw;
        // Empty or unknown bytes end here; a quality row with a stated kind then fails its
        // comparison.
        return KorV33::PictureKind::Unstated;
    }
    // Downloads the picture anew on each call, so the camera must still be reachable.
    int ExifNumberOf(const ComPtr<FWK_Camera3>& camera, std::int32_t picture, const std::string& tag)
    {
        return ExifNumber(Bytes(camera->DownloadPic(picture)), tag);
    }

    std::filesystem::path m_dir;
    // Null in tests that need no camera. The helpers that ask the simulator must not be called
    // before StartDaemon.
    std::unique_ptr<CamSimDaemon> m_daemon;
};

using modeltest::HkcrValue;
using modeltest::ModelsValue;

using RegistrationTest = ModelFixture;

TEST_F(RegistrationTest, ZelregsvrRegistersEveryModelAndItsModelEntryAndTakesThemBack)
{
    // Starting without the build's registry means that the entries found below come from zelregsvr
    // or from the block that follows.
    UseRegistry(false);
    {
        // An entry the user made for one model stays as it is, through both directions.
        zel::RegKey models;
        // The key lives in a block of its own, so it is closed before zelregsvr opens the same
        // registry.
        ASSERT_EQ(models.Create(zel::HKEY_LOCAL_MACHINE, kModelsKey), 0);
        ASSERT_EQ(models.SetString("Korvath AlvaneUZ", "Custom.Alvane"), 0);
        // This entry names a class of the module itself, yet the test makes it by hand, so
        // unregistering has to leave it alone.
        ASSERT_EQ(models.SetString("Korvath USB camera", "KorV331.CBase"), 0);
    }
    ASSERT_EQ(RegisterServer(false), 0);

    const std::string lib = BuildDir() + "/lib/libKorV33.so";
    // Checks the registry against the module's own records. A wrong GUID in a record would agree
    // with itself here, which is why written-out identities follow.
    for (const ModelData* m : KorV33::kModels) {
        SCOPED_TRACE(std::string(m->className));
        const std::string clsid = m->clsid.toString();
        EXPECT_EQ(HkcrValue(std::string(m->progId) + "\\CLSID"), clsid);
        EXPECT_EQ(HkcrValue("CLSID\\" + clsid + "\\ProgID"), m->progId);
        // Both paths are normalised, so a different spelling of the same file is no failure. The
        // weak form also accepts a path that does not exist, so a missing entry shows up as a
        // mismatch instead of an exception.
        EXPECT_EQ(std::filesystem::weakly_canonical(HkcrValue("CLSID\\" + clsid + "\\InprocServer32")),
                  std::filesystem::weakly_canonical(lib));
        EXPECT_EQ(HkcrValue("CLSID\\" + clsid + "\\InprocServer32", "ThreadingModel"), "Apartment");
        EXPECT_EQ(HkcrValue("CLSID\\" + clsid + "\\TypeLib"), "{0653A28D-DFFC-4AA1-99F2-068C01E2AE28}");
        // An interface is registered under the class name with an underscore in front, as in
        // _Varnel.
        EXPECT_EQ(HkcrValue("Interface\\" + m->iid.toString()), "_" + std::string(m->className));
    }
    // The identities as the models' descriptions give them, independently of the module's records.
    const std::vector<std::array<std::string, 4>> identities = {
        {"Rostane", "KorV331.Rostane", "{3B1732EC-88F7-4248-A22C-112881660F32}", "{DDC62235-2CA3-46BF-99FC-07D23C755A77}"},
        {"Tamric", "KorV331.Tamric", "{EF5AFF6C-0863-445A-A853-DFF6265939B9}", "{F63F24A7-9FF9-4BB0-B9B5-331BDD8324E5}"},
        {"BrannocRS", "KorV331.BrannocRS", "{1834385B-E4BB-4E52-9393-03AF6612C51D}",
         "{00A266C8-82A9-492D-8EBE-78907F222492}"},
        {"Varnel", "KorV331.Varnel", "{F2083B3D-3C7D-4C7B-A455-83295A7E1A20}", "{6C6FA0C4-1633-47B5-9C0E-34346BC8668C}"},
    };
    // Takes the four texts in the order they are written: class name, ProgID, class GUID,
    // interface GUID. Swapped GUIDs in a model header would be caught here.
    for (const auto& [name, progId, clsid, iid] : identities) {
        SCOPED_TRACE(name);
        EXPECT_EQ(HkcrValue(progId + "\\CLSID"), clsid);
        EXPECT_EQ(HkcrValue("CLSID\\" + clsid + "\\ProgID"), progId);
        EXPECT_EQ(HkcrValue("Interface\\" + iid), "_" + name);
    }
    // The generic camera has a ProgID and class of its own and is checked apart from the model
    // loop.
    EXPECT_EQ(HkcrValue("KorV331.CBase\\CLSID"), "{5B98A94B-7260-4428-A5B1-8AAA7BFAABD0}");
    EXPECT_EQ(HkcrValue("TypeLib\\{0653A28D-DFFC-4AA1-99F2-068C01E2AE28}\\3.0"), "Vellmar Korvath V3.3 CSMs");
    EXPECT_EQ(ModelsValue("Korvath GorwinUZ"), "KorV331.Gorwin");
    EXPECT_EQ(ModelsValue("Korvath UlvaneWZ"), "KorV331.Ulvane");
    EXPECT_EQ(ModelsValue("Korvath AlvaneUZ"), "Custom.Alvane") << "the user's entry is not overwritten";

    // The type library describes each class: its default interface without members, and the
    // camera interface.
    const zel::TypeLibrary* library = nullptr;
    // Found through the registry as version 3.0, so this depends on the TypeLib entry checked
    // above.
    ASSERT_EQ(zel::ComRuntime::LoadRegTypeLib(zel::Guid::parse("{0653A28D-DFFC-4AA1-99F2-068C01E2AE28}"), 3, 0,
                                              library),
              zel::S_OK);
    ASSERT_NE(library, nullptr);
    const zel::TypeLibrary::Type* gorwin = library->find("Gorwin");
    ASSERT_NE(gorwin, nullptr);
    // The order counts: the class's own default interface comes first, then the camera interface.
    EXPECT_EQ(gorwin->interfaces, (std::vector<std::string>{"_Gorwin", "_FWK_Camera3"}));
    const zel::TypeLibrary::Type* defaultInterface = library->find("_Gorwin");
    ASSERT_NE(defaultInterface, nullptr);
    EXPECT_TRUE(defaultInterface->members.empty());

    // Created by ProgID from the registry; by name through _Gorwin nothing is found.
    ComPtr<FWK_Camera3> camera = zel::ComRuntime::CreateObjectAs<FWK_Camera3>("KorV331.Gorwin");
    EXPECT_EQ(camera->get_CameraName(), "Korvath GorwinUZ");
    void* raw = nullptr;
    // The model answers to its own interface GUID as well as to the camera interface.
    ASSERT_EQ(camera->QueryInterface(KorV33::Gorwin.iid, &raw), zel::S_OK);
    // QueryInterface has already added a reference; adopt takes it over without adding a second
    // one, so it is released exactly once.
    ComPtr<zel::IDispatch> own = ComPtr<zel::IDispatch>::adopt(static_cast<zel::IDispatch*>(raw));
    // 438 is the Automation error for a member the object does not support. CapturePic exists on
    // the camera interface, but a call by name through _Gorwin does not reach it.
    EXPECT_EQ(ErrorOf([&] { zel::LateBinding::call(own.get(), "CapturePic", {Variant(1)}); }).number(), 438);
    // Both references are given up before the server is unregistered, the model's own interface
    // first.
    own = nullptr;
    camera = nullptr;

    // Unregistering takes back what registering added, and only that.
    ASSERT_EQ(RegisterServer(true), 0);
    for (const ModelData* m : KorV33::kModels) {
        EXPECT_EQ(HkcrValue(std::string(m->progId) + "\\CLSID"), "<none>");
        EXPECT_EQ(HkcrValue("CLSID\\" + m->clsid.toString()), "<none>");
        EXPECT_EQ(HkcrValue("Interface\\" + m->iid.toString()), "<none>");
    }
    EXPECT_EQ(HkcrValue("TypeLib\\{0653A28D-DFFC-4AA1-99F2-068C01E2AE28}\\3.0"), "<none>");
    EXPECT_EQ(ModelsValue("Korvath GorwinUZ"), "<none>");
    EXPECT_EQ(ModelsValue("Korvath UlvaneWZ"), "<none>");
    // Both entries made at the start have survived registering and unregistering, including the
    // one that names this module's class.
    EXPECT_EQ(ModelsValue("Korvath AlvaneUZ"), "Custom.Alvane");
    EXPECT_EQ(ModelsValue("Korvath USB camera"), "KorV331.CBase");
}

TEST_F(RegistrationTest, TheBuildsRegistryListsTheModelsForTheModelWindow)
{
    // The host's model window lists the value names of the Models key in the key's order.
    UseRegistry(true);
    zel::RegKey models;
    ASSERT_EQ(models.Open(zel::HKEY_LOCAL_MACHINE, kModelsKey), 0);
    std::vector<std::string> names;
    std::string name;
    // The loop ends at the first index EnumValue refuses. Only the names are wanted, so the last
    // two arguments stay null.
    for (std::uint32_t i = 0; models.EnumValue(i, name, nullptr, nullptr) == 0; ++i)
        names.push_back(name);
    for (const ModelData* m : KorV33::kModels) {
        // Checks that the name is listed, not at which position.
        EXPECT_NE(std::find(names.begin(), names.end(), std::string(m->cameraName)), names.end()) << m->cameraName;
        EXPECT_EQ(ModelsValue(std::string(m->cameraName)), m->progId);
        // Each entry's ProgID creates the model the entry names.
        ComPtr<FWK_Camera3> camera = zel::ComRuntime::CreateObjectAs<FWK_Camera3>(ModelsValue(std::string(m->cameraName)));
        // Closes the circle: a camera name leads to a ProgID, and the object created from it gives
        // the same name back.
        EXPECT_EQ(camera->get_CameraName(), m->cameraName);
    }
}

// --- each model on its own simulated camera ---

class ModelOnItsCameraTest : public ModelFixture, public ::testing::WithParamInterface<const ModelData*> {
protected:
    const ModelData& Model() const { return *GetParam(); }
    std::string Class() const { return std::string(Model().className); }
    // The simulator names its profiles after the class in lower case, so Varnel becomes varnel. A
    // new model needs a profile that follows this rule.
    std::string Profile() const
    {
        std::string p(Model().className);
        for (char& c : p)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return p;
    }
    ComPtr<FWK_Camera3> Create() { return zel::ComRuntime::CreateObjectAs<FWK_Camera3>(std::string(Model().progId)); }
    // Enumerates, selects the first camera and initialises.
    ComPtr<FWK_Camera3> Ready()
    {
        // StartDaemon must have run, since the list has to contain a camera. Errors from the model
        // are thrown on to the test; the text Init returns is not looked at.
        ComPtr<FWK_Camera3> camera = Create();
        const Variant list = camera->EnumerateCameras();
        // The first index picks the field and the second the camera: field 1 is the camera type,
        // field 2 the id that SelectCamera takes.
        camera->SelectCamera(list.toArray().get(2, 0).toString());
        camera->Init(-1, -1);
        return camera;
    }
    static std::vector<std::pair<std::string, std::int32_t>> Rows(const zel::ComPtr<zel::forms::HeadlessListBox>& box)
    {
        return box->items();
    }
};

TEST_P(ModelOnItsCameraTest, SelectsInitialisesCapturesAndDownloads)
{
    UseRegistry(true);
    // One picture is already on the card, so the first capture below must get number 2.
    StartDaemon({"--profile", Profile(), "--pictures", "1"});
    ComPtr<FWK_Camera3> camera = Create();
    const Variant list = camera->EnumerateCameras();
    // Checked before toArray is used on the result.
    ASSERT_TRUE(list.isArray());
    EXPECT_EQ(list.toArray().get(1, 0).toString(), Model().cameraType);
    const std::string id = list.toArray().get(2, 0).toString();
    camera->SelectCamera(id);
    EXPECT_EQ(camera->Init(-1, -1), "");
    EXPECT_EQ(camera->get_CameraStatus(), 6);

    const std::int32_t first = camera->CapturePic(1);
    EXPECT_EQ(first, 2);
    const std::string picture = Bytes(camera->DownloadPic(first));
    ASSERT_FALSE(picture.empty());
    // Compared inside EXPECT_TRUE, so a failure prints the message and not the whole picture.
    EXPECT_TRUE(picture == CameraPicture(first)) << "byte for byte the camera's picture";

    // Every ISO row but Auto, set through the model, reads back equal and gives a picture of
    // the row's speed.
    auto box = zel::makeObject<zel::forms::HeadlessListBox>();
    // The model fills the box through this dispatch interface, while the test reads the same
    // object's rows through box.
    ComPtr<zel::IDispatch> cmb(box.get());
    camera->LoadComboWithISOs(cmb);
    // The loop below takes its rows from the box, so a short list would otherwise pass unnoticed.
    ASSERT_EQ(box->items().size(), Model().isos.size());
    for (const auto& [text, code] : box->items()) {
        // "Auto" has no speed that stoi could read.
        if (text == "Auto")
            continue;
        SCOPED_TRACE(text);
        camera->put_ISO(code);
        EXPECT_EQ(camera->get_ISO(), code);
        const std::int32_t n = camera->CapturePic(1);
        // The code goes in and the speed must come out: on Rostane code 3 has to give a picture
        // with ISO 400. stoi skips the leading blank of Varnel's " 64".
        EXPECT_EQ(ExifIso(Bytes(camera->DownloadPic(n))), std::stoi(text));
    }

    // Every white-balance and metering row, set through the model, reads back equal.
    camera->LoadComboWithWhiteBalance(cmb);
    for (const auto& [text, code] : Rows(box)) {
        camera->put_WhiteBalance(code);
        EXPECT_EQ(camera->get_WhiteBalance(), code) << text;
    }
    camera->LoadComboWithMeteringModes(cmb);
    for (const auto& [text, code] : Rows(box)) {
        camera->put_MeteringMode(code);
        EXPECT_EQ(camera->get_MeteringMode(), code) << text;
    }
    // Every aperture row, handed on as the host does (its number divided by 10), reaches the
    // camera in tenths, and the camera's read-back times 10 selects the same row again.
    camera->LoadComboWithApertures(cmb);
    // Kept as a copy, because each read-back is looked up in the whole list.
    const auto apertures = Rows(box);
    for (const auto& [text, tenths] : apertures) {
        SCOPED_TRACE(text);
        // Empties the log, so the entries read after SetExposureProps belong to this row alone.
        m_daemon->Ask({{"cmd", "log"}, {"clear", true}});
        std::int32_t mode = 3;
        // Rostane's f3.5 carries 36, so 3.6 is handed over, and the camera must be sent 36 and 10.
        double aperture = tenths / 10.0, shutter = 0.004;
        camera->SetExposureProps(mode, aperture, shutter);
        std::vector<std::int32_t> sent;
        // Gathers the words of each SetData to number 102. Sending five words twice would make ten
        // and fail the size check, so the value has to go out exactly once.
        for (const auto& r : m_daemon->Ask({{"cmd", "log"}, {"clear", true}}).value("log").toArray())
            if (r.toObject().value("op").toString() == "SetData" && r.toObject().value("number").toInt() == 102)
                for (const auto& w : r.toObject().value("words").toArray())
                    sent.push_back(w.toInt());
        // An ASSERT, because the next lines index into the vector.
        ASSERT_EQ(sent.size(), 5u);
        EXPECT_EQ(sent[1], tenths);
        EXPECT_EQ(sent[2], 10);
        std::int32_t keptMode = 0;
        double keptAperture = 0, keptShutter = 0;
        camera->GetExposureProps(keptMode, keptAperture, keptShutter);
        // Rounded, since a fraction such as 3.6 has no exact binary form and times 10 may fall
        // just below 36; a plain cast would then give 35.
        const auto back = static_cast<std::int32_t>(std::lround(keptAperture * 10));
        // Finds the first row with this number. Comparing its text afterwards also shows that no
        // earlier row shares the number.
        const auto row = std::find_if(apertures.begin(), apertures.end(), [&](const auto& r) { return r.second == back; });
        ASSERT_NE(row, apertures.end()) << keptAperture;
        EXPECT_EQ(row->first, text);
    }

    // A full card: the error of the generic camera with the model's label in front.
    m_daemon->Ask({{"cmd", "scenario"}, {"fullCard", true}});
    // This switches nothing back: the card stays full for the rest of the test, which captures no
    // more.
    const ErrorRecord full = ErrorOf([&] { camera->CapturePic(1); });
    EXPECT_EQ(full.number(), 2120);
    // Labels are put in front on the way out, so the model's stands before the generic camera's.
    EXPECT_EQ(full.source(), Class() + ".CapturePic!CBase.CapturePic!");
    EXPECT_EQ(full.description(), "The camera storage media is full.  Download and delete pictures from the camera.");
    EXPECT_EQ(full.helpContext(), 2120);

    camera->Shutdown();
    // The zoom range still answers after Shutdown, unlike the status below.
    EXPECT_EQ(camera->get_ZoomMin(), Model().zoomMin);
    EXPECT_EQ(camera->get_ZoomMax(), Model().zoomMax);
    const ErrorRecord after = ErrorOf([&] { camera->get_CameraStatus(); });
    // 91 is the Automation error for an object variable that is not set.
    EXPECT_EQ(after.number(), 91);
    // Only the start of the source is compared; what follows the model's label is left open.
    EXPECT_EQ(after.source().rfind(Class() + ".CameraStatus(Set)!", 0), 0u) << after.source();
    // A second Shutdown is an error too, and it carries the model's label.
    const ErrorRecord again = ErrorOf([&] { camera->Shutdown(); });
    EXPECT_EQ(again.source().rfind(Class() + ".Shutdown!", 0), 0u) << again.source();
}

TEST_P(ModelOnItsCameraTest, WithoutACameraInitGives2101)
{
    UseRegistry(true);
    ComPtr<FWK_Camera3> camera = Create();
    // No simulator was started, so the devices folder is empty and Init finds nothing.
    const ErrorRecord e = ErrorOf([&] { camera->Init(-1, -1); });
    EXPECT_EQ(e.number(), 2101);
    EXPECT_EQ(e.source(), Class() + ".Init!CBase.Init!");
    EXPECT_EQ(e.description(), "No camera was found.");
    EXPECT_EQ(e.helpContext(), 2101);
    // A later member tries to connect and carries the whole chain.
    const ErrorRecord battery = ErrorOf([&] { camera->get_BatteryStatus(); });
    EXPECT_EQ(battery.number(), 2101);
    EXPECT_EQ(battery.description(), "No camera was found.");
    EXPECT_EQ(battery.helpContext(), 2101);
    // The failed Init does not block later calls: this one tries to connect by itself, which puts
    // ConnectCamera into the chain.
    EXPECT_EQ(battery.source().rfind(Class() + ".BatteryStatus(Get)!CBase.BatteryStatus(Get)!CBase.ConnectCamera!", 0),
              0u)
        << battery.source();
    // Its own answers need no camera.
    EXPECT_EQ(camera->get_CameraName(), Model().cameraName);
    // These come from the model's record, so they must work although no connection was ever made.
    EXPECT_EQ(camera->get_CameraType(), Model().cameraType);
    EXPECT_EQ(camera->get_ZoomMin(), Model().zoomMin);
    EXPECT_EQ(camera->get_ZoomMax(), Model().zoomMax);
}

TEST_P(ModelOnItsCameraTest, EveryQualityRowGivesAPictureOfItsKind)
{
    UseRegistry(true);
    StartDaemon({"--profile", Profile(), "--pictures", "0"});
    ComPtr<FWK_Camera3> camera = Ready();
    auto box = zel::makeObject<zel::forms::HeadlessListBox>();
    ComPtr<zel::IDispatch> cmb(box.get());
    camera->LoadComboWithQuality(cmb);
    // An ASSERT, because the loop uses one index for both the box and the model's quality list.
    ASSERT_EQ(box->items().size(), Model().quality.size());
    for (std::size_t i = 0; i < box->items().size(); ++i) {
        const auto& [text, code] = box->items()[i];
        SCOPED_TRACE(text);
        // The row's code is the argument of the capture. Tamric has two rows with 39, so that code
        // is captured twice, and both rows expect a TIFF.
        const std::int32_t n = camera->CapturePic(code);
        const std::string picture = Bytes(camera->DownloadPic(n));
        EXPECT_TRUE(picture == CameraPicture(n)) << "byte for byte the camera's picture";
        // The kind is read from the picture's first bytes and not from its name or code.
        EXPECT_EQ(KindOf(picture), Model().quality[i].kind);
    }
}

TEST_P(ModelOnItsCameraTest, ARefusedEraseAndAnUnpluggedCameraCarryTheModelsLabels)
{
    UseRegistry(true);
    StartDaemon({"--profile", Profile(), "--pictures", "2"});
    ComPtr<FWK_Camera3> camera = Create();
    // SelectCamera is not called here; Init alone must be enough with one camera present.
    EXPECT_EQ(camera->Init(-1, -1), "");
    // The fault is limited to command 7 and to three answers, so Init, which is already done, is
    // not touched by it.
    m_daemon->Ask({{"cmd", "fault"}, {"kind", "answer"}, {"byte", 0x15}, {"count", 3}, {"op", "command"}, {"number", 7}});
    const ErrorRecord erase = ErrorOf([&] { camera->DeletePic(1); });
    // The exact number is left open; what counts is that an error comes and who is named in its
    // source.
    EXPECT_NE(erase.number(), 0);
    EXPECT_EQ(erase.source().rfind(Class() + ".DeleteCameraPic!CBase.DeleteCameraPic!", 0), 0u) << erase.source();
    // Removes what may be left of the fault, so that reading the picture count next is not
    // disturbed.
    m_daemon->Ask({{"cmd", "clearFaults"}});
    EXPECT_EQ(camera->get_NumberOfPics(), 2) << "nothing erased";

    // From here on the camera is gone, so this has to be the last step of the test.
    m_daemon->Ask({{"cmd", "unplug"}});
    const ErrorRecord count = ErrorOf([&] { camera->get_NumberOfPics(); });
    EXPECT_NE(count.number(), 0);
    EXPECT_EQ(count.source().rfind(Class() + ".NumberofPics(Get)!CBase.NumberofPics(Get)!", 0), 0u) << count.source();
}

// A model added to kModels gets these tests by itself. Its class name becomes part of the test
// name, so it must consist of letters and digits and be unique.
INSTANTIATE_TEST_SUITE_P(Models, ModelOnItsCameraTest, ::testing::ValuesIn(KorV33::kModels),
                         [](const auto& info) { return std::string(info.param->className); });

// --- the models' own cases on their cameras ---

TEST_F(ModelFixture, VarnelsOwnCodesReachTheCameraAndThePictures)
{
    UseRegistry(true);
    StartDaemon({"--profile", "varnel", "--pictures", "0"});
    ComPtr<FWK_Camera3> camera = zel::ComRuntime::CreateObjectAs<FWK_Camera3>("KorV331.Varnel");
    camera->SelectCamera(camera->EnumerateCameras().toArray().get(2, 0).toString());
    camera->Init(-1, -1);

    // Every ISO row but Auto gives a picture whose ISO is the row's speed (" 64" is 64).
    auto box = zel::makeObject<zel::forms::HeadlessListBox>();
    ComPtr<zel::IDispatch> cmb(box.get());
    camera->LoadComboWithISOs(cmb);
    // "Auto" and ten speeds.
    ASSERT_EQ(box->items().size(), 11u);
    for (const auto& [text, code] : box->items()) {
        if (text == "Auto")
            continue;
        SCOPED_TRACE(text);
        camera->put_ISO(code);
        EXPECT_EQ(camera->get_ISO(), code);
        const std::int32_t n = camera->CapturePic(1);
        // Speed and code are far apart here: " 50" is code 10 and "400" is code 9, so sending the
        // wrong one shows in the picture.
        EXPECT_EQ(ExifNumberOf(camera, n, "ISO"), std::stoi(text));
    }
    // Centre-weighted metering reaches the picture as 2; "Shade" (8) is taken and read back.
    camera->put_MeteringMode(2);
    EXPECT_EQ(camera->get_MeteringMode(), 2);
    // Rostane, Tamric and Ulvane have no such code, so it must pass through without being mapped
    // or refused.
    camera->put_WhiteBalance(8);
    EXPECT_EQ(camera->get_WhiteBalance(), 8);
    const std::int32_t n = camera->CapturePic(1);
    EXPECT_EQ(ExifNumberOf(camera, n, "MeteringMode"), 2);

    // A white balance the camera refuses: the control's error with both labels in front.
    const ErrorRecord refused = ErrorOf([&] { camera->put_WhiteBalance(11); });
    EXPECT_EQ(refused.number(), zel::hresultOf(0x8004000E));
    // The last part names the control where the error began; the model and the generic camera each
    // put their label in front.
    EXPECT_EQ(refused.source(), "Varnel.WhiteBalance(Set)!CBase.WhiteBalance(Set)!YarvNV.YarvNVControl.1");
    // The refused value must not replace the one set before.
    EXPECT_EQ(camera->get_WhiteBalance(), 8);

    // In buffer mode the picture's name follows the row's kind: 48 is a TIFF, 49 raw.
    camera->put_CaptureMode(FWKCam2::cmBuffer);
    // The result is dropped on purpose: only operations gathered in the loop below are searched
    // afterwards.
    m_daemon->OperationsWithValues();
    std::vector<std::string> sent;
    for (const auto& [code, extension, kind] :
         std::vector<std::tuple<int, std::string, KorV33::PictureKind>>{{48, ".tif", KorV33::PictureKind::Tiff},
                                                                        {49, ".raw", KorV33::PictureKind::Raw},
                                                                        {41, ".tif", KorV33::PictureKind::Tiff}}) {
        SCOPED_TRACE(code);
        const std::int32_t picture = camera->CapturePic(code);
        for (std::string& op : m_daemon->OperationsWithValues())
            sent.push_back(std::move(op));
        // The name is asked for before the download, so it cannot depend on the picture's bytes.
        const std::string name = camera->get_FileName(picture);
        // Guards the next line: with fewer than four characters size() - 4 would wrap round and
        // substr would throw.
        ASSERT_GE(name.size(), 4u);
        EXPECT_EQ(name.substr(name.size() - 4), extension) << name;
        EXPECT_EQ(KindOf(Bytes(camera->DownloadPic(picture))), kind);
    }
    // Naming the picture .tif must not change the code itself: register 1 still receives 48.
    EXPECT_NE(std::find(sent.begin(), sent.end(), "SetRegister 1=48"), sent.end()) << "the code sent stays 48";
}

TEST_F(ModelFixture, TamricsLookupOfTheCameras39FindsTheFirstRow)
{
    UseRegistry(true);
    StartDaemon({"--profile", "tamric", "--pictures", "0"});
    ComPtr<FWK_Camera3> camera = zel::ComRuntime::CreateObjectAs<FWK_Camera3>("KorV331.Tamric");
    camera->SelectCamera(camera->EnumerateCameras().toArray().get(2, 0).toString());
    camera->Init(-1, -1);
    QComboBox combo;
    // The adapter works on the combo box above. Locals are destroyed in reverse order, so the box
    // outlives the adapter and the reference to it.
    auto adapter = zel::makeObject<zel::forms::QComboBoxAdapter>(&combo);
    ComPtr<zel::IDispatch> box(adapter.get());
    camera->LoadComboWithQuality(box);
    // The 23 shared rows and the added "TIFF 2560x1920".
    ASSERT_EQ(combo.count(), 24);
    EXPECT_EQ(combo.itemText(23).toStdString(), "TIFF 2560x1920");
    // The quality the camera took for the last capture, looked up as the host does.
    camera->CapturePic(39);
    // Register 1 holds the quality code, read from the simulator and not from the model.
    const int held = m_daemon->Register(1);
    EXPECT_EQ(held, 39);
    // findData returns the first match. 39 stands at index 21 and again at 23, so 21 is chosen;
    // reordering the rows would change what the user sees. No match would give -1 and an empty
    // text.
    combo.setCurrentIndex(combo.findData(held));
    EXPECT_EQ(combo.currentText().toStdString(), "TIFF 2288x1520");
}

TEST_F(ModelFixture, RostaneSelectingAnUnknownCameraGives2119)
{
    UseRegistry(true);
    StartDaemon({"--profile", "rostane", "--pictures", "0"});
    ComPtr<FWK_Camera3> camera = zel::ComRuntime::CreateObjectAs<FWK_Camera3>("KorV331.Rostane");
    // A camera is present, so the error is about the unknown id and not about a missing camera.
    const ErrorRecord e = ErrorOf([&] { camera->SelectCamera("KORVATH-77"); });
    EXPECT_EQ(e.number(), 2119);
    EXPECT_EQ(e.source(), "Rostane.FWK_Camera3_SelectCamera!CBase.FWK_Camera3_SelectCamera!");
    EXPECT_EQ(e.description(), "Camera 'KORVATH-77' was not found.");
}

// --- the host program ---

// The host's configured model name and the simulator profile of that camera.
class FramewickTest : public ModelFixture,
                      public ::testing::WithParamInterface<std::pair<const char*, const char*>> {};

TEST_P(FramewickTest, DownloadAllThroughTheModelChosenByItsName)
{
    UseRegistry(true);
    StartDaemon({"--profile", GetParam().second, "--pictures", "3"});
    // The id comes from the simulator itself, so the settings below name a camera that exists.
    const QJsonObject status = m_daemon->Ask({{"cmd", "status"}});
    const std::string id = status.value("cameras").toArray().at(0).toObject().value("cameraId").toString().toStdString();
    const auto chosen = m_dir / "chosen";
    std::filesystem::create_directories(chosen);
    {
        // The block closes the key before the host program starts and reads it.
        zel::RegKey config;
        ASSERT_EQ(config.Create(zel::HKEY_LOCAL_MACHINE, "SOFTWARE\\Vellmar\\Framewick\\1.5\\Configs\\Default"), 0);
        // CameraType takes the full name from the Models key, such as "Korvath UlvaneWZ", and not
        // the short type "UlvaneWZ".
        ASSERT_EQ(config.SetString("CameraType", GetParam().first), 0);
        ASSERT_EQ(config.SetString("CameraID", id), 0);
        ASSERT_EQ(config.SetString("LogFilePath", (m_dir / "errors.log").string()), 0);
        ASSERT_EQ(config.SetString("ShowTips", "16385"), 0);
    }
    // The reference pictures are fetched before the host runs, so nothing it does on the camera
    // can alter them.
    std::vector<std::string> camera;
    for (int n = 1; n <= 3; ++n)
        camera.push_back(CameraPicture(n));

    const auto script = m_dir / "answers.txt";
    // Answers the folder dialog: it fills in the target folder and presses OK. The file is closed
    // at the end of the statement, before the host starts.
    std::ofstream(script) << "frmSelectDir set:txtDir=" << chosen.string() << " click:cmdOK\n";
    ::setenv("ZEL_FORMS_SCRIPT", script.c_str(), 1);
    ::setenv("ZEL_FORMS_TRANSCRIPT", (m_dir / "transcript.txt").c_str(), 1);
    int exitCode = -1;
    const std::string output = camsimtest::RunProgram({BuildDir() + "/bin/framewick", "/D"}, &exitCode);
    ::unsetenv("ZEL_FORMS_SCRIPT");
    ::unsetenv("ZEL_FORMS_TRANSCRIPT");
    EXPECT_EQ(exitCode, 0) << output << ReadFile(m_dir / "errors.log");

    std::vector<std::string> saved;
    // Takes each file in the folder, so an extra file would fail the comparison too.
    for (const auto& entry : std::filesystem::directory_iterator(chosen))
        saved.push_back(ReadFile(entry.path()));
    // Directory order is unspecified and file names are not compared, so both sides are sorted by
    // content.
    std::sort(saved.begin(), saved.end());
    std::sort(camera.begin(), camera.end());
    EXPECT_EQ(saved.size(), 3u) << ReadFile(m_dir / "errors.log");
    // Equal only if the same pictures are there the same number of times; the order in which they
    // were saved is not tested.
    EXPECT_TRUE(saved == camera) << "each picture byte for byte";
}

// A model whose construction fails (the test server KorV33Test.BrokenModel: the module's error
// 2101 while its generic camera is made): the host's 429 keeps the module's number, source and
// text.
TEST_F(ModelFixture, FramewickTellsTheModulesErrorWhenAModelCannotBeMade)
{
    UseRegistry(true);
    {
        zel::RegKey models;
        ASSERT_EQ(models.Create(zel::HKEY_LOCAL_MACHINE, kModelsKey), 0);
        // The test server registers its class but no camera name, so the name is added here to let
        // the host find it.
        ASSERT_EQ(models.SetString("Korvath Broken", "KorV33Test.BrokenModel"), 0);
        zel::RegKey config;
        ASSERT_EQ(config.Create(zel::HKEY_LOCAL_MACHINE, "SOFTWARE\\Vellmar\\Framewick\\1.5\\Configs\\Default"), 0);
        ASSERT_EQ(config.SetString("CameraType", "Korvath Broken"), 0);
        ASSERT_EQ(config.SetString("LogFilePath", (m_dir / "errors.log").string()), 0);
        ASSERT_EQ(config.SetString("ShowTips", "16385"), 0);
    }
    const auto script = m_dir / "answers.txt";
    // Writes an empty script: the run is expected to end without a dialog to answer.
    std::ofstream(script) << "";
    ::setenv("ZEL_FORMS_SCRIPT", script.c_str(), 1);
    int exitCode = -1;
    const std::string output = camsimtest::RunProgram({BuildDir() + "/bin/framewick", "/D"}, &exitCode);
    ::unsetenv("ZEL_FORMS_SCRIPT");
    // The host must report failure through its exit code as well as in the log.
    EXPECT_EQ(exitCode, 1) << output;
    const std::string log = ReadFile(m_dir / "errors.log");
    // Searched as part of the log, so other fields of the line stay free. The outer 429 must
    // contain the class GUID and the inner error's number, source and text; a change to any of
    // these wordings has to be made here too.
    EXPECT_NE(log.find("CApplication.Init!\",429,\"ActiveX component can't create object (the class "
                       "{6E0B7C1A-52D4-4F83-9A2E-3C5D7B9F1E21} could not create an object: error 2101 in "
                       "CBase.Class_Initialize!: No camera was found.)\""),
              std::string::npos)
        << log;
}

// The first text is the name the host looks up, the second the simulator's profile, which also
// names the test.
INSTANTIATE_TEST_SUITE_P(Models, FramewickTest,
                         ::testing::Values(std::pair{"Korvath UlvaneWZ", "ulvane"}, std::pair{"Korvath QuarnelZ", "quarnel"},
                                           std::pair{"Korvath HalvikZ", "halvik"}),
                         [](const auto& info) { return std::string(info.param.second); });

}  // namespace

int main(int argc, char** argv)
{
    // Must exist before a test creates a QComboBox. It also takes Qt's own options out of the
    // arguments before GoogleTest reads them.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
