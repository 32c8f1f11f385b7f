// Registration with zelregsvr and creation by ProgID or class id, against a registry of the
// test's own and real copies of the test server.
#include "automation/ErrorRecord.h"
#include "com/ComResult.h"
#include "com/ComRuntime.h"
#include "com/Resource.h"
#include "com/SharedLibrary.h"
#include "registry/RegKey.h"
#include "registry/Registry.h"
#include "tests/TestServerInterfaces.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

// Handed to posix_spawn, so zelregsvr inherits the ZEL_REGISTRY that SetUp puts into this
// process's environment.
extern char** environ;

namespace fs = std::filesystem;
using namespace zel;

namespace {

// Registry keys name classes and libraries by this braced text, so the tests build key paths by
// joining strings.
const std::string counterClsid = testserver::kCounterClsid.toString();
const std::string plainClsid = testserver::kPlainClsid.toString();
const std::string libid = testserver::kLibraryId.toString();

// A key that does not open gives an empty string, so a comparison fails on it without an error of
// its own; absence is proved with regExists instead.
std::string regGet(const std::string& path, const std::string& name = "")
{
    RegKey k;
    std::string out;
    if (k.Open(HKEY_CLASSES_ROOT, path) == ERROR_SUCCESS)
        k.GetString(name, out);
    return out;
}

bool regExists(const std::string& path)
{
    RegKey k;
    return k.Open(HKEY_CLASSES_ROOT, path) == ERROR_SUCCESS;
}

// ASSERT_EQ returns from this helper only. The calling test is marked as failed but runs on with
// the entry unwritten.
void regPut(const std::string& path, const std::string& value, const std::string& name = "")
{
    RegKey k;
    ASSERT_EQ(k.Create(HKEY_CLASSES_ROOT, path), ERROR_SUCCESS);
    ASSERT_EQ(k.SetString(name, value), ERROR_SUCCESS);
}

// Runs zelregsvr as its own process with the test's registry; returns its exit status.
int zelregsvr(std::vector<std::string> args)
{
    // The program's own path goes first, as argv[0], and -s second, so zelregsvr({"-u", server})
    // runs with the arguments -s -u and the server path.
    args.insert(args.begin(), ZEL_REGSVR);
    args.insert(args.begin() + 1, "-s");
    std::vector<char*> argv;
    // The pointers refer to the strings inside args, so args must not change from here until the
    // process has been spawned.
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns an error number instead of setting errno. The -1 cannot be confused with
    // an exit status, which lies between 0 and 255.
    if (posix_spawn(&pid, ZEL_REGSVR, nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // A process ended by a signal has no exit status and is reported as -1 too.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Gives each test a folder of its own with an empty place for the registry and a fresh copy of the
// test server. The tests register that copy through zelregsvr and then look at the result from
// this process, both sides finding the store through ZEL_REGISTRY.
class ComRuntimeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs that run at the same time apart, and the test name
        // keeps the tests within one program apart.
        dir = fs::temp_directory_path() /
              ("zel-com-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A folder left by an earlier process with the same id would make copy_file throw on the
        // existing server.so, and old registrations would still be there.
        fs::remove_all(dir);
        fs::create_directories(dir);
        ::setenv("ZEL_REGISTRY", (dir / "registry.db").c_str(), 1);
        server = copy(ZEL_TEST_SERVER, "server.so", 0755);
    }
    void TearDown() override
    {
        // The objects held by the test body's locals are released by now, so a server without live
        // objects can be let go before its file is deleted.
        ComRuntime::CoFreeUnusedLibraries();
        fs::remove_all(dir);
    }

    // Returns the path with links resolved. The tests compare it with what zelregsvr registered,
    // and a temporary folder reached through a link would otherwise give two spellings of one
    // file. The mode is set by chmod, so the umask does not alter it.
    std::string copy(const char* from, const std::string& name, mode_t mode)
    {
        fs::path p = dir / name;
        // Throws if the target exists, so each name can be used once per test, and "server.so" is
        // already taken by SetUp.
        fs::copy_file(from, p);
        ::chmod(p.c_str(), mode);
        return fs::canonical(p).string();
    }

    fs::path dir;
    std::string server;
};

// Resolves a ProgID or a class id in text form, then creates the object. The status is that of the
// first step that fails, why is passed to both steps, and out is changed only on success.
HRESULT create(const std::string& name, ComPtr<ITestCounter>& out, std::string* why = nullptr)
{
    Guid clsid;
    HRESULT hr = ComRuntime::CLSIDFromString(name, clsid, why);
    if (failed(hr))
        return hr;
    // The pointer comes back as void* but was asked for by ITestCounter::iid, which makes the cast
    // below valid. It already carries a reference for the caller, so adopt takes that one over;
    // adding another would keep the object alive for good.
    void* p = nullptr;
    hr = ComRuntime::CoCreateInstance(clsid, nullptr, ITestCounter::iid, &p, why);
    if (succeeded(hr))
        out = ComPtr<ITestCounter>::adopt(static_cast<ITestCounter*>(p));
    return hr;
}

}  // namespace

// Compares the registry with the class table and type library of the test server, entry by entry,
// then removes the registration and checks that only the server's own keys went.
TEST_F(ComRuntimeTest, ZelregsvrWritesAndRemovesEveryEntry)
{
    ASSERT_EQ(zelregsvr({server}), 0);

    EXPECT_EQ(regGet("ZelComTest.Counter.2\\CLSID"), counterClsid);
    EXPECT_EQ(regGet("ZelComTest.Counter\\CLSID"), counterClsid);
    EXPECT_EQ(regGet("ZelComTest.Counter\\CurVer"), "ZelComTest.Counter.2");
    EXPECT_EQ(regGet("ZelComTest.Plain\\CLSID"), plainClsid);
    // The Plain class has an empty version-independent name in the server's table, so its ProgID
    // stands alone and there is nothing for a CurVer to point to.
    EXPECT_FALSE(regExists("ZelComTest.Plain\\CurVer"));
    EXPECT_EQ(regGet("CLSID\\" + counterClsid), "Counter");
    EXPECT_EQ(regGet("CLSID\\" + counterClsid + "\\InprocServer32"), server);
    EXPECT_EQ(regGet("CLSID\\" + counterClsid + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(regGet("CLSID\\" + counterClsid + "\\ProgID"), "ZelComTest.Counter.2");
    EXPECT_EQ(regGet("CLSID\\" + counterClsid + "\\VersionIndependentProgID"), "ZelComTest.Counter");
    EXPECT_EQ(regGet("CLSID\\" + counterClsid + "\\TypeLib"), libid);
    EXPECT_EQ(regGet("CLSID\\" + counterClsid + "\\Version"), "2.1");
    EXPECT_EQ(regGet("TypeLib\\" + libid + "\\2.1"), "Component layer test server");
    EXPECT_EQ(regGet("TypeLib\\" + libid + "\\2.1\\0\\linux"), server);
    // The help folder is the server's folder with a slash at the end, which parent_path does not
    // give and the test has to add.
    EXPECT_EQ(regGet("TypeLib\\" + libid + "\\2.1\\HELPDIR"), fs::path(server).parent_path().string() + "/");
    // The interface and its earlier identity lead the marshaller to the library.
    for (const Guid& iid : {ITestCounter::iid, ITestCounter::earlierIids[0]}) {
        const std::string key = "Interface\\" + iid.toString();
        EXPECT_EQ(regGet(key + "\\TypeLib"), libid);
        // This is the version of the library, 2.1, and not that of the interface, whose major
        // version in the type library is 1.
        EXPECT_EQ(regGet(key + "\\TypeLib", "Version"), "2.1");
        EXPECT_EQ(regGet(key + "\\ProxyStubClsid32"), "{00020424-0000-0000-C000-000000000046}");
    }
    // The earlier identity is registered under the name of its alias in the type library, not
    // under the name of the interface it stands for.
    EXPECT_EQ(regGet("Interface\\" + ITestCounter::earlierIids[0].toString()), "ITestCounter___v0");

    // Another library's entry must survive the removal.
    regPut("Other.Class\\CLSID", "{11111111-2222-3333-4444-555555555555}");

    ASSERT_EQ(zelregsvr({"-u", server}), 0);
    // Checking the top key of each entry is enough, since a subkey cannot exist without its
    // parent.
    for (const std::string& key : std::vector<std::string>{"ZelComTest.Counter.2", "ZelComTest.Counter", "ZelComTest.Plain", "CLSID\\" + counterClsid,
          "CLSID\\" + plainClsid, "TypeLib\\" + libid, "Interface\\" + ITestCounter::iid.toString(),
          "Interface\\" + ITestCounter::earlierIids[0].toString()})
        EXPECT_FALSE(regExists(key)) << key;
    EXPECT_TRUE(regExists("Other.Class"));
}

TEST_F(ComRuntimeTest, UnregisteringKeepsAProgIdThatNowNamesAnotherClass)
{
    ASSERT_EQ(zelregsvr({server}), 0);
    // A newer server took over the version-independent name.
    regPut("ZelComTest.Counter\\CLSID", "{11111111-2222-3333-4444-555555555555}");
    // Both values now speak of another server: CLSID names a foreign class and CurVer a ProgID
    // this server does not have.
    regPut("ZelComTest.Counter\\CurVer", "ZelComTest.Counter.3");
    ASSERT_EQ(zelregsvr({"-u", server}), 0);
    // Reading CurVer back shows that the whole key was left alone, while ZelComTest.Counter.2,
    // which still names the server's own class, is removed.
    EXPECT_EQ(regGet("ZelComTest.Counter\\CurVer"), "ZelComTest.Counter.3");
    EXPECT_FALSE(regExists("ZelComTest.Counter.2"));
}

TEST_F(ComRuntimeTest, CreatesByProgIdFollowingCurVerAndByClassId)
{
    ASSERT_EQ(zelregsvr({server}), 0);

    ComPtr<ITestCounter> a, b, c;
    // This name reaches the class by way of CurVer, the next one directly, and the third skips
    // ProgIDs altogether.
    ASSERT_EQ(create("ZelComTest.Counter", a), S_OK);
    ASSERT_EQ(create("ZelComTest.Counter.2", b), S_OK);
    ASSERT_EQ(create(counterClsid, c), S_OK);
    // The counter starts at 0 and is raised before it is returned, so a fresh object answers 1.
    // That makes the first answer a test for whether two pointers share an object.
    EXPECT_EQ(a->Next(), 1);
    EXPECT_EQ(a->Next(), 2);
    EXPECT_EQ(b->Next(), 1);  // separate objects
    EXPECT_EQ(c->Next(), 1);

    // CurVer decides: point the version-independent name at the plain class's ProgID.
    regPut("ZelComTest.Counter\\CurVer", "ZelComTest.Plain");
    ComPtr<ITestCounter> d;
    ASSERT_EQ(create("ZelComTest.Counter", d), S_OK);
    // Only the Plain class answers -1, so this proves that CurVer won over the CLSID value that
    // still stands under ZelComTest.Counter.
    EXPECT_EQ(d->Next(), -1);

    // A CurVer loop ends at the names already seen instead of going round.
    regPut("ZelComTest.Plain\\CurVer", "ZelComTest.Counter");
    // The names now lead from Counter to Plain and back to Counter. The lookup must return at all
    // and must still succeed; which of the two classes it settles on is not checked.
    Guid clsid;
    EXPECT_EQ(ComRuntime::CLSIDFromProgID("ZelComTest.Counter", clsid), S_OK);

    // The late-bound road: CreateObject and an interface by its earlier identity.
    ComPtr<IUnknown> obj = ComRuntime::CreateObject("ZelComTest.Counter.2");
    void* p = nullptr;
    // The object also answers to the earlier interface id and gives a pointer that can be used as
    // today's ITestCounter, so clients built against the old identity keep working.
    ASSERT_EQ(obj->QueryInterface(ITestCounter::earlierIids[0], &p), S_OK);
    auto old = ComPtr<ITestCounter>::adopt(static_cast<ITestCounter*>(p));
    EXPECT_EQ(old->Next(), 1);
    // The temporary pointer lives until the end of the full expression, so the object is still
    // there when Next runs. It is a new object and therefore answers 1.
    EXPECT_EQ(ComRuntime::CreateObjectAs<ITestCounter>("ZelComTest.Counter.2")->Next(), 1);
}

TEST_F(ComRuntimeTest, RefusesUnknownNamesAndUnsafeServersWithClearErrors)
{
    ASSERT_EQ(zelregsvr({server}), 0);
    // Mode 0775 adds write permission for the group, the only difference from the copy that loads.
    const std::string writable = copy(ZEL_TEST_SERVER, "writable.so", 0775);
    // The probe library loads but exports just zel_probe_answer, so the failure comes from the
    // missing entry point and not from the file.
    const std::string noEntry = copy(ZEL_PROBE_LIBRARY, "probe.so", 0755);

    // Each row breaks one thing and leaves the rest of the registration intact. An unknown ProgID
    // and an unregistered class id share the words "class not registered" but differ in status,
    // CO_E_CLASSSTRING against REGDB_E_CLASSNOTREG, so both columns are needed to tell them apart.
    struct Case {
        const char* what;
        std::string inprocServer;  // written for the counter class first; "-" removes the key
        std::string name;
        HRESULT hr;
        const char* reason;
    } cases[] = {
        {"unknown ProgID", server, "ZelComTest.NoSuchClass", CO_E_CLASSSTRING, "class not registered"},
        {"path in a ProgID", server, "CLSID\\" + counterClsid, CO_E_CLASSSTRING, "invalid class name"},
        {"empty name", server, "", CO_E_CLASSSTRING, "invalid class name"},
        {"malformed class id", server, "{D2C9A2E4-XXXX}", CO_E_CLASSSTRING, "invalid class id"},
        {"unregistered class id", server, "{11111111-2222-3333-4444-555555555555}",
         REGDB_E_CLASSNOTREG, "class not registered"},
        {"no server key", "-", "ZelComTest.Counter", REGDB_E_CLASSNOTREG, "class not registered"},
        {"group-writable server", writable, "ZelComTest.Counter", E_ACCESSDENIED,
         "writable by group or others"},
        {"relative server path", "server.so", "ZelComTest.Counter", E_ACCESSDENIED, "not absolute"},
        {"server is a folder", dir.string(), "ZelComTest.Counter", E_ACCESSDENIED,
         "not a regular file"},
        {"missing server", (dir / "gone.so").string(), "ZelComTest.Counter", CO_E_DLLNOTFOUND,
         "not found"},
        {"not a server", noEntry, "ZelComTest.Counter", CO_E_ERRORINDLL, "no DllGetClassObject"},
    };
    // The server path is written anew in every round, so a row does not depend on what the one
    // before it left behind; after the row that deletes the key, regPut creates it again.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string key = "CLSID\\" + counterClsid + "\\InprocServer32";
        if (c.inprocServer == "-") {
            RegKey::Root(HKEY_CLASSES_ROOT).DeleteTree(key);
        } else {
            regPut(key, c.inprocServer);
        }
        ComPtr<ITestCounter> obj;
        std::string why;
        EXPECT_EQ(create(c.name, obj, &why), c.hr);
        EXPECT_FALSE(obj);
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        // The same name goes through CreateObject, which reports by exception: whatever the status
        // was, the number is 429, and the reason found above must appear inside the description.
        try {
            ComRuntime::CreateObject(c.name);
            // Reached only if nothing was thrown. Without it a creation that wrongly succeeds
            // would pass unnoticed.
            ADD_FAILURE() << "created";
        } catch (const ErrorRecord& e) {
            EXPECT_EQ(e.number(), 429);
            EXPECT_NE(e.description().find("ActiveX component can't create object"), std::string::npos);
            EXPECT_NE(e.description().find(c.reason), std::string::npos) << e.description();
        }
    }
}

// The settings store that holds the registrations cannot be used (here a file that is no
// database at its path): creation by ProgID or by class id says so, with the store's path and
// reason, instead of a class that is not registered; the file stays as it was.
TEST_F(ComRuntimeTest, AStoreThatCannotBeUsedIsNamedInsteadOfAClassNotRegistered)
{
    // This is the path ZEL_REGISTRY already points to. Nothing has been registered in this test,
    // so the file written here is the first thing at that path.
    const fs::path store = dir / "registry.db";
    const std::string bytes = "these are not the settings\n";
    {
        // The inner scope closes the stream, so the bytes are on disk before the runtime opens the
        // store.
        std::ofstream out(store, std::ios::binary);
        out << bytes;
    }
    ::chmod(store.c_str(), 0600);
    const std::string said = "The settings store " + store.string() + " cannot be used (";
    for (const std::string& name : {std::string("ZelComTest.Counter"), counterClsid}) {
        SCOPED_TRACE(name);
        ComPtr<ITestCounter> obj;
        std::string why;
        EXPECT_EQ(create(name, obj, &why), REGDB_E_READREGDB);
        EXPECT_FALSE(obj);
        // rfind with position 0 can match only at the start, so this checks that the message
        // begins with the store's path. The reason in the brackets is left open here.
        EXPECT_EQ(why.rfind(said, 0), 0u) << why;
        // The text is passed on unchanged from the registry layer, so callers can compare the two.
        EXPECT_EQ(why, Registry::DefaultStoreProblem());
        try {
            ComRuntime::CreateObject(name);
            ADD_FAILURE() << "created";
        } catch (const ErrorRecord& e) {
            EXPECT_EQ(e.number(), 429);
            EXPECT_EQ(e.description(), "ActiveX component can't create object (" + why + ")");
        }
    }
    // Read in binary and compared whole: a store that was repaired, replaced or given a header on
    // opening would show here.
    std::ifstream in(store, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
}

// A class whose construction fails names the cause in the creator's 429, for that creation
// only (each case follows another): the class's own record, memory that ran out, another
// exception in its own words; so does a server whose class object cannot be had, instead of
// saying it does not serve the class.
TEST_F(ComRuntimeTest, ConstructionFailureKeepsTheClassesOwnErrorIn429)
{
    ASSERT_EQ(zelregsvr({server}), 0);
    const std::string noClassObject = " could not give the class object of ";
    // The status and the number in the text are separate things: the Refusing class throws error
    // 2101, yet the status is E_FAIL. An exception that is no error record appears as error 440,
    // with its own words if it has any.
    struct Case {
        const char* name;
        HRESULT status;
        std::string reason;  // what the 429 tells after the class id
    } cases[] = {
        {"ZelComTest.Refusing", E_FAIL, " could not create an object: error 2101 in Refusing.Class_Initialize!: No camera was found."},
        {"ZelComTest.Broken", E_FAIL, " could not create an object: error 440: broken"},
        {"ZelComTest.Starved", E_OUTOFMEMORY, " could not create an object: Out of memory"},
        {"ZelComTest.Strange", E_FAIL, " could not create an object: error 440: Automation error"},
        {"ZelComTest.NoFactoryMemory", E_OUTOFMEMORY, "error 7 in DllGetClassObject: Out of memory"},
        {"ZelComTest.NoFactoryWords", static_cast<HRESULT>(0x800A01B8),
         "error 440 in DllGetClassObject: the class table is gone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<ITestCounter> obj;
        EXPECT_EQ(create(c.name, obj), c.status);
        try {
            ComRuntime::CreateObject(c.name);
            ADD_FAILURE() << "created";
        } catch (const ErrorRecord& e) {
            EXPECT_EQ(e.number(), 429);
            Guid clsid;
            ASSERT_EQ(ComRuntime::CLSIDFromProgID(c.name, clsid), S_OK);
            // The first words of the reason select the sentence. " could not create" means the
            // class object was there and construction failed, so the text opens with the class;
            // for the Broken class it ends in "could not create an object: error 440: broken)".
            // Otherwise DllGetClassObject itself failed and the text opens with the server's path.
            if (c.reason.rfind(" could not create", 0) == 0)
                EXPECT_EQ(e.description(), "ActiveX component can't create object (the class " + clsid.toString() +
                                               c.reason + ")");
            else
                EXPECT_EQ(e.description(), "ActiveX component can't create object (server \"" + server + "\"" +
                                               noClassObject + clsid.toString() + ": " + c.reason + ")");
        }
    }
}

// An entry point that meets a failure returns its status and leaves its record, which zelregsvr
// prints: memory that ran out as E_OUTOFMEMORY, another exception in its own words, a record
// under its own status; nothing is left registered.
TEST_F(ComRuntimeTest, ZelregsvrNamesWhatMadeAnEntryPointFail)
{
    const std::string err = (dir / "err.txt").string();
    // The codes for words and record carry the error number in their low 16 bits: 0x800A01B8 ends
    // in 0x01B8, which is 440, and 0x800A0005 ends in 5, the number of the record thrown by the
    // test server.
    struct Case {
        const char* how;
        const char* line;  // after "zelregsvr: DllRegisterServer in "<server>" failed with code "
    } cases[] = {
        {"memory", "0x8007000E: Out of memory"},
        {"words", "0x800A01B8: the registry went away"},
        {"record", "0x800A0005: Access is denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        // Goes through the shell to set the variable for this one process and to catch its error
        // output, and leaves out the -s that the helper adds. The redirection empties the file
        // first, so a round never reads the message of the one before. The single quotes hold as
        // long as no path contains one.
        const std::string command = "ZEL_TEST_SERVER_FAILS=" + std::string(c.how) + " '" + ZEL_REGSVR + "' '" + server +
                                    "' 2>'" + err + "' >/dev/null";
        // std::system returns a wait status, not the exit code, hence the macros below.
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 5);
        std::ifstream in(err);
        const std::string said{std::istreambuf_iterator<char>(in), {}};
        // Compares the whole output, so a second line or a repeated message fails as well.
        EXPECT_EQ(said, "zelregsvr: DllRegisterServer in \"" + server + "\" failed with code " + c.line + "\n");
        EXPECT_FALSE(regExists("CLSID\\" + counterClsid));
    }
}

TEST_F(ComRuntimeTest, ZelregsvrRefusesAnUnsafeLibraryAndRegistersNothing)
{
    const std::string writable = copy(ZEL_TEST_SERVER, "writable.so", 0664);
    const std::string noEntry = copy(ZEL_PROBE_LIBRARY, "probe.so", 0755);
    // The exit status tells the stages apart: 3 for a file that is refused or missing, 4 for a
    // library without the entry point, 1 for no library named. The failing entry points of the
    // test above give 5.
    EXPECT_EQ(zelregsvr({writable}), 3);
    EXPECT_EQ(zelregsvr({(dir / "missing.so").string()}), 3);
    EXPECT_EQ(zelregsvr({noEntry}), 4);
    EXPECT_EQ(zelregsvr({}), 1);
    EXPECT_FALSE(regExists("ZelComTest.Counter"));
    EXPECT_FALSE(regExists("CLSID\\" + counterClsid));
    // A relative name on the command line is the user's own choice: taken from the current
    // folder, registered with its absolute path.
    const fs::path cwd = fs::current_path();
    // The current folder belongs to the whole process and is inherited by the spawned one. The
    // check that follows is an EXPECT, so a failure there still reaches the line that restores the
    // folder.
    fs::current_path(dir);
    EXPECT_EQ(zelregsvr({"server.so"}), 0);
    fs::current_path(cwd);
    EXPECT_EQ(regGet("CLSID\\" + counterClsid + "\\InprocServer32"), server);
}

TEST_F(ComRuntimeTest, ServerCountsItsObjectsForUnloading)
{
    ASSERT_EQ(zelregsvr({server}), 0);
    // The test holds the library itself, so the function pointer below stays valid even when the
    // runtime lets go of the server.
    SharedLibrary lib = SharedLibrary::load(server);
    ASSERT_TRUE(lib.isLoaded());
    auto canUnloadNow = lib.function<HRESULT (*)()>("DllCanUnloadNow");
    ASSERT_NE(canUnloadNow, nullptr);
    EXPECT_EQ(canUnloadNow(), S_OK);
    {
        ComPtr<ITestCounter> a, b;
        ASSERT_EQ(create("ZelComTest.Counter", a), S_OK);
        ASSERT_EQ(create("ZelComTest.Plain", b), S_OK);
        // Live returns the lock count kept inside the server, which covers objects of both
        // classes: one Counter and one Plain make 2.
        EXPECT_EQ(a->Live(), 2);  // the server's own count, not this program's
        EXPECT_EQ(canUnloadNow(), S_FALSE);
        ComRuntime::CoFreeUnusedLibraries();  // must keep the server: objects are alive
        EXPECT_EQ(a->Next(), 1);
    }
    // Both pointers left scope with the block above, which brings the count back to 0 and allows
    // unloading again.
    EXPECT_EQ(canUnloadNow(), S_OK);
}

TEST_F(ComRuntimeTest, LoadsRegisteredTypeLibrariesAndResources)
{
    ASSERT_EQ(zelregsvr({server}), 0);
    const TypeLibrary* lib = nullptr;
    // Asks for 2.0 and gets the registered 2.1: a higher minor version satisfies the request.
    ASSERT_EQ(ComRuntime::LoadRegTypeLib(testserver::kLibraryId, 2, 0, lib), S_OK);
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(lib->name, "ZelComTest");
    EXPECT_EQ(lib->versionText(), "2.1");
    std::string why;
    // A minor version above the registered one, 2.2 against 2.1, is refused, and so is another
    // major version on the next line.
    EXPECT_EQ(ComRuntime::LoadRegTypeLib(testserver::kLibraryId, 2, 2, lib, &why), TYPE_E_LIBNOTREGISTERED);
    EXPECT_EQ(ComRuntime::LoadRegTypeLib(testserver::kLibraryId, 3, 0, lib, &why), TYPE_E_LIBNOTREGISTERED);
    // The pointer held the library found before, so a failing call clears it and does not leave
    // the old result.
    EXPECT_EQ(lib, nullptr);

    ASSERT_EQ(ComRuntime::LoadTypeLibOfInterface(ITestCounter::earlierIids[0], lib), S_OK);
    // The earlier id belongs to an alias in the type library; the search follows it and returns
    // the interface itself, as the name below shows.
    const TypeLibrary::Type* iface = lib->findInterface(ITestCounter::earlierIids[0]);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->name, "ITestCounter");
    // The member is declared as "Next", so finding it by "next" shows that case does not matter.
    EXPECT_NE(TypeLibrary::findMember(*iface, "next"), nullptr);

    SharedLibrary file = SharedLibrary::load(server);
    const Resource* ids = Resource::find(file, "_IID_COUNTER", 1);
    ASSERT_NE(ids, nullptr);
    std::vector<Guid> list;
    ASSERT_TRUE(Resource::readInterfaceIdList(ids->bytes(), list));
    // The order counts: the earlier identity comes first and the current one last, as the server
    // lists them.
    EXPECT_EQ(list, (std::vector<Guid>{ITestCounter::earlierIids[0], ITestCounter::iid}));
    EXPECT_EQ(Resource::find(file, "_IID_COUNTER", 2), nullptr);
    const Resource* version = Resource::find(file, kVersionResource, 1);
    ASSERT_NE(version, nullptr);
    auto strings = Resource::readVersionStrings(version->bytes());
    EXPECT_EQ(strings["CompanyName"], "Vellmar");
    EXPECT_EQ(strings["FileVersion"], "2.01.0003");
}

TEST(ResourceTest, InterfaceIdListRejectsABadByteCount)
{
    constexpr Guid ids[] = {Guid::parse("{0949B077-B11A-4A2E-879F-AC2CC1527A94}")};
    constexpr auto list = Resource::interfaceIdList(ids);
    // The list is a 4-byte count of bytes followed by the identities, so one identity gives 4 + 16
    // = 20 bytes and a count of 16. The first field, 0x0949B077, is stored low byte first: 0x77 at
    // index 4 and 0x09 at index 7.
    static_assert(list.size() == 20 && list[0] == 16 && list[4] == 0x77 && list[7] == 0x09);
    std::vector<Guid> out;
    EXPECT_TRUE(Resource::readInterfaceIdList(list, out));
    std::vector<std::uint8_t> bad(list.begin(), list.end());
    bad[0] = 32;  // claims two identities
    EXPECT_FALSE(Resource::readInterfaceIdList(bad, out));
    // Three bytes are too few even for the 4-byte count.
    EXPECT_FALSE(Resource::readInterfaceIdList(std::span<const std::uint8_t>(bad.data(), 3), out));
    // Here the count agrees with the data, 4 + 15 = 19 bytes, so only the rule that it must be a
    // multiple of 16 can refuse the list.
    bad[0] = 15;
    EXPECT_FALSE(Resource::readInterfaceIdList(std::span<const std::uint8_t>(bad.data(), 19), out));
}
