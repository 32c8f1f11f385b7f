#include "SafeFileName.h"

#include <algorithm>

#include <QString>

namespace zel {

std::string CameraFileName::SafeBaseName(const std::string& name)
{
    // Decoding drops nothing but turns bad bytes into U+FFFD, which are removed below.
    const QString text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    const qsizetype cut = std::max(text.lastIndexOf(u'/'), text.lastIndexOf(u'\\'));
    QString base;
    for (const QChar c : text.mid(cut + 1)) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || u == 0xFFFD)
            continue;
        if (u == u'.' && (base.isEmpty() || base.endsWith(u'.')))
            continue;
        if (u == u' ' && base.isEmpty())
            continue;
        base += c;
    }
    while (base.endsWith(u' '))
        base.chop(1);
    if (static_cast<std::size_t>(base.size()) > kMaxLength) {
        const qsizetype dot = base.lastIndexOf(u'.');
        QString ext = dot > 0 && base.size() - dot <= 16 ? base.mid(dot) : QString();
        base = base.left(static_cast<qsizetype>(kMaxLength) - ext.size());
        // Never leave half a surrogate pair at the cut.
        if (!base.isEmpty() && base.back().isHighSurrogate())
            base.chop(1);
        base += ext;
    }
    return base.toStdString();
}

}  // namespace zel
