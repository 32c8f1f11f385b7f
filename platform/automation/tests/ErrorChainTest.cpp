// An error raised three calls deep, each call late-bound, arrives with its number,
// description, help file and context and the whole chain of procedure names.

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>

#include "automation/DispatchBinding.h"
#include "automation/ErrorInfo.h"
#include "automation/DispatchObject.h"
#include "automation/LateBinding.h"

namespace zel {
namespace {

using B = DispatchBinding;

// C.z raises; B.y calls C.z; A.x calls B.y. Each passes errors on with its name in front.
class C : public DispatchObject {
 public:
  bool ownSource = false;
  void z() {
    if (ownSource) throw ErrorRecord(2101, "C.z", "No camera found.", "framewick.hlp", 77);
    ErrorRecord::passOn("C.z", [] {
      throw ErrorRecord(2101, "", "No camera found.", "framewick.hlp", 77);
    });
  }

 protected:
  const DispatchTable& dispatchTable() const override {
    static const DispatchTable t("C", {B::method<&C::z>("z", 1)});
    return t;
  }
};

class Bee : public DispatchObject {
 public:
  ComPtr<IDispatch> next;
  void y() {
    try {
      LateBinding::call(next, "z");
    } catch (ErrorRecord& e) {
      e.addCaller("B.y");
      throw;
    }
  }

 protected:
  const DispatchTable& dispatchTable() const override {
    static const DispatchTable t("B", {B::method<&Bee::y>("y", 1)});
    return t;
  }
};

class A : public DispatchObject {
 public:
  ComPtr<IDispatch> next;
  int x() {
    return ErrorRecord::passOn("A.x", [&] { return LateBinding::call(next, "y").toI4(); });
  }

 protected:
  const DispatchTable& dispatchTable() const override {
    static const DispatchTable t("A", {B::method<&A::x>("x", 1)});
    return t;
  }
};

struct Chain {
  ComPtr<C> c = makeObject<C>();
  ComPtr<Bee> b = makeObject<Bee>();
  ComPtr<A> a = makeObject<A>();
  Chain() {
    b->next = ComPtr<IDispatch>(c.get());
    a->next = ComPtr<IDispatch>(b.get());
  }
  ErrorRecord run() {
    try {
      LateBinding::call(a, "x");
    } catch (const ErrorRecord& e) {
      return e;
    }
    ADD_FAILURE() << "no error";
    return {};
  }
};

TEST(ErrorChain, ThreeCallsDeepKeepsEverythingAndNamesEveryProcedure) {
  Chain chain;
  const ErrorRecord e = chain.run();
  EXPECT_EQ(e.number(), 2101);
  EXPECT_EQ(e.source(), "A.x!B.y!C.z!");
  EXPECT_EQ(e.description(), "No camera found.");
  EXPECT_EQ(e.helpFile(), "framewick.hlp");
  EXPECT_EQ(e.helpContext(), 77);
  EXPECT_STREQ(e.what(), "No camera found.");
}

TEST(ErrorChain, TheInnermostNameEndsTheChain) {
  Chain chain;
  chain.c->ownSource = true;  // raised with its own name as source, not passed on
  EXPECT_EQ(chain.run().source(), "A.x!B.y!C.z");
}

TEST(ErrorRecord, AddCallerAndStatusCodes) {
  ErrorRecord e(1011);
  e.addCaller("CApplication.WritePic!").addCaller("CApplication.DownloadPic");
  EXPECT_EQ(e.source(), "CApplication.DownloadPic!CApplication.WritePic!");
  EXPECT_EQ(e.hresult(), static_cast<HRESULT>(0x800A03F3));
  EXPECT_EQ(ErrorRecord::typeMismatch().hresult(), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(ErrorRecord::overflow().hresult(), DISP_E_OVERFLOW);
  EXPECT_EQ(ErrorRecord(static_cast<int>(0xE0040000u | 1011)).hresult(), static_cast<HRESULT>(0xE0040000u | 1011));
  EXPECT_EQ(ErrorRecord::fromHResult(DISP_E_TYPEMISMATCH).number(), 13);
  EXPECT_EQ(ErrorRecord::fromHResult(DISP_E_OVERFLOW).number(), 6);
  EXPECT_EQ(ErrorRecord::fromHResult(DISP_E_OVERFLOW).description(), "Overflow");
  EXPECT_EQ(ErrorRecord::fromHResult(E_FAIL).number(), E_FAIL);
  // Numbers without a text keep an empty description.
  EXPECT_EQ(ErrorRecord(2101).description(), "");
  EXPECT_STREQ(ErrorRecord(2101).what(), "error 2101");
  // passOn lets other exceptions through untouched and returns values.
  EXPECT_EQ(ErrorRecord::passOn("X.y", [] { return 5; }), 5);
  EXPECT_THROW(ErrorRecord::passOn("X.y", [] { throw std::runtime_error("x"); }), std::runtime_error);
}

// Every runtime error number the suite raises shows its text, also where it is raised with
// the number alone; a text given stays as given.
TEST(ErrorRecord, RuntimeErrorsRaisedWithoutATextGetTheirs) {
  const std::pair<std::int32_t, const char*> cases[] = {
      {5, "Invalid procedure call or argument"},
      {6, "Overflow"},
      {7, "Out of memory"},
      {9, "Subscript out of range"},
      {11, "Division by zero"},
      {13, "Type mismatch"},
      {51, "Internal error"},
      {52, "Bad file name or number"},
      {53, "File not found"},
      {58, "File already exists"},
      {61, "Disk full"},
      {67, "Too many files"},
      {70, "Permission denied"},
      {75, "Path/File access error"},
      {76, "Path not found"},
      {91, "Object variable or With block variable not set"},
      {94, "Invalid use of Null"},
      {380, "Invalid property value"},
      {381, "Invalid property array index"},
      {429, "ActiveX component can't create object"},
      {430, "Class does not support Automation or does not support expected interface"},
      {438, "Object doesn't support this property or method"},
      {440, "Automation error"},
      {448, "Named argument not found"},
      {449, "Argument not optional"},
      {450, "Wrong number of arguments or invalid property assignment"},
      {457, "This key is already associated with an element of this collection"},
  };
  for (const auto& [number, text] : cases) {
    EXPECT_EQ(ErrorRecord::runtimeDescription(number), text) << number;
    EXPECT_EQ(ErrorRecord::runtime(number).description(), text) << number;
    EXPECT_EQ(ErrorRecord(number).description(), text) << number;
    EXPECT_EQ(ErrorRecord(number, "frmMain.Rate", "").description(), text) << number;
    EXPECT_EQ(ErrorRecord(number, "", "The editor could not be started.").description(),
              "The editor could not be started.")
        << number;
  }
}

// What a caller learns of any exception where only records (or a status with the thread's
// error information) travel: a record as raised, memory that ran out as 7 "Out of memory"
// (and E_OUTOFMEMORY as a status), another exception as 440 in its own words, anything else as
// 440 "Automation error"; a record made here carries the given source.
TEST(ErrorRecord, AnyExceptionBecomesTheRecordThatNamesIt) {
  struct Case {
    const char* label;
    std::function<void()> raise;
    std::int32_t number;
    const char* source;
    const char* description;
    HRESULT status;
  };
  const Case cases[] = {
      {"a record", [] { throw ErrorRecord(2101, "CBase.Init!", "No camera found."); }, 2101, "CBase.Init!",
       "No camera found.", static_cast<HRESULT>(0x800A0835)},
      {"memory", [] { throw std::bad_alloc(); }, 7, "Src", "Out of memory", E_OUTOFMEMORY},
      {"an array too long", [] { throw std::bad_array_new_length(); }, 7, "Src", "Out of memory", E_OUTOFMEMORY},
      {"another exception", [] { throw std::runtime_error("the camera list is gone"); }, 440, "Src",
       "the camera list is gone", static_cast<HRESULT>(0x800A01B8)},
      {"an exception without words", [] { throw std::runtime_error(""); }, 440, "Src", "Automation error",
       static_cast<HRESULT>(0x800A01B8)},
      {"no exception class", [] { throw 42; }, 440, "Src", "Automation error", static_cast<HRESULT>(0x800A01B8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::exception_ptr caught;
    try {
      c.raise();
    } catch (...) {
      caught = std::current_exception();
    }
    const ErrorRecord e = ErrorRecord::fromException(caught, "Src");
    EXPECT_EQ(e.number(), c.number);
    EXPECT_EQ(e.source(), c.source);
    EXPECT_EQ(e.description(), c.description);
    ClearErrorInfo();
    EXPECT_EQ(StatusOfException(caught, "Src"), c.status);
    const std::optional<ErrorRecord> left = TakeErrorInfo();
    ASSERT_TRUE(left.has_value());
    EXPECT_EQ(*left, e);
  }
}

}  // namespace
}  // namespace zel
