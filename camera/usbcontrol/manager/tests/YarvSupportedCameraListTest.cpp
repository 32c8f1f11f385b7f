// The supported-camera list: how a list text is split and matched, and how the two hives
// are consulted without ever being changed.

#include <gtest/gtest.h>

#include "YarvSupportedCameraList.h"
#include "YarvTestRegistry.h"

namespace {

std::string Pad(std::string id)
{
    id.resize(16, ' ');
    return id;
}

TEST(YarvSupportedCameraList, MatchesFragmentsAsTheyAreWritten)
{
    struct Case {
        const char* list;
        const char* productId;
        bool accepted;
    };
    const Case cases[] = {
        {"ABC,X 1", "X 1000 CAMERA", true},
        {"ABC,X 1", "NEW ABC MODEL", true},
        {"ABC,X 1", "X-1000", false},
        {",,abc,", "ABC CAMERA", false},           // letter case counts
        {",,abc,", "my abc cam", true},
        {" DSC", "YARV DSC V3", true},             // a blank belongs to the fragment
        {"DSC ", "YARV DSC", true},                // the padded identification has the blank
        {" YARV", "YARV DSC V3", false},
        {"YARV DSC V3 PLUS EXTRA", "YARV DSC V3", false},  // longer than 16: never
        {"GorwinUZ DSC    ", "GorwinUZ DSC", true},        // exactly 16 characters
        {"A,YA", "YARV DSC V3", false},            // too short to identify a camera
        {"   ,A  ", "YARV DSC V3", false},         // blanks alone identify nothing
        {"V3 ", "YARV DSC V3", true},
        {"", "YARV DSC V3", false},
        {",,,", "YARV DSC V3", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(YarvSupportedCameraList::Matches(Pad(c.productId), c.list), c.accepted)
            << "list '" << c.list << "', product '" << c.productId << "'";
}

TEST(YarvSupportedCameraList, SplitsAtEveryCommaAndEndsAtTheFirstNul)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(YarvSupportedCameraList::Fragments(",,abc,"), V{"abc"});
    EXPECT_EQ(YarvSupportedCameraList::Fragments(" ABC , DEF"), (V{" ABC ", " DEF"}));
    EXPECT_EQ(YarvSupportedCameraList::Fragments(std::string_view("ABC,DEF\0GHI", 11)), (V{"ABC", "DEF"}));
    EXPECT_EQ(YarvSupportedCameraList::Fragments("AB,CD,EFG"), V{"EFG"});
}

TEST(YarvSupportedCameraList, CurrentUserFirstThenMachine)
{
    yarvtest::TestRegistry registry;
    YarvSupportedCameraList list(registry.Store());
    EXPECT_FALSE(list.IsSupported(Pad("GorwinUZ DSC")));

    registry.SetList(zel::HKEY_CURRENT_USER, "HalvikZ");
    registry.SetList(zel::HKEY_LOCAL_MACHINE, "GorwinUZ");
    EXPECT_TRUE(list.IsSupported(Pad("GorwinUZ DSC"))) << "the machine's list counts when the user's has no match";
    EXPECT_TRUE(list.IsSupported(Pad("HalvikZ DSC")));
    EXPECT_FALSE(list.IsSupported(Pad("NorlenZ DSC")));

    // An empty list of the current user still leaves the machine's list.
    registry.SetList(zel::HKEY_CURRENT_USER, "");
    EXPECT_TRUE(list.IsSupported(Pad("GorwinUZ DSC")));
    EXPECT_FALSE(list.IsSupported(Pad("HalvikZ DSC")));
}

TEST(YarvSupportedCameraList, ReadsWithoutCreatingAndTakesAnyValueTypeAsText)
{
    yarvtest::TestRegistry registry;
    YarvSupportedCameraList list(registry.Store());
    EXPECT_FALSE(list.IsSupported(Pad("YARV DSC V3")));
    EXPECT_FALSE(registry.KeyExists(zel::HKEY_CURRENT_USER)) << "a missing key is not created";
    EXPECT_FALSE(registry.KeyExists(zel::HKEY_LOCAL_MACHINE));

    zel::RegKey key;
    key.Create(zel::RegKey::Root(registry.Store(), zel::HKEY_CURRENT_USER), YarvSupportedCameraList::kKey);
    const std::string bytes("YARV\0GorwinUZ", 13);
    key.SetBinary("Type_S", std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    EXPECT_TRUE(list.IsSupported(Pad("YARV DSC V3")));
    EXPECT_FALSE(list.IsSupported(Pad("GorwinUZ DSC"))) << "the text ends at its first NUL";
    EXPECT_EQ(list.ListText(zel::HKEY_CURRENT_USER), "YARV");

    // A read-only key is read as any other.
    registry.Store()->SetReadOnly(zel::HKEY_CURRENT_USER, YarvSupportedCameraList::kKey, true);
    EXPECT_TRUE(list.IsSupported(Pad("YARV DSC V3")));
}

}  // namespace
