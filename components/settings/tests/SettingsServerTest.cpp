// The registered in-process server ZelReg, created by ProgID as the programs create it, and
// called through its interfaces and late-bound through its member tables.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "automation/DispatchTable.h"
#include "com/ComRuntime.h"
#include "registry/RegKey.h"
#include "settings/IEnumVARIANT.h"
#include "settings/ZelRegTypes.h"
#include "settings/_Settings.h"
#include "testing/CtestEnvironment.h"

namespace fs = std::filesystem;
using namespace zel;

namespace {

class SettingsServer : public ::testing::Test {
protected:
    // The classes come from a copy of the build's test registry, which the settings written
    // here then go into.
    void SetUp() override {
        const std::string registered = zel::testing::testRegistry();
        std::string tmpl = (std::filesystem::temp_directory_path() / "zelregsrvXXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        fs::copy_file(registered, dir_ + "/registry.db");
        // SQLite keeps committed pages in the -wal file until a checkpoint moves them into the
        // database. A copy of the main file alone could lack class registrations, so the log goes
        // along under the matching name when there is one.
        if (fs::exists(std::string(registered) + "-wal"))
            fs::copy_file(std::string(registered) + "-wal", dir_ + "/registry.db-wal");
        // The value is copied into a string before setenv runs, because the pointer from getenv
        // may become invalid once the variable changes.
        saved_ = std::getenv("ZEL_REGISTRY") ? std::getenv("ZEL_REGISTRY") : "";
        setenv("ZEL_REGISTRY", (dir_ + "/registry.db").c_str(), 1);
    }
    void TearDown() override {
        setenv("ZEL_REGISTRY", saved_.c_str(), 1);
        fs::remove_all(dir_);
    }

    // Resolves the name to its DISPID first, as a late-bound client does, and then invokes it.
    // Both checks are EXPECTs, so a failure is reported and the caller still gets a result,
    // perhaps an Empty one. Pass `expect` and `error` together to look at a raised error. The
    // arguments are taken by value because Invoke works on a span of modifiable Variants.
    static Variant Call(IDispatch* d, const char* name, DispatchKind kind, std::vector<Variant> args,
                        HRESULT expect = S_OK, ErrorRecord* error = nullptr) {
        DispId id = 0;
        EXPECT_EQ(d->GetIDsOfNames(name, &id), S_OK) << name;
        Variant result;
        ErrorRecord e;
        EXPECT_EQ(d->Invoke(id, kind, args, &result, &e, nullptr), expect) << name;
        if (error) *error = e;
        return result;
    }

    std::string dir_, saved_;
};

TEST_F(SettingsServer, CreatedByProgIdAndUsedThroughItsInterface) {
    auto settings = ComRuntime::CreateObjectAs<_Settings>(zelreg::kProgId);
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->Load("HKEY_CURRENT_USER", "Software\\Vellmar\\Server"), 0);
    settings->get_Item("Answer", 42);
    settings->Save();
    RegKey k;
    // RegKey reads the store without the Settings object, so finding 42 here shows that Save wrote
    // it and that it was not just held in memory.
    ASSERT_EQ(k.Open(HKEY_CURRENT_USER, "Software\\Vellmar\\Server"), zel::ERROR_SUCCESS);
    uint32_t v = 0;
    EXPECT_EQ(k.GetDWord("Answer", v), zel::ERROR_SUCCESS);
    EXPECT_EQ(v, 42u);
    // Errors raised inside the server arrive as they were raised.
    try {
        // A number is taken as a position, not a name. With a missing name Item would add a
        // setting; with a position past the end it raises 9.
        settings->get_Item(7);
        FAIL() << "no error";
    } catch (const ErrorRecord& e) {
        EXPECT_EQ(e.number(), 9);
        EXPECT_EQ(e.source(), "Settings.Item(Get)!ZelReg");
    }
    // The class id leads to the same class; Setting is not creatable.
    EXPECT_TRUE(ComRuntime::CreateObjectAs<_Settings>("{A6976B38-14C7-495E-8808-4109DD2A3050}"));
    Guid clsid;
    EXPECT_NE(ComRuntime::CLSIDFromProgID("ZelReg1.Setting", clsid), S_OK);
}

TEST_F(SettingsServer, LateBoundThroughTheMemberTables) {
    auto object = ComRuntime::CreateObject(zelreg::kProgId);
    auto d = object.as<IDispatch>();
    ASSERT_TRUE(d);
    // The lower-case "load" also checks that GetIDsOfNames finds members in any case.
    EXPECT_EQ(Call(d.get(), "load", DispatchKind::Method, {Variant("HKEY_CURRENT_USER"), Variant("Software\\Late")}),
              Variant(0));
    // settings(name) = value through DISPID 0 adds and sets the setting, as the window
    // utilities store a window's position.
    std::vector<Variant> args{Variant("frmMain"), Variant("1,2,3,4,0")};
    // For a Let with an index, the index comes first in the arguments and the assigned value last.
    ASSERT_EQ(d->Invoke(DISPID_VALUE, DispatchKind::Let, args, nullptr, nullptr, nullptr), S_OK);
    // The other spelling must find the setting stored as "frmMain". If it added a second one, the
    // Name check and the Count of 2 further down would fail.
    Variant item = Call(d.get(), "Item", DispatchKind::Get, {Variant("FRMMAIN")});
    ASSERT_EQ(item.vt(), VT_DISPATCH);
    auto setting = item.toDispatch();
    Variant value;
    ASSERT_EQ(setting->Invoke(DISPID_VALUE, DispatchKind::Get, {}, &value, nullptr, nullptr), S_OK);
    EXPECT_EQ(value, Variant("1,2,3,4,0"));
    EXPECT_EQ(Call(setting.get(), "Name", DispatchKind::Get, {}), Variant("frmMain"));
    EXPECT_EQ(Call(setting.get(), "RootKey", DispatchKind::Get, {}), Variant("HKEY_CURRENT_USER\\"));
    EXPECT_EQ(Call(setting.get(), "ValueType", DispatchKind::Get, {}), Variant(1));
    // Item with a default; the by-reference default is left as the caller gave it.
    Variant def(5);
    Variant five = Call(d.get(), "Item", DispatchKind::Get, {Variant("Five"), Variant::byRef(&def)});
    EXPECT_EQ(Call(five.toDispatch().get(), "ValueType", DispatchKind::Get, {}), Variant(4));
    // The two are frmMain and Five: reading Item with a default has added Five to the collection.
    EXPECT_EQ(Call(d.get(), "Count", DispatchKind::Get, {}), Variant(2));
    Call(d.get(), "Save", DispatchKind::Method, {});
    // A raised error comes back as the call's error information.
    ErrorRecord e;
    Call(d.get(), "Remove", DispatchKind::Method, {Variant("nothing")}, DISP_E_EXCEPTION, &e);
    EXPECT_EQ(e.number(), 5);
    EXPECT_EQ(e.source(), "Settings.Remove!ZelReg");
    // A 64-bit integer has type code 20, which ConvertType refuses. The number checked below is
    // 0x80041B58 read as a signed 32-bit integer.
    Call(setting.get(), "Value", DispatchKind::Let, {Variant(int64_t(1))}, DISP_E_EXCEPTION, &e);
    EXPECT_EQ(e.number(), -2147214504);
    EXPECT_EQ(e.description(), "Unsupported type code '20'.");
    // The enumerator.
    Variant en;
    // -4 is DISPID_NEWENUM, the member that For Each asks for.
    ASSERT_EQ(d->Invoke(-4, DispatchKind::Get, {}, &en, nullptr, nullptr), S_OK);
    auto e2 = en.toUnknown().as<zelreg::IEnumVARIANT>();
    ASSERT_TRUE(e2);
    Variant got[3];
    uint32_t n = 0;
    // Three are asked for and two exist, so Next fills two places and answers S_FALSE; n tells how
    // many entries of `got` are usable.
    EXPECT_EQ(e2->Next(3, got, &n), S_FALSE);
    EXPECT_EQ(n, 2u);
}

TEST_F(SettingsServer, MemberTablesAndTypeLibrary) {
    auto object = ComRuntime::CreateObject(zelreg::kProgId);
    const DispatchTable* table = object.as<IDispatch>()->GetTypeInfo();
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(table->answers(_Settings::iid));
    // Every parameter of _Settings is passed by reference.
    for (const auto& row : table->members()) {
        for (const auto& p : row.params) EXPECT_TRUE(p.byRef) << row.name << " " << p.name;
    }
    // DISPID 0 is the default member. Its Get takes the name or position and, as the optional
    // second parameter, the default for a missing name.
    const auto* item = table->find(DISPID_VALUE, DispatchKind::Get);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->name, "Item");
    ASSERT_EQ(item->params.size(), 2u);
    EXPECT_TRUE(item->params[1].optional);

    const TypeLibrary* lib = nullptr;
    std::string why;
    ASSERT_EQ(ComRuntime::LoadRegTypeLib(zelreg::kLibraryId, 12, 0, lib, &why), S_OK) << why;
    EXPECT_EQ(lib->name, "ZelReg1");
    EXPECT_EQ(lib->lcid, 0x409u);
    EXPECT_EQ(lib->helpString, "Vellmar Registry Utilities V1.0");
    const auto* settings = lib->findInterface(_Settings::iid);
    ASSERT_NE(settings, nullptr);
    std::vector<std::string> names;
    for (const auto& m : settings->members) names.push_back(m.name);
    // The comparison covers the order as well as the names, so moving a member in the library
    // fails here.
    EXPECT_EQ(names, (std::vector<std::string>{"Add", "Item", "Count", "Remove", "NewEnum", "Load", "Save"}));
    const auto* setting = lib->findInterface(_Setting::iid);
    ASSERT_NE(setting, nullptr);
    names.clear();
    // A property with both a Get and a Let appears as two members of the same name. The appended
    // kind tells them apart, and the count of 10 includes both.
    for (const auto& m : setting->members) names.push_back(m.name + "/" + std::string(TypeLibrary::invokeName(m.invoke)));
    EXPECT_EQ(names.size(), 10u);
    EXPECT_EQ(names.front(), "RootKey/" + std::string(TypeLibrary::invokeName(TypeLibrary::Invoke::Get)));
    // The lets of _Setting take their text or number by value, Value its VARIANT by reference.
    for (const auto& m : setting->members) {
        if (m.invoke == TypeLibrary::Invoke::Let) {
            // The last parameter of a Let is the assigned value. The expected flag is worked out
            // from the name: true for Value, false for the others.
            EXPECT_EQ(m.params.back().byRef, m.name == "Value") << m.name;
        }
    }
    const auto* cls = lib->find("Settings");
    ASSERT_NE(cls, nullptr);
    EXPECT_TRUE(cls->flags & TypeLibrary::CanCreate);
    EXPECT_EQ(cls->helpString, "Vellmar Registry Utilities V5.1 Settings Collection");
    // The ASSERT ends the test when the class is missing, so the next line does not go through a
    // null pointer. Setting must be described in the library yet lack the CanCreate flag.
    ASSERT_NE(lib->find("Setting"), nullptr);
    EXPECT_FALSE(lib->find("Setting")->flags & TypeLibrary::CanCreate);
    ASSERT_NE(lib->find("ValueTypes"), nullptr);
    ASSERT_NE(lib->find("Errors"), nullptr);
}

}  // namespace
