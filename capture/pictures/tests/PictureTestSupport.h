/*
 * Brings pictures from different sources into one form that tests can compare byte by byte. Output
 * of an external tool comes back from RunTool as Bytes and goes through ParsePnm, while a decoded
 * bitmap goes through FromDib; both end as an Image, whose rows run top-down without padding.
 * Files handed to the tools live in a TempFolder, which must outlive the use of its paths because
 * its destructor removes the folder.
 */
#pragma once
// Helpers of the picture tests: files in a private folder, reference tools run as processes,
// and PNM images read back from them.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pictures/CDib24.h"

namespace picturetest {

using Bytes = std::vector<std::uint8_t>;

// A file that cannot be opened gives an empty result, the same as an empty file. The stream buffer
// iterators keep whitespace bytes, which formatted reading would skip.
inline Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const Bytes& bytes)
{
    // Opening the stream this way truncates an existing file; the data is flushed when the stream
    // closes at the end of the function.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Runs a tool and returns its standard output; fails the test when it does not end with 0.
inline Bytes RunTool(const QString& program, const QStringList& args, int* exitCode = nullptr)
{
    QProcess p;
    p.start(program, args);
    // Waits at most 120 seconds. QProcess collects the output meanwhile, so a large image does not
    // block the tool on a full pipe.
    p.waitForFinished(120000);
    // A caller that passes exitCode gets the code and judges it itself; a non-zero code then does
    // not fail the test here.
    if (exitCode != nullptr)
        *exitCode = p.exitCode();
    else
        EXPECT_EQ(p.exitCode(), 0) << program.toStdString() << " " << args.join(' ').toStdString() << ": "
                                   << p.readAllStandardError().toStdString();
    const QByteArray out = p.readAllStandardOutput();
    return Bytes(out.begin(), out.end());
}

// Passes no exitCode, so a non-zero end fails the test.
inline std::string RunText(const QString& program, const QStringList& args)
{
    const Bytes out = RunTool(program, args);
    return std::string(out.begin(), out.end());
}

// A binary PPM (P6) or PGM (P5) as red-green-blue rows.
struct Image {
    int width = 0;
    int height = 0;
    Bytes rgb;
    // Points at three bytes, with no range check. With a width of 4, pixel (1, 2) starts at (2 * 4
    // + 1) * 3 = 27. The pointer holds until rgb is resized.
    const std::uint8_t* Pixel(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

// Expects a well-formed header and samples of one byte; std::stoi throws when a size is missing or
// not a number.
inline Image ParsePnm(const Bytes& data)
{
    Image img;
    std::size_t pos = 0;
    auto token = [&]() {
        // Skips whitespace and comments. A comment ends before its newline, which the next round
        // skips as whitespace.
        while (pos < data.size() && (std::isspace(data[pos]) || data[pos] == '#')) {
            if (data[pos] == '#')
                while (pos < data.size() && data[pos] != '\n')
                    ++pos;
            else
                ++pos;
        }
        std::string t;
        // Stops at the whitespace after the token without consuming it, which the step over the
        // last separator below relies on.
        while (pos < data.size() && !std::isspace(data[pos]))
            t += static_cast<char>(data[pos++]);
        return t;
    };
    const std::string magic = token();
    img.width = std::stoi(token());
    img.height = std::stoi(token());
    token();  // maximum value
    // Exactly one whitespace byte separates the header from the pixels. Skipping more would eat
    // pixels whose value happens to be that of a space or newline.
    ++pos;
    const std::size_t pixels = static_cast<std::size_t>(img.width) * img.height;
    if (magic == "P6") {
        img.rgb.assign(data.begin() + static_cast<std::ptrdiff_t>(pos), data.begin() + static_cast<std::ptrdiff_t>(pos + pixels * 3));
    } else {
        // Any magic other than P6 is read as grey, one byte per pixel, repeated for red, green and
        // blue.
        for (std::size_t i = 0; i < pixels; ++i)
            for (int c = 0; c < 3; ++c)
                img.rgb.push_back(data[pos + i]);
    }
    return img;
}

// The bitmap as top-down red-green-blue rows.
inline Image FromDib(const dravik::CDib24& dib)
{
    Image img;
    img.width = dib.Width();
    img.height = dib.Height();
    img.rgb.resize(static_cast<std::size_t>(img.width) * img.height * 3);
    for (int y = 0; y < img.height; ++y) {
        // The bitmap stores its bottom row first, so with height 3 output row 0 comes from stored
        // row 2. Stride() steps over the padding that Image does not have.
        const std::uint8_t* row = dib.Pixels() + static_cast<std::size_t>(img.height - 1 - y) * dib.Stride();
        for (int x = 0; x < img.width; ++x) {
            std::uint8_t* out = &img.rgb[(static_cast<std::size_t>(y) * img.width + x) * 3];
            // Stored pixels are blue-green-red, so the outer two bytes change places.
            out[0] = row[3 * x + 2];
            out[1] = row[3 * x + 1];
            out[2] = row[3 * x];
        }
    }
    return img;
}

class TempFolder {
public:
    // An empty name gives the folder itself with a trailing slash.
    std::string Path(const std::string& name) const { return (m_dir.path() + "/").toStdString() + name; }
    QString QPath(const std::string& name) const { return QString::fromStdString(Path(name)); }

private:
    QTemporaryDir m_dir;
};

}  // namespace picturetest
