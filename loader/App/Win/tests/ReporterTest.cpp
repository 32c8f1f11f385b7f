// The error reporter's tables, read through the message-box hook: texts, icons and beeps.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <cstring>
#include <functional>
#include <iterator>

#include "CQLApp.h"
#include "ErrorReport.h"
#include "Image/CComException.h"
#include "Image/CImageException.h"
#include "Image/CImgException.h"
#include "LumbraTestSupport.h"
#include "Win32/AfxFormat.h"
#include "Win32/CArchiveException.h"
#include "Win32/CFileException.h"
#include "Win32/CUserException.h"

using namespace lumbratest;

namespace {

// The camera link's errors as the reporter sees them: CComExceptions known by class name.
class FakeCamException : public CComException {
public:
    FakeCamException(int code, int sub) : CComException(code, sub, "", "Lib\\Camera\\CCamProtocol", 1) {}
    const char* GetRuntimeClassName() const override { return "CCamException"; }
};
class FakeCommException : public CComException {
public:
    FakeCommException(int code, int sub) : CComException(code, sub, "", "Lib\\Comm\\CCommPort", 1) {}
    const char* GetRuntimeClassName() const override { return "CCommException"; }
};

class ReporterTest : public ::testing::Test {
protected:
    std::string S(unsigned id) { return res.lib.LoadString(id); }
    ResourcesInstalled res;
    CQLApp app;
};

std::string SystemText(int n) { return std::strerror(n); }

}  // namespace

TEST_F(ReporterTest, ImageErrorsWithAndWithoutHeader)
{
    ASSERT_TRUE(res.loaded);
    struct Case {
        int code;
        bool asException;
        std::string text;
    };
    const std::vector<Case> cases = {
        {-3507, false, S(0x226) + "\n\n" + S(0x22C)},
        {-3507, true, S(0x22C)},
        {-3503, false, S(0x226) + "\n\n" + S(0x1F4)},
        {-3499, true, S(0x228)},
        {-3550, false, S(0x226) + "\n\n" + S(0x231)},
        {2, true, S(0x1F4) + "\n\n" + SystemText(2)},
        {-9, true, S(0x1F4)},
    };
    for (const Case& c : cases) {
        BoxRecorder rec;
        if (c.asException)
            ReportImageException(CImageException(c.code));
        else
            ReportImageError(c.code);
        ASSERT_EQ(rec.boxes.size(), 1u) << c.code;
        EXPECT_EQ(rec.boxes[0].text, c.text) << c.code;
        EXPECT_EQ(rec.boxes[0].style, 0x10) << c.code;
        EXPECT_EQ(rec.beeps, std::vector<unsigned>{0x10}) << c.code;
        EXPECT_EQ(rec.boxes[0].caption, "LumbraAppTest") << "the application's name is the caption";
    }
    BoxRecorder rec;
    ReportImageError(1);
    ReportImageException(CImageException(1));
    EXPECT_TRUE(rec.boxes.empty()) << "a cancelled operation shows nothing";
    EXPECT_TRUE(rec.beeps.empty());
}

// A valid picture wider than the library's rows hold says so with its width and the widest
// picture of its kind, from the exception (with and without the header line) and from the code
// with the two numbers, never as invalid data.
TEST_F(ReporterTest, APictureTooWideSaysItsWidthAndTheLimitOfItsKind)
{
    ASSERT_TRUE(res.loaded);
    const std::string text =
        "This picture is 12000 pixels wide, wider than Lumbra can open: pictures of its kind can be at most "
        "10921 pixels wide.";
    CImageException e(PictureTooWideErr, 7);
    e.m_nWidth = 12000;
    e.m_nWidthLimit = 10921;
    const std::function<void()> reports[] = {
        [&] { ReportImageError(e); },
        [&] { ReportImageError(PictureTooWideErr, 12000, 10921); },
        [&] { ReportImageException(e); },
    };
    for (size_t i = 0; i < std::size(reports); ++i) {
        BoxRecorder rec;
        reports[i]();
        ASSERT_EQ(rec.boxes.size(), 1u) << i;
        EXPECT_EQ(rec.boxes[0].text, (i < 2 ? S(0x226) + "\n\n" : std::string()) + text) << i;
        EXPECT_EQ(rec.boxes[0].style, 0x10) << i;
    }
}

// The words the user reads for a damaged JPEG and for TIFF files the library does not read:
// the JPEG codec's numbers of damaged data (which the image library passes on) show the JPEG
// message, the codec's other numbers (memory, a caller's mistake) keep the unknown-reason text.
TEST_F(ReporterTest, DamagedJpegDataAndUnreadTiffLayoutsSayWhatIsWrong)
{
    ASSERT_TRUE(res.loaded);
    const std::string jpeg = "The JPEG data are not valid.";
    const std::string layout = "This TIFF picture's layout (its colour mode, tiles or size) is not supported.";
    const std::string compression = "This TIFF compression is not supported.";
    const std::string unknown = "The operation failed for an unknown reason.";
    const std::string unsupported = "This picture format is not supported.";
    struct Case {
        int code;
        std::string text;
    };
    const std::vector<Case> cases = {
        {10054, jpeg},  // the data end before the picture does (a cut file)
        {10034, jpeg},  // a restart marker missing or out of order
        {10032, jpeg},  // a Huffman code no table holds
        {10024, jpeg},  // a segment cut short or out of place
        {10018, jpeg},  // a scan names a Huffman table the file never defined
        {10016, jpeg},  {10017, jpeg}, {10022, jpeg}, {10028, jpeg}, {10046, jpeg},
        {10026, unsupported},  // a progressive picture: valid, but not read
        {10010, unsupported}, {10023, unsupported}, {10027, unsupported}, {10029, unsupported},
        {10030, unsupported}, {10031, unsupported}, {10033, unsupported},
        {10003, unknown},  // memory: not the file's fault
        {10012, unknown},  // a caller's stream mistake
        {-3520, jpeg},
        {-3506, layout},
        {-3507, compression},
    };
    for (const Case& c : cases) {
        {
            BoxRecorder rec;
            ReportImageError(c.code);
            ASSERT_EQ(rec.boxes.size(), 1u) << c.code;
            EXPECT_EQ(rec.boxes[0].text, "The picture could not be processed.\n\n" + c.text) << c.code;
            EXPECT_EQ(rec.boxes[0].style, 0x10) << c.code;
        }
        BoxRecorder rec;
        ReportImageException(CImageException(c.code));
        ASSERT_EQ(rec.boxes.size(), 1u) << c.code;
        // A positive code without a text of its own would add the system's text, which the
        // codec's numbers do not have: no empty paragraph follows.
        EXPECT_EQ(rec.boxes[0].text, c.text) << c.code;
    }
}

TEST_F(ReporterTest, CameraAndSerialLinkErrors)
{
    ASSERT_TRUE(res.loaded);
    const std::string fmt = S(0x258);
    struct Case {
        bool camera;
        int code, sub;
        std::string text;  // empty: no box
        int icon;
    };
    const std::vector<Case> cases = {
        {true, 0, -1, "", 0},
        {true, 24, 5, "", 0},
        {true, 23, 2, AfxFormatString1(fmt, 23) + "\n\n" + SystemText(2), 0x10},
        {true, 23, -1, AfxFormatString1(fmt, 23), 0x10},
        {true, 7, 5, AfxFormatString1(fmt, 7), 0x10},
        {true, 10, -1, S(0x25A), 0x10},
        {true, 12, -1, S(0x25B), 0x10},
        {true, 19, -1, S(0x266), 0x30},
        {true, 22, -1, S(0x269), 0x30},
        {false, 0, -1, "", 0},
        {false, 4, -1, S(0x25C), 0x30},
        {false, 5, -1, S(0x25B), 0x10},
        {false, 2, -1, S(0x259), 0x10},
        {false, -1, 13, AfxFormatString1(fmt, -1) + "\n\n" + SystemText(13), 0x10},
    };
    for (const Case& c : cases) {
        BoxRecorder rec;
        if (c.camera)
            ReportComException(FakeCamException(c.code, c.sub));
        else
            ReportComException(FakeCommException(c.code, c.sub));
        const std::string what = (c.camera ? "camera " : "serial ") + std::to_string(c.code);
        if (c.text.empty()) {
            EXPECT_TRUE(rec.boxes.empty()) << what;
            EXPECT_TRUE(rec.beeps.empty()) << what;
            continue;
        }
        ASSERT_EQ(rec.boxes.size(), 1u) << what;
        EXPECT_EQ(rec.boxes[0].text, c.text) << what;
        EXPECT_EQ(rec.boxes[0].style, c.icon) << what;
        EXPECT_EQ(rec.beeps, std::vector<unsigned>{static_cast<unsigned>(c.icon)}) << what;
    }
    BoxRecorder rec;
    ReportComException(CComException(23, 2, "", "x", 1));
    ReportComException(CImgException(23, 2, "", "x", 1));
    EXPECT_TRUE(rec.boxes.empty()) << "other CComExceptions are not the reporter's";
}

TEST_F(ReporterTest, SaveLoadErrors)
{
    ASSERT_TRUE(res.loaded);
    {
        BoxRecorder rec;
        CUserException user;
        ReportSaveLoadError("/pics/a.jpg", &user, false);
        EXPECT_TRUE(rec.boxes.empty());
    }
    {
        BoxRecorder rec;
        ReportSaveLoadError("/pics/a.jpg", nullptr, false);
        ASSERT_EQ(rec.boxes.size(), 1u);
        EXPECT_EQ(rec.boxes[0].text, AfxFormatString1(S(0xF101), std::string("a.jpg")));
        EXPECT_EQ(rec.boxes[0].style, 0x30);
        EXPECT_TRUE(rec.beeps.empty()) << "the prompt has no beep";
    }
    {
        BoxRecorder rec;
        CArchiveException bad(CArchiveException::badSchema);
        ReportSaveLoadError("/pics/b.tif", &bad, true);
        ASSERT_EQ(rec.boxes.size(), 1u);
        EXPECT_EQ(rec.boxes[0].text, AfxFormatString1(S(0xF120), std::string("b.tif")));
    }
    {
        BoxRecorder rec;
        CFileException full(CFileException::diskFull, -1);
        ReportSaveLoadError("/pics/c.bmp", &full, true);
        ASSERT_EQ(rec.boxes.size(), 1u);
        EXPECT_EQ(full.m_strFileName, "/pics/c.bmp") << "the file is named after the path";
        EXPECT_EQ(rec.boxes[0].text, full.Describe());
    }
    {
        BoxRecorder rec;
        CComException other(5, 1, "broken", "x", 7);
        ReportSaveLoadError("/pics/d.jpg", &other, true);
        ASSERT_EQ(rec.boxes.size(), 2u) << "its own report, then the prompt";
        EXPECT_EQ(rec.boxes[1].text, AfxFormatString1(S(0xF102), std::string("d.jpg")));
    }
}

TEST_F(ReporterTest, EscapedErrorsGoToTheReporter)
{
    ASSERT_TRUE(res.loaded);
    BoxRecorder rec;
    CImageException jpeg(-3520);
    EXPECT_EQ(app.ProcessWndProcException(&jpeg, WM_COMMAND), 1);
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.boxes[0].text, S(0x226) + "\n\n" + S(0x22E));
    FakeCamException cam(24, -1);
    EXPECT_EQ(app.ProcessWndProcException(&cam, 0), 0);
    EXPECT_EQ(rec.boxes.size(), 1u) << "a cancelled camera operation stays silent";

    // Through Qt: an error object thrown inside an event handler reaches the hook.
    class Thrower : public QObject {
    public:
        bool event(QEvent* e) override
        {
            if (e->type() == QEvent::User)
                throw new CImageException(-3540);
            return QObject::event(e);
        }
    } thrower;
    QEvent ev(QEvent::User);
    QCoreApplication::sendEvent(&thrower, &ev);
    ASSERT_EQ(rec.boxes.size(), 2u);
    EXPECT_EQ(rec.boxes[1].text, S(0x226) + "\n\n" + S(0x230));
}
