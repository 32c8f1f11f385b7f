// The model, frame, limit and speed tables, the camera clock in two time zones, the
// stopwatch across a tick wrap and the camera error.
#include <gtest/gtest.h>

#include <chrono>

#include <cstdlib>
#include <ctime>
#include <string>

#include "Camera/CCamException.h"
#include "Camera/CTickTimer.h"
#include "Camera/CameraModel.h"
#include "Camera/CameraTime.h"
#include "automation/ManualClock.h"

namespace {

TEST(CameraModelTable, FlagsFramesAndLimits)
{
    // Columns: model, LCD flag, compression flag, frame size in mode 1, then the size shared by
    // modes 2 and 3. Model 0 expects zeros to be written, not its outputs left alone.
    struct Row {
        int model, lcd, compression;
        long w1, h1, w2, h2;
    } rows[] = {{0, 0, 0, 0, 0, 0, 0},          {1, 0, 0, 320, 240, 640, 480},    {2, 1, 0, 320, 240, 640, 480},
                {3, 1, 0, 512, 384, 1024, 768}, {4, 1, 1, 320, 240, 640, 480},    {5, 0, 1, 320, 240, 640, 480},
                {6, 1, 1, 640, 480, 1024, 768}, {7, 1, 1, 640, 480, 1024, 768},   {8, 1, 1, 640, 512, 1280, 1024}};
    for (const Row& r : rows) {
        EXPECT_EQ(ModelHasLcdBrightness(r.model), r.lcd) << r.model;
        EXPECT_EQ(ModelHasCompression(r.model), r.compression) << r.model;
        // Starting at -1 makes model 0's expected 0 x 0 proof of a write.
        long w = -1, h = -1;
        GetModelFrameSize(r.model, 1, &w, &h);
        EXPECT_EQ(w, r.w1);
        EXPECT_EQ(h, r.h1);
        for (int mode : {2, 3}) {
            GetModelFrameSize(r.model, mode, &w, &h);
            EXPECT_EQ(w, r.w2) << r.model << " mode " << mode;
            EXPECT_EQ(h, r.h2);
        }
        // Mode 4 must leave both outputs as they were, so they get a value no row contains.
        w = h = -7;
        GetModelFrameSize(r.model, 4, &w, &h);
        EXPECT_EQ(w, -7);
        EXPECT_EQ(h, -7);
    }

    // The result is the smaller of a cap and the free memory: model 7 in mode 3 gives 589824 with
    // ample memory but 100000 when only that is free. Mode 9 has no cap of its own, so the
    // incoming 777 serves as one, and 500 free bytes still lower it to 500.
    struct Limit {
        int model, mode;
        long freeMemory, before, expected;
    } limits[] = {
        {7, 3, 10000000, 0, 589824}, {7, 3, 100000, 0, 100000},  {8, 3, 10000000, 0, 952 * 1024},
        {1, 1, 10000000, 0, 20480},  {1, 3, 10000000, 0, 0},     {6, 1, 12345, 0, 12345},
        {6, 3, 999, 0, 999},         {2, 9, 10000000, 777, 777}, {2, 9, 500, 777, 500},
    };
    for (const Limit& l : limits) {
        long limit = l.before;
        GetModelSizeLimit(l.model, l.mode, l.freeMemory, &limit);
        EXPECT_EQ(limit, l.expected) << l.model << " mode " << l.mode;
    }
}

TEST(CameraModelTable, TypeCodesAndMaker)
{
    EXPECT_EQ(LookupCameraModel("WQ7C"), 4);
    EXPECT_EQ(LookupCameraModel("YMKB"), 8);
    // Text after the four-character code is ignored. The space belongs to the code, so the bare
    // "WQ1" below finds nothing and gives 0.
    EXPECT_EQ(LookupCameraModel("WQ1 and more"), 1);
    EXPECT_EQ(LookupCameraModel("WQ1"), 0);
    EXPECT_EQ(LookupCameraModel(""), 0);
    EXPECT_EQ(LookupCameraModel("    "), 0);
    EXPECT_TRUE(IsSupportedMaker("DIGITAL KORVATH CO"));
    EXPECT_FALSE(IsSupportedMaker("digital korvath co"));
    EXPECT_FALSE(IsSupportedMaker(""));
}

TEST(CameraSpeedTable, SettingsBaudCodesAndCameraCodes)
{
    // Indexed by the speed setting; 0 and 7 lie outside the usable range and give 0.
    const int baud[] = {0, 13, 15, 17, 19, 20, 22, 0};
    for (int speed = 0; speed <= 7; ++speed)
        EXPECT_EQ(BaudFromSpeedSetting(speed), baud[speed]) << speed;
    // The call also rewrites its argument: 16 becomes 15 with camera code 2, while 18, 21 and 0
    // fall back to 13 with camera code 1.
    struct Case {
        int baud, normalised, camera;
    } cases[] = {{13, 13, 1}, {15, 15, 2}, {16, 15, 2}, {17, 17, 3}, {18, 13, 1},
                 {19, 19, 4}, {20, 20, 5}, {21, 13, 1}, {22, 22, 6}, {0, 13, 1}};
    for (const Case& c : cases) {
        int code = c.baud;
        EXPECT_EQ(CameraSpeedCode(&code), c.camera) << c.baud;
        EXPECT_EQ(code, c.normalised) << c.baud;
    }
}

// Switches the process-wide time zone for one scope and puts the old one back. tzset must follow
// each change so that the C library's local-time functions see it.
class TimeZone {
public:
    explicit TimeZone(const char* tz)
    {
        // The old value is copied before setenv, which may invalidate the pointer getenv returned.
        if (const char* old = std::getenv("TZ"))
            m_old = old, m_had = true;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~TimeZone()
    {
        if (m_had)
            ::setenv("TZ", m_old.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::string m_old;
    // Tells a TZ that was unset from one set to an empty string, so each is restored as it was.
    bool m_had = false;
};

TEST(CameraClock, RoundTripInTwoTimeZones)
{
    for (const char* tz : {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3"}) {
        TimeZone zone(tz);
        // Summer and winter local noon-ish dates on the manual clock (days since 1899-12-30).
        for (double date : {46204.5240740741 /* 2026-07-01 12:34:40 */, 46023.25 /* 2026-01-01 06:00 */}) {
            zel::ManualClock clock(date);
            zel::Clock::Scoped use(clock);
            const long camera = GetCameraTimeNow();
            std::tm parts{};
            // The camera value holds wall-clock time counted as if it were UTC, so gmtime_r
            // recovers the local fields unshifted and mktime then applies the zone: 12:34:40 in
            // the summer case becomes 10:34:40 UTC under CEST.
            const time_t asUtc = camera;
            gmtime_r(&asUtc, &parts);
            // gmtime_r leaves this at 0, which would put the CEST date an hour off; -1 lets mktime
            // decide.
            parts.tm_isdst = -1;
            EXPECT_EQ(CameraTimeToTime(camera), mktime(&parts)) << tz;
            // The camera value is local wall-clock seconds: whole days from 1970 plus the time.
            EXPECT_EQ(camera % 86400, static_cast<long>((date - static_cast<long>(date)) * 86400 + 0.5) % 86400);
        }
        // On the system clock the round trip gives the current C time to the second. The bounds
        // are read from the same precise clock: time() follows a coarse clock that can still name
        // the previous second for a tick after the precise one has moved on.
        const auto preciseSeconds = [] {
            return static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                           std::chrono::system_clock::now().time_since_epoch())
                                           .count());
        };
        // The manual clocks went out of scope with the loop above, so this part reads real time.
        const time_t before = preciseSeconds();
        const time_t back = CameraTimeToTime(GetCameraTimeNow());
        const time_t after = preciseSeconds();
        EXPECT_GE(back, before - 1) << tz;
        EXPECT_LE(back, after) << tz;
        // Local midnight at the start of 1970-01-02.
        std::tm midnight{};
        midnight.tm_year = 70;
        midnight.tm_mday = 2;
        midnight.tm_isdst = -1;
        // In the CET zone this midnight is 82800, an hour before the camera's 86400.
        EXPECT_EQ(CameraTimeToTime(86400), mktime(&midnight)) << tz;
        EXPECT_EQ(CameraTimeToTime(-5), 0);
    }
    zel::ManualClock early(25568.0);  // 1969-12-31
    zel::Clock::Scoped use(early);
    // Dates before 1970 have no camera value and give -1.
    EXPECT_EQ(GetCameraTimeNow(), -1);
}

TEST(TickTimer, ElapsedAcrossAWrapOfTheTickCount)
{
    zel::ManualClock clock;
    zel::Clock::Scoped use(clock);
    clock.advance(0xFFFFFFFFLL - 9);  // ten ms before the 32-bit count wraps
    CTickTimer timer;
    EXPECT_EQ(timer.m_start, 0xFFFFFFF6u);
    clock.advance(25);
    // Ten of the 25 ms reach the wrap and 15 follow it; unsigned subtraction of the start still
    // yields 25.
    EXPECT_EQ(CamTickCount(), 15u);
    EXPECT_EQ(timer.Elapsed(), 25u);
    timer.Restart();
    EXPECT_EQ(timer.Elapsed(), 0u);
}

TEST(CamException, CarriesCodeSourceAndLine)
{
    try {
        ThrowCamException(CCamException::cause_Timeout, "Lib\\Camera\\CCamProtocol", 77);
    } catch (CCamException* e) {
        EXPECT_EQ(e->GetCode(), 10);
        EXPECT_EQ(e->GetSubCode(), -1);
        EXPECT_EQ(e->m_strMessage, "");
        EXPECT_EQ(e->m_strFile, "Lib\\Camera\\CCamProtocol");
        EXPECT_EQ(e->m_nLine, 77);
        EXPECT_STREQ(e->GetRuntimeClassName(), "CCamException");
        // The error is thrown as a pointer, so whoever catches it must release it.
        e->Delete();
    }
}

}  // namespace
