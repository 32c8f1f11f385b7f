// Reads arbitrary bytes as a BMP file from a memory stream and draws what was read. What it
// raises must be a refusal documented for the BMP road (ExpectDocumentedRefusal).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <QGuiApplication>
#include <QImage>

#include "Image/CMemoryFile.h"
#include "Image/ImageFormat.h"
#include "Image/fuzz/DocumentedRefusal.h"
#include "Win32/CDC.h"
#include "Win32/CDIBitmap.h"
#include "Win32/CException.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1 << 20))
        return 0;
    CMemoryFile stream{static_cast<long>(size)};
    try {
        stream.Open(CComFile::modeRead);
        std::memcpy(stream.GetBuffer(), data, size);
        CDIBitmap bitmap;
        bitmap.Read(&stream);
        // Drawing reads the rows the header promises, only when they lie in the data.
        QImage canvas(16, 16, QImage::Format_RGB32);
        CDC dc(&canvas);
        bitmap.Draw(&dc, 0, 0);
    } catch (CException* e) {
        ExpectDocumentedRefusal(ImageFormatBmp, e);
    }
    return 0;
}
