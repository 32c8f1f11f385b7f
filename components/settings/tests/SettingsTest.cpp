// The settings component against a real registry store in a temporary folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "automation/SafeArray.h"
#include "registry/RegKey.h"
#include "settings/CUserErr.h"
#include "settings/IEnumVARIANT.h"
#include "settings/Setting.h"
#include "settings/Settings.h"
#include "settings/ZelRegTypes.h"

namespace fs = std::filesystem;
using namespace zel;
using zelreg::conRU_DWord;
using zelreg::conRU_Sz;

namespace {

// The path that Key and Stored use when the caller names none.
constexpr const char* kKey = "Software\\Vellmar\\Test";
const std::string kText7001 = "Unexpected error while performing request.  Number:'";

// Runs f and returns the error it raised (a test failure when it raises none).
ErrorRecord Raised(const std::function<void()>& f) {
    // Just ErrorRecord is caught here. An exception of another type passes through and fails the
    // test under its own name.
    try {
        f();
    } catch (const ErrorRecord& e) {
        return e;
    }
    // ADD_FAILURE does not leave the function, and the ASSERT macros cannot be used where a value
    // is returned. The blank record lets the caller's checks run on and report too.
    ADD_FAILURE() << "no error raised";
    return ErrorRecord();
}

// Builds the full text of error 7001. Code 5 with "Access is denied.\r\n" gives "... Number:'5';
// Description:'Access is denied.\r\n'.": the line end of the system text stays inside the quotes.
std::string Desc7001(long code, const std::string& systemText) {
    return kText7001 + std::to_string(code) + "'; Description:'" + systemText + "'.";
}

// An object whose default member (DISPID 0) reads `value`; none when `value` is Empty.
class DefaultValue final : public IDispatch {
public:
    explicit DefaultValue(Variant value) : value_(std::move(value)) {}
    HRESULT QueryInterface(const Guid& id, void** out) override {
        // Both ids lead to the same pointer, and the reference is counted before it is handed out.
        // For an unknown id the out pointer is cleared, as COM requires.
        if (id == IUnknown::iid || id == IDispatch::iid) {
            AddRef();
            *out = static_cast<IDispatch*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override {
        // The new count is kept in a local because refs_ is gone once the object has deleted
        // itself.
        auto n = --refs_;
        if (!n) delete this;
        return n;
    }
    // No name is known here, so the value can be reached through DISPID_VALUE alone.
    HRESULT GetIDsOfNames(std::string_view, DispId*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(DispId id, DispatchKind kind, std::span<Variant>, Variant* result, ErrorRecord*,
                   std::uint32_t*) override {
        // hasKind is used instead of == because a call may combine several kinds. An Empty value_
        // answers as if there were no default member, which is how the tests get error 438.
        // `result` is written without a null check, so a Get has to supply it.
        if (id != DISPID_VALUE || !hasKind(kind, DispatchKind::Get) || value_.isEmpty()) return DISP_E_MEMBERNOTFOUND;
        *result = value_;
        return S_OK;
    }

private:
    // Starts at one for the reference of whoever creates the object. Starting at zero would let
    // the first AddRef and Release pair delete it while its creator still uses it.
    std::uint32_t refs_ = 1;
    Variant value_;
};

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "zelregsetXXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        setenv("ZEL_REGISTRY", (dir_ + "/registry.db").c_str(), 1);
        // Opens the store as soon as ZEL_REGISTRY points to it. If that fails, the ASSERT in SetUp
        // keeps the test body from running, so the cause is reported here and not as many failed
        // loads.
        ASSERT_NE(Registry::Default(), nullptr);
    }
    void TearDown() override {
        unsetenv("ZEL_REGISTRY");
        fs::remove_all(dir_);
    }

    static ComPtr<Settings> New() { return makeObject<Settings>(); }

    // Direct access to the store, for preparing keys and checking what Save wrote.
    static RegKey Key(const std::string& path = kKey, RegRoot root = HKEY_LOCAL_MACHINE) {
        RegKey k;
        EXPECT_EQ(k.Create(root, path), zel::ERROR_SUCCESS) << path;
        return k;
    }
    // False means that the key or the value is missing, without telling which. It uses Open and
    // not Create, so that a check cannot bring into being the key it looks for.
    static bool Stored(const std::string& name, RegValue& v, const std::string& path = kKey,
                       RegRoot root = HKEY_LOCAL_MACHINE) {
        RegKey k;
        if (k.Open(root, path) != zel::ERROR_SUCCESS) return false;
        return k.QueryValue(name, v) == zel::ERROR_SUCCESS;
    }
    static std::vector<std::string> Names(Settings& s) {
        std::vector<std::string> out;
        // Positions start at 1 and the last one equals the count. The int argument makes get_Item
        // look up by position, so listing the names adds no setting.
        for (int i = 1; i <= s.get_Count(); ++i) out.push_back(s.get_Item(i)->get_Name());
        return out;
    }

    std::string dir_;
};

// ---------------------------------------------------------------------------------------------

TEST_F(SettingsTest, RootNameForms) {
    // A root name matches in any case, with or without one backslash at either end. A name that is
    // not recognised, such as "HKCU" or the empty text, means HKEY_LOCAL_MACHINE and is not an
    // error.
    const struct {
        const char* root;
        RegRoot hive;
    } cases[] = {
        {"hkey_current_user", HKEY_CURRENT_USER},
        {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
        {"HKEY_CURRENT_USER\\", HKEY_CURRENT_USER},
        {"\\HKEY_CURRENT_USER", HKEY_CURRENT_USER},
        {"\\Hkey_Current_User\\", HKEY_CURRENT_USER},
        {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
        {"hkey_users\\", HKEY_USERS},
        {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
        {"HKCU", HKEY_LOCAL_MACHINE},
        {"", HKEY_LOCAL_MACHINE},
        {"HKEY_CURRENT_CONFIG", HKEY_LOCAL_MACHINE},
        {"HKEY_PERFORMANCE_DATA", HKEY_LOCAL_MACHINE},
    };
    // Two leading backslashes keep one after formatting, which no root name matches.
    EXPECT_EQ(Settings::TranslateRootHandle("\\\\HKEY_CURRENT_USER"), HKEY_LOCAL_MACHINE);
    // Numbers the paths, Software\Roots\0 for the first row and so on. With a shared path, a value
    // left by an earlier row could satisfy or spoil the checks of a later one.
    int n = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(Settings::TranslateRootHandle(c.root), c.hive) << c.root;
        // And through a real load and save: the value lands in that hive.
        const std::string path = "Software\\Roots\\" + std::to_string(n++);
        auto s = New();
        s->Load(c.root, path);
        s->get_Item("v", 1);
        s->Save();
        RegValue v;
        EXPECT_TRUE(Stored("v", v, path, c.hive)) << c.root;
        for (RegRoot other : {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS}) {
            if (other != c.hive) {
                EXPECT_FALSE(Stored("v", v, path, other)) << c.root;
            }
        }
        // RootKey returns the caller's text after formatting, not the hive that was used. For
        // "HKCU" it is "HKCU\", although the value went to HKEY_LOCAL_MACHINE.
        EXPECT_EQ(s->get_Item("v")->get_RootKey(), Settings::FormatKey(c.root));
    }
}

TEST_F(SettingsTest, FormatKey) {
    // FormatKey drops one leading backslash and makes sure there is one at the end, except that an
    // empty result stays empty. So "\" becomes "" and "\\A" becomes "\A\". A path that already has
    // the final form comes back unchanged, so formatting twice does no harm.
    const std::pair<const char*, const char*> cases[] = {
        {"SOFTWARE\\A", "SOFTWARE\\A\\"},
        {"\\SOFTWARE\\A\\", "SOFTWARE\\A\\"},
        {"SOFTWARE\\A\\", "SOFTWARE\\A\\"},
        {"", ""},
        {"\\", ""},
        {"\\\\A", "\\A\\"},
        {"HKEY_CURRENT_USER", "HKEY_CURRENT_USER\\"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(Settings::FormatKey(in), out) << in;
    auto s = New();
    // Add takes a root and key of its own and needs no Load before it. The lower-case root is kept
    // as written; FormatKey does not change case.
    auto a = s->Add("hkey_current_user", "\\SOFTWARE\\A", "x", 1);
    EXPECT_EQ(a->get_RootKey(), "hkey_current_user\\");
    EXPECT_EQ(a->get_SubKey(), "SOFTWARE\\A\\");
}

// The edge cases of the component, one row each: what the registry holds first, what the
// client does, and what it must see.
TEST_F(SettingsTest, EdgeCases) {
    // The rows run one after another in a single test and share one store, so a row that saves
    // uses keys no other row touches. An ASSERT inside `run` leaves just that lambda, and the
    // following rows still run.
    struct Case {
        const char* what;
        std::function<void()> run;
    };
    const std::string n254(254, 'n'), n255(255, 'N');
    const Case cases[] = {
        {"a missing key is created on load and the collection stays empty",
         [&] {
             auto s = New();
             EXPECT_EQ(s->Load("HKEY_CURRENT_USER", "Software\\New\\Key"), 0);
             EXPECT_EQ(s->get_Count(), 0);
             RegKey k;
             EXPECT_EQ(k.Open(HKEY_CURRENT_USER, "Software\\New\\Key"), zel::ERROR_SUCCESS);
         }},
        {"a binary value stops the load with 7001 and code -1, keeping the values before it",
         [&] {
             RegKey k = Key("Software\\Bin");
             k.SetString("First", "1");
             k.SetDWord("Second", 2);
             k.SetBinary("Blob", {1, 2, 3});
             k.SetString("After", "x");
             auto s = New();
             // Load adds the values one at a time in stored order and takes nothing back on
             // failure. Blob comes third, so First and Second remain and After is not reached.
             ErrorRecord e = Raised([&] { s->Load("HKEY_LOCAL_MACHINE", "Software\\Bin"); });
             EXPECT_EQ(e.number(), 7001);
             EXPECT_EQ(e.description(), Desc7001(-1, ""));
             // The source reads from the outermost method to the innermost: each method the error
             // passes through puts its own name in front. The checks on source in this table
             // therefore also pin down the call path.
             EXPECT_EQ(e.source(), "Settings.Load!Settings.GetValue!Settings.ThrowError!ZelReg");
             EXPECT_EQ(e.helpContext(), 7001);
             EXPECT_EQ(e.helpFile(), "");
             EXPECT_EQ(Names(*s), (std::vector<std::string>{"First", "Second"}));
         }},
        {"a value name of 254 characters loads; one of 255 stops the load with 7001 and code 234",
         [&] {
             RegKey k = Key("Software\\Long");
             k.SetString(n254, "ok");
             k.SetString(n255, "too long");
             auto s = New();
             ErrorRecord e = Raised([&] { s->Load("HKEY_LOCAL_MACHINE", "Software\\Long"); });
             EXPECT_EQ(e.number(), 7001);
             EXPECT_EQ(e.description(), Desc7001(234, "More data is available.\r\n"));
             // Settings.GetValue is absent here, unlike in the binary case: the load fails on the
             // name, before that value is read.
             EXPECT_EQ(e.source(), "Settings.Load!Settings.ThrowError!ZelReg");
             EXPECT_EQ(Names(*s), (std::vector<std::string>{n254}));
         }},
        {"a read-only key loads, but Save and Remove fail with 7001 and code 5",
         [&] {
             RegKey k = Key("Software\\Locked");
             k.SetString("A", "a");
             k.SetString("B", "b");
             // Set after A and B are written, because from here on the key refuses changes.
             ASSERT_EQ(Registry::Default()->SetReadOnly(HKEY_LOCAL_MACHINE, "Software\\Locked", true),
                       zel::ERROR_SUCCESS);
             auto s = New();
             EXPECT_EQ(s->Load("HKEY_LOCAL_MACHINE", "Software\\Locked"), 0);
             EXPECT_EQ(s->get_Count(), 2);
             s->get_Item("A")->put_Value(Variant("changed"));
             ErrorRecord e = Raised([&] { s->Save(); });
             EXPECT_EQ(e.number(), 7001);
             EXPECT_EQ(e.description(), Desc7001(5, "Access is denied.\r\n"));
             EXPECT_EQ(e.source(), "Settings.Save!Settings.SaveValue!Settings.ThrowError!ZelReg");
             e = Raised([&] { s->Remove("B"); });
             EXPECT_EQ(e.number(), 7001);
             EXPECT_EQ(e.description(), Desc7001(5, "Access is denied.\r\n"));
             EXPECT_EQ(e.source(), "Settings.Remove!Settings.DeleteValue!Settings.ThrowError!ZelReg");
             // The setting leaves the collection although the store refuses the delete. B is still
             // stored, as checked below, so another Load would bring it back.
             EXPECT_EQ(s->get_Count(), 1);  // out of the collection all the same
             RegValue v;
             EXPECT_TRUE(Stored("A", v, "Software\\Locked"));
             EXPECT_EQ(v, RegValue::String("a"));
             EXPECT_TRUE(Stored("B", v, "Software\\Locked"));
             // A missing key below a read-only key cannot be created: the load fails.
             auto t = New();
             e = Raised([&] { t->Load("HKEY_LOCAL_MACHINE", "Software\\Locked\\Sub"); });
             EXPECT_EQ(e.source(), "Settings.Load!Settings.OpenKey!Settings.ThrowError!ZelReg");
             EXPECT_EQ(e.description(), Desc7001(5, "Access is denied.\r\n"));
         }},
        {"numbers round half to even; out of range stops Save with overflow after earlier settings",
         [&] {
             auto s = New();
             s->Load("HKEY_LOCAL_MACHINE", "Software\\Round");
             // Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4, and the date 38416.5
             // gives 38416. The last two pairs are the limits of a signed 32-bit integer, which
             // must still be accepted. The lowest one is written as a subtraction because
             // 2147483648 does not fit an int literal.
             const std::pair<Variant, int32_t> rounding[] = {
                 {Variant(2.5), 2},  {Variant(3.5), 4},       {Variant(-2.5), -2},
                 {Variant(0.5), 0},  {Variant(1.5f), 2},      {Variant(short{-7}), -7},
                 {Variant(static_cast<unsigned char>(200)), 200},          {Variant::date(38416.5), 38416},
                 {Variant(2147483647.0), 2147483647},         {Variant(-2147483648.0), int32_t(-2147483647 - 1)},
             };
             for (size_t i = 0; i < std::size(rounding); ++i) {
                 auto item = s->get_Item("n" + std::to_string(i), rounding[i].first);
                 EXPECT_EQ(item->get_ValueType(), conRU_DWord);
             }
             // One above the largest signed 32-bit integer. get_Item accepts it, since the
             // registry type is chosen from the VARIANT type and not from the value; the overflow
             // appears at Save, when the number is converted.
             s->get_Item("big", 2147483648.0);
             s->get_Item("after", 1);
             ErrorRecord e = Raised([&] { s->Save(); });
             EXPECT_EQ(e.number(), 6);
             EXPECT_EQ(e.source(), "Settings.Save!Settings.SaveValue!ZelReg");
             for (size_t i = 0; i < std::size(rounding); ++i) {
                 RegValue v;
                 ASSERT_TRUE(Stored("n" + std::to_string(i), v, "Software\\Round")) << i;
                 // Negative numbers are stored as their 32-bit pattern, so -7 is compared as
                 // 4294967289.
                 EXPECT_EQ(v, RegValue::DWord(uint32_t(rounding[i].second))) << i;
             }
             RegValue v;
             EXPECT_FALSE(Stored("big", v, "Software\\Round"));
             EXPECT_FALSE(Stored("after", v, "Software\\Round"));
             // Ten rounded numbers plus "big" and "after": a failed Save removes nothing from the
             // collection.
             EXPECT_EQ(s->get_Count(), int32_t(std::size(rounding)) + 2);
         }},
        {"a text under a number type that does not read as a number is a type mismatch",
         [&] {
             auto s = New();
             auto item = s->get_Item("t", "abc");
             // Overrides the type that get_Item chose from the text. The text itself is not
             // checked until Save tries to convert it.
             item->put_ValueType(conRU_DWord);
             ErrorRecord e = Raised([&] { s->Save(); });
             EXPECT_EQ(e.number(), 13);
             EXPECT_EQ(e.source(), "Settings.Save!Settings.SaveValue!ZelReg");
             item->put_Value(Variant(" 12 "));
             // put_Value has just set the type back to text, so the number type must be set again
             // after it. In the opposite order " 12 " would be saved as a text.
             item->put_ValueType(conRU_DWord);
             s->Save();
             RegValue v;
             // Without a Load the setting has an empty root and an empty key. The empty root
             // stands for HKEY_LOCAL_MACHINE, so the value lies directly in that hive.
             EXPECT_TRUE(Stored("t", v, ""));
             EXPECT_EQ(v, RegValue::DWord(12));
         }},
        {"a multi-string comes back as one text with NUL separators and is saved as REG_SZ",
         [&] {
             Key("Software\\Multi").SetMultiString("M", {"one", "two"});
             auto s = New();
             s->Load("HKEY_LOCAL_MACHINE", "Software\\Multi");
             Variant v = s->get_Item("m")->get_Value();
             EXPECT_EQ(v.vt(), VT_BSTR);
             // The length of 8 is given because a plain literal would end at the first NUL. The
             // store holds "one", "two" and a closing NUL; loading drops that last one and keeps
             // the separators.
             EXPECT_EQ(v.toString(), std::string("one\0two\0", 8));
             EXPECT_EQ(s->get_Item("M")->get_ValueType(), conRU_Sz);
             s->Save();
             RegValue back;
             ASSERT_TRUE(Stored("M", back, "Software\\Multi"));
             EXPECT_EQ(back.type, REG_SZ);
             // Nine bytes: the eight characters of the loaded text and the one NUL that saving a
             // text appends.
             EXPECT_EQ(back.data, (std::vector<uint8_t>{'o', 'n', 'e', 0, 't', 'w', 'o', 0, 0}));
         }},
        {"an expandable text comes back unexpanded and is saved as REG_SZ",
         [&] {
             Key("Software\\Expand").SetString("E", "%TEMP%\\x", REG_EXPAND_SZ);
             auto s = New();
             s->Load("HKEY_LOCAL_MACHINE", "Software\\Expand");
             EXPECT_EQ(s->get_Item("E")->get_Value().toString(), "%TEMP%\\x");
             s->Save();
             RegValue back;
             ASSERT_TRUE(Stored("E", back, "Software\\Expand"));
             // The type changes but the text does not: %TEMP% is kept as written, now in a plain
             // REG_SZ that readers no longer expand.
             EXPECT_EQ(back, RegValue::String("%TEMP%\\x"));
         }},
        {"a text saved and loaded again comes back unchanged (one NUL written, one dropped)",
         [&] {
             const std::string texts[] = {"", " padded ", "Grüße 日本", "C:\\Pictures\\", "tab\there"};
             auto s = New();
             s->Load("HKEY_CURRENT_USER", "Software\\Texts");
             for (size_t i = 0; i < std::size(texts); ++i) s->get_Item("t" + std::to_string(i), texts[i]);
             s->Save();
             RegValue raw;
             ASSERT_TRUE(Stored("t1", raw, "Software\\Texts", HKEY_CURRENT_USER));
             // Looks at the stored bytes as well as the reloaded text. The blanks at both ends
             // must survive, and there must be exactly the terminator that RegValue::String adds.
             EXPECT_EQ(raw, RegValue::String(" padded "));
             auto t = New();
             t->Load("HKEY_CURRENT_USER", "Software\\Texts");
             for (size_t i = 0; i < std::size(texts); ++i)
                 EXPECT_EQ(t->get_Item("t" + std::to_string(i))->get_Value(), Variant(texts[i]));
         }},
        {"a second Load on a filled collection stops at the first name it meets again",
         [&] {
             RegKey k = Key("Software\\Twice");
             k.SetString("A", "a");
             auto s = New();
             // Shows that Load appends to what is there: "zz" stays first and A follows. The
             // second Load then meets A again and fails with 457, the duplicate-name error of Add.
             s->get_Item("zz", 1);
             s->Load("HKEY_LOCAL_MACHINE", "Software\\Twice");
             ErrorRecord e = Raised([&] { s->Load("HKEY_LOCAL_MACHINE", "Software\\Twice"); });
             EXPECT_EQ(e.number(), 457);
             EXPECT_EQ(e.source(), "Settings.Load!Settings.Add!ZelReg");
             EXPECT_EQ(Names(*s), (std::vector<std::string>{"zz", "A"}));
         }},
        {"Item of a missing name adds it in memory: \"\" as REG_SZ, 5 as REG_DWORD, True as \"True\"",
         [&] {
             auto s = New();
             s->Load("HKEY_LOCAL_MACHINE", "Software\\Defaults");
             auto a = s->get_Item("NoDefault");
             EXPECT_EQ(a->get_Value(), Variant(std::string()));
             EXPECT_EQ(a->get_ValueType(), conRU_Sz);
             EXPECT_EQ(s->get_Item("Five", 5)->get_ValueType(), conRU_DWord);
             auto b = s->get_Item("Flag", true);
             EXPECT_EQ(b->get_Value(), Variant(true));  // a Boolean until saved and loaded
             EXPECT_EQ(b->get_ValueType(), conRU_Sz);
             RegValue v;
             // Reading a missing item changes memory alone. The value reaches the store at Save,
             // which is why the same check is made again after it.
             EXPECT_FALSE(Stored("NoDefault", v, "Software\\Defaults"));
             EXPECT_FALSE(Stored("Five", v, "Software\\Defaults"));
             s->Save();
             EXPECT_TRUE(Stored("NoDefault", v, "Software\\Defaults"));
             EXPECT_EQ(v, RegValue::String(""));
             EXPECT_TRUE(Stored("Five", v, "Software\\Defaults"));
             EXPECT_EQ(v, RegValue::DWord(5));
             EXPECT_TRUE(Stored("Flag", v, "Software\\Defaults"));
             EXPECT_EQ(v, RegValue::String("True"));
             auto t = New();
             t->Load("HKEY_LOCAL_MACHINE", "Software\\Defaults");
             EXPECT_EQ(t->get_Item("flag")->get_Value(), Variant("True"));
             EXPECT_EQ(t->get_Item("five", 99)->get_Value(), Variant(5));  // the default is ignored
         }},
        {"names are found in any case",
         [&] {
             Key("Software\\Case").SetString("CurrentConfiguration", "Default");
             auto s = New();
             s->Load("HKEY_LOCAL_MACHINE", "Software\\Case");
             EXPECT_EQ(s->get_Item("currentconfiguration")->get_Value(), Variant("Default"));
             EXPECT_EQ(s->get_Item("CURRENTCONFIGURATION")->get_Name(), "CurrentConfiguration");
             s->get_Item("TimeLapseInterval", 10);
             // The two names differ in the case of one letter, so this finds the first setting.
             // The default of 20 is ignored and the count stays at 2.
             EXPECT_EQ(s->get_Item("TimelapseInterval", 20)->get_Value(), Variant(10));
             EXPECT_EQ(s->get_Count(), 2);
         }},
        {"positions follow the load order, then later additions; a bad position adds nothing",
         [&] {
             RegKey k = Key("Software\\Positions");
             // B is written before A on purpose: a collection sorted by name would give A first
             // and fail the check of the order.
             k.SetString("B", "b");
             k.SetString("A", "a");
             auto s = New();
             s->Load("HKEY_LOCAL_MACHINE", "Software\\Positions");
             s->get_Item("C", "c");
             EXPECT_EQ(Names(*s), (std::vector<std::string>{"B", "A", "C"}));
             EXPECT_EQ(s->get_Item(2.5)->get_Name(), "A");  // a position rounds half to even
             // With three settings, 4 is the first position past the end; 0 and -1 lie before the
             // start. Item and Remove both refuse them with 9, and the count shows that neither
             // changed the collection.
             for (Variant bad : {Variant(4), Variant(0), Variant(-1)}) {
                 ErrorRecord e = Raised([&] { s->get_Item(bad); });
                 EXPECT_EQ(e.number(), 9);
                 EXPECT_EQ(e.description(), "Subscript out of range");
                 EXPECT_EQ(e.source(), "Settings.Item(Get)!ZelReg");
                 EXPECT_EQ(e.helpContext(), 9);
                 e = Raised([&] { s->Remove(bad); });
                 EXPECT_EQ(e.number(), 9);
                 EXPECT_EQ(e.source(), "Settings.Remove!ZelReg");
             }
             EXPECT_EQ(s->get_Count(), 3);
         }},
        {"assigning a number to a text setting saves REG_DWORD, a text to a number REG_SZ",
         [&] {
             RegKey k = Key("Software\\Retype");
             k.SetString("T", "text");
             k.SetDWord("N", 7);
             auto s = New();
             s->Load("HKEY_LOCAL_MACHINE", "Software\\Retype");
             EXPECT_EQ(s->get_Item("N")->get_Value(), Variant(7));
             // put_Value chooses the registry type again from the new value, so the type the value
             // had when it was loaded does not limit what is saved.
             s->get_Item("T")->put_Value(Variant(5));
             s->get_Item("N")->put_Value(Variant("seven"));
             s->Save();
             RegValue v;
             ASSERT_TRUE(Stored("T", v, "Software\\Retype"));
             EXPECT_EQ(v, RegValue::DWord(5));
             ASSERT_TRUE(Stored("N", v, "Software\\Retype"));
             EXPECT_EQ(v, RegValue::String("seven"));
         }},
        {"a setting added under another path is saved and removed there",
         [&] {
             Key("Software\\Main").SetString("Here", "h");
             Key("Software\\Other").SetString("Elsewhere", "old");
             // The same name now exists under both keys with different texts. Removing it later
             // shows which of the two is deleted.
             Key("Software\\Main").SetString("Elsewhere", "must stay");
             auto s = New();
             s->Load("HKEY_LOCAL_MACHINE", "Software\\Main");
             // The setting carries its own root and key, and Save writes it there. The returned
             // pointer is a reference of its own, which keeps the setting alive after Remove.
             auto e = s->Add("HKEY_LOCAL_MACHINE", "Software\\Other", "Elsewhere2", "new");
             s->Save();
             RegValue v;
             EXPECT_TRUE(Stored("Elsewhere2", v, "Software\\Other"));
             EXPECT_FALSE(Stored("Elsewhere2", v, "Software\\Main"));
             // Remove deletes under the setting's own root and key, not the loaded one.
             s->Remove("Elsewhere2");
             EXPECT_FALSE(Stored("Elsewhere2", v, "Software\\Other"));
             s->Remove("Elsewhere");  // loaded from Main: goes from Main
             EXPECT_FALSE(Stored("Elsewhere", v, "Software\\Main"));
             EXPECT_TRUE(Stored("Elsewhere", v, "Software\\Other"));
             EXPECT_EQ(e->get_Value(), Variant("new"));  // a removed setting stays usable
         }},
        {"removing a setting that was never saved takes it out and is not an error",
         [&] {
             auto s = New();
             s->Load("HKEY_LOCAL_MACHINE", "Software\\Never");
             s->get_Item("Fresh", 1);
             s->Add("HKEY_CURRENT_USER", "Software\\NoSuchKeyYet", "Other", 2);
             s->Remove("fresh");
             // Position 1 is now Other, because removing Fresh moved it up from position 2. Its
             // key does not exist in the store, and removing the setting must neither fail nor
             // create that key, as the Open below checks.
             s->Remove(1);
             EXPECT_EQ(s->get_Count(), 0);
             RegKey k;
             EXPECT_EQ(k.Open(HKEY_CURRENT_USER, "Software\\NoSuchKeyYet"), zel::ERROR_FILE_NOT_FOUND);
             ErrorRecord e = Raised([&] { s->Remove("Fresh"); });  // no longer present
             EXPECT_EQ(e.number(), 5);
             EXPECT_EQ(e.source(), "Settings.Remove!ZelReg");
         }},
        {"releasing a collection without Save loses every change except removals",
         [&] {
             RegKey k = Key("Software\\Release");
             k.SetString("Keep", "k");
             k.SetString("Gone", "g");
             {
                 // The inner block ends the life of the collection before the store is read.
                 // Remove deletes from the store at once, while the changed and the new setting
                 // wait for a Save that does not come.
                 auto s = New();
                 s->Load("HKEY_LOCAL_MACHINE", "Software\\Release");
                 s->get_Item("Keep")->put_Value(Variant("changed"));
                 s->get_Item("New", 1);
                 s->Remove("Gone");
             }
             RegValue v;
             EXPECT_TRUE(Stored("Keep", v, "Software\\Release"));
             EXPECT_EQ(v, RegValue::String("k"));
             EXPECT_FALSE(Stored("New", v, "Software\\Release"));
             EXPECT_FALSE(Stored("Gone", v, "Software\\Release"));
         }},
        {"a value of a refused kind raises 0x80041B58; assigned directly it is kept",
         [&] {
             auto s = New();
             auto item = s->get_Item("x", 1);
             // Each value is paired with the type code the error must quote. The byte array is
             // 0x2011, the array flag 0x2000 plus 17 for bytes, and appears in decimal as '8209'.
             const std::pair<Variant, int> refused[] = {
                 {Variant(SafeArray::fromBytes({1, 2})), 0x2011}, {Variant(int64_t(5)), 20},
                 {Variant::error(7), 10}, {Variant(int8_t(1)), 16}, {Variant(uint32_t(1)), 19},
                 {Variant::fromUnknown(nullptr), 13}};
             for (const auto& row : refused) {
                 const Variant& value = row.first;
                 const int vt = row.second;
                 // put_Value stores the value first and asks ConvertType for the type afterwards.
                 // When that raises, the value is the new one and the type the old one, so the two
                 // no longer match.
                 ErrorRecord e = Raised([&] { item->put_Value(value); });
                 EXPECT_EQ(e.number(), int32_t(0x80041B58));
                 EXPECT_EQ(e.number(), -2147214504);
                 EXPECT_EQ(e.description(), "Unsupported type code '" + std::to_string(vt) + "'.");
                 EXPECT_EQ(e.source(), "Settings.ConvertType!ZelReg");
                 EXPECT_EQ(e.helpContext(), 7000);
                 EXPECT_EQ(item->get_Value().vt(), value.vt());  // stored all the same
                 EXPECT_EQ(item->get_ValueType(), conRU_DWord);   // the previous type
             }
             ErrorRecord e = Raised([&] { s->Add("", "", "y", Variant(int64_t(1))); });
             EXPECT_EQ(e.source(), "Settings.Add!Settings.ConvertType!ZelReg");
             e = Raised([&] { s->get_Item("z", Variant(int64_t(1))); });
             EXPECT_EQ(e.number(), -2147214504);
             EXPECT_EQ(e.source(), "Settings.Item(Get)!Settings.Add!Settings.ConvertType!ZelReg");
             // Only x is there. Unlike put_Value, Add and Item leave nothing behind for y and z
             // when the type is refused.
             EXPECT_EQ(s->get_Count(), 1);
         }},
        {"Save meets a ValueType it cannot write: 7000 with that type, after the settings before it",
         [&] {
             auto s = New();
             s->Load("HKEY_LOCAL_MACHINE", "Software\\BadType");
             s->get_Item("first", 1);
             // put_ValueType takes 3 without a check, so the error comes from SaveValue when that
             // setting's turn comes.
             s->get_Item("odd", "x")->put_ValueType(3);
             s->get_Item("last", 1);
             ErrorRecord e = Raised([&] { s->Save(); });
             // The plain 7000 here differs from the 0x80041B58 that ConvertType raises, although
             // the text is the same. The low 16 bits of that number, 0x1B58, are 7000.
             EXPECT_EQ(e.number(), 7000);
             EXPECT_EQ(e.description(), "Unsupported type code '3'.");
             EXPECT_EQ(e.source(), "Settings.Save!Settings.SaveValue!ZelReg");
             RegValue v;
             EXPECT_TRUE(Stored("first", v, "Software\\BadType"));
             EXPECT_FALSE(Stored("last", v, "Software\\BadType"));
         }},
        {"a key path the store refuses fails the load with 7001 and its code",
         [&] {
             auto s = New();
             // The C++ literal stands for two backslashes in a row, that is, a path with an empty
             // part in the middle. The store refuses it with 161 when the key is opened.
             ErrorRecord e = Raised([&] { s->Load("HKEY_LOCAL_MACHINE", "Software\\\\Bad"); });
             EXPECT_EQ(e.number(), 7001);
             EXPECT_EQ(e.description(), Desc7001(161, "The specified path is invalid.\r\n"));
             EXPECT_EQ(e.source(), "Settings.Load!Settings.OpenKey!Settings.ThrowError!ZelReg");
         }},
        {"an object stands for its default value; the ensure idiom keeps the value",
         [&] {
             auto s = New();
             s->Load("HKEY_LOCAL_MACHINE", "Software\\Objects");
             auto source = makeObject<DefaultValue>(Variant(42));
             // The object's default member is read once at the assignment and its result stored,
             // so the setting holds the number 42 and not a reference to the object. The type
             // follows from that number.
             s->get_Item("copy")->put_Value(Variant(source));
             EXPECT_EQ(s->get_Item("copy")->get_Value(), Variant(42));
             EXPECT_EQ(s->get_Item("copy")->get_ValueType(), conRU_DWord);
             ErrorRecord e = Raised([&] { s->get_Item("copy")->put_Value(Variant::fromDispatch(nullptr)); });
             EXPECT_EQ(e.number(), 91);
             // An Empty DefaultValue answers DISP_E_MEMBERNOTFOUND, which arrives as 438. The null
             // object above has nothing to ask and gives 91.
             e = Raised([&] { s->get_Item("copy")->put_Value(Variant(makeObject<DefaultValue>(Variant()))); });
             EXPECT_EQ(e.number(), 438);  // an object without a default value
             // A Setting stands for its Value: Item(name, default).Value = Item(name, default)
             // keeps a present value and adds a missing one with its default.
             s->get_Item("copy", 1)->put_Value(Variant(ComPtr<IDispatch>(s->get_Item("copy", 1))));
             EXPECT_EQ(s->get_Item("copy")->get_Value(), Variant(42));
             // Whichever of the two get_Item calls runs first adds "fresh" with 3.5, and the other
             // finds it. The setting is then assigned its own value and must come through
             // unchanged.
             s->get_Item("fresh", 3.5)->put_Value(Variant(ComPtr<IDispatch>(s->get_Item("fresh", 3.5))));
             EXPECT_EQ(s->get_Item("fresh")->get_Value(), Variant(3.5));
             EXPECT_EQ(s->get_Item("fresh")->get_ValueType(), conRU_DWord);
         }},
        {"a key's unnamed value is a setting with the empty name and is saved back",
         [&] {
             Key("Software\\Unnamed").SetString("", "default text");
             auto s = New();
             s->Load("HKEY_LOCAL_MACHINE", "Software\\Unnamed");
             // Checked before get_Item(""), which would add an empty-named setting if the load had
             // missed the value and so hide that.
             ASSERT_EQ(s->get_Count(), 1);
             EXPECT_EQ(s->get_Item("")->get_Value(), Variant("default text"));
             s->get_Item("")->put_Value(Variant("new"));
             s->Save();
             RegValue v;
             EXPECT_TRUE(Stored("", v, "Software\\Unnamed"));
             EXPECT_EQ(v, RegValue::String("new"));
         }},
        {"NewEnum walks the settings in collection order",
         [&] {
             auto s = New();
             for (const char* n : {"c", "a", "b"}) s->get_Item(n, n);
             auto e = s->get_NewEnum().as<zelreg::IEnumVARIANT>();
             ASSERT_TRUE(e);
             std::vector<std::string> names;
             Variant v[2];
             uint32_t got = 0;
             // The loop ends on the number fetched and not on the HRESULT. Three settings taken
             // two at a time come as 2, 1 and 0, and the batch of 1 is short but still has to be
             // read.
             while (e->Next(2, v, &got), got > 0)
                 for (uint32_t i = 0; i < got; ++i)
                     names.push_back(v[i].toDispatch().as<_Setting>()->get_Name());
             EXPECT_EQ(names, (std::vector<std::string>{"c", "a", "b"}));
         }},
    };
    for (const auto& c : cases) {
        // Adds the row's text to each failure reported while it runs, since the lines alone do not
        // say which row was active.
        SCOPED_TRACE(c.what);
        c.run();
    }
}

TEST(ZelRegErrorObject, ComposesDescriptionsFromItsOwnTexts) {
    const struct {
        int32_t number;
        std::string description;
        int32_t helpContext;
        std::string expectDescription;
        int32_t expectContext;
    } cases[] = {
        {7001, "", 0, "Unexpected error while performing request.  Number:'2'; Description:'x'.", 7001},
        {7005, "  ", 0, "Message '7005' was not found in the resource table.", 7005},
        {int32_t(0x80041B59u), "", 0, "Unexpected error while performing request.  Number:'2'; Description:'x'.", 7001},
        {7000, "", 0, "", 7000},  // 7000 is not composed: its raiser gives the text
        {7001, "given", 12, "given", 12},
        {9, "Subscript out of range", 0, "Subscript out of range", 9},
    };
    for (const auto& c : cases) {
        try {
            // "2" and "x" fill the places in the message in that order. A description of blanks
            // counts as none, so the 7005 row gets a composed text too.
            zelreg::CUserErr().Raise(c.number, "ZelReg", c.description, "", c.helpContext, {"2", "x"});
            ADD_FAILURE() << "no error";
        } catch (const ErrorRecord& e) {
            EXPECT_EQ(e.number(), c.number);
            EXPECT_EQ(e.description(), c.expectDescription) << c.number;
            EXPECT_EQ(e.helpContext(), c.expectContext) << c.number;
            EXPECT_EQ(e.source(), "ZelReg");
        }
    }
    EXPECT_EQ(zelreg::CUserErr::GetStringResource(7002), "Setting not found and no default value found.");
}

}  // namespace
