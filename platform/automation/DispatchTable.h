#pragma once
// The one table of members a class publishes for late binding. GetIDsOfNames and Invoke
// of every published class work from it: names are found without regard to case,
// arguments are checked against the declared parameters, left-out optional arguments are
// filled in, and errors come back as status codes and an ErrorRecord instead of
// exceptions. Rows are made with DispatchBinding; the order of the rows is kept (it is
// the interface order that a type description reports).

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "automation/MemberRow.h"
#include "automation/Guid.h"
#include "automation/HResult.h"
#include "automation/IDispatch.h"

namespace zel {

class DispatchTable {
 public:
  // interfaces: the interface ids (besides IUnknown and IDispatch) that objects of the
  // class answer to with their dispatch interface, including earlier identities.
  // Two rows with the same id and kind, or one name on two ids, are a programming error
  // (std::logic_error).
  DispatchTable(std::string className, std::initializer_list<MemberRow> members,
                std::vector<Guid> interfaces = {});
  // A class that extends another: the base's rows first, then these; a row with the id
  // and kind of a base row replaces it in place.
  DispatchTable(std::string className, const DispatchTable& base,
                std::initializer_list<MemberRow> members, std::vector<Guid> interfaces = {});

  const std::string& className() const { return className_; }
  std::span<const MemberRow> members() const { return members_; }
  const std::vector<Guid>& interfaces() const { return interfaces_; }
  bool answers(const Guid& iid) const;

  // The row with this id whose kind is one of kinds (Method before Get when both are
  // asked for); null when there is none.
  const MemberRow* find(DispId id, DispatchKind kinds) const;
  std::optional<DispId> idOfName(std::string_view name) const;

  // Invoke on self following the rules of IDispatch::Invoke.
  HRESULT invoke(IDispatch* self, DispId id, DispatchKind kind, std::span<Variant> args,
                 Variant* result, ErrorRecord* error, std::uint32_t* argError) const;

 private:
  void add(MemberRow m);
  void index();

  std::string className_;
  std::vector<MemberRow> members_;
  std::vector<Guid> interfaces_;
  std::vector<std::pair<DispId, std::uint32_t>> byId_;          // sorted
  std::vector<std::pair<std::string, DispId>> byName_;          // lower case, sorted
};

}  // namespace zel
