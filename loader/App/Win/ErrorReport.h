#pragma once

#include <cstdint>
#include <string>

class CException;
class CComException;
class CImageException;

// The picture loader's error reporter: each function picks the message of an error from the
// resource library by its code, beeps with the box's icon and shows the application message
// box. Nothing here changes program state.
//
// Camera and serial-link errors are told apart by their class names ("CCamException",
// "CCommException", as GetRuntimeClassName gives them), so the reporter needs nothing of the
// camera link but the common CComException.

// Box with the header line (string 550) for an image error code; code 1 shows nothing.
void ReportImageError(int code);
// The same for a code whose message tells a picture's width (a picture wider than the library
// holds, -3560, message 564: its width and the widest picture of its kind).
void ReportImageError(int code, int64_t width, int64_t widthLimit);
// The same for an image exception: its code, and the detail that some codes carry (the
// colour mode of a TIFF compression that is refused).
void ReportImageError(const CImageException& e);
// Box for an image exception's code without the header line.
void ReportImageException(const CImageException& e);
// A picture that opened although its data are damaged (ReportPictureDamage's test is the
// image's IsDamaged): one box of string 563 with the file's name; where the program prints
// from its command line (/p, /pt), one line on standard error instead, and the page is
// printed all the same.
void ReportPictureDamage(const std::string& fileName);
// Dispatches by kind: serial link, camera, anything else silent.
void ReportComException(const CComException& e);
void ReportCommException(const CComException& e);
void ReportCamException(const CComException& e);
// A failed load (saving false) or save of a document file; e may be null.
void ReportSaveLoadError(const std::string& path, CException* e, bool saving);
// The system's text of an error number (errno); empty when it has none.
std::string GetSystemErrorText(uint32_t error);
// The message string of an image error code (500 for codes without their own text); the
// JPEG codec's numbers of damaged data show the JPEG message (558), its numbers of a valid
// picture of a kind it does not read the unsupported-format message (552) (the codec's
// JPEGIsDataError and JPEGIsUnsupported tell them).
unsigned ImageErrorMessageId(int code);
// The same, with the exception's detail: -3507 for YCbCr samples without JPEG coding names
// the colour mode (562).
unsigned ImageErrorMessageId(int code, int detail);
// The words of an image error: its message, with the width and limit where it tells them.
std::string ImageErrorText(int code, int detail, int64_t width = 0, int64_t widthLimit = 0);
