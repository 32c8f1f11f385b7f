// Error reporter: message boxes for image, camera, serial-link and document errors.
#include "ErrorReport.h"

#include <QFileInfo>
#include <algorithm>
#include <climits>
#include <cstring>

#include "FormsRuntime.h"
#include "Image/CComException.h"
#include "Image/CImageException.h"
#include "JCodecFrame.h"
#include "Win32/AfxFormat.h"
#include "Win32/CArchiveException.h"
#include "Win32/CFileException.h"
#include "Win32/CResourceLibrary.h"
#include "Win32/CUserException.h"
#include "Win32/CWinApp.h"

namespace {

void ShowBox(const std::string& text, UINT icon)
{
    zel::forms::beep(icon);
    AfxMessageBox(text, MB_OK | icon);
}

// The text, a blank line and the system's text of subCode when it is above 0 and the system
// has a text for it (no empty paragraph at the end of a box).
std::string WithSystemText(std::string text, int subCode)
{
    // The sign is tested before the cast, since a negative code would turn into a huge unsigned
    // number.
    const std::string system = subCode > 0 ? GetSystemErrorText(static_cast<uint32_t>(subCode)) : std::string();
    if (!system.empty())
        text += "\n\n" + system;
    return text;
}

}  // namespace

// Maps a code to a string number. The codec's own tests come first, so a code they claim never
// reaches the switch. The result 0x1F4 (500) also tells ReportImageException that the code has no
// text of its own.
unsigned ImageErrorMessageId(int code)
{
    if (JPEGIsDataError(code))
        return 0x22E;
    if (JPEGIsUnsupported(code))
        return 0x228;
    switch (code) {
    case -3499: return 0x228;
    case -3500: return 0x227;
    case -3506: return 0x22D;
    case -3507: return 0x22C;
    case -3508: return 0x22B;
    case -3509: return 0x22A;
    case -3510: return 0x229;
    case -3511: return 565;
    case -3520: return 0x22E;
    case -3530: return 0x22F;
    case -3540: return 0x230;
    case -3550: return 0x231;
    case -3560: return 564;
    case -3561: return 566;
    default: return 0x1F4;
    }
}

// The detail matters for a single pair of code and detail; everything else gets the message of the
// code alone.
unsigned ImageErrorMessageId(int code, int detail)
{
    if (code == TIFFNotSupportCompressionErr && detail == ImageErrorDetailYCbCr)
        return 562;
    return ImageErrorMessageId(code);
}

std::string ImageErrorText(int code, int detail, int64_t width, int64_t widthLimit)
{
    const unsigned id = ImageErrorMessageId(code, detail);
    // Only this message has places for two numbers. They are capped to fit an int: a width of
    // 3000000000 is shown as 2147483647 instead of wrapping to a negative number.
    if (code == PictureTooWideErr)
        return AfxFormatNumbers2(AfxLoadString(id), int(std::min<int64_t>(width, INT32_MAX)),
                                 int(std::min<int64_t>(widthLimit, INT32_MAX)));
    return AfxLoadString(id);
}

void ReportImageError(int code) { ReportImageError(code, 0, 0); }

void ReportImageError(int code, int64_t width, int64_t widthLimit)
{
    if (code == 1)
        return;
    ShowBox(AfxLoadString(0x226) + "\n\n" + ImageErrorText(code, 0, width, widthLimit), MB_ICONSTOP);
}

void ReportImageError(const CImageException& e)
{
    if (e.m_nCode == 1)
        return;
    ShowBox(AfxLoadString(0x226) + "\n\n" + ImageErrorText(e.m_nCode, e.m_nDetail, e.m_nWidth, e.m_nWidthLimit),
            MB_ICONSTOP);
}

void ReportImageException(const CImageException& e)
{
    const int code = e.m_nCode;
    if (code == 1)
        return;
    const unsigned id = ImageErrorMessageId(code, e.m_nDetail);
    std::string text = ImageErrorText(code, e.m_nDetail, e.m_nWidth, e.m_nWidthLimit);
    // A positive code without a text of its own may be a system error number.
    if (id == 0x1F4 && code > 0)
        text = WithSystemText(AfxLoadString(0x1F4), code);
    ShowBox(text, MB_ICONSTOP);
}

namespace {
bool PrintingFromCommandLine()
{
    const CWinApp* app = AfxGetApp();
    if (!app)
        return false;
    // Starts at 1 to skip the program's name. Arguments must match exactly, so an upper-case /P
    // does not count.
    for (size_t i = 1; i < app->m_argv.size(); ++i) {
        const std::string& arg = app->m_argv[i];
        if (arg == "/p" || arg == "-p" || arg == "/pt" || arg == "-pt")
            return true;
    }
    return false;
}
}  // namespace

void ReportPictureDamage(const std::string& fileName)
{
    const std::string text = AfxFormatString1(AfxLoadString(563), fileName);
    if (PrintingFromCommandLine()) {
        zel::forms::reportLine(text);
        return;
    }
    ShowBox(text, MB_ICONEXCLAMATION);
}

void ReportComException(const CComException& e)
{
    // The exact class name is compared, so an exception that reports another name shows nothing,
    // even if its class derives from one of these two.
    const std::string kind = e.GetRuntimeClassName();
    if (kind == "CCommException")
        ReportCommException(e);
    else if (kind == "CCamException")
        ReportCamException(e);
}

void ReportCommException(const CComException& e)
{
    const int cause = e.GetCode();
    switch (cause) {
    case 0: return;
    // These causes share one general message without a number; cause 0 shows nothing.
    case 1: case 2: case 3: case 6: case 7: case 8: case 9:
        ShowBox(AfxLoadString(0x259), MB_ICONSTOP);
        return;
    case 4: ShowBox(AfxLoadString(0x25C), MB_ICONEXCLAMATION); return;
    case 5: ShowBox(AfxLoadString(0x25B), MB_ICONSTOP); return;
    default:
        // An unlisted cause is shown by its number, with the system's text added when the sub-code
        // has one.
        ShowBox(WithSystemText(AfxFormatString1(AfxLoadString(0x258), cause), e.GetSubCode()),
                MB_ICONSTOP);
    }
}

void ReportCamException(const CComException& e)
{
    const int code = e.GetCode();
    auto warn = [](unsigned id) { ShowBox(AfxLoadString(id), MB_ICONEXCLAMATION); };
    switch (code) {
    case 0:
    case 24: return;
    case 1: warn(0x25D); return;
    case 2: warn(0x25E); return;
    case 3: warn(0x265); return;
    case 4: warn(0x264); return;
    case 5: warn(0x262); return;
    case 6: case 7: case 8: case 11: case 16:
        // These codes show their number like the default case, but leave out the system's text.
        ShowBox(AfxFormatString1(AfxLoadString(0x258), code), MB_ICONSTOP);
        return;
    case 9: case 12: case 13: case 14: case 15: ShowBox(AfxLoadString(0x25B), MB_ICONSTOP); return;
    case 10: ShowBox(AfxLoadString(0x25A), MB_ICONSTOP); return;
    case 17: warn(0x25F); return;
    case 18: warn(0x260); return;
    case 19: warn(0x266); return;
    case 20: warn(0x263); return;
    case 21: warn(0x26A); return;
    case 22: warn(0x269); return;
    default:
        ShowBox(WithSystemText(AfxFormatString1(AfxLoadString(0x258), code), e.GetSubCode()),
                MB_ICONSTOP);
    }
}

void ReportSaveLoadError(const std::string& path, CException* e, bool saving)
{
    // The general message for saving or loading, used unless a more precise one is found below.
    // help starts with the same number and keeps it when prompt changes; only GetErrorMessage is
    // given the chance to replace it.
    unsigned prompt = saving ? 0xF102 : 0xF101;
    unsigned help = prompt;
    std::string text;
    if (e) {
        if (dynamic_cast<CUserException*>(e))
            return;
        if (auto* a = dynamic_cast<CArchiveException*>(e)) {
            // Four archive causes get a message of their own; the others keep the general one.
            if (a->m_cause == 3 || a->m_cause == 5 || a->m_cause == 6 || a->m_cause == 7)
                prompt = 0xF120;
        } else if (auto* f = dynamic_cast<CFileException*>(e)) {
            // Filled in before the message is requested, so that it can name the file. This
            // changes the caller's exception, but a name already there is kept.
            if (f->m_strFileName.empty())
                f->m_strFileName = path;
            char buf[1024];  // a writer's reason names the file and may name its folder too
            // The exception's own message wins. The choice by cause below is the fallback when it
            // has none.
            if (f->GetErrorMessage(buf, sizeof buf, &help)) {
                text = buf;
            } else {
                switch (f->m_cause) {
                case CFileException::fileNotFound:
                case CFileException::badPath: prompt = 0xF121; break;
                // The only cause here whose message depends on the direction: one text for a
                // refused save, another for a refused load.
                case CFileException::accessDenied: prompt = saving ? 0xF124 : 0xF123; break;
                case CFileException::diskFull: prompt = 0xF122; break;
                default: break;
                }
            }
        } else {
            e->ReportError(MB_OK);
        }
    }
    // Only the file name goes into the message, without its folder: /photos/roll.dat is shown as
    // roll.dat. A null exception also ends up here, with the general prompt.
    if (text.empty())
        text = AfxFormatString1(AfxLoadString(prompt),
                                QFileInfo(QString::fromStdString(path)).fileName().toStdString());
    AfxMessageBox(text, MB_ICONEXCLAMATION, help);
}

std::string GetSystemErrorText(uint32_t error)
{
    // Linux error numbers stay within 1 to 4095; the limit also keeps the cast to int below from
    // overflowing.
    if (error == 0 || error > 4095)
        return {};
    char buf[256];
    // This is the GNU form of strerror_r, which may return a pointer to a fixed string and leave
    // buf unused, so only the returned pointer is read.
    const char* text = ::strerror_r(static_cast<int>(error), buf, sizeof buf);
    // For a number it does not know the library makes up a text beginning with these 13
    // characters; that counts as having no text, and the caller adds nothing to its box.
    if (!text || std::strncmp(text, "Unknown error", 13) == 0)
        return {};
    return std::string(text).substr(0, 255);
}
