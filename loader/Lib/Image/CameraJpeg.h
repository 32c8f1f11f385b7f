#pragma once

#include <cstdint>

#include "Image/CImageJob.h"
#include "Image/CameraInfoRecord.h"

class CComFile;
class CMemoryFile;
class CPictureInfoRecord;

// The camera's frame for a picture sent to it: width, height and the size the file must stay
// below (a file of exactly that size is too large).
struct CameraFrame {
    int32_t width;
    int32_t height;
    int32_t sizeLimit;
};

// A JPEG file of the form the camera makes: the source fitted into the frame (centred, zero
// margins), 24-bit colour, below the size limit (qualities 40, 30, 20, 10, 0 are tried), an
// embedded 80 x 60 thumbnail (4018 bytes for models 4-6) and a picture-information block whose
// camera section describes the connected camera. The record is built over the source image.
// Even quality 0 too large: ImageParamErr (the stream is freed). The caller owns the stream.
CMemoryFile* MakeCameraJpeg(CPictureInfoRecord* source, const CameraFrame* frame, const CameraInfoRecord* info,
                            ProgressFn convertProgress, void* convertData, ProgressFn thumbProgress,
                            void* thumbData);

// The camera-info record MakeCameraJpeg is working for (null outside it).
const CameraInfoRecord* CurrentCameraInfo();

// For a record over an opened JPEG or X3K image: formats a block with the current camera-info
// record (or the default one) for the model and writes it into the image's file as its APP12
// segment (models 4-6: padded with 0xFF to 1008 bytes). False, writing nothing, for other images.
bool WriteCameraBlock(CPictureInfoRecord* record, int32_t thumbLength, int16_t model);

// The camera model index of a JPEG picture's Type= value; -1 for other files, a JPEG without
// block, or a block without Type= or Resolution=. resolution is written only when both are
// read. Never raises.
int16_t GetPictureCameraModel(CComFile* s, int32_t* resolution);

// A memory stream holding a copy of the whole stream; the caller owns it. A stream longer
// than kMaxPictureCopyBytes (Image/CheckedSize.h) is refused with PictureFileTooLargeErr
// before anything is allocated. The stream is left open or closed as it was.
CMemoryFile* LoadFileToMemory(CComFile* s);
