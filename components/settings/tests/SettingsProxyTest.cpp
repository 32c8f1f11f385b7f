// The collection and its settings used through SettingsProxy / SettingProxy, which see the
// real objects only through IDispatch (as a process sees the host's configuration), against a
// real registry store in a temporary folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "automation/LateBinding.h"
#include "registry/RegKey.h"
#include "settings/IEnumVARIANT.h"
#include "settings/SettingProxy.h"
#include "settings/Settings.h"
#include "settings/SettingsProxy.h"
#include "settings/ZelRegTypes.h"

namespace fs = std::filesystem;
using namespace zel;

namespace {

constexpr const char* kKey = "Software\\Vellmar\\ProxyTest";

class SettingsProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "zelregproxyXXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        setenv("ZEL_REGISTRY", (dir_ + "/registry.db").c_str(), 1);
        real = makeObject<Settings>();
        // Only the IDispatch of the real collection is handed to the proxy.
        proxy = SettingsProxy::create(ComPtr<IDispatch>(static_cast<IDispatch*>(real.get())));
    }
    void TearDown() override {
        unsetenv("ZEL_REGISTRY");
        fs::remove_all(dir_);
    }

    std::string dir_;
    ComPtr<Settings> real;
    ComPtr<SettingsProxy> proxy;
};

}  // namespace

TEST_F(SettingsProxyTest, MembersReachTheCollectionAndItsSettings) {
    proxy->Load("HKEY_LOCAL_MACHINE", kKey);
    EXPECT_EQ(proxy->get_Count(), 0);

    // Item with a default adds the setting; its Setting is used through a proxy of its own.
    ComPtr<IDispatch> item = LateBinding::get(proxy, "Item",
                                              {Variant("Folder"), Variant("/pictures/")}).toDispatch();
    ComPtr<_Setting> folder = SettingProxy::create(item);
    EXPECT_EQ(folder->get_Name(), "Folder");
    EXPECT_EQ(folder->get_Value().toString(), "/pictures/");
    EXPECT_EQ(folder->get_RootKey(), "HKEY_LOCAL_MACHINE\\");
    EXPECT_EQ(folder->get_SubKey(), std::string(kKey) + "\\");

    // Writes through the proxy land in the real object and, at Save, in the registry.
    ComPtr<_Setting> count = proxy->Add("HKEY_LOCAL_MACHINE", kKey, "Count", Variant(5));
    count->put_Value(Variant(7));
    EXPECT_EQ(count->get_ValueType(), zelreg::conRU_DWord);
    folder->put_Value(Variant("/elsewhere/"));
    EXPECT_EQ(real->get_Item(Variant("Folder"))->get_Value().toString(), "/elsewhere/");
    EXPECT_EQ(proxy->get_Item(Variant("folder"))->get_Value().toString(), "/elsewhere/");
    proxy->Save();
    RegKey key;
    ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, kKey), zel::ERROR_SUCCESS);
    RegValue stored;
    ASSERT_EQ(key.QueryValue("Count", stored), zel::ERROR_SUCCESS);

    // The enumerator walks the settings in collection order.
    ComPtr<IUnknown> e = proxy->get_NewEnum();
    auto items = e.as<zelreg::IEnumVARIANT>();
    ASSERT_TRUE(items);
    std::vector<std::string> names;
    Variant v;
    while (items->Next(1, &v, nullptr) == S_OK) names.push_back(SettingProxy::wrap(v.toUnknown())->get_Name());
    EXPECT_EQ(names, (std::vector<std::string>{"Folder", "Count"}));

    proxy->Remove(Variant("Count"));
    EXPECT_EQ(proxy->get_Count(), 1);
    EXPECT_EQ(real->get_Count(), 1);
}

TEST_F(SettingsProxyTest, ErrorsArriveWhole) {
    proxy->Load("HKEY_LOCAL_MACHINE", kKey);
    proxy->Add("HKEY_LOCAL_MACHINE", kKey, "Once", Variant(1));
    const struct {
        const char* what;
        std::function<void()> call;
        std::int32_t number;
    } cases[] = {
        {"remove a missing name", [&] { proxy->Remove(Variant("Nope")); }, 5},
        {"a position past the end", [&] { proxy->get_Item(Variant(9)); }, 9},
        {"a duplicate name", [&] { proxy->Add("HKEY_LOCAL_MACHINE", kKey, "once", Variant(2)); }, 457},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.what << ": no error";
        } catch (const ErrorRecord& e) {
            EXPECT_EQ(e.number(), c.number) << c.what;
            EXPECT_NE(e.source().find("ZelReg"), std::string::npos) << c.what << ": " << e.source();
        }
    }
}

TEST(SettingsProxy, WrapKeepsObjectsThatImplementTheInterface) {
    auto real = makeObject<Settings>();
    auto wrapped = SettingsProxy::wrap(ComPtr<IUnknown>(real->identity()));
    EXPECT_EQ(wrapped.get(), static_cast<_Settings*>(real.get()));
    EXPECT_FALSE(SettingsProxy::wrap(ComPtr<IUnknown>()));
}
