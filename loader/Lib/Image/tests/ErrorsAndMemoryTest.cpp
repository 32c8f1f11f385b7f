/*
 * Pins down the error classes and the memory block functions of the image library. The error tests
 * build exceptions directly or catch them as thrown pointers, then check codes, message text cut
 * to a buffer, and the report handler. The block tests check sizes, refusals, resizing,
 * overlapping moves and range checks. The report handler and the allocation failure hook outlive
 * the call that installs them, so the tests that set one clear it again before they end.
 */
#include "Image/CComException.h"
#include "Image/CImageException.h"
#include "Image/CImgException.h"
#include "Image/MemBlock.h"
#include "Win32/CFileException.h"
#include "Win32/CMemoryException.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The buffer is filled with 'X' so that a byte the call leaves unwritten shows up in the result
// and does not look like a terminator. It is four bytes longer than the max passed on.
std::string Message(const CException& e, unsigned max)
{
    std::vector<char> buf(max + 4, 'X');
    e.GetErrorMessage(buf.data(), max, nullptr);
    return std::string(buf.data());
}

TEST(ImageErrors, ImageExceptionTextIsFixedWhateverTheCode)
{
    for (int code : {1, -3499, -3550, 100, 10001}) {
        CImageException e(code);
        unsigned help = 77;
        char buf[64];
        EXPECT_TRUE(e.GetErrorMessage(buf, sizeof buf, &help));
        EXPECT_STREQ("画像関連のエラーです。", buf);
        EXPECT_EQ(77u, help) << "the help context is left alone";
        EXPECT_EQ(code, e.m_nCode);
    }
}

TEST(ImageErrors, ShortBufferNeverSplitsACharacter)
{
    CImageException e(-3500);
    // Each Japanese character takes three bytes: 8 bytes of room hold two characters.
    EXPECT_EQ("画像", Message(e, 9));
    // With max 1 only the terminator fits.
    EXPECT_EQ("", Message(e, 1));
}

TEST(ImageErrors, ComExceptionDescription)
{
    CComException e(-2, -1, "", "Lib\\Image\\UComImg", 138);
    EXPECT_EQ("FILE=Lib\\Image\\UComImg LINE=138 ERR=-2/-1 MSG=\n", Message(e, 256));
    unsigned help = 5;
    // The text is far longer than 16 bytes, yet a cut message still counts as success. Here the
    // help context is set to 0, where CImageException leaves it alone.
    char buf[16];
    EXPECT_TRUE(e.GetErrorMessage(buf, sizeof buf, &help));
    EXPECT_EQ(0u, help);
    // Having nowhere to put even a terminator is what makes the call return false: a size of 0 or
    // a null buffer.
    EXPECT_FALSE(e.GetErrorMessage(buf, 0, nullptr));
    EXPECT_FALSE(e.GetErrorMessage(nullptr, 10, nullptr));
}

TEST(ImageErrors, ImgExceptionKeepsCodesAndCutsItsDescription)
{
    CImgException e(-1, 4001, "pan", "App\\Win\\Pano", 12);
    EXPECT_EQ(-1, e.GetCode());
    EXPECT_EQ(4001, e.GetSubCode());
    EXPECT_EQ("FILE=App\\", Message(e, 10)) << "max 10: the first 9 bytes and a terminator";
    EXPECT_STREQ("CImgException", e.GetRuntimeClassName());
}

// A subclass with code tables: CompleteCodes fills what is missing.
class TableException : public CComException {
public:
    // CompleteCodes is called here and not left to the base constructor, because virtual calls
    // made while the base is being built do not reach the overrides below.
    TableException(int code, int subcode) : CComException(code, subcode, "", "", 0) { CompleteCodes(); }
    // -1 stands for a missing code in both directions, so it is also the answer for a value the
    // table lacks.
    int CodeFromSubCode(int subcode) const override { return subcode == 7 ? 70 : -1; }
    int SubCodeFromCode(int code) const override { return code == 80 ? 8 : -1; }
};

TEST(ImageErrors, CompleteCodesUsesTheSubclassTables)
{
    struct Case {
        int code, subcode, wantCode, wantSub;
    } cases[] = {
        {-1, 7, 70, 7}, {80, -1, 80, 8}, {-1, -1, -1, -1}, {5, 6, 5, 6}, {-1, 9, -1, 9},
    };
    for (const Case& c : cases) {
        TableException e(c.code, c.subcode);
        EXPECT_EQ(c.wantCode, e.GetCode()) << c.code << "/" << c.subcode;
        EXPECT_EQ(c.wantSub, e.GetSubCode()) << c.code << "/" << c.subcode;
    }
    CComException plain(-1, 7, "", "", 0);
    EXPECT_EQ(-1, plain.GetCode()) << "the base constructor does not complete codes";
}

TEST(ImageErrors, PointersAreCaughtByTheirBases)
{
    try {
        // Exceptions travel as pointers, so a handler for a base pointer catches the derived
        // object, and dynamic_cast finds the real type again.
        throw new CImgException(-2, -1, "", "f", 1);
    } catch (CComException* e) {
        CExceptionHolder hold(e);
        EXPECT_NE(nullptr, dynamic_cast<CImgException*>(e));
    }
    try {
        ThrowImageException(ImageParamErr);
    } catch (CException* e) {
        CExceptionHolder hold(e);
        auto* image = dynamic_cast<CImageException*>(e);
        ASSERT_NE(nullptr, image);
        EXPECT_EQ(-3500, image->m_nCode);
    }
    try {
        AfxThrowMemoryException();
    } catch (CException* e) {
        EXPECT_EQ(CMemoryException::Shared(), e);
        e->Delete();  // the shared object survives
        EXPECT_STREQ("CMemoryException", CMemoryException::Shared()->GetRuntimeClassName());
    }
}

TEST(ImageErrors, ReportErrorGoesToTheInstalledHandler)
{
    std::string seen;
    // The handler holds a reference to the local seen, so it must be removed before this function
    // returns. The checks are EXPECTs, which go on after a failure and so always reach the reset.
    CException::SetReportHandler([&](const std::string& text, unsigned) {
        seen = text;
        return 1;
    });
    CFileException(CFileException::fileNotFound, 2, "/x/y.jpg").ReportError();
    EXPECT_NE(std::string::npos, seen.find("/x/y.jpg"));
    // A plain CException has no text of its own to give, so the handler receives the fallback.
    CException().ReportError(0, "fallback");
    EXPECT_EQ("fallback", seen);
    CException::SetReportHandler({});
}

TEST(MemBlocks, AllocationAndSize)
{
    // A size of 0 gives a real block of length 0, so null is left to mean failure.
    void* empty = MemAlloc(0, 0);
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ(0u, MemSize(empty));
    EXPECT_EQ(nullptr, MemFree(empty));
    EXPECT_EQ(nullptr, MemFree(nullptr));

    // The second argument 1 asks for zeroed memory.
    auto* zeroed = static_cast<unsigned char*>(MemAlloc(100, 1));
    ASSERT_NE(nullptr, zeroed);
    EXPECT_EQ(100u, MemSize(zeroed));
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(0, zeroed[i]);
    uint32_t header[2];
    // Eight bytes lie in front of the block: a 32-bit word of 0, then the size as a 32-bit word.
    std::memcpy(header, zeroed - 8, 8);
    EXPECT_EQ(0u, header[0]);
    EXPECT_EQ(100u, header[1]);
    MemFree(zeroed);
}

TEST(MemBlocks, SizesThatDoNotFitAreRefusedNotWrapped)
{
    // 2^32 cut to the 32-bit size word would be stored as 0.
    EXPECT_EQ(nullptr, MemAlloc(size_t(1) << 32, 0));
    const int negative = -8;
    // As a 64-bit size_t, -8 is 2^64 - 8, and adding the 8 header bytes would wrap it round to 0.
    EXPECT_EQ(nullptr, MemAlloc(static_cast<size_t>(negative), 0)) << "a negative size must not become a small one";
    void* block = MemAlloc(4, 0);
    EXPECT_EQ(nullptr, MemRealloc(block, size_t(1) << 33));
    EXPECT_EQ(4u, MemSize(block)) << "a failed resize keeps the old block";
    MemFree(block);
}

TEST(MemBlocks, ReallocKeepsTheFirstBytes)
{
    struct Case {
        size_t from, to;
    } cases[] = {{10, 4}, {4, 10}, {8, 8}, {0, 5}};
    for (const Case& c : cases) {
        auto* block = static_cast<unsigned char*>(MemAlloc(c.from, 0));
        for (size_t i = 0; i < c.from; ++i)
            block[i] = static_cast<unsigned char>(i + 1);
        auto* grown = static_cast<unsigned char*>(MemRealloc(block, c.to));
        ASSERT_NE(nullptr, grown);
        EXPECT_EQ(c.to, MemSize(grown));
        for (size_t i = 0; i < std::min(c.from, c.to); ++i)
            EXPECT_EQ(i + 1, grown[i]);
        MemFree(grown);
    }
}

TEST(MemBlocks, FailedReallocLeavesTheBlock)
{
    auto* block = static_cast<unsigned char*>(MemAlloc(3, 1));
    block[0] = 9;
    // The hook makes allocations of every size fail until it is cleared. The calls that check or
    // free the old block come after the reset.
    MemSetFailureHook([](size_t) { return true; });
    EXPECT_EQ(nullptr, MemRealloc(block, 30));
    EXPECT_EQ(nullptr, MemAlloc(1, 0));
    MemSetFailureHook({});
    EXPECT_EQ(9, block[0]);
    EXPECT_EQ(3u, MemSize(block));
    MemFree(block);
}

TEST(MemBlocks, MoveHandlesOverlapBothWays)
{
    struct Case {
        int dstOffset, srcOffset, n;
        const char* want;
    } cases[] = {
        {1, 0, 10, "00123456789"},   // right by one: the first byte is not smeared
        {0, 1, 10, "123456789::"},   // left by one
        {0, 0, 10, "0123456789:"},   // same place
        {5, 0, 0, "0123456789:"},    // nothing
        {5, 0, -3, "0123456789:"},   // nothing
    };
    for (const Case& c : cases) {
        // Eleven characters and the terminator fill the 12 bytes. Moving 10 bytes right by one
        // writes positions 1 to 10, so the terminator at 11 stays in place.
        char buf[12] = "0123456789:";
        MemMove(buf + c.dstOffset, buf + c.srcOffset, c.n);
        EXPECT_STREQ(c.want, buf) << c.dstOffset << " " << c.srcOffset << " " << c.n;
    }
}

TEST(MemBlocks, RangeCheck)
{
    auto* block = static_cast<unsigned char*>(MemAlloc(16, 0));
    struct Case {
        long offset;
        int want;  // 0: passes, else the error number
    } cases[] = {{0, 0}, {8, 0}, {16, 0}, {17, 101}, {-1, 100}};
    for (const Case& c : cases) {
        // The address is formed as an integer because pointer arithmetic that leaves the block, as
        // for 17 and -1, is undefined in C++.
        const void* p = reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(block) + c.offset);
        int got = 0;
        try {
            MemCheck(block, p);
        } catch (CImageException* e) {
            got = e->m_nCode;
            e->Delete();
        }
        EXPECT_EQ(c.want, got) << c.offset;
    }
    MemFree(block);
}

TEST(FileErrors, ErrnoMapsToACause)
{
    struct Case {
        int err, cause;
    } cases[] = {{ENOENT, CFileException::fileNotFound}, {EACCES, CFileException::accessDenied},
                 {ENOSPC, CFileException::diskFull},     {EIO, CFileException::hardIO},
                 {EMFILE, CFileException::tooManyOpenFiles}, {EXDEV, CFileException::generic}};
    for (const Case& c : cases)
        EXPECT_EQ(c.cause, CFileException::ErrnoToCause(c.err)) << c.err;
}

}  // namespace
