/*
 * Answers JSON requests that inspect and steer a simulated serial camera. A request's "cmd" string
 * picks one branch of a single chain of tests; the branch reads its arguments with fallback
 * values, refuses bad ones, then touches the camera inside a function passed to the line's
 * WithCamera. That is the route to the camera here, because the camera is single-threaded and
 * relies on its caller for guarding. Results go into a reply that starts as a success, while a
 * refusal returns a separate error object instead.
 */
#include "SerialSimControl.h"

#include <QJsonArray>

namespace korvath::serialsim {

namespace {

// Builds a fresh object, so an error reply carries no fields already gathered for the success
// reply.
QJsonObject Failure(const QString& text) { return {{"ok", false}, {"error", text}}; }

}  // namespace

// The functions given to WithCamera capture locals by reference and fill in the reply, so they
// must have run by the time WithCamera returns.
QJsonObject SerialSimControl::Handle(const QJsonObject& request)
{
    const QString cmd = request.value("cmd").toString();
    QJsonObject reply{{"ok", true}};
    if (cmd == "status") {
        m_line.WithCamera([&](SimulatedSerialCamera& camera) {
            // Slot 0 is the preview and is not counted: four stored entries are reported as 3
            // pictures.
            reply["pictures"] = static_cast<int>(camera.PictureCount()) - 1;
            reply["session"] = camera.InSession();
            reply["speed"] = camera.LineSpeedCode();
            reply["id"] = QString::fromStdString(camera.Id());
        });
        reply["link"] = QString::fromStdString(m_line.LinkPath());
        reply["terminal"] = QString::fromStdString(m_line.SlavePath());
        return reply;
    }
    if (cmd == "fault") {
        SerialCameraFault fault;
        // On success the lookup writes the kind into the fault, so an unknown name ends here
        // before anything reaches the camera.
        if (!SerialCameraFault::KindFromName(request.value("kind").toString().toStdString(), fault.kind))
            return Failure("unknown fault kind");
        fault.times = request.value("times").toInt(1);
        fault.skip = request.value("skip").toInt(0);
        fault.code = request.value("code").toInt(-1);
        fault.ms = request.value("ms").toInt(0);
        if (fault.ms < 0 || fault.ms > 60000)
            return Failure("delay out of range");
        m_line.WithCamera([&](SimulatedSerialCamera& camera) { camera.AddFault(fault); });
        return reply;
    }
    if (cmd == "clearFaults") {
        m_line.WithCamera([](SimulatedSerialCamera& camera) { camera.ClearFaults(); });
        return reply;
    }
    if (cmd == "addPictures") {
        const int count = request.value("count").toInt(1);
        if (count < 0 || count > 500)
            return Failure("count out of range");
        // "template": true adds template pictures; "panorama": 1-4 a series of count shots.
        const int direction = request.value("panorama").toInt(0);
        // The test for the key's presence matters because an absent "panorama" also reads as 0. An
        // explicit 0 is refused, not taken as a plain request. The shot limit is tighter than the
        // general one: 300 plain pictures pass, but a series of 300 does not, since the index has
        // one byte in the picture's block.
        if (request.contains("panorama") && (direction < 1 || direction > 4 || count < 2 || count > 255))
            return Failure("panorama needs a direction 1-4 and 2-255 shots");
        const bool templates = request.value("template").toBool();
        m_line.WithCamera([&](SimulatedSerialCamera& camera) {
            // A panorama direction takes precedence, so "template" has no effect when both are
            // given.
            if (direction != 0)
                camera.AddPanorama(count, direction);
            else if (templates)
                camera.AddTemplates(count);
            else
                camera.AddPictures(count);
        });
        return reply;
    }
    if (cmd == "card") {
        // The memory card: its type in the memory record (1 writable, 2 write-protected,
        // another no usable card) and the memory status (0 card present, 1 none).
        const int type = request.value("type").toInt(-1);
        const int status = request.value("status").toInt(-1);
        const double capacity = request.value("capacity").toDouble(-1);
        // Absent fields read as -1, hence the presence tests. All three fields are checked before
        // the camera is touched, so one bad field leaves the whole card unchanged.
        if (request.contains("type") && (type < 0 || type > 255))
            return Failure("card type out of range");
        if (request.contains("status") && status != 0 && status != 1)
            return Failure("card status must be 0 or 1");
        // The range must be checked before the cast below, as converting a double that does not
        // fit 32 bits is undefined. A fraction is cut off: 1000.5 becomes 1000.
        if (request.contains("capacity") && (capacity < 0 || capacity > 2147483647.0))
            return Failure("capacity out of range");
        m_line.WithCamera([&](SimulatedSerialCamera& camera) {
            if (request.contains("type"))
                camera.SetCardType(type);
            if (request.contains("status"))
                camera.SetValue(code::kMemoryStatus, status);
            if (request.contains("capacity"))
                camera.SetCapacity(static_cast<std::int32_t>(capacity));
            // Read back whether or not anything was set, so a request without fields serves as a
            // query.
            reply["type"] = camera.CardType();
            reply["status"] = camera.Value(code::kMemoryStatus);
            reply["capacity"] = static_cast<double>(camera.Capacity());
        });
        return reply;
    }
    if (cmd == "announce") {
        // The size a size item answers instead of the picture's own ("size"), or, without
        // "size", the real sizes again.
        const int c = request.value("code").toInt(-1);
        if (c != code::kPictureSize && c != code::kThumbSize)
            return Failure("code must be 12 (picture size) or 13 (thumbnail size)");
        const double size = request.value("size").toDouble(0);
        // Negative sizes are let through, down to the 32-bit minimum; a "size" that is not a
        // number reads as 0 and is announced as such.
        if (request.contains("size") && (size < -2147483648.0 || size > 2147483647.0))
            return Failure("size out of range");
        m_line.WithCamera([&](SimulatedSerialCamera& camera) {
            if (request.contains("size"))
                camera.AnnounceSize(c, static_cast<std::int32_t>(size));
            else
                camera.ForgetAnnouncedSize(c);
        });
        return reply;
    }
    if (cmd == "picture") {
        // A stored picture as the camera holds it (0 is the last preview), base64.
        const int number = request.value("number").toInt(-1);
        bool found = false;
        m_line.WithCamera([&](SimulatedSerialCamera& camera) {
            // The pointer refers to the camera's own storage, so name and bytes are copied into
            // the reply before the function ends.
            if (const SerialPicture* p = camera.Picture(number)) {
                found = true;
                reply["name"] = QString::fromStdString(p->fileName);
                reply["bytes"] = QString::fromLatin1(
                    QByteArray(reinterpret_cast<const char*>(p->bytes.data()), static_cast<qsizetype>(p->bytes.size()))
                        .toBase64());
            }
        });
        return found ? reply : Failure("no such picture");
    }
    if (cmd == "value") {
        const int c = request.value("code").toInt(-1);
        if (c < 0 || c > 255)
            return Failure("code out of range");
        m_line.WithCamera([&](SimulatedSerialCamera& camera) {
            // Writes the item directly, without the limits "accept" sets for the host. Code 65 is
            // the memory status that "card" also sets, but here without its 0 or 1 check. A value
            // that is not an integer is stored as 0.
            if (request.contains("set"))
                camera.SetValue(c, request.value("set").toInt());
            reply["value"] = camera.Value(c);
        });
        return reply;
    }
    if (cmd == "capability") {
        const int c = request.value("code").toInt(-1);
        if (c < 0 || c > 255)
            return Failure("code out of range");
        m_line.WithCamera([&](SimulatedSerialCamera& camera) {
            // Only a JSON true counts as supported; the number 1 reads as false and switches the
            // code off.
            if (request.contains("supported"))
                camera.SetSupported(c, request.value("supported").toBool());
            reply["supported"] = camera.Supported(c);
        });
        return reply;
    }
    if (cmd == "accept") {
        const int c = request.value("code").toInt(-1);
        if (c < 0 || c > 255)
            return Failure("code out of range");
        std::vector<std::int32_t> values;
        // A missing or empty "values" leaves the list empty, which lifts the restriction. Entries
        // that are not integers become 0.
        for (const QJsonValue& v : request.value("values").toArray())
            values.push_back(v.toInt());
        const bool keep = request.value("keep").toBool();
        m_line.WithCamera([&](SimulatedSerialCamera& camera) { camera.SetAccepted(c, std::move(values), keep); });
        return reply;
    }
    if (cmd == "identity") {
        m_line.WithCamera([&](SimulatedSerialCamera& camera) {
            if (request.contains("id"))
                camera.SetId(request.value("id").toString().toStdString());
            if (request.contains("type"))
                camera.SetType(request.value("type").toString().toStdString());
        });
        return reply;
    }
    if (cmd == "log") {
        QJsonArray log;
        m_line.WithCamera([&](SimulatedSerialCamera& camera) {
            for (const SerialExchange& e : camera.TakeLog())
                log.append(QJsonObject{{"op", QString::fromStdString(e.op)},
                                       {"code", e.code},
                                       {"value", static_cast<double>(e.value)},
                                       {"answer", QString::fromStdString(e.answer)}});
        });
        reply["log"] = log;
        return reply;
    }
    if (cmd == "wire") {
        QJsonArray wire;
        m_line.WithCamera([&](SimulatedSerialCamera& camera) {
            for (const std::string& line : camera.TakeWire())
                wire.append(QString::fromStdString(line));
        });
        reply["wire"] = wire;
        return reply;
    }
    if (cmd == "violations") {
        QJsonArray list;
        m_line.WithCamera([&](SimulatedSerialCamera& camera) {
            // Works on a copy from a const call, so asking does not clear the list and a later
            // request reports the same entries again.
            for (const std::string& v : camera.Violations())
                list.append(QString::fromStdString(v));
        });
        reply["violations"] = list;
        return reply;
    }
    // Unplugging and replugging act on the line itself, so neither goes through WithCamera.
    if (cmd == "unplug") {
        m_line.Unplug();
        return reply;
    }
    if (cmd == "replug") {
        m_line.Replug();
        return reply;
    }
    // Also reached when "cmd" is missing or not a string, since it then reads as empty. Names
    // match case-sensitively.
    return Failure("unknown command");
}

}  // namespace korvath::serialsim
