#include "settings/Settings.h"

#include <exception>

#include "automation/DispatchBinding.h"
#include "registry/RegError.h"
#include "settings/Setting.h"
#include "settings/SettingsEnumerator.h"
#include "settings/ZelRegTypes.h"

namespace zel {

namespace {

constexpr const char* kComponent = "ZelReg";

// The collection's own errors.
constexpr std::int32_t kKeyNotFound = 5;
constexpr std::int32_t kOutOfRange = 9;
constexpr std::int32_t kDuplicateKey = 457;

ErrorRecord CollectionError(std::int32_t number) { return ErrorRecord(number, kComponent); }

// Runs f; an error leaving it gets "procedure!" in front of its source. Errors of the
// conversions carry no source of their own: they are this component's, as the runtime
// would name them.
template <class F>
decltype(auto) PassOn(const char* procedure, F&& f) {
    try {
        return f();
    } catch (ErrorRecord& e) {
        if (e.source().empty()) e.setSource(kComponent);
        e.addCaller(procedure);
        throw;
    }
}

}  // namespace

const zelreg::CUserErr& Settings::err() {
    if (!err_) err_ = std::make_unique<zelreg::CUserErr>();
    return *err_;
}

// ---------------------------------------------------------------------------------------------
// Public members

ComPtr<_Setting> Settings::Add(const std::string& RootKey, const std::string& SubKey, const std::string& Name,
                               const Variant& Value) {
    return PassOn("Settings.Add", [&] {
        auto setting = Setting::create();
        setting->put_RootKey(FormatKey(RootKey));
        setting->put_SubKey(FormatKey(SubKey));
        setting->put_Name(Name);
        setting->put_Value(Value);
        std::string folded = RegKey::FoldName(Name);
        for (const auto& e : items_)
            if (e.folded == folded) throw CollectionError(kDuplicateKey);
        items_.push_back(Entry{std::move(folded), ComPtr<_Setting>(setting)});
        return ComPtr<_Setting>(setting);
    });
}

bool Settings::find(const Variant& key, size_t& index) const {
    Variant k = key.deref();
    if (k.valueType() != VT_BSTR && k.isNumeric()) {
        std::int32_t position = k.toI4();
        if (position < 1 || size_t(position) > items_.size()) throw CollectionError(kOutOfRange);
        index = size_t(position - 1);
        return true;
    }
    std::string folded = RegKey::FoldName(k.toString());
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].folded == folded) {
            index = i;
            return true;
        }
    return false;
}

ComPtr<_Setting> Settings::get_Item(const Variant& vntIndexKey, const Variant& vntDefaultValue) {
    try {
        size_t index;
        if (find(vntIndexKey, index)) return items_[index].setting;
        Variant def = vntDefaultValue.isMissing() ? Variant(std::string()) : vntDefaultValue.deref();
        return Add(root_, path_, vntIndexKey.deref().toString(), def);
    } catch (ErrorRecord& e) {
        err().Raise(e.number(), std::string("Settings.Item(Get)!") + (e.source().empty() ? kComponent : e.source()),
                    e.description(), e.helpFile(), e.helpContext());
    }
}

void Settings::Remove(const Variant& vntIndexKey) {
    PassOn("Settings.Remove", [&] {
        size_t index;
        if (!find(vntIndexKey, index)) throw CollectionError(kKeyNotFound);
        ComPtr<_Setting> setting = items_[index].setting;
        items_.erase(items_.begin() + std::ptrdiff_t(index));
        // The value goes from the setting's own root and key: a setting added under another
        // path than the loaded one lives there.
        DeleteValue(setting->get_RootKey(), setting->get_SubKey(), setting->get_Name());
    });
}

ComPtr<IUnknown> Settings::get_NewEnum() {
    std::vector<ComPtr<_Setting>> snapshot;
    snapshot.reserve(items_.size());
    for (const auto& e : items_) snapshot.push_back(e.setting);
    return ComPtr<IUnknown>(zelreg::SettingsEnumerator::create(std::move(snapshot)));
}

std::int32_t Settings::Load(const std::string& RootKey, const std::string& SubKey) {
    return PassOn("Settings.Load", [&] {
        root_ = RootKey;
        path_ = SubKey;
        RegKey key = OpenKey(RootKey, SubKey);
        // One consistent view of the key while it is enumerated: another process that
        // removes and adds values meanwhile can neither hide a value nor show one twice.
        auto enumerate = [&]() -> long {
            for (std::uint32_t index = 0;; ++index) {
                std::string name;
                std::uint32_t chars = 255;  // names of up to 254 characters
                long rc = key.EnumValue(index, name, &chars, nullptr);
                if (rc != zel::ERROR_SUCCESS) {
                    ThrowError(rc);
                    return zel::ERROR_SUCCESS;
                }
                std::int32_t type = 0;
                Variant value = GetValue(key, name, type);
                Add(RootKey, SubKey, name, value);
            }
        };
        const auto& store = key.Store();
        ThrowError(store ? store->Snapshot(enumerate) : enumerate());
        return std::int32_t(0);
    });
}

void Settings::Save() {
    PassOn("Settings.Save", [&] {
        // The whole save is one transaction, so that other processes see all of it or none
        // of it, and a process killed half-way leaves the previous state. A failure ends the
        // save with the settings before it written, as each was written on its own.
        std::exception_ptr failure;
        auto work = [&]() -> long {
            try {
                for (const auto& e : items_) {
                    const auto& s = e.setting;
                    SaveValue(s->get_RootKey(), s->get_SubKey(), s->get_Name(), s->get_Value(), s->get_ValueType());
                }
            } catch (...) {
                failure = std::current_exception();
            }
            return zel::ERROR_SUCCESS;
        };
        auto store = Registry::Default();
        long rc = store ? store->Transaction(work) : work();
        if (failure) std::rethrow_exception(failure);
        ThrowError(rc);
    });
}

// ---------------------------------------------------------------------------------------------
// Private procedures

RegRoot Settings::TranslateRootHandle(const std::string& root) {
    std::string name = FormatKey(root);
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (name == "hkey_classes_root\\") return HKEY_CLASSES_ROOT;
    if (name == "hkey_current_user\\") return HKEY_CURRENT_USER;
    if (name == "hkey_local_machine\\") return HKEY_LOCAL_MACHINE;
    if (name == "hkey_users\\") return HKEY_USERS;
    return HKEY_LOCAL_MACHINE;
}

std::string Settings::FormatKey(const std::string& path) {
    std::string out = path;
    if (out.empty() || out.back() != '\\') out += '\\';
    if (out.front() == '\\') out.erase(0, 1);
    return out;
}

RegKey Settings::OpenKey(const std::string& root, const std::string& path) {
    return PassOn("Settings.OpenKey", [&] {
        RegRoot hive = TranslateRootHandle(root);
        RegKey key;
        long rc = key.Create(hive, path, KEY_ALL_ACCESS);
        // A key that may only be read opens for reading; a write then shows the refusal.
        if (rc == ERROR_ACCESS_DENIED) rc = key.Create(hive, path, KEY_READ);
        ThrowError(rc);
        return key;
    });
}

Variant Settings::GetValue(const RegKey& key, const std::string& name, std::int32_t& type) {
    return PassOn("Settings.GetValue", [&] {
        // The type and size first, without the data: a value of a type that cannot be read,
        // or larger than a value may hold, is refused before a byte of it is read.
        std::uint32_t valueType = 0, size = 0;
        ThrowError(key.QueryValue(name, &valueType, nullptr, &size));
        if (valueType != REG_SZ && valueType != REG_EXPAND_SZ && valueType != REG_MULTI_SZ && valueType != REG_DWORD)
            ThrowError(-1);
        if (size > REG_MAX_VALUE_BYTES) ThrowError(ERROR_OUTOFMEMORY);
        RegValue v;
        long rc = key.QueryValue(name, v);
        ThrowError(rc);
        type = std::int32_t(v.type);
        switch (v.type) {
        case REG_SZ:
        case REG_EXPAND_SZ:
        case REG_MULTI_SZ: {
            // The text without its terminating NUL; a multi-string keeps the NULs between
            // its strings and the one after its last string.
            std::string text(reinterpret_cast<const char*>(v.data.data()), v.data.size());
            if (!text.empty() && text.back() == '\0') text.pop_back();
            return Variant(std::move(text));
        }
        case REG_DWORD: {
            if (v.data.size() > 4) ThrowError(ERROR_MORE_DATA);
            std::uint32_t n = 0;
            for (size_t i = 0; i < v.data.size(); ++i) n |= std::uint32_t(v.data[i]) << (8 * i);
            return Variant(std::int32_t(n));
        }
        default:
            ThrowError(-1);
            return Variant();
        }
    });
}

void Settings::SaveValue(const std::string& root, const std::string& path, const std::string& name,
                         const Variant& value, std::int32_t type) {
    PassOn("Settings.SaveValue", [&] {
        RegKey key = OpenKey(root, path);
        long rc = zel::ERROR_SUCCESS;
        switch (type) {
        case zelreg::conRU_Sz:
        case zelreg::conRU_Expand_SZ:
        case zelreg::conRU_Multi_Sz: {
            std::string text = value.isNull() ? std::string() : value.toString();
            rc = key.SetValue(name, RegValue::String(text, std::uint32_t(type)));
            break;
        }
        case zelreg::conRU_DWord:
            rc = key.SetDWord(name, std::uint32_t(value.toI4()));
            break;
        default:
            err().Raise(zelreg::ERROR_UNSUPPORTEDTYPE, kComponent,
                        zelreg::CUserErr::Format(zelreg::ERROR_UNSUPPORTEDTYPE, {std::to_string(type)}), "", 0);
        }
        ThrowError(rc);
    });
}

void Settings::DeleteValue(const std::string& root, const std::string& path, const std::string& name) {
    PassOn("Settings.DeleteValue", [&] {
        RegRoot hive = TranslateRootHandle(root);
        RegKey key;
        long rc = key.Open(hive, path, KEY_ALL_ACCESS);
        if (rc == ERROR_ACCESS_DENIED) rc = key.Open(hive, path, KEY_READ);
        // A setting that never reached the registry has nothing to delete: not an error.
        if (rc == ERROR_FILE_NOT_FOUND) return;
        ThrowError(rc);
        rc = key.DeleteValue(name);
        if (rc == ERROR_FILE_NOT_FOUND) return;
        ThrowError(rc);
    });
}

void Settings::ThrowError(long code) {
    if (code == zel::ERROR_SUCCESS || code == ERROR_NO_MORE_ITEMS) return;
    PassOn("Settings.ThrowError", [&] {
        std::string text = RegError::Text(code);
        // A store that cannot be opened says which file, why, and what to do about it.
        if (code == ERROR_REGISTRY_CORRUPT || code == ERROR_REGISTRY_IO_FAILED) {
            std::string problem = Registry::DefaultStoreProblem();
            if (!problem.empty()) text += (text.empty() ? "" : " ") + problem;
        }
        if (!text.empty()) text += "\r\n";
        err().Raise(zelreg::ERROR_UNKNOWNERROR, kComponent, "", "", 0, {std::to_string(code), text});
    });
}

}  // namespace zel

namespace zel {

const DispatchTable& Settings::Table() {
    using B = DispatchBinding;
    static const DispatchTable table(
        "Settings",
        {
            B::method<&Settings::dispAdd>("Add", zelreg::kDispAdd, {"RootKey", "SubKey", "Name", "Value"}),
            B::get<&Settings::dispItem>("Item", DISPID_VALUE, {"vntIndexKey", opt("vntDefaultValue")}),
            B::let<&Settings::dispLetItem>("Item", DISPID_VALUE, {"vntIndexKey", "Value"}),
            B::get<&Settings::get_Count>("Count", zelreg::kDispCount),
            B::method<&Settings::dispRemove>("Remove", zelreg::kDispRemove, {"vntIndexKey"}),
            B::get<&Settings::get_NewEnum>("NewEnum", zelreg::kDispNewEnum),
            B::method<&Settings::dispLoad>("Load", zelreg::kDispLoad, {"RootKey", "SubKey"}),
            B::method<&Settings::Save>("Save", zelreg::kDispSave),
        },
        {_Settings::iid});
    return table;
}

ComPtr<IDispatch> Settings::dispAdd(std::string& RootKey, std::string& SubKey, std::string& Name, Variant& Value) {
    return ComPtr<IDispatch>(Add(RootKey, SubKey, Name, Value));
}

ComPtr<IDispatch> Settings::dispItem(Variant& vntIndexKey, Variant& vntDefaultValue) {
    return ComPtr<IDispatch>(get_Item(vntIndexKey, vntDefaultValue));
}

void Settings::dispLetItem(Variant& vntIndexKey, Variant& value) { get_Item(vntIndexKey)->put_Value(value); }

HRESULT Settings::GetIDsOfNames(std::string_view name, DispId* id) {
    if (!id) return E_POINTER;
    auto found = Table().idOfName(name);
    *id = found ? *found : DISPID_UNKNOWN;
    return found ? S_OK : DISP_E_UNKNOWNNAME;
}

HRESULT Settings::Invoke(DispId id, DispatchKind kind, std::span<Variant> args, Variant* result, ErrorRecord* error,
                         std::uint32_t* argError) {
    return Table().invoke(this, id, kind, args, result, error, argError);
}

const DispatchTable* Settings::GetTypeInfo() const { return &Table(); }

}  // namespace zel
