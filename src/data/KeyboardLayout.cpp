/*
 * Turns text typed on Latin keys into the Cyrillic the same keys give, one character at a time.
 * cyrillicOf first scans the whole text to decide whether there is anything to offer, and only
 * then builds the result from a table that keyMap fills on its first use.
 */
#include "data/KeyboardLayout.h"

#include <QHash>

namespace KeyboardLayout {

namespace {

// The keys of the main block as both layouts print them, unshifted and shifted.
const QHash<QChar, QChar>& keyMap() {
    static const QHash<QChar, QChar> map = [] {
        const QString latin = QStringLiteral("qwertyuiop[]asdfghjkl;'zxcvbnm,.`"
                                             "QWERTYUIOP{}ASDFGHJKL:\"ZXCVBNM<>~");
        const QString russian = QStringLiteral("йцукенгшщзхъфывапролджэячсмитьбюё"
                                               "ЙЦУКЕНГШЩЗХЪФЫВАПРОЛДЖЭЯЧСМИТЬБЮЁ");
        QHash<QChar, QChar> m;
        // Characters pair up by position, so both strings must keep the same key order.
        for (qsizetype i = 0; i < latin.size() && i < russian.size(); ++i)
            m.insert(latin.at(i), russian.at(i));
        return m;
    }();
    return map;
}

bool isLatinLetter(QChar ch) {
    return (ch >= QLatin1Char('a') && ch <= QLatin1Char('z')) ||
           (ch >= QLatin1Char('A') && ch <= QLatin1Char('Z'));
}

bool isCyrillic(QChar ch) {
    return ch.unicode() >= 0x400 && ch.unicode() <= 0x4FF;
}

} // namespace

QString cyrillicOf(const QString& text) {
    bool latin = false;
    for (const QChar ch : text) {
        if (isCyrillic(ch))
            return QString();
        latin = latin || isLatinLetter(ch);
    }
    // "[12]" ends here, although '[' has an entry in the map.
    if (!latin)
        return QString();
    // Characters without an entry, such as digits and spaces, pass through unchanged.
    const QHash<QChar, QChar>& map = keyMap();
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text)
        out += map.value(ch, ch);
    return out;
}

} // namespace KeyboardLayout
