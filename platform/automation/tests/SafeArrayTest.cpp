// Arrays of one and two dimensions with lower bounds.

#include <gtest/gtest.h>

#include "automation/SafeArray.h"

namespace zel {
namespace {

int errorOf(auto&& f) {
  try {
    f();
  } catch (const ErrorRecord& e) {
    return e.number();
  }
  return 0;
}

TEST(SafeArray, TwoDimensionsWithLowerBounds) {
  // The camera list: (0 To 2, 0 To n-1) of Variant.
  SafeArray list = SafeArray::twoDim(VT_VARIANT, 0, 2, 0, 1);
  EXPECT_EQ(list.dims(), 2);
  EXPECT_EQ(list.lbound(1), 0);
  EXPECT_EQ(list.ubound(1), 2);
  EXPECT_EQ(list.ubound(2), 1);
  EXPECT_EQ(list.size(), 6u);
  list.put(1, 1, "second camera");
  list.put(0, 1, 1);
  EXPECT_EQ(list.get(1, 1).toString(), "second camera");
  EXPECT_TRUE(list.get(2, 0).isEmpty());
  // The first index runs fastest in storage.
  EXPECT_EQ(list.getFlat(4).toString(), "second camera");

  SafeArray shifted(VT_I4, {{-5, 3}, {10, 2}});
  EXPECT_EQ(shifted.lbound(1), -5);
  EXPECT_EQ(shifted.ubound(1), -3);
  EXPECT_EQ(shifted.lbound(2), 10);
  EXPECT_EQ(shifted.ubound(2), 11);
  shifted.put(-3, 11, "7");  // converted to Long
  EXPECT_EQ(shifted.get(-3, 11).vt(), VT_I4);
  EXPECT_EQ(shifted.get(-3, 11).toI4(), 7);
  EXPECT_EQ(shifted.get(-5, 10).toI4(), 0);  // elements start at zero
}

TEST(SafeArray, BadIndexesAndTypesRaise) {
  SafeArray a(VT_I2, 1, 3);
  EXPECT_EQ(errorOf([&] { a.get(0); }), 9);
  EXPECT_EQ(errorOf([&] { a.get(4); }), 9);
  EXPECT_EQ(errorOf([&] { a.get(1, 1); }), 9);
  EXPECT_EQ(errorOf([&] { a.lbound(2); }), 9);
  EXPECT_EQ(errorOf([&] { a.put(1, "x"); }), 13);
  EXPECT_EQ(errorOf([&] { a.put(1, 40000); }), 6);
  EXPECT_EQ(errorOf([&] { a.bytes(); }), 13);
  EXPECT_EQ(errorOf([&] { SafeArray(VT_I4, {{0, 1}, {0, 1}, {0, 1}}); }), 5);
  EXPECT_EQ(errorOf([&] { SafeArray(VT_EMPTY, 0, 1); }), 5);
  EXPECT_EQ(errorOf([&] { SafeArray(VT_I4, 0x7FFFFFFF, 2); }), 6);
  EXPECT_EQ(a.get(1).toI2(), 0);
}

TEST(SafeArray, BytesAndRedimPreserve) {
  SafeArray b = SafeArray::fromBytes({0xFF, 0xD8, 0xFF, 0xE1});
  EXPECT_EQ(b.elementType(), VT_UI1);
  EXPECT_EQ(b.lbound(), 0);
  EXPECT_EQ(b.ubound(), 3);
  EXPECT_EQ(b.get(1).toI4(), 0xD8);
  EXPECT_EQ(b.get(1).vt(), VT_UI1);

  SafeArray names = SafeArray::of(VT_BSTR, {"a", "b"}, 1);
  names.redimPreserve(3);
  EXPECT_EQ(names.ubound(), 3);
  EXPECT_EQ(names.get(2).toString(), "b");
  EXPECT_EQ(names.get(3).vt(), VT_BSTR);
  names.redimPreserve(0);  // no elements left
  EXPECT_EQ(names.size(), 0u);
  EXPECT_EQ(names.ubound(), 0);

  SafeArray grid = SafeArray::twoDim(VT_VARIANT, 0, 1, 0, 0);
  grid.put(1, 0, "kept");
  grid.redimPreserve(2);
  EXPECT_EQ(grid.ubound(2), 2);
  EXPECT_EQ(grid.get(1, 0).toString(), "kept");
}

TEST(SafeArray, PutMoveStoresWhatPutStores) {
  // For each element type and value, putMove leaves the same element (or raises the same
  // error) as the converting put.
  int target = 5;
  struct Case {
    VARTYPE type;
    Variant value;
  };
  const Case cases[] = {
      {VT_VARIANT, Variant(std::string(40, 'n'))},  // a text longer than the inline buffer
      {VT_VARIANT, Variant(7)},
      {VT_VARIANT, Variant::byRef(&target)},  // stored as the value, not as a reference
      {VT_VARIANT, Variant(SafeArray::of(VT_I4, {1, 2}))},
      {VT_I4, Variant(9)},
      {VT_I4, Variant("12")},     // converted
      {VT_I4, Variant("x")},      // type mismatch
      {VT_I2, Variant(40000)},    // overflow
      {VT_BSTR, Variant("kept")},
      {VT_BSTR, Variant(3.5)},    // converted to text
      {VT_UI1, Variant(static_cast<unsigned char>(200))},
      {VT_UI1, Variant(300)},     // overflow
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.typeName() + " into type " + std::to_string(c.type));
    SafeArray copied = SafeArray::twoDim(c.type, 0, 1, 0, 1);
    SafeArray moved = copied;
    const int putError = errorOf([&] { copied.put(1, 1, c.value); });
    Variant value = c.value;
    const int moveError = errorOf([&] { moved.putMove(1, 1, std::move(value)); });
    EXPECT_EQ(moveError, putError);
    EXPECT_TRUE(moved == copied);
    if (!putError) {
      EXPECT_EQ(moved.get(1, 1).vt(), copied.get(1, 1).vt());
    }
  }
  target = 6;  // the stored value does not follow the variable

  SafeArray row(VT_VARIANT, 0, 2);
  Variant text(std::string(40, 't'));
  row.putMove(1, std::move(text));
  EXPECT_EQ(row.get(1).toString(), std::string(40, 't'));
  EXPECT_TRUE(text.isEmpty());  // taken over, not copied
  Variant byRef = Variant::byRef(&target);
  row.putMove(0, std::move(byRef));
  EXPECT_EQ(row.get(0).vt(), VT_I4);
  EXPECT_EQ(row.get(0).toI4(), 6);

  // Bounds are checked before anything is taken.
  Variant kept("still here");
  EXPECT_EQ(errorOf([&] { row.putMove(2, std::move(kept)); }), 9);
  EXPECT_EQ(errorOf([&] { row.putMove(0, 0, std::move(kept)); }), 9);
  EXPECT_EQ(errorOf([&] { row.putFlatMove(2, std::move(kept)); }), 9);
  EXPECT_EQ(kept.toString(), "still here");
}

}  // namespace
}  // namespace zel
