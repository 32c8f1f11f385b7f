#pragma once
// The D-Bus shapes of marshalled values. A Variant travels as a struct (qv): its type code
// and the value in a D-Bus variant:
//
//   Empty, Null            i (0)               I1, I2          n
//   I4, INT                i                   I8, CY (scaled)  x
//   UI1 y, UI2 q, UI4/UINT u, UI8 t            R4, R8, DATE    d
//   BSTR                   s, or ay for text that is not UTF-8 or holds a NUL character
//                                              BOOL            b
//   ERROR                  i (the code)        DISPATCH/UNKNOWN (so): bus name, object path
//   arrays (VT_ARRAY|e)    (qa(iu)v): element type, bounds (lower, count) per dimension,
//                          elements in storage order: ay for bytes, a(qv) for all others;
//                          byte arrays of 256 KB and more as h (a sealed memory file holding
//                          exactly the bytes) when the connection can pass descriptors.
//
// An argument passed by reference carries VT_BYREF in its code; the value is what the
// caller's storage holds.

#include <QDBusArgument>
#include <QDBusVariant>
#include <QList>
#include <QString>

namespace zel::remote {

struct WireValue {
  quint16 vt = 0;
  QDBusVariant value;
};

struct WireBound {
  qint32 lower = 0;
  quint32 count = 0;
};

struct WireArray {
  quint16 elementType = 0;
  QList<WireBound> bounds;
  QDBusVariant elements;
};

struct WireObject {
  QString service;
  QString path;  // "/" with an empty service: Nothing
};

// Registers the types with QtDBus (idempotent; done by everything that marshals).
void registerWireTypes();

QDBusArgument& operator<<(QDBusArgument& a, const WireValue& v);
const QDBusArgument& operator>>(const QDBusArgument& a, WireValue& v);
QDBusArgument& operator<<(QDBusArgument& a, const WireBound& v);
const QDBusArgument& operator>>(const QDBusArgument& a, WireBound& v);
QDBusArgument& operator<<(QDBusArgument& a, const WireArray& v);
const QDBusArgument& operator>>(const QDBusArgument& a, WireArray& v);
QDBusArgument& operator<<(QDBusArgument& a, const WireObject& v);
const QDBusArgument& operator>>(const QDBusArgument& a, WireObject& v);

}  // namespace zel::remote

Q_DECLARE_METATYPE(zel::remote::WireValue)
Q_DECLARE_METATYPE(zel::remote::WireBound)
Q_DECLARE_METATYPE(zel::remote::WireArray)
Q_DECLARE_METATYPE(zel::remote::WireObject)
