/*
 * Builds one TypeLibrary on the first call of Get and hands out that same instance afterwards.
 * Interface turns the rows of a dispatch table into interface members; Get runs it over the tables
 * of Settings and Setting, fills in the enumeration name for ValueType, and adds the enumerations
 * and classes around them. Types refer to each other by plain strings, such as "_Settings" in the
 * class's interface list, so a renamed type needs the same change wherever it is mentioned.
 */
#include "settings/ZelRegTypeLib.h"

#include <string>

#include "settings/Setting.h"
#include "settings/Settings.h"
#include "settings/ZelRegTypes.h"

namespace zel::zelreg {

namespace {

// An interface described by the rows of a member table, in table order.
TypeLibrary::Type Interface(const char* name, const Guid& iid, const DispatchTable& table,
                            bool (*skip)(const MemberRow&)) {
    TypeLibrary::Type t;
    t.name = name;
    t.kind = TypeLibrary::Kind::Interface;
    t.guid = iid;
    t.major = 1;
    t.flags = TypeLibrary::Dual | TypeLibrary::OleAutomation | TypeLibrary::Hidden | TypeLibrary::NonExtensible;
    t.base = "IDispatch";
    for (const MemberRow& row : table.members()) {
        // A null skip keeps every row, so the pointer is tested before it is called.
        if (skip && skip(row)) continue;
        TypeLibrary::Member m = TypeLibrary::memberFrom(row);
        // The label goes on every row that returns VT_DISPATCH, which fits Add and Item; a new
        // member returning some other object would be labelled _Setting as well.
        if (row.returnType == VT_DISPATCH) m.result.name = "_Setting";
        t.members.push_back(std::move(m));
    }
    return t;
}

}  // namespace

const TypeLibrary& ZelRegTypeLib::Get() {
    // A function-local static is initialised once, even when several threads make the first call
    // together, so callers can keep the reference without owning anything.
    static const TypeLibrary lib = [] {
        TypeLibrary l;
        l.name = "ZelReg1";
        l.guid = kLibraryId;
        l.major = kLibraryMajor;
        l.minor = kLibraryMinor;
        l.lcid = kLibraryLcid;
        l.helpString = "Vellmar Registry Utilities V1.0";
        l.imports.push_back({"stdole", Guid::parse("{00020430-0000-0000-C000-000000000046}"), 2, 0});

        TypeLibrary::Type values;
        values.name = "ValueTypes";
        values.kind = TypeLibrary::Kind::Enum;
        // These pairs are a hand-written copy of the ValueTypes enumerators, so a change to the
        // enum has to be repeated here. The value 4 appears under two names, as it does there.
        values.values = {{"conRU_None", 0},
                         {"conRU_Sz", 1},
                         {"conRU_Expand_SZ", 2},
                         {"conRU_Binary", 3},
                         {"conRU_DWord", 4},
                         {"conRU_DWord_Little_Endian", 4},
                         {"conRU_DWord_Big_Endian", 5},
                         {"conRU_Link", 6},
                         {"conRU_Multi_Sz", 7},
                         {"conRU_Resource_List", 8},
                         {"conRU_Full_Resource_Descriptor", 9}};
        l.types.push_back(values);
        TypeLibrary::Type errors;
        errors.name = "Errors";
        errors.kind = TypeLibrary::Kind::Enum;
        errors.values = {{"ERROR_SUCCESS", 0},
                         {"ERROR_UNSUPPORTEDTYPE", 7000},
                         {"ERROR_UNKNOWNERROR", 7001},
                         {"ERROR_SETTINGNOTFOUND", 7002}};
        l.types.push_back(errors);

        // The let of the default member is the collection's own service to dispatch callers,
        // not a member of the interface.
        auto settings = Interface("_Settings", _Settings::iid, Settings::Table(),
                                  [](const MemberRow& r) { return r.id == 0 && r.kind == DispatchKind::Let; });
        auto setting = Interface("_Setting", _Setting::iid, Setting::Table(), nullptr);
        // The value type of a setting is of the enumeration ValueTypes.
        for (auto& m : setting.members)
            if (m.name == "ValueType") {
                // A getter carries the type on its result, the other form on its last parameter,
                // the new value. The check for an empty list matters because back() on an empty
                // vector is undefined.
                if (m.invoke == TypeLibrary::Invoke::Get)
                    m.result.name = "ValueTypes";
                else if (!m.params.empty())
                    m.params.back().type.name = "ValueTypes";
            }
        // Both interfaces are copied into the library here, so edits to the local objects have to
        // come before this point.
        l.types.push_back(settings);
        l.types.push_back(setting);

        TypeLibrary::Type settingsClass;
        settingsClass.name = "Settings";
        settingsClass.kind = TypeLibrary::Kind::CoClass;
        settingsClass.guid = kSettingsClassId;
        settingsClass.flags = TypeLibrary::CanCreate;
        settingsClass.helpString = "Vellmar Registry Utilities V5.1 Settings Collection";
        settingsClass.interfaces = {"_Settings"};
        l.types.push_back(settingsClass);

        TypeLibrary::Type settingClass;
        settingClass.name = "Setting";
        settingClass.kind = TypeLibrary::Kind::CoClass;
        // CanCreate is left unset for this class, since clients get Setting objects from the
        // collection rather than creating them.
        settingClass.guid = kSettingClassId;
        settingClass.helpString = "Vellmar Registry Utilities V5.1 Setting Object";
        settingClass.interfaces = {"_Setting"};
        l.types.push_back(settingClass);
        return l;
    }();
    return lib;
}

}  // namespace zel::zelreg
