// The resize dialog on a 640 x 480 picture: each field recomputes the others, out-of-range
// values show their message once and come back, typing digit by digit ends as pasting, the
// keep-proportions box, and OK only with two positive sizes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

#include "CResizeDlg.h"
#include "LumbraTestSupport.h"

using namespace lumbratest;

namespace {

// Drives a resize dialog by writing into its edit fields and comparing the four resulting texts
// with numbers worked out by hand. The fixture gives the dialog its picture size and creates it
// without a parent, and the tests then reach the controls by number. A change of text is enough to
// start the recomputation, so no test calls a recompute method. The table test builds a dialog of
// its own for each row; the other tests use the shared one.
class ResizeDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(res.loaded);
        // The size has to be set before Create, because the fields are filled with it when the
        // dialog opens.
        dlg.SetPictureRect(RECT{0, 0, 640, 480});
        ASSERT_TRUE(dlg.Create(nullptr));
    }
    QLineEdit* Edit(UINT id) { return qobject_cast<QLineEdit*>(dlg.GetDlgItem(id)); }
    QCheckBox* Keep() { return qobject_cast<QCheckBox*>(dlg.GetDlgItem(1034)); }
    // Width, width %, height, height % as the fields show them.
    std::vector<std::string> Fields()
    {
        std::vector<std::string> v;
        for (UINT id : {1003u, 1032u, 1004u, 1033u})
            v.push_back(Edit(id)->text().toStdString());
        return v;
    }
    using F = std::vector<std::string>;

    // Declared before the dialog, so the resources are installed before the dialog is constructed
    // and go only after it is destroyed.
    ResourcesInstalled res;
    CResizeDlg dlg;
};

}  // namespace

TEST_F(ResizeDlgTest, OpensWithThePresentSize)
{
    EXPECT_EQ(Fields(), (F{"640", "100", "480", "100"}));
    EXPECT_EQ(dlg.GetDlgItemText(1035), "640");
    EXPECT_EQ(dlg.GetDlgItemText(1036), "480");
    EXPECT_TRUE(Keep()->isChecked());
    EXPECT_EQ(dlg.windowTitle(), "Resize Picture");
}

TEST_F(ResizeDlgTest, PastedValuesRecomputeTheOtherFields)
{
    struct Case {
        bool keep;
        UINT field;
        const char* value;
        F fields;  // width, width %, height, height %
        size_t boxes;
    };
    // Results are cut to whole numbers. Height 300 gives 300 * 100 / 480 = 62 percent and width
    // 640 * 62 / 100 = 396, while the typed 300 stays. Height 5000 would be 1041 percent, so the
    // percentage stops at 999 and the height itself is rewritten to 480 * 999 / 100 = 4795.
    const Case cases[] = {
        {true, 1004, "300", {"396", "62", "300", "62"}, 0},
        {false, 1004, "300", {"640", "100", "300", "62"}, 0},
        {true, 1033, "50", {"320", "50", "240", "50"}, 0},
        {false, 1033, "50", {"640", "100", "240", "50"}, 0},
        {true, 1004, "5000", {"6393", "999", "4795", "999"}, 0},
        {true, 1032, "25", {"160", "25", "120", "25"}, 0},
        {true, 1003, "320", {"320", "50", "240", "50"}, 0},
        // Out of range: the message once, the field comes back.
        {true, 1033, "1500", {"640", "100", "480", "100"}, 1},
        {true, 1004, "40000", {"640", "100", "480", "100"}, 1},
        {true, 1032, "1000", {"640", "100", "480", "100"}, 1},
        // Zero is kept, its percentage becomes 1.
        {true, 1004, "0", {"6", "1", "0", "1"}, 1},
        // Not a number: the whole-number message, the previous value comes back.
        {true, 1004, "", {"640", "100", "480", "100"}, 1},
        {true, 1004, "12x", {"640", "100", "480", "100"}, 1},
    };
    for (const Case& c : cases) {
        CResizeDlg d;
        d.SetPictureRect(RECT{0, 0, 640, 480});
        d.m_bKeepProportions = c.keep;
        ASSERT_TRUE(d.Create(nullptr));
        // Created after the dialog is open, so the count covers just the boxes raised by the one
        // setText.
        BoxRecorder boxes;
        qobject_cast<QLineEdit*>(d.GetDlgItem(c.field))->setText(c.value);
        std::vector<std::string> got;
        for (UINT id : {1003u, 1032u, 1004u, 1033u})
            got.push_back(qobject_cast<QLineEdit*>(d.GetDlgItem(id))->text().toStdString());
        EXPECT_EQ(got, c.fields) << c.field << "=" << c.value << " keep " << c.keep;
        EXPECT_EQ(boxes.boxes.size(), c.boxes) << c.field << "=" << c.value;
        if (c.boxes) {
            EXPECT_EQ(boxes.boxes[0].text, std::string(c.value).empty() || std::string(c.value) == "12x"
                                               ? "Enter a whole number."
                                               : c.field == 1004 || c.field == 1003
                                                   ? "Enter a whole number from 1 to 32767."
                                                   : "Enter a whole number from 1 to 999.");
        }
        d.DestroyWindow();
    }
}

// Intermediate values must leave no trace. Typing 50 passes through 5 percent, yet the end is 50
// percent of the original 480, which is 240, and not a share of the 300 typed before.
TEST_F(ResizeDlgTest, TypingDigitByDigitEndsAsPasting)
{
    Edit(1004)->setFocus();
    Edit(1004)->selectAll();
    QTest::keyClicks(Edit(1004), "300");
    EXPECT_EQ(Fields(), (F{"396", "62", "300", "62"}));
    Edit(1033)->selectAll();
    QTest::keyClicks(Edit(1033), "50");
    EXPECT_EQ(Fields(), (F{"320", "50", "240", "50"}));
}

TEST_F(ResizeDlgTest, CheckingKeepProportionsMakesTheHeightFollowTheWidth)
{
    Keep()->click();
    EXPECT_FALSE(Keep()->isChecked());
    Edit(1032)->setText("50");
    EXPECT_EQ(Fields(), (F{"320", "50", "480", "100"}));
    // Checking the box recomputes at once, without an edit: the height takes over the width's 50
    // percent and becomes 240.
    Keep()->click();
    EXPECT_EQ(Fields(), (F{"320", "50", "240", "50"}));
}

TEST_F(ResizeDlgTest, OkOnlyWithTwoPositiveSizes)
{
    {
        BoxRecorder boxes;
        Edit(1004)->setText("0");
        boxes.boxes.clear();
        dlg.OnOK();
        EXPECT_TRUE(dlg.isVisible()) << "OK does nothing while a size is 0";
        EXPECT_EQ(dlg.result(), 0);
    }
    // Proportions are kept here, so height 240 is 50 percent and brings the width to 320, which
    // GetNewRect then returns as the right edge.
    Edit(1004)->setText("240");
    dlg.OnOK();
    EXPECT_EQ(dlg.result(), 1);
    RECT r{};
    dlg.GetNewRect(&r);
    EXPECT_EQ(r.right, 320);
    EXPECT_EQ(r.bottom, 240);
}
