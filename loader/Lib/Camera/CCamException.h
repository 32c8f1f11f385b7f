#pragma once

#include "Image/CComException.h"

// The camera's error: a code of the table below, subcode -1, an empty message, and the
// raising source unit and line. Thrown by pointer; the catcher that keeps it deletes it.
class CCamException : public CComException {
public:
    enum {
        cause_NotSupportedModel = 1,
        cause_NotSupportedSpeed = 2,
        cause_NotSupportedImageSize = 3,
        cause_CannotConnectCamera = 4,
        cause_BarrierClosed = 5,
        cause_CameraCanceled = 6,
        cause_CameraRejected = 7,
        cause_NotSupportedCommand = 8,
        cause_InvalidResponse = 9,
        cause_Timeout = 10,
        cause_InvalidParameter = 11,
        cause_InvalidBlock = 12,
        cause_BlockNumberMismatch = 13,
        cause_InvalidLength = 14,
        cause_ChecksumError = 15,
        cause_CameraDisconnected = 16,
        cause_BatteryDown = 17,
        cause_BatteryEmpty = 18,
        cause_NoPicture = 19,
        cause_NoMorePicture = 20,
        cause_MemoryNotFound = 21,
        cause_MemoryProtected = 22,
        cause_NoImageData = 23,
        cause_UserAbort = 24,
    };

    CCamException(long code, long subcode, const char* message, const char* file, long line);
    ~CCamException() override;

    const char* GetRuntimeClassName() const override;
};

// Raises a new CCamException with code, subcode -1 and an empty message from file and line.
[[noreturn]] void ThrowCamException(int code, const char* file, int line);
