#include "base/Numbers.h"

#include <QLocale>
#include <cmath>

namespace {

QString shown(double v) {
    return QLocale().toString(v, 'g', 15);
}

// Only digits, signs, separators and an exponent: such a text read as infinity is a number too
// large for a double, not a word.
bool looksNumeric(const QString& t) {
    bool digit = false;
    for (const QChar c : t) {
        if (c.isDigit())
            digit = true;
        else if (!(c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('.') ||
                   c == QLatin1Char(',') || c == QLatin1Char('e') || c == QLatin1Char('E') ||
                   c.isSpace()))
            return false;
    }
    return digit;
}

bool parse(const QString& t, double* out) {
    const QLocale loc;
    bool ok = false;
    double d = loc.toDouble(t, &ok);
    if (!ok) {
        // Spaces typed as group separators, or a point where the locale has a comma.
        QString alt = t;
        alt.remove(QLatin1Char(' ')).remove(QChar(0x00A0)).remove(QChar(0x202F));
        d = loc.toDouble(alt, &ok);
        if (!ok && loc.decimalPoint() != QLatin1String(".") && !alt.contains(QLatin1Char(','))) {
            QLocale c = QLocale::c();
            c.setNumberOptions(QLocale::RejectGroupSeparator);
            d = c.toDouble(alt, &ok);
        }
    }
    *out = d;
    return ok;
}

} // namespace

namespace Numbers {

Reading read(const QString& text, const Bounds& bounds) {
    Reading r;
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        r.error = QStringLiteral("Введите число.");
        return r;
    }
    double d = 0.0;
    const bool parsed = parse(t, &d);
    if (!parsed || !std::isfinite(d)) {
        // Qt answers "nan" and "inf" with a number, and an overflow with infinity.
        if (looksNumeric(t) && std::isinf(d))
            r.error = QStringLiteral("«%1» — слишком большое число.").arg(t);
        else
            r.error = QStringLiteral("«%1» — не число.").arg(t);
        return r;
    }
    if (bounds.min && d < *bounds.min) {
        r.error = QStringLiteral("Число должно быть не меньше %1.").arg(shown(*bounds.min));
        return r;
    }
    if (bounds.max && d > *bounds.max) {
        r.error = QStringLiteral("Число должно быть не больше %1.").arg(shown(*bounds.max));
        return r;
    }
    r.ok = true;
    r.value = d == 0.0 ? 0.0 : d; // no "-0" in the database
    return r;
}

bool read(const QString& text, double* out, const Bounds& bounds) {
    const Reading r = read(text, bounds);
    if (r.ok && out)
        *out = r.value;
    return r.ok;
}

} // namespace Numbers
