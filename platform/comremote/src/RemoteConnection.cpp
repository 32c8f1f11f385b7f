/*
 * Carries COM calls between processes over D-Bus, in both directions. Objects sent out get a path
 * under kRoot and a count of handles per receiving peer; objects received become RemoteDispatch
 * proxies, one per remote object. Outgoing calls encode their arguments, wait in a local event
 * loop and read the reply the moment it arrives; incoming messages go through handle, which checks
 * that the sender holds the object before calling it. Counts fall through Release messages or when
 * a peer leaves the bus, and lastObjectReleased is emitted when the export table becomes empty.
 */
#include "comremote/RemoteConnection.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <climits>
#include <vector>

#include "RemoteObjectTree.h"
#include "com/IForwardingProxy.h"
#include "comremote/RemoteDispatch.h"
#include "comremote/VariantCodec.h"

namespace zel::remote {

namespace {

constexpr int kCallTimeoutMs = INT_MAX;  // calls may wait on people; death is seen otherwise

// Neither bus names nor object paths can contain a space, so two different objects cannot give the
// same key.
QString keyOf(const WireObject& o) { return o.service + QLatin1Char(' ') + o.path; }

ErrorRecord transportError(HRESULT hr, const QString& detail) {
  std::string text;
  if (hr == RPC_S_CALL_FAILED) text = "The remote procedure call failed.";
  else if (hr == RPC_S_SERVER_UNAVAILABLE) text = "The RPC server is unavailable.";
  else if (hr == RPC_E_DISCONNECTED) text = "The object invoked has disconnected from its clients.";
  else text = "The call across processes failed.";
  if (!detail.isEmpty()) text += " (" + detail.toStdString() + ")";
  return ErrorRecord(hr, "ZelComRemote", text);
}

// With a place for the record the caller gets DISP_E_EXCEPTION and reads the details there;
// without one the record's own code is returned, so the cause is not lost.
HRESULT fail(const ErrorRecord& e, ErrorRecord* error) {
  if (error) {
    *error = e;
    return DISP_E_EXCEPTION;
  }
  return e.hresult();
}

}  // namespace

// Object handles in the values of one message exchanged with one peer.
class RemoteConnection::PeerMapper final : public ObjectMapper {
 public:
  PeerMapper(RemoteConnection& c, QString peer) : c_(c), peer_(std::move(peer)) {}
  // Exporting depends on the peer, because each handle is counted for the process that receives
  // it. Importing takes the owner from the reference itself, which may name a third process.
  WireObject exportObject(IDispatch* obj) override { return c_.exportFor(obj, peer_); }
  ComPtr<IDispatch> importObject(const WireObject& ref) override { return c_.importFrom(ref); }
  bool passFileDescriptors() const override {
    return c_.bus_.connectionCapabilities().testFlag(QDBusConnection::UnixFileDescriptorPassing);
  }

 private:
  RemoteConnection& c_;
  QString peer_;
};

RemoteConnection::RemoteConnection(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), tree_(std::make_unique<RemoteObjectTree>(this)) {
  // The wire types must be known to Qt's D-Bus layer before a message carrying them is read or
  // sent.
  registerWireTypes();
  // SubPath sends every path below kRoot to the same tree, so exported objects need no bus
  // registration of their own.
  bus_.registerVirtualObject(QString::fromLatin1(kRoot), tree_.get(), QDBusConnection::SubPath);
  // Two watchers with separate tasks: peers_ follows processes that hold objects of this one,
  // servers_ follows processes this one calls. One process can be in both.
  peers_ = new QDBusServiceWatcher(this);
  peers_->setConnection(bus_);
  peers_->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
  connect(peers_, &QDBusServiceWatcher::serviceUnregistered, this, &RemoteConnection::peerGone);
  // The bus library reports the end of the connection (the daemon ended, its socket closed)
  // as this local signal; no peer can reach an object any more after it.
  bus_.connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"), QStringLiteral("org.freedesktop.DBus.Local"),
               QStringLiteral("Disconnected"), this, SLOT(busDisconnected()));
  servers_ = new QDBusServiceWatcher(this);
  servers_->setConnection(bus_);
  servers_->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
  connect(servers_, &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString& name) {
    // The bus does not give a unique name out again, so a name noted here stays gone. This slot is
    // connected before the one callAndWait adds, so the set is already up to date when a waiting
    // loop is told to quit.
    gonePeers_.insert(name);
    servers_->removeWatchedService(name);
  });
}

RemoteConnection::~RemoteConnection() {
  bus_.unregisterObject(QString::fromLatin1(kRoot), QDBusConnection::UnregisterTree);
  // Proxies are counted by their users and can outlive the connection, so each is detached before
  // the connection's members go.
  for (auto* p : std::as_const(proxies_)) p->detach();
  for (auto it = classes_.cbegin(); it != classes_.cend(); ++it) bus_.unregisterService(it.key());
}

bool RemoteConnection::serveClass(const QString& service,
                                  std::function<ComPtr<IDispatch>()> factory) {
  // The factory is in the table before the name is requested, so a CreateInstance that comes as
  // soon as the name is owned finds it. A refused name takes the entry out again.
  classes_.insert(service, std::move(factory));
  if (!bus_.registerService(service)) {
    classes_.remove(service);
    return false;
  }
  return true;
}

// Counts handles, not objects: two objects with one and three handles for the peer give 4. A peer
// that holds nothing gives 0.
int RemoteConnection::heldBy(const QString& peer) const {
  int n = 0;
  for (const auto& [path, e] : exports_) n += static_cast<int>(e.holders.value(peer));
  return n;
}

WireObject RemoteConnection::exportFor(IDispatch* obj, const QString& peer) {
  // A proxy that only forwards calls stands for the object it forwards to.
  for (int depth = 0; depth < 16; ++depth) {
    void* p = nullptr;
    if (failed(obj->QueryInterface(IForwardingProxy::iid, &p)) || !p) break;
    auto forwarder = ComPtr<IForwardingProxy>::adopt(static_cast<IForwardingProxy*>(p));
    IDispatch* target = forwarder->forwardTarget();
    if (!target || target == obj) break;
    obj = target;
  }
  if (auto* proxy = dynamic_cast<RemoteDispatch*>(obj)) {
    // Another process's object goes on as its own handle. Back to its owner, it needs no
    // count (the owner gets the object itself); to a third process, the owner is told first
    // to count one handle for that process. The owner gets the grant before the receiver
    // can call it: this process sends the grant before the message carrying the handle,
    // and the bus delivers one sender's messages in order.
    const WireObject& ref = proxy->ref();
    if (ref.service != peer) {
      auto grant = QDBusMessage::createMethodCall(ref.service, ref.path, QString::fromLatin1(kInterface),
                                                  QStringLiteral("Grant"));
      grant << peer << quint32{1};
      grant.setAutoStartService(false);
      bus_.call(grant, QDBus::NoBlock);
    }
    return ref;
  }
  ComPtr<IDispatch> identity;
  {
    void* p = nullptr;
    // Asking for IDispatch gives one pointer per object to use as the table key, so an object
    // reached through different interface pointers keeps one path. An object that refuses is keyed
    // by the pointer given.
    if (succeeded(obj->QueryInterface(IDispatch::iid, &p)))
      identity = ComPtr<IDispatch>::adopt(static_cast<IDispatch*>(p));
    else
      identity = ComPtr<IDispatch>(obj);
  }
  QString path = pathOf_.value(identity.get());
  if (path.isEmpty()) {
    // Numbers only go up, so a stale path does not lead to an object exported later.
    path = QString::fromLatin1(kRoot) + QStringLiteral("/o") + QString::number(nextId_++);
    pathOf_.insert(identity.get(), path);
    exports_[path].object = identity;
  }
  // Every sending counts, also to a peer that already has the object: sent three times, it must be
  // given back three times before the export goes.
  exports_[path].holders[peer] += 1;
  watchPeer(peer);
  return WireObject{uniqueName(), path};
}

ComPtr<IDispatch> RemoteConnection::importFrom(const WireObject& ref) {
  // One of our own objects coming home is returned directly, so calls on it do not cross the bus.
  // If its export is gone already, the handle is stale and the decode fails with a disconnected
  // error.
  if (ref.service == uniqueName()) {
    auto it = exports_.find(ref.path);
    if (it == exports_.end()) throw transportError(RPC_E_DISCONNECTED, ref.path);
    return it->second.object;
  }
  const QString key = keyOf(ref);
  if (auto* p = proxies_.value(key)) {
    // The sender counted this handle as a new one, so the proxy notes one more to give back. The
    // ComPtr built here adds a reference, while a new proxy's first reference is adopted below.
    p->addHandle();
    return ComPtr<IDispatch>(p);
  }
  auto* p = new RemoteDispatch(this, ref);
  proxies_.insert(key, p);
  return ComPtr<IDispatch>::adopt(p);
}

// Gives all handles back in one message and does not wait for an answer. The table entry is
// removed only if it still names this proxy, so another proxy under the same key stays.
void RemoteConnection::releaseProxy(RemoteDispatch* proxy, quint32 handles) {
  const QString key = keyOf(proxy->ref());
  if (proxies_.value(key) == proxy) proxies_.remove(key);
  auto msg = QDBusMessage::createMethodCall(proxy->ref().service, proxy->ref().path,
                                            QString::fromLatin1(kInterface), QStringLiteral("Release"));
  msg << handles;
  // A Release for a server that has ended must not start a new one.
  msg.setAutoStartService(false);
  bus_.call(msg, QDBus::NoBlock);
}

void RemoteConnection::watchPeer(const QString& peer) {
  if (!peers_->watchedServices().contains(peer)) {
    peers_->addWatchedService(peer);
    // The peer may have left before the watch was in place.
    if (!bus_.interface()->isServiceRegistered(peer)) {
      // Queued, because the caller may be in the middle of exporting an object to this peer and
      // peerGone would remove the entry under its hands.
      QMetaObject::invokeMethod(this, [this, peer] { peerGone(peer); }, Qt::QueuedConnection);
    }
  }
}

// Treats everything the peer held as released, whatever the counts were. An object survives only
// while another peer holds it. The signal is sent only when this call emptied the table, not when
// it was empty before.
void RemoteConnection::peerGone(const QString& peer) {
  peers_->removeWatchedService(peer);
  const bool had = !exports_.empty();
  for (auto it = exports_.begin(); it != exports_.end();) {
    it->second.holders.remove(peer);
    if (it->second.holders.isEmpty()) {
      // The identity pointer is read from the entry, so it has to leave pathOf_ before the entry
      // is erased.
      pathOf_.remove(it->second.object.get());
      it = exports_.erase(it);
    } else {
      ++it;
    }
  }
  if (had && exports_.empty()) emit lastObjectReleased();
}

void RemoteConnection::busDisconnected() {
  const bool had = !exports_.empty();
  // The objects are released once the tables no longer name them (their destructors may
  // call back into this connection).
  std::map<QString, Export> dropped;
  dropped.swap(exports_);
  pathOf_.clear();
  dropped.clear();
  if (had) emit lastObjectReleased();
  emit disconnected();
}

// Unknown paths and peers without handles are ignored. Giving back more than is held counts as
// giving back all: with 2 held and 5 released the holder is removed, and the count does not wrap
// below zero.
void RemoteConnection::dropHandles(const QString& path, const QString& peer, quint32 n) {
  auto it = exports_.find(path);
  if (it == exports_.end()) return;
  auto h = it->second.holders.find(peer);
  if (h == it->second.holders.end()) return;
  if (*h <= n) it->second.holders.erase(h);
  else *h -= n;
  if (it->second.holders.isEmpty()) {
    ComPtr<IDispatch> keep = it->second.object;  // released after the tables are consistent
    pathOf_.remove(keep.get());
    exports_.erase(it);
    if (exports_.empty()) emit lastObjectReleased();
  }
}

// Runs a local event loop instead of blocking, so the called peer can call back into this process
// before it answers. Other messages are served meanwhile, and callers must expect their state to
// change during the call. onReply, if given, runs exactly once, with the real reply or with an
// error made here.
QDBusMessage RemoteConnection::callAndWait(const QDBusMessage& call,
                                           const std::function<void(const QDBusMessage&)>& onReply) {
  const QString peer = call.service();
  auto died = [&] {
    const QDBusMessage e =
        call.createErrorReply(QDBusError::NoReply, QStringLiteral("the server left the bus during the call"));
    if (onReply) onReply(e);
    return e;
  };
  // A peer named by its unique name is watched once; its leaving ends calls to it.
  if (peer.startsWith(QLatin1Char(':'))) {
    if (gonePeers_.contains(peer)) {
      const QDBusMessage e = call.createErrorReply(QDBusError::ServiceUnknown, QStringLiteral("the server is gone"));
      if (onReply) onReply(e);
      return e;
    }
    if (!servers_->watchedServices().contains(peer)) {
      servers_->addWatchedService(peer);
      // The peer may have left before the watch began, and then no signal would come to end the
      // wait.
      if (!bus_.interface()->isServiceRegistered(peer)) gonePeers_.insert(peer);
    }
  }
  QDBusPendingCall pending = bus_.asyncCall(call, kCallTimeoutMs);
  if (pending.isFinished()) {
    if (onReply) onReply(pending.reply());
    return pending.reply();
  }
  QEventLoop loop;
  bool read = false;
  QDBusPendingCallWatcher watcher(pending);
  // The reply is read as soon as it arrives, before messages that came after it (a
  // peer's Release of a handle the reply carries, for one) are served.
  connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, [&] {
    read = true;
    if (onReply) onReply(pending.reply());
    loop.quit();
  });
  const auto deathWatch = connect(servers_, &QDBusServiceWatcher::serviceUnregistered, &loop,
                                  [&](const QString& name) {
                                    if (name == peer) loop.quit();
                                  });
  // For a peer known to be gone the loop is not entered, as nothing might ever quit it.
  if (!gonePeers_.contains(peer)) loop.exec();
  disconnect(deathWatch);
  // The loop may have ended through the peer's death although the reply had come in as well; the
  // reply wins, and read tells whether the watcher has handed it over already.
  if (pending.isFinished()) {
    if (!read && onReply) onReply(pending.reply());
    return pending.reply();
  }
  return died();
}

// The arguments are encoded with VT_BYREF kept, which tells the server which of them to send back.
// The span, result and error places are written while callAndWait runs, so they must stay valid
// until it returns.
HRESULT RemoteConnection::invoke(const WireObject& target, DispId id, DispatchKind kind,
                                 std::span<Variant> args, Variant* result, ErrorRecord* error,
                                 std::uint32_t* argError) {
  PeerMapper mapper(*this, target.service);
  auto msg = QDBusMessage::createMethodCall(target.service, target.path,
                                            QString::fromLatin1(kInterface), QStringLiteral("Invoke"));
  msg.setAutoStartService(false);
  try {
    QList<WireValue> wire;
    wire.reserve(static_cast<qsizetype>(args.size()));
    for (const auto& a : args) wire.push_back(VariantCodec::encode(a, mapper, true));
    msg << qint32{id} << qint32{static_cast<std::uint16_t>(kind)} << QVariant::fromValue(wire);
  } catch (const ErrorRecord& e) {
    return fail(e, error);
  }

  HRESULT outcome = S_OK;
  callAndWait(msg, [&](const QDBusMessage& reply) { outcome = readReply(reply, target, args, result, error, argError); });
  return outcome;
}

HRESULT RemoteConnection::readReply(const QDBusMessage& reply, const WireObject& target,
                                    std::span<Variant> args, Variant* result, ErrorRecord* error,
                                    std::uint32_t* argError) {
  PeerMapper mapper(*this, target.service);
  auto writeBack = [&](const QVariant& outsArg) {
    const auto outs = VariantCodec::listFromDBus(outsArg);
    // The shorter list sets the limit, so a peer that sends too few or too many values cannot
    // cause an access outside args. Values for arguments not passed by reference are skipped.
    for (qsizetype i = 0; i < outs.size() && i < static_cast<qsizetype>(args.size()); ++i) {
      auto& a = args[static_cast<std::size_t>(i)];
      if (a.isByRef()) a.store(VariantCodec::decode(outs[i], mapper));
    }
  };
  try {
    if (reply.type() == QDBusMessage::ReplyMessage) {
      const auto a = reply.arguments();
      if (a.size() != 2) throw VariantCodec::badData("reply");
      // The result is decoded before the arguments are written and stored after them, so a result
      // that cannot be decoded leaves the caller's variables untouched.
      Variant r = VariantCodec::decode(VariantCodec::fromDBus(a[0]), mapper);
      writeBack(a[1]);
      if (result) *result = std::move(r);
      return S_OK;
    }
    if (reply.errorName() == QLatin1String(kErrorName)) {
      // message, hresult, number, source, description, help file, help context, argError, outs
      const auto a = reply.arguments();
      if (a.size() != 9) throw VariantCodec::badData("error reply");
      const HRESULT hr = a[1].toInt();
      ErrorRecord e(a[2].toInt(), a[3].toString().toStdString(), a[4].toString().toStdString(),
                    a[5].toString().toStdString(), a[6].toInt());
      if (argError) *argError = a[7].toUInt();
      writeBack(a[8]);
      // Failures of the call itself (a stale handle, bad data) come with a record too.
      if (hr == DISP_E_EXCEPTION || e.number() == hr) return fail(e, error);
      return hr;
    }
    const QString name = reply.errorName();
    if (name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
        name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
      return fail(transportError(RPC_S_SERVER_UNAVAILABLE, reply.errorMessage()), error);
    return fail(transportError(RPC_S_CALL_FAILED, reply.errorMessage()), error);
  } catch (const ErrorRecord& e) {
    return fail(e, error);
  }
}

// The reply carries no objects, so it can be read after the wait without a callback. In an error
// reply value 1 is the HRESULT, in a normal one value 0 is the HRESULT and value 1 the id. Other
// failures become RPC_S_CALL_FAILED.
HRESULT RemoteConnection::idOfName(const WireObject& target, std::string_view name, DispId* id) {
  auto msg = QDBusMessage::createMethodCall(target.service, target.path,
                                            QString::fromLatin1(kInterface), QStringLiteral("GetIDsOfNames"));
  msg.setAutoStartService(false);
  msg << QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
  const QDBusMessage reply = callAndWait(msg);
  if (reply.errorName() == QLatin1String(kErrorName) && reply.arguments().size() > 1)
    return reply.arguments()[1].toInt();
  if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 2) {
    const HRESULT hr = reply.arguments()[0].toInt();
    if (id) *id = reply.arguments()[1].toInt();
    return hr;
  }
  return RPC_S_CALL_FAILED;
}

ComPtr<IDispatch> RemoteConnection::createObject(const QString& service) {
  QString why;
  ComPtr<IDispatch> made = tryCreateObject(service, &why);
  if (!made)
    throw ErrorRecord(429, "ZelComRemote",
                      "ActiveX component can't create object (" + why.toStdString() + ")");
  return made;
}

// Unlike the other calls this one leaves auto-start on, so the bus may start the server from its
// activation file. The name is sent as the argument too, because a process serving several classes
// looks up the factory by it.
ComPtr<IDispatch> RemoteConnection::tryCreateObject(const QString& service, QString* whyOut) {
  auto msg = QDBusMessage::createMethodCall(service, QString::fromLatin1(kRoot),
                                            QString::fromLatin1(kInterface), QStringLiteral("CreateInstance"));
  msg << service;
  ComPtr<IDispatch> made;
  QString why;
  callAndWait(msg, [&](const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) {
      why = reply.errorMessage();
      return;
    }
    try {
      // reply.service() is the server's unique name, not the well-known name that was called; the
      // handles belong to that one process.
      PeerMapper mapper(*this, reply.service());
      made = VariantCodec::decode(VariantCodec::fromDBus(reply.arguments()[0]), mapper).toDispatch();
    } catch (const ErrorRecord& e) {
      why = QString::fromStdString(e.description());
    }
  });
  if (!made && whyOut) *whyOut = why.isEmpty() ? QStringLiteral("the server sent no object") : why;
  return made;
}

// Every message for kRoot and the paths below it is sorted here. The root answers CreateInstance
// only. For object paths Grant and Release come before the holder check, since they do their own,
// and all other members need a sender that holds the object.
void RemoteConnection::handle(const QDBusMessage& message) {
  const QString member = message.member();
  const QString peer = message.service();
  if (message.path() == QLatin1String(kRoot)) {
    if (member == QLatin1String("CreateInstance") && message.arguments().size() == 1) {
      try {
        auto make = classes_.value(message.arguments()[0].toString());
        if (!make) throw ErrorRecord(429, "ZelComRemote", "this server does not serve that class");
        ComPtr<IDispatch> obj = make();
        if (!obj) throw ErrorRecord(429, "ZelComRemote", "the class made no object");
        PeerMapper mapper(*this, peer);
        // obj still holds the new object while encode exports it; after that the export table
        // keeps it alive for the peer.
        bus_.send(message.createReply(
            QVariant::fromValue(VariantCodec::encode(Variant::fromDispatch(obj.get()), mapper))));
      } catch (...) {
        // A record in its own words, memory that ran out as "Out of memory", another
        // exception in its own words.
        const ErrorRecord e = ErrorRecord::fromException(std::current_exception(), "ZelComRemote");
        bus_.send(message.createErrorReply(QStringLiteral("org.zel.Com.Error.CannotCreate"),
                                           QString::fromStdString(e.description())));
      }
      return;
    }
    bus_.send(message.createErrorReply(QDBusError::UnknownMethod, member));
    return;
  }
  auto it = exports_.find(message.path());
  if (member == QLatin1String("Grant")) {
    // A holder passes handles on to another peer; they count for that peer from now on.
    const auto args = message.arguments();
    // Only a peer that holds the object can pass handles on, so a path that was merely guessed
    // gives nobody access.
    if (it != exports_.end() && it->second.holders.contains(peer) && args.size() == 2) {
      const QString receiver = args[0].toString();
      const quint32 n = args[1].toUInt();
      // Holders are counted under unique names, the form in which senders appear in later
      // messages; a grant to any other name or of zero handles has no effect.
      if (receiver.startsWith(QLatin1Char(':')) && n > 0) {
        it->second.holders[receiver] += n;
        watchPeer(receiver);
      }
    }
    if (message.isReplyRequired()) bus_.send(message.createReply());
    return;
  }
  if (member == QLatin1String("Release")) {
    if (!message.arguments().isEmpty()) dropHandles(message.path(), peer, message.arguments()[0].toUInt());
    if (!message.isReplyRequired()) return;
    bus_.send(message.createReply());
    return;
  }
  if (it == exports_.end() || !it->second.holders.contains(peer)) {
    // A stale handle, or one this peer never received.
    const auto e = transportError(RPC_E_DISCONNECTED, message.path());
    // The error text is the first value and eight follow, which makes the nine readReply expects.
    // Code and number are equal here, so the client passes the record on.
    QDBusMessage r = message.createErrorReply(QString::fromLatin1(kErrorName),
                                              QString::fromStdString(e.description()));
    r << qint32{e.number()} << qint32{e.number()} << QString::fromStdString(e.source())
      << QString::fromStdString(e.description()) << QString() << qint32{0} << quint32{0}
      << QVariant::fromValue(QList<WireValue>{});
    bus_.send(r);
    return;
  }
  ComPtr<IDispatch> object = it->second.object;  // held through the call
  if (member == QLatin1String("Invoke")) {
    serveInvoke(message, object.get());
  } else if (member == QLatin1String("GetIDsOfNames") && message.arguments().size() == 1) {
    DispId id = DISPID_UNKNOWN;
    const HRESULT hr = object->GetIDsOfNames(message.arguments()[0].toString().toStdString(), &id);
    bus_.send(message.createReply(QVariantList{qint32{hr}, qint32{id}}));
  } else {
    bus_.send(message.createErrorReply(QDBusError::UnknownMethod, member));
  }
}

// Decodes the arguments, calls the object and sends one reply. For the arguments 5 and a
// by-reference x, held is [5, x], byRef is [false, true], and the reply's outs hold a placeholder
// and the new x.
void RemoteConnection::serveInvoke(const QDBusMessage& message, IDispatch* object) {
  const QString peer = message.service();
  PeerMapper mapper(*this, peer);
  ErrorRecord error;
  std::uint32_t argError = 0;
  HRESULT hr = S_OK;
  Variant result;
  QList<WireValue> wire;
  std::vector<Variant> held;     // the storage by-reference arguments point at
  std::vector<Variant> args;
  std::vector<bool> byRef;
  try {
    const auto a = message.arguments();
    // The signature stands for two 32-bit integers and an array of pairs of type code and value;
    // anything else is refused before a value is read.
    if (a.size() != 3 || message.signature() != QLatin1String("iia(qv)"))
      throw VariantCodec::badData(("call " + message.signature().toStdString()).c_str());
    const DispId id = a[0].toInt();
    const auto kind = static_cast<DispatchKind>(a[1].toUInt());
    wire = VariantCodec::listFromDBus(a[2]);
    // All vectors get their final size first, because args will hold pointers into held and a
    // later resize would move the storage.
    held.resize(static_cast<std::size_t>(wire.size()));
    args.resize(held.size());
    byRef.resize(held.size());
    for (std::size_t i = 0; i < held.size(); ++i) {
      held[i] = VariantCodec::decode(wire[static_cast<qsizetype>(i)], mapper);
      byRef[i] = (wire[static_cast<qsizetype>(i)].vt & VT_BYREF) != 0;
      args[i] = byRef[i] ? Variant::byRef(&held[i]) : held[i];
    }
    hr = object->Invoke(id, kind, std::span<Variant>(args), &result, &error, &argError);
  } catch (...) {
    // The caller learns the cause: a record as raised, memory that ran out as 7 "Out of
    // memory", another exception as 440 in its own words.
    error = ErrorRecord::fromException(std::current_exception(), "ZelComRemote");
    hr = DISP_E_EXCEPTION;
  }
  QList<WireValue> outs;
  try {
    // Done for failed calls too, so values the object wrote before it failed still reach the
    // caller. By-value arguments keep a placeholder so that positions match the client's args.
    for (std::size_t i = 0; i < held.size(); ++i)
      outs.push_back(byRef[i] ? VariantCodec::encode(held[i], mapper) : WireValue{0, QDBusVariant(qint32{0})});
    // Only S_OK takes the plain reply, which has no place for a code; other codes travel in the
    // error reply.
    if (hr == S_OK) {
      bus_.send(message.createReply(
          QVariantList{QVariant::fromValue(VariantCodec::encode(result, mapper)), QVariant::fromValue(outs)}));
      return;
    }
  } catch (const ErrorRecord& e) {
    error = e;
    hr = DISP_E_EXCEPTION;
    // The list may be half built, so it is sent empty and the client writes nothing back.
    outs.clear();
  }
  const QString text = error.description().empty() ? QStringLiteral("error %1").arg(error.number())
                                                    : QString::fromStdString(error.description());
  QDBusMessage r = message.createErrorReply(QString::fromLatin1(kErrorName), text);
  // The order must match the indexes in readReply, where the text already set is value 0, the code
  // value 1 and the outs value 8.
  r << qint32{hr} << qint32{error.number()} << QString::fromStdString(error.source())
    << QString::fromStdString(error.description()) << QString::fromStdString(error.helpFile())
    << qint32{error.helpContext()} << quint32{argError} << QVariant::fromValue(outs);
  bus_.send(r);
}

}  // namespace zel::remote
