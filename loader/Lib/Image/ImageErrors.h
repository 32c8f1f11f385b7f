#pragma once

// Error numbers carried by CImageException.
enum ImageError : int {
    AbortedErr = 1,  // a progress callback answered 0
    NotSupportFormatErr = -3499,
    ImageParamErr = -3500,
    TIFFNotSupportModeErr = -3506,
    TIFFNotSupportCompressionErr = -3507,
    TIFFBadTagErr = -3508,
    TIFFBadHeaderErr = -3509,
    TIFFParamErr = -3510,
    TIFFDataErr = -3511,  // the picture data (the strips) missing from the file or cut short
    JPEGParamErr = -3520,
    PICTParamErr = -3530,
    BMPParamErr = -3540,
    X3KParamErr = -3550,
    // A valid picture wider than the library's rows hold (row byte counts are 16-bit): the
    // exception carries the width, the widest picture of its pixel type (PixelTypeMaxWidth)
    // and that type as its detail.
    PictureTooWideErr = -3560,
    // A picture file longer than the library copies into memory whole (kMaxPictureCopyBytes),
    // whatever the picture it holds.
    PictureFileTooLargeErr = -3561,
    MemBelowBlockErr = 100,   // memory-block range check: address below the block
    MemBeyondBlockErr = 101,  // memory-block range check: address beyond the block
    StreamRefusedErr = -1,    // C-library stream: no path, no open file, bad mode or origin
    StreamIoErr = 32,         // C-library stream: the file's error indicator was set
};

// The refusals the readers document for bytes they do not show as a picture (damaged data,
// a valid picture of a kind they do not read, one wider than the library holds), by road: the
// format code of the reader (1 TIFF, 2 JPEG, 3 X3K, 6 BMP) or -1 for every road (format
// detection and loading). The JPEG road, which X3K and JPEG-coded TIFF pictures take too, adds
// the codec's numbers of bad data and of pictures it does not read (JPEGIsDataError,
// JPEGIsUnsupported). Beside these, every reader refuses a picture above the decoded-size bound
// with the out-of-memory exception. Defined in LumbraImageLib (it asks the codec); the fuzz
// targets accept exactly these.
bool IsDocumentedReadRefusal(int format, int code);

// Details an image error may carry beside its number (CImageException::m_nDetail).
enum ImageErrorDetail : int {
    ImageErrorDetailNone = 0,
    ImageErrorDetailYCbCr = 1,  // TIFFNotSupportCompressionErr: YCbCr samples without JPEG coding
};
