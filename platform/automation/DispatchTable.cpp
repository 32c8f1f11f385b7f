/*
 * Keeps a class's member rows with two sorted indexes over them, and carries out late-bound calls.
 * Each constructor collects the rows and then runs index(), which must come last because byId_
 * stores row positions. A call passes from invoke through find to the row's thunk, with the
 * argument list completed on the way and exceptions turned into status codes.
 */
#include "automation/DispatchTable.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "automation/ErrorRecord.h"

namespace zel {

namespace {

// Folds ASCII letters only and leaves other bytes alone. index() and idOfName both use it, so
// stored and requested names fold alike.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The value of a left-out optional parameter.
Variant filler(const DispatchParam& p) {
  if (p.hasDefault) return p.defaultValue;
  if (p.type == VT_VARIANT) return Variant::missing();
  // Tested before the switch, since an array type combined with an element type matches none of
  // its cases.
  if (p.type & VT_ARRAY) return Variant();
  switch (p.type) {
    case VT_BSTR: return Variant(std::string());
    case VT_DISPATCH: return Variant::fromDispatch(nullptr);
    case VT_UNKNOWN: return Variant::fromUnknown(nullptr);
    case VT_ERROR: return Variant::error(0);
    default: return Variant().changeType(p.type);
  }
}

}  // namespace

DispatchTable::DispatchTable(std::string className, std::initializer_list<MemberRow> members,
                             std::vector<Guid> interfaces)
    : className_(std::move(className)), interfaces_(std::move(interfaces)) {
  for (const MemberRow& m : members) add(m);
  index();
}

DispatchTable::DispatchTable(std::string className, const DispatchTable& base,
                             std::initializer_list<MemberRow> members,
                             std::vector<Guid> interfaces)
    : className_(std::move(className)), members_(base.members_), interfaces_(std::move(interfaces)) {
  for (const MemberRow& m : members) {
    auto same = std::find_if(members_.begin(), members_.end(), [&](const MemberRow& b) {
      return b.id == m.id && b.kind == m.kind;
    });
    // Only positions filled from the base may be replaced: with 5 base rows, a match at 0 to 4 is
    // overwritten, while one at 5 is an earlier row of this same list and add rejects it.
    if (same != members_.end() && same - members_.begin() < static_cast<std::ptrdiff_t>(base.members_.size()))
      *same = m;
    else
      add(m);
  }
  index();
}

void DispatchTable::add(MemberRow m) {
  if (!m.thunk) throw std::logic_error("member without implementation: " + m.name);
  for (const MemberRow& o : members_) {
    // The id alone may repeat, as the read and the assignment of one property share it.
    if (o.id == m.id && o.kind == m.kind)
      throw std::logic_error(className_ + ": two rows for " + m.name);
  }
  members_.push_back(std::move(m));
}

void DispatchTable::index() {
  byId_.clear();
  byName_.clear();
  for (std::uint32_t k = 0; k < members_.size(); ++k) {
    byId_.emplace_back(members_[k].id, k);
    std::string name = lower(members_[k].name);
    auto same = std::find_if(byName_.begin(), byName_.end(),
                             [&](const auto& e) { return e.first == name; });
    // Rows sharing a name, such as Get and Let of "Bias", produce one entry and must agree on the
    // id; otherwise a lookup by name would be ambiguous.
    if (same == byName_.end())
      byName_.emplace_back(std::move(name), members_[k].id);
    else if (same->second != members_[k].id)
      throw std::logic_error(className_ + ": " + members_[k].name + " on two dispatch ids");
  }
  // Sorting brings equal ids together for the equal_range in find, and stability keeps them in row
  // order.
  std::stable_sort(byId_.begin(), byId_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::sort(byName_.begin(), byName_.end());
}

bool DispatchTable::answers(const Guid& iid) const {
  return std::find(interfaces_.begin(), interfaces_.end(), iid) != interfaces_.end();
}

const MemberRow* DispatchTable::find(DispId id, DispatchKind kinds) const {
  // The comparison looks at the id only, so the 0 in the search pair has no effect.
  auto [first, last] = std::equal_range(
      byId_.begin(), byId_.end(), std::pair<DispId, std::uint32_t>(id, 0),
      [](const auto& a, const auto& b) { return a.first < b.first; });
  for (DispatchKind k : {DispatchKind::Method, DispatchKind::Get, DispatchKind::Let, DispatchKind::Set}) {
    if (!hasKind(kinds, k)) continue;
    for (auto it = first; it != last; ++it)
      if (members_[it->second].kind == k) return &members_[it->second];
  }
  return nullptr;
}

std::optional<DispId> DispatchTable::idOfName(std::string_view name) const {
  const std::string key = lower(name);
  // lower_bound may stop at the next larger name or at the end, so both are ruled out before the
  // id is returned.
  auto it = std::lower_bound(byName_.begin(), byName_.end(), key,
                             [](const auto& e, const std::string& k) { return e.first < k; });
  if (it == byName_.end() || it->first != key) return std::nullopt;
  return it->second;
}

HRESULT DispatchTable::invoke(IDispatch* self, DispId id, DispatchKind kind, std::span<Variant> args,
                              Variant* result, ErrorRecord* error, std::uint32_t* argError) const {
  // Cleared before the lookup, so a call refused for its id or argument count leaves no old value
  // behind.
  if (result) *result = Variant();
  const MemberRow* m = find(id, kind);
  if (!m) return DISP_E_MEMBERNOTFOUND;
  const std::size_t n = m->params.size();
  if (args.size() > n) return DISP_E_BADPARAMCOUNT;

  try {
    // Exactly one argument per parameter; left-out optional ones filled in.
    bool complete = args.size() == n;
    // Testing complete first keeps args[i] within bounds when fewer than n arguments came in.
    for (std::size_t i = 0; complete && i < n; ++i) complete = !args[i].isMissing();
    // Declared outside the branch because call may view it until the thunk returns.
    std::vector<Variant> filled;
    std::span<Variant> call = args;
    if (!complete) {
      filled.reserve(n);
      // With three parameters, the last two optional, and one argument given, slot 0 is copied and
      // slots 1 and 2 come from filler. An argument marked missing in the middle is treated like
      // one left off the end.
      for (std::size_t i = 0; i < n; ++i) {
        const DispatchParam& p = m->params[i];
        if (i < args.size() && !args[i].isMissing()) {
          filled.push_back(args[i]);  // a by-reference argument still points at the caller
        } else if (p.optional) {
          filled.push_back(filler(p));
        } else {
          if (argError) *argError = static_cast<std::uint32_t>(i);
          return DISP_E_PARAMNOTFOUND;
        }
      }
      call = filled;
    }
    // The thunk reads one argument per parameter without checking the count, so call must hold
    // exactly n here.
    m->thunk(self, *m, call, result);
    return S_OK;
  } catch (const MemberRow::ArgumentError& e) {
    if (argError) *argError = e.index;
    return e.hr;
  } catch (const ErrorRecord& e) {
    if (error) *error = e;
    return DISP_E_EXCEPTION;
  } catch (const std::bad_alloc&) {
    // Has to precede the std::exception handler, which would otherwise catch std::bad_alloc as its
    // base class.
    return E_OUTOFMEMORY;
  } catch (const std::exception& e) {
    if (error) *error = ErrorRecord(RuntimeError::AutomationError, className_ + "." + m->name, e.what());
    return DISP_E_EXCEPTION;
  } catch (...) {
    if (error)
      *error = ErrorRecord(RuntimeError::AutomationError, className_ + "." + m->name,
                           std::string(ErrorRecord::runtimeDescription(RuntimeError::AutomationError)));
    return DISP_E_EXCEPTION;
  }
}

}  // namespace zel
