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
    JPEGParamErr = -3520,
    PICTParamErr = -3530,
    BMPParamErr = -3540,
    X3KParamErr = -3550,
    MemBelowBlockErr = 100,   // memory-block range check: address below the block
    MemBeyondBlockErr = 101,  // memory-block range check: address beyond the block
    StreamRefusedErr = -1,    // C-library stream: no path, no open file, bad mode or origin
    StreamIoErr = 32,         // C-library stream: the file's error indicator was set
};

// Details an image error may carry beside its number (CImageException::m_nDetail).
enum ImageErrorDetail : int {
    ImageErrorDetailNone = 0,
    ImageErrorDetailYCbCr = 1,  // TIFFNotSupportCompressionErr: YCbCr samples without JPEG coding
};
