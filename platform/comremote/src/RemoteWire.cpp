/*
 * Fixes the D-Bus layout of the wire structures: a value is (qv), a bound (iu), an array (qa(iu)v)
 * and an object (so). Each reader takes the fields in the order its writer put them, and
 * VariantCodec checks incoming signatures against these layouts, so a field change touches all
 * three. Qt can marshal the types only once they are registered.
 */
#include "comremote/RemoteWire.h"

#include <QDBusMetaType>
#include <QDBusObjectPath>

namespace zel::remote {

void registerWireTypes() {
  static const bool done = [] {
    qDBusRegisterMetaType<WireValue>();
    qDBusRegisterMetaType<QList<WireValue>>();
    qDBusRegisterMetaType<WireBound>();
    qDBusRegisterMetaType<QList<WireBound>>();
    qDBusRegisterMetaType<WireArray>();
    qDBusRegisterMetaType<WireObject>();
    return true;
  }();
  (void)done;
}

QDBusArgument& operator<<(QDBusArgument& a, const WireValue& v) {
  a.beginStructure();
  a << v.vt << v.value;
  a.endStructure();
  return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, WireValue& v) {
  a.beginStructure();
  a >> v.vt >> v.value;
  a.endStructure();
  return a;
}
QDBusArgument& operator<<(QDBusArgument& a, const WireBound& v) {
  a.beginStructure();
  a << v.lower << v.count;
  a.endStructure();
  return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, WireBound& v) {
  a.beginStructure();
  a >> v.lower >> v.count;
  a.endStructure();
  return a;
}
QDBusArgument& operator<<(QDBusArgument& a, const WireArray& v) {
  a.beginStructure();
  a << v.elementType << v.bounds << v.elements;
  a.endStructure();
  return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, WireArray& v) {
  a.beginStructure();
  a >> v.elementType >> v.bounds >> v.elements;
  a.endStructure();
  return a;
}
QDBusArgument& operator<<(QDBusArgument& a, const WireObject& v) {
  a.beginStructure();
  // D-Bus does not allow an empty object path, so it is sent as "/" and reads back as "/", not as
  // empty.
  a << v.service << QDBusObjectPath(v.path.isEmpty() ? QStringLiteral("/") : v.path);
  a.endStructure();
  return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, WireObject& v) {
  QDBusObjectPath p;
  a.beginStructure();
  a >> v.service >> p;
  a.endStructure();
  v.path = p.path();
  return a;
}

}  // namespace zel::remote
