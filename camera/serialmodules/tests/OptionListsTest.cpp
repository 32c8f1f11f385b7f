// The option lists of the generic serial camera, row by row, as a caller's list control sees
// them: the calls made on the list object (Clear, AddItem, NewIndex, ItemData at the index
// read), the value types handed to ItemData, a list filled twice, a sorted box, and what
// each member does when the list object fails.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "CBase.h"
#include "CModel.h"
#include "ModelTable.h"
#include "HeadlessListBox.h"
#include "QComboBoxAdapter.h"
#include "automation/DispatchBinding.h"
#include "automation/DispatchObject.h"

using KorV2::CBase;
using zel::ComPtr;
using zel::ErrorRecord;
using zel::IDispatch;
using zel::Variant;

namespace {

// A list object that records every call and the type of each ItemData value; it can be
// built without ItemData. New rows go to the front, so the index read after AddItem is
// what pairs text and number.
class RecordingList : public zel::DispatchObject {
public:
    // Passing false leaves ItemData out of the dispatch table, so a filler gets through Clear,
    // AddItem and NewIndex and then fails on storing the number.
    explicit RecordingList(bool withItemData = true) : m_withItemData(withItemData) {}

    // The defaults mark a row whose number has not arrived. No expected row has a negative number,
    // so -1 cannot be mistaken for real data.
    struct Row {
        std::string text;
        std::int32_t data = -1;
        zel::VARTYPE type = zel::VT_EMPTY;
    };
    std::vector<Row> rows;
    // One entry per call in order of arrival, with the argument in the text, for example "AddItem
    // f1.8" or "ItemData 0". Tests compare these strings exactly, so changing the wording here
    // breaks them.
    std::vector<std::string> calls;

    void Clear()
    {
        calls.push_back("Clear");
        rows.clear();
    }
    void AddItem(const std::string& text)
    {
        calls.push_back("AddItem " + text);
        rows.insert(rows.begin(), Row{text});
    }
    // Constant 0 is the true answer because AddItem inserts at the front, so the newest row has
    // index 0. If AddItem were changed to append, this would have to return the last index
    // instead.
    std::int32_t NewIndex()
    {
        calls.push_back("NewIndex");
        return 0;
    }
    // Keeps the number and the variant's own type apart: toI4 converts whatever came in, so only
    // the recorded type shows whether the filler sent a VT_I2, VT_I4 or VT_R8. An index outside
    // the rows makes at() throw std::out_of_range.
    void letItemData(std::int32_t index, const Variant& value)
    {
        calls.push_back("ItemData " + std::to_string(index));
        rows.at(static_cast<std::size_t>(index)).data = value.toI4();
        rows.at(static_cast<std::size_t>(index)).type = value.valueType();
    }

protected:
    const zel::DispatchTable& dispatchTable() const override
    {
        using B = zel::DispatchBinding;
        using C = RecordingList;
        // Both tables are function-local statics, built once and shared by all instances; the flag
        // of the instance picks one at each lookup. The two must stay alike apart from ItemData,
        // or the failure test would stop at a different call.
        static const zel::DispatchTable full("RecordingList",
                                             {
                                                 B::method<&C::Clear>("Clear", 1),
                                                 B::method<&C::AddItem>("AddItem", 2, {"Item"}),
                                                 B::get<&C::NewIndex>("NewIndex", 3),
                                                 B::let<&C::letItemData>("ItemData", 4, {"Index"}),
                                             });
        static const zel::DispatchTable bare("RecordingList",
                                             {
                                                 B::method<&C::Clear>("Clear", 1),
                                                 B::method<&C::AddItem>("AddItem", 2, {"Item"}),
                                                 B::get<&C::NewIndex>("NewIndex", 3),
                                             });
        return m_withItemData ? full : bare;
    }

private:
    bool m_withItemData;
};

using Filler = std::function<void(CBase&, ComPtr<IDispatch>&)>;

// One list member with what it should produce. The rows are in the order the filler adds them, and
// type maps a position in that order to the variant type expected for its number.
struct Expected {
    std::string member;
    Filler fill;
    std::vector<std::pair<std::string, std::int32_t>> rows;
    std::function<zel::VARTYPE(std::size_t)> type;  // by row position
    // True when an error leaving the member carries "CBase.FWK_Camera3_", the member name and "!"
    // at the front of its source. It is false for the capture mode and external flash mode lists,
    // whose errors pass through without that prefix.
    bool prefixed;
};

// Gives the same type for any row position, for lists whose numbers share one type. The shutter
// list needs its own function because its type changes partway.
std::function<zel::VARTYPE(std::size_t)> All(zel::VARTYPE t)
{
    return [t](std::size_t) { return t; };
}

// Builds the whole table anew on each call, so a test may change its copy freely. The numbers
// follow a scale per list: apertures are ten times the f-number (f2.8 is 28), and bias is 100 plus
// ten times the step (+1.7 is 117, -0.7 is 93).
std::vector<Expected> GenericLists()
{
    using zel::VT_I2;
    using zel::VT_I4;
    using zel::VT_R8;
    // Shutter numbers are microseconds with the fraction dropped: 1/60 gives 16666 and 1/3200
    // gives 312, not 313. The first 14 rows, 32" down to 1", are expected as VT_I4 and those from
    // 1/1.3 on as VT_R8, hence the test on i < 14. Row order matters throughout, since the tests
    // compare position by position.
    return {
        {"LoadComboWithApertures", [](CBase& c, ComPtr<IDispatch>& l) { c.LoadComboWithApertures(l); },
         {{"f1.8", 18}, {"f2", 20}, {"f2.8", 28}, {"f3.2", 32}, {"f3.6", 36}, {"f4", 40}, {"f4.5", 45}, {"f5", 50},
          {"f5.6", 56}, {"f6.3", 63}, {"f7", 70}, {"f8", 80}, {"f9", 90}, {"f10", 100}, {"f11", 110}},
         All(VT_I2), true},
        {"LoadComboWithBias", [](CBase& c, ComPtr<IDispatch>& l) { c.LoadComboWithBias(l); },
         {{"+2.0", 120}, {"+1.7", 117}, {"+1.3", 113}, {"+1.0", 110}, {"+0.7", 107}, {"+0.3", 103}, {"0.0", 100},
          {"-0.3", 97}, {"-0.7", 93}, {"-1.0", 90}, {"-1.3", 87}, {"-1.7", 83}, {"-2.0", 80}},
         All(VT_I2), true},
        {"LoadComboWithCaptureModes", [](CBase& c, ComPtr<IDispatch>& l) { c.LoadComboWithCaptureModes(l); },
         {{"Single", 0}, {"Burst", 2}}, All(VT_I4), false},
        {"LoadComboWithExternalFlashModes",
         [](CBase& c, ComPtr<IDispatch>& l) { c.LoadComboWithExternalFlashModes(l); }, {{"N/A", 0}}, All(VT_I2),
         false},
        {"LoadComboWithFlashModes", [](CBase& c, ComPtr<IDispatch>& l) { c.LoadComboWithFlashModes(l); },
         {{"Auto", 0}, {"Always Off", 2}, {"Always On", 1}, {"Redeye Reduction", 3}, {"Slow Sync", 4}}, All(VT_I4),
         true},
        {"LoadComboWithFocusModes", [](CBase& c, ComPtr<IDispatch>& l) { c.LoadComboWithFocusModes(l); },
         {{"Auto Focus", 2}, {"Macro Focus", 1}, {"Manual Focus", 3}}, All(VT_I4), true},
        {"LoadComboWithISOs", [](CBase& c, ComPtr<IDispatch>& l) { c.LoadComboWithISOs(l); },
         {{"Auto", 0}, {"100", 1}, {"200", 2}, {"400", 3}}, All(VT_I4), true},
        {"LoadComboWithMeteringModes", [](CBase& c, ComPtr<IDispatch>& l) { c.LoadComboWithMeteringModes(l); },
         {{"Normal", 5}, {"Spot", 3}}, All(VT_I4), true},
        {"LoadComboWithPorts", [](CBase& c, ComPtr<IDispatch>& l) { c.LoadComboWithPorts(l); },
         {{"USB", 160}, {"COM1", 1}, {"COM2", 2}, {"COM3", 3}, {"COM4", 4}, {"AUTO", 0}}, All(VT_I4), true},
        {"LoadComboWithProgramModes", [](CBase& c, ComPtr<IDispatch>& l) { c.LoadComboWithProgramModes(l); },
         {{"Auto", 2}, {"Manual", 1}, {"AP", 3}, {"SP", 4}}, All(VT_I4), true},
        {"LoadComboWithQuality", [](CBase& c, ComPtr<IDispatch>& l) { c.LoadComboWithQuality(l); },
         {{"640x480 Normal Quality", 1}, {"640x480 High Quality", 4}, {"1024x768 Normal Quality", 5},
          {"1024x768 High Quality", 6}, {"1280x960 Normal Quality", 7}, {"1280x960 High Quality", 8},
          {"1600x1200 Normal Quality", 9}, {"1600x1200 High Quality", 10}, {"HQ", 2}, {"XHQ", 3},
          {"TIFF 640x480", 33}, {"TIFF 1024x768", 34}, {"TIFF 1280x960", 35}, {"TIFF 1600x1200", 36},
          {"TIFF 2048x1536", 37}},
         All(VT_I4), true},
        {"LoadComboWithShutters", [](CBase& c, ComPtr<IDispatch>& l) { c.LoadComboWithShutters(l); },
         {{"32\"", 32000000}, {"16\"", 16000000}, {"13\"", 13000000}, {"10\"", 10000000}, {"8\"", 8000000},
          {"6\"", 6000000},   {"5\"", 5000000},   {"4\"", 4000000},   {"3\"2", 3200000},  {"2\"5", 2500000},
          {"2\"", 2000000},   {"1\"6", 1600000},  {"1\"3", 1300000},  {"1\"", 1000000},   {"1/1.3", 769230},
          {"1/1.6", 625000},  {"1/2", 500000},    {"1/2.5", 400000},  {"1/3", 333333},    {"1/4", 250000},
          {"1/5", 200000},    {"1/6", 166666},    {"1/8", 125000},    {"1/10", 100000},   {"1/13", 76923},
          {"1/15", 66666},    {"1/20", 50000},    {"1/25", 40000},    {"1/30", 33333},    {"1/40", 25000},
          {"1/50", 20000},    {"1/60", 16666},    {"1/80", 12500},    {"1/100", 10000},   {"1/125", 8000},
          {"1/160", 6250},    {"1/200", 5000},    {"1/250", 4000},    {"1/320", 3125},    {"1/400", 2500},
          {"1/500", 2000},    {"1/650", 1538},    {"1/800", 1250},    {"1/1000", 1000},   {"1/1250", 800},
          {"1/1600", 625},    {"1/2000", 500},    {"1/2500", 400},    {"1/3200", 312},    {"1/4000", 250},
          {"1/5000", 200},    {"1/6500", 153},    {"1/8000", 125},    {"1/10000", 100}},
         [](std::size_t i) { return i < 14 ? zel::VT_I4 : zel::VT_R8; }, true},
        {"LoadComboWithSpeeds", [](CBase& c, ComPtr<IDispatch>& l) { c.LoadComboWithSpeeds(l); },
         {{"AUTO", 0}, {"9600", 1}, {"19200", 2}, {"38400", 3}, {"57600", 4}, {"115200", 5}, {"230400", 6}},
         All(VT_I4), true},
        {"LoadComboWithWhiteBalance", [](CBase& c, ComPtr<IDispatch>& l) { c.LoadComboWithWhiteBalance(l); },
         {{"Cloudy", 255}, {"Daylight", 1}, {"Fluorescent", 2}, {"Preset", 225}, {"Tungsten", 3}, {"Auto", 0}},
         All(VT_I4), true},
    };
}

// Runs f and hands back the error it threw. Just ErrorRecord is caught, so another exception type
// still escapes and fails the test. Without a throw a default record comes back, and callers tell
// the two apart by comparing the number with 0.
ErrorRecord ErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const ErrorRecord& e) {
        return e;
    }
    return ErrorRecord();
}

// A CBase that never reaches a camera: the lists need none.
ComPtr<CBase> Camera()
{
    // The factory throws as soon as it is called, so a filler that began to ask for the control
    // would run into error 2172 instead of quietly working.
    return CBase::create([]() -> ComPtr<IDispatch> { throw ErrorRecord(2172, "Tressel", "No control."); });
}

// Fills a fresh RecordingList from each entry, then checks the rows for content and the call log
// for the sequence. A new list per entry matters, because leftover calls would upset the count.
TEST(SerialOptionListsTest, EveryListRowByRowWithItsValueTypes)
{
    ComPtr<CBase> camera = Camera();
    for (const Expected& e : GenericLists()) {
        auto list = zel::makeObject<RecordingList>();
        // The interface pointer goes to the filler while list keeps the concrete type, through
        // which the recorded rows and calls are read afterwards.
        ComPtr<IDispatch> cmb(list.get());
        e.fill(*camera, cmb);
        // Each row was added at the front: the recorded rows are the list reversed.
        ASSERT_EQ(list->rows.size(), e.rows.size()) << e.member;
        const std::size_t n = e.rows.size();
        for (std::size_t i = 0; i < n; ++i) {
            // With two rows, i = 0 reads rows[1] ("Single") and i = 1 reads rows[0] ("Burst"). The
            // size check above must come first, as it keeps this index within the vector.
            const RecordingList::Row& got = list->rows[n - 1 - i];
            EXPECT_EQ(got.text, e.rows[i].first) << e.member << " row " << i;
            EXPECT_EQ(got.data, e.rows[i].second) << e.member << " " << got.text;
            EXPECT_EQ(got.type, e.type(i)) << e.member << " " << got.text;
        }
        // Clear, then three calls per row.
        ASSERT_EQ(list->calls.size(), 1 + 3 * n) << e.member;
        // The count proves three calls per row, 46 for the 15 apertures; the texts are compared
        // for Clear and the first row. Each list has at least one row, so entries 1 to 3 exist.
        EXPECT_EQ(list->calls[0], "Clear");
        EXPECT_EQ(list->calls[1], "AddItem " + e.rows[0].first);
        EXPECT_EQ(list->calls[2], "NewIndex");
        // Index 0 has to come from NewIndex. A filler counting rows itself would pass 1 for the
        // second row, which here is the place of the first, and the row checks above would catch
        // it.
        EXPECT_EQ(list->calls[3], "ItemData 0");
    }
}

// Two separate checks per list: a second fill must replace the first instead of adding to it, and
// in a sorted box the number must still sit on the row with its text.
TEST(SerialOptionListsTest, FilledTwiceGivesOneCopyAndASortedBoxKeepsEachRowsData)
{
    ComPtr<CBase> camera = Camera();
    EXPECT_NE(ErrorOf([&] { camera->Init(1, 0); }).number(), 0);  // no camera: the lists are the same anyway
    for (const Expected& e : GenericLists()) {
        auto box = zel::makeObject<zel::forms::HeadlessListBox>();
        ComPtr<IDispatch> cmb(box.get());
        e.fill(*camera, cmb);
        e.fill(*camera, cmb);
        // Compares texts and numbers in order in one go. A filler that skipped Clear would leave
        // twice the rows here.
        ASSERT_EQ(box->items(), e.rows) << e.member;

        // Declared before the adapter that holds its address, so it is destroyed after the adapter
        // and its pointers.
        QComboBox combo;
        auto adapter = zel::makeObject<zel::forms::QComboBoxAdapter>(&combo, true);
        ComPtr<IDispatch> sorted(adapter.get());
        e.fill(*camera, sorted);
        ASSERT_EQ(combo.count(), static_cast<int>(e.rows.size())) << e.member;
        for (int i = 0; i < combo.count(); ++i) {
            const std::string text = combo.itemText(i).toStdString();
            // Sorting moves rows, so position says nothing and the expected row is found by its
            // text. That works because no text occurs twice within one list.
            const auto row = std::find_if(e.rows.begin(), e.rows.end(), [&](const auto& r) { return r.first == text; });
            ASSERT_NE(row, e.rows.end()) << text;
            EXPECT_EQ(combo.itemData(i).toInt(), row->second) << e.member << " " << text;
        }
    }
}

// Uses two broken list objects: one that lacks ItemData and so fails partway through the first
// row, and an empty pointer that fails at the first call. Both times the error number, the source
// and what was left behind are checked.
TEST(SerialOptionListsTest, AFailingListObjectEndsTheFillingWithTheMembersSource)
{
    ComPtr<CBase> camera = Camera();
    for (const Expected& e : GenericLists()) {
        // Without ItemData: the first text stays, without its value.
        auto list = zel::makeObject<RecordingList>(false);
        ComPtr<IDispatch> cmb(list.get());
        const ErrorRecord err = ErrorOf([&] { e.fill(*camera, cmb); });
        EXPECT_NE(err.number(), 0) << e.member;
        // For the ISO list this gives "CBase.FWK_Camera3_LoadComboWithISOs!". For members without
        // the prefix it is empty.
        const std::string prefix = e.prefixed ? "CBase.FWK_Camera3_" + e.member + "!" : "";
        // rfind with position 0 asks whether the source starts with the prefix. An empty prefix
        // passes for any source, which is why the unprefixed members get the extra check that
        // "CBase." occurs nowhere.
        EXPECT_EQ(err.source().rfind(prefix, 0), 0u) << e.member << ": " << err.source();
        if (!e.prefixed) {
            EXPECT_EQ(err.source().find("CBase."), std::string::npos) << err.source();
        }
        // The log ends at NewIndex because the bare table has no ItemData to record the next call.
        // It also shows that the filler neither clears the list again nor goes on to a second row
        // after the failure.
        EXPECT_EQ(list->calls, (std::vector<std::string>{"Clear", "AddItem " + e.rows[0].first, "NewIndex"}))
            << e.member;
        ASSERT_EQ(list->rows.size(), 1u);
        EXPECT_EQ(list->rows[0].data, -1);

        // No list at all: 91 at Clear.
        ComPtr<IDispatch> none;
        // The source must equal the prefix exactly, with nothing after it, since no list object
        // was there to add a source of its own. For unprefixed members it is empty.
        const ErrorRecord empty = ErrorOf([&] { e.fill(*camera, none); });
        EXPECT_EQ(empty.number(), 91) << e.member;
        EXPECT_EQ(empty.source(), e.prefixed ? prefix : "") << e.member;
    }
}

// The rows of a generic list by its member name.
std::vector<std::pair<std::string, std::int32_t>> GenericRows(const std::string& member)
{
    // The table is a temporary that lives as long as the loop, so the rows are returned as a copy
    // and not by reference.
    for (const Expected& e : GenericLists())
        if (e.member == member)
            return e.rows;
    // An unknown name gives an empty list. Callers that take iterator ranges from the result
    // depend on the name being spelled as in GenericLists.
    return {};
}

using Rows = std::vector<std::pair<std::string, std::int32_t>>;

// Works on its own copy, so the caller's rows stay whole, and the remaining rows keep their order.
// A text that is not in the list is ignored.
Rows Without(Rows rows, const std::vector<std::string>& texts)
{
    std::erase_if(rows, [&](const auto& r) { return std::find(texts.begin(), texts.end(), r.first) != texts.end(); });
    return rows;
}

// Calls the named member through the FWK_Camera3 interface on a new headless box, twice, and
// returns the rows it holds afterwards. Any difference between one fill and two therefore shows up
// in the caller's comparison.
Rows Fill(FWKCam2::FWK_Camera3& camera, const std::string& member)
{
    auto box = zel::makeObject<zel::forms::HeadlessListBox>();
    ComPtr<IDispatch> cmb(box.get());
    using F = void (FWKCam2::FWK_Camera3::*)(ComPtr<IDispatch>&);
    // Every member named in GenericLists needs an entry here. A missing one makes at() throw
    // std::out_of_range, so a new list cannot be skipped unnoticed.
    static const std::map<std::string, F> fillers = {
        {"LoadComboWithApertures", &FWKCam2::FWK_Camera3::LoadComboWithApertures},
        {"LoadComboWithBias", &FWKCam2::FWK_Camera3::LoadComboWithBias},
        {"LoadComboWithCaptureModes", &FWKCam2::FWK_Camera3::LoadComboWithCaptureModes},
        {"LoadComboWithExternalFlashModes", &FWKCam2::FWK_Camera3::LoadComboWithExternalFlashModes},
        {"LoadComboWithFlashModes", &FWKCam2::FWK_Camera3::LoadComboWithFlashModes},
        {"LoadComboWithFocusModes", &FWKCam2::FWK_Camera3::LoadComboWithFocusModes},
        {"LoadComboWithISOs", &FWKCam2::FWK_Camera3::LoadComboWithISOs},
        {"LoadComboWithMeteringModes", &FWKCam2::FWK_Camera3::LoadComboWithMeteringModes},
        {"LoadComboWithPorts", &FWKCam2::FWK_Camera3::LoadComboWithPorts},
        {"LoadComboWithProgramModes", &FWKCam2::FWK_Camera3::LoadComboWithProgramModes},
        {"LoadComboWithQuality", &FWKCam2::FWK_Camera3::LoadComboWithQuality},
        {"LoadComboWithShutters", &FWKCam2::FWK_Camera3::LoadComboWithShutters},
        {"LoadComboWithSpeeds", &FWKCam2::FWK_Camera3::LoadComboWithSpeeds},
        {"LoadComboWithWhiteBalance", &FWKCam2::FWK_Camera3::LoadComboWithWhiteBalance},
    };
    (camera.*fillers.at(member))(cmb);
    (camera.*fillers.at(member))(cmb);  // twice: one copy
    return box->items();
}

// Derives each class's expected lists from the generic ones where they overlap, then fills all
// lists of every model and compares them. A change to a generic list therefore carries over to the
// models built on it.
TEST(SerialModelListsTest, EveryClassFillsItsOwnListsRowByRow)
{
    const Rows shutters = GenericRows("LoadComboWithShutters");
    // Positions 1 to 42 of the generic list, 42 rows: 32" at position 0 is left out, and the end
    // iterator at 43 stops before 1/1000.
    const Rows shortShutters(shutters.begin() + 1, shutters.begin() + 43);  // 16" to 1/800
    const Rows whiteBalance = Without(GenericRows("LoadComboWithWhiteBalance"), {"Tungsten"});
    // The generic quality list without HQ, XHQ and TIFF 2048x1536, and with Economy and Standard
    // in front: 15 - 3 + 2 gives 14 rows. It is written out in full, so a change to the generic
    // list has to be repeated here.
    const Rows istrelQuality = {{"Economy", 17},
                                {"Standard", 18},
                                {"640x480 Normal Quality", 1},
                                {"640x480 High Quality", 4},
                                {"1024x768 Normal Quality", 5},
                                {"1024x768 High Quality", 6},
                                {"1280x960 Normal Quality", 7},
                                {"1280x960 High Quality", 8},
                                {"1600x1200 Normal Quality", 9},
                                {"1600x1200 High Quality", 10},
                                {"TIFF 640x480", 33},
                                {"TIFF 1024x768", 34},
                                {"TIFF 1280x960", 35},
                                {"TIFF 1600x1200", 36}};
    Rows marvikShutters = {{"Auto", 0}};
    marvikShutters.insert(marvikShutters.end(), shortShutters.begin(), shortShutters.end());
    Rows istrelApertures = Without(GenericRows("LoadComboWithApertures"), {"f1.8", "f2"});
    Rows metering3 = GenericRows("LoadComboWithMeteringModes");
    // Appended after Normal and Spot, because the comparison is by position.
    metering3.push_back({"Center-Weighted", 2});

    // Per class: the lists that differ from the generic ones; every other list is generic.
    const std::map<std::string, std::map<std::string, Rows>> own = {
        {"Marvik", {{"LoadComboWithShutters", marvikShutters}, {"LoadComboWithWhiteBalance", whiteBalance}}},
        {"Istrel",
         {{"LoadComboWithApertures", istrelApertures},
          {"LoadComboWithMeteringModes", metering3},
          {"LoadComboWithQuality", istrelQuality},
          {"LoadComboWithShutters", shortShutters},
          {"LoadComboWithWhiteBalance", whiteBalance}}},
        {"Zorvel",
         {{"LoadComboWithApertures", {{"Auto", 0}}},
          {"LoadComboWithCaptureModes", {{"Single", 0}}},
          {"LoadComboWithFocusModes", {{"Auto Focus", 2}, {"Macro Focus", 1}}},
          {"LoadComboWithPorts", {{"COM1", 1}, {"COM2", 2}, {"COM3", 3}, {"COM4", 4}, {"AUTO", 0}}},
          {"LoadComboWithProgramModes", {{"Auto", 2}}},
          {"LoadComboWithQuality", istrelQuality},
          {"LoadComboWithShutters", {{"Auto", 0}}},
          {"LoadComboWithWhiteBalance", whiteBalance}}},
        {"Kivren",
         {{"LoadComboWithApertures",
           {{"f2.8", 28}, {"f3.2", 32}, {"f3.6", 36}, {"f4.0", 40}, {"f4.5", 45}, {"f5.0", 50}, {"f5.6", 56},
            {"f6.3", 63}, {"f7.0", 70}, {"f8.0", 80}, {"f9.0", 90}, {"f10.0", 100}, {"f11.0", 110}}},
          {"LoadComboWithShutters", shortShutters},
          {"LoadComboWithWhiteBalance", whiteBalance}}},
    };
    // Guards the hand-counted iterator range above: one "Auto" row plus 42 gives 43, and the last
    // must be 1/800. If a row is added to the generic shutters, these two checks point at the
    // offsets.
    EXPECT_EQ(marvikShutters.size(), 43u);
    EXPECT_EQ(shortShutters.back(), (std::pair<std::string, std::int32_t>{"1/800", 1250}));
    for (const KorV2::ModelData* data : KorV2::kModels) {
        const std::string cls(data->className);
        zel::ComPtr<KorV2::CModel> model = KorV2::CModel::create(*data);
        // A Shutdown before Init fails in the base (no window to unload) and keeps it; the
        // lists never ask the base either way.
        EXPECT_EQ(ErrorOf([&] { model->Shutdown(); }).source().rfind(cls + ".Shutdown!CBase.Shutdown!", 0), 0u);
        for (const Expected& e : GenericLists()) {
            // at() throws for a class that is in kModels but not in own, so a new model needs an
            // entry, an empty one if all its lists are generic.
            const auto& mine = own.at(cls);
            const auto it = mine.find(e.member);
            // Both branches are existing lists, so the reference binds without a copy. Istrel has
            // no entry for LoadComboWithISOs, for example, and is compared with the generic rows.
            const Rows& expected = it == mine.end() ? e.rows : it->second;
            EXPECT_EQ(Fill(*model, e.member), expected) << cls << " " << e.member;
        }
    }
}

// Checks that errors from a model's lists name the model's class in the place where the generic
// camera names CBase, and that the two unprefixed members name no class either.
TEST(SerialModelListsTest, AFailingListObjectGivesTheClassesSource)
{
    for (const KorV2::ModelData* data : KorV2::kModels) {
        const std::string cls(data->className);
        zel::ComPtr<KorV2::CModel> model = KorV2::CModel::create(*data);
        // One list without ItemData serves all the failing fills. Rows left from an earlier fill
        // do no harm, since just the errors are examined.
        auto list = zel::makeObject<RecordingList>(false);
        ComPtr<IDispatch> cmb(list.get());
        const ErrorRecord apertures = ErrorOf([&] { model->LoadComboWithApertures(cmb); });
        EXPECT_EQ(apertures.source().rfind(cls + ".FWK_Camera3_LoadComboWithApertures!", 0), 0u) << apertures.source();
        const ErrorRecord ports = ErrorOf([&] { model->LoadComboWithPorts(cmb); });
        EXPECT_EQ(ports.source().rfind(cls + ".FWK_Camera3_LoadComboWithPorts!", 0), 0u) << ports.source();
        // These are the same two members that have prefixed set to false in GenericLists. The
        // class name must not occur anywhere in their source, not merely be absent from the front.
        for (const auto& fill : std::vector<std::function<void()>>{[&] { model->LoadComboWithCaptureModes(cmb); },
                                                                  [&] { model->LoadComboWithExternalFlashModes(cmb); }}) {
            const ErrorRecord e = ErrorOf(fill);
            EXPECT_NE(e.number(), 0);
            EXPECT_EQ(e.source().find(cls), std::string::npos) << e.source();
        }
        // A sorted combo box keeps each row's data.
        QComboBox combo;
        auto adapter = zel::makeObject<zel::forms::QComboBoxAdapter>(&combo, true);
        ComPtr<IDispatch> sorted(adapter.get());
        model->LoadComboWithShutters(sorted);
        for (int i = 0; i < combo.count(); ++i)
            if (combo.itemText(i) == "1/650") {
                // 1000000 / 650 with the fraction dropped is 1538. For Zorvel, whose shutter list
                // is the single row "Auto", the text does not occur and nothing is compared.
                EXPECT_EQ(combo.itemData(i).toInt(), 1538) << cls;
            }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // Qt requires the application object before any widget is created, and the tests build
    // QComboBox objects, so it must exist before they run.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // The result becomes the exit code, which is how a build notices a failed test.
    return RUN_ALL_TESTS();
}
