/*
 * Supplies the data by which a model class forwards calls, so that the forwarding code needs no
 * special knowledge of single members. Name and dispatch kind together pick a row, since a
 * property that can be read and written has a Get row and a Let row under one name. On a forwarded
 * call the passing value settles how arguments and result travel; when the generic camera raises
 * an error, the route settles how the label comes into play. For Marvik a failing CapturePic gives
 * "Marvik.CapturePic!CBase.CapturePic!" before the control's own source, one label for each layer
 * passed.
 */
#pragma once
// The 58 members of FWK_Camera3 that every model class hands to its generic camera, in the
// interface's order, each with the label its error handler puts (after "<Class>.") in front of
// an error's source, the way the error leaves, and how its arguments pass. The other 18 members
// (names, zoom range, fourteen option lists) the model answers itself.

#include <cstddef>
#include <iterator>
#include <string_view>

#include "DelegatedMember.h"
#include "automation/IDispatch.h"

namespace KorV2 {

using CameraModels::DelegatedMember;
using CameraModels::Passing;
using CameraModels::Route;

// Labels are spelled out because some differ from the names: DeletePic reports "DeleteCameraPic!",
// NumberOfPics "NumberofPics(Get)!", SelectCamera "FWK_Camera3_SelectCamera!". BurstMaxPics,
// CameraStatus and CameraTime have Route::None, so an error from CameraTime leaves without the
// class label although its rows carry one. SelectCamera alone goes Direct. The Let rows of Zoom
// and FocalLength pass a private copy, so the caller's variable keeps its value. After Shutdown,
// whose row asks for the release, forwarded members fail with error 91. A model with noExposure
// set answers GetExposureProps and SetExposureProps itself, whatever their rows say.
inline constexpr DelegatedMember kDelegatedMembers[] = {
    // clang-format off
    {"Bias", zel::DispatchKind::Get, "Bias(Get)!", Route::ErrorObject, Passing::AsReceived},
    {"Bias", zel::DispatchKind::Let, "Bias(Set)!", Route::ErrorObject, Passing::AsReceived},
    {"BurstMaxPics", zel::DispatchKind::Get, "BurstMaxPics(Get)!", Route::None, Passing::AsReceived},
    {"BurstMaxPics", zel::DispatchKind::Let, "BurstMaxPics(Set)!", Route::None, Passing::AsReceived},
    {"CameraID", zel::DispatchKind::Get, "CameraID(Get)!", Route::ErrorObject, Passing::AsReceived},
    {"CameraID", zel::DispatchKind::Let, "CameraID(Set)!", Route::ErrorObject, Passing::AsReceived},
    {"CameraNumber", zel::DispatchKind::Get, "CameraNumber(Get)!", Route::ErrorObject, Passing::AsReceived},
    {"CameraNumber", zel::DispatchKind::Let, "CameraNumber(Set)!", Route::ErrorObject, Passing::AsReceived},
    {"CameraStatus", zel::DispatchKind::Get, "CameraStatus(Get)!", Route::None, Passing::AsReceived},
    {"CameraTime", zel::DispatchKind::Get, "CameraTime(Get)!", Route::None, Passing::AsReceived},
    {"CameraTime", zel::DispatchKind::Let, "CameraTime(Set)!", Route::None, Passing::AsReceived},
    {"CameraTimeout", zel::DispatchKind::Get, "CameraTimeout(Get)!", Route::ErrorObject, Passing::AsReceived},
    {"CameraTimeout", zel::DispatchKind::Let, "CameraTimeout(Set)!", Route::ErrorObject, Passing::AsReceived},
    {"CameraTimeoutHost", zel::DispatchKind::Get, "CameraTimeoutHost(Get)!", Route::ErrorObject, Passing::AsReceived},
    {"CameraTimeoutHost", zel::DispatchKind::Let, "CameraTimeoutHost(Set)!", Route::ErrorObject, Passing::AsReceived},
    {"CameraTimeoutLCD", zel::DispatchKind::Get, "CameraTimeoutLCD(Get)!", Route::ErrorObject, Passing::AsReceived},
    {"CameraTimeoutLCD", zel::DispatchKind::Let, "CameraTimeoutLCD(Set)!", Route::ErrorObject, Passing::AsReceived},
    {"CaptureMode", zel::DispatchKind::Get, "CaptureMode(Get)!", Route::ErrorObject, Passing::AsReceived},
    {"CaptureMode", zel::DispatchKind::Let, "CaptureMode(Set)!", Route::ErrorObject, Passing::AsReceived},
    {"CapturePic", zel::DispatchKind::Method, "CapturePic!", Route::ErrorObject, Passing::AsReceived},
    {"CheckForCamera", zel::DispatchKind::Method, "CheckForCamera!", Route::ErrorObject, Passing::AsReceived},
    {"DeletePic", zel::DispatchKind::Method, "DeleteCameraPic!", Route::ErrorObject, Passing::AsReceived},
    {"DownloadPic", zel::DispatchKind::Method, "DownloadPic!", Route::ErrorObject, Passing::AsReceived},
    {"EnumerateCameras", zel::DispatchKind::Method, "EnumerateCameras!", Route::ErrorObject, Passing::AsReceived},
    {"ExternalFlashMode", zel::DispatchKind::Get, "ExternalFlashMode(Get)!", Route::ErrorObject, Passing::AsReceived},
    {"ExternalFlashMode", zel::DispatchKind::Let, "ExternalFlashMode(Set)!", Route::ErrorObject, Passing::AsReceived},
    {"FileName", zel::DispatchKind::Get, "FileName(Get)!", Route::ErrorObject, Passing::AsReceived},
    {"FlashMode", zel::DispatchKind::Get, "FlashMode(Get)!", Route::ErrorObject, Passing::AsReceived},
    {"FlashMode", zel::DispatchKind::Let, "FlashMode(Set)!", Route::ErrorObject, Passing::AsReceived},
    {"FocalLength", zel::DispatchKind::Get, "FocalLength(Get)!", Route::ErrorObject, Passing::AsReceived},
    {"FocalLength", zel::DispatchKind::Let, "FocalLength(Set)!", Route::ErrorObject, Passing::PrivateCopy},
    {"FocusMode", zel::DispatchKind::Get, "FocusMode(Get)!", Route::ErrorObject, Passing::AsReceived},
    {"FocusMode", zel::DispatchKind::Let, "FocusMode(Set)!", Route::ErrorObject, Passing::AsReceived},
    {"GetExposureProps", zel::DispatchKind::Method, "GetExposureProps!", Route::ErrorObject, Passing::AsReceived},
    {"GetPicProps", zel::DispatchKind::Method, "GetPicProps!", Route::ErrorObject, Passing::AsReceived},
    {"GetPreviewPic", zel::DispatchKind::Method, "GetPreviewPic!", Route::ErrorObject, Passing::AsReceived},
    {"ISO", zel::DispatchKind::Get, "ISO(Get)!", Route::ErrorObject, Passing::AsReceived},
    {"ISO", zel::DispatchKind::Let, "ISO(Set)!", Route::ErrorObject, Passing::AsReceived},
    {"LCDBrightness", zel::DispatchKind::Get, "LCDBrightness(Get)!", Route::ErrorObject, Passing::AsReceived},
    {"LCDBrightness", zel::DispatchKind::Let, "LCDBrightness(Set)!", Route::ErrorObject, Passing::AsReceived},
    {"LCDState", zel::DispatchKind::Get, "LCDState(Get)!", Route::ErrorObject, Passing::AsReceived},
    {"LCDState", zel::DispatchKind::Let, "LCDState(Set)!", Route::ErrorObject, Passing::AsReceived},
    {"Init", zel::DispatchKind::Method, "Init!", Route::ErrorObject, Passing::ResultDropped},
    {"MeteringMode", zel::DispatchKind::Get, "MeteringMode(Get)!", Route::ErrorObject, Passing::AsReceived},
    {"MeteringMode", zel::DispatchKind::Let, "MeteringMode(Set)!", Route::ErrorObject, Passing::AsReceived},
    {"NumberOfPics", zel::DispatchKind::Get, "NumberofPics(Get)!", Route::ErrorObject, Passing::AsReceived},
    {"SelectCamera", zel::DispatchKind::Method, "FWK_Camera3_SelectCamera!", Route::Direct, Passing::AsReceived},
    {"SetExposureProps", zel::DispatchKind::Method, "SetExposureProps!", Route::ErrorObject, Passing::AsReceived},
    {"Shutdown", zel::DispatchKind::Method, "Shutdown!", Route::ErrorObject, Passing::ReleaseAfter},
    {"TranslateExposureSettings", zel::DispatchKind::Method, "TranslateExposureSettings!", Route::ErrorObject, Passing::AsReceived},
    {"WhiteBalance", zel::DispatchKind::Get, "WhiteBalance(Get)!", Route::ErrorObject, Passing::AsReceived},
    {"WhiteBalance", zel::DispatchKind::Let, "WhiteBalance(Set)!", Route::ErrorObject, Passing::AsReceived},
    {"Zoom", zel::DispatchKind::Get, "Zoom(Get)!", Route::ErrorObject, Passing::AsReceived},
    {"Zoom", zel::DispatchKind::Let, "Zoom(Set)!", Route::ErrorObject, Passing::PrivateCopy},
    {"BatteryStatus", zel::DispatchKind::Get, "BatteryStatus(Get)!", Route::ErrorObject, Passing::AsReceived},
    {"RemainingPics", zel::DispatchKind::Get, "RemainingPics(Get)!", Route::ErrorObject, Passing::AsReceived},
    {"GetCameraDefaults", zel::DispatchKind::Method, "GetCameraDefaults!", Route::ErrorObject, Passing::AsReceived},
    {"PicTakenElsewhere", zel::DispatchKind::Get, "PicTakenElsewhere(Get)!", Route::ErrorObject, Passing::AsReceived},
    // clang-format on
};
// Stops the build when a row is lost or added, but it checks the number alone: a row deleted while
// another is doubled, or two rows swapped, still gives 58. A change here therefore needs a look at
// the names, kinds and order as well. When the interface gains a forwarded member, the row and
// this number change together; a member that the model answers itself belongs to the other 18 and
// leaves the number alone. Both groups together make 58 + 18 = 76 members.
static_assert(std::size(kDelegatedMembers) == 58);

}  // namespace KorV2
