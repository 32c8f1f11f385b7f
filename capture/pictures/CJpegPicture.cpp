#include "pictures/CJpegPicture.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "errors/_w32_error.h"
#include "pictures/CDib24.h"
#include "pictures/JpegRotation.h"
#include "pictures/_JPEG_Error.h"

namespace dravik {

namespace {

// The error manager: fatal errors note the library's code and text and jump back to the
// operation that called the library, which cleans up and raises _JPEG_Error. No exception
// ever passes through the library's frames. Warnings (a cut or corrupt file) are counted as
// the library counts them, and the first one of an image is kept; nothing is written to
// standard error, since the program tells the user itself.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf* jump = nullptr;
    int code = 0;
    char text[JMSG_LENGTH_MAX] = {};
    int warningCode = 0;
    char warningText[JMSG_LENGTH_MAX] = {};
};

void ErrorExit(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    err->code = err->pub.msg_code;
    err->pub.format_message(cinfo, err->text);
    std::longjmp(*err->jump, 1);
}

void EmitMessage(j_common_ptr cinfo, int level)
{
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    if (level >= 0)
        return;  // trace messages
    if (err->pub.num_warnings == 0) {
        err->warningCode = err->pub.msg_code;
        err->pub.format_message(cinfo, err->warningText);
    }
    err->pub.num_warnings++;
}

void SetUpErrors(ErrorManager& err)
{
    jpeg_std_error(&err.pub);
    err.pub.error_exit = ErrorExit;
    err.pub.emit_message = EmitMessage;
}

// What the refusal to turn a damaged picture adds to the library's warning.
constexpr char kNotTurned[] = "The picture is damaged (its file is cut or corrupt) and was not turned: it stays as taken.";

// The memory source: the picture's bytes as one buffer. The library never reads past them:
// asked for more, it gets an end-of-image marker (and warns), and a skip beyond the end
// leaves nothing to read.
const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr cinfo)
{
    WARNMS(cinfo, JWRN_JPEG_EOF);
    cinfo->src->next_input_byte = kEndOfImage;
    cinfo->src->bytes_in_buffer = 2;
    return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count)
{
    if (count <= 0)
        return;
    jpeg_source_mgr* src = cinfo->src;
    if (static_cast<unsigned long>(count) <= src->bytes_in_buffer) {
        src->next_input_byte += count;
        src->bytes_in_buffer -= static_cast<std::size_t>(count);
    } else {
        src->next_input_byte += src->bytes_in_buffer;
        src->bytes_in_buffer = 0;
    }
}

void InstallSource(j_decompress_ptr cinfo, const std::uint8_t* data, std::uint32_t length)
{
    if (cinfo->src == nullptr) {
        cinfo->src = static_cast<jpeg_source_mgr*>(
            (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(jpeg_source_mgr)));
        cinfo->src->init_source = InitSource;
        cinfo->src->fill_input_buffer = FillInputBuffer;
        cinfo->src->skip_input_data = SkipInputData;
        cinfo->src->resync_to_restart = jpeg_resync_to_restart;
        cinfo->src->term_source = TermSource;
    }
    cinfo->src->next_input_byte = data;
    cinfo->src->bytes_in_buffer = length;
}

_JPEG_Error ErrorOf(const ErrorManager& err) { return _JPEG_Error(static_cast<std::uint32_t>(err.code), err.text); }

bool IsExifSignature(const jpeg_saved_marker_ptr m)
{
    if (m->data_length < 5)
        return false;
    const char* word = "EXIF";
    for (int i = 0; i < 4; ++i) {
        char c = static_cast<char>(m->data[i]);
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c != word[i])
            return false;
    }
    return m->data[4] == 0;
}

}  // namespace

struct CJpegPicture::Library {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
};

CJpegPicture::CJpegPicture() : m_lib(new (std::nothrow) Library())
{
    if (!m_lib)
        throw _w32_error(W32_ERROR_NOT_ENOUGH_MEMORY);
    std::memset(&m_lib->cinfo, 0, sizeof m_lib->cinfo);
    SetUpErrors(m_lib->err);
    m_lib->cinfo.err = &m_lib->err.pub;
    std::jmp_buf jump;
    m_lib->err.jump = &jump;
    if (setjmp(jump))
        throw ErrorOf(m_lib->err);
    jpeg_create_decompress(&m_lib->cinfo);
}

CJpegPicture::~CJpegPicture()
{
    jpeg_destroy_decompress(&m_lib->cinfo);
}

int CJpegPicture::GetImageWidth() { return m_dib != nullptr ? m_imageWidth : 0; }
int CJpegPicture::GetImageHeight() { return m_dib != nullptr ? m_imageHeight : 0; }
int CJpegPicture::GetOutputWidth() { return m_dib != nullptr ? m_outputWidth : 0; }
int CJpegPicture::GetOutputHeight() { return m_dib != nullptr ? m_outputHeight : 0; }

void CJpegPicture::Decode(int num, int denom)
{
    if (num <= 0 || denom <= 0)
        throw _w32_error(W32_ERROR_INVALID_PARAMETER);
    jpeg_decompress_struct* cinfo = &m_lib->cinfo;
    std::jmp_buf jump;
    m_lib->err.jump = &jump;
    if (setjmp(jump)) {
        jpeg_abort_decompress(cinfo);
        throw ErrorOf(m_lib->err);
    }
    InstallSource(cinfo, m_data, m_length);
    jpeg_read_header(cinfo, TRUE);
    cinfo->scale_num = static_cast<unsigned>(num);
    cinfo->scale_denom = static_cast<unsigned>(denom);
    // Every picture becomes three bytes a pixel (grey pictures are widened by the library),
    // delivered in the bitmap's own blue-green-red order straight into its rows.
    cinfo->out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(cinfo);
    try {
        FreeBitmap();
        m_dib = new CDib24();
        m_dib->Create(static_cast<int>(cinfo->output_width), static_cast<int>(cinfo->output_height));
    } catch (...) {
        jpeg_abort_decompress(cinfo);
        FreeBitmap();
        throw _w32_error(W32_ERROR_NOT_ENOUGH_MEMORY);
    }
    m_imageWidth = static_cast<int>(cinfo->image_width);
    m_imageHeight = static_cast<int>(cinfo->image_height);
    m_outputWidth = static_cast<int>(cinfo->output_width);
    m_outputHeight = static_cast<int>(cinfo->output_height);
    m_damaged = true;  // until the whole picture has been read
    while (cinfo->output_scanline < cinfo->output_height) {
        // Row r from the top is stored row height - 1 - r.
        JSAMPROW row = m_dib->Pixels() + static_cast<std::size_t>(m_dib->Height() - 1 - static_cast<int>(cinfo->output_scanline)) * m_dib->Stride();
        jpeg_read_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_decompress(cinfo);
    // Warnings keep the library's own handling; counted, they mark data that was cut or corrupt.
    m_damaged = m_lib->err.pub.num_warnings > 0;
    m_scaleDenom = denom;
    m_scaleNum = num;
}

int CJpegPicture::DecodeRect(int x, int y, int width, int height)
{
    if (x < 0 || y < 0 || width <= 0 || height <= 0)
        throw _w32_error(W32_ERROR_INVALID_PARAMETER);
    jpeg_decompress_struct* cinfo = &m_lib->cinfo;
    std::jmp_buf jump;
    m_lib->err.jump = &jump;
    if (setjmp(jump)) {
        jpeg_abort_decompress(cinfo);
        throw ErrorOf(m_lib->err);
    }
    InstallSource(cinfo, m_data, m_length);
    jpeg_read_header(cinfo, TRUE);
    cinfo->out_color_space = JCS_RGB;
    jpeg_start_decompress(cinfo);
    if (static_cast<std::int64_t>(cinfo->output_width) < static_cast<std::int64_t>(x) + width ||
        static_cast<std::int64_t>(cinfo->output_height) < static_cast<std::int64_t>(y) + height) {
        jpeg_abort_decompress(cinfo);
        throw _w32_error(W32_ERROR_INVALID_PARAMETER);
    }
    try {
        FreeBitmap();
        m_dib = new CDib24();
        m_dib->Create(width, height);
        const std::size_t rowLength = (static_cast<std::size_t>(cinfo->output_width) * cinfo->output_components + 3) & ~std::size_t(3);
        m_row.assign(rowLength, 0);
    } catch (...) {
        jpeg_abort_decompress(cinfo);
        FreeBitmap();
        throw _w32_error(W32_ERROR_NOT_ENOUGH_MEMORY);
    }
    m_imageWidth = static_cast<int>(cinfo->image_width);
    m_imageHeight = static_cast<int>(cinfo->image_height);
    m_outputWidth = width;
    m_outputHeight = height;
    const std::size_t offset = static_cast<std::size_t>(x) * cinfo->output_components;
    m_damaged = true;  // until the whole picture has been read
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW row = m_row.data();
        jpeg_read_scanlines(cinfo, &row, 1);
        const int line = static_cast<int>(cinfo->output_scanline) - 1;
        if (line >= y && line < y + height)
            m_dib->SetRow(line - y, m_row.data() + offset);
    }
    jpeg_finish_decompress(cinfo);
    m_damaged = m_lib->err.pub.num_warnings > 0;
    m_scaleDenom = 1;
    m_scaleNum = 1;
    return 1;
}

void CJpegPicture::GetExifBlock(std::uint8_t*& block, std::uint32_t& length, bool& callerFrees)
{
    block = nullptr;
    length = 0;
    callerFrees = true;
    struct Temporary {
        jpeg_decompress_struct cinfo;
        ErrorManager err;
        volatile bool created = false;
        ~Temporary()
        {
            if (created)
                jpeg_destroy_decompress(&cinfo);
        }
    } temp;
    std::memset(&temp.cinfo, 0, sizeof temp.cinfo);
    SetUpErrors(temp.err);
    temp.cinfo.err = &temp.err.pub;
    std::jmp_buf jump;
    temp.err.jump = &jump;
    if (setjmp(jump))
        throw ErrorOf(temp.err);
    jpeg_create_decompress(&temp.cinfo);
    temp.created = true;
    InstallSource(&temp.cinfo, m_data, m_length);
    jpeg_save_markers(&temp.cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&temp.cinfo, TRUE);
    const jpeg_saved_marker_ptr first = temp.cinfo.marker_list;
    if (first == nullptr || !IsExifSignature(first))
        return;
    std::size_t start = 4;
    while (start < first->data_length && first->data[start] == 0)
        ++start;
    if (start >= first->data_length)
        return;
    const std::size_t size = first->data_length - start;
    block = static_cast<std::uint8_t*>(std::malloc(size));
    if (block == nullptr)
        throw _w32_error(W32_ERROR_NOT_ENOUGH_MEMORY);
    std::memcpy(block, first->data + start, size);
    length = static_cast<std::uint32_t>(size);
}

void CJpegPicture::CheckCoefficients()
{
    jpeg_decompress_struct* cinfo = &m_lib->cinfo;
    std::jmp_buf jump;
    m_lib->err.jump = &jump;
    if (setjmp(jump)) {
        jpeg_abort_decompress(cinfo);
        throw ErrorOf(m_lib->err);
    }
    InstallSource(cinfo, m_data, m_length);
    jpeg_read_header(cinfo, TRUE);
    jpeg_read_coefficients(cinfo);
    const bool damaged = m_lib->err.pub.num_warnings > 0;
    jpeg_abort_decompress(cinfo);
    // Turned, the missing part of a cut file would become a whole-looking grey area.
    if (damaged)
        throw _JPEG_Error(static_cast<std::uint32_t>(m_lib->err.warningCode), m_lib->err.warningText, kNotTurned);
}

void CJpegPicture::Rotate(int quarterTurns)
{
    if (quarterTurns == 0)
        return;
    if (quarterTurns < 1 || quarterTurns > 3)
        throw _w32_error(W32_ERROR_INVALID_PARAMETER);
    const auto [data, length] = RotatedData(quarterTurns);
    // The turned bytes take the picture's place only once they decode: a failure leaves the
    // bytes, the bitmap and the sizes as they were.
    struct Saved {
        std::uint8_t* data;
        std::vector<std::uint8_t> adopted;
        std::uint32_t length;
        CDib24* dib;
        int imageWidth, imageHeight, outputWidth, outputHeight;
        bool damaged;
    } saved{m_data, std::move(m_adopted), m_length, m_dib, m_imageWidth, m_imageHeight, m_outputWidth, m_outputHeight,
            m_damaged};
    m_adopted.clear();
    m_data = data;
    m_length = length;
    m_dib = nullptr;
    try {
        Decode(m_scaleNum, m_scaleDenom);
    } catch (...) {
        FreeBitmap();
        std::free(m_data);
        m_data = saved.data;
        m_adopted = std::move(saved.adopted);
        m_length = saved.length;
        m_dib = saved.dib;
        m_imageWidth = saved.imageWidth;
        m_imageHeight = saved.imageHeight;
        m_outputWidth = saved.outputWidth;
        m_outputHeight = saved.outputHeight;
        m_damaged = saved.damaged;
        throw;
    }
    delete saved.dib;
    if (saved.adopted.empty() || saved.data != saved.adopted.data())
        std::free(saved.data);
}

std::pair<std::uint8_t*, std::uint32_t> CJpegPicture::RotatedData(int quarterTurns)
{
    if (quarterTurns < 1 || quarterTurns > 3)
        throw _w32_error(W32_ERROR_INVALID_PARAMETER);
    // The transform interface reports faults only as text: a full read of the coefficients
    // first makes data faults surface with the library's own codes.
    CheckCoefficients();
    const JpegBuffer turned = TransformJpeg(m_data, m_length, quarterTurns);
    return {turned.data, turned.length};
}

}  // namespace dravik
