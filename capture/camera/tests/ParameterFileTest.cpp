/*
 * Exercises how CCameraParameters combines the built-in defaults of a camera with a .camd file,
 * and how it writes that file back. A test plants a file with Put, calls Load, then reads the
 * result through params_ or, to see what reached the disk, through a fresh ZelIniFile on the same
 * path. A planted file has to be in place before Load, because that is where it is read and, if
 * need be, converted. Some tests change state of the whole process, such as the file size limit, a
 * signal handler or an environment variable, and put it back before they check results.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include "CamDataFixture.h"
#include "camera/CameraParameters.h"
#include "camera/KnownCameras.h"
#include "errors/_w32_error.h"
#include "inifile/ZelIniFile.h"
#include "testing/FileFixtures.h"

namespace dravik {
namespace {

using testing::CamDataFixture;

// GoogleTest builds a new fixture object for each test, so params_ starts empty every time and has
// to be filled by Load before its getters mean anything.
class ParameterFileTest : public CamDataFixture {
protected:
    // The id is used twice: it picks the built-in defaults, and it names the file that may
    // override them.
    void Load(const std::string& id = "HalvikZOOM") { params_.LoadParameters(id, UsbCameraDefaults(id)); }
    // Joins the id into the path unchanged, so it fits only ids without characters that the class
    // replaces; FileNamesOfOddCameraIds spells out its expected names instead.
    std::string Camd(const std::string& id = "HalvikZOOM") { return user_ + "/" + id + ".camd"; }
    // Opens the file anew on each call, so a check made after a save does not depend on an object
    // opened before it.
    zel::ZelIniFile Ini(const std::string& id = "HalvikZOOM") { return zel::ZelIniFile(Camd(id)); }
    // A list ends at the first entry whose text is null, not at value 0, which real entries may
    // have. A null list counts as 0 entries.
    static int Count(const ValueText* v) {
        int n = 0;
        while (v && v[n].text) ++n;
        return n;
    }
    CCameraParameters params_;
};

TEST_F(ParameterFileTest, BuiltInValuesWithoutAFile) {
    Load();
    EXPECT_EQ(params_.GetRange("Focus").GetMin(), 1);
    EXPECT_EQ(params_.GetRange("Focus").GetMax(), 240);
    EXPECT_EQ(params_.GetRange("OpticalZoom").GetMin(), 73);
    EXPECT_EQ(params_.GetRange("OpticalZoom").GetMax(), 210);
    // A name without a range answers -1 for both bounds, whereas GetValueRange below answers a
    // maximum of 0 for an unknown list.
    EXPECT_EQ(params_.GetRange("Zoom").GetMin(), -1);
    EXPECT_EQ(params_.GetRange("Zoom").GetMax(), -1);
    // The bound is 39 although the list has 36 entries, as checked below, so neither number can be
    // derived from the other.
    EXPECT_EQ(params_.GetValueRange("Resolution").GetMax(), 39);
    EXPECT_EQ(params_.GetValueRange("Nothing").GetMax(), 0);
    // Lists are found by exact spelling, and the key in use is "ProgamMode". The usual spelling
    // finds nothing and gives null.
    EXPECT_EQ(params_.GetValueList("ProgramMode"), nullptr);
    ASSERT_NE(params_.GetValueList("ProgamMode"), nullptr);
    EXPECT_STREQ(params_.GetValueList("ProgamMode")[3].text, "Shutter priority");
    EXPECT_STREQ(params_.GetValueList("ExposureTime")[1].text, "1/800\"");
    EXPECT_STREQ(params_.GetValueList("Aperture")[15].text, "10.0");
    EXPECT_EQ(Count(params_.GetValueList("Resolution")), 36);
    EXPECT_EQ(Count(params_.GetValueList("DigitalZoom")), 4);
    // The same list name gives different built-in lists for different cameras: 4 digital zoom
    // entries for HalvikZOOM, 10 here.
    CCameraParameters brannoc;
    brannoc.LoadParameters("BrannocRS", UsbCameraDefaults("BrannocRS"));
    EXPECT_EQ(Count(brannoc.GetValueList("DigitalZoom")), 10);
    CCameraParameters serial;
    serial.LoadParameters("WQ3LA", SerialCameraDefaults("WQ3LA"));
    EXPECT_EQ(serial.GetRange("Focus").GetMax(), 120);
    EXPECT_EQ(serial.GetRange("OpticalZoom").GetMax(), 0);
    EXPECT_EQ(Count(serial.GetValueList("ExposureBias")), 17);
}

TEST_F(ParameterFileTest, OlderLayoutIsConverted) {
    ::mkdir(user_.c_str(), 0700);
    // The older layout keeps the bound as MinFocus under [parameters]. Load moves it to Min=10 in
    // [FocusRange], writes Max=-1 for the bound that was not given, and removes the old key.
    Put(Camd(), "[parameters]\nMinFocus=10\nOther=1\n");
    Load();
    EXPECT_EQ(params_.GetRange("Focus").GetMin(), 10);
    EXPECT_EQ(params_.GetRange("Focus").GetMax(), 240);  // -1 keeps the built-in maximum
    EXPECT_EQ(Ini().getInt("FocusRange", "Min", 0), 10);
    EXPECT_EQ(Ini().getInt("FocusRange", "Max", 0), -1);
    // The fallback -5 is not a value the test ever stored, so getting it back shows that the key
    // is gone. The unrelated key Other stays in its section.
    EXPECT_EQ(Ini().getInt("parameters", "MinFocus", -5), -5);
    EXPECT_EQ(Ini().getInt("parameters", "Other", 0), 1);
    EXPECT_EQ(Ini().getInt("OpticalZoomRange", "Min", -7), -7);  // nothing to convert
}

TEST_F(ParameterFileTest, FileNamesOfOddCameraIds) {
    struct Case {
        const char* id;
        const char* file;
    } cases[] = {{"OsmireZOOM/LomarrZOOM", "OsmireZOOM_LomarrZOOM.camd"},
                 {"..\\up", "_._up.camd"},
                 {"a\tb", "a_b.camd"}};
    for (const auto& c : cases) {
        CCameraParameters p;
        p.LoadParameters(c.id, UsbCameraDefaults(c.id));
        EXPECT_EQ(p.GetParameterFilePath(), user_ + "/" + c.file) << c.id;
    }
}

TEST_F(ParameterFileTest, SavedListKeepsItsFirstRange) {
    Load();
    // The entry with null text ends the list; without it the reader would run past the array.
    const ValueText two[] = {{1, "100"}, {3, "400"}, {0, nullptr}};
    // With true as the last argument the change goes to the file at once, with no call to
    // SaveParameters.
    ASSERT_EQ(params_.SetValueList("ISOSpeed", two, true), 0);
    EXPECT_EQ(*Ini().readSection("ISOSpeed"), (std::vector<std::string>{"1=100", "3=400"}));
    // The stored maximum is 4 although the new list ends at value 3, so the bounds are not worked
    // out from the list passed in.
    EXPECT_EQ(Ini().getInt("ISOSpeedRange", "Max", 0), 4);
    // A second object has only the file to go by, so finding two entries proves that the saved
    // list replaces the built-in five on loading.
    CCameraParameters again;
    again.LoadParameters("HalvikZOOM", UsbCameraDefaults("HalvikZOOM"));
    EXPECT_EQ(Count(again.GetValueList("ISOSpeed")), 2);
    EXPECT_STREQ(again.GetValueList("ISOSpeed")[1].text, "400");
    // Later saves keep the bounds already in the file.
    Put(Camd(), Get(Camd()) + "[ISOSpeedRange]\n");  // harmless duplicate header
    // Passing null brings back the built-in list of 5 entries and, with true, writes it out over
    // the two saved before.
    ASSERT_EQ(params_.SetValueList("ISOSpeed", nullptr, true), 0);
    EXPECT_EQ(Count(params_.GetValueList("ISOSpeed")), 5);
    EXPECT_EQ(Ini().readSection("ISOSpeed")->size(), 5u);
    EXPECT_EQ(Ini().getInt("ISOSpeedRange", "Min", -1), 0);
    EXPECT_EQ(Ini().getInt("ISOSpeedRange", "Max", -1), 4);
    // An unknown list name also returns 0 but stores nothing, so the return value alone does not
    // tell that a section was written.
    EXPECT_EQ(params_.SetValueList("Unknown", two, true), 0);
    EXPECT_FALSE(Ini().readSection("Unknown"));
}

TEST_F(ParameterFileTest, ListLinesAndLargeSections) {
    ::mkdir(user_.c_str(), 0700);
    // One normal line and two odd ones: a key that is not a number gives value 0 with the text
    // after the equals sign, and a line without an equals sign gives value 0 with the whole line
    // as text.
    std::string text = "[Resolution]\n7=Seven\nLetters=x\nno equals\n";
    // Each line is 27 characters long, so the loop adds 5400, and the check that follows keeps the
    // section longer than 2046 if the text is ever shortened.
    for (int i = 0; i < 200; ++i) text += std::to_string(100 + i) + "=a long resolution text\n";
    ASSERT_GT(text.size(), 2046u);
    text += "[ResolutionRange]\nMin=-1\nMax=80\n";
    Put(Camd(), text);
    Load();
    const ValueText* v = params_.GetValueList("Resolution");
    // 3 hand-written lines plus 200 generated ones make 203 entries, kept in file order, so the
    // last, at index 202, has value 100 + 199 = 299.
    ASSERT_EQ(Count(v), 203);
    EXPECT_EQ(v[0].value, 7);
    EXPECT_STREQ(v[0].text, "Seven");
    EXPECT_EQ(v[1].value, 0);
    EXPECT_STREQ(v[1].text, "x");
    EXPECT_EQ(v[2].value, 0);
    EXPECT_STREQ(v[2].text, "no equals");
    EXPECT_EQ(v[202].value, 299);
    EXPECT_EQ(params_.GetValueRange("Resolution").GetMin(), 1);  // -1 keeps the built-in bound
    EXPECT_EQ(params_.GetValueRange("Resolution").GetMax(), 80);
}

TEST_F(ParameterFileTest, RangesAndTheFilePath) {
    Load();
    // Setting a range the camera does not have returns 0 and does not even create the file; the
    // next call, with a known name, does.
    EXPECT_EQ(params_.SetRange("Zoom", CValueRange(5, 6), true), 0);
    EXPECT_FALSE(std::filesystem::exists(Camd()));
    EXPECT_EQ(params_.SetRange("LcdBrightness", CValueRange(2, 5), true), 0);
    EXPECT_EQ(Ini().getInt("LcdBrightnessRange", "Max", 0), 5);
    std::string path = params_.GetParameterFilePath();
    // GetParameterFile takes the capacity in size and hands back the path length without the
    // terminating null. A capacity equal to that length is one too small, so the call returns 122
    // and leaves the buffer alone.
    unsigned long size = path.size();
    char buf[512] = "untouched";
    EXPECT_EQ(params_.GetParameterFile(buf, size), 122);
    EXPECT_EQ(size, path.size());
    EXPECT_STREQ(buf, "untouched");
    size = sizeof buf;
    EXPECT_EQ(params_.GetParameterFile(buf, size), 0);
    EXPECT_EQ(buf, path);
    EXPECT_EQ(size, path.size());
}

TEST_F(ParameterFileTest, SaveAndReset) {
    Load();
    // With false the range changes in memory only and reaches the file with SaveParameters, which
    // writes the lists nobody changed as well, such as the 17 apertures.
    params_.SetRange("Focus", CValueRange(3, 30), false);
    params_.SaveParameters();
    EXPECT_EQ(Ini().getInt("FocusRange", "Max", 0), 30);
    EXPECT_EQ(Ini().readSection("Aperture")->size(), 17u);
    // Deletes the user's file and returns the values in memory to the built-in ones, so no new
    // Load is needed.
    params_.ResetParameters();
    EXPECT_FALSE(std::filesystem::exists(Camd()));
    EXPECT_EQ(params_.GetRange("Focus").GetMax(), 240);
    // The user removed the file: still no error.
    params_.ResetParameters();
    EXPECT_EQ(params_.GetRange("Focus").GetMin(), 1);
}

TEST_F(ParameterFileTest, AFailedSaveThrowsAndLeavesTheFile) {
    Load();
    // This save succeeds and creates the file, giving the failing save below something it could
    // damage.
    params_.SetRange("Focus", CValueRange(3, 30), true);
    std::string before = Get(Camd());
    struct rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    // By default SIGXFSZ ends the process. When it is ignored, a write beyond the limit fails with
    // EFBIG instead, which is the error under test.
    auto handler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered, since an unprivileged process may raise that again up to the
    // hard limit. 40 bytes are too few for the full set of parameters.
    small.rlim_cur = 40;
    ::setrlimit(RLIMIT_FSIZE, &small);
    // The results are kept in locals and checked after the limit is restored, because the limit
    // holds for the whole process and would also hit test output redirected to a file.
    uint32_t code = 0;
    std::string name, context;
    try {
        params_.SaveParameters();
    } catch (_w32_error& e) {
        code = e.GetCode();
        name = e.GetName();
        context = e.GetContext();
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, handler);
    // The system refused the write: its message for the number is the reason.
    EXPECT_EQ(code, W32FromErrno(EFBIG));
    EXPECT_EQ(name, "The file size exceeds the limit allowed and cannot be saved.");
    EXPECT_EQ(context, "Cannot save camera parameters to file");
    EXPECT_EQ(Get(Camd()), before);
}

// A camera's parameter file marked immutable or append-only (in a folder under the build
// folder): the save is refused with the whole-file writer's reason under the number of its
// errno, not the bare "Access is denied", and the file is left as it was.
TEST_F(ParameterFileTest, AMarkedFileRefusesTheSaveNamingTheFlag) {
    zel::testing::BuildFolder folder("dravik-camd-marked");
    const std::string user = folder.at("user");
    ASSERT_EQ(::mkdir(user.c_str(), 0700), 0);
    // From here on the user folder is no longer user_, so Camd() and Ini() do not point at the
    // file in use and the test builds its own path.
    SetCamDataFolders(user, installed_);
    Load();
    params_.SetRange("Focus", CValueRange(3, 30), true);
    const std::string camd = user + "/HalvikZOOM.camd";
    struct Row {
        const char* what;
        char flag;
        std::string name;
    };
    const Row rows[] = {
        {"chattr +i", 'i', "The file cannot be written: it is marked immutable, so it cannot be replaced."},
        {"chattr +a", 'a',
         "The file cannot be written: it is marked append-only, so it can only be added to, not replaced."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string before = Get(camd);
        zel::testing::MarkedFile marked(row.what, camd, row.flag);
        // Setting these flags needs a privilege and a file system that supports them. Where that
        // is lacking the row is skipped, not failed.
        if (!marked.marked())
            continue;
        // Makes the values in memory differ from the 3 to 30 on disk, so a save that went through
        // would show in the comparison with before.
        params_.SetRange("Focus", CValueRange(4, 40), false);
        uint32_t code = 0;
        std::string name, context;
        try {
            params_.SaveParameters();
        } catch (_w32_error& e) {
            code = e.GetCode();
            name = e.GetName();
            context = e.GetContext();
        }
        // The flag has to come off within the row: the next row marks the same file, and a marked
        // file cannot be deleted with its folder.
        EXPECT_EQ(marked.unmark(), "");
        EXPECT_EQ(code, W32_ERROR_ACCESS_DENIED);
        EXPECT_EQ(name, row.name);
        EXPECT_EQ(context, "Cannot save camera parameters to file");
        EXPECT_EQ(Get(camd), before);
    }
}

// "Read" is a verb in this name: the installed file is read only when neither it nor its folder
// can be written by others.
TEST_F(ParameterFileTest, InstalledFileIsReadOnlyWhenTrustworthy) {
    Put(installed_ + "/HalvikZOOM.camd", "[FocusRange]\nMin=20\n");
    ::chmod((installed_ + "/HalvikZOOM.camd").c_str(), 0644);
    Load();
    EXPECT_EQ(params_.GetRange("Focus").GetMin(), 20);
    // A first write starts from the installed copy, in the user's folder.
    params_.SetRange("LcdBrightness", CValueRange(2, 6), true);
    EXPECT_EQ(Ini().getInt("FocusRange", "Min", 0), 20);
    // The save went to the user's folder and left the installed file byte for byte as it was.
    EXPECT_EQ(Get(installed_ + "/HalvikZOOM.camd"), "[FocusRange]\nMin=20\n");

    // Writable by others: ignored.
    Put(installed_ + "/TamricZ.camd", "[FocusRange]\nMin=20\n");
    ::chmod((installed_ + "/TamricZ.camd").c_str(), 0666);
    CCameraParameters p;
    p.LoadParameters("TamricZ", UsbCameraDefaults("TamricZ"));
    EXPECT_EQ(p.GetRange("Focus").GetMin(), 1);
    ::chmod((installed_ + "/TamricZ.camd").c_str(), 0644);
    ::chmod(installed_.c_str(), 0777);
    // The file's own mode is fine now, but in a folder open to everyone it could be swapped for
    // another, so it is still ignored and the built-in 1 remains.
    p.LoadParameters("TamricZ", UsbCameraDefaults("TamricZ"));
    EXPECT_EQ(p.GetRange("Focus").GetMin(), 1);
}

TEST_F(ParameterFileTest, UserFolderMustBeTheUsersOwn) {
    std::filesystem::create_directory(root_ + "/elsewhere");
    // The link leads to a real folder, so a check that merely followed it would find nothing
    // wrong; Load has to notice the link itself and throw.
    std::filesystem::create_directory_symlink(root_ + "/elsewhere", user_);
    uint32_t code = 0;
    try {
        Load();
    } catch (_w32_error& e) {
        code = e.GetCode();
    }
    EXPECT_EQ(code, 5u);
    // Removes the link and not the folder it leads to, so the next Load finds no user folder and
    // has to create one with mode 0700.
    std::filesystem::remove(user_);
    Load();
    struct stat st {};
    ASSERT_EQ(::stat(user_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(ParameterFileTest, DefaultFolderUnderTheUsersDataHome) {
    SetCamDataFolders("", installed_);
    const char* old = std::getenv("XDG_DATA_HOME");
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    std::string saved = old ? old : "";
    ::setenv("XDG_DATA_HOME", (root_ + "/fresh/share").c_str(), 1);
    // Nothing under "fresh" exists yet, so the call has to create every level of the path as well
    // as return it.
    std::string folder = CamDataFolder();
    // Restored before the checks. A variable that was not set is removed again, because an empty
    // one is not the same as none.
    if (old) ::setenv("XDG_DATA_HOME", saved.c_str(), 1); else ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(folder, root_ + "/fresh/share/vellmar/Dravik/CamData");
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace dravik
