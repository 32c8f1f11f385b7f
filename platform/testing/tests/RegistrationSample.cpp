// A test program of every kind of case GoogleTest lists, for the registration test
// (RegistrationTest.cmake): plain, parameterized, typed, disabled. Its cases do nothing.
#include <gtest/gtest.h>

TEST(Plain, One) {}
TEST(Plain, Two) {}
TEST(Plain, DISABLED_Off) {}
TEST(DISABLED_Suite, Never) {}
TEST(Elsewhere, RunsInAnotherRegistration) {}

class Numbers : public ::testing::TestWithParam<int> {};
TEST_P(Numbers, Each) {}
INSTANTIATE_TEST_SUITE_P(Small, Numbers, ::testing::Values(1, 2));

template <class T>
class Typed : public ::testing::Test {};
using Kinds = ::testing::Types<int, char>;
TYPED_TEST_SUITE(Typed, Kinds);
TYPED_TEST(Typed, Holds) {}
