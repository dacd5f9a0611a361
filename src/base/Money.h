#pragma once

#include <QString>
#include <QtGlobal>

// Money is kept as double in the database, so a value like 49.995 is really 49.99499999...
// Every figure the shop shows, prints, exports, owes or compares goes through these helpers, so
// that a grid, a label, a document, a workbook and a debt agree to the kopeck: a line's amount is
// its price times its count rounded to the kopeck, and a total is the sum of the rounded amounts.
namespace Money {

// Rounds to whole kopecks, half away from zero, on the decimal value a person reads: 49.995
// -> 50.00, 1.005 -> 1.01, -2.675 -> -2.68. The binary value of such an amount lies a few units
// in the last place below the half kopeck; the amount is lifted away from zero by 2^-48 of
// itself (16 times the largest such error, far below any decimal a price or count carries)
// before the half is rounded up. The same arithmetic runs in SQL (kopecksSql), so that a sum
// the database makes is bit for bit the one made here. Values beyond kopeck precision
// (|amount| * 100 >= 2^52) and non-finite values come back unchanged.
double round(double amount);

// A line's amount: price times count, rounded to the kopeck.
double amount(double price, double count);

// True when the two amounts are the same number of kopecks once rounded: a remainder of
// 1079.535 is paid off by 1079.54.
bool same(double a, double b);

// The rounded amount in the locale's currency format ("1 079,54 ₽" under ru_RU).
QString text(double amount);

// The rounded amount in the locale's number format with two decimals, no currency sign.
QString number(double amount);

// A total of amounts: each is rounded to the kopeck before it is added, and the kopecks are
// counted in whole numbers, so a total of many lines never drifts.
class Total {
public:
    void add(double amount);
    // The total (0 when nothing was added).
    double value() const;
    // Whether anything was added.
    bool any() const { return m_any; }

private:
    qint64 m_kopecks = 0;
    double m_beyond = 0; // amounts beyond kopeck precision, added as they are
    bool m_any = false;
};

// The SQL form of round() over the SQL expression `expression` (SQLite's round() of one argument
// rounds half away from zero on the binary value, exactly as round() does here after the lift).
QString kopecksSql(const QString& expression);

} // namespace Money
