/*
 * Supplies video without a camera, either painted from a scene file or read from a folder of
 * pictures. SyntheticDriver::connect() loads the text, Scene::parse() turns it into a Scene, and
 * grab() has that scene render itself for the clock's present time. FileSequenceDriver::connect()
 * lists the files and fixes the image size, and grab() picks one file by the same clock. In both,
 * connect() must succeed before grab() gives a frame, and no timer or thread advances the picture.
 */
#include "SyntheticDriver.h"

#include <QDir>
#include <QImage>

#include <algorithm>
#include <map>
#include <sstream>
#include <stdexcept>

#include "automation/Clock.h"

namespace zel::video {

namespace {

std::string readFile(const std::string& path, bool& ok)
{
    std::ifstream in(path, std::ios::binary);
    ok = static_cast<bool>(in);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// C++ remainders take the sign of the dividend, so negative ones are lifted by one range: -30 in
// 320 gives 290. range must be above zero, which parse() ensures for both image sides.
int wrap(std::int64_t v, int range)
{
    const std::int64_t r = v % range;
    return static_cast<int>(r < 0 ? r + range : r);
}

}  // namespace

Scene Scene::parse(const std::string& text)
{
    Scene s;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        if (auto hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        std::istringstream in(line);
        std::string word;
        if (!(in >> word))
            continue;
        auto bad = [&](const char* why) {
            return std::invalid_argument("scene line " + std::to_string(number) + ": " + why);
        };
        // Reads the next integer of the line. For "1.5" it takes 1 and leaves ".5", which then
        // fails as the next number or as a surplus value.
        auto num = [&](int lo, int hi) {
            long long v;
            if (!(in >> v) || v < lo || v > hi)
                throw bad("number missing or out of range");
            return static_cast<int>(v);
        };
        if (word == "size") {
            s.width = num(1, 4096);
            s.height = num(1, 4096);
        } else if (word == "background") {
            for (auto& c : s.bg)
                c = static_cast<std::uint8_t>(num(0, 255));
        } else if (word == "rect") {
            // Rectangles add up, and render() paints them in file order, so a later one covers an
            // earlier one. Positions may lie outside the image, since they are wrapped at drawing
            // time.
            Rect r;
            r.x = num(-100000, 100000);
            r.y = num(-100000, 100000);
            r.w = num(0, 4096);
            r.h = num(0, 4096);
            r.r = static_cast<std::uint8_t>(num(0, 255));
            r.g = static_cast<std::uint8_t>(num(0, 255));
            r.b = static_cast<std::uint8_t>(num(0, 255));
            r.dx = num(-10000, 10000);
            r.dy = num(-10000, 10000);
            s.rects.push_back(r);
        } else if (word == "noise") {
            s.noise = num(0, 255);
        } else if (word == "caps") {
            std::string c;
            while (in >> c) {
                if (c == "overlay") s.caps.hasOverlay = true;
                else if (c == "source") s.caps.hasSourceDialog = true;
                else if (c == "format") s.caps.hasFormatDialog = true;
                else if (c == "display") s.caps.hasDisplayDialog = true;
                else throw bad("unknown capability");
            }
            continue;
        } else if (word == "format") {
            s.formatWidth = num(1, 4096);
            s.formatHeight = num(1, 4096);
        } else if (word == "fail") {
            std::string what;
            in >> what;
            if (what == "connect") s.failConnect = true;
            else if (what == "capturefile") s.failCaptureFile = true;
            else if (what == "grab") s.failGrab = true;
            else if (what == "throw") s.failThrow = true;
            else throw bad("unknown failure");
        } else if (word == "log") {
            // The rest of the line is the path, so it may contain spaces.
            std::getline(in >> std::ws, s.logPath);
            if (s.logPath.empty())
                throw bad("log needs a path");
            continue;
        } else {
            throw bad("unknown statement");
        }
        std::string rest;
        if (in >> rest)
            throw bad("too many values");
    }
    return s;
}

// The picture depends on the scene and ms alone, so nothing has to be advanced between calls, and
// instants may be skipped or repeated.
void Scene::render(std::int64_t ms, Frame& out) const
{
    out.width = width;
    out.height = height;
    out.bgrx.assign(static_cast<std::size_t>(width) * height * 4, 0xFF);
    for (std::size_t i = 0; i < out.bgrx.size(); i += 4) {
        out.bgrx[i] = bg[2];
        out.bgrx[i + 1] = bg[1];
        out.bgrx[i + 2] = bg[0];
    }
    for (const Rect& r : rects) {
        // The product is formed in 64 bits before the division, so movement within a second is
        // kept: X 300, DX 50 at 1500 ms gives 375, which is 55 in a width of 320.
        const int x0 = wrap(r.x + r.dx * ms / 1000, width);
        const int y0 = wrap(r.y + r.dy * ms / 1000, height);
        for (int y = 0; y < r.h; ++y)
            for (int x = 0; x < r.w; ++x) {
                // Each pixel wraps by itself, so a rectangle crossing the right or bottom edge
                // continues at the opposite one.
                std::uint8_t* p = &out.bgrx[(static_cast<std::size_t>((y0 + y) % height) * width + (x0 + x) % width) * 4];
                p[0] = r.b, p[1] = r.g, p[2] = r.r;
            }
    }
    if (noise > 0) {
        // A cheap deterministic hash of time and position: the same instant gives the same picture.
        std::uint32_t h = static_cast<std::uint32_t>(ms) * 2654435761u + 1;
        for (std::size_t i = 0; i < out.bgrx.size(); ++i) {
            if (i % 4 == 3)
                continue;
            h ^= h << 13, h ^= h >> 17, h ^= h << 5;
            // The remainder lies in 0 to 2 * noise: for noise 3 it is 0 to 6, shifted to -3 to 3.
            // The clamp keeps dark and bright channels from wrapping round.
            const int d = static_cast<int>(h % (2 * noise + 1)) - noise;
            out.bgrx[i] = static_cast<std::uint8_t>(std::clamp(out.bgrx[i] + d, 0, 255));
        }
    }
}

SyntheticDriver::SyntheticDriver(std::string sceneFile) : file_(std::move(sceneFile)) {}

// Opens and closes the file for each line, so earlier lines are already written when a later step
// throws. Before a scene is loaded logPath is empty and nothing is recorded.
void SyntheticDriver::log(const std::string& line) const
{
    if (scene_.logPath.empty())
        return;
    std::ofstream(scene_.logPath, std::ios::app) << line << '\n';
}

// Reads the file anew each time, which also undoes a size chosen in the format dialog. Errors 1, 2
// and 3 stand for an unreadable file, a bad statement and a refusal the scene asks for.
bool SyntheticDriver::connect()
{
    clearError();
    bool ok = false;
    const std::string text = readFile(file_, ok);
    if (!ok)
        return fail(1, "cannot read the scene file " + file_);
    try {
        scene_ = Scene::parse(text);
    } catch (const std::invalid_argument& e) {
        return fail(2, e.what());
    }
    // The log path comes from the scene, so this is the earliest point to record. It precedes the
    // scene's planned failures so that those attempts appear in the log too.
    log("connect");
    if (scene_.failThrow)
        throw std::runtime_error("the scene's driver failed unexpectedly");
    if (scene_.failConnect)
        return fail(3, "the scene refuses the connection");
    connected_ = true;
    return true;
}

void SyntheticDriver::disconnect()
{
    log("disconnect");
    connected_ = overlay_ = preview_ = false;
}

bool SyntheticDriver::setCaptureFile(const std::string& path)
{
    clearError();
    log("capturefile \"" + path + "\"");
    if (scene_.failCaptureFile)
        return fail(4, "the scene refuses the capture file");
    return true;
}

DriverCaps SyntheticDriver::caps() const
{
    log("caps");
    return connected_ ? scene_.caps : DriverCaps{};
}
int SyntheticDriver::imageWidth() const { return connected_ ? scene_.width : 0; }
int SyntheticDriver::imageHeight() const { return connected_ ? scene_.height : 0; }

// Overlay and preview exclude each other: switching one on switches the other off, while switching
// it off leaves the other alone. A refusal returns false without setting an error number.
bool SyntheticDriver::setOverlay(bool on)
{
    log(std::string("overlay ") + (on ? "1" : "0"));
    if (!connected_ || (on && !scene_.caps.hasOverlay))
        return false;
    overlay_ = on;
    if (on)
        preview_ = false;
    return true;
}

bool SyntheticDriver::setPreview(bool on)
{
    log(std::string("preview ") + (on ? "1" : "0"));
    if (!connected_)
        return false;
    preview_ = on;
    if (on)
        overlay_ = false;
    return true;
}

void SyntheticDriver::setPreviewRate(int ms) { log("rate " + std::to_string(ms)); }

bool SyntheticDriver::showSourceDialog(QWidget*)
{
    log("dialog source");
    return scene_.caps.hasSourceDialog;
}

bool SyntheticDriver::showFormatDialog(QWidget*)
{
    log("dialog format");
    if (!scene_.caps.hasFormatDialog)
        return false;
    // No person sits at a synthetic source: its format dialog picks the scene's format at once.
    if (scene_.formatWidth > 0) {
        // Takes effect from the next grab(). The format statement sets both numbers or throws, so
        // the width test covers the height.
        scene_.width = scene_.formatWidth;
        scene_.height = scene_.formatHeight;
    }
    return true;
}

bool SyntheticDriver::showDisplayDialog(QWidget*)
{
    log("dialog display");
    return scene_.caps.hasDisplayDialog;
}

bool SyntheticDriver::grab(Frame& out)
{
    clearError();
    if (!connected_)
        return fail(5, "not connected");
    if (scene_.failGrab)
        return fail(6, "the scene gives no frame");
    scene_.render(Clock::current().monotonicMs(), out);
    return true;
}

// --- a folder of numbered pictures ------------------------------------------------------------

FileSequenceDriver::FileSequenceDriver(std::string folder) : folder_(std::move(folder)) {}

// Orders the files by the first run of digits in each name, so 2 comes before 10 and "img12_3.png"
// counts as 12. Names without digits are left out. Files that share a number keep their name
// order.
bool FileSequenceDriver::connect()
{
    clearError();
    QDir dir(QString::fromStdString(folder_));
    if (!dir.exists())
        return fail(1, "no such folder " + folder_);
    std::multimap<long long, std::string> numbered;
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
        QString digits;
        for (QChar c : name)
            if (c.isDigit()) digits += c;
            else if (!digits.isEmpty()) break;
        bool ok = false;
        const long long n = digits.left(18).toLongLong(&ok);
        if (ok)
            numbered.emplace(n, dir.filePath(name).toStdString());
    }
    files_.clear();
    for (auto& [n, f] : numbered)
        files_.push_back(f);
    if (files_.empty())
        return fail(2, "no numbered pictures in " + folder_);
    QImage first(QString::fromStdString(files_.front()));
    if (first.isNull())
        return fail(3, "cannot read " + files_.front());
    width_ = first.width();
    height_ = first.height();
    connected_ = true;
    return true;
}

void FileSequenceDriver::disconnect() { connected_ = false; }

bool FileSequenceDriver::grab(Frame& out)
{
    clearError();
    if (!connected_)
        return fail(5, "not connected");
    // One picture a second, starting over after the last: with 3 files, 7500 ms gives 7 % 3 = 1,
    // the second file.
    const auto at = static_cast<std::size_t>(Clock::current().monotonicMs() / 1000) % files_.size();
    QImage img(QString::fromStdString(files_[at]));
    if (img.isNull())
        return fail(3, "cannot read " + files_[at]);
    // Pictures of another size are stretched to the first one's, without keeping their
    // proportions, so the frame size stays constant while connected.
    img = img.convertToFormat(QImage::Format_RGB32).scaled(width_, height_);
    out.width = width_;
    out.height = height_;
    out.bgrx.resize(static_cast<std::size_t>(width_) * height_ * 4);
    for (int y = 0; y < height_; ++y) {
        // RGB32 pixels are 32-bit words, so the shifts pick the channels whatever the byte order
        // of the machine.
        const auto* row = reinterpret_cast<const std::uint32_t*>(img.constScanLine(y));
        for (int x = 0; x < width_; ++x) {
            std::uint8_t* p = &out.bgrx[(static_cast<std::size_t>(y) * width_ + x) * 4];
            p[0] = row[x] & 0xFF, p[1] = (row[x] >> 8) & 0xFF, p[2] = (row[x] >> 16) & 0xFF, p[3] = 0xFF;
        }
    }
    return true;
}

}  // namespace zel::video
