/*
 * Plays the camera's end of the serial protocol as a state machine. Receive cuts the host's bytes
 * into frames and passes them to OnControl, OnCommand or OnData, which move m_state and append
 * answers, with their pauses, to a list the caller writes out. A wake-up must open the session
 * before commands are answered. Settings live in a map by item code and pictures in a vector
 * indexed by picture number, slot 0 being the preview; the item kPicNum selects the picture later
 * commands work on. Injected faults bend the answers. Nothing here locks, so calls from several
 * threads must be serialised outside.
 */
#include "SimulatedSerialCamera.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "CaptureSettings.h"
#include "PictureMaker.h"
#include "SerialPictureFile.h"

namespace korvath::serialsim {

namespace {

using Kind = SerialCameraFault::Kind;

// The camera clock holds local wall time counted as seconds since 1970, so the zone offset is
// added: two hours east of UTC adds 7200.
std::int32_t LocalSecondsNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    return static_cast<std::int32_t>(now + local.tm_gmtoff);
}

std::uint32_t Le32(const std::uint8_t* p)
{
    // Each byte is widened to unsigned before the shift; a top byte of 0x80 or more shifted as a
    // plain int would run into the sign bit.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Low byte first: 300 goes out as 2C 01 00 00, and -1 as four FF bytes.
void PutLe32(std::vector<std::uint8_t>& out, std::int32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
}

// Value items the host may set (the maker's and ours).
bool Settable(int c)
{
    static const int codes[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x06, 0x07, 0x11, 0x17, 0x18, 0x1E, 0x20,
                                0x21, 0x22, 0x23, 0x24, 0x26, 0x28, 0x29, 0x32, 0x33, 0x34, 0x35, 0x36};
    // The range from kIso to kBurstCount counts as settable with both ends included, so a code
    // added between them is accepted without touching the list.
    return std::find(std::begin(codes), std::end(codes), c) != std::end(codes) || (c >= code::kIso && c <= code::kBurstCount);
}

// Differs from Settable in both directions: 0x0A can be read but not set, 0x04 and 0x11 can be set
// but not read. A new item needs an entry in each list that applies.
bool Gettable(int c)
{
    static const int codes[] = {0x00, 0x01, 0x02, 0x03, 0x06, 0x07, 0x0A, 0x0B, 0x0C, 0x0D, 0x10, 0x12, 0x17, 0x18,
                                0x1C, 0x20, 0x21, 0x22, 0x23, 0x24, 0x26, 0x27, 0x28, 0x29, 0x32, 0x33, 0x35, 0x36,
                                0x3B, 0x41};
    return std::find(std::begin(codes), std::end(codes), c) != std::end(codes) || (c >= code::kIso && c <= code::kBurstCount);
}

// The picture loader's models by type code (index 1-8) and what each offers.
struct LoaderModelRow {
    const char* type;
    bool lcd;
    bool compression;
};
// Row 0 stands for a type that is none of the loader's models. Its flags are not consulted:
// ItemMissing and FunctionRecord treat model 0 as offering everything.
const LoaderModelRow kLoaderModels[9] = {
    {"", false, false},       {"WQ1 ", false, false}, {"WQ4A", true, false}, {"WQ6B", true, false},
    {"WQ7C", true, true},     {"WQ8D", false, true},  {"WQ9E", true, true},  {"YMKA", true, true},
    {"YMKB", true, true},
};

// Compares exactly four characters, cut or padded with blanks, because the table holds padded
// codes: "WQ1" becomes "WQ1 " and is model 1. An unknown type gives 0.
int LoaderModelOf(const std::string& type)
{
    std::string t = type.substr(0, 4);
    t.resize(4, ' ');
    for (int i = 1; i <= 8; ++i) {
        if (t == kLoaderModels[i].type)
            return i;
    }
    return 0;
}

// Fills exactly room bytes and keeps the last one zero, so a field of 32 holds at most 31
// characters of text.
void PutText(std::vector<std::uint8_t>& out, const std::string& text, std::size_t room)
{
    for (std::size_t i = 0; i < room; ++i)
        out.push_back(i < text.size() && i + 1 < room ? static_cast<std::uint8_t>(text[i]) : 0);
}

}  // namespace

SimulatedSerialCamera::SimulatedSerialCamera() : SimulatedSerialCamera(Options{}) {}

// Order matters: the values and the loader model must be in place before AddPictures, since each
// picture copies the settings into its tags and the model decides the form of its information
// block.
SimulatedSerialCamera::SimulatedSerialCamera(const Options& options) : m_options(options), m_id(options.id)
{
    m_values[code::kResolution] = 1;
    m_values[code::kTime] = LocalSecondsNow();
    m_values[code::kBattery] = 80;
    m_values[code::kFieldPowerDown] = 60;
    m_values[code::kAttachedPowerDown] = 300;
    m_values[code::kLcdMode] = 1;
    m_values[code::kLcdBrightness] = 5;
    m_values[code::kLcdPowerDown] = 30;
    m_values[code::kFocusMode] = 1;
    m_values[code::kIso] = 0;
    m_values[code::kMetering] = 2;
    m_values[code::kWhiteBalance] = 0;
    m_values[code::kBias] = 0;
    m_values[code::kOpticalZoom] = 0;
    m_values[code::kProgram] = 2;
    m_values[code::kAperture] = 28;
    // Taken over a divisor of 1000000 in the picture tags, so 8000 is 1/125 second; the aperture
    // of 28 above is over 10, which is 2.8.
    m_values[code::kShutter] = 8000;
    m_values[code::kBurstCount] = 3;
    m_values[code::kFreeMemory] = 16 * 1024 * 1024;
    m_values[code::kLcdDateFormat] = 1;
    m_values[code::kMemoryStatus] = 0;
    m_loaderModel = LoaderModelOf(m_options.type);
    // The slot has to exist before AddPictures, which takes size() - 1 as the number of stored
    // pictures.
    m_pictures.resize(1);  // no preview yet
    AddPictures(options.pictures);
}

// An item that was never set reads as 0, and the lookup does not add it to the map.
std::int32_t SimulatedSerialCamera::Value(int c) const
{
    const auto it = m_values.find(c);
    return it == m_values.end() ? 0 : it->second;
}

// Gives nullptr for a negative number, one past the end, or a slot without bytes, as slot 0 is
// until the first preview. Callers rely on this check because kPicNum can outlive the picture it
// named.
const SerialPicture* SimulatedSerialCamera::Picture(int number) const
{
    if (number < 0 || static_cast<std::size_t>(number) >= m_pictures.size() || m_pictures[number].bytes.empty())
        return nullptr;
    return &m_pictures[number];
}

// Copies the current settings into the picture maker's input, so a picture reflects what the host
// had set at that moment.
std::vector<std::uint8_t> SimulatedSerialCamera::MakePictureBytes(std::int32_t resolution, int number, bool preview) const
{
    korvath::sim::CaptureSettings s;
    s.quality = resolution;
    static const int isoSpeeds[] = {100, 100, 200, 400};
    // ISO codes 0 and 1 both mean speed 100, as does a code outside 0-3.
    const int iso = Value(code::kIso);
    s.isoCode = iso;
    s.isoSpeed = iso >= 0 && iso <= 3 ? isoSpeeds[iso] : 100;
    s.metering = Value(code::kMetering);
    s.whiteBalance = Value(code::kWhiteBalance);
    s.flash = Value(code::kFlash);
    s.programMode = Value(code::kProgram);
    s.aperture = Value(code::kAperture);
    s.shutterUs = Value(code::kShutter);
    s.biasTenths = Value(code::kBias);
    s.zoom = Value(code::kOpticalZoom);
    s.focusPosition = Value(code::kFocusPosition);
    s.cameraTime = Value(code::kTime);
    s.cameraName = m_options.type;
    return korvath::sim::PictureMaker::Make(s, number, !m_options.fullSize, preview);
}

// Makes a thumbnail on first request and keeps it, so the size the host asks for and the bytes it
// fetches afterwards agree. The reference points into m_pictures and ends with the next change to
// that vector. An empty result means there is no picture or its thumbnail was removed.
const std::vector<std::uint8_t>& SimulatedSerialCamera::ThumbnailOf(int number)
{
    static const std::vector<std::uint8_t> none;
    if (Picture(number) == nullptr)
        return none;
    SerialPicture& picture = m_pictures[static_cast<std::size_t>(number)];
    if (picture.withoutThumbnail)
        return none;
    if (picture.thumbnail.empty())
        picture.thumbnail = MakeThumbnail(number);
    return picture.thumbnail;
}

// Only sets a mark, which ThumbnailOf checks before its stored copy; a JFXX segment inside the
// picture's own bytes stays.
void SimulatedSerialCamera::RemoveThumbnail(int number)
{
    if (Picture(number) != nullptr)
        m_pictures[static_cast<std::size_t>(number)].withoutThumbnail = true;
}

std::vector<std::uint8_t> SimulatedSerialCamera::MakeThumbnail(int number) const
{
    // A small JPEG of the same scene: the fast (eighth-size) picture of resolution 1.
    korvath::sim::CaptureSettings s;
    // Only resolution, name and time are set; exposure, flash and the other settings keep their
    // defaults and do not influence the thumbnail.
    s.quality = 1;
    s.cameraName = m_options.type;
    s.cameraTime = Value(code::kTime);
    return korvath::sim::PictureMaker::Make(s, number, true, true);
}

// Turns plain picture bytes into a stored camera picture. A JPEG gets the information block and
// the thumbnail spliced in; other formats, such as the TIFF resolutions, are stored as they are.
// The remaining fields are filled in after AddPicture has appended the entry.
void SimulatedSerialCamera::AddCameraPicture(std::vector<std::uint8_t> plain, std::vector<std::uint8_t> thumbnail,
                                             std::int32_t resolution, bool isTemplate, int panoramaDirection,
                                             int panoramaIndex)
{
    const bool jpeg = plain.size() >= 2 && plain[0] == 0xFF && plain[1] == 0xD8;
    // Focus mode 1 counts as close-up, and the constructor sets it, so pictures carry the macro
    // mark until the host changes the mode.
    const bool macro = Value(code::kFocusMode) == 1;
    std::vector<std::uint8_t> bytes;
    if (!jpeg) {
        bytes = std::move(plain);
        thumbnail.clear();  // made on first request
    } else {
        PictureBlockFields f;
        f.timeDate = Value(code::kTime);
        f.shutter = Value(code::kShutter);
        f.flash = Value(code::kFlash);
        f.resolution = resolution;
        f.macro = macro ? 1 : 0;
        JpegFrameSize(plain, f.width, f.height);
        std::string type = m_options.type.substr(0, 4);
        f.type = isTemplate ? "TMPL" : type;
        f.serial = "#" + m_id + "#";
        f.version = m_options.version;
        f.id = m_id;
        // Measured on the plain file, before the block that records it exists.
        f.picLen = JpegPictureLength(plain);
        f.thumbnailLength = static_cast<std::int32_t>(thumbnail.size());
        f.signedMark = static_cast<std::int8_t>(panoramaDirection);
        f.unsignedMark = static_cast<std::uint8_t>(panoramaIndex);
        const bool longForm = m_loaderModel >= 4 && m_loaderModel <= 6;
        bytes = WithCameraSegments(plain, FormatPictureBlock(f, longForm), thumbnail);
    }
    AddPicture(std::move(bytes), resolution);
    // Valid because AddPicture has just put the new entry at the end.
    SerialPicture& p = m_pictures.back();
    p.thumbnail = std::move(thumbnail);
    p.isTemplate = isTemplate;
    p.panoramaDirection = panoramaDirection;
    p.panoramaIndex = panoramaIndex;
    p.macro = macro;
}

void SimulatedSerialCamera::AddTemplates(int count)
{
    for (int i = 0; i < count; ++i) {
        // Read before AddPicture advances the counter, so the scene and the file name are made
        // from the same number.
        const int number = m_nextNumber;
        AddCameraPicture(MakePictureBytes(1, number, false), MakeThumbnail(number), 1, true, 0, 0);
    }
}

void SimulatedSerialCamera::AddPanorama(int count, int direction)
{
    // Shots of 320 x 240 (240 x 320 on its side), thumbnails a quarter of that.
    for (int i = 0; i < count; ++i) {
        int w = 0, h = 0;
        const std::vector<std::uint8_t> rgb = PanoramaShot(direction, i, count, 320, 240, w, h);
        // Takes every fourth pixel of every fourth row: 320 x 240 becomes 80 x 60, matching the w
        // / 4 and h / 4 given to the encoder.
        std::vector<std::uint8_t> small;
        for (int y = 0; y < h; y += 4)
            for (int x = 0; x < w; x += 4)
                small.insert(small.end(), rgb.begin() + (static_cast<std::ptrdiff_t>(y) * w + x) * 3,
                             rgb.begin() + (static_cast<std::ptrdiff_t>(y) * w + x) * 3 + 3);
        AddCameraPicture(EncodeRgbJpeg(rgb, w, h, 85), EncodeRgbJpeg(small, w / 4, h / 4, 75), 1, false, direction, i + 1);
    }
}

void SimulatedSerialCamera::AddPicture(std::vector<std::uint8_t> bytes, std::int32_t resolution)
{
    SerialPicture p;
    // The running number goes into the file name and is not reused after an erase, while the
    // picture number is the index in the vector. After erasing picture 1, picture 1 is the one
    // made second.
    const int number = m_nextNumber++;
    const bool tiff = resolution >= 33 && resolution <= 37;
    char name[32];
    // The name has room for four digits, so number 10000 starts again at PICT0000.
    std::snprintf(name, sizeof name, "PICT%04d.%s", number % 10000, tiff ? "TIF" : "JPG");
    p.fileName = name;
    p.resolution = resolution;
    p.bytes = std::move(bytes);
    const korvath::sim::PictureMaker::Format f = korvath::sim::PictureMaker::FormatOf(resolution);
    // Freezes the settings at the time of taking. Divisors follow the values they scale: shutter
    // over 1000000, aperture, bias and zoom over 10. PictureInfoRecord reads flash at index 10 and
    // time at index 16, so inserting a value earlier would shift both.
    const std::int32_t tags[19] = {Value(code::kProgram), Value(code::kShutter), 1000000, Value(code::kAperture), 10,
                                   Value(code::kIso), Value(code::kBias), 10, Value(code::kMetering),
                                   Value(code::kWhiteBalance), Value(code::kFlash), Value(code::kOpticalZoom), 10,
                                   static_cast<std::int32_t>(f.width), static_cast<std::int32_t>(f.height), resolution,
                                   Value(code::kTime), Value(code::kFocusMode), number};
    std::copy(std::begin(tags), std::end(tags), p.tags);
    m_pictures.push_back(std::move(p));
}

void SimulatedSerialCamera::AddPictures(int count)
{
    // A mix of the resolution codes the camera knows.
    static const int codes[] = {1, 4, 5, 18, 33, 2, 10, 17, 36};
    for (int i = 0; i < count; ++i) {
        // Picks by the count of stored pictures, without the preview slot: the first gets 1, the
        // second 4, and the tenth starts again at 1. Later calls carry on from there.
        const int resolution = codes[(m_pictures.size() - 1) % (sizeof codes / sizeof codes[0])];
        const int number = m_nextNumber;
        AddCameraPicture(MakePictureBytes(resolution, number, false), MakeThumbnail(number), resolution, false, 0, 0);
    }
}

void SimulatedSerialCamera::TakePicture(bool preview)
{
    const std::int32_t resolution = Value(code::kResolution);
    // A preview overwrites slot 0 and uses up no number. It is stored without the camera's
    // segments, and clearing the thumbnail makes ThumbnailOf build a new one instead of returning
    // that of the preceding preview.
    if (preview) {
        m_pictures[0].bytes = MakePictureBytes(resolution, 0, true);
        m_pictures[0].thumbnail.clear();
        m_pictures[0].fileName = "PREVIEW.JPG";
        m_pictures[0].resolution = resolution;
        return;
    }
    // A burst is taken only while the capture flag is 1; a burst count of 0 or less still gives
    // one picture.
    const int count = Value(code::kCaptureFlag) == 1 ? std::max(Value(code::kBurstCount), 1) : 1;
    for (int i = 0; i < count; ++i) {
        const int number = m_nextNumber;
        AddCameraPicture(MakePictureBytes(resolution, number, false), MakeThumbnail(number), resolution, false, 0, 0);
    }
}

// The model has to follow the type, since it decides which items are missing and the form of later
// blocks. Pictures already stored keep the type they were written with.
void SimulatedSerialCamera::SetType(const std::string& type)
{
    m_options.type = type;
    m_loaderModel = LoaderModelOf(type);
}

// Tells whether the loader model lacks an item, which Get and Set then refuse with DC1. Model 5
// ("WQ8D") has compression but no LCD, so its brightness, contrast, power-down and date-format
// items are missing.
bool SimulatedSerialCamera::ItemMissing(int c) const
{
    if (m_loaderModel == 0)
        return false;
    const LoaderModelRow& row = kLoaderModels[m_loaderModel];
    if (c == code::kCompression)
        return !row.compression;
    if (c == code::kLcdBrightness || c == code::kLcdContrast || c == code::kLcdPowerDown || c == code::kLcdDateFormat)
        return !row.lcd;
    return false;
}

std::vector<std::uint8_t> SimulatedSerialCamera::MemoryInfoRecord() const
{
    // Card type, two texts of 32 bytes (medium and label), capacity and free bytes, 12 spare.
    std::vector<std::uint8_t> record;
    PutLe32(record, m_cardType);
    PutText(record, "CF", 32);
    PutText(record, "KORVATH CARD", 32);
    PutLe32(record, m_capacity);
    PutLe32(record, Value(code::kFreeMemory));
    // The fields so far take 4 + 32 + 32 + 4 + 4 = 76 bytes; the 12 spare ones bring the record to
    // 88.
    record.resize(88, 0);
    return record;
}

void SimulatedSerialCamera::SetSupported(int c, bool supported)
{
    if (supported)
        m_unsupported.erase(c);
    else
        m_unsupported.insert(c);
}

// Limits which values SetCommand takes for an item. A value outside the list is answered with ACK
// but not stored when keep is true, and refused with DC1 when it is false. An empty list lifts the
// limit.
void SimulatedSerialCamera::SetAccepted(int c, std::vector<std::int32_t> values, bool keep)
{
    if (values.empty())
        m_accepted.erase(c);
    else
        m_accepted[c] = {std::set<std::int32_t>(values.begin(), values.end()), keep};
}

std::vector<SerialExchange> SimulatedSerialCamera::TakeLog()
{
    // Swapping hands the entries over and leaves the log empty, so the next call returns only what
    // came after this one.
    std::vector<SerialExchange> log;
    log.swap(m_log);
    return log;
}

std::vector<std::string> SimulatedSerialCamera::TakeWire()
{
    std::vector<std::string> wire;
    wire.swap(m_wire);
    return wire;
}

void SimulatedSerialCamera::Log(std::string op, int c, std::int64_t value, std::string answer)
{
    // Entries beyond the cap are dropped, so a long run keeps the earliest ones and memory stays
    // bounded.
    if (m_log.size() < 100000)
        m_log.push_back({std::move(op), c, value, std::move(answer)});
}

// Notes a breach of protocol by the host, in strict mode only; the answer to the host does not
// depend on it.
void SimulatedSerialCamera::Violation(const std::string& text)
{
    if (m_options.strict && m_violations.size() < 1000)
        m_violations.push_back(text);
}

// Finds the first live fault of this kind and uses it up once. Times 0 means spent and a negative
// number unlimited; a negative code on either side matches any command. With skip 2 and times 1,
// two matching calls get nullptr, the third gets the fault and later ones pass it over. While a
// fault is skipping, the search ends there, so a second fault of the same kind has to wait.
SerialCameraFault* SimulatedSerialCamera::TakeFault(Kind kind, int c)
{
    for (SerialCameraFault& f : m_faults) {
        if (f.kind != kind || f.times == 0 || (f.code >= 0 && c >= 0 && f.code != c))
            continue;
        if (f.skip > 0) {
            --f.skip;
            return nullptr;
        }
        if (f.times > 0)
            --f.times;
        return &f;
    }
    return nullptr;
}

void SimulatedSerialCamera::Send(std::vector<CameraOutput>& out, std::vector<std::uint8_t> bytes, int delayMs)
{
    if (m_wire.size() < 100000)
        m_wire.push_back("< " + Hex(bytes));
    out.push_back({delayMs, std::move(bytes)});
}

void SimulatedSerialCamera::SendBlock(std::vector<CameraOutput>& out)
{
    // Faults are applied to a copy. m_lastBlock stays intact, so a NAK from the host brings the
    // correct block unless a fault fires again. Several kinds can hit the same block, in the order
    // below.
    std::vector<std::uint8_t> block = m_lastBlock;
    if (TakeFault(Kind::BadChecksum, -1) != nullptr && block.size() >= 2)
        block[block.size() - 2] ^= 0x5A;
    if (TakeFault(Kind::BadBlockNumber, -1) != nullptr && block.size() >= 2)
        block[1] = static_cast<std::uint8_t>(block[1] + 1);
    if (TakeFault(Kind::Oversize, -1) != nullptr && block.size() >= 4) {
        // Announces (and sends) 3000 bytes of data: more than any host buffer expects.
        block.resize(4 + 3000 + 2, 0x00);
        // The length is sent low byte first: 3000 is 0x0BB8, so B8 and then 0B. The block size
        // adds 4 bytes of head and 2 of tail.
        block[2] = 3000 & 0xFF;
        block[3] = 3000 >> 8;
    }
    // Cuts the last three bytes, which leaves the host waiting for the rest of the block.
    if (TakeFault(Kind::DropBytes, -1) != nullptr)
        block.resize(block.size() > 3 ? block.size() - 3 : 0);
    Send(out, std::move(block));
}

// Handles every frame the reader can complete from the bytes so far, which may be none or several,
// and gathers their answers in one list in the order they must be written.
std::vector<CameraOutput> SimulatedSerialCamera::Receive(const std::uint8_t* data, std::size_t size)
{
    std::vector<CameraOutput> out;
    m_reader.Feed(data, size);
    while (auto frame = m_reader.Next()) {
        if (m_wire.size() < 100000)
            m_wire.push_back("> " + Hex(frame->raw));
        switch (frame->kind) {
        case HostFrame::Kind::Control:
            OnControl(frame->first, out);
            break;
        case HostFrame::Kind::Command:
            OnCommand(*frame, out);
            break;
        case HostFrame::Kind::Data:
            OnData(*frame, out);
            break;
        }
    }
    return out;
}

void SimulatedSerialCamera::OnControl(std::uint8_t b, std::vector<CameraOutput>& out)
{
    switch (b) {
    case wire::kWake:
        if (m_state == State::ReceivingData)
            Violation("wake-up in the middle of a transfer to the camera");
        // A wake-up drops any exchange in progress, even when one of the faults below then keeps
        // the session from being opened.
        m_state = State::Idle;
        if (TakeFault(Kind::RefuseConnect, -1) != nullptr) {
            Log("Wake", -1, 0, "CAN");
            Send(out, {wire::kCan});
            return;
        }
        if (TakeFault(Kind::SlowConnect, -1) != nullptr) {
            Log("Wake", -1, 0, "more time");
            Send(out, {wire::kMoreTime});
            return;
        }
        if (TakeFault(Kind::NoAnswer, -1) != nullptr) {
            Log("Wake", -1, 0, "none");
            return;
        }
        // NAK is the friendly answer to a wake-up: it means the camera is listening. The speed
        // goes back to code 0, whatever an earlier session had agreed.
        m_session = true;
        m_speedCode = 0;
        Log("Wake", -1, 0, "NAK");
        Send(out, {wire::kNak});
        return;
    case wire::kAck:
        if (m_state == State::AwaitValueAck) {
            m_state = State::Idle;
        } else if (m_state == State::AwaitBlockAck) {
            // The ACK for the last block ends the transfer; an earlier one asks for the next
            // block.
            if (m_sendOffset >= m_sending.size()) {
                m_state = State::Idle;
                m_sending.clear();
                return;
            }
            const std::size_t n = std::min(m_sending.size() - m_sendOffset, wire::kMaxData);
            // Set on the block that reaches the end, so data that fills its blocks exactly needs
            // no empty block behind it.
            const bool last = m_sendOffset + n >= m_sending.size();
            // Block 0 went out in ReceiveCommand, so the number is raised before use and the first
            // ACK brings block 1.
            m_lastBlock = MakeDataBlock(last, ++m_sendBlock, m_sending.data() + m_sendOffset, n);
            m_sendOffset += n;
            SendBlock(out);
        } else {
            Violation("ACK when none was awaited");
        }
        return;
    case wire::kNak:
        // Repeats the block without moving m_sendOffset or the block number, as often as the host
        // asks.
        if (m_state == State::AwaitValueAck || m_state == State::AwaitBlockAck)
            SendBlock(out);
        else
            Violation("NAK when no block was sent");
        return;
    case wire::kCan:
        Log("Cancel", -1, 0, "ACK");
        // Drops the transfer in either direction but leaves the session open. An upload that was
        // already complete stays in m_upload and can still be committed.
        m_state = State::Idle;
        m_sending.clear();
        m_received.clear();
        Send(out, {wire::kAck});
        return;
    default: {
        char text[48];
        std::snprintf(text, sizeof text, "unexpected byte %02X", b);
        Violation(text);
        return;
    }
    }
}

// Checks the state, the session, the checksum and the length before it looks at the faults, and
// the faults before it runs the command. A fault that ends the exchange therefore leaves settings
// and pictures unchanged.
void SimulatedSerialCamera::OnCommand(const HostFrame& frame, std::vector<CameraOutput>& out)
{
    if (m_state == State::ReceivingData) {
        Violation("command before the transfer to the camera ended");
        // A transfer cut short by a new command is closed with the bytes that arrived, as if it
        // had been complete.
        FinishSentData();
    }
    if (m_state == State::AwaitValueAck || m_state == State::AwaitBlockAck) {
        Violation("command while the camera awaited ACK");
        m_state = State::Idle;
    }
    // Outside a session the camera stays silent, so the host sees a timeout and not a refusal.
    if (!m_session) {
        Violation("command outside a session");
        return;
    }
    const std::vector<std::uint8_t>& p = frame.payload;
    // NAK asks for the same command again; DC1 further down refuses it.
    if (!frame.checksumOk) {
        Violation("command with a wrong checksum");
        Send(out, {wire::kNak});
        return;
    }
    if (p.size() < 2) {
        Violation("command shorter than class and code");
        Send(out, {wire::kDc1});
        return;
    }
    const int cls = p[0];
    const int c = p[1];
    // Payload lengths by class: Set has class, code and four value bytes (6), Get class and code
    // (2), Execute one argument more (3), ReceiveData 2. The 0 for SendData is not compared, since
    // its length varies. The check makes the fixed reads from p below valid.
    static const std::size_t lengths[] = {6, 2, 3, 0, 2};
    if (cls > 4 || (cls != 3 && p.size() != lengths[cls])) {
        Violation("command of class " + std::to_string(cls) + " with payload length " + std::to_string(p.size()));
        Send(out, {wire::kDc1});
        return;
    }
    const bool speedFrame = frame.second == 'S';
    // The marker 'S' belongs on the set-speed command and nowhere else. A mismatch is only noted;
    // the command still runs.
    if (speedFrame != (cls == 0 && c == code::kComSpeed))
        Violation("speed marker on the wrong command");

    // Remembers where this command's answers begin, so that a delay fault at the end lands on the
    // first of them and not on the answer to an earlier frame.
    const std::size_t mark = out.size();
    static const char* const ops[] = {"Set", "Get", "Execute", "SendData", "ReceiveData"};
    const std::string op = cls == 0 && c == code::kComSpeed ? "Speed" : ops[cls];
    if (TakeFault(Kind::NoAnswer, c) != nullptr) {
        Log(op, c, cls, "none");
        return;
    }
    // Stray bytes go ahead of the real answer; the command carries on.
    if (const SerialCameraFault* noise = TakeFault(Kind::Noise, c); noise != nullptr)
        Send(out, {0x5A, 0x00, 0x7E});
    if (TakeFault(Kind::Cancel, c) != nullptr) {
        Log(op, c, cls, "CAN");
        Send(out, {wire::kCan});
        return;
    }
    if (TakeFault(Kind::Disconnect, c) != nullptr) {
        Log(op, c, cls, "leave");
        m_session = false;
        Send(out, {0xFF});
        return;
    }
    if (const SerialCameraFault* stall = TakeFault(Kind::Stall, c); stall != nullptr) {
        // One byte goes out at once and then one per full second: 3500 ms gives four, the last
        // after three seconds. The command's normal answer follows them.
        for (int i = 0; i <= stall->ms / 1000; ++i)
            Send(out, {wire::kMoreTime}, i == 0 ? 0 : 1000);
    }
    if (TakeFault(Kind::Dc1, c) != nullptr || !Supported(c)) {
        Log(op, c, cls, "DC1");
        Send(out, {wire::kDc1});
        return;
    }
    if (TakeFault(Kind::Nak, c) != nullptr) {
        Log(op, c, cls, "NAK");
        Send(out, {wire::kNak});
        return;
    }
    const SerialCameraFault* delay = TakeFault(Kind::Delay, c);
    switch (cls) {
    case 0:
        SetCommand(c, static_cast<std::int32_t>(Le32(p.data() + 2)), speedFrame, out);
        break;
    case 1:
        GetCommand(c, out);
        break;
    case 2:
        ExecuteCommand(c, p[2], out);
        break;
    case 3:
        if (c != code::kId && c != code::kUpload) {
            Log("SendData", c, 0, "DC1");
            Send(out, {wire::kDc1});
            break;
        }
        m_receiveCode = c;
        // Class and code are stripped, which leaves the first piece of the data itself.
        m_received.assign(p.begin() + 2, p.end());
        m_expectBlock = 0;
        Send(out, {wire::kAck});
        // An opening frame with 2046 data bytes is full and means that more blocks follow,
        // numbered from 0. Anything shorter is the whole transfer, so it is finished at once.
        if (p.size() - 2 >= 2046)
            m_state = State::ReceivingData;
        else
            FinishSentData();
        break;
    case 4:
        ReceiveCommand(c, out);
        break;
    }
    // Only the first answer is held back; those after it keep their own pauses.
    if (delay != nullptr && out.size() > mark)
        out[mark].delayMs += delay->ms;
}

void SimulatedSerialCamera::SetCommand(int c, std::int32_t value, bool, std::vector<CameraOutput>& out)
{
    if (!Settable(c) || ItemMissing(c)) {
        Log("Set", c, value, "DC1");
        Send(out, {wire::kDc1});
        return;
    }
    if (c == code::kComSpeed) {
        // Only the low 16 bits carry the speed code.
        const int speed = value & 0xFFFF;
        if (speed < 0 || speed > 6) {
            Log("Speed", c, speed, "DC1");
            Send(out, {wire::kDc1});
            return;
        }
        Log("Speed", c, speed, "ACK");
        Send(out, {wire::kAck});
        // The speed is kept outside the value map. Code 2 is stored as 0, the same code a wake-up
        // sets.
        m_speedCode = speed == 2 ? 0 : speed;
        return;
    }
    // Number 0 is accepted and selects the preview, even before one was taken; its size then reads
    // 0. With eight stored pictures, 8 is the highest number allowed.
    if (c == code::kPicNum && (value < 0 || static_cast<std::size_t>(value) >= m_pictures.size())) {
        Log("Set", c, value, "DC1");
        Send(out, {wire::kDc1});
        return;
    }
    if (const auto accepted = m_accepted.find(c);
        accepted != m_accepted.end() && accepted->second.first.count(value) == 0) {
        const bool keep = accepted->second.second;
        Log("Set", c, value, keep ? "ACK" : "DC1");
        Send(out, {keep ? wire::kAck : wire::kDc1});
        return;
    }
    m_values[c] = value;
    Log("Set", c, value, "ACK");
    Send(out, {wire::kAck});
}

// Items the camera derives replace the value from the map. The reply becomes m_lastBlock, so a NAK
// repeats the same value without working it out again.
void SimulatedSerialCamera::GetCommand(int c, std::vector<CameraOutput>& out)
{
    if (!Gettable(c) || ItemMissing(c)) {
        Log("Get", c, 0, "DC1");
        Send(out, {wire::kDc1});
        return;
    }
    std::int32_t value = Value(c);
    // The preview slot is not a stored picture.
    const std::int32_t stored = static_cast<std::int32_t>(m_pictures.size()) - 1;
    switch (c) {
    case code::kPictureCount:
        value = stored;
        break;
    case code::kRemaining:
        // The card is taken to hold 200 pictures: 8 stored leave 192, and beyond 200 the answer
        // stays 0.
        value = std::max(0, 200 - stored);
        break;
    case code::kPictureSize: {
        const SerialPicture* picture = Picture(Value(code::kPicNum));
        value = picture != nullptr ? static_cast<std::int32_t>(picture->bytes.size()) : 0;
        break;
    }
    case code::kThumbSize:
        value = static_cast<std::int32_t>(ThumbnailOf(Value(code::kPicNum)).size());
        break;
    case code::kReady:
        // Each Get uses up one turn of the fault, so a host that polls sees 0 for as many rounds
        // as the fault lasts and then 1.
        value = TakeFault(Kind::NotReady, -1) != nullptr ? 0 : 1;
        break;
    case code::kProtectMode: {
        const SerialPicture* picture = Picture(Value(code::kPicNum));
        value = picture != nullptr && picture->protect ? 1 : 0;
        break;
    }
    default:
        break;
    }
    // Comes last so that it overrides derived values too; a picture size can thus be announced
    // that differs from the bytes sent later.
    if (const auto announced = m_announced.find(c); announced != m_announced.end())
        value = announced->second;
    Log("Get", c, value, "value");
    m_lastBlock = MakeValueReply(static_cast<std::uint32_t>(value));
    m_state = State::AwaitValueAck;
    SendBlock(out);
}

// Works in two steps: the first switch decides whether the command can be done, the second does
// it. A refusal with DC1 so leaves everything as it was. An accepted command is answered twice,
// with ACK for taking it and ENQ for having finished.
void SimulatedSerialCamera::ExecuteCommand(int c, int argument, std::vector<CameraOutput>& out)
{
    const int picNum = Value(code::kPicNum);
    bool known = true;
    switch (c) {
    case code::kEraseLast:
        // More than one entry is required because slot 0 is the preview and must not be removed.
        known = m_pictures.size() > 1 && !m_pictures.back().protect;
        break;
    case code::kEraseSelected:
        known = picNum >= 1 && Picture(picNum) != nullptr && !m_pictures[static_cast<std::size_t>(picNum)].protect;
        break;
    case code::kProtect:
        known = picNum >= 1 && Picture(picNum) != nullptr;
        break;
    case code::kCommitUpload:
        // Only an upload announced with the selector is taken into the pictures.
        known = !m_upload.empty() && Value(code::kDiagLong) == code::kUploadSelector;
        break;
    case code::kEraseAll:
    case code::kTakePicture:
    case code::kTakePreview:
    // Codes 0x04 and 0x08 are acknowledged and finished without any effect.
    case 0x04:
    case 0x08:
        break;
    default:
        known = false;
    }
    if (!known) {
        Log("Execute", c, argument, "DC1");
        Send(out, {wire::kDc1});
        return;
    }
    Send(out, {wire::kAck});
    switch (c) {
    case code::kEraseLast:
        // kPicNum is left as it is and may now point past the end; Picture then returns nullptr.
        m_pictures.pop_back();
        break;
    case code::kEraseSelected:
        // Every later picture moves one number down.
        m_pictures.erase(m_pictures.begin() + picNum);
        break;
    // Starting at begin() + 1 keeps the preview slot out of the erase, so index and picture number
    // stay the same.
    case code::kEraseAll:
        // Protected pictures stay, numbered from 1 in their order.
        m_pictures.erase(std::remove_if(m_pictures.begin() + 1, m_pictures.end(),
                                        [](const SerialPicture& p) { return !p.protect; }),
                         m_pictures.end());
        break;
    case code::kProtect:
        m_pictures[static_cast<std::size_t>(picNum)].protect = argument != 0;
        break;
    case code::kCommitUpload:
        // The uploaded bytes are stored as they came, without the camera's own segments, and filed
        // under resolution 1.
        AddPicture(std::move(m_upload), 1);
        m_upload.clear();
        // Clearing the selector means the next upload has to be announced again before it can be
        // committed.
        m_values[code::kDiagLong] = 0;
        break;
    case code::kTakePicture:
        TakePicture(false);
        break;
    case code::kTakePreview:
        TakePicture(true);
        break;
    default:
        break;
    }
    Log("Execute", c, argument, "ENQ");
    Send(out, {wire::kEnq});
}

// Collects the whole answer first and then sends block 0; OnControl sends the others as the host
// acknowledges them. A refusal returns before m_sending is touched.
void SimulatedSerialCamera::ReceiveCommand(int c, std::vector<CameraOutput>& out)
{
    std::vector<std::uint8_t> data;
    auto text = [&](const std::string& t) {
        // Texts are cut to 31 characters so that they fit 32 bytes with their closing zero.
        data.assign(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(t.size(), 31)));
        data.push_back(0);
    };
    const SerialPicture* picture = Picture(Value(code::kPicNum));
    switch (c) {
    case code::kPictureBuffer:
        if (picture == nullptr) {
            Log("ReceiveData", c, 0, "DC1");
            Send(out, {wire::kDc1});
            return;
        }
        data = picture->bytes;
        break;
    case code::kThumbBuffer:
        if (ThumbnailOf(Value(code::kPicNum)).empty()) {
            Log("ReceiveData", c, 0, "DC1");
            Send(out, {wire::kDc1});
            return;
        }
        data = ThumbnailOf(Value(code::kPicNum));
        break;
    case code::kId:
        text(m_id);
        break;
    case code::kVersion:
        text(m_options.version);
        break;
    case code::kType:
        text(m_options.type);
        break;
    case code::kMaker:
        text(m_options.maker);
        break;
    case code::kMemoryInfo:
        data = MemoryInfoRecord();
        break;
    case code::kFunctions:
        data = FunctionRecord();
        break;
    case code::kSettings:
        data = SettingRecord();
        break;
    case code::kPictureInfo:
        if (picture == nullptr) {
            Log("ReceiveData", c, 0, "DC1");
            Send(out, {wire::kDc1});
            return;
        }
        data = PictureInfoRecord(*picture);
        break;
    case code::kFileName:
        if (picture == nullptr) {
            Log("ReceiveData", c, 0, "DC1");
            Send(out, {wire::kDc1});
            return;
        }
        text(picture->fileName);
        break;
    case code::kTagRecord:
        if (picture == nullptr) {
            Log("ReceiveData", c, 0, "DC1");
            Send(out, {wire::kDc1});
            return;
        }
        for (std::int32_t v : picture->tags)
            PutLe32(data, v);
        break;
    case code::kStatusRecord: {
        const std::int32_t stored = static_cast<std::int32_t>(m_pictures.size()) - 1;
        // Five numbers of four bytes, 20 in all, computed like the matching Get answers but
        // without the announced overrides.
        for (std::int32_t v : {stored, Value(code::kResolution), Value(code::kFlash), std::max(0, 200 - stored),
                               Value(code::kBattery)})
            PutLe32(data, v);
        break;
    }
    default:
        Log("ReceiveData", c, 0, "DC1");
        Send(out, {wire::kDc1});
        return;
    }
    Log("ReceiveData", c, static_cast<std::int64_t>(data.size()), "blocks");
    // The transfer runs from its own copy, so taking or erasing a picture does not change the
    // bytes still to come.
    m_sending = std::move(data);
    const std::size_t n = std::min(m_sending.size(), wire::kMaxData);
    m_sendBlock = 0;
    // Empty data still gives one block, flagged as the last, so the host has something to
    // acknowledge.
    m_lastBlock = MakeDataBlock(n >= m_sending.size(), 0, m_sending.data(), n);
    m_sendOffset = n;
    m_state = State::AwaitBlockAck;
    SendBlock(out);
}

void SimulatedSerialCamera::OnData(const HostFrame& frame, std::vector<CameraOutput>& out)
{
    if (m_state != State::ReceivingData) {
        Violation("data block outside a transfer to the camera");
        return;
    }
    // A rejected block is not stored and the expected number stays, so the host can send it again.
    // A repeat of a block already taken has the old number and gets NAK as well.
    if (!frame.checksumOk || frame.second != m_expectBlock) {
        Violation(frame.checksumOk ? "data block with a wrong number" : "data block with a wrong checksum");
        Send(out, {wire::kNak});
        return;
    }
    m_received.insert(m_received.end(), frame.payload.begin(), frame.payload.end());
    ++m_expectBlock;
    Send(out, {wire::kAck});
    // ETX marks the last block; after any other the camera goes on waiting for data.
    if (frame.first == wire::kEtx)
        FinishSentData();
}

// Closes a transfer to the camera, whether it ended normally or was cut short by a command, and
// uses what m_received holds according to the code that opened it.
void SimulatedSerialCamera::FinishSentData()
{
    m_state = State::Idle;
    if (m_receiveCode == code::kId) {
        std::string id(m_received.begin(), m_received.end());
        // Stops at the first zero byte or after 32 characters. Without a zero, find returns npos
        // and the minimum picks 32.
        id = id.substr(0, std::min<std::size_t>(id.find('\0'), 32));
        m_id = id;
        Log("SendData", code::kId, static_cast<std::int64_t>(m_received.size()), "ACK");
    } else if (m_receiveCode == code::kUpload) {
        // Kept until the host commits it (execute 0x0B); a new upload replaces it.
        m_upload = m_received;
        Log("SendData", code::kUpload, static_cast<std::int64_t>(m_received.size()), "ACK");
    }
    m_received.clear();
    m_receiveCode = -1;
}

std::vector<std::uint8_t> SimulatedSerialCamera::FunctionRecord() const
{
    // One memory, LCD, compression setting, close-up focus, the number of flash modes.
    const bool lcd = m_loaderModel == 0 || kLoaderModels[m_loaderModel].lcd;
    // Model 0 claims both features, in line with ItemMissing, which refuses nothing for it.
    const bool compression = m_loaderModel == 0 || kLoaderModels[m_loaderModel].compression;
    std::vector<std::uint8_t> data;
    for (std::int32_t v : {1, lcd ? 1 : 0, compression ? 1 : 0, 1, 5})
        PutLe32(data, v);
    return data;
}

std::vector<std::uint8_t> SimulatedSerialCamera::SettingRecord() const
{
    std::vector<std::uint8_t> data;
    // The host tells the seven values apart by position alone, so their order is part of the
    // format; unset items go out as 0, and the record is 28 bytes.
    for (int c : {code::kResolution, code::kCompression, code::kFlash, code::kColorMode, code::kExposure,
                  code::kFocusMode, code::kLcdMode})
        PutLe32(data, Value(c));
    return data;
}

std::vector<std::uint8_t> SimulatedSerialCamera::PictureInfoRecord(const SerialPicture& p) const
{
    // Resolution, protection, flash, close-up, panorama (direction * 256 + index, 0 for
    // none), the camera time when it was taken.
    std::vector<std::uint8_t> data;
    // Flash and time come from the tags frozen when the picture was made, not from the current
    // settings. Direction 3 with index 2 gives 3 * 256 + 2 = 770.
    for (std::int32_t v : {p.resolution, p.protect ? 1 : 0, p.tags[10], p.macro ? 1 : 0,
                           p.panoramaDirection * 256 + p.panoramaIndex, p.tags[16]})
        PutLe32(data, v);
    return data;
}

}  // namespace korvath::serialsim
