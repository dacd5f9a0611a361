#pragma once

#include <QString>
#include <optional>

// Numbers typed by the user (quantities, prices, amounts). They are read in the locale's format,
// and a point is taken as the decimal separator as well (the numeric keypad types one whatever
// the locale); spaces typed as group separators are accepted. Qt's own reader also takes
// "nan", "inf" and magnitudes beyond a double: those never reach the database.
namespace Numbers {

struct Reading {
    bool ok = false;
    double value = 0.0;
    QString error; // why the text was refused, in Russian; empty when ok
};

struct Bounds {
    std::optional<double> min;
    std::optional<double> max;
};

// Reads `text`; an empty text is refused like any other non-number.
Reading read(const QString& text, const Bounds& bounds = {});

// Shorthand: true and *out set when `text` is a number within bounds.
bool read(const QString& text, double* out, const Bounds& bounds = {});

} // namespace Numbers
