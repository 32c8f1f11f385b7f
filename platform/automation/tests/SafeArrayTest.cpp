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

}  // namespace
}  // namespace zel
