// The list-box members as a late-bound caller uses them, on the box without a window and on
// a real QComboBox (offscreen), with the same expectations for both.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>

#include <functional>
#include <memory>

#include "HeadlessListBox.h"
#include "QComboBoxAdapter.h"
#include "automation/ComPtr.h"
#include "automation/ErrorRecord.h"
#include "automation/LateBinding.h"

using zel::ComPtr;
using zel::ErrorRecord;
using zel::IDispatch;
using zel::LateBinding;
using zel::Variant;

namespace {

// Members are destroyed in reverse order, so the widget goes first and the adapter in `dispatch`
// briefly outlives it; the adapter must bear its widget being deleted before it.
struct Box {
    ComPtr<IDispatch> dispatch;
    std::shared_ptr<QComboBox> widget;  // null for the headless box
};

using MakeBox = std::function<Box(bool sorted)>;

Box Headless(bool sorted)
{
    return {ComPtr<IDispatch>::adopt(new zel::forms::HeadlessListBox(sorted)), nullptr};
}

Box RealCombo(bool sorted)
{
    // The combo box has no Qt parent and the adapter is handed only a raw pointer, so the Box
    // carries the shared_ptr that keeps the widget alive for the test.
    auto widget = std::make_shared<QComboBox>();
    return {ComPtr<IDispatch>::adopt(new zel::forms::QComboBoxAdapter(widget.get(), sorted)), widget};
}

// Adds a text and gives the new item its data, as a filler does.
void Add(IDispatch* box, const std::string& text, int data)
{
    LateBinding::call(box, "AddItem", {Variant(text)});
    // The index comes from NewIndex, not from ListCount - 1, because a sorted box may insert
    // anywhere: "Cloudy" added to auto, Tungsten lands at 1 while the last index is 2.
    LateBinding::let(box, "ItemData", Variant(data), {LateBinding::get(box, "NewIndex")});
}

std::vector<std::pair<std::string, int>> Contents(IDispatch* box)
{
    std::vector<std::pair<std::string, int>> items;
    const int n = LateBinding::get(box, "ListCount").toI4();
    for (int i = 0; i < n; ++i)
        items.emplace_back(LateBinding::get(box, "List", {Variant(i)}).toString(),
                           LateBinding::get(box, "ItemData", {Variant(i)}).toI4());
    return items;
}

// Gives 0 when `f` throws nothing, so expecting a nonzero number also proves that the call failed.
// Exceptions of other types pass through and fail the test.
int ErrorNumber(const std::function<void()>& f)
{
    try {
        f();
    } catch (const ErrorRecord& e) {
        return e.number();
    }
    return 0;
}

// The parameter is a factory, not a finished box: each test gets a fresh one and chooses for
// itself whether it sorts.
class ListBoxTest : public ::testing::TestWithParam<MakeBox> {};

TEST_P(ListBoxTest, FillsInOrderAndKeepsNoCurrentItem)
{
    Box b = GetParam()(false);
    IDispatch* box = b.dispatch.get();
    Add(box, "old", 9);
    // Selects an item first, so that the -1 expected after Clear shows a reset and not merely the
    // starting state.
    LateBinding::let(box, "ListIndex", Variant(0));
    EXPECT_EQ(LateBinding::get(box, "Text").toString(), "old");

    LateBinding::call(box, "Clear");
    EXPECT_EQ(LateBinding::get(box, "ListIndex").toI4(), -1);
    EXPECT_EQ(LateBinding::get(box, "NewIndex").toI4(), -1);
    Add(box, "Auto", 0);
    Add(box, "Cloudy", 255);
    Add(box, "Daylight", 1);
    EXPECT_EQ(Contents(box), (std::vector<std::pair<std::string, int>>{{"Auto", 0}, {"Cloudy", 255}, {"Daylight", 1}}));
    EXPECT_EQ(LateBinding::get(box, "ListIndex").toI4(), -1) << "adding selects nothing";
    EXPECT_EQ(LateBinding::get(box, "Text").toString(), "");
    // Looks past the adapter at the widget itself. A plain QComboBox makes the first item added to
    // an empty box current, so -1 here means the adapter prevents or undoes that.
    if (b.widget) {
        EXPECT_EQ(b.widget->count(), 3);
        EXPECT_EQ(b.widget->currentIndex(), -1);
        EXPECT_EQ(b.widget->itemData(1, Qt::UserRole).toInt(), 255);
    }
}

TEST_P(ListBoxTest, SortedBoxKeepsEachTextWithItsData)
{
    Box b = GetParam()(true);
    IDispatch* box = b.dispatch.get();
    Add(box, "Tungsten", 3);
    Add(box, "auto", 0);
    Add(box, "Cloudy", 255);
    // The order ignores case: by character code "auto" would come after "Tungsten", and Cloudy
    // would get index 0.
    EXPECT_EQ(LateBinding::get(box, "NewIndex").toI4(), 1) << "Cloudy goes between auto and Tungsten";
    EXPECT_EQ(Contents(box), (std::vector<std::pair<std::string, int>>{{"auto", 0}, {"Cloudy", 255}, {"Tungsten", 3}}));

    // A current item stays the same item when another is inserted before it.
    LateBinding::let(box, "ListIndex", Variant(1));
    // Amber goes in at 0 and moves Cloudy from 1 to 2; a selection kept as a bare index would now
    // read "auto".
    Add(box, "Amber", 7);
    EXPECT_EQ(LateBinding::get(box, "Text").toString(), "Cloudy");
}

TEST_P(ListBoxTest, BadIndexesAreRefused)
{
    Box b = GetParam()(false);
    IDispatch* box = b.dispatch.get();
    Add(box, "only", 1);
    // With one item, 0 is the only valid index, so 1 tests the first position past the end.
    EXPECT_EQ(ErrorNumber([&] { LateBinding::let(box, "ItemData", Variant(5), {Variant(1)}); }), 381);
    EXPECT_EQ(ErrorNumber([&] { LateBinding::get(box, "ItemData", {Variant(-1)}); }), 381);
    EXPECT_EQ(ErrorNumber([&] { LateBinding::let(box, "ListIndex", Variant(4)); }), 380);
    // An insert position of 3 would leave a gap after the single item; position 0 below is
    // accepted and puts the new text in front.
    EXPECT_EQ(ErrorNumber([&] { LateBinding::call(box, "AddItem", {Variant("x"), Variant(3)}); }), 5);
    EXPECT_EQ(Contents(box), (std::vector<std::pair<std::string, int>>{{"only", 1}})) << "nothing changed";
    LateBinding::call(box, "AddItem", {Variant("first"), Variant(0)});
    EXPECT_EQ(LateBinding::get(box, "List", {Variant(0)}).toString(), "first");
    EXPECT_EQ(ErrorNumber([&] { LateBinding::call(box, "Sort"); }), 438);
}

// The names follow the order of the factories in Values. A third factory needs its own name here,
// since it would also be called "QComboBox" and gtest refuses duplicates.
INSTANTIATE_TEST_SUITE_P(Boxes, ListBoxTest, ::testing::Values(MakeBox(Headless), MakeBox(RealCombo)),
                         [](const auto& info) { return info.index == 0 ? "Headless" : "QComboBox"; });

TEST(QComboBoxAdapterTest, ABoxThatIsGoneFailsWithNoObject)
{
    auto* widget = new QComboBox;
    ComPtr<IDispatch> box = ComPtr<IDispatch>::adopt(new zel::forms::QComboBoxAdapter(widget));
    // Succeeds while the widget lives, so the 91 below comes from the deletion alone.
    Add(box.get(), "x", 1);
    delete widget;
    EXPECT_EQ(ErrorNumber([&] { LateBinding::call(box.get(), "Clear"); }), 91);
}

}  // namespace

int main(int argc, char** argv)
{
    // Must exist before any test runs, as Qt allows no widget without it.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
