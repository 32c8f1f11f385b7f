// Fuzz target: every getter and setter of the picture-information record on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <ctime>

#include "Image/CPictureInfoRecord.h"

// Loads the input into a picture-information record, calls the getters first, then the setters on
// the same record, and last formats a new block from it. Results are ignored, because a missing
// key is normal for arbitrary bytes; only a crash or a sanitizer report counts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CPictureInfoRecord r(data, static_cast<unsigned>(size > 65535 ? 65535 : size));
    char text[257];
    char user[119], lines[91];
    uint8_t area[255], marks[2];
    int32_t v, w, h;
    time_t t;
    PictureSummary s;
    r.GetTimeDate(&v); r.GetShutter(&v); r.GetFlash(&v); r.GetResolution(&v);
    r.GetProtect(&v); r.GetMacro(&v); r.GetPicLen(&v); r.GetThmLen(&v);
    r.GetType(text); r.GetSerial(text); r.GetVersion(text); r.GetID(text);
    r.GetImageSize(&w, &h); r.GetTime(&t); r.IsTemplate(); r.GetSummary(&s); r.IsComplete();
    r.GetUserArea(area); r.GetUserText(user); r.GetUserLines(lines); r.GetUserMarks(marks);
    r.GetText("ID=", text, 40);
    r.SetTimeDate(-3); r.SetShutter(7); r.SetFlash(1); r.SetResolution(2); r.SetProtect(1);
    r.SetMacro(1); r.SetPicLen(123456); r.SetThmLen(18);
    r.SetType("TMPL"); r.SetSerial("#1#"); r.SetVersion("v2"); r.SetID("id");
    r.SetImageSize(640, 480); r.SetTime(86400);
    r.SetUserText("comment"); r.SetUserLines("lines"); marks[0] = 0xFF; marks[1] = 0;
    r.SetUserMarks(marks);
    CameraInfoRecord info;
    MakeDefaultCameraInfo(&info);
    uint8_t out[CPictureInfoRecord::kFormatMax];
    uint16_t length;
    // The first byte gives the thumbnail length and the second a variant from 0 to 9, so numbers
    // outside the table come up too. The size checks keep short inputs from being read past their
    // end.
    r.FormatBlock(out, &length, size > 0 ? data[0] : 0, &info, size > 1 ? data[1] % 10 : 1);
    return 0;
}
