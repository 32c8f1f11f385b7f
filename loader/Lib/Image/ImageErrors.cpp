/*
 * Decides whether an error number is an expected refusal for a given reader, by combining small
 * per-format checks and asking the JPEG codec about its own numbers.
 */
#include "Image/ImageErrors.h"

#include "Image/ImageFormat.h"
#include "JCodecFrame.h"

namespace {

bool JpegRoad(int code)
{
    return code == JPEGParamErr || code == NotSupportFormatErr || code == PictureTooWideErr ||
           code == PictureFileTooLargeErr ||
           JPEGIsDataError(code) || JPEGIsUnsupported(code);
}

bool TiffRoad(int code)
{
    switch (code) {
    case TIFFBadTagErr:
    case TIFFDataErr:
    case TIFFBadHeaderErr:
    case TIFFNotSupportModeErr:
    case TIFFNotSupportCompressionErr:
        return true;
    default:
        return JpegRoad(code);  // a JPEG-coded picture's stream
    }
}

bool BmpRoad(int code) { return code == BMPParamErr || code == NotSupportFormatErr || code == PictureTooWideErr; }

}  // namespace

bool IsDocumentedReadRefusal(int format, int code)
{
    switch (format) {
    case ImageFormatTiff: return TiffRoad(code);
    case ImageFormatJpeg: return JpegRoad(code);
    case ImageFormatX3K: return code == X3KParamErr || JpegRoad(code);
    case ImageFormatBmp: return BmpRoad(code);
    case ImageFormatNone:
        // JPEG codes need no call of their own here, because TiffRoad passes what it does not know
        // on to JpegRoad.
        return TiffRoad(code) || BmpRoad(code) || code == X3KParamErr;
    // A format code without a case accepts no error number at all.
    default: return false;
    }
}
