/*
 * Recognises picture streams by their first bytes, opens them as image objects, loads them as
 * BMP-format pictures in memory, and reads, makes and stores thumbnails. The code from
 * DetectImageFormat picks the class that CreateByFormat builds, and opening and loading go on from
 * there. Stream ownership ties the functions together: an image is opened with its not-owned flag
 * set, so a failed opening leaves the stream with the caller, and the flag is cleared only where
 * the image is meant to keep the stream. DetectImageFormat and EmbedThumbnailImage close again the
 * streams they opened themselves.
 */
#include "Image/ImageFiles.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "Image/ByteOrder.h"
#include "Image/CComFile.h"
#include "Image/CComImage.h"
#include "Image/CConversionJobs.h"
#include "Image/CImageBuffer.h"
#include "Image/CImageException.h"
#include "Image/CJpegImage.h"
#include "Image/CMemoryFile.h"
#include "Image/CTiffIfd.h"
#include "Image/CTiffImage.h"
#include "Image/CX3KImage.h"
#include "Image/CameraJpeg.h"
#include "Image/ImageErrors.h"
#include "Image/ImageFormat.h"
#include "Image/PixelType.h"
#include "Win32/CException.h"
#include "Win32/CMemoryException.h"

namespace {
// 72.0 as 16.16 fixed point: 0x48 is 72 in the upper half and the fraction is zero.
constexpr int32_t kDpi72 = 0x00480000;

struct ImageDeleter {
    void operator()(CComImage* i) const { delete i; }
};
using ImagePtr = std::unique_ptr<CComImage, ImageDeleter>;

// Only pixel types 7 and 8 get a measured palette; a picture of another type passes through
// unchanged.
void GiveOptimalPalette(CComImage* image)
{
    PixelFormat f;
    image->GetPixelFormat(&f);
    if (f.type == 7 || f.type == 8)
        image->SetPaletteData(MakeOptimalPalette(image, nullptr, nullptr));
}

// Opens the image on s without taking s over: a refused stream stays with the caller.
template <typename Image>
std::unique_ptr<Image> OpenBorrowed(std::unique_ptr<Image> image, CComFile* s)
{
    // Set before OpenRead, so that an exception, which destroys the image on the way out, leaves s
    // alone; set again afterwards so the result does not depend on what OpenRead does to the flag.
    image->SetStreamNotOwned(1);
    image->OpenRead(s);
    image->SetStreamNotOwned(1);
    return image;
}
}

// An already open stream is not put back to its old position: it is left where the read of the
// first 12 bytes ended.
int DetectImageFormat(CComFile* s)
{
    const bool wasOpen = s->IsOpen();
    s->SetByteOrder(IsLittleEndianHost());
    unsigned char b[12] = {};
    int got = 0;
    try {
        if (!wasOpen)
            s->Open(CComFile::modeRead);
        s->Seek(0, CComFile::seekStart);
        got = s->Read(b, 12);
    } catch (...) {
        // Only a stream opened here is closed, and an error from that closing is dropped so that
        // the caller gets the first exception.
        if (!wasOpen && s->IsOpen()) {
            try {
                s->Close();
            } catch (CException* e) {
                e->Delete();
            }
        }
        throw;
    }
    if (!wasOpen)
        s->Close();
    got = std::max(got, 0);
    // A signature matches only when it lies wholly within the bytes read: "DSCIM" at 2 needs 7 of
    // them.
    auto is = [&](int at, const char* text) {
        const int n = int(std::strlen(text));
        return at + n <= got && std::memcmp(b + at, text, size_t(n)) == 0;
    };
    if (is(0, "MM") || is(0, "II"))
        return ImageFormatTiff;
    // The buffer starts zeroed, so without the check on got an empty or very short stream would
    // pass as this format; it ends as ImageFormatNone instead.
    if (got >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0)
        return ImageFormatZero;
    if (is(0, "BM"))
        return ImageFormatBmp;
    if (got >= 2 && b[0] == 0xFF && b[1] == 0xD8)
        return ImageFormatJpeg;
    if (got >= 7 && b[0] == 0x80 && is(2, "DSCIM"))
        return ImageFormatX3K;
    return ImageFormatNone;
}

CComImage* OpenImage(CComFile* s, int format, int optimalPalette)
{
    ImagePtr image(CComImage::CreateByFormat(format));
    // The stream becomes the image's only once it has opened.
    image->SetStreamNotOwned(1);
    image->OpenRead(s);
    try {
        if (optimalPalette == 1)
            GiveOptimalPalette(image.get());
    } catch (...) {
        // The image is destroyed by the rethrow; with the flag set, the stream stays with the
        // caller although it had opened.
        image->SetStreamNotOwned(1);
        throw;
    }
    // Ownership passes as the last step, after everything that may throw.
    image->SetStreamNotOwned(0);
    return image.release();
}

CComImage* OpenImageAuto(CComFile* s, int optimalPalette)
{
    return OpenImage(s, DetectImageFormat(s), optimalPalette);
}

void GetDisplayBounds(CComImage* image, ImageRect* out)
{
    if (!image)
        return;
    image->GetBounds(out);
    if (image->GetFormat() == ImageFormatX3K)
        out->bottom = out->top + 576;
}

// Works in 64 bits and counts a negative width or height as 0, which leaves 2048 bytes unless the
// format is X3K, where 576 rows are counted whatever the rectangle's height. With 301 bytes a row
// and 50 rows, BMP rounds the row to 304 and gets 50 * 304 + 2048 = 17248, while JPEG gets 15050 /
// 2 + 2048 = 9573.
long MemoryFileSizeFor(const ImageRect* rect, int format, int pixelType)
{
    int64_t rowBytes = PixelTypeRowBytes(std::max<int64_t>(rect->Width(), 0), pixelType);
    if (format == ImageFormatBmp)
        rowBytes = (rowBytes + 3) / 4 * 4;
    const int64_t h = std::max<int64_t>(rect->Height(), 0);
    int64_t size;
    if (format == ImageFormatJpeg || format == ImageFormatJpegAlt)
        size = h * rowBytes / 2 + 2048;
    else if (format == ImageFormatX3K)
        size = rowBytes * 576 + 2048;
    else
        size = h * rowBytes + 2048;
    return long(size);
}

CMemoryFile* CreateMemoryFileForOrThrow(const ImageRect* rect, int format, int pixelType)
{
    return CreateMemoryFile(MemoryFileSizeFor(rect, format, pixelType));
}

// A null rect means the whole picture. The row size comes from the image's own RowBytes and is
// rounded up to 4 bytes for every format, unlike MemoryFileSizeFor, which rounds for BMP only.
CMemoryFile* CreateImageMemoryFileOrThrow(CComImage* image, const ImageRect* rect)
{
    ImageRect r;
    if (rect)
        r = *rect;
    else
        image->GetBounds(&r);
    PixelFormat f;
    image->GetPixelFormat(&f);
    const int64_t rowBytes = (int64_t(image->RowBytes(int(std::max<int64_t>(r.Width(), 0)), f.type)) + 3) / 4 * 4;
    return CreateMemoryFile(long(std::max<int64_t>(r.Height(), 0) * rowBytes + 2048));
}

namespace {
// Turns only the out-of-memory exception into null; other exceptions go on to the caller.
template <typename F>
CMemoryFile* NullOnShortage(F f)
{
    try {
        return f();
    } catch (CMemoryException* e) {
        e->Delete();
        return nullptr;
    }
}
}

CMemoryFile* CreateMemoryFileFor(const ImageRect* rect, int format, int pixelType)
{
    return NullOnShortage([&] { return CreateMemoryFileForOrThrow(rect, format, pixelType); });
}

CMemoryFile* CreateImageMemoryFile(CComImage* image, const ImageRect* rect)
{
    return NullOnShortage([&] { return CreateImageMemoryFileOrThrow(image, rect); });
}

CComImage* LoadImageFile(CComFile* s, ProgressFn callback, void* data)
{
    const int format = DetectImageFormat(s);
    // Declared before source, so it is destroyed after the image that reads from it.
    std::unique_ptr<CMemoryFile> copy;
    CComFile* from = s;
    if (s->GetType() != CComFile::typeMemory &&
        (format == ImageFormatJpeg || format == ImageFormatX3K || format == ImageFormatZero)) {
        copy.reset(LoadFileToMemory(s));
        from = copy.get();
    }
    ImagePtr source(CComImage::CreateByFormat(format));
    source->SetStreamNotOwned(1);
    try {
        source->OpenRead(from);
    } catch (CImageException* e) {
        // Loaded, a picture becomes a BMP-format picture of its type, whose rows are padded to
        // 4 bytes (its writer refuses a wider one the same way): the widest picture that loads
        // is what a picture too wide to open is told.
        if (e->m_nCode == PictureTooWideErr && IsValidPixelType(e->m_nDetail))
            e->m_nWidthLimit = std::min(e->m_nWidthLimit, PixelTypeMaxWidth(CImageJob::PromoteType(e->m_nDetail), 4));
        // The exception was changed through its pointer, so the rethrow carries the lowered width
        // limit.
        throw;
    }
    source->SetStreamNotOwned(1);
    std::unique_ptr<CMemoryFile> out(CreateImageMemoryFileOrThrow(source.get(), nullptr));
    PixelFormat sf;
    source->GetPixelFormat(&sf);
    CScaleJob job(source.get(), out.get());
    job.SetOutputFormat(ImageFormatBmp);
    job.SetPixelType(sf.type);
    job.SetRemoveOnDestroy(1);
    job.SetProgress(callback, data);
    // X3K pictures are scaled into a fixed 768 x 576 frame; for the others the job gets no
    // destination rectangle.
    if (source->GetFormat() == ImageFormatX3K) {
        const ImageRect frame{0, 0, 768, 576};
        job.SetDestRect(&frame);
        job.SetScaleMethod(1);
    }
    // Until Run has returned, out still holds the memory stream and frees it if the job throws.
    CComImage* result = job.Run();
    out.release();  // the result owns it now
    return result;
}

CComImage* LoadImageFileEx(CComFile* s, ProgressFn callback, void* data) { return LoadImageFile(s, callback, data); }

// A TIFF is searched directory by directory for a reduced picture; a JPEG or X3K file is opened
// once to ask where its thumbnail lies, then again at that place. The result borrows s, so s must
// outlive it.
CComImage* LoadThumbnailImage(CComFile* s, int optimalPalette)
{
    const int format = DetectImageFormat(s);
    ImagePtr thumb;
    if (format == ImageFormatTiff) {
        // The walk ends at a link that loops or leaves the file.
        for (long offset : TiffDirectoryOffsets(s)) {
            const bool wasOpen = s->IsOpen();
            if (!wasOpen)
                s->Open(CComFile::modeRead);
            const long length = s->GetLength();
            if (!wasOpen)
                s->Close();
            // An offset must lie inside the file, from 1 to length - 1; the first one that does
            // not ends the search.
            if (offset <= 0 || offset >= length)
                break;
            auto image = std::make_unique<CTiffImage>(kDpi72, kDpi72);
            image->SetIfdPosition(offset, 0);
            image = OpenBorrowed(std::move(image), s);
            // Bit 0 of the TIFF subfile type marks a reduced-resolution version of another
            // picture. The first directory with it wins; images without it are destroyed at the
            // end of their turn and leave s alone.
            if (image->GetSubfileType() & 1) {
                thumb.reset(image.release());
                break;
            }
        }
    } else if (format == ImageFormatJpeg || format == ImageFormatX3K) {
        std::unique_ptr<CJpegImage> picture;
        if (format == ImageFormatX3K)
            picture = std::make_unique<CX3KImage>(ImageResolution{kDpi72, kDpi72});
        else
            picture = std::make_unique<CJpegImage>(ImageResolution{kDpi72, kDpi72});
        picture = OpenBorrowed(std::move(picture), s);
        int32_t length = 0;
        uint8_t kind = 0, w = 0, h = 0, *palette = nullptr;
        const int32_t offset = picture->GetThumbnailOffset(&length, &kind, &w, &h, &palette);
        // The thumbnail's offset counts from the JPEG stream's start, which an X3K header gives.
        const long base = picture->GetStreamBase();
        picture.reset();
        // In a JFIF extension segment, code 0x10 stands for a thumbnail coded as JPEG, the only
        // kind that can be opened as a JPEG image of its own. Other kinds give null.
        if (offset > 0 && kind == 0x10) {
            auto image = std::make_unique<CJpegImage>(ImageResolution{kDpi72, kDpi72});
            // With a stream base of 512 and a thumbnail offset of 30, the second image starts
            // reading at byte 542.
            image->SetStreamBase(base + offset);
            thumb.reset(OpenBorrowed(std::move(image), s).release());
        }
    }
    if (thumb && optimalPalette == 1)
        GiveOptimalPalette(thumb.get());
    return thumb.release();
}

// The thumbnail's format follows the picture's: TIFF for TIFF, JPEG for the JPEG family, code 5
// for the rest. A reserve of 0 or less leaves the job's own setting alone.
CComImage* AddImageThumbnail(CComImage* image, ProgressFn callback, void* data, long reserve)
{
    const int f = image->GetFormat();
    // BMP and raw pictures have no file to hold a thumbnail.
    if (f == ImageFormatBmp || f == ImageFormatZero || f == ImageFormatRaw)
        return nullptr;
    if ((f == ImageFormatJpeg || f == ImageFormatX3K) && !static_cast<CJpegImage*>(image)->HasHeader())
        return nullptr;
    CThumbnailJob job(image, nullptr);
    job.SetOutputFormat(f == ImageFormatTiff ? ImageFormatTiff : IsJpegFamily(f) ? ImageFormatJpeg : 5);
    job.FitInto(80, 60);
    job.SetProgress(callback, data);
    if (reserve > 0)
        job.SetReserve(int(reserve));
    return job.Run();
}

// A TIFF picture gets the thumbnail as a new directory at the end of its file, linked in as the
// last step. For JPEG and X3K the thumbnail is first coded into a memory stream, whose bytes are
// then inserted into the picture's header.
CComImage* EmbedThumbnailImage(CComImage* image, CComImage* thumbnail)
{
    const int f = image->GetFormat();
    if (f == ImageFormatBmp || f == ImageFormatZero || f == ImageFormatRaw || f == 5)
        return nullptr;
    ImageRect tb;
    thumbnail->GetBounds(&tb);
    ImageResolution res;
    thumbnail->GetResolution(&res);
    PixelFormat tf;
    thumbnail->GetPixelFormat(&tf);
    const bool jpeg = f == ImageFormatJpeg || f == ImageFormatX3K;
    ImagePtr writer(CComImage::CreateByFormat(jpeg ? ImageFormatJpeg : f));
    std::unique_ptr<CMemoryFile> memory;
    long tiffEnd = -1;
    if (f == ImageFormatTiff) {
        auto* tiff = static_cast<CTiffImage*>(image);
        // This offset serves twice: the new directory is written there, and after a failure the
        // file is cut back to it.
        tiffEnd = tiff->LinkNextIfdAtEnd();
        static_cast<CTiffImage*>(writer.get())->SetIfdPosition(tiffEnd, 1);
        // The new directory takes over the link it displaces, so directories that followed the
        // picture stay reachable.
        static_cast<CTiffImage*>(writer.get())->SetNextIfdForWrite(tiff->ReplacedNextIfd());
    } else if (jpeg) {
        memory.reset(CreateImageMemoryFileOrThrow(image, &tb));
        auto* j = static_cast<CJpegImage*>(writer.get());
        j->SetThumbnailFlag(1);
        j->SetNoRestart(1);
        j->SetQuality(30);
    }
    // Type 8 is written as type 7; the rows are converted to the writer's format further down.
    const int type = tf.type == 8 ? 7 : tf.type;
    CComFile* out = memory ? memory.get() : image->GetFile();
    CComFile* in = thumbnail->GetFile();
    writer->SetStreamNotOwned(1);
    writer->OpenWrite(out, &tb, type, &res, CopyPaletteData(tf.palette));
    // The writer takes the memory stream over only after OpenWrite has succeeded.
    if (memory) {
        writer->SetStreamNotOwned(0);
        memory.release();
    }
    // These flags are taken before anything is changed, so restore undoes only what was done here.
    // The thumbnail may have no file, hence the tests of in.
    const bool openedIn = in && !in->IsOpen(), openedOut = !out->IsOpen();
    const bool bufferedIn = in && !in->IsBuffered(), bufferedOut = !out->IsBuffered();
    auto restore = [&] {
        try {
            if (bufferedIn)
                in->SetBufferSize(0);
            if (bufferedOut)
                out->SetBufferSize(0);
            if (openedIn)
                in->Close();
            if (openedOut)
                out->Close();
        } catch (CException* e) {
            e->Delete();
        }
    };
    try {
        if (openedIn)
            in->Open(CComFile::modeRead);
        if (openedOut)
            out->Open(CComFile::modeReadWrite);
        if (bufferedIn)
            in->SetBufferSize(16384);
        if (bufferedOut)
            out->SetBufferSize(16384);
        // The band spans the whole thumbnail, so a single read and a single write carry all its
        // rows.
        CImageBuffer band(BandRegion{tb.right, tb.bottom, tb});
        thumbnail->ReadRows(&band);
        PixelFormat wf;
        writer->GetPixelFormat(&wf);
        band.ConvertPixelType(wf, 101);
        writer->WriteRows(&band);
        thumbnail->FinishWrite();
        writer->FinishWrite();
    } catch (...) {
        restore();
        if (tiffEnd >= 0) {
            // Nothing unlinked stays behind in the picture's file.
            auto* tiff = static_cast<CTiffImage*>(image);
            // Puts the former link back in the directory in memory before the file is shortened,
            // so that it does not point past the new end.
            tiff->GetIfd()->SetNextIfd(tiff->ReplacedNextIfd());
            try {
                CComFile* file = image->GetFile();
                const bool o = !file->IsOpen();
                if (o)
                    file->Open(CComFile::modeReadWrite);
                file->SetLength(tiffEnd);
                if (o)
                    file->Close();
            } catch (CException* e) {
                e->Delete();
            }
        }
        throw;
    }
    restore();
    if (f == ImageFormatTiff) {
        static_cast<CTiffImage*>(image)->WriteNextIfdLink();
    } else if (jpeg) {
        CComFile* mem = writer->GetFile();
        // Rounded up to a multiple of 4: 1001 coded bytes become 1004. The vector starts zeroed
        // and the copy stops at the stream's length, so padding beyond the stream is zero.
        const long length = (writer->GetDataLength() + 3) / 4 * 4;
        const long have = mem->GetLength();
        std::vector<uint8_t> bytes(size_t(std::max<long>(length, 0)), 0);
        std::memcpy(bytes.data(), mem->GetBuffer(), size_t(std::min(length, have)));
        CComFile* file = image->GetFile();
        const bool opened = !file->IsOpen();
        // Inserting moves the bytes behind the header: the file is read as well as written (a
        // job writing the picture holds it open for writing only).
        if (opened)
            file->Open(CComFile::modeReadWrite);
        else if (file->GetType() != CComFile::typeMemory)
            ReopenFile(file, CComFile::modeReadWrite);
        try {
            // Width and height travel as single bytes, so the thumbnail may measure at most 255
            // each way.
            static_cast<CJpegImage*>(image)->InsertThumbnail(bytes.data(), int32_t(length), 0x10, uint8_t(tb.right),
                                                             uint8_t(tb.bottom));
        } catch (...) {
            if (opened)
                file->Close();
            throw;
        }
        if (opened)
            file->Close();
    }
    // For a TIFF the returned image still works on the picture's file without owning it; for JPEG
    // and X3K it owns its memory stream.
    return writer.release();
}
