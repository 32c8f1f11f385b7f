#pragma once

#include <cstdint>

#include "Image/CImageJob.h"

class CComFile;
class CComImage;

// The panorama engine: joins pictures side by side into one wide picture.
//
// It works on working images of its own (24-bit rows, red, green, blue, each row padded to a
// multiple of 4 bytes, top row first) and joins the panorama built so far (left) with the next
// picture (right). The quick join only estimates the overlap; the full join also turns the right
// picture by the angle between two block matches (upper and lower half). Joins never throw:
// they answer a result code. Loading and making image objects let the library's exceptions pass.

// Result codes of the joins and overlap searches (an overlap search answers the overlap, a
// number of columns, when it is 0 or more).
enum PanoResult : int {
    PanoOk = 0,
    PanoMissing = -1,       // output, left or right missing or without pixels
    PanoFullHeights = -2,   // full join: the heights differ
    PanoQuickHeights = -3,  // quick join: the heights differ
    PanoNoMemory = -4,      // a block could not be allocated
    PanoTooSmall = -5,      // a picture too small, or a search band empty
    PanoOverlapTooWide = -7 // the overlap is not smaller than both widths
};

// A working image. Blocks are allocated with std::malloc and released with std::free; new
// blocks are white (255) unless their content is copied.
class CPanoImage {
public:
    CPanoImage() = default;
    ~CPanoImage();
    CPanoImage(const CPanoImage&) = delete;
    CPanoImage& operator=(const CPanoImage&) = delete;

    // Sets the size and a white block; 0 when the block cannot be allocated (the image is then
    // left without pixels). ownsPixels is not changed.
    int Create(int width, int height);
    // A new block of the same size: with copy the pixels are copied and the previous block
    // released; without, the new block is white and the previous block is handed to the caller
    // (release it with std::free). Sets ownsPixels. 0 when the block cannot be allocated.
    int Reallocate(int copy, uint8_t** previous = nullptr);
    void ReleasePixels();

    uint8_t* Row(int y) const { return pixels + static_cast<long>(y) * rowBytes; }

    int width = 0;
    int height = 0;
    int rowBytes = 0;
    uint8_t* pixels = nullptr;
    int ownsPixels = 0;
    // An image object attached to the working image and owned by it (PanoFree deletes it).
    CComImage* image = nullptr;
};

// The outcome of the full overlap search.
struct PanoMatch {
    int featureX = 0;
    int featureY = 0;
    int matchX = 0;
    int matchY = 0;
    double subX = 0.0;
    double subY = 0.0;
    double angle = 0.0;
};

// A rectangle of candidate block centres: first and last column and row, both included.
struct PanoBand {
    int x0 = 0;
    int x1 = 0;
    int y0 = 0;
    int y1 = 0;
};

// Row bytes of a working image width pixels wide (-1 when that does not fit an int).
long PanoRowBytes(long width);

void PanoReset(CPanoImage* image);
void PanoEmpty(CPanoImage* image);
void PanoFree(CPanoImage* image);

// Loads the picture of the stream with the library's LoadImageFile and copies it in.
void PanoLoadPicture(CComFile* stream, CPanoImage* image, ProgressFn progress, void* data);
// Copies the image object's picture into the working image (pictures of other pixel types than
// three or four 8-bit samples are converted to 24-bit colour first).
void PanoCopyFromImage(CComImage* source, CPanoImage* image);
// The working image as a new 24-bit BMP image object over a memory stream (72 dpi).
CComImage* PanoMakeImage(CPanoImage* image, ProgressFn progress, void* data);

int PanoJoinQuick(CPanoImage* output, CPanoImage* left, CPanoImage* right, double fx, double fy);
int PanoJoinFull(CPanoImage* output, CPanoImage* left, CPanoImage* right, double fx, double fy);

// The inner operations of the joins, open for the tests.

// Block size of the quick (full = 0) or full search for a left picture of this width; 0 when
// the picture is too narrow (180 pixels or less).
int PanoBlockSize(int leftWidth, int full);
int PanoFindOverlap(CPanoImage* left, CPanoImage* right, double fx, double fy);
int PanoFindOverlapAndAngle(CPanoImage* left, CPanoImage* right, double fx, double fy, PanoMatch* match);
// The most textured block centre of the band (blue channel), every step-th row and column.
void PanoFindFeature(const uint8_t* pixels, int rowBytes, int width, int height, int b, const PanoBand& band,
                     int step, int* outX, int* outY);
void PanoCopyBlock(const uint8_t* pixels, int rowBytes, int b, int x, int y, uint8_t* block);
// The best place of the template in the band of the right picture, with its refinement. The
// band is given as the matcher walks it: centres from x0 + b/2 while below x1 - b/2 (rows
// likewise). Candidates whose blocks (or refinement neighbours) would leave the picture are
// skipped.
void PanoMatchBlock(const uint8_t* pixels, int rowBytes, int width, int height, const uint8_t* block, int b,
                    const PanoBand& band, int* matchX, int* matchY, double* subX, double* subY);
void PanoShiftRows(uint8_t* pixels, uint8_t fill, int rowBytes, int height, int dy);
void PanoRotate(const uint8_t* source, uint8_t* dest, int cx, int cy, double dx, double dy, int width,
                int rowBytes, int height, double angle);
void PanoCompose(CPanoImage* output, CPanoImage* left, CPanoImage* right, int height, int overlap, int blend);

// The resolution given to made images (16.16 dots per inch across and down).
extern int32_t g_panoResolutionX;
extern int32_t g_panoResolutionY;
