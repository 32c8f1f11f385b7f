// The largest pictures the loader admits, printed by the program as a user runs it ("lumbra
// /pt PICTURE FILE.pdf", nobody to answer its windows) where its address space is limited, as
// with `ulimit -v` on a shared machine: a 10921 x 8000 RGB JPEG (250 MiB decoded) and a grey
// 32764 x 16000 one (500 MiB), both made by the project's own encoder. Each run ends with a PDF
// whose pictures hold every row of the picture, or with "Out of memory." and the file printed
// into as it was; never by a signal, never with exit code 0 and a picture missing.
// The runs need the machine to themselves (the test is registered to run alone) and are left
// out of the sanitizer tree, whose shadow memory takes terabytes of address space.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "FormsRuntime.h"
#include "JCodecFrame.h"
#include "JDriver.h"
#include "JOrgImage.h"
#include "JpegEncodeHelper.h"
#include "testing/MeasuredRun.h"
#include "testing/CtestEnvironment.h"

namespace {

constexpr long long kMiB = 1LL << 20;

std::string Lumbra() { return zel::testing::buildDir() + "/bin/lumbra"; }

// A picture encoded by the codec the loader reads with: smooth gradients and a fine grid, rows
// made as the encoder asks for them (no copy of the samples beside the one given).
std::vector<uint8_t> Encode(int width, int height, int components)
{
    std::vector<uint8_t> samples(size_t(width) * height * components);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = samples.data() + size_t(y) * width * components;
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c)
                row[size_t(x) * components + c] =
                    uint8_t((c == 0 ? x * 255LL / width : c == 1 ? y * 255LL / height : (x ^ y) & 0xFF) ^
                            (((x >> 4) + (y >> 4)) & 1 ? 0x10 : 0));
    }
    JPEGInit(1);
    jpegtest::EncodeOptions options;
    options.colorSpace = components == 1 ? JColorGray : JColorYCbCr;
    options.h0 = options.v0 = components == 1 ? 1 : 2;
    options.quality = 80;
    _JStream* out = JStream_CreateExtensibleMemory(1 << 20, 16 << 20);
    _JStream* in = JStream_CreateFromMemory(samples.data(), int32_t(samples.size()));
    JCmpImage* image = jpegtest::MakeEncoder(out, width, height, options);
    JOrgImage* org = JOrgImage_Create(IFF_Pixel);
    JOrgImage_SetStreams(org, JStreamList{1, {in, nullptr, nullptr, nullptr}});
    JOrgImage_SetSize(org, ImgSize{uint32_t(width), uint32_t(height)});
    JOrgImage_SetNumComponents(org, int16_t(components));
    bool ok = org->cls->Validate(org, 1) && JCmpImage_Prepare(image, 1) && org->cls->InitRead(org) &&
              JCmpImage_BeginCompress(image);
    for (int32_t row = 0; ok && row >= 0;)
        ok = BaselineCompressorOneBlockLine(org, image, &row, 0) != 0;
    ok = JCmpImage_EndCompress(image) && ok;
    std::vector<uint8_t> jpeg;
    if (ok)
        jpeg.assign(out->base, out->base + JStream_WrittenBytes(out));
    org->cls->TermRead(org);
    JOrgImage_Delete(org);
    JCmpImage_Delete(image);
    JStream_Delete(in);
    JStream_Delete(out);
    JPEGTerm();
    return jpeg;
}

// The image objects of a PDF as poppler's pdfimages lists them: width and height of each.
std::vector<std::pair<long, long>> PdfImages(const QString& pdf)
{
    QProcess list;
    list.start("pdfimages", {"-list", pdf});
    if (!list.waitForFinished(120000))
        return {};
    std::vector<std::pair<long, long>> images;
    const QStringList lines = QString::fromUtf8(list.readAllStandardOutput()).split('\n');
    for (const QString& line : lines) {
        const QStringList f = line.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
        // page num type width height ...
        if (f.size() > 4 && f[2] == "image")
            images.emplace_back(f[3].toLong(), f[4].toLong());
    }
    return images;
}

class LargePrint : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ::chmod(dir.path().toLocal8Bit().constData(), 0700);
    }
    // Prints the picture into out.pdf (over an old file) in a process whose address space may
    // take `limit` bytes (-1: no limit).
    zel::testing::MeasuredRun Print(const QString& picture, long long limit)
    {
        QFile old(Pdf());
        if (old.open(QIODevice::WriteOnly)) {
            old.write(kOld);
            old.close();
        }
        QProcessEnvironment env = zel::forms::unattendedEnvironment();
        env.insert("XDG_RUNTIME_DIR", dir.path());
        env.insert("ZEL_REGISTRY", dir.filePath("registry.db"));
        zel::testing::RunOptions options;
        options.inherit = false;
        for (const QString& e : env.toStringList())
            options.environment.push_back(e.toStdString());
        options.errFile = dir.filePath("err.txt").toStdString();
        options.addressSpace = limit;
        return zel::testing::runMeasured({Lumbra(), "/pt", picture.toStdString(), Pdf().toStdString()}, options);
    }
    QString Pdf() const { return dir.filePath("out.pdf"); }
    QByteArray PdfBytes() const
    {
        QFile f(Pdf());
        return f.open(QIODevice::ReadOnly) ? f.read(64) : QByteArray();
    }
    // The least address space (to 8 MiB) in which the program prints a picture of 64 x 48
    // pixels: what it needs without a large picture.
    long long Base()
    {
        const QString small = dir.filePath("small.jpg");
        QFile f(small);
        const std::vector<uint8_t> jpeg = Encode(64, 48, 3);
        if (!f.open(QIODevice::WriteOnly) || f.write(reinterpret_cast<const char*>(jpeg.data()), qint64(jpeg.size())) < 0)
            return -1;
        f.close();
        long long fails = 0, prints = 4096 * kMiB;
        if (Print(small, prints).exitCode != 0)
            return -1;
        while (prints - fails > 8 * kMiB) {
            const long long mid = (fails + prints) / 2;
            (Print(small, mid).exitCode == 0 ? prints : fails) = mid;
        }
        return prints;
    }

    static inline const QByteArray kOld = "%PDF-1.4 the old page\n";
    QTemporaryDir dir;
};

// Each picture under limits around what it needs (the program's own need plus half, once, once
// and a half, twice and two and a half times its decoded size) and under none. Where it prints,
// the PDF's pictures are the picture's rows, all of them, at its full width; where it does not,
// "Out of memory." and the old file; never a signal. At twice its decoded size above the
// program's own need every picture prints: the picture itself, and room as large again for
// what printing it takes (bands, the PDF's pieces). The figures (the program's need, each run's
// outcome, peak memory and time) are in the test's log.
TEST_F(LargePrint, TheLargestPicturesPrintWholeOrSayOutOfMemoryUnderAddressSpaceLimits)
{
    const long long base = Base();
    ASSERT_GT(base, 0) << "a small picture did not print";
    std::printf("lumbra prints a 64 x 48 picture in %lld MiB of address space\n", base / kMiB);
    struct Picture {
        const char* name;
        int width, height, components;
    };
    const Picture pictures[] = {{"rgb.jpg", 10921, 8000, 3}, {"grey.jpg", 32764, 16000, 1}};
    for (const Picture& p : pictures) {
        SCOPED_TRACE(p.name);
        const QString path = dir.filePath(p.name);
        {
            const std::vector<uint8_t> jpeg = Encode(p.width, p.height, p.components);
            ASSERT_FALSE(jpeg.empty()) << "the encoder refused the picture";
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            ASSERT_EQ(f.write(reinterpret_cast<const char*>(jpeg.data()), qint64(jpeg.size())), qint64(jpeg.size()));
        }
        const long long decoded = (4LL * ((int64_t(p.width) * p.components + 3) / 4)) * p.height;
        struct Row {
            double times;  // of the decoded size, above the program's own need; < 0: no limit
            bool mustPrint;
        };
        // Under a limit the program keeps one allocator arena (process/StartLimits.h), so a busy
        // machine's threads reserve nothing more: twice the picture's size is what it needs.
        const Row rows[] = {{0.5, false}, {1.0, false}, {1.5, false}, {2.0, true}, {2.5, true}, {-1, true}};
        for (const Row& r : rows) {
            const long long limit = r.times < 0 ? -1 : base + static_cast<long long>(r.times * double(decoded));
            const auto started = std::chrono::steady_clock::now();
            const zel::testing::MeasuredRun run = Print(path, limit);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            const std::string row = r.times < 0 ? std::string("no limit")
                                                : std::to_string(limit / kMiB) + " MiB (base + " +
                                                      std::to_string(r.times) + " x decoded)";
            SCOPED_TRACE(row);
            std::printf("%s, %s: exit %d, signal %d, peak %ld MiB, %.1f s\n", p.name, row.c_str(), run.exitCode,
                        run.signal, run.peakKb / 1024, seconds);
            EXPECT_EQ(run.signal, 0) << run.err;
            if (run.exitCode == 0) {
                EXPECT_EQ(run.err, "");
                long rowsPrinted = 0;
                const auto images = PdfImages(Pdf());
                for (const auto& [w, h] : images) {
                    EXPECT_EQ(w, p.width) << "a picture object narrower than the picture";
                    rowsPrinted += h;
                }
                EXPECT_FALSE(images.empty());
                EXPECT_EQ(rowsPrinted, p.height) << "the PDF's pictures do not hold every row";
            } else {
                EXPECT_EQ(run.exitCode, 1);
                EXPECT_NE(run.err.find("lumbra: Out of memory.\n"), std::string::npos) << run.err;
                EXPECT_EQ(PdfBytes(), kOld) << "the file printed into was changed";
            }
            if (r.mustPrint)
                EXPECT_EQ(run.exitCode, 0) << run.err;
        }
        QFile::remove(path);
    }
}

}  // namespace
