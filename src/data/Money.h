#pragma once

#include <QString>

// Money is kept as double in the database, so a value like 49.995 is really 49.99499999...
// Every figure the shop shows, prints or compares goes through these helpers, so that a
// document, a grid and a payment check agree to the kopeck.
namespace Money {

// Rounds to whole kopecks, half away from zero, on the decimal value a person reads
// (the shortest text that gives back the same double): 49.995 -> 50.00, 1.005 -> 1.01,
// -2.675 -> -2.68. Non-finite values come back unchanged.
double round(double amount);

// True when the two amounts are the same number of kopecks once rounded: a remainder of
// 1079.535 is paid off by 1079.54.
bool same(double a, double b);

// The rounded amount in the locale's currency format ("1 079,54 ₽" under ru_RU).
QString text(double amount);

// The rounded amount in the locale's number format with two decimals, no currency sign.
QString number(double amount);

} // namespace Money
