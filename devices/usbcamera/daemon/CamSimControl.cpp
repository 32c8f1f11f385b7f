/*
 * Drives the simulated cameras from text requests: one JSON object comes in and one compact JSON
 * object goes out. Handle parses the line, picks a camera by index and runs the branch that "cmd"
 * names. A branch that dislikes its input throws, and the single catch at the end turns this into
 * an answer with "ok" false and the reason. The values that requests change live in the cameras,
 * so later requests see what earlier ones did.
 */
#include "CamSimControl.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <stdexcept>

namespace korvath::sim {

namespace {

QJsonObject Fail(const QString& why)
{
    return QJsonObject{{"ok", false}, {"error", why}};
}

// Flattens one exchange record for the "log" answer. Value and length go through double, the type
// of a JSON number, which holds whole numbers exactly up to 2^53.
QJsonObject RecordJson(const ExchangeRecord& r)
{
    auto list = [](const std::vector<std::string>& items) {
        QJsonArray a;
        for (const std::string& s : items)
            a.append(QString::fromStdString(s));
        return a;
    };
    return QJsonObject{{"op", QString::fromStdString(r.op)},
                       {"number", r.number},
                       {"value", static_cast<double>(r.value)},
                       {"length", static_cast<double>(r.length)},
                       {"words", [&] {
                            QJsonArray a;
                            for (std::int32_t w : r.words)
                                a.append(w);
                            return a;
                        }()},
                       {"blocks", r.blocks},
                       {"answers", list(r.answers)},
                       {"cdbs", QString::fromStdString(r.CdbSequence())},
                       {"faults", list(r.faults)},
                       {"violations", list(r.violations)},
                       {"complete", r.complete}};
}

// Shared by "status" and "scenario", so both describe a camera with the same fields. The index
// comes from the caller because it is the position in the control's list.
QJsonObject CameraStatus(int index, const SimulatedCamera& camera)
{
    return QJsonObject{{"index", index},
                       {"profile", QString::fromStdString(camera.Profile().name)},
                       {"product", QString::fromStdString(camera.Profile().productId)},
                       {"plugged", camera.Plugged()},
                       {"pcControl", camera.PcControlMode()},
                       {"pictures", camera.PictureCount()},
                       {"cameraId", QString::fromStdString(camera.CameraId())}};
}

}  // namespace

CamSimControl::CamSimControl(std::vector<std::shared_ptr<SimulatedCamera>> cameras, std::function<void()> plugChanged)
    : m_cameras(std::move(cameras)), m_plugChanged(std::move(plugChanged))
{
}

std::string CamSimControl::Handle(const std::string& line)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
    QJsonObject answer;
    // Valid JSON that is not an object is refused here too. An array such as [1] parses without
    // error, so the message then ends in the parser's text for no error.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        answer = Fail("not a JSON object: " + error.errorString());
        return QJsonDocument(answer).toJson(QJsonDocument::Compact).toStdString();
    }
    const QJsonObject request = document.object();
    const QString cmd = request.value("cmd").toString();
    const int index = request.value("camera").toInt(0);
    // A missing or non-numeric "camera" has become 0 by now. The check comes before the command is
    // looked at, so "status", which lists all cameras, also needs a valid index; with an empty
    // list each request ends here.
    if (index < 0 || index >= static_cast<int>(m_cameras.size())) {
        answer = Fail(QString("no camera %1").arg(index));
        return QJsonDocument(answer).toJson(QJsonDocument::Compact).toStdString();
    }
    SimulatedCamera& camera = *m_cameras[static_cast<std::size_t>(index)];

    // A throw ends the branch but undoes nothing: whatever was set on the camera before it stays
    // set.
    try {
        if (cmd == "status") {
            QJsonArray cameras;
            for (std::size_t i = 0; i < m_cameras.size(); ++i)
                cameras.append(CameraStatus(static_cast<int>(i), *m_cameras[i]));
            answer = QJsonObject{{"ok", true}, {"cameras", cameras}};
        } else if (cmd == "scenario") {
            // Each setting is tested for presence first, so a field left out keeps the camera's
            // present value. Without the test a missing "strict" would read as false and switch it
            // off.
            if (request.contains("strict"))
                camera.SetStrict(request.value("strict").toBool());
            if (request.contains("readBlock"))
                camera.SetReadBlock(static_cast<std::uint32_t>(request.value("readBlock").toInt()));
            if (request.contains("cardCapacity"))
                camera.SetCardCapacity(request.value("cardCapacity").toInt());
            if (request.contains("battery"))
                camera.SetBattery(request.value("battery").toInt());
            if (request.contains("captureMs"))
                camera.SetCaptureMs(request.value("captureMs").toInt());
            if (request.contains("fast"))
                camera.SetFast(request.value("fast").toBool());
            if (request.contains("pcControl"))
                camera.SetPcControlMode(request.value("pcControl").toBool());
            const QJsonObject registers = request.value("registers").toObject();
            for (auto it = registers.begin(); it != registers.end(); ++it) {
                bool numeric = false;
                const int reg = it.key().toInt(&numeric);
                // JSON keys are strings, so "12" is converted and "iso" is refused. Settings
                // above, and registers visited before the bad key, have already been applied by
                // then.
                if (!numeric)
                    throw std::invalid_argument("register names are numbers");
                camera.SetRegisterValue(reg, it.value().toInt());
            }
            // Runs after "cardCapacity" and so overrides it. The count is taken before the loop
            // below adds pictures: with 3 stored, the capacity is set to 3.
            if (request.value("fullCard").toBool())
                camera.SetCardCapacity(camera.PictureCount());
            // The number says how many to add, not the total wanted; zero, a negative or a missing
            // value adds none.
            for (int i = 0; i < request.value("pictures").toInt(0); ++i)
                camera.AddPicture();
            if (request.value("clearLog").toBool())
                camera.ClearLog();
            if (request.value("clearFaults").toBool())
                camera.ClearFaults();
            answer = QJsonObject{{"ok", true}, {"camera", CameraStatus(index, camera)}};
        } else if (cmd == "addPictures") {
            // Starting from the present count gives a "count" of 0 a meaningful answer: the number
            // already stored.
            int last = camera.PictureCount();
            if (request.contains("file")) {
                QFile file(request.value("file").toString());
                if (!file.open(QIODevice::ReadOnly))
                    throw std::invalid_argument("cannot read " + file.fileName().toStdString());
                const QByteArray bytes = file.readAll();
                if (bytes.isEmpty())
                    throw std::invalid_argument("empty picture file");
                // The extension is cut before it is upper-cased: "jpeg" becomes "JPE", and a
                // missing one becomes "JPG".
                const QString suffix = request.value("extension").toString("JPG").left(3).toUpper();
                last = camera.AddPicture(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), suffix.toStdString());
            } else {
                const int count = request.value("count").toInt(1);
                if (count < 0 || count > 10000)
                    throw std::invalid_argument("count out of range");
                for (int i = 0; i < count; ++i)
                    last = camera.AddPicture();
            }
            answer = QJsonObject{{"ok", true}, {"pictures", last}};
        } else if (cmd == "nextPicture") {
            // The next capture stores exactly these bytes (base64; empty: a picture of no bytes).
            const auto decoded = QByteArray::fromBase64Encoding(request.value("bytes").toString().toLatin1(),
                                                                QByteArray::AbortOnBase64DecodingErrors);
            // With the abort option a stray character fails the whole request; Qt's default would
            // skip it and store different bytes from those meant.
            if (!decoded)
                throw std::invalid_argument("bytes are not base64");
            const QString suffix = request.value("extension").toString("JPG").left(3).toUpper();
            const QByteArray& bytes = decoded.decoded;
            camera.SetNextPicture(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), suffix.toStdString());
            answer = QJsonObject{{"ok", true}};
        } else if (cmd == "fault") {
            const auto kind = CameraFault::KindFromName(request.value("kind").toString().toStdString());
            if (!kind)
                throw std::invalid_argument("unknown fault kind");
            CameraFault fault;
            fault.kind = *kind;
            fault.count = request.value("count").toInt(1);
            fault.op = request.value("op").toString("any").toStdString();
            fault.number = request.value("number").toInt(-1);
            // The cast keeps the low eight bits, so 277 arrives as 21.
            fault.byte = static_cast<std::uint8_t>(request.value("byte").toInt(0x15));
            fault.delayMs = request.value("delayMs").toInt(0);
            fault.extra = request.value("extra").toInt(0);
            fault.after = request.value("after").toInt(0);
            static const QStringList ops = {"any", "set", "get", "command", "write", "read"};
            // Checked before AddFault, so a misspelt operation such as "reads" is refused and
            // leaves the camera's faults as they were.
            if (!ops.contains(QString::fromStdString(fault.op)))
                throw std::invalid_argument("unknown operation");
            camera.AddFault(fault);
            answer = QJsonObject{{"ok", true}};
        } else if (cmd == "clearFaults") {
            camera.ClearFaults();
            answer = QJsonObject{{"ok", true}};
        } else if (cmd == "log") {
            QJsonArray records;
            for (const ExchangeRecord& r : camera.Log())
                records.append(RecordJson(r));
            // The records are already copied into the answer, so clearing the camera's log takes
            // nothing from it.
            if (request.value("clear").toBool())
                camera.ClearLog();
            answer = QJsonObject{{"ok", true}, {"log", records}};
        } else if (cmd == "violations") {
            QJsonArray list;
            for (const std::string& v : camera.Violations())
                list.append(QString::fromStdString(v));
            answer = QJsonObject{{"ok", true}, {"violations", list}};
        } else if (cmd == "unplug") {
            camera.Unplug();
            // Called after the camera has been unplugged, so that the callback can ask for the new
            // state. The callback is optional, and calling an empty std::function would throw and
            // turn a completed unplug into an error answer.
            if (m_plugChanged)
                m_plugChanged();
            answer = QJsonObject{{"ok", true}};
        } else if (cmd == "abandonExchange") {
            // As a program killed inside an exchange: its send came, its status read never will.
            camera.AbandonAfterSend();
            answer = QJsonObject{{"ok", true}};
        } else if (cmd == "replug") {
            camera.Replug();
            if (m_plugChanged)
                m_plugChanged();
            answer = QJsonObject{{"ok", true}};
        } else if (cmd == "picture") {
            // The bytes of one stored picture (0: the last preview), as the camera holds them.
            const int number = request.value("number").toInt(-1);
            // A missing number becomes -1 and is refused. With 3 pictures stored, 0 to 3 pass, 0
            // being the preview.
            if (number < 0 || number > camera.PictureCount())
                throw std::invalid_argument("no such picture");
            const std::vector<std::uint8_t> bytes = camera.PictureBytes(number);
            // Picture bytes may include zeros and are not text, so the length is passed explicitly
            // and the answer carries base64.
            const QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
            answer = QJsonObject{{"ok", true}, {"bytes", QString::fromLatin1(data.toBase64())}};
        } else if (cmd == "erase") {
            // A picture erased on the camera itself: the ones after it move up.
            if (!camera.ErasePicture(request.value("number").toInt(-1)))
                throw std::invalid_argument("no such picture");
            // Counted after the erase, so the client learns the new highest picture number.
            answer = QJsonObject{{"ok", true}, {"pictures", camera.PictureCount()}};
        } else if (cmd == "register") {
            const int reg = request.value("reg").toInt(-1);
            if (reg < 0 || reg > 255)
                throw std::invalid_argument("register out of range");
            if (request.contains("value"))
                camera.SetRegisterValue(reg, request.value("value").toInt());
            // Read back from the camera after any write, so the answer is what the camera would
            // report and not an echo of the request. Without "value" the command only reads.
            answer = QJsonObject{{"ok", true}, {"value", camera.RegisterValue(reg)}};
        } else {
            answer = Fail("unknown command '" + cmd + "'");
        }
    } catch (const std::exception& e) {
        answer = Fail(QString::fromStdString(e.what()));
    }
    return QJsonDocument(answer).toJson(QJsonDocument::Compact).toStdString();
}

}  // namespace korvath::sim
