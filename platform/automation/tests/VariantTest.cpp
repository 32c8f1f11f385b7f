// Variant values: types, by-reference storage, shared arrays and the "missing" argument.

#include <gtest/gtest.h>

#include "automation/SafeArray.h"
#include "automation/Variant.h"

namespace zel {
namespace {

TEST(Variant, CarriesTheTypeCodes) {
  EXPECT_EQ(Variant().vt(), VT_EMPTY);
  EXPECT_EQ(Variant::null().vt(), VT_NULL);
  EXPECT_EQ(Variant(short{1}).vt(), VT_I2);
  EXPECT_EQ(Variant(1).vt(), VT_I4);
  EXPECT_EQ(Variant(1.0f).vt(), VT_R4);
  EXPECT_EQ(Variant(1.0).vt(), VT_R8);
  EXPECT_EQ(Variant(Currency{1}).vt(), VT_CY);
  EXPECT_EQ(Variant::date(1).vt(), VT_DATE);
  EXPECT_EQ(Variant("x").vt(), VT_BSTR);
  EXPECT_EQ(Variant::fromDispatch(nullptr).vt(), VT_DISPATCH);
  EXPECT_EQ(Variant::error(5).vt(), VT_ERROR);
  EXPECT_EQ(Variant(true).vt(), VT_BOOL);
  EXPECT_EQ(Variant::fromUnknown(nullptr).vt(), VT_UNKNOWN);
  EXPECT_EQ(Variant(static_cast<unsigned char>(1)).vt(), VT_UI1);
  // An array's code is the VT_ARRAY bit, 0x2000, combined with its element type: bytes are 0x11,
  // giving 0x2011, and Variant elements are 0x0C, giving 0x200C on the next line.
  EXPECT_EQ(Variant(SafeArray::fromBytes({1, 2, 3})).vt(), 0x2011);
  EXPECT_EQ(Variant(SafeArray(VT_VARIANT, 0, 3)).vt(), 0x200C);
  EXPECT_EQ(Variant(SafeArray(VT_BSTR, 0, 3)).vt(), VT_ARRAY | VT_BSTR);
  EXPECT_EQ(Variant("x").typeName(), "String");
  EXPECT_EQ(Variant(SafeArray::fromBytes({1})).typeName(), "Byte()");
  // A null object pointer still has the type code VT_DISPATCH, as checked above; just the type
  // name tells it apart.
  EXPECT_EQ(Variant::fromDispatch(nullptr).typeName(), "Nothing");
}

// An omitted argument is recognised by type and code together: VT_ERROR holding
// DISP_E_PARAMNOTFOUND. Another error code, or an Empty value, counts as an argument that was
// given.
TEST(Variant, MissingIsAnErrorValueOfItsOwn) {
  const Variant m = Variant::missing();
  EXPECT_EQ(m.vt(), VT_ERROR);
  EXPECT_EQ(m.toError(), DISP_E_PARAMNOTFOUND);
  EXPECT_TRUE(m.isMissing());
  EXPECT_FALSE(Variant::error(5).isMissing());
  EXPECT_FALSE(Variant().isMissing());
}

TEST(Variant, ByReferenceWritesReachTheCallersStorage) {
  int n = 5;
  double d = 0;
  bool b = false;
  std::string s = "old";
  Variant v = 1;
  // Each reference holds the address of a local, so the locals must outlive it.
  Variant rn = Variant::byRef(&n), rd = Variant::byRef(&d), rb = Variant::byRef(&b),
          rs = Variant::byRef(&s), rv = Variant::byRef(&v);
  EXPECT_EQ(rn.vt(), VT_BYREF | VT_I4);
  EXPECT_EQ(rv.vt(), VT_BYREF | VT_VARIANT);
  // vt() describes the reference itself, while valueType() looks through it to the Variant's
  // current content, here the Long 1.
  EXPECT_EQ(rv.valueType(), VT_I4);
  EXPECT_EQ(rn.toI4(), 5);

  rn.store("42");  // converted to the pointee's type
  rd.store(2.5);
  rb.store("True");
  rs.store(1.5);
  // A Variant target has no fixed type to convert to, so it takes the type of the new value: v
  // goes from VT_I4 to VT_BSTR.
  rv.store("now a string");
  EXPECT_EQ(n, 42);
  EXPECT_EQ(d, 2.5);
  EXPECT_TRUE(b);
  EXPECT_EQ(s, "1.5");
  EXPECT_EQ(v.vt(), VT_BSTR);
  EXPECT_EQ(v.toString(), "now a string");

  // A failed conversion leaves the caller's value alone.
  EXPECT_THROW(rn.store("x"), ErrorRecord);
  EXPECT_EQ(n, 42);
  short small = 0;
  try {
    // 70000 is above 32767, the largest short, so this is an overflow (6) and not a type mismatch
    // (13).
    Variant::byRef(&small).store(70000);
    FAIL();
  } catch (const ErrorRecord& e) {
    EXPECT_EQ(e.number(), 6);
  }
  EXPECT_EQ(small, 0);

  // deref gives an independent copy.
  Variant copy = rn.deref();
  n = 1;
  EXPECT_EQ(copy.toI4(), 42);

  double date = 0;
  Variant::byRefDate(&date).store("03/05/2005 12:00:00");
  // Dates count days from 30 December 1899, with the time as a fraction. The text is read month
  // first: 5 March 2005 is day 38416, and noon adds 0.5.
  EXPECT_EQ(date, 38416.5);
  EXPECT_EQ(Variant::byRefDate(&date).deref().vt(), VT_DATE);
}

TEST(Variant, ArraysAreValuesSharedUntilChanged) {
  Variant a = SafeArray::fromBytes({1, 2, 3});
  Variant b = a;
  // Writing through b must first separate it from a, or a's first element would turn into 9 too.
  b.array().put(0, 9);
  EXPECT_EQ(a.array().get(0).toI4(), 1);
  EXPECT_EQ(b.array().get(0).toI4(), 9);

  // By reference the caller's array itself changes, with no copy.
  SafeArray pic = SafeArray::fromBytes({0xFF, 0xD8});
  Variant r = Variant::byRef(&pic);
  EXPECT_EQ(r.vt(), VT_BYREF | VT_BYTE_ARRAY);
  r.array().bytes().push_back(0xFF);
  EXPECT_EQ(pic.bytes().size(), 3u);  // bytes() changes contents; bounds follow below
  r.store(SafeArray::of(VT_VARIANT, {1, 2}));  // converted to bytes
  EXPECT_EQ(pic.elementType(), VT_UI1);
  EXPECT_EQ(pic.bytes(), (std::vector<std::uint8_t>{1, 2}));
  // A single value is not turned into a one-element array; storing it through an array reference
  // raises.
  EXPECT_THROW(r.store(5), ErrorRecord);
}

TEST(Variant, EqualityIsStrictAboutTypes) {
  EXPECT_TRUE(Variant(1) == Variant(1));
  EXPECT_FALSE(Variant(1) == Variant(short{1}));
  // Both hold the double 1.0, so the type code alone makes them differ.
  EXPECT_FALSE(Variant(1.0) == Variant::date(1.0));
  EXPECT_TRUE(Variant("a") == Variant(std::string("a")));
  // Two arrays built separately are equal by content, not by shared storage.
  EXPECT_TRUE(Variant(SafeArray::fromBytes({1})) == Variant(SafeArray::fromBytes({1})));
}

TEST(Variant, MovedFromIsEmpty) {
  Variant a = "text";
  Variant b = std::move(a);
  // Callers may rely on Empty here, which is more than the "valid but unspecified" state the
  // standard library promises for its own moved-from types.
  EXPECT_EQ(a.vt(), VT_EMPTY);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(b.toString(), "text");
  a = b;
  const Variant& alias = a;
  // An assignment that released the old text before copying would lose it here, since source and
  // target are the same object.
  a = alias;  // self-assignment keeps the value
  EXPECT_EQ(a.toString(), "text");
}

}  // namespace
}  // namespace zel
