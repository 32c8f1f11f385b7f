/*
 * Translates Variants to and from the typed values that cross D-Bus. Each value carries its type
 * code beside the payload, because several codes share one D-Bus type and the payload alone could
 * not tell them apart. Arrays recurse into the same encoding element by element, except byte
 * arrays, which go as one block or as a memory file. Objects pass through the ObjectMapper, which
 * exports them on the way out and imports them on the way in. Decoding checks type, signature and
 * size, and throws badData on a mismatch.
 */
#include "comremote/VariantCodec.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDBusUnixFileDescriptor>
#include <QDBusArgument>
#include <limits>

#include "automation/IDispatch.h"
#include "automation/SafeArray.h"

namespace zel::remote {

namespace {

QDBusVariant wrap(QVariant v) { return QDBusVariant(std::move(v)); }

template <class T>
T scalar(const QVariant& v, const char* what) {
  // The type must match exactly, since QVariant would otherwise convert: a string "5" sent as an
  // I4 is refused, not turned into 5.
  if (v.metaType() != QMetaType::fromType<T>()) throw VariantCodec::badData(what);
  return v.value<T>();
}

template <class T>
T complex(const QVariant& v, const char* signature, const char* what) {
  // A structure received from the bus arrives as an unread QDBusArgument. Its signature is
  // compared before reading, because the >> operators take their fields without checking them. A
  // structure put into a QVariant locally has another type and is refused.
  if (v.metaType() != QMetaType::fromType<QDBusArgument>()) throw VariantCodec::badData(what);
  const auto arg = v.value<QDBusArgument>();
  if (arg.currentSignature() != QLatin1String(signature)) throw VariantCodec::badData(what);
  T out;
  arg >> out;
  return out;
}

// Declared early because encodeArray and encodeValue call each other.
WireValue encodeValue(const Variant& v, ObjectMapper& objects);

// A text travels as a D-Bus string when it is UTF-8 that a D-Bus string can carry (no NUL
// character); any other bytes travel as they are (ay), so nothing is lost or replaced.
QDBusVariant wrapText(const std::string& text) {
  const QByteArray bytes = QByteArray::fromStdString(text);
  // fromUtf8 replaces malformed bytes, so converting back gives the same bytes only for valid
  // UTF-8. A lone 0xE9 comes back as three other bytes and is therefore sent as ay.
  const QString asText = QString::fromUtf8(bytes);
  if (!bytes.contains('\0') && asText.toUtf8() == bytes) return wrap(asText);
  return wrap(bytes);
}

// Byte arrays from 262144 bytes up go as a file if the mapper allows descriptors; one of 262143
// bytes stays in the message.
constexpr std::size_t kFileThreshold = 256 * 1024;

// The bytes in a sealed memory file; -1 when one cannot be made.
int memoryFileOf(const std::vector<std::uint8_t>& bytes) {
  const int fd = ::memfd_create("zel-bytes", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  std::size_t done = 0;
  // write may take fewer bytes than offered, so the loop continues from where it stopped. Empty
  // input writes nothing.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      ::close(fd);
      return -1;
    }
    done += static_cast<std::size_t>(n);
  }
  ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
  // The caller owns the descriptor and has to close it.
  return fd;
}

// Reads exactly count bytes from a received memory file (a regular file of that size).
void readMemoryFile(const QDBusUnixFileDescriptor& file, std::uint64_t count, std::uint8_t* out) {
  struct stat st {};
  if (!file.isValid() || ::fstat(file.fileDescriptor(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_size) != count)
    throw VariantCodec::badData("byte array file");
  std::uint64_t done = 0;
  while (done < count) {
    // Reads at an explicit offset: a passed descriptor shares its file position with the sender's,
    // which writing has left at the end.
    const ssize_t n = ::pread(file.fileDescriptor(), out + done, count - done, static_cast<off_t>(done));
    // Zero means the file ended before count bytes; without this test the loop would never finish.
    if (n <= 0) throw VariantCodec::badData("byte array file");
    done += static_cast<std::uint64_t>(n);
  }
}

QDBusVariant encodeArray(const SafeArray& a, ObjectMapper& objects) {
  WireArray w;
  w.elementType = a.elementType();
  for (const auto& b : a.bounds()) w.bounds.push_back({b.lower, b.count});
  if (a.elementType() == VT_UI1) {
    const auto& bytes = a.bytes();
    if (bytes.size() >= kFileThreshold && objects.passFileDescriptors()) {
      const int fd = memoryFileOf(bytes);
      // If no file could be made, the bytes go inline below.
      if (fd >= 0) {
        w.elements = wrap(QVariant::fromValue(QDBusUnixFileDescriptor(fd)));  // keeps a copy
        ::close(fd);
        return wrap(QVariant::fromValue(w));
      }
    }
    w.elements = wrap(QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                 static_cast<qsizetype>(bytes.size())));
  } else {
    QList<WireValue> items;
    items.reserve(static_cast<qsizetype>(a.size()));
    // Flat order is the contract with decodeArray, which puts the elements back by the same index.
    for (std::size_t k = 0; k < a.size(); ++k) items.push_back(encodeValue(a.getFlat(k), objects));
    w.elements = wrap(QVariant::fromValue(items));
  }
  return wrap(QVariant::fromValue(w));
}

WireValue encodeValue(const Variant& in, ObjectMapper& objects) {
  // The value behind a reference is sent, never the address; encode can put the VT_BYREF mark back
  // on the outermost value.
  const Variant v = in.isByRef() ? in.deref() : in;
  WireValue w;
  w.vt = v.vt();
  if (v.isArray()) {
    w.vt = static_cast<quint16>(VT_ARRAY | v.array().elementType());
    w.value = encodeArray(v.array(), objects);
    return w;
  }
  switch (v.vt()) {
    // A D-Bus variant cannot be without content, so a zero fills it; decode looks only at the type
    // code.
    case VT_EMPTY: case VT_NULL: w.value = wrap(qint32{0}); break;
    // D-Bus has no signed byte, so I1 travels as 16 bits and decode narrows it again.
    case VT_I1: case VT_I2: w.value = wrap(QVariant::fromValue(static_cast<qint16>(v.toI2()))); break;
    case VT_I4: case VT_INT: w.value = wrap(QVariant::fromValue(static_cast<qint32>(v.toI4()))); break;
    case VT_I8: w.value = wrap(QVariant::fromValue(static_cast<qint64>(v.toI8()))); break;
    case VT_CY: w.value = wrap(QVariant::fromValue(static_cast<qint64>(v.toCurrency().scaled))); break;
    case VT_UI1: w.value = wrap(QVariant::fromValue(static_cast<uchar>(v.toByte()))); break;
    case VT_UI2: w.value = wrap(QVariant::fromValue(static_cast<quint16>(v.toI4()))); break;
    case VT_UI4: case VT_UINT:
      // Read through 64 bits, because a value such as 3000000000 does not fit a signed 32-bit
      // integer.
      w.value = wrap(QVariant::fromValue(static_cast<quint32>(v.toI8()))); break;
    // Goes through decimal text, as the upper half of the unsigned range does not fit a signed
    // 64-bit integer.
    case VT_UI8: w.value = wrap(QVariant::fromValue(static_cast<quint64>(std::stoull(v.toString())))); break;
    // D-Bus has no single-precision type. Widening R4 to double is exact, and decode narrows it
    // back to the same number.
    case VT_R4: case VT_R8: w.value = wrap(QVariant::fromValue(v.toDouble())); break;
    case VT_DATE: w.value = wrap(QVariant::fromValue(v.toDate())); break;
    case VT_BSTR: w.value = wrapText(v.stringRef()); break;
    case VT_BOOL: w.value = wrap(QVariant::fromValue(v.toBool())); break;
    case VT_ERROR: w.value = wrap(QVariant::fromValue(static_cast<qint32>(v.toError()))); break;
    case VT_DISPATCH: case VT_UNKNOWN: {
      ComPtr<IDispatch> d;
      if (v.vt() == VT_DISPATCH) {
        d = v.toDispatch();
      } else if (auto u = v.toUnknown()) {
        d = u.as<IDispatch>();
        // Only objects that offer IDispatch can cross; a null VT_UNKNOWN skips this and is sent as
        // a null object.
        if (!d) throw ErrorRecord::fromHResult(E_NOINTERFACE);
      }
      WireObject o;
      if (d) o = objects.exportObject(d.get());
      else o.path = QStringLiteral("/");
      w.value = wrap(QVariant::fromValue(o));
      break;
    }
    default:
      throw ErrorRecord::fromHResult(DISP_E_BADVARTYPE);
  }
  return w;
}

Variant decodeArray(quint16 vt, const QVariant& payload, ObjectMapper& objects) {
  const auto w = complex<WireArray>(payload, "(qa(iu)v)", "array");
  // The element type is sent twice, in the outer type code and in the structure, and both must
  // agree.
  if (w.elementType != (vt & VT_TYPEMASK) || (w.elementType != VT_VARIANT && !isScalarType(w.elementType)))
    throw VariantCodec::badData("array element type");
  if (w.bounds.size() < 1 || w.bounds.size() > 2) throw VariantCodec::badData("array dimensions");
  quint64 total = 1;
  std::vector<SafeArray::Bound> bounds;
  for (const auto& b : w.bounds) {
    total *= b.count;
    // Checked after each dimension so the 64-bit product cannot overflow, both factors being below
    // 2^32. Bounds of 65536 by 65536 give 4294967296, one more than the limit, and are refused.
    if (total > std::numeric_limits<quint32>::max()) throw VariantCodec::badData("array size");
    bounds.push_back({b.lower, b.count});
  }
  const QVariant elements = w.elements.variant();
  if (w.elementType == VT_UI1 && elements.metaType() == QMetaType::fromType<QDBusUnixFileDescriptor>()) {
    SafeArray a(VT_UI1, bounds);
    readMemoryFile(elements.value<QDBusUnixFileDescriptor>(), total, a.bytes().data());
    return Variant(std::move(a));
  }
  if (w.elementType == VT_UI1) {
    const auto bytes = scalar<QByteArray>(elements, "byte array");
    // The copy below has no check of its own: bounds of 2 by 3 need exactly 6 bytes.
    if (static_cast<quint64>(bytes.size()) != total) throw VariantCodec::badData("array bounds");
    SafeArray a(VT_UI1, bounds);
    std::copy(bytes.begin(), bytes.end(), reinterpret_cast<char*>(a.bytes().data()));
    return Variant(std::move(a));
  }
  const auto items = complex<QList<WireValue>>(elements, "a(qv)", "array elements");
  if (static_cast<quint64>(items.size()) != total) throw VariantCodec::badData("array bounds");
  SafeArray a(w.elementType, bounds);
  // Each element is decoded by its own type code, so an array of variants may hold further arrays
  // or objects.
  for (qsizetype k = 0; k < items.size(); ++k)
    a.putFlat(static_cast<std::size_t>(k), VariantCodec::decode(items[k], objects));
  return Variant(std::move(a));
}

}  // namespace

ErrorRecord VariantCodec::badData(const char* what) {
  return ErrorRecord(RPC_X_BAD_STUB_DATA, "ZelComRemote",
                     std::string("The stub received bad data (") + what + ").");
}

WireValue VariantCodec::encode(const Variant& v, ObjectMapper& objects, bool keepByRef) {
  WireValue w = encodeValue(v, objects);
  // The payload is still the plain value; the flag only tells the receiver that the argument was a
  // reference. decode drops it, so whoever needs it must read w.vt.
  if (keepByRef && v.isByRef()) w.vt = static_cast<quint16>(w.vt | VT_BYREF);
  return w;
}

Variant VariantCodec::decode(const WireValue& w, ObjectMapper& objects) {
  const quint16 vt = w.vt & ~VT_BYREF;
  const QVariant& p = w.value.variant();
  if (vt & VT_ARRAY) return decodeArray(vt, p, objects);
  switch (vt) {
    case VT_EMPTY: return Variant();
    case VT_NULL: return Variant::null();
    case VT_I1: return Variant(static_cast<signed char>(scalar<qint16>(p, "I1")));
    case VT_I2: return Variant(static_cast<short>(scalar<qint16>(p, "I2")));
    case VT_I4: return Variant(static_cast<int>(scalar<qint32>(p, "I4")));
    // INT shares its wire form with I4; ofInteger keeps the two type codes distinct.
    case VT_INT: return Variant::ofInteger(VT_INT, scalar<qint32>(p, "INT"));
    case VT_I8: return Variant(static_cast<long long>(scalar<qint64>(p, "I8")));
    case VT_CY: return Variant(Currency::fromScaled(scalar<qint64>(p, "CY")));
    case VT_UI1: return Variant(static_cast<unsigned char>(scalar<uchar>(p, "UI1")));
    case VT_UI2: return Variant(static_cast<unsigned short>(scalar<quint16>(p, "UI2")));
    case VT_UI4: return Variant(static_cast<unsigned int>(scalar<quint32>(p, "UI4")));
    case VT_UINT: return Variant::ofInteger(VT_UINT, scalar<quint32>(p, "UINT"));
    case VT_UI8: return Variant(static_cast<unsigned long long>(scalar<quint64>(p, "UI8")));
    case VT_R4: return Variant(static_cast<float>(scalar<double>(p, "R4")));
    case VT_R8: return Variant(scalar<double>(p, "R8"));
    case VT_DATE: return Variant::date(scalar<double>(p, "DATE"));
    case VT_BSTR:
      // Accepts both forms that wrapText produces, raw bytes here and a D-Bus string below.
      if (p.metaType() == QMetaType::fromType<QByteArray>()) return Variant(p.toByteArray().toStdString());
      return Variant(scalar<QString>(p, "BSTR").toStdString());
    case VT_BOOL: return Variant(scalar<bool>(p, "BOOL"));
    case VT_ERROR: return Variant::error(scalar<qint32>(p, "ERROR"));
    case VT_DISPATCH: case VT_UNKNOWN: {
      const auto o = complex<WireObject>(p, "(so)", "object");
      ComPtr<IDispatch> d;
      // With an empty service d stays null and the mapper is not asked, yet the result keeps its
      // object type.
      if (!o.service.isEmpty()) d = objects.importObject(o);
      if (vt == VT_UNKNOWN) return Variant::fromUnknown(d.get());
      return Variant::fromDispatch(d.get());
    }
    default:
      throw badData("type code");
  }
}

WireValue VariantCodec::fromDBus(const QVariant& v) {
  return complex<WireValue>(v, "(qv)", "value");
}

QList<WireValue> VariantCodec::listFromDBus(const QVariant& v) {
  return complex<QList<WireValue>>(v, "a(qv)", "argument list");
}

}  // namespace zel::remote
