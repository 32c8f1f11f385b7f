// CBase in this process over a scripted stand-in for the control, for what the simulated
// camera cannot do: a camera that stays busy, a camera that answers slowly, a camera that
// reports a file name with a path in it. Time is a ManualClock, so the five-second wait
// takes no real time; each pause of the wait moves that clock on.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "CBase.h"
#include "CameraFileName.h"
#include "automation/DispatchBinding.h"
#include "automation/DispatchObject.h"
#include "automation/ManualClock.h"

using KorV33::CBase;
using zel::ErrorRecord;

namespace {

// The control members the tests reach, answering from a script.
class ScriptedControl : public zel::DispatchObject {
public:
    explicit ScriptedControl(zel::ManualClock& clock) : m_clock(clock) {}

    // The answer to CameraReady: 1 is ready, 0 is busy. A test may also advance the clock in here
    // to play a slow poll.
    std::function<int()> ready = [] { return 1; };
    std::string fileName = "PICT0001.JPG";
    std::vector<std::string> calls;
    std::vector<std::int64_t> readyPolls;  // the clock at each CameraReady
    // Any other value than 0 makes InitControl report a failure through its argument; nothing is
    // thrown.
    int initError = 0;
    bool failDisconnect = false;
    YARVNVLib::YarvPicTagProp tags{};

    void InitControl(int& error)
    {
        calls.push_back("InitControl");
        error = initError;
    }
    int getCameraCount() { return 1; }
    std::string getConnectCamera(int) { return "YARV"; }
    std::string getCameraID(int) { return "KORVATH-0"; }
    void Connect(int) { calls.push_back("Connect"); }
    void DisConnect(int)
    {
        calls.push_back("DisConnect");
        if (failDisconnect)
            throw ErrorRecord(zel::E_FAIL);
    }
    // The clock is noted before ready() runs, so a script that advances it moves the later entries
    // and not its own.
    int getCameraReady(int)
    {
        calls.push_back("CameraReady");
        readyPolls.push_back(m_clock.monotonicMs());
        return ready();
    }
    void letCurrentPicture(int, int) { calls.push_back("PropCurrentPicture"); }
    std::string getFileName(int) { return fileName; }
    void GetCameraProp(int, zel::Variant&) { calls.push_back("GetCameraProp"); }
    void GetPicTagProp(int, zel::Variant& record) { record.store(zel::Variant(YARVNVLib::RecordBytes(tags))); }

protected:
    const zel::DispatchTable& dispatchTable() const override
    {
        using B = zel::DispatchBinding;
        using C = ScriptedControl;
        // The holder calls the control by dispatch id, so the numbers must be the ones CBase uses;
        // the names alone would not connect the two.
        static const zel::DispatchTable table("ScriptedControl",
                                              {
                                                  B::method<&C::InitControl>("InitControl", 1),
                                                  B::get<&C::getCameraCount>("PropCameraCount", 2),
                                                  B::get<&C::getConnectCamera>("PropConnectCamera", 3),
                                                  B::let<&C::letCurrentPicture>("PropCurrentPicture", 13),
                                                  B::get<&C::getFileName>("PropFileName", 28),
                                                  B::method<&C::Connect>("Connect", 32),
                                                  B::method<&C::DisConnect>("DisConnect", 33),
                                                  B::get<&C::getCameraID>("PropCameraID", 44),
                                                  B::method<&C::GetCameraProp>("GetCameraProp", 49),
                                                  B::method<&C::GetPicTagProp>("GetPicTagProp", 51),
                                                  B::get<&C::getCameraReady>("CameraReady", 57),
                                              });
        return table;
    }

private:
    zel::ManualClock& m_clock;
};

// Gives back the caught record, or a default one whose number 0 the tests read as "no error".
// Other exception types pass through and fail the test.
ErrorRecord ErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const ErrorRecord& e) {
        return e;
    }
    return ErrorRecord();
}

class CBaseWaitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_control = zel::makeObject<ScriptedControl>(m_clock);
        ScriptedControl* control = m_control.get();
        // The factory hands the camera the same object that m_control holds, so a test can change
        // the script and read the calls while the camera uses it.
        m_camera = CBase::create([control] { return zel::ComPtr<zel::IDispatch>(control); });
        // The enumeration makes the hidden control and leaves the camera closed.
        m_camera->EnumerateCameras();
        // Drops the traffic of the enumeration, so a test sees what it caused itself.
        m_control->calls.clear();
        m_control->readyPolls.clear();
    }

    // The order of these members counts: they are destroyed in reverse, so the camera and the
    // control go before the clock they use.
    zel::ManualClock m_clock;
    zel::Clock::Scoped m_useClock{m_clock};
    zel::ComPtr<ScriptedControl> m_control;
    zel::ComPtr<CBase> m_camera;
};

TEST_F(CBaseWaitTest, ACameraThatStaysBusyGives2113AfterFiveSecondsOfPauses)
{
    m_control->ready = [] { return 0; };
    const std::int64_t start = m_clock.monotonicMs();
    // Reading the picture count connects first, and the connect waits for the camera; the source
    // therefore names three members, the outermost first.
    const ErrorRecord e = ErrorOf([&] { m_camera->get_NumberOfPics(); });
    EXPECT_EQ(e.number(), 2113);
    EXPECT_EQ(e.source(), "CBase.NumberofPics(Get)!CBase.ConnectCamera!CBase.WaitForCamera!");
    EXPECT_EQ(e.description(), "Camera did not come ready in the time allotted.");
    const std::int64_t waited = m_clock.monotonicMs() - start;
    // The wait gives up at the first check past the limit, so it may overrun by one pause at most.
    EXPECT_GT(waited, CBase::kReadyTimeoutMs);
    EXPECT_LE(waited, CBase::kReadyTimeoutMs + CBase::kReadyPollMs);
    // Between two polls the wait paused for its poll interval: no busy loop.
    ASSERT_GE(m_control->readyPolls.size(), 2u);
    // The busy script takes no time of its own, so the gap between two polls is exactly the pause.
    for (std::size_t i = 1; i < m_control->readyPolls.size(); ++i)
        EXPECT_EQ(m_control->readyPolls[i] - m_control->readyPolls[i - 1], CBase::kReadyPollMs) << i;
    EXPECT_EQ(m_camera->get_CameraStatus(), 6) << "the status is not changed by the time-out";
}

TEST_F(CBaseWaitTest, AReadyAnswerCountsEvenWhenItCameLate)
{
    // Second case: 2000 + 2900 ms are gone before the last poll, whose 400 ms carry the clock past
    // 5000. The answer is ready, so it must count.
    struct Case {
        const char* what;
        std::vector<std::int64_t> pollTakesMs;  // how long each poll takes; the last answers ready
    };
    const Case cases[] = {
        {"one poll that takes six seconds", {6000}},
        {"busy for almost five seconds, then a slow ready answer", {2000, 2900, 400}},
        {"busy past the limit only while answering ready", {4990, 1000}},
    };
    for (const Case& c : cases) {
        std::size_t poll = 0;
        m_control->ready = [&] {
            // Once the script is used up, further polls answer ready at once and leave both the
            // clock and the counter alone.
            if (poll == c.pollTakesMs.size())
                return 1;
            m_clock.advance(c.pollTakesMs[poll]);
            return ++poll == c.pollTakesMs.size() ? 1 : 0;
        };
        EXPECT_EQ(ErrorOf([&] { m_camera->get_NumberOfPics(); }).number(), 0) << c.what;
        EXPECT_EQ(poll, c.pollTakesMs.size()) << c.what;
        // The script refers to this pass's poll counter and must be replaced before that goes out
        // of scope. Closing and enumerating again then makes the next case connect, and so poll,
        // anew.
        m_control->ready = [] { return 1; };
        m_camera->Shutdown();
        m_camera->EnumerateCameras();
    }
}

TEST_F(CBaseWaitTest, ACameraMarkedNotFoundFailsWithoutAnyCall)
{
    m_camera->SelectCamera("KORVATH-0");
    // An unknown identifier sets status 8 (not found). The later read then stops in ConnectCamera
    // with 2101, before the control is reached.
    EXPECT_EQ(ErrorOf([&] { m_camera->SelectCamera("OTHER"); }).number(), 2119);
    EXPECT_EQ(m_camera->get_CameraStatus(), 8);
    m_control->calls.clear();
    const ErrorRecord e = ErrorOf([&] { m_camera->get_RemainingPics(); });
    EXPECT_EQ(e.number(), 2101);
    EXPECT_EQ(e.source(), "CBase.RemainingPics(Get)!CBase.ConnectCamera!");
    EXPECT_TRUE(m_control->calls.empty());
}

TEST_F(CBaseWaitTest, TheCamerasFileNameComesBackAsAPlainBaseName)
{
    // Either slash ends a folder part, leading dots go, control characters are dropped, a run of
    // dots becomes one and outer blanks are cut. A name with nothing left comes back empty.
    const std::pair<const char*, const char*> cases[] = {
        {"PICT0001.JPG", "PICT0001.JPG"},
        {"../../.bashrc", "bashrc"},
        {"..\\..\\windows\\x.jpg", "x.jpg"},
        {"DCIM/100KORVA/PICT0002.JPG", "PICT0002.JPG"},
        {"a\x01" "b\nc\x7f.jpg", "abc.jpg"},
        {"..", ""},
        {"  name...jpg  ", "name.jpg"},
        {"x/", ""},
    };
    for (const auto& [reported, kept] : cases) {
        m_control->fileName = reported;
        EXPECT_EQ(m_camera->get_FileName(1), kept) << reported;
    }
}

TEST_F(CBaseWaitTest, InitStopsAtAFailingControlAndDisconnectIgnoresErrors)
{
    // A control whose InitControl reports an error: status 8 and 2101 from Init.
    m_control->initError = 5;
    const ErrorRecord e = ErrorOf([&] { m_camera->Init(-1, -1); });
    EXPECT_EQ(e.number(), 2101);
    EXPECT_EQ(e.source(), "CBase.Init!");
    EXPECT_EQ(m_camera->get_CameraStatus(), 8);

    // A camera that cannot be closed is still taken for closed.
    m_control->initError = 0;
    // Selecting finds the camera again after status 8, and the counter read connects it, which
    // gives 6; without that there would be no open camera for Shutdown to close.
    m_camera->SelectCamera("KORVATH-0");
    m_camera->get_NumberOfPics();
    EXPECT_EQ(m_camera->get_CameraStatus(), 6);
    m_control->failDisconnect = true;
    m_camera->Shutdown();
    EXPECT_EQ(m_camera->get_CameraStatus(), 5);
}

TEST_F(CBaseWaitTest, PictureTagsWithAZeroDenominatorFailAfterTheShutterIsStored)
{
    // The shutter 1/250 = 0.004 is stored before the aperture 28/0 raises error 11 (division by
    // zero). So the caller's shutter has changed, while aperture and mode keep the values they
    // came with.
    m_control->tags.Exposure_Time = {1, 250};
    m_control->tags.F_Number = {28, 0};
    std::int32_t mode = 3;
    double aperture = -1, shutter = -1;
    const ErrorRecord e = ErrorOf([&] { m_camera->GetPicProps(1, mode, aperture, shutter); });
    EXPECT_EQ(e.number(), 11);
    EXPECT_EQ(e.source(), "CBase.GetPicProps!");
    EXPECT_DOUBLE_EQ(shutter, 0.004);
    EXPECT_EQ(aperture, -1);
    EXPECT_EQ(mode, 3);
}

TEST(CameraFileNameTest, LongNamesAreCutAndKeepTheirExtension)
{
    // 304 characters go in; the cut is taken from the stem, so the last four are still ".jpg".
    const std::string longName = std::string(300, 'a') + ".jpg";
    const std::string kept = KorV33::CameraFileName::SafeBaseName(longName);
    EXPECT_EQ(kept.size(), KorV33::CameraFileName::kMaxLength);
    EXPECT_EQ(kept.substr(kept.size() - 4), ".jpg");
    // Characters, not bytes: a name of two-byte letters is cut at a letter.
    const std::string letters = std::string(200, 'x') + "\xc3\xa9\xc3\xa9";
    EXPECT_EQ(KorV33::CameraFileName::SafeBaseName("\xc3\xa9" + letters).substr(0, 2), "\xc3\xa9");
    // Bytes that cannot be part of UTF-8 text are dropped and the rest closes up.
    EXPECT_EQ(KorV33::CameraFileName::SafeBaseName("bad\xff\xfe.jpg"), "bad.jpg");
}

}  // namespace
