#pragma once

#include <QString>

// A material's barcode as the counter's scanner reads it: EAN-8, UPC-A (12 digits), EAN-13, or
// any other text of up to 32 characters (a shop's own labels). Codes of 8, 12 or 13 digits are
// taken for EAN/UPC and must carry the right check digit, so that a mistyped code never lands on
// a material.
namespace Barcodes {

constexpr int MaxLength = 32;

// Why `code` cannot be a barcode (Russian, for the user), or empty when it can. An empty code
// means "no barcode" and is fine.
QString problem(const QString& code);

// The check digit of an EAN/UPC code given without it (7, 11 or 12 digits); -1 when `digits`
// holds anything but digits.
int checkDigit(const QString& digits);

// Whether `code` has the length and digits of an EAN-8, UPC-A or EAN-13 code (check digit aside).
bool looksLikeEan(const QString& code);

} // namespace Barcodes
