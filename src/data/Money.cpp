#include "data/Money.h"

#include <QLocale>
#include <charconv>
#include <cmath>
#include <string>

namespace Money {

double round(double amount) {
    if (!std::isfinite(amount))
        return amount;
    // The shortest round-trip form is what the user typed or saw; rounding its digits avoids
    // the binary error that makes std::round(49.995 * 100) give 4999.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, amount, std::chars_format::fixed);
    if (res.ec != std::errc())
        return std::round(amount * 100.0) / 100.0;
    std::string s(buf, res.ptr);
    const bool negative = !s.empty() && s[0] == '-';
    if (negative)
        s.erase(0, 1);
    const auto dot = s.find('.');
    std::string whole = dot == std::string::npos ? s : s.substr(0, dot);
    std::string frac = dot == std::string::npos ? std::string() : s.substr(dot + 1);
    const bool up = frac.size() > 2 && frac[2] >= '5';
    frac.resize(2, '0');
    std::string digits = whole + frac;
    if (up) {
        int i = int(digits.size()) - 1;
        for (; i >= 0; --i) {
            if (digits[std::size_t(i)] == '9') {
                digits[std::size_t(i)] = '0';
            } else {
                ++digits[std::size_t(i)];
                break;
            }
        }
        if (i < 0)
            digits.insert(digits.begin(), '1');
    }
    std::string out = digits.substr(0, digits.size() - 2) + "." + digits.substr(digits.size() - 2);
    // from_chars, unlike strtod, ignores the process locale (a comma locale would stop at '.').
    double v = 0.0;
    std::from_chars(out.data(), out.data() + out.size(), v);
    if (v == 0.0)
        return 0.0; // never "-0,00"
    return negative ? -v : v;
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

} // namespace Money
