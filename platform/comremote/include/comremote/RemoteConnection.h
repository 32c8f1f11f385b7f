#pragma once
// One process's end of out-of-process calls over a D-Bus connection.
//
// Serving: objects handed to a peer are exported under /zel/objects/o<N>; each holds one
// reference per handle a peer received, counted per peer bus name. A peer's Release gives
// them back; when a peer's name leaves the bus all of its references go, and when the bus
// itself goes away every peer's do (disconnected()). When no object is held any more,
// lastObjectReleased() is emitted (a local server exits on it when it shows no window). A class is served with serveClass(): the well-known bus name answers
// CreateInstance on /zel/objects with a new object.
//
// Calling: importObject turns a handle into a RemoteDispatch proxy (the local object when the
// handle names this connection). A call is one D-Bus method call
// org.zel.Com.Dispatch.Invoke(i dispid, q kind, a(qv) args) -> ((qv) result, a(qv) byRef);
// the caller waits in a local event loop, so calls coming back into this process meanwhile
// are served. A member's error comes back as the D-Bus error org.zel.Com.Error.Exception
// carrying the whole error record. A peer that leaves the bus during a call ends the call
// with RPC_S_CALL_FAILED; a call to a peer that is gone gives RPC_S_SERVER_UNAVAILABLE; a
// handle that is no longer exported gives RPC_E_DISCONNECTED.

#include <QDBusConnection>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <span>

#include "automation/ComPtr.h"
#include "automation/IDispatch.h"
#include "comremote/ObjectMapper.h"

class QDBusServiceWatcher;
class QDBusMessage;

namespace zel::remote {

inline constexpr HRESULT RPC_E_DISCONNECTED = hresultOf(0x80010108);
inline constexpr HRESULT RPC_S_SERVER_UNAVAILABLE = hresultOf(0x800706BA);
inline constexpr HRESULT RPC_S_CALL_FAILED = hresultOf(0x800706BE);

class RemoteDispatch;
class RemoteObjectTree;

class RemoteConnection : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kInterface = "org.zel.Com.Dispatch";
  static constexpr const char* kRoot = "/zel/objects";
  static constexpr const char* kErrorName = "org.zel.Com.Error.Exception";

  explicit RemoteConnection(QDBusConnection bus, QObject* parent = nullptr);
  ~RemoteConnection() override;

  QDBusConnection bus() const { return bus_; }
  QString uniqueName() const { return bus_.baseService(); }

  // Serves objects made by factory under the well-known name service (false when the name
  // cannot be had).
  bool serveClass(const QString& service, std::function<ComPtr<IDispatch>()> factory);
  // Asks service (started by the bus when it has an activation file) for a new object.
  // Throws ErrorRecord (429 with the reason) when it cannot.
  ComPtr<IDispatch> createObject(const QString& service);
  // The same without throwing: null and the reason.
  ComPtr<IDispatch> tryCreateObject(const QString& service, QString* why);

  // Number of objects held by peers.
  int exportedCount() const { return static_cast<int>(exports_.size()); }
  int heldBy(const QString& peer) const;

  // Handles for a peer (counted for that peer) and objects from handles.
  WireObject exportFor(IDispatch* obj, const QString& peer);
  ComPtr<IDispatch> importFrom(const WireObject& ref);

  // Used by RemoteDispatch.
  HRESULT invoke(const WireObject& target, DispId id, DispatchKind kind, std::span<Variant> args,
                 Variant* result, ErrorRecord* error, std::uint32_t* argError);
  HRESULT idOfName(const WireObject& target, std::string_view name, DispId* id);
  void releaseProxy(RemoteDispatch* proxy, quint32 handles);

  // Serves one message addressed below /zel/objects (RemoteObjectTree's entry).
  void handle(const QDBusMessage& message);

 signals:
  void lastObjectReleased();
  // The bus itself went away (its daemon ended): every peer went with it, and the objects
  // they held were let go as for a peer that leaves.
  void disconnected();

 private slots:
  void busDisconnected();

 private:
  struct Export {
    ComPtr<IDispatch> object;
    QMap<QString, quint32> holders;  // peer bus name -> handles it holds
  };
  class PeerMapper;

  void watchPeer(const QString& peer);
  void peerGone(const QString& peer);
  void dropHandles(const QString& path, const QString& peer, quint32 n);
  QDBusMessage callAndWait(const QDBusMessage& call,
                           const std::function<void(const QDBusMessage&)>& onReply = {});
  HRESULT readReply(const QDBusMessage& reply, const WireObject& target, std::span<Variant> args,
                    Variant* result, ErrorRecord* error, std::uint32_t* argError);
  void serveInvoke(const QDBusMessage& message, IDispatch* object);

  QDBusConnection bus_;
  std::unique_ptr<RemoteObjectTree> tree_;
  QDBusServiceWatcher* peers_ = nullptr;    // clients holding our objects
  QDBusServiceWatcher* servers_ = nullptr;  // peers we call
  QSet<QString> gonePeers_;
  std::map<QString, Export> exports_;            // path -> export
  QHash<IDispatch*, QString> pathOf_;            // object -> path
  QHash<QString, RemoteDispatch*> proxies_;      // "service path" -> live proxy
  QHash<QString, std::function<ComPtr<IDispatch>()>> classes_;
  quint64 nextId_ = 1;
};

}  // namespace zel::remote
