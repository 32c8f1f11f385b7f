// The command set of CCamProtocol: each command builds one command block and hands it to the
// transport or a block transfer.
#include <algorithm>
#include <cstring>

#include "Camera/CCamException.h"
#include "Camera/CCamProtocol.h"
#include "Image/CComFile.h"
#include "Image/CMemoryFile.h"

namespace {

const char kSource[] = "Lib\\Camera\\CCamProtocol";

[[noreturn]] void Raise(int code, int line) { ThrowCamException(code, kSource, line); }

// Runs f; a refusal (code 8) runs refused instead; every other error goes on.
template <class F, class R>
auto UnlessRefused(F&& f, R&& refused) -> decltype(f())
{
    // The return type comes from f, so refused has to give something convertible to it, such as 0L
    // beside a GetItem call. Exceptions travel here by pointer: a swallowed one is deleted, while
    // a rethrown one must stay alive for the outer handler.
    try {
        return f();
    } catch (CCamException* e) {
        if (e->GetCode() != CCamException::cause_NotSupportedCommand)
            throw;
        e->Delete();
        return refused();
    }
}

constexpr BYTE kEnq = 0x05;

}  // namespace

// ---- helpers ----

void CCamProtocol::SetItem(BYTE code, long value)
{
    // The value travels as a 32-bit pattern of exactly four bytes whatever the width of long, so
    // -1 is passed on as 0xFFFFFFFF.
    const uint32_t v = static_cast<uint32_t>(value);
    MakeCommandBlock(0, code, &v, 4);
    SendAndWait(TRUE, 2000, 4);
}

long CCamProtocol::GetItem(BYTE code)
{
    // A class 1 command has no data; its answer is the value itself, so ReceiveValue takes the
    // place of SendAndWait.
    MakeCommandBlock(1, code, nullptr, 0);
    return ReceiveValue(2000, 4);
}

void CCamProtocol::Execute(BYTE code, long argument)
{
    const uint32_t v = static_cast<uint32_t>(argument);
    // The block is given one data byte, not four, which is why callers with a free argument mask
    // it to 0xFF first.
    MakeCommandBlock(2, code, &v, 1);
    SendAndWait(TRUE, 2000, 4);
    // SendAndWait covers only the exchange of the command. The camera reports the end of the work
    // with a separate kEnq, awaited for up to 16000 ms, so returning earlier would leave that byte
    // for the next command to meet.
    WaitForCode(kEnq, 16000);
}

void CCamProtocol::ReceiveText(BYTE code, std::string& text)
{
    char area[32] = {};
    // size goes in as the room in area and comes back as the count received, so it has to be set
    // again before each transfer.
    unsigned long size = sizeof area;
    MakeCommandBlock(4, code, nullptr, 0);
    ReceiveData(area, &size, 4);
    // The text ends at its NUL or at the bytes received, whichever comes first.
    const unsigned long n = std::min<unsigned long>(size, sizeof area);
    // Received bytes "AB", NUL, "C" give "AB"; 32 bytes without a NUL give all 32 characters. With
    // nothing received n is 0, the search finds nothing and text becomes empty.
    const char* end = static_cast<const char*>(std::memchr(area, '\0', n));
    text.assign(area, end != nullptr ? static_cast<std::size_t>(end - area) : n);
}

bool CCamProtocol::ReceiveRecord(BYTE code, void* record, unsigned long room)
{
    // Clearing the whole record first means a short reply leaves zeros in the remaining fields,
    // and a caller may read the record after a refusal too. The result is false only for a
    // refusal; other errors leave as exceptions.
    std::memset(record, 0, room);
    return UnlessRefused(
        [&] {
            unsigned long size = room;
            MakeCommandBlock(4, code, nullptr, 0);
            ReceiveData(record, &size, 4);
            return true;
        },
        [] { return false; });
}

// ---- class 0 and 1 ----

void CCamProtocol::Set_COM_SPEED(short speedCode, short extra)
{
    // Both shorts are laid out low byte first, the speed code before extra: code 6 with extra 0
    // gives the bytes 06 00 00 00.
    const BYTE value[4] = {static_cast<BYTE>(speedCode & 0xFF), static_cast<BYTE>((speedCode >> 8) & 0xFF),
                           static_cast<BYTE>(extra & 0xFF), static_cast<BYTE>((extra >> 8) & 0xFF)};
    const uint32_t v = static_cast<uint32_t>(GetValue(value, 4));
    MakeCommandBlock(0, 0x11, &v, 4);
    // This byte is changed in the finished block, so the line has to stay between
    // MakeCommandBlock, which fills the buffer, and SendAndWait, which sends it.
    sendBuf[1] = 'S';
    try {
        SendAndWait(TRUE, 2000, 4);
    } catch (CCamException* e) {
        if (e->GetCode() != CCamException::cause_NotSupportedCommand)
            throw;
        // The refusal is released before Raise, which does not return. The caller gets an error of
        // its own for a speed the camera will not take, distinct from a general refusal.
        e->Delete();
        Raise(CCamException::cause_NotSupportedSpeed, __LINE__);
    }
}

void CCamProtocol::Set_COMPRESSION(long value)
{
    // A camera that refuses this command is left as it is and the caller hears nothing;
    // Get_COMPRESSION then answers 0 if its command is refused as well.
    UnlessRefused([&] { SetItem(0x00, value); }, [] {});
}
long CCamProtocol::Get_COMPRESSION()
{
    return UnlessRefused([&] { return GetItem(0x00); }, [] { return 0L; });
}
// These one-line accessors have no fallback: a refusal reaches the caller as an exception. Where a
// setting has both Set and Get, the two share one item code and differ only in the command class,
// 0 or 1.
void CCamProtocol::Set_RES(long value) { SetItem(0x01, value); }
long CCamProtocol::Get_RES() { return GetItem(0x01); }
void CCamProtocol::Set_TIME(long value) { SetItem(0x02, value); }
long CCamProtocol::Get_TIME() { return GetItem(0x02); }
void CCamProtocol::Set_EXPOSURE(long value) { SetItem(0x03, value); }
long CCamProtocol::Get_EXPOSURE() { return GetItem(0x03); }
void CCamProtocol::Set_PIC_NUM(long value) { SetItem(0x04, value); }
void CCamProtocol::Set_COLOR_MODE(long value) { SetItem(0x06, value); }
long CCamProtocol::Get_COLOR_MODE() { return GetItem(0x06); }
void CCamProtocol::Set_FLASH_MODE(long value) { SetItem(0x07, value); }
long CCamProtocol::Get_FLASH_MODE() { return GetItem(0x07); }
long CCamProtocol::Get_PICTURE_COUNT() { return GetItem(0x0A); }
long CCamProtocol::Get_PICTURE_REMAIN_COUNT() { return GetItem(0x0B); }
long CCamProtocol::Get_PICTURE_SIZE() { return GetItem(0x0C); }
long CCamProtocol::Get_PICTURE_THUMBNAIL_SIZE() { return GetItem(0x0D); }
long CCamProtocol::Get_READY() { return GetItem(0x12); }
void CCamProtocol::Set_ATTACHED_POWER_DOWN(long value) { SetItem(0x17, value); }
long CCamProtocol::Get_ATTACHED_POWER_DOWN() { return GetItem(0x17); }
void CCamProtocol::Set_FIELD_POWER_DOWN(long value) { SetItem(0x18, value); }
long CCamProtocol::Get_FIELD_POWER_DOWN() { return GetItem(0x18); }
long CCamProtocol::Get_PIC_FREEMEM() { return GetItem(0x1C); }
void CCamProtocol::Set_SELF_TIMER_LIGHT(long value) { SetItem(0x1E, value); }
long CCamProtocol::Get_PIC_PROTECT_MODE() { return GetItem(0x27); }
void CCamProtocol::Set_LAST_SETTING(long value) { SetItem(0x32, value); }
long CCamProtocol::Get_LAST_SETTING() { return GetItem(0x32); }
void CCamProtocol::Set_FOCUS_MODE(long value) { SetItem(0x21, value); }
long CCamProtocol::Get_FOCUS_MODE() { return GetItem(0x21); }
void CCamProtocol::Set_LCD_MODE(long value) { SetItem(0x22, value); }
long CCamProtocol::Get_LCD_MODE() { return GetItem(0x22); }
void CCamProtocol::Set_LCD_BRIGHTNESS(long value) { SetItem(0x23, value); }
long CCamProtocol::Get_LCD_BRIGHTNESS() { return GetItem(0x23); }
void CCamProtocol::Set_LCD_CONTRAST(long value) { SetItem(0x24, value); }
long CCamProtocol::Get_LCD_CONTRAST() { return GetItem(0x24); }
void CCamProtocol::Set_LCD_POWER_DOWN(long value) { SetItem(0x26, value); }
long CCamProtocol::Get_LCD_POWER_DOWN() { return GetItem(0x26); }
void CCamProtocol::Set_LCD_PIC_NUM(long value) { SetItem(0x28, value); }
long CCamProtocol::Get_LCD_PIC_NUM() { return GetItem(0x28); }
void CCamProtocol::Set_LCD_DATE_FORMAT(long value) { SetItem(0x29, value); }
long CCamProtocol::Get_LCD_DATE_FORMAT() { return GetItem(0x29); }
void CCamProtocol::Set_LCD_LANGUAGE(long value) { SetItem(0x35, value); }
long CCamProtocol::Get_LCD_LANGUAGE() { return GetItem(0x35); }
void CCamProtocol::Set_LCD_VIEW_POWER_DOWN(long value) { SetItem(0x36, value); }
long CCamProtocol::Get_LCD_VIEW_POWER_DOWN() { return GetItem(0x36); }
long CCamProtocol::Get_LCD_SELECT_COUNT() { return GetItem(0x3B); }
void CCamProtocol::Set_DIAG_LONG(long value) { SetItem(0x20, value); }
long CCamProtocol::Get_DIAG_LONG() { return GetItem(0x20); }
void CCamProtocol::Set_MEMORY_SELECT(long value) { SetItem(0x33, value); }
long CCamProtocol::Get_MEMORY_SELECT()
{
    // A refusal reads as 1 here, whereas Set_MEMORY_SELECT lets the same refusal through as an
    // exception.
    return UnlessRefused([&] { return GetItem(0x33); }, [] { return 1L; });
}
void CCamProtocol::Set_MEMORY_FORMAT(long value) { SetItem(0x34, value); }
long CCamProtocol::Get_MEMORY_STATUS()
{
    // 0xFFFF stands in for the status when the camera refuses the command, so callers must treat
    // it apart from a reported value.
    return UnlessRefused([&] { return GetItem(0x41); }, [] { return 0xFFFFL; });
}

// Turns the camera's 0-100 reading into a level 0-7. With levels 0 the upper range has just two
// steps, 4 and 7; with levels 1 it has five, 3 to 7. A reading of 20 gives 4 or 3, and a reading
// of 60 gives 7 or 5.
long CCamProtocol::Get_BATTERY_STATUS(long levels)
{
    const long raw = GetItem(0x10);
    // A reading outside 0-100 counts as a damaged reply and is not clamped to a level.
    if (raw < 0 || raw > 100)
        Raise(CCamException::cause_InvalidBlock, __LINE__);
    // The lowest bands are the same for both scales and are settled before levels is looked at, so
    // a wrong levels value raises an error only for readings of 6 and more.
    if (raw == 0)
        return 0;
    if (raw <= 2)
        return 1;
    if (raw <= 5)
        return 2;
    if (levels == 0)
        return raw < 51 ? 4 : 7;
    if (levels == 1) {
        if (raw < 26)
            return 3;
        if (raw <= 50)
            return 4;
        if (raw <= 65)
            return 5;
        if (raw <= 80)
            return 6;
        return 7;
    }
    Raise(CCamException::cause_InvalidParameter, __LINE__);
}

// ---- class 2 ----

void CCamProtocol::Execute_ERASE_LAST() { Execute(0x00, 0); }
void CCamProtocol::Execute_ERASE_ALL() { Execute(0x01, 0); }
void CCamProtocol::Execute_TAKE_PIC() { Execute(0x02, 0); }
void CCamProtocol::Execute_HOST_POWER_OFF() { Execute(0x04, 0); }
void CCamProtocol::Execute_TAKE_PREVIEW() { Execute(0x05, 0); }
void CCamProtocol::Execute_ERASE_SELECT() { Execute(0x07, 0); }
// The mask fits the argument to Execute's single data byte: 0x1FF is passed as 0xFF.
void CCamProtocol::Execute_CONTROL_LCD(long argument) { Execute(0x08, argument & 0xFF); }
void CCamProtocol::Execute_PROTECT_PICTURE(long protect) { Execute(0x09, protect & 0xFF); }

// The first half of Execute_TAKE_PREVIEW, with the same command but no wait for completion. The
// caller can do other work in between, then must call Execute_TAKE_PREVIEW_WAIT to collect the
// outstanding kEnq.
void CCamProtocol::Execute_TAKE_PREVIEW_SEND()
{
    const uint32_t v = 0;
    MakeCommandBlock(2, 0x05, &v, 1);
    SendAndWait(TRUE, 2000, 4);
}

void CCamProtocol::Execute_TAKE_PREVIEW_WAIT() { WaitForCode(kEnq, 16000); }

void CCamProtocol::Execute_WRITE_LOAD_FILE(BOOL quick)
{
    const uint32_t v = 0;
    MakeCommandBlock(2, 0x0B, &v, 1);
    SendAndWait(TRUE, 2000, 4);
    if (!quick) {
        WaitForCode(kEnq, 16000);
        return;
    }
    // The quick form gives the camera 7000 ms without reading or asking the callbacks.
    CTickTimer timer;
    // Idle gets only the time left, so at 6900 ms it is asked for 100. The loop condition keeps
    // elapsed below 7000, which stops the unsigned subtraction from wrapping, and an early return
    // from Idle just leads to another round.
    for (uint32_t elapsed; (elapsed = timer.Elapsed()) < 7000;)
        Idle(7000 - elapsed);
}

// ---- classes 3 and 4 ----

void CCamProtocol::Set_ID(const std::string& id)
{
    // An empty id sends nothing, so the camera keeps the one it has.
    if (id.empty())
        return;
    SendData(0x16, id.data(), static_cast<unsigned long>(id.size()));
}

void CCamProtocol::Set_DOWNLOAD_FIRMWARE(CComFile& stream) { SendData(0x1D, stream); }

void CCamProtocol::Get_ID(std::string& id) { ReceiveText(0x16, id); }
void CCamProtocol::Get_Version(std::string& version) { ReceiveText(0x1A, version); }
void CCamProtocol::Get_TYPE(std::string& type) { ReceiveText(0x1B, type); }
void CCamProtocol::Get_MAKER(std::string& maker) { ReceiveText(0x30, maker); }

namespace {

unsigned long DownloadInto(CCamProtocol& p, CMemoryFile& stream, long size, BYTE code)
{
    // A size below 1 means there is no picture to fetch; the error comes before the stream is
    // changed.
    if (size < 1)
        ThrowCamException(CCamException::cause_NoImageData, kSource, __LINE__);
    // The stream is sized (and zero-filled) to what the camera announces: a size no picture of
    // the camera can have is refused before any memory is taken, the session unharmed.
    if (size > p.TransferLimit())
        ThrowCamException(CCamException::cause_InvalidLength, kSource, __LINE__);
    stream.SetSize(size);
    if (stream.IsOpen())
        stream.Open(CComFile::modeWrite);  // an open stream gets its block of the new size
    // The range is the announced size, while the last Progress call reports the bytes that really
    // arrived.
    p.SetProgressRange(static_cast<unsigned long>(size));
    p.Progress(0, TRUE);
    p.MakeCommandBlock(4, code, nullptr, 0);
    const unsigned long n = p.ReceiveData(stream, TRUE, 4);
    p.Progress(n, TRUE);
    return n;
}

}  // namespace

unsigned long CCamProtocol::Get_PICTURE_BUFFER(CMemoryFile& stream)
{
    // The size query is an argument, so its whole exchange is over before DownloadInto builds the
    // picture command.
    return DownloadInto(*this, stream, Get_PICTURE_SIZE(), 0x0E);
}

unsigned long CCamProtocol::Get_THUMB_BUFFER(CMemoryFile& stream)
{
    return DownloadInto(*this, stream, Get_PICTURE_THUMBNAIL_SIZE(), 0x0F);
}

void CCamProtocol::Get_FUCTION_AVAILABLE(int32_t* record)
{
    int32_t area[8];
    if (ReceiveRecord(0x2D, area, sizeof area)) {
        // Only the five values handed out are converted, although area has room for eight. The
        // fallback values are already in host form and skip FixValue.
        for (int i = 0; i < 5; ++i)
            FixValue(&area[i]);
    } else {
        const int32_t refused[5] = {1, 0, 0, 0, 5};
        std::memcpy(area, refused, sizeof refused);
    }
    std::memcpy(record, area, 5 * sizeof(int32_t));
}

void CCamProtocol::Get_CURRENT_SETTING(int32_t* record)
{
    int32_t area[8];
    // After a refusal the seven values are simply the zeros ReceiveRecord left.
    if (ReceiveRecord(0x2E, area, sizeof area)) {
        for (int i = 0; i < 7; ++i)
            FixValue(&area[i]);
    }
    std::memcpy(record, area, 7 * sizeof(int32_t));
}

void CCamProtocol::Get_PICTURE_INFO(int32_t* record)
{
    int32_t area[8];
    // A refusal gives five zeros and -1 in the last place.
    if (ReceiveRecord(0x2F, area, sizeof area)) {
        for (int i = 0; i < 6; ++i)
            FixValue(&area[i]);
    } else {
        area[5] = -1;
    }
    std::memcpy(record, area, 6 * sizeof(int32_t));
}

void CCamProtocol::Get_MEMORY_INFO(CamMemoryInfo* info)
{
    // After a refusal info is all zero but memoryCapacity keeps its earlier value. FixValue has to
    // run on value1 before the capacity is taken from it.
    if (ReceiveRecord(0x43, info, sizeof *info)) {
        FixValue(&info->value0);
        FixValue(&info->value1);
        FixValue(&info->value2);
        // No picture of the camera is larger than its memory.
        memoryCapacity = info->value1 > 0 ? info->value1 : 0;
    }
}

void CCamProtocol::Get_LCD_SELECT_PICTURES(long count, int32_t* list)
{
    // A class 4 command carries no data: the list is neither sent nor filled.
    MakeCommandBlock(4, 0x3C, list, static_cast<unsigned long>(count) * 4);
    SendAndWait(TRUE, 2000, 4);
}
