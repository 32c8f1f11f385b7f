/*
 * Converts between the bytes of a fixed text field and UTF-8, trying UTF-8 first and Latin-1
 * second; encoding uses the same Decode to check its Latin-1 result.
 */
#include "PictureText.h"

#include <QString>
#include <QList>
#include <QStringDecoder>
#include <cstring>

namespace {
QString Decode(const QByteArray& bytes)
{
    // Stateless makes a sequence cut off at the end an error, so such bytes are read as Latin-1.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(bytes);
}
}  // namespace

std::string DecodePictureText(const char* bytes, size_t size)
{
    if (!bytes)
        return {};
    const void* nul = std::memchr(bytes, 0, size);
    const size_t length = nul ? size_t(static_cast<const char*>(nul) - bytes) : size;
    return Decode(QByteArray(bytes, qsizetype(length))).toStdString();
}

bool EncodePictureText(const std::string& text, size_t maxBytes, std::string* stored)
{
    const QString wanted = QString::fromStdString(text);
    // Decoding stops at the first NUL, so a text containing one would come back cut.
    if (wanted.contains(QChar(0)))
        return false;
    const QByteArray utf8 = wanted.toUtf8();
    if (size_t(utf8.size()) <= maxBytes) {
        *stored = utf8.toStdString();
        return true;
    }
    for (const QChar c : wanted)
        if (c.unicode() > 0xFF)
            return false;
    // Latin-1 bytes can form valid UTF-8: "Ã©" becomes C3 A9, which would read back as "é", so it
    // is refused.
    const QByteArray latin1 = wanted.toLatin1();
    if (size_t(latin1.size()) > maxBytes || Decode(latin1) != wanted)
        return false;
    *stored = latin1.toStdString();
    return true;
}

size_t PictureTextLength(const std::string& text) { return size_t(QString::fromStdString(text).toUcs4().size()); }
