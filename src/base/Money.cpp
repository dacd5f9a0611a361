#include "base/Money.h"

#include <QLocale>
#include <cmath>

namespace Money {

namespace {
// 2^52: from here on a double holds no fraction of a kopeck.
constexpr double kWhole = 4503599627370496.0;
// 2^48: the lift is the amount in kopecks divided by this.
constexpr double kLift = 281474976710656.0;
} // namespace

double round(double amount) {
    if (!std::isfinite(amount) || !(std::abs(amount) * 100.0 < kWhole))
        return amount;
    const double kopecks = amount * 100.0;
    const double lifted = kopecks + kopecks / kLift;
    // As SQLite rounds: the half added away from zero, then truncated toward zero.
    const double whole =
        std::abs(lifted) > kWhole ? lifted : double(qint64(lifted + (lifted < 0 ? -0.5 : 0.5)));
    return whole / 100.0 + 0.0; // never "-0,00"
}

double amount(double price, double count) {
    return round(price * count);
}

bool same(double a, double b) {
    return round(a) == round(b);
}

QString text(double amount) {
    return QLocale().toCurrencyString(round(amount));
}

QString number(double amount) {
    return QLocale().toString(round(amount), 'f', 2);
}

void Total::add(double amount) {
    m_any = true;
    const double r = round(amount);
    if (std::isfinite(r) && std::abs(r) * 100.0 < kWhole)
        m_kopecks += qint64(std::llround(r * 100.0));
    else
        m_beyond += r;
}

double Total::value() const {
    return round(double(m_kopecks) / 100.0 + m_beyond);
}

QString kopecksSql(const QString& expression) {
    const QString x = QLatin1Char('(') + expression + QLatin1Char(')');
    // 100.0, not 100: an integer amount must not be divided as an integer.
    return QStringLiteral("(CASE WHEN abs(%1) * 100.0 < 4503599627370496 THEN"
                          " round(%1 * 100.0 + %1 * 100.0 / 281474976710656) / 100.0"
                          " ELSE %1 END)")
        .arg(x);
}

} // namespace Money
