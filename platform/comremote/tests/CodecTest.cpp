// Values, by-reference arguments, errors and object handles across the bus between two
// connections of this process (every message goes through the bus daemon).
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <memory>

#include "OwnBus.h"
#include "EchoObject.h"
#include "automation/LateBinding.h"
#include "automation/SafeArray.h"
#include "comremote/LocalServer.h"
#include "comremote/RemoteConnection.h"
#include "comremote/RemoteDispatch.h"
#include "comremote/VariantCodec.h"

using namespace zel;
using zel::remote::RemoteConnection;

namespace {

// Checks what survives a trip over the bus by joining two connections of one process: one serves
// an EchoObject class, the other creates the object and calls it through a late-bound proxy. The
// fixture builds that pair for the tests on the session bus and takes it down in the order proxy,
// client, server. Tests of object lifetime watch the server's exported count and its release
// signal. The last two tests start a private bus daemon instead, one to stop it under live
// connections, the other to let a server wait without a client.
class TwoEnds : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counter gives every test its own names, the first one server1, client1 and
    // org.zel.Test.Echo1. TearDown does not disconnect the names from Qt, and connectToBus with a
    // name still in use would hand back the earlier connection.
    static int n = 0;
    const QString s = QStringLiteral("server%1").arg(++n), c = QStringLiteral("client%1").arg(n);
    server = std::make_unique<RemoteConnection>(QDBusConnection::connectToBus(QDBusConnection::SessionBus, s));
    client = std::make_unique<RemoteConnection>(QDBusConnection::connectToBus(QDBusConnection::SessionBus, c));
    // A fatal failure here skips the test body but still runs TearDown, which copes with members
    // that were not filled.
    ASSERT_TRUE(server->bus().isConnected());
    ASSERT_TRUE(server->serveClass(QStringLiteral("org.zel.Test.Echo%1").arg(n),
                                   [] { return ComPtr<IDispatch>(makeObject<EchoObject>().get()); }));
    echo = client->createObject(QStringLiteral("org.zel.Test.Echo%1").arg(n));
    ASSERT_TRUE(echo);
  }
  void TearDown() override {
    echo = {};
    client.reset();
    server.reset();
  }
  std::unique_ptr<RemoteConnection> server, client;
  ComPtr<IDispatch> echo;
};

SafeArray twoDim() {
  // Three by two elements with indexes -1 to 1 and 5 to 6. Neither lower bound is 0, so bounds
  // lost on the way show up, and the six cells hold six different kinds of value, one of them an
  // array itself.
  SafeArray a = SafeArray::twoDim(VT_VARIANT, -1, 1, 5, 6);
  a.put(-1, 5, Variant(1));
  a.put(0, 5, Variant("two"));
  a.put(1, 5, Variant(2.5));
  a.put(-1, 6, Variant(SafeArray::fromBytes(std::vector<std::uint8_t>{9, 8}, 3)));
  a.put(0, 6, Variant::null());
  a.put(1, 6, Variant(Currency::fromScaled(-12345)));
  return a;
}

TEST_F(TwoEnds, EveryKindOfValueComesBackAsItWent) {
  // 70000 bytes is more than a 16-bit length can count (65535).
  std::vector<std::uint8_t> big(70000);
  // The cast keeps the low byte, so the pattern wraps unevenly: i = 36 gives 252 and i = 37 gives
  // 259, stored as 3. Shifted or missing bytes therefore do not compare equal by chance.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
  // Large enough to travel as a memory file.
  std::vector<std::uint8_t> picture(1 << 20);
  for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<std::uint8_t>(i * 13 + 1);
  // Several numbers lie just where a wrong wire type would change them: 200 read as a signed byte
  // is -56, 65000 as a signed short is -536, and 4000000000 as a signed 32-bit number is
  // -294967296. The 18000000000000000000 is beyond the signed 64-bit range, and -1 shifted by 40
  // needs more than 32 bits.
  const std::vector<Variant> cases = {
      Variant(), Variant::null(), Variant(short{-5}), Variant(static_cast<signed char>(-3)),
      Variant(123456789), Variant(static_cast<long long>(-1) << 40), Variant(static_cast<unsigned char>(200)),
      Variant(static_cast<unsigned short>(65000)), Variant(4000000000u),
      Variant(18000000000000000000ull), Variant(1.5f), Variant(-0.1), Variant(1e300),
      Variant(Currency::fromScaled(922337203685477)), Variant::date(45000.75), Variant(""),
      Variant("Grüße, \"quoted\"\nline"), Variant(true), Variant(false),
      Variant::error(static_cast<std::int32_t>(0x800A0007)),
      Variant(SafeArray::fromBytes(big, 0)), Variant(SafeArray::fromBytes(picture, -3)), Variant(SafeArray::fromBytes(std::vector<std::uint8_t>{}, 0)),
      Variant(SafeArray::of(VT_I4, {1, 2, 3}, -2)), Variant(SafeArray::of(VT_BSTR, {"a", "b"}, 1)),
      Variant(SafeArray::twoDim(VT_R8, 0, 2, 1, 3)), Variant(twoDim()),
      Variant(SafeArray::of(VT_VARIANT, {Variant(SafeArray::of(VT_VARIANT, {Variant(1), Variant("deep")}))})),
  };
  for (const auto& v : cases) {
    SCOPED_TRACE(v.typeName());
    const Variant back = LateBinding::call(echo, "Echo", {v});
    // The type is compared on its own, so a short that returns as a long fails whatever operator==
    // makes of the two values.
    EXPECT_EQ(back.vt(), v.vt());
    if (v.isArray()) {
      EXPECT_EQ(back.array().bounds(), v.array().bounds());
      EXPECT_TRUE(back.array() == v.array());
    } else {
      EXPECT_TRUE(back == v) << back.toString();
    }
  }
}

TEST_F(TwoEnds, TextThatIsNotUtf8ComesBackByteForByte) {
  const std::vector<std::string> texts = {
      std::string("\xff\xfe", 2),          // not UTF-8 at all
      std::string("caf\xe9", 4),            // Latin-1
      std::string("\xe2\x82", 2),           // a sequence cut short
      std::string("a\0b", 3),               // a NUL character, which a D-Bus string cannot hold
      std::string("\xc0\xaf", 2),           // an overlong form
      std::string("\xed\xa0\x80", 3),       // a UTF-16 surrogate
      "euro \xe2\x82\xac",                  // plain UTF-8
      "\xef\xbf\xbd",                       // a real replacement character
  };
  for (const auto& t : texts) {
    SCOPED_TRACE(::testing::PrintToString(t));
    const Variant back = LateBinding::call(echo, "Echo", {Variant(t)});
    EXPECT_EQ(back.vt(), VT_BSTR);
    EXPECT_EQ(back.toString(), t);
    // Twice takes three arguments, so n and v only fill its signature here. The text goes out and
    // returns by reference, a different path from the return value above: the three bytes of
    // "a\0b" must come back as four, with the NUL still inside.
    int n = 1;
    std::string byRef = t;
    Variant v;
    LateBinding::call(echo, "Twice", {Variant::byRef(&n), Variant::byRef(&byRef), Variant::byRef(&v)});
    EXPECT_EQ(byRef, t + "!");
  }
  // One array mixes elements that are not valid UTF-8 or hold a NUL with one that is plain UTF-8,
  // so the encoding has to work for a list whose elements differ in this.
  const Variant list(SafeArray::of(VT_BSTR, {Variant(texts[0]), Variant(texts[3]), Variant(texts[6])}));
  EXPECT_TRUE(LateBinding::call(echo, "Echo", {list}).array() == list.array());
}

TEST_F(TwoEnds, ByReferenceArgumentsAreWrittenBack) {
  int n = 21;
  std::string s = "name";
  Variant v("old");
  // The Variant goes out holding a string and comes back holding a byte array, so the write-back
  // must replace the type as well as the value.
  LateBinding::call(echo, "Twice", {Variant::byRef(&n), Variant::byRef(&s), Variant::byRef(&v)});
  EXPECT_EQ(n, 42);
  EXPECT_EQ(s, "name!");
  ASSERT_TRUE(v.isArray());
  EXPECT_EQ(v.array().lbound(), 1);
  EXPECT_EQ(v.array().bytes(), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST_F(TwoEnds, RaisedErrorArrivesWholeWithItsWriteBack) {
  int touched = 0;
  try {
    LateBinding::call(echo, "Fail", {Variant::byRef(&touched)});
    FAIL() << "no error";
  } catch (const ErrorRecord& e) {
    EXPECT_EQ(e.number(), 5001);
    // Fail raises with the source "Inner.Raise" inside passOn, which puts its own name and a "!"
    // in front. The joined text has to cross the bus unchanged.
    EXPECT_EQ(e.source(), "EchoObject.Fail!Inner.Raise");
    EXPECT_EQ(e.description(), "It went wrong");
    EXPECT_EQ(e.helpFile(), "echo.hlp");
    EXPECT_EQ(e.helpContext(), 4711);
  }
  // Fail sets its argument before it raises. The reply must therefore carry the changed argument
  // together with the error, and the client must store it before it throws.
  EXPECT_EQ(touched, 7);
}

// What a caller in another process learns of a member that fails with no error record, and of
// a class that cannot make its object: memory that ran out as 7 "Out of memory", another
// exception as 440 in its own words, anything else as 440 "Automation error".
TEST_F(TwoEnds, AForeignFailureArrivesNamedAsWhatItIs) {
  // The word in `how` picks the exception twice: in EchoObject::Throw for a failing call, and in
  // the factory below for a failing creation.
  struct Case {
    const char* how;
    std::int32_t number;
    const char* description;
  } cases[] = {
      {"memory", 7, "Out of memory"},
      {"words", 440, "the echo went astray"},
      {"nothing", 440, "Automation error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    try {
      LateBinding::call(echo, "Throw", {Variant(c.how)});
      // Unlike FAIL, this does not return from the test, so the creation check and the remaining
      // cases still run.
      ADD_FAILURE() << "no error";
    } catch (const ErrorRecord& e) {
      EXPECT_EQ(e.number(), c.number);
      EXPECT_EQ(e.description(), c.description);
    }
    const QString name = QStringLiteral("org.zel.Test.Failing.%1").arg(QString::fromLatin1(c.how));
    // The return type is spelled out because the body only throws: without it the lambda would be
    // deduced to return void and would not fit as a factory.
    ASSERT_TRUE(server->serveClass(name, [how = std::string(c.how)]() -> ComPtr<IDispatch> {
      if (how == "memory") throw std::bad_alloc();
      if (how == "words") throw std::runtime_error("the echo went astray");
      throw 42;
    }));
    try {
      client->createObject(name);
      ADD_FAILURE() << "made";
    } catch (const ErrorRecord& e) {
      // A failed creation is 429 whatever its cause, and the cause stays readable in brackets, as
      // in "ActiveX component can't create object (the echo went astray)".
      EXPECT_EQ(e.number(), 429);
      EXPECT_EQ(e.description(), std::string("ActiveX component can't create object (") + c.description + ")");
    }
  }
}

TEST_F(TwoEnds, ObjectsTravelBothWaysAndCallsBackAreServedWhileWaiting) {
  auto mine = makeObject<EchoObject>();
  // The server calls back into this process while this process waits for CallBack.
  const Variant r = LateBinding::call(echo, "CallBack", {Variant::fromDispatch(mine.get()), Variant("ping")});
  EXPECT_EQ(r.toString(), "ping");
  // Our own object comes back as itself, the server's as the same proxy.
  const Variant self = LateBinding::call(echo, "Echo", {Variant::fromDispatch(mine.get())});
  EXPECT_EQ(self.toDispatch().get(), static_cast<IDispatch*>(mine.get()));
  const Variant again = LateBinding::call(echo, "Self", {});
  // Self returns the object that `echo` already stands for. The client has to find its existing
  // proxy by the handle, since a second proxy would break comparison by identity.
  EXPECT_EQ(again.toDispatch().get(), echo.get());
}

TEST_F(TwoEnds, ReleasingTheLastProxyFreesTheServersObjectAndStaleHandlesFail) {
  EXPECT_EQ(server->exportedCount(), 1);
  auto* proxy = dynamic_cast<remote::RemoteDispatch*>(echo.get());
  ASSERT_NE(proxy, nullptr);
  // Copied while the proxy still exists, because dropping `echo` below may destroy it.
  const remote::WireObject ref = proxy->ref();
  bool released = false;
  QObject::connect(server.get(), &RemoteConnection::lastObjectReleased, [&] { released = true; });
  echo = {};
  // A call after the release is served after it (same sender, same order): a stale handle.
  ComPtr<IDispatch> stale = ComPtr<IDispatch>::adopt(new remote::RemoteDispatch(client.get(), ref));
  try {
    LateBinding::call(stale, "Pid", {});
    FAIL() << "no error";
  } catch (const ErrorRecord& e) {
    EXPECT_EQ(e.hresult(), remote::RPC_E_DISCONNECTED) << e.description();
  }
  // No event loop is needed before this check: the failed call has been answered, and the release
  // was sent ahead of it.
  EXPECT_TRUE(released);
  EXPECT_EQ(server->exportedCount(), 0);
}

TEST_F(TwoEnds, AClientLeavingTheBusReleasesItsObjects) {
  bool released = false;
  QObject::connect(server.get(), &RemoteConnection::lastObjectReleased, [&] { released = true; });
  EXPECT_EQ(server->exportedCount(), 1);
  // The name is read now because it is needed for disconnecting after the client is gone.
  const QString name = client->bus().name();
  echo = {};
  // Without sending its releases: the connection just goes.
  client.reset();
  QDBusConnection::disconnectFromBus(name);
  QEventLoop loop;
  QObject::connect(server.get(), &RemoteConnection::lastObjectReleased, &loop, &QEventLoop::quit);
  // The signal may have come already, and the loop would then wait for a second one that never
  // arrives.
  if (!released) loop.exec();
  EXPECT_EQ(server->exportedCount(), 0);
}

using zel::remotetest::OwnBus;

// Runs the event loop until `signal` of `sender` comes (or a minute has passed): whether it came.
template <typename Sender, typename Signal>
bool waitFor(Sender* sender, Signal signal) {
  QEventLoop loop;
  bool came = false;
  // The loop is the context object of the connection, so the lambda can't run after this function
  // has returned and `came` is gone. A signal sent before this line is not noticed.
  QObject::connect(sender, signal, &loop, [&] {
    came = true;
    loop.quit();
  });
  // On a timeout only the loop ends. `came` stays false, which is how the caller tells the two
  // apart.
  QTimer::singleShot(60000, &loop, &QEventLoop::quit);
  loop.exec();
  return came;
}

TEST(BusGoingAway, EveryPeersObjectsAreReleasedAndALocalServerIsUnused) {
  OwnBus bus;
  ASSERT_FALSE(bus.address.isEmpty());
  {
    auto server = std::make_unique<RemoteConnection>(QDBusConnection::connectToBus(bus.address, "own-server"));
    auto client = std::make_unique<RemoteConnection>(QDBusConnection::connectToBus(bus.address, "own-client"));
    ASSERT_TRUE(server->bus().isConnected() && client->bus().isConnected());
    remote::LocalServer local({{Guid::parse("{6D0B59A8-3C0E-4E55-9D61-2B8F4F1E7A02}"), "Echo", "ZelRemoteTest.OwnBus.1",
                                "", [] { return ComPtr<IDispatch>(makeObject<EchoObject>().get()); }}});
    ASSERT_TRUE(local.serve(*server));
    // The name is worked out from an entry with the same class data but no factory, as a client
    // would do it that only knows the class.
    ComPtr<IDispatch> echo = client->createObject(remote::LocalServer::busNameOf(
        {Guid::parse("{6D0B59A8-3C0E-4E55-9D61-2B8F4F1E7A02}"), "Echo", "ZelRemoteTest.OwnBus.1", "", {}}));
    ASSERT_TRUE(echo);
    ASSERT_EQ(server->exportedCount(), 1);
    bool released = false;
    QObject::connect(server.get(), &RemoteConnection::lastObjectReleased, [&] { released = true; });
    bool unused = false;
    QObject::connect(&local, &remote::LocalServer::unused, [&] { unused = true; });

    bus.end();
    EXPECT_TRUE(waitFor(server.get(), &RemoteConnection::disconnected));
    // Nothing waits again after the disconnect, so the release of the objects and the server's
    // `unused` must have been handled by the time waitFor returns.
    EXPECT_TRUE(released);
    EXPECT_TRUE(unused);
    EXPECT_EQ(server->exportedCount(), 0);
    // The client's proxy of an object on a bus that is gone fails plainly.
    EXPECT_THROW(LateBinding::call(echo, "Pid", {}), ErrorRecord);
    echo = {};
  }
  // The names are dropped only after the block has destroyed the objects that use these
  // connections.
  QDBusConnection::disconnectFromBus("own-server");
  QDBusConnection::disconnectFromBus("own-client");
}

TEST(StartWait, AServerNoClientAsksIsUnusedOnceItIsOver) {
  OwnBus bus;
  ASSERT_FALSE(bus.address.isEmpty());
  {
    RemoteConnection server(QDBusConnection::connectToBus(bus.address, "waiting-server"));
    remote::LocalServer local({{Guid::parse("{6D0B59A8-3C0E-4E55-9D61-2B8F4F1E7A03}"), "Echo", "ZelRemoteTest.Wait.1",
                                "", [] { return ComPtr<IDispatch>(makeObject<EchoObject>().get()); }}});
    EXPECT_EQ(local.startWait(), remote::LocalServer::kStartWaitMs);
    // Set before serve, so that the short wait is already in force when serving starts. No client
    // ever calls, so `unused` can only come from this wait running out, long before waitFor gives
    // up after a minute.
    local.setStartWait(50);
    ASSERT_TRUE(local.serve(server));
    EXPECT_TRUE(waitFor(&local, &remote::LocalServer::unused));
  }
  QDBusConnection::disconnectFromBus("waiting-server");
}

}  // namespace
