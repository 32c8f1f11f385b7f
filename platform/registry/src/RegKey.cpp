/*
 * Implements a key handle from a shared pointer to the store, the id of a key row and the rights
 * granted at opening. Operations first pass check(), which looks only at these fields, and then
 * hand the id to the Registry, which does the SQL and the locking. Open and Create fill the handle
 * once the store has resolved a path below another handle or a root. The typed getters and setters
 * convert through RegValue on top of QueryValue and SetValue.
 */
#include "registry/RegKey.h"

#include <cstring>

#include "RegName.h"

namespace zel {

RegKey::RegKey(RegKey&& other) noexcept
    : registry_(std::move(other.registry_)), id_(other.id_), access_(other.access_) {
    other.id_ = 0;
    other.access_ = 0;
}

RegKey& RegKey::operator=(RegKey&& other) noexcept {
    if (this != &other) {
        registry_ = std::move(other.registry_);
        id_ = other.id_;
        access_ = other.access_;
        other.id_ = 0;
        other.access_ = 0;
    }
    return *this;
}

RegKey RegKey::Root(RegRoot root) { return Root(Registry::Default(), root); }

RegKey RegKey::Root(std::shared_ptr<Registry> registry, RegRoot root) {
    RegKey k;
    // Registry::Default() gives null when the store cannot be opened. The handle then holds no
    // store, and check() answers ERROR_REGISTRY_IO_FAILED before anything dereferences it.
    if (!registry) return k;
    k.registry_ = std::move(registry);
    // The enum value is itself the row id of the hive, so nothing is looked up here.
    k.id_ = int64_t(root);
    k.access_ = KEY_ALL_ACCESS;
    return k;
}

void RegKey::Close() {
    registry_.reset();
    id_ = 0;
    access_ = 0;
}

long RegKey::check(uint32_t right) const {
    if (!registry_ || id_ == 0) return registry_ ? ERROR_INVALID_HANDLE : ERROR_REGISTRY_IO_FAILED;
    // Every bit of right must be granted, so 0 passes on any open handle. DeleteKey, DeleteTree,
    // QueryInfo and Path use that to test only that the handle is open.
    if ((access_ & right) != right) return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

// The parent only has to be open; its own rights are not consulted. An empty subKey opens the
// parent's key again, possibly with other rights.
long RegKey::Open(const RegKey& parent, std::string_view subKey, uint32_t access) {
    if (!parent.IsOpen()) return parent.registry_ ? ERROR_INVALID_HANDLE : ERROR_REGISTRY_IO_FAILED;
    int64_t id = 0;
    long rc = parent.registry_->OpenPath(parent.id_, subKey, false, access, id, nullptr);
    if (rc != ERROR_SUCCESS) return rc;
    // Assigned only after success, so a failed open leaves the handle on its former key. The id
    // went through a local, so parent may be this same handle.
    registry_ = parent.registry_;
    id_ = id;
    access_ = access;
    return ERROR_SUCCESS;
}

long RegKey::Open(RegRoot root, std::string_view subKey, uint32_t access) {
    return Open(Root(root), subKey, access);
}

long RegKey::Create(const RegKey& parent, std::string_view subKey, uint32_t access,
                    RegDisposition* disposition) {
    if (!parent.IsOpen()) return parent.registry_ ? ERROR_INVALID_HANDLE : ERROR_REGISTRY_IO_FAILED;
    int64_t id = 0;
    bool created = false;
    // created turns true when at least one key on the path was inserted: for A\B with A present
    // and B missing, the disposition is CreatedNewKey.
    long rc = parent.registry_->OpenPath(parent.id_, subKey, true, access, id, &created);
    if (rc != ERROR_SUCCESS) return rc;
    registry_ = parent.registry_;
    id_ = id;
    access_ = access;
    if (disposition) *disposition = created ? RegDisposition::CreatedNewKey : RegDisposition::OpenedExistingKey;
    return ERROR_SUCCESS;
}

long RegKey::Create(RegRoot root, std::string_view subKey, uint32_t access, RegDisposition* disposition) {
    return Create(Root(root), subKey, access, disposition);
}

long RegKey::QueryValue(std::string_view name, RegValue& out) const {
    long rc = check(KEY_QUERY_VALUE);
    return rc != ERROR_SUCCESS ? rc : registry_->QueryValue(id_, name, &out);
}

long RegKey::QueryValue(std::string_view name, uint32_t* type, uint8_t* data, uint32_t* size) const {
    if (data && !size) return ERROR_INVALID_PARAMETER;
    if (!data) {
        // Only the type and size: no data is read, whatever its size.
        long rc = check(KEY_QUERY_VALUE);
        uint64_t bytes = 0;
        if (rc == ERROR_SUCCESS) rc = registry_->QueryValueInfo(id_, name, type, &bytes);
        // A size beyond 32 bits is reported as UINT32_MAX instead of wrapping to a small number.
        if (rc == ERROR_SUCCESS && size) *size = bytes > UINT32_MAX ? UINT32_MAX : uint32_t(bytes);
        return rc;
    }
    RegValue v;
    long rc = QueryValue(name, v);
    if (rc != ERROR_SUCCESS) return rc;
    if (type) *type = v.type;
    if (!size) return ERROR_SUCCESS;
    // The capacity is saved before *size receives the needed size. With room for 4 bytes and a
    // value of 10, *size becomes 10, data stays untouched and ERROR_MORE_DATA is returned.
    uint32_t capacity = *size;
    *size = uint32_t(v.data.size());
    if (!data) return ERROR_SUCCESS;
    if (capacity < v.data.size()) return ERROR_MORE_DATA;
    // An empty vector may have a null data(), which memcpy must not get even for zero bytes.
    if (!v.data.empty()) std::memcpy(data, v.data.data(), v.data.size());
    return ERROR_SUCCESS;
}

long RegKey::SetValue(std::string_view name, const RegValue& value) {
    return SetValue(name, value.type, value.data.data(), value.data.size());
}

long RegKey::SetValue(std::string_view name, uint32_t type, const uint8_t* data, size_t size) {
    // This tests the rights of the handle. Registry::SetValue tests the key's read-only flag
    // inside its transaction, so a handle opened before the flag was set is refused too.
    long rc = check(KEY_SET_VALUE);
    return rc != ERROR_SUCCESS ? rc : registry_->SetValue(id_, name, type, data, size);
}

long RegKey::DeleteValue(std::string_view name) {
    long rc = check(KEY_SET_VALUE);
    return rc != ERROR_SUCCESS ? rc : registry_->DeleteValue(id_, name);
}

long RegKey::SetString(std::string_view name, std::string_view text, uint32_t type) {
    return SetValue(name, RegValue::String(text, type));
}

long RegKey::SetDWord(std::string_view name, uint32_t value) { return SetValue(name, RegValue::DWord(value)); }

long RegKey::SetMultiString(std::string_view name, const std::vector<std::string>& strings) {
    return SetValue(name, RegValue::MultiString(strings));
}

long RegKey::SetBinary(std::string_view name, const std::vector<uint8_t>& bytes) {
    return SetValue(name, RegValue::Binary(bytes));
}

long RegKey::GetString(std::string_view name, std::string& out) const {
    RegValue v;
    long rc = QueryValue(name, v);
    if (rc != ERROR_SUCCESS) return rc;
    return v.AsString(out) ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
}

long RegKey::GetDWord(std::string_view name, uint32_t& out) const {
    RegValue v;
    long rc = QueryValue(name, v);
    if (rc != ERROR_SUCCESS) return rc;
    return v.AsDWord(out) ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
}

long RegKey::EnumValue(uint32_t index, std::string& name, uint32_t* nameChars, RegValue* value) const {
    long rc = check(KEY_QUERY_VALUE);
    if (rc != ERROR_SUCCESS) return rc;
    std::string n;
    rc = registry_->EnumValue(id_, index, n, value);
    if (rc != ERROR_SUCCESS) return rc;
    // Length in characters (the store holds only valid UTF-8).
    uint32_t chars = 0;
    // Continuation bytes (10xxxxxx) are skipped: é is the two bytes C3 A9 and counts once.
    for (unsigned char c : n)
        if ((c & 0xC0) != 0x80) ++chars;
    if (nameChars) {
        uint32_t capacity = *nameChars;
        // The capacity includes room for a terminating NUL, the returned length does not: a name
        // of 5 characters needs a capacity of 6.
        if (chars >= capacity) return ERROR_MORE_DATA;
        *nameChars = chars;
    }
    name = std::move(n);
    return ERROR_SUCCESS;
}

// index is a position in the order of folded names, not an id. Deleting the key at 0 moves the
// next one to 0, so a loop that deletes while counting up skips keys.
long RegKey::EnumKey(uint32_t index, std::string& name) const {
    long rc = check(KEY_ENUMERATE_SUB_KEYS);
    return rc != ERROR_SUCCESS ? rc : registry_->EnumKey(id_, index, name);
}

long RegKey::AllValues(std::vector<std::pair<std::string, RegValue>>& values) const {
    values.clear();
    long rc = check(KEY_QUERY_VALUE);
    return rc != ERROR_SUCCESS ? rc : registry_->AllValues(id_, values);
}

// The callback runs inside a read transaction with the store's mutex held, and the read function
// of its argument works only until it returns. A result other than ERROR_SUCCESS stops the walk
// and is returned here.
long RegKey::EachValue(const std::function<long(const Registry::ValueData&)>& each) const {
    long rc = check(KEY_QUERY_VALUE);
    return rc != ERROR_SUCCESS ? rc : registry_->EachValue(id_, each);
}

long RegKey::AllSubKeys(std::vector<std::string>& names) const {
    names.clear();
    long rc = check(KEY_ENUMERATE_SUB_KEYS);
    return rc != ERROR_SUCCESS ? rc : registry_->AllSubKeys(id_, names);
}

// Removes one key without subkeys, together with its values. An empty subKey means the key of this
// handle; a hive is refused.
long RegKey::DeleteKey(std::string_view subKey) {
    long rc = check(0);
    return rc != ERROR_SUCCESS ? rc : registry_->DeleteKey(id_, subKey, false);
}

// Removes a key and everything below it, or nothing when a key in that subtree is read-only. An
// empty subKey empties this key but keeps it.
long RegKey::DeleteTree(std::string_view subKey) {
    long rc = check(0);
    return rc != ERROR_SUCCESS ? rc : registry_->DeleteKey(id_, subKey, true);
}

long RegKey::QueryInfo(RegKeyInfo& info) const {
    long rc = check(0);
    return rc != ERROR_SUCCESS ? rc : registry_->QueryInfo(id_, info);
}

long RegKey::Path(std::string& out) const {
    long rc = check(0);
    return rc != ERROR_SUCCESS ? rc : registry_->KeyPath(id_, out);
}

std::string RegKey::FoldName(std::string_view name) {
    std::string folded;
    uint32_t chars;
    if (RegName::Fold(name, folded, chars)) return folded;
    folded.assign(name);  // not valid text: fold ASCII letters only
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return folded;
}

const char* RegKey::RootName(RegRoot root) {
    switch (root) {
    case RegRoot::ClassesRoot: return "HKEY_CLASSES_ROOT";
    case RegRoot::CurrentUser: return "HKEY_CURRENT_USER";
    case RegRoot::LocalMachine: return "HKEY_LOCAL_MACHINE";
    case RegRoot::Users: return "HKEY_USERS";
    }
    return "";
}

bool RegKey::ParseRoot(std::string_view name, RegRoot& root) {
    std::string n(name);
    for (char& c : n)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    static const struct {
        const char* a;
        const char* b;
        RegRoot r;
    } kRoots[] = {{"HKEY_CLASSES_ROOT", "HKCR", RegRoot::ClassesRoot},
                  {"HKEY_CURRENT_USER", "HKCU", RegRoot::CurrentUser},
                  {"HKEY_LOCAL_MACHINE", "HKLM", RegRoot::LocalMachine},
                  {"HKEY_USERS", "HKU", RegRoot::Users}};
    for (const auto& r : kRoots)
        if (n == r.a || n == r.b) {
            root = r.r;
            return true;
        }
    return false;
}

// HKCU\Software\X gives CurrentUser and Software\X. For HKCU alone the whole text is the root name
// and path is empty. path is a view into full, which must outlive it.
bool RegKey::SplitFullPath(std::string_view full, RegRoot& root, std::string_view& path) {
    size_t slash = full.find('\\');
    if (!ParseRoot(full.substr(0, slash), root)) return false;
    path = slash == std::string_view::npos ? std::string_view() : full.substr(slash + 1);
    return true;
}

}  // namespace zel
