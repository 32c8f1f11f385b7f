// The camera dialogs against the simulated serial camera (virtual time): the settings dialog
// (compression and slider positions, snapping, a model without LCD, a refused write, the
// clock and its button) and the shooting dialog with its preview worker (frames, failures,
// the time-out notice, the self-timer, the last free place, closing while the worker is in a
// command, opening the new picture). The camera's values and exchange log are the oracle.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QThread>

#include "CCameraSettingsDlg.h"
#include "CQLApp.h"
#include "CQLImage.h"
#include "CShootingDlg.h"
#include "CamSessionTestSupport.h"
#include "Camera/CameraTime.h"
#include "Image/CMemoryFile.h"
#include "LumbraTestSupport.h"
#include "ScriptedAnswers.h"
#include "Win32/CWinApp.h"

using namespace lumbratest;
using camsession::CameraSessionTest;
using korvath::serialsim::SerialCameraFault;
using korvath::serialsim::SerialExchange;
using korvath::serialsim::SimulatedSerialCamera;

namespace {

// The settings' value items of the camera.
constexpr int kCompression = 0x00, kClock = 0x02, kAttached = 0x17, kField = 0x18, kBrightness = 0x23,
              kLcdPowerDown = 0x26, kDateFormat = 0x29, kBattery = 0x10;

class CameraDialogTest : public CameraSessionTest {
protected:
    void SetUp() override
    {
        CameraSessionTest::SetUp();
        // A fatal failure here makes gtest skip the test body but still run TearDown, which
        // therefore has to cope with answers being null.
        ASSERT_TRUE(res.loaded);
    }
    void TearDown() override
    {
        // The filter sits on the application, which outlives the test. Left in place, its
        // remaining script lines could answer the windows of the next test.
        if (answers) {
            qApp->removeEventFilter(answers);
            delete answers;
        }
        // These hooks are static and outlive the dialog that used them. Tests install lambdas that
        // capture their own local variables by reference, so a hook left set would refer to dead
        // variables.
        CShootingDlg::SetCameraPictureOpener({});
        CShootingDlg::SetCameraThumbnailMaker({});
        CShootingDlg::SetCameraSheetFinder({});
        CameraSessionTest::TearDown();
    }
    // Answers the next windows from these script lines.
    void Script(const QString& lines)
    {
        // A test may call Script more than once. The earlier filter goes first, so two scripts do
        // not compete for the same window, and the file is truncated and written anew under the
        // same name.
        if (answers) {
            qApp->removeEventFilter(answers);
            delete answers;
            answers = nullptr;
        }
        const QString path = dir.filePath("script.txt");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(lines.toUtf8());
        f.close();
        // The file is closed before its path is handed over, so all lines are on disk when the
        // script is read.
        answers = new zel::forms::ScriptedAnswers(path, dir.filePath("transcript.txt"), qApp);
        qApp->installEventFilter(answers);
    }
    // Runs the event loop until the condition holds (false after a minute of real time).
    template <class P>
    static bool PumpUntil(P done)
    {
        // The limit is measured in real time because this loop does not advance the virtual clock.
        // The condition is tested before any event is handled, so one that already holds returns
        // at once. Each round handles events for at most about 5 ms and then yields, which gives
        // the worker thread room to run.
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > 60000)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::yieldCurrentThread();
        }
        return true;
    }
    // Moves virtual time in steps of a tenth of a second, letting the windows' timers fire.
    void Advance(int64_t ms)
    {
        // The last step is cut to the rest: 250 ms become 100, 100 and 50. Handling events after
        // each step gives a one-second timer its turn at every second instead of meeting one large
        // jump.
        for (int64_t t = 0; t < ms; t += 100) {
            clock.advance(std::min<int64_t>(100, ms - t));
            QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
    }
    template <class F>
    decltype(auto) Camera(F&& f)
    {
        return On(1, std::forward<F>(f));
    }
    int32_t Value(int code)
    {
        return Camera([code](SimulatedSerialCamera& c) { return c.Value(code); });
    }
    // Adds a fault for the command or value item in code. By default it strikes once;
    // RefusedWriteKeepsTheEditsOpen passes -1 for times and ends the fault itself with
    // ClearFaults. The ms argument matters for delays.
    void Fault(SerialCameraFault::Kind kind, int code, int times = 1, int ms = 0)
    {
        Camera([&](SimulatedSerialCamera& c) {
            SerialCameraFault f;
            f.kind = kind;
            f.code = code;
            f.times = times;
            f.ms = ms;
            c.AddFault(f);
        });
    }
    // Expected messages are taken from the same string resources by id, so the tests do not repeat
    // their wording.
    std::string S(unsigned id) { return res.lib.LoadString(id); }

    ResourcesInstalled res;
    QTemporaryDir dir;
    zel::forms::ScriptedAnswers* answers = nullptr;
};

// ---------------------------------------------------------------- settings

CameraSettings Record(int compression, int hasLcd = 1, int hasCompression = 1)
{
    // The three power-down times differ, so items written to the wrong place show up in the
    // checks. They are also multiples of 30, which the sliders leave as they are: 300, 60 and 90
    // come back unchanged.
    CameraSettings r;
    r.id = "HOLIDAY";
    r.hasLcd = hasLcd;
    r.lcdBrightness = 5;
    r.lcdDateFormat = 1;
    r.attachedPowerDown = 300;
    r.fieldPowerDown = 60;
    r.lcdPowerDown = 90;
    r.hasCompression = hasCompression;
    r.compression = compression;
    return r;
}

// The cast gives null when the id is missing or belongs to another kind of control. The callers
// use the result unchecked, so the id must be that of a slider.
QSlider* Slider(CDialog& dlg, UINT id) { return qobject_cast<QSlider*>(dlg.GetDlgItem(id)); }

TEST_F(CameraDialogTest, CompressionPositionsAndWhatOkWrites)
{
    Plug(1, "WQ7C", 0);
    struct Case {
        int compression;
        int position;
        int written;
    };
    // For compression 1 to 4 the position is 5 minus the compression: 2 gives 3, 1 gives 4. Other
    // values, here 0 and 7, fall back to position 2, and since position 2 stands for compression
    // 3, that is what OK writes for them.
    const Case cases[] = {{2, 3, 2}, {3, 2, 3}, {0, 2, 3}, {1, 4, 1}, {4, 1, 4}, {7, 2, 3}};
    for (const Case& c : cases) {
        // A fresh recorder for each case keeps a box from one compression out of the checks of the
        // next. It is declared before the dialog and so outlives it.
        BoxRecorder boxes;
        CCameraSettingsDlg dlg;
        dlg.SetSettings(Record(c.compression));
        ASSERT_TRUE(dlg.Create(nullptr));
        QSlider* s = Slider(dlg, 1081);
        EXPECT_EQ(dlg.m_nCompressionPos, c.position) << c.compression;
        // The slider holds the position as far as its range 2..3 lets it.
        EXPECT_EQ(s->value(), std::clamp(c.position, 2, 3)) << c.compression;
        EXPECT_EQ(s->minimum(), 2);
        EXPECT_EQ(s->maximum(), 3);
        dlg.OnOK();
        // The streamed text is evaluated only when the expectation fails, so front() is not called
        // on an empty list.
        EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
        // Result 1 is OK and 2 is Cancel; a dialog that is still open has 0, as the refused write
        // shows.
        EXPECT_EQ(dlg.result(), 1);
        // An untouched slider writes back what the record held (1 and 4 too, which the
        // slider itself cannot show).
        EXPECT_EQ(Value(kCompression), c.written) << c.compression;
    }
    // The remaining items were the same in all six records, so one check after the loop is enough.
    EXPECT_EQ(Value(kBrightness), 5);
    EXPECT_EQ(Value(kDateFormat), 1);
    EXPECT_EQ(Value(kAttached), 300);
    EXPECT_EQ(Value(kField), 60);
    EXPECT_EQ(Value(kLcdPowerDown), 90);
    EXPECT_EQ(Camera([](SimulatedSerialCamera& c) { return c.Id(); }), "HOLIDAY");
    EXPECT_TRUE(Violations(1).empty()) << Violations(1).front();
}

TEST_F(CameraDialogTest, PowerDownSlidersSnapToStepsOfThirtySeconds)
{
    // No camera is plugged in here. The test stays within the dialog and leaves by Cancel, so no
    // setting has to be written.
    CCameraSettingsDlg dlg;
    dlg.SetSettings(Record(2));
    ASSERT_TRUE(dlg.Create(nullptr));
    EXPECT_EQ(dlg.GetDlgItemText(1060), "60");
    EXPECT_EQ(dlg.GetDlgItemText(1061), "300");
    EXPECT_EQ(dlg.GetDlgItemText(1062), "90");
    struct Case {
        UINT slider;
        UINT edit;
        int moved;
        int snapped;
    };
    // A value goes to the nearest multiple of 30, and a tie goes down: 107 / 30 is 3.57 and gives
    // 120, 100 / 30 is 3.33 and gives 90, and 105, exactly between 90 and 120, gives 90. A value
    // already on a step, such as 180, stays.
    const Case cases[] = {{1054, 1060, 100, 90}, {1054, 1060, 107, 120}, {1054, 1060, 105, 90},
                          {1055, 1061, 592, 600}, {1055, 1061, 44, 30},  {1056, 1062, 46, 60},
                          {1056, 1062, 180, 180}};
    for (const Case& c : cases) {
        Slider(dlg, c.slider)->setValue(c.moved);
        EXPECT_EQ(Slider(dlg, c.slider)->value(), c.snapped) << c.moved;
        EXPECT_EQ(dlg.GetDlgItemText(c.edit), std::to_string(c.snapped)) << c.moved;
    }
    // The members hold the last move of each slider in the table: 105 became 90 for field, 44
    // became 30 for attached, and 180 stayed for the LCD.
    EXPECT_EQ(dlg.m_nFieldPowerDown, 90);
    EXPECT_EQ(dlg.m_nAttachedPowerDown, 30);
    EXPECT_EQ(dlg.m_nLcdPowerDown, 180);
    // Defaults: compression slider 2, brightness 4, date format 2, 180 s everywhere.
    dlg.OnButton(1057);
    EXPECT_EQ(Slider(dlg, 1081)->value(), 2);
    EXPECT_EQ(Slider(dlg, 1058)->value(), 4);
    // The format code is kept as the item's data, so the check does not depend on the order of the
    // entries.
    EXPECT_EQ(qobject_cast<QComboBox*>(dlg.GetDlgItem(1021))->currentData().toInt(), 2);
    for (UINT id : {1054u, 1055u, 1056u})
        EXPECT_EQ(Slider(dlg, id)->value(), 180);
    for (UINT id : {1060u, 1061u, 1062u})
        EXPECT_EQ(dlg.GetDlgItemText(id), "180");
    dlg.OnCancel();
}

TEST_F(CameraDialogTest, ModelWithoutLcdDisablesItsControlsAndWritesNoLcdItem)
{
    Plug(1, "WQ8D", 0);
    BoxRecorder boxes;
    CCameraSettingsDlg dlg;
    dlg.SetSettings(Record(2, 0, 1));
    ASSERT_TRUE(dlg.Create(nullptr));
    for (UINT id : {1070u, 1071u, 1058u, 1072u, 1021u, 1073u, 1062u, 1074u, 1056u})
        EXPECT_FALSE(dlg.GetDlgItem(id)->isEnabled()) << id;
    for (UINT id : {1012u, 1054u, 1055u, 1060u, 1061u, 1081u, 1108u, 1053u, 1057u})
        EXPECT_TRUE(dlg.GetDlgItem(id)->isEnabled()) << id;
    // Log hands over the exchanges gathered so far and starts afresh. Throwing them away here
    // leaves only those of OnOK in the next reading.
    Log(1);
    dlg.OnOK();
    EXPECT_TRUE(boxes.boxes.empty());
    const auto log = Log(1);
    for (int code : {kBrightness, kDateFormat, kLcdPowerDown})
        EXPECT_EQ(Count(log, "Set", code), 0) << code;
    // This write shows that OK did reach the camera; without it the zero counts above would also
    // hold if nothing had been sent at all.
    EXPECT_EQ(Count(log, "Set", kField), 1);
    EXPECT_EQ(Value(kCompression), 2);

    // A model without compression: its controls are off.
    CCameraSettingsDlg plain;
    plain.SetSettings(Record(2, 1, 0));
    ASSERT_TRUE(plain.Create(nullptr));
    for (UINT id : {1108u, 1109u, 1110u, 1081u})
        EXPECT_FALSE(plain.GetDlgItem(id)->isEnabled()) << id;
    plain.OnCancel();
}

TEST_F(CameraDialogTest, RefusedWriteKeepsTheEditsOpen)
{
    Plug(1, "WQ7C", 0);
    BoxRecorder boxes;
    CCameraSettingsDlg dlg;
    dlg.SetSettings(Record(2));
    dlg.SetCameraTime(700000000);
    ASSERT_TRUE(dlg.Create(nullptr));
    qobject_cast<QLineEdit*>(dlg.GetDlgItem(1012))->setText("TRIP");
    Slider(dlg, 1054)->setValue(150);
    // The refusal hits one item in the middle of the settings and lasts until ClearFaults, so a
    // repeated attempt at this item would be refused as well.
    Fault(SerialCameraFault::Kind::Dc1, kAttached, -1);
    dlg.OnOK();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), 0);
    EXPECT_EQ(dlg.GetDlgItemText(1012), "TRIP");
    EXPECT_EQ(dlg.GetDlgItemText(1060), "150");
    // Timer 1107 belongs to the open dialog: it must survive the refused OK and be gone after the
    // accepted one.
    EXPECT_TRUE(dlg.HasTimer(1107));
    // Again, now accepted.
    Camera([](SimulatedSerialCamera& c) { c.ClearFaults(); });
    dlg.OnOK();
    // Still one box, the one from the first attempt: the accepted OK adds none.
    EXPECT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(dlg.result(), 1);
    EXPECT_FALSE(dlg.HasTimer(1107));
    EXPECT_EQ(Value(kField), 150);
    EXPECT_EQ(Camera([](SimulatedSerialCamera& c) { return c.Id(); }), "TRIP");
}

TEST_F(CameraDialogTest, NoDateFormatKeepsThePreviousValueAndTheIdHoldsThirtyOneCharacters)
{
    Plug(1, "WQ7C", 0);
    BoxRecorder boxes;
    CCameraSettingsDlg dlg;
    CameraSettings r = Record(2);
    r.lcdDateFormat = 3;
    dlg.SetSettings(r);
    ASSERT_TRUE(dlg.Create(nullptr));
    auto* combo = qobject_cast<QComboBox*>(dlg.GetDlgItem(1021));
    EXPECT_EQ(combo->currentData().toInt(), 3);
    // With no entry selected there is no item data to write, so OK has to fall back on the 3 that
    // came with the record.
    combo->setCurrentIndex(-1);
    auto* id = qobject_cast<QLineEdit*>(dlg.GetDlgItem(1012));
    // The edit cuts the text as it is set: of 40 characters 31 stay, and the camera must receive
    // exactly those that are visible.
    id->setText(QString(40, 'K'));
    EXPECT_EQ(id->text().size(), 31);
    dlg.OnOK();
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(Value(kDateFormat), 3);
    EXPECT_EQ(Camera([](SimulatedSerialCamera& c) { return c.Id(); }), std::string(31, 'K'));
    // A record whose format has no item opens without a selection.
    CCameraSettingsDlg other;
    r.lcdDateFormat = 9;
    other.SetSettings(r);
    ASSERT_TRUE(other.Create(nullptr));
    EXPECT_EQ(qobject_cast<QComboBox*>(other.GetDlgItem(1021))->currentIndex(), -1);
    other.OnCancel();
}

TEST_F(CameraDialogTest, TheClockTicksOnTheWindowTimer)
{
    CCameraSettingsDlg dlg;
    dlg.SetSettings(Record(2));
    // 2026-03-01 12:00:50 local time (the tests run in UTC).
    dlg.SetCameraTime(1772366450);
    ASSERT_TRUE(dlg.Create(nullptr));
    const std::string first = dlg.GetDlgItemText(1042);
    EXPECT_NE(first.find("12:00"), std::string::npos) << first;
    // Nine seconds lead from 12:00:50 to 12:00:59. The label shows no seconds, so m_clock moves
    // while the text stays; the tenth second makes it 12:01:00 and changes the text.
    Advance(9000);
    EXPECT_EQ(dlg.m_clock, 1772366459);
    EXPECT_EQ(dlg.GetDlgItemText(1042), first);
    Advance(1000);
    EXPECT_EQ(dlg.m_clock, 1772366460);
    EXPECT_NE(dlg.GetDlgItemText(1042).find("12:01"), std::string::npos) << dlg.GetDlgItemText(1042);
    dlg.OnCancel();
    EXPECT_EQ(dlg.m_nTimer, 0u);
    // With the timer gone, three more seconds must leave m_clock where Cancel found it.
    Advance(3000);
    EXPECT_EQ(dlg.m_clock, 1772366460);

    // A clock the camera does not know shows nothing and stays so.
    CCameraSettingsDlg unknown;
    // The value -1 marks an unknown time. The dialog keeps 0 for it, and the two seconds that
    // follow must not count up from there.
    unknown.SetCameraTime(-1);
    ASSERT_TRUE(unknown.Create(nullptr));
    Advance(2000);
    EXPECT_EQ(unknown.m_clock, 0);
    EXPECT_EQ(unknown.GetDlgItemText(1042), "");
    unknown.OnCancel();
}

TEST_F(CameraDialogTest, SetClockAsksThenSetsTheCameraToLocalTime)
{
    Plug(1, "WQ7C", 0);
    // The whole part is the day and the fraction the time of day: 0.75 of 24 hours is 18:00.
    clock.setNow(46082.75);  // 2026-03-01 18:00 local time
    Camera([](SimulatedSerialCamera& c) { c.SetValue(0x02, 1000); });
    CCameraSettingsDlg dlg;
    dlg.SetSettings(Record(2));
    dlg.SetCameraTime(1000);
    ASSERT_TRUE(dlg.Create(nullptr));
    {
        // Answers the question with No. The inner block ends this recorder before the one that
        // answers Yes begins. The empty log then shows that a No leads to no exchange with the
        // camera.
        BoxRecorder no(IDNO);
        Log(1);
        dlg.OnButton(1053);
        ASSERT_EQ(no.boxes.size(), 1u);
        EXPECT_EQ(no.boxes[0].text, S(0x132));
        EXPECT_TRUE(Log(1).empty());
        EXPECT_EQ(Value(kClock), 1000);
    }
    BoxRecorder yes(IDYES);
    dlg.OnButton(1053);
    ASSERT_EQ(yes.boxes.size(), 1u);
    const long now = GetCameraTimeNow();
    // The five seconds leave room for time that passes between the write and this comparison.
    EXPECT_NEAR(Value(kClock), now, 5);
    // Both sides are whole seconds, so a tolerance of 0.5 demands equality once the camera's value
    // has been converted.
    EXPECT_NEAR(static_cast<double>(dlg.m_clock), static_cast<double>(CameraTimeToTime(Value(kClock))), 0.5);
    Advance(1000);
    // The text is matched up to the first digit of the minutes, so anything from 18:00 to 18:09
    // passes and a few seconds more or less do not matter.
    EXPECT_NE(dlg.GetDlgItemText(1042).find("18:0"), std::string::npos) << dlg.GetDlgItemText(1042);
    // The camera gone: the box, the dialog as it was.
    lines.at(1)->Unplug();
    const time_t before = dlg.m_clock;
    dlg.OnButton(1053);
    // One box came from the successful setting; this attempt adds the question and then the
    // failure message.
    EXPECT_EQ(yes.boxes.size(), 3u);
    EXPECT_EQ(dlg.m_clock, before);
    dlg.OnCancel();
}

TEST_F(CameraDialogTest, TheSettingsCommandReadsTheCameraAndOkWritesItBack)
{
    Plug(1, "WQ7C", 0);
    Camera([](SimulatedSerialCamera& c) {
        c.SetValue(kCompression, 0);
        c.SetValue(kField, 120);
    });
    CQLApp app;
    BoxRecorder boxes;
    // The script must be in place before the command, which does not return until the dialog has
    // been closed. It saves a picture of the dialog and then presses button 1, OK.
    Script("CCameraSettingsDlg grab:" + dir.filePath("settings.png") + " click:1\n");
    app.OnCameraSettings();
    EXPECT_TRUE(boxes.boxes.empty());
    // Compression 0 opened at position 2, so OK wrote compression 3; the rest went back as read.
    EXPECT_EQ(Value(kCompression), 3);
    EXPECT_EQ(Value(kField), 120);
    EXPECT_FALSE(PortOpen()) << "every session is closed";
    EXPECT_TRUE(QFile::exists(dir.filePath("settings.png")));
    // The temporary directory vanishes with the test, so the picture is copied out on request.
    // QFile::copy does not overwrite: a file of that name already there stays as it was.
    if (const char* keep = std::getenv("LUMBRA_DIALOG_SHOTS"))
        QFile::copy(dir.filePath("settings.png"), QString(keep) + "/camera-settings.png");
}

// ---------------------------------------------------------------- shooting

class ShootingDlgTest : public CameraDialogTest {
protected:
    // The default time-out (a day) never runs out while a test runs, however slowly.
    void Open(int32_t timeout = 86400, int32_t remaining = 10, int32_t memory = 4)
    {
        // Entry 1 selects the item in combo 1021, entry 2 the flash in combo 1022, and entry 3 is
        // macro, where 2 means normal focus. Then come the time-out, the free places and the
        // memory state. Opening again replaces the earlier dialog, which must have been ended with
        // EndAndJoin before.
        const int32_t state[7] = {4, 1, 0, 2, timeout, remaining, memory};
        dlg = std::make_unique<CShootingDlg>();
        dlg->SetCameraState(nullptr, state);
        ASSERT_TRUE(dlg->Create(nullptr));
    }
    void TearDown() override
    {
        // A test that stops at a failed assertion can leave the dialog open with its worker
        // running. Cancelling and waiting lets the worker finish before the dialog is destroyed,
        // and the dialog goes before the base class takes the camera session down.
        if (dlg && dlg->isVisible()) {
            dlg->OnCancel();
            PumpUntil([&] { return !dlg->isVisible(); });
        }
        dlg.reset();
        CameraDialogTest::TearDown();
    }
    QCheckBox* Check(UINT id) { return qobject_cast<QCheckBox*>(dlg->GetDlgItem(id)); }
    void PreviewOn()
    {
        // Setting the box from code does not emit clicked, so the handler is called by hand
        // afterwards, in the order a real click would have: first the state, then the handler,
        // which can read it.
        Check(1029)->setChecked(true);
        dlg->OnPreview();
    }
    bool FrameShown()
    {
        // Returns at once if an image is already shown. To wait for a newer frame, a test keeps
        // the old pointer and waits for it to change.
        return PumpUntil([&] { return dlg->m_pPreviewImage != nullptr; });
    }
    void EndAndJoin()
    {
        // OnCancel may return while the worker is still busy, so the dialog disappears only later,
        // from the event loop. Once it is hidden the worker must have ended too.
        dlg->OnCancel();
        ASSERT_TRUE(PumpUntil([&] { return !dlg->isVisible(); }));
        EXPECT_EQ(dlg->result(), 2);
        EXPECT_FALSE(dlg->WorkerAlive());
    }

    std::unique_ptr<CShootingDlg> dlg;
};

TEST_F(ShootingDlgTest, OpensWithTheCameraStateAndFramesAppear)
{
    Plug(1, "WQ7C", 2);
    BoxRecorder boxes;
    Open();
    EXPECT_EQ(qobject_cast<QComboBox*>(dlg->GetDlgItem(1021))->currentData().toInt(), 1);
    EXPECT_EQ(qobject_cast<QComboBox*>(dlg->GetDlgItem(1022))->currentData().toInt(), 0);
    EXPECT_FALSE(Check(1025)->isChecked());  // macro 2 is normal focus
    EXPECT_FALSE(Check(1029)->isChecked());
    EXPECT_TRUE(dlg->GetDlgItem(1027)->isEnabled());
    PreviewOn();
    // Both timers run with the preview. Timer 1108 is the one for the time-out: on mains power it
    // is absent while 1106 still runs.
    EXPECT_TRUE(dlg->HasTimer(1106));
    EXPECT_TRUE(dlg->HasTimer(1108));
    ASSERT_TRUE(FrameShown());
    CQLImage* first = dlg->m_pPreviewImage;
    ASSERT_TRUE(PumpUntil([&] { return dlg->m_pPreviewImage != first; })) << "frames keep coming";
    dlg->grab().save(dir.filePath("shooting.png"));
    if (const char* keep = std::getenv("LUMBRA_DIALOG_SHOTS"))
        dlg->grab().save(QString(keep) + "/shooting.png");
    // A setting while the preview runs: the worker parks, the flash goes to the camera, the
    // preview goes on.
    auto* flash = qobject_cast<QComboBox*>(dlg->GetDlgItem(1022));
    flash->setCurrentIndex(flash->findData(2));
    dlg->OnSelchangeFlash();
    EXPECT_EQ(Value(0x07), 2);
    Check(1025)->setChecked(true);
    dlg->OnMacro();
    EXPECT_EQ(Value(0x21), 1);
    CQLImage* later = dlg->m_pPreviewImage;
    ASSERT_TRUE(PumpUntil([&] { return dlg->m_pPreviewImage != later; }));
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
    // Switched off: the placeholder at once, the worker ends.
    Check(1029)->setChecked(false);
    dlg->OnPreview();
    EXPECT_EQ(dlg->m_pPreviewImage, nullptr);
    EXPECT_FALSE(dlg->HasTimer(1106));
    EXPECT_FALSE(dlg->HasTimer(1108));
    // The display is cleared at once, but the worker may still be in a command and ends in its own
    // time.
    ASSERT_TRUE(PumpUntil([&] { return !dlg->WorkerAlive(); }));
    EndAndJoin();
    EXPECT_GT(Count(Log(1), "Execute", 0x05), 0);
    EXPECT_TRUE(Violations(1).empty()) << Violations(1).front();
}

// The camera's live preview is far smaller than its area: it is scaled up to fill the area
// (two pixels inside its edge) in one direction, its shape kept.
TEST_F(ShootingDlgTest, TheLivePreviewIsScaledToItsAreaKeepingItsShape)
{
    Plug(1, "WQ7C", 2);
    BoxRecorder boxes;
    Open();
    PreviewOn();
    ASSERT_TRUE(FrameShown());
    QWidget* area = dlg->GetDlgItem(1012);
    ASSERT_NE(area, nullptr);
    int pw = 0, ph = 0;
    dlg->m_pPreviewImage->GetSize(&pw, &ph);
    ASSERT_GT(pw, 0);
    ASSERT_LT(pw, area->width() / 2) << "a preview smaller than its area";
    const QImage shot = area->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb face = area->palette().color(QPalette::Button).rgb();
    // Grows to the smallest rectangle around all pixels that differ from the button colour. The
    // outer two pixels are left out so that the edge does not count as picture.
    QRect drawn;
    for (int y = 2; y < shot.height() - 2; ++y)
        for (int x = 2; x < shot.width() - 2; ++x)
            if (shot.pixel(x, y) != face)
                drawn |= QRect(x, y, 1, 1);
    ASSERT_FALSE(drawn.isEmpty());
    const QSize inner = area->size() - QSize(4, 4);
    // Keeping the shape fills one direction only. A preview of 80 x 60 in an inner area of 300 x
    // 200 would be scaled by 3.33, the smaller factor, to about 267 x 200: full height, free space
    // at the sides. Two pixels are allowed for rounding.
    EXPECT_TRUE(drawn.width() >= inner.width() - 2 || drawn.height() >= inner.height() - 2)
        << "drawn " << drawn.width() << " x " << drawn.height() << " in " << inner.width() << " x " << inner.height();
    EXPECT_NEAR(double(drawn.width()) / drawn.height(), double(pw) / ph, 0.05) << "its shape kept";
    EXPECT_TRUE(std::abs(drawn.center().x() - area->width() / 2) <= 2) << "centred";
    Check(1029)->setChecked(false);
    dlg->OnPreview();
    EndAndJoin();
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(ShootingDlgTest, FirstWorkerFailureIsSilentTheSecondStopsThePreview)
{
    Plug(1, "WQ7C", 2);
    BoxRecorder boxes;
    Open();
    PreviewOn();
    ASSERT_TRUE(FrameShown());
    Log(1);
    // The camera leaves the line in the middle of a preview command.
    Fault(SerialCameraFault::Kind::Disconnect, 0x05);
    std::vector<SerialExchange> log;
    // Each call to Log empties it, so the exchanges are collected in a list of their own;
    // otherwise one read in an earlier round would be lost to the test.
    auto refused = [&] {
        for (const auto& e : Log(1))
            log.push_back(e);
        for (const auto& e : log)
            if (e.op == "Execute" && e.code == 0x05 && e.answer != "ACK")
                return true;
        return false;
    };
    ASSERT_TRUE(PumpUntil(refused));
    // Taken only after the failed command has been seen, so that frames shown before the failure
    // do not pass for a restart.
    CQLImage* before = dlg->m_pPreviewImage;
    ASSERT_TRUE(PumpUntil([&] { return dlg->m_pPreviewImage != before; })) << "the worker started again";
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(Check(1029)->isChecked());

    log.clear();
    Fault(SerialCameraFault::Kind::Disconnect, 0x05);
    // Waits for both effects, as the check mark and the message box need not change in the same
    // round of the event loop.
    ASSERT_TRUE(PumpUntil([&] { return !Check(1029)->isChecked() && !boxes.boxes.empty(); }));
    EXPECT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(dlg->m_pPreviewImage, nullptr);
    EXPECT_FALSE(dlg->HasTimer(1106));
    ASSERT_TRUE(PumpUntil([&] { return !dlg->WorkerAlive(); }));
    // The place where the worker leaves a frame is static. A frame still lying there would outlast
    // this preview and could be taken for one of the next.
    EXPECT_EQ(CShootingDlg::s_pPreviewFrame.load(), nullptr);
    EndAndJoin();
}

TEST_F(ShootingDlgTest, TimeOutStopsThePreviewWithTheNotice)
{
    Plug(1, "WQ7C", 2);
    BoxRecorder boxes;
    // With a time-out of 0 the preview runs out without the virtual clock having to be moved.
    Open(0);
    PreviewOn();
    ASSERT_TRUE(PumpUntil([&] { return !Check(1029)->isChecked(); }));
    // The notice is a child window of the dialog and not a message box. It does not hold up the
    // caller, and the box recorder stays empty.
    CTimedMessageDlg* notice = dlg->findChild<CTimedMessageDlg*>("CTimedMessageDlg");
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->GetDlgItemText(1068), S(412));
    EXPECT_EQ(notice->windowTitle().toStdString(), S(57344));
    notice->grab().save(dir.filePath("notice.png"));
    if (const char* keep = std::getenv("LUMBRA_DIALOG_SHOTS"))
        notice->grab().save(QString(keep) + "/notice.png");
    EXPECT_FALSE(dlg->HasTimer(1106));
    EXPECT_FALSE(dlg->HasTimer(1108));
    EXPECT_TRUE(boxes.boxes.empty());
    // The notice closes itself after ten seconds.
    QPointer<CTimedMessageDlg> watch(notice);
    Advance(10000);
    ASSERT_TRUE(PumpUntil([&] { return !watch || !watch->isVisible(); }));
    EndAndJoin();

    // On mains power (battery status 0) no time-out runs.
    Camera([](SimulatedSerialCamera& c) { c.SetValue(kBattery, 0); });
    Open(0);
    PreviewOn();
    EXPECT_TRUE(dlg->HasTimer(1106));
    EXPECT_FALSE(dlg->HasTimer(1108));
    ASSERT_TRUE(FrameShown());
    EndAndJoin();
}

TEST_F(ShootingDlgTest, CancelledSelfTimerTakesAndShowsNothing)
{
    Plug(1, "WQ7C", 2);
    BoxRecorder boxes;
    int opened = 0;
    CShootingDlg::SetCameraPictureOpener([&](int, int) { ++opened; });
    Open();
    Log(1);
    Check(1024)->setChecked(true);
    // Set up before the picture is taken, because OnTakePicture returns only after the progress
    // window of the self-timer has been answered, here with Cancel.
    Script("CProgressDlg click:2\n");
    dlg->OnTakePicture();
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
    EXPECT_FALSE(Check(1024)->isChecked());
    const auto log = Log(1);
    EXPECT_EQ(Count(log, "Execute", 0x02), 0);
    EXPECT_EQ(Camera([](SimulatedSerialCamera& c) { return c.PictureCount(); }), 3u);  // preview slot + 2
    // The light went off again.
    ASSERT_GT(Count(log, "Set", 0x1E), 0);
    EXPECT_EQ(Value(0x1E), 0);
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(dlg->m_nState.load(), 1) << "the camera was given back";
    EndAndJoin();
}

TEST_F(ShootingDlgTest, TheLastFreePlaceShowsNoRoomAndDisablesTheButton)
{
    // With 199 pictures stored, the next one takes the last of 200 places. The count of 201 below
    // includes the preview slot.
    Plug(1, "WQ7C", 199);
    BoxRecorder boxes;
    Open(86400, 1, 4);
    EXPECT_TRUE(dlg->GetDlgItem(1027)->isEnabled());
    dlg->OnTakePicture();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, S(616));
    EXPECT_FALSE(dlg->GetDlgItem(1027)->isEnabled());
    EXPECT_EQ(dlg->m_nRemaining, 0);
    EXPECT_EQ(Camera([](SimulatedSerialCamera& c) { return c.PictureCount(); }), 201u);
    EndAndJoin();

    // The memory states: protected and missing memory say so when the dialog opens.
    struct Case {
        int memory;
        bool enabled;
        unsigned message;
    };
    // Message 0 stands for no box. Five places are free in every case, so it is the memory state
    // alone that decides whether the button is enabled.
    for (const Case& c : {Case{2, true, 0}, Case{4, true, 0}, Case{3, false, 617}, Case{5, false, 617},
                          Case{1, false, 618}, Case{0, false, 618}}) {
        // The recorder must exist before Open, as the message appears while the dialog is being
        // created.
        BoxRecorder shown;
        Open(86400, 5, c.memory);
        EXPECT_EQ(dlg->GetDlgItem(1027)->isEnabled(), c.enabled) << c.memory;
        if (c.message) {
            ASSERT_EQ(shown.boxes.size(), 1u) << c.memory;
            EXPECT_EQ(shown.boxes[0].text, S(c.message));
        } else {
            EXPECT_TRUE(shown.boxes.empty()) << c.memory;
        }
        EndAndJoin();
    }
}

TEST_F(ShootingDlgTest, ClosingWhileTheWorkerIsInsideACommandEndsNormally)
{
    Plug(1, "WQ7C", 2);
    BoxRecorder boxes;
    Open();
    PreviewOn();
    ASSERT_TRUE(FrameShown());
    // The next preview is answered late: the worker is inside it when the dialog closes.
    Log(1);
    Fault(SerialCameraFault::Kind::Delay, 0x05, 1, 1500);
    // Log starts afresh at each reading, so this waits for a preview command that began after the
    // line above it, not for one of the earlier frames.
    ASSERT_TRUE(PumpUntil([&] { return Count(Log(1), "Execute", 0x05) > 0; }));
    // State 1 means that the camera is free, so any other value shows that the worker still holds
    // it.
    EXPECT_NE(dlg->m_nState.load(), 1);
    dlg->close();
    EXPECT_TRUE(dlg->isVisible()) << "the close waits for the worker";
    ASSERT_TRUE(PumpUntil([&] { return !dlg->isVisible(); }));
    EXPECT_EQ(dlg->result(), 2);
    EXPECT_FALSE(dlg->WorkerAlive());
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
    EXPECT_FALSE(PortOpen());
}

TEST_F(ShootingDlgTest, ActionOneOpensTheNewPictureAndPreviewZeroStopsThePreview)
{
    Plug(1, "WQ7C", 2);
    CQLApp app;
    app.m_settings.action = 1;
    app.m_settings.preview = 0;
    BoxRecorder boxes;
    std::vector<std::pair<int, int>> opened;
    CShootingDlg::SetCameraPictureOpener([&](int n, int visible) { opened.emplace_back(n, visible); });
    Open();
    PreviewOn();
    ASSERT_TRUE(FrameShown());
    dlg->OnTakePicture();
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
    // Two pictures were stored, so the new one is number 3.
    EXPECT_EQ(opened, (std::vector<std::pair<int, int>>{{3, 1}}));
    EXPECT_FALSE(Check(1029)->isChecked());
    EXPECT_EQ(dlg->m_pPreviewImage, nullptr);
    // Of 200 places three are now taken: the two from the start and the new picture.
    EXPECT_EQ(dlg->m_nRemaining, 200 - 3);
    // The first worker has to be gone before the preview is switched on again below.
    ASSERT_TRUE(PumpUntil([&] { return !dlg->WorkerAlive(); }));

    // PREVIEW 1 keeps the preview running; ACTION 0 opens nothing.
    app.m_settings.action = 0;
    app.m_settings.preview = 1;
    PreviewOn();
    ASSERT_TRUE(FrameShown());
    dlg->OnTakePicture();
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
    EXPECT_TRUE(Check(1029)->isChecked());
    CQLImage* shown = dlg->m_pPreviewImage;
    // The pointer must be new and not null: a preview that stopped would change it as well, but to
    // null.
    ASSERT_TRUE(PumpUntil([&] { return dlg->m_pPreviewImage != shown && dlg->m_pPreviewImage; }));
    // Two pictures from the start, two taken here and the preview slot make five.
    EXPECT_EQ(Camera([](SimulatedSerialCamera& c) { return c.PictureCount(); }), 5u);
    EndAndJoin();
}

TEST_F(ShootingDlgTest, DamagedFrameGivesTheImageBoxAndStopsThePreview)
{
    Plug(1, "WQ7C", 2);
    BoxRecorder boxes;
    Open();
    // A frame whose bytes are no picture reaches the dialog as the camera sent it.
    const char junk[] = "\xFF\xD8\xFF\xE0 not a picture";
    // The size counts the text's closing zero byte, and the copy below uses the same size, so it
    // fills the buffer exactly.
    auto* damaged = new CMemoryFile(long(sizeof junk));
    damaged->Open(CComFile::modeReadWrite);
    std::memcpy(damaged->GetBuffer(), junk, sizeof junk);
    Check(1029)->setChecked(true);
    // The flag is set directly instead of through OnPreview, which would start a worker whose own
    // frames could replace the damaged one. The test then does the worker's part itself: it puts
    // the frame in the shared place and has the dialog show it. The frame is not deleted here.
    dlg->m_bPreview = 1;
    CShootingDlg::s_pPreviewFrame = damaged;
    dlg->ShowPreviewFrame();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_FALSE(Check(1029)->isChecked());
    EXPECT_EQ(dlg->m_pPreviewImage, nullptr);
    // Lumbra goes on: the preview starts again and shows frames.
    PreviewOn();
    ASSERT_TRUE(FrameShown());
    EndAndJoin();
}

TEST_F(ShootingDlgTest, TheShootingCommandReadsTheCameraStateFirst)
{
    Plug(1, "WQ7C", 2);
    Camera([](SimulatedSerialCamera& c) {
        // Values that differ from those Open uses, set on the camera itself because the command
        // reads its state from there.
        c.SetValue(0x07, 3);
        c.SetValue(0x21, 1);
    });
    CQLApp app;
    BoxRecorder boxes;
    // Button 2 closes the dialog with Cancel once its picture has been saved, which lets
    // OnShooting return.
    Script("CShootingDlg grab:" + dir.filePath("command.png") + " click:2\n");
    app.OnShooting();
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
    EXPECT_TRUE(QFile::exists(dir.filePath("command.png")));
    EXPECT_FALSE(PortOpen());

    // Cancelled while the state is read: no dialog, no box.
    Script("CProgressDlg click:2\n");
    app.OnShooting();
    EXPECT_TRUE(boxes.boxes.empty());
    // The camera missing: its box, no dialog.
    lines.at(1)->Unplug();
    app.OnShooting();
    // The recorder has served all three calls, so this single box is the one for the missing
    // camera.
    EXPECT_EQ(boxes.boxes.size(), 1u);
}

}  // namespace
