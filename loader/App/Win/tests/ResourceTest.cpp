// Every number the program asks of its resource library exists in the shape it is used in:
// strings with their conversions, dialogs with their controls, menus, tool bar, icons and
// bitmaps.
#include <gtest/gtest.h>

#include <set>

#include "CQLApp.h"
#include "LumbraTestSupport.h"
#include "Win32/AfxFormat.h"

using namespace lumbratest;
using lumbrares::ControlKind;

// Loads the resource library and compares its contents with tables of the numbers and shapes
// expected. Strings are matched by the conversions they contain, dialogs by the kinds and bounds
// of their controls, and menus by their nesting and by the commands the application handles. Each
// test loads the library afresh and shares nothing with the others. A number missing from the
// tables goes unchecked, so a new resource needs a row here.
TEST(ResourceTest, StringsWithTheirArguments)
{
    CResourceLibrary lib;
    ASSERT_TRUE(lib.Load(ResourcePath()));
    struct Want {
        unsigned id;
        // The argument types in the order the text uses them: "dd" stands for two integers, "s"
        // for one string, and an empty value for a text without conversions.
        const char* kinds;
    };
    std::vector<Want> wants = {{0xE000, ""}, {0xE001, ""}, {0x80, ""},   {0x81, ""},   {0x82, ""},
                               {200, ""},    {0x84, ""},   {0x8D, ""},   {0x9F, ""},   {0x1F4, ""},
                               {0x258, "d"}, {0xF101, "s"}, {0xF102, "s"}, {0xF104, ""}, {0xE701, ""},
                               {0xE702, ""}, {0xE703, ""}};
    // Both ends are included, so this adds the twelve strings 0x226 to 0x231.
    for (unsigned id = 0x226; id <= 0x231; ++id)
        wants.push_back({id, ""});
    for (unsigned id : {0x259u, 0x25Au, 0x25Bu, 0x25Cu, 0x25Du, 0x25Eu, 0x25Fu, 0x260u, 0x262u, 0x263u,
                        0x264u, 0x265u, 0x266u, 0x269u, 0x26Au})
        wants.push_back({id, ""});
    for (unsigned id = 804; id <= 814; ++id)
        wants.push_back({id, ""});
    wants.push_back({712, "dd"});
    // A picture wider than the library holds: its width and the widest of its kind.
    wants.push_back({564, "dd"});
    // Camera picture names and the printing texts.
    for (unsigned id : {705u, 727u})
        wants.push_back({id, "d"});
    for (unsigned id : {0xF10Du, 0xF113u})
        wants.push_back({id, ""});
    for (unsigned id : {717u, 740u, 741u, 742u, 743u, 744u})
        wants.push_back({id, ""});
    for (unsigned id = 0xF120; id <= 0xF124; ++id)
        wants.push_back({id, "s"});
    // The picture-information window: caption, size, byte counts, format and colour names, and
    // the length message.
    wants.push_back({0x2C0, "s"});
    wants.push_back({0x2C4, "dd"});
    wants.push_back({0x2C5, "d"});
    wants.push_back({0xF112, "d"});
    for (unsigned id = 0x330; id <= 0x33B; ++id)
        wants.push_back({id, ""});
    // The camera settings and shooting dialogs.
    for (unsigned id : {151u, 154u, 155u, 161u, 306u, 412u, 616u, 617u, 618u, 722u, 723u, 726u, 828u, 829u,
                        830u, 831u, 832u, 833u, 846u, 847u, 848u, 849u})
        wants.push_back({id, ""});
    wants.push_back({705, "d"});
    wants.push_back({711, "s"});
    for (const Want& w : wants) {
        const auto text = lib.FindString(w.id);
        // Stops the test at a missing string, because the lines below dereference the optional.
        ASSERT_TRUE(text.has_value()) << "string " << w.id;
        EXPECT_FALSE(text->empty()) << "string " << w.id;
        // Compares order as well as number: a text whose conversions differ from the arguments
        // passed by its caller would format the wrong values.
        EXPECT_EQ(AfxFormatKinds(*text), w.kinds) << "string " << w.id << ": " << *text;
    }
    EXPECT_EQ(lib.LoadString(0xE000), "Lumbra");
    // The time text is a strftime format.
    char buf[64];
    std::tm tm{};
    // This text stays out of the table because its percent signs belong to strftime. That function
    // returns 0 when the result does not fit the 64 bytes, so a positive count shows that the
    // format produces text within the buffer.
    EXPECT_GT(std::strftime(buf, sizeof buf, lib.LoadString(0x2C6).c_str(), &tm), 0u);
    // The filter list ends with the double bar and has text and pattern pairs.
    EXPECT_EQ(lib.LoadString(200).substr(lib.LoadString(200).size() - 2), "||");
}

TEST(ResourceTest, DialogsWithTheirControls)
{
    CResourceLibrary lib;
    ASSERT_TRUE(lib.Load(ResourcePath()));
    struct Want {
        unsigned dialog;
        std::vector<std::pair<unsigned, ControlKind>> controls;
    };
    // The lists name controls that must be there; further controls in a dialog are accepted. An
    // empty list, as for 100, still has the dialog's existence, unique ids and bounds checked.
    // Kinds belong to the dialog and not to the id: 1003 is a progress bar in 102 but an edit
    // field in 139.
    const std::vector<Want> wants = {
        {100, {}},
        {102, {{1003, ControlKind::Progress}, {1004, ControlKind::Static}, {1005, ControlKind::Static}, {2, ControlKind::Button}}},
        {105, {{1039, ControlKind::Combo}, {1040, ControlKind::Combo}, {1007, ControlKind::Combo}, {1008, ControlKind::Combo}}},
        {106, {{1000, ControlKind::Check}}},
        {203, {{1090, ControlKind::Picture}, {1, ControlKind::DefButton}, {2, ControlKind::Button}}},
        {139, {{1005, ControlKind::Radio}, {1008, ControlKind::Radio}, {1010, ControlKind::Radio},
               {1063, ControlKind::Check}, {1003, ControlKind::Edit}, {1004, ControlKind::Edit},
               {1066, ControlKind::Radio}, {1067, ControlKind::Radio}}},
        {142, {{1043, ControlKind::Edit}, {1044, ControlKind::Static}, {1045, ControlKind::Static},
               {1047, ControlKind::Static}, {1049, ControlKind::Static}, {1052, ControlKind::Static},
               {1048, ControlKind::Static}, {1050, ControlKind::Static}, {1051, ControlKind::Static},
               {1099, ControlKind::Static}, {1103, ControlKind::Picture}, {1104, ControlKind::Picture},
               {1105, ControlKind::Picture}, {1106, ControlKind::Picture}, {1107, ControlKind::Static},
               {1030, ControlKind::Edit}, {1075, ControlKind::Edit}, {1, ControlKind::DefButton}}},
        {0x95, {{1012, ControlKind::Edit}, {1021, ControlKind::Combo}, {1042, ControlKind::Static},
                {1053, ControlKind::Button}, {1057, ControlKind::Button}, {1054, ControlKind::Slider},
                {1055, ControlKind::Slider}, {1056, ControlKind::Slider}, {1058, ControlKind::Slider},
                {1081, ControlKind::Slider}, {1060, ControlKind::Edit}, {1061, ControlKind::Edit},
                {1062, ControlKind::Edit}, {1077, ControlKind::Static}, {1078, ControlKind::Static},
                {1070, ControlKind::Static}, {1074, ControlKind::Static}, {1108, ControlKind::Static},
                {1110, ControlKind::Static}, {1, ControlKind::DefButton}, {2, ControlKind::Button}}},
        {152, {{1012, ControlKind::Picture}, {1021, ControlKind::Combo}, {1022, ControlKind::Combo},
               {1024, ControlKind::Check}, {1025, ControlKind::Check}, {1027, ControlKind::Button},
               {1029, ControlKind::Check}, {2, ControlKind::Button}}},
        {183, {{1068, ControlKind::Static}, {2, ControlKind::DefButton}}},
    };
    for (const Want& w : wants) {
        const lumbrares::Dialog* d = lib.Dialog(w.dialog);
        ASSERT_NE(d, nullptr) << w.dialog;
        std::set<unsigned> ids;
        for (int i = 0; i < d->count; ++i) {
            // The set's insert reports false for an id it already holds. Ids must be unique within
            // one dialog, static texts included, for a lookup by number to be unambiguous.
            EXPECT_TRUE(ids.insert(d->controls[i].id).second) << "repeated control " << d->controls[i].id;
            // The right edge is x + w and may touch the dialog's width but not pass it; the next
            // line does the same for the bottom edge.
            EXPECT_LE(d->controls[i].x + d->controls[i].w, d->width) << w.dialog << "/" << d->controls[i].id;
            EXPECT_LE(d->controls[i].y + d->controls[i].h, d->height) << w.dialog << "/" << d->controls[i].id;
        }
        for (const auto& [id, kind] : w.controls) {
            bool found = false;
            for (int i = 0; i < d->count; ++i)
                if (d->controls[i].id == id) {
                    found = true;
                    EXPECT_EQ(d->controls[i].kind, kind) << w.dialog << "/" << id;
                }
            EXPECT_TRUE(found) << w.dialog << "/" << id;
        }
    }
    // An unknown number gives a null pointer, so callers can test for it.
    EXPECT_EQ(lib.Dialog(9999), nullptr);
}

TEST(ResourceTest, MenusToolBarIconsAndBitmaps)
{
    CResourceLibrary lib;
    ASSERT_TRUE(lib.Load(ResourcePath()));
    // Needed just for its command map; the application is not started.
    CQLApp app;
    // One number names both a menu and a tool bar, so the same loop looks up both.
    for (unsigned res : {0x80u, 0x81u, 0x82u}) {
        int count = 0;
        const lumbrares::MenuItem* items = lib.Menu(res, &count);
        ASSERT_NE(items, nullptr) << res;
        std::set<unsigned> ids;
        int depth = 0;
        for (int i = 0; i < count; ++i) {
            if (items[i].kind == lumbrares::MenuKind::PopupBegin)
                ++depth;
            if (items[i].kind == lumbrares::MenuKind::PopupEnd)
                --depth;
            // Checked after each item, since the final zero alone would accept an end that comes
            // before its begin: the depth would go to -1 and back to 0.
            ASSERT_GE(depth, 0);
            if (items[i].kind == lumbrares::MenuKind::Item)
                ids.insert(items[i].id);
        }
        EXPECT_EQ(depth, 0) << res;
        // Each of the three menus has to offer every command in the map, so a new map entry needs
        // an item in all of them.
        for (const auto& entry : app.CommandMap())
            EXPECT_TRUE(ids.count(entry.id)) << "menu " << res << " lacks command " << entry.id;
        EXPECT_TRUE(ids.count(57665)) << "Exit";
        int buttons = 0;
        ASSERT_NE(lib.ToolBar(res, &buttons), nullptr);
        EXPECT_GT(buttons, 0);
    }
    int buttons = 0;
    const unsigned* bar = lib.ToolBar(0x80, &buttons);
    for (int i = 0; i < buttons; ++i) {
        // A zero in the bar has no button picture and is passed over.
        if (bar[i]) {
            EXPECT_FALSE(lib.ToolBarButton(bar[i], 16).isNull()) << bar[i];
        }
    }
    for (unsigned icon : {128u, 129u, 130u, 177u, 191u, 193u, 218u, 219u, 220u, 221u})
        for (int size : {16, 32, 48}) {
            // The image must come back in exactly the size asked for, in all three sizes.
            const QImage image = lib.LoadIconImage(icon, size);
            ASSERT_FALSE(image.isNull()) << icon;
            EXPECT_EQ(image.size(), QSize(size, size));
        }
    for (unsigned bitmap : {173u, 184u})
        EXPECT_FALSE(lib.Bitmap(bitmap).isNull()) << bitmap;
    // An unknown icon number yields a null image.
    EXPECT_TRUE(lib.LoadIconImage(999, 16).isNull());
}
