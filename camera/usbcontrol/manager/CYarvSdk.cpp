#include "CYarvSdk.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "YarvError.h"
#include "YarvSystemDevices.h"

namespace {

constexpr std::int32_t kAccessDenied = 5;  // the status of opening a device that is no camera

// The status of a device that cannot be opened for this errno value. Never the number itself:
// errno values fall among the camera layer's own numbers (EROFS is 30, busy; EACCES 13, a bad
// response; EIO 5, a device that is no camera).
std::int32_t OpenStatus(int error)
{
    if (const int status = YarvError::SystemStatus(error); status != 0)
        return status;
    switch (error) {
    case ENOENT:
    case ENOTSOCK:
    case ECONNREFUSED:
    case ECONNRESET:
    case ENXIO:
    case ENODEV:
        // Its device went away (nobody serves the socket any more, unplugged): the camera
        // stopped answering.
        return YARV_BAD_CAMERA_NUMBER;
    default:
        return YARV_ASPI_REQUEST_FAILED;
    }
}

// A product identification as text: up to its first NUL, without the blanks that pad it.
std::string Trimmed(std::string_view productId)
{
    std::string text(productId.substr(0, productId.find('\0')));
    const std::size_t last = text.find_last_not_of(' ');
    text.resize(last == std::string::npos ? 0 : last + 1);
    return text;
}

std::string SystemWords(int error)
{
    return error != 0 ? std::string(std::strerror(error)) : std::string("no reason given");
}

}  // namespace

CYarvSdk::CYarvSdk() : CYarvSdk(std::make_shared<YarvSystemDevices>(), nullptr) {}

CYarvSdk::CYarvSdk(std::shared_ptr<YarvDeviceSource> devices, std::shared_ptr<zel::Registry> registry)
    : m_devices(std::move(devices)), m_supported(std::move(registry))
{
}

CYarvSdk::~CYarvSdk()
{
    // A picture this program still has selected is given up: the other programs need not
    // wait for its claim to lapse.
    for (std::int32_t n = 0; n < m_cameras.Count(); ++n)
        if (CYarvCameraNode* node = m_cameras.Find(n); node != nullptr && node->busy.load() == 0)
            m_transport.EndClaim(*node);
    // The nodes first: a node waits for its capture worker, which still uses the transport.
    m_cameras.Clear();
}

void CYarvSdk::SetCallback(int kind, YarvCallback function, std::uintptr_t user)
{
    m_transport.SetCallback(kind, function, user);
}

CYarvCameraNode& CYarvSdk::Find(std::int32_t cameraNumber) const
{
    CYarvCameraNode* node = m_cameras.Find(cameraNumber);
    if (node == nullptr)
        throw YarvError(YARV_BAD_CAMERA_NUMBER, "no camera " + std::to_string(cameraNumber));
    return *node;
}

CYarvCameraNode& CYarvSdk::ExchangeNode(std::int32_t cameraNumber) const
{
    CYarvCameraNode& node = Find(cameraNumber);
    if (node.busy.load() != 0)
        throw YarvError(YARV_CAMERA_BUSY, "the camera is busy taking a picture");
    return node;
}

const CYarvCameraNode& CYarvSdk::Node(std::int32_t cameraNumber) const { return Find(cameraNumber); }

std::int32_t CYarvSdk::IsCameraReady(std::int32_t cameraNumber) const
{
    return Find(cameraNumber).busy.load() != 0 ? 0 : 1;
}

void CYarvSdk::WaitForFinishedWorker(std::int32_t cameraNumber)
{
    CYarvCameraNode& node = Find(cameraNumber);
    // Not busy: the worker is past its command and at most calling the command-done
    // callback; waiting for it is short.
    if (node.busy.load() == 0 && node.worker.joinable())
        node.worker.join();
}

std::string CYarvSdk::GetCameraName(std::int32_t cameraNumber) const { return Find(cameraNumber).shortName; }

void CYarvSdk::SetCancel(std::int32_t cameraNumber, std::int32_t value) { Find(cameraNumber).cancel.store(value); }

std::string CYarvSdk::ShortName(std::string_view productId)
{
    std::string name(productId.substr(0, YarvSupportedCameraList::kProductIdLength));
    const std::size_t end = name.find('\0');
    if (end != std::string::npos)
        name.resize(end);
    const std::size_t word = name.find_first_not_of(' ');
    if (word == std::string::npos)
        return name;
    const std::size_t blank = name.find(' ', word);
    if (blank != std::string::npos)
        name.resize(blank);
    return name;
}

// --- discovery ---

std::int32_t CYarvSdk::InitTransport()
{
    m_useDriveLetters = 1;
    switch (m_devices->ProbeGenericAccess()) {
    case YarvDeviceSource::GenericAccess::Available:
        return 0;
    case YarvDeviceSource::GenericAccess::Denied:
    case YarvDeviceSource::GenericAccess::None:
        // SCSI devices may not be opened raw here (or there are none): the maker's driver
        // devices are where the cameras are.
        m_useDriveLetters = 0;
        return 0;
    case YarvDeviceSource::GenericAccess::Failed:
        break;
    }
    return YARV_INIT_FAILED;
}

CYarvSdk::Probe CYarvSdk::ProbeDevice(const std::string& path, std::string& productId, CYarvCameraNode* node,
                                      int* systemError, std::string* why)
{
    int error = 0;
    std::shared_ptr<zel::scsi::ScsiDevice> device = m_devices->Open(path, true, error);
    *systemError = error;
    if (!device) {
        *why = "its device " + path + " cannot be opened (" + SystemWords(error) + ")";
        return YarvError::SystemStatus(error) != 0 ? Probe::Refused : Probe::Absent;
    }
    std::array<std::uint8_t, CYarvScsiTransport::kInquiryLength> data{};
    const bool quick = node != nullptr && m_transport.RecentlyRefused(*node);
    bool busy = false;
    std::string failure;
    if (!m_transport.Inquiry(*device, data, quick ? 0 : CYarvScsiTransport::kTimeoutMs, &busy, systemError,
                             &failure)) {
        // The lock file's own words name it ("its lock file X cannot be opened (...)").
        *why = failure.rfind("its ", 0) == 0 ? failure
                                              : "the device " + path + " could not be asked what it is: " + failure;
        // The system refused the lock file, for whatever reason (a read-only folder, no locks on
        // its file system, a disk error), or what asking needs (too many open files).
        const bool lockRefused = !device->ExclusiveProblem().empty() && device->ExclusiveError() != 0;
        if (lockRefused || YarvError::SystemStatus(*systemError) != 0)
            return Probe::Refused;
        if (!busy)
            return Probe::Silent;
        if (node != nullptr) {
            if (quick)
                m_transport.NoteQuickRefusal(*node);
            else
                m_transport.NoteRefused(*node);
        }
        return Probe::Busy;
    }
    productId.assign(reinterpret_cast<const char*>(data.data()) + 16, YarvSupportedCameraList::kProductIdLength);
    why->clear();
    return Probe::Answered;
}

std::unique_ptr<CYarvCameraNode> CYarvSdk::NodeFor(const std::string& path,
                                                   std::vector<std::unique_ptr<CYarvCameraNode>>& previous)
{
    for (auto& old : previous)
        if (old && old->devicePath == path) {
            std::unique_ptr<CYarvCameraNode> node = std::move(old);
            return node;
        }
    auto node = std::make_unique<CYarvCameraNode>();
    node->devicePath = path;
    return node;
}

std::int32_t CYarvSdk::EnumerateDriverDevices(std::vector<std::unique_ptr<CYarvCameraNode>>& previous)
{
    const int count = m_devices->DriverDeviceCount();
    if (count <= 0)
        return 0;
    std::int32_t listed = 0;
    for (int index = 0; index < count; ++index) {
        std::unique_ptr<CYarvCameraNode> node = NodeFor(m_devices->DriverDevicePath(index), previous);
        // A camera in the middle of an asynchronous capture keeps what it was: asking it
        // INQUIRY now would cut into the capture's exchange.
        if (node->busy.load() == 0) {
            std::string productId;
            int error = 0;
            std::string why;
            const Probe probe = ProbeDevice(node->devicePath, productId, node.get(), &error, &why);
            // A device that cannot be opened is not there: a socket that nobody serves (left
            // behind by a server that ended without removing it, or met while its server
            // starts or stops). Listed, it would be a camera number that no connection can
            // reach, and a client that connects the cameras in turn would fail on it
            // although the cameras beside it answer.
            if (probe == Probe::Absent)
                continue;
            // A device another program keeps busy stays what an earlier pass found it to be.
            node->heldElsewhere = probe == Probe::Busy;
            node->probeError = probe == Probe::Refused ? error : 0;
            node->probeProblem = why;
            if (probe != Probe::Busy) {
                node->accepted = probe == Probe::Answered && IsSupportedCamera(productId);
                node->shortName = node->accepted ? ShortName(productId) : std::string();
                // The product identification it answered says which camera it is, and the
                // list's place says where a user adds it.
                if (probe == Probe::Answered && !node->accepted)
                    node->probeProblem = "the device " + node->devicePath + " (\"" + Trimmed(productId) +
                                         "\") is no camera of the supported camera list (" +
                                         YarvSupportedCameraList::kKey + "\\" + YarvSupportedCameraList::kValue + ")";
            }
            if (!node->accepted)
                node->device.reset();
        }
        // Every driver device that is there is listed, a camera or not.
        m_cameras.Append(std::move(node));
        ++listed;
    }
    return listed;
}

std::int32_t CYarvSdk::EnumerateGenericDevices(std::vector<std::unique_ptr<CYarvCameraNode>>& previous)
{
    std::int32_t found = 0;
    for (const std::string& path : m_devices->GenericDevicePaths()) {
        bool keep = false;
        CYarvCameraNode* known = nullptr;
        for (const auto& old : previous)
            if (old && old->devicePath == path) {
                known = old.get();
                keep = old->busy.load() != 0;
            }
        std::string productId;
        if (!keep) {
            // A camera another program keeps busy stays listed when an earlier pass knew it.
            int error = 0;
            std::string why;
            const Probe probe = ProbeDevice(path, productId, known, &error, &why);
            keep = probe == Probe::Busy && known != nullptr && known->accepted;
            // A known camera the system would not let this program ask stays listed, to say why.
            if (probe == Probe::Refused && known != nullptr && known->accepted) {
                std::unique_ptr<CYarvCameraNode> node = NodeFor(path, previous);
                node->probeError = error;
                node->probeProblem = why;
                m_cameras.Append(std::move(node));
                ++found;
                continue;
            }
            if (!keep && !(probe == Probe::Answered && IsSupportedCamera(productId)))
                continue;
        }
        std::unique_ptr<CYarvCameraNode> node = NodeFor(path, previous);
        node->probeError = 0;
        node->probeProblem.clear();
        if (!keep) {
            node->accepted = true;
            node->shortName = ShortName(productId);
        }
        m_cameras.Append(std::move(node));
        ++found;
    }
    return found;
}

std::int32_t CYarvSdk::Enumerate()
{
    // The list is rebuilt by every pass, so that a number never names a camera that has
    // gone. A camera found again keeps its node: its open device, flags and worker.
    std::vector<std::unique_ptr<CYarvCameraNode>> previous = m_cameras.TakeAll();
    const std::int32_t found =
        m_useDriveLetters != 0 ? EnumerateGenericDevices(previous) : EnumerateDriverDevices(previous);
    previous.clear();  // cameras that left (a node waits for its worker, if any)
    return found;
}

std::int32_t CYarvSdk::OpenCamera(std::int32_t cameraNumber)
{
    m_openProblem.clear();
    const auto fail = [&](std::int32_t status, std::string why) {
        m_openProblem = std::move(why);
        return status;
    };
    CYarvCameraNode* node = m_cameras.Find(cameraNumber);
    if (node == nullptr)
        return fail(YARV_BAD_CAMERA_NUMBER, "no camera " + std::to_string(cameraNumber));
    if (node->busy.load() != 0)
        return fail(YARV_CAMERA_BUSY, "the camera is busy taking a picture");
    // A device the system would not let discovery ask: the system's reason, with the file.
    if (node->probeError != 0) {
        node->device.reset();
        return fail(YarvError::FileRefusalStatus(node->probeError), "the camera cannot be used: " + node->probeProblem);
    }
    if (!node->accepted) {
        node->device.reset();
        // Never identified because another program kept it the whole time: that program is
        // what keeps the camera, not a device that is no camera.
        if (node->heldElsewhere)
            return fail(YARV_CAMERA_BUSY, "another program is using the camera");
        return fail(kAccessDenied, "the camera cannot be used: " + (node->probeProblem.empty()
                                                                        ? "the device " + node->devicePath +
                                                                              " is no camera of the supported camera list"
                                                                        : node->probeProblem));
    }
    // Opening again gives up the earlier connection, and with it any picture it had chosen.
    m_transport.EndClaim(*node);
    node->device.reset();
    int error = 0;
    std::shared_ptr<zel::scsi::ScsiDevice> device = m_devices->Open(node->devicePath, false, error);
    if (!device) {
        // The system's reason (too many open files, a read-only folder) or a device that went
        // away: a status that says so, never the errno value, which reads as another number.
        return fail(OpenStatus(error), "the camera cannot be used: its device " + node->devicePath +
                                           " cannot be opened (" + SystemWords(error) + ")");
    }
    node->device = std::move(device);
    if (!node->claim) {
        const YarvDeviceSource::ClaimPlace place = m_devices->ClaimPath(node->devicePath);
        if (!place.path.empty() || !place.refusal.empty()) {
            node->claim = std::make_shared<YarvPictureClaim>(place.path, CYarvTransport::kExclusiveTimeoutMs);
            if (!place.refusal.empty())
                node->claim->Refuse(place.refusal);
        }
    }
    return 0;
}

std::int32_t CYarvSdk::CloseCamera(std::int32_t cameraNumber)
{
    CYarvCameraNode* node = m_cameras.Find(cameraNumber);
    if (node == nullptr)
        return YARV_BAD_CAMERA_NUMBER;
    if (!node->device)
        return 0;
    if (node->busy.load() != 0)
        return YARV_CAMERA_BUSY;
    m_transport.EndClaim(*node);
    node->device.reset();
    return 0;
}

// --- command set ---

std::int32_t CYarvSdk::Get(std::int32_t n, std::uint32_t reg)
{
    return m_transport.GetRegister(n, ExchangeNode(n), reg);
}

void CYarvSdk::Set(std::int32_t n, std::uint32_t reg, std::int32_t value)
{
    m_transport.SetRegister(n, ExchangeNode(n), reg, value);
}

void CYarvSdk::Command(std::int32_t n, std::uint32_t command, std::uint8_t parameter)
{
    m_transport.SendCommand(n, ExchangeNode(n), command, parameter);
}

std::size_t CYarvSdk::GetPicture(std::int32_t n, std::size_t bufferSize, std::uint8_t* buffer)
{
    return m_transport.GetData(n, ExchangeNode(n), 14, buffer, buffer != nullptr ? bufferSize : 0, 1);
}

std::size_t CYarvSdk::GetIndex(std::int32_t n, std::size_t bufferSize, std::uint8_t* buffer)
{
    return m_transport.GetData(n, ExchangeNode(n), 15, buffer, buffer != nullptr ? bufferSize : 0, 1);
}

const char* CYarvSdk::GetText(std::int32_t n, std::uint32_t dataRegister)
{
    CYarvCameraNode& node = ExchangeNode(n);
    std::memset(m_text, 0, sizeof m_text);
    m_transport.GetData(n, node, dataRegister, reinterpret_cast<std::uint8_t*>(m_text), sizeof m_text - 1, 0);
    return m_text;
}

void CYarvSdk::SetCameraID(std::int32_t n, std::string_view text)
{
    text = text.substr(0, kMaxCameraIdBytes);
    m_transport.SetData(n, ExchangeNode(n), 22, static_cast<std::uint32_t>(text.size()),
                        reinterpret_cast<const std::uint8_t*>(text.data()));
}

void CYarvSdk::SetFolderName(std::int32_t n, std::string_view text)
{
    m_transport.SetData(n, ExchangeNode(n), 84, static_cast<std::uint32_t>(text.size()),
                        reinterpret_cast<const std::uint8_t*>(text.data()));
}

std::size_t CYarvSdk::GetRecord(std::int32_t n, std::uint32_t dataRegister, std::uint8_t* record, std::size_t capacity)
{
    return m_transport.GetData(n, ExchangeNode(n), dataRegister, record, record != nullptr ? capacity : 0, 0);
}

void CYarvSdk::SetRecord(std::int32_t n, std::uint32_t dataRegister, const std::uint8_t* record, std::uint32_t length)
{
    m_transport.SetData(n, ExchangeNode(n), dataRegister, length, record);
}

std::int32_t CYarvSdk::GetFraction(std::int32_t n, std::uint32_t dataRegister)
{
    std::uint8_t fraction[8] = {};
    m_transport.GetData(n, ExchangeNode(n), dataRegister, fraction, sizeof fraction, 0);
    std::uint32_t numerator = 0;
    for (int i = 0; i < 4; ++i)
        numerator |= static_cast<std::uint32_t>(fraction[i]) << (8 * i);
    return static_cast<std::int32_t>(numerator);
}

void CYarvSdk::SetFraction(std::int32_t n, std::uint32_t dataRegister, std::int32_t value)
{
    std::uint8_t fraction[8] = {};
    const auto numerator = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        fraction[i] = static_cast<std::uint8_t>(numerator >> (8 * i));
    fraction[4] = 10;
    m_transport.SetData(n, ExchangeNode(n), dataRegister, sizeof fraction, fraction);
}

// --- capture ---

bool CYarvSdk::StartThread(YarvThreadProc proc, YarvCaptureWork* work)
{
    // The node is taken before the thread starts: from then on the record is the worker's,
    // which gives it back as soon as it has read it.
    CYarvCameraNode* node = work->node;
    try {
        node->worker = std::thread(proc, work);
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

void CYarvSdk::YarvCaptureThreadProc(YarvCaptureWork* work)
{
    const std::unique_ptr<YarvCaptureWork> record(work);
    CYarvCameraNode& node = *record->node;
    try {
        record->manager->m_transport.SendCommand(record->cameraNumber, node, static_cast<std::uint32_t>(record->command),
                                                 0);
    } catch (...) {
        // No caller to report to: the camera is free again and the completion is still
        // announced, so that nobody waits for it forever.
    }
    node.busy.store(0);
    if (record->commandDone != nullptr)
        record->commandDone(record->cameraNumber, nullptr, record->commandDoneUser);
}

void CYarvSdk::Capture(std::int32_t n, std::int32_t immediate)
{
    CYarvCameraNode& node = ExchangeNode(n);
    if (immediate == 0) {
        m_transport.SendCommand(n, node, 2, 0);
        return;
    }
    auto work = std::make_unique<YarvCaptureWork>();
    work->cameraNumber = n;
    work->command = 2;
    work->manager = this;
    work->node = &node;
    work->commandDone = m_transport.CommandDoneCallback();
    work->commandDoneUser = m_transport.CommandDoneUser();
    // The previous worker has cleared the busy flag; wait for it to end completely.
    if (node.worker.joinable())
        node.worker.join();
    node.busy.store(1);
    if (StartThread(&CYarvSdk::YarvCaptureThreadProc, work.get())) {
        work.release();
        return;
    }
    node.busy.store(0);
    m_transport.SendCommand(n, node, 2, 0);
}
