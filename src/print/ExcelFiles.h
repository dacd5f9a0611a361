#pragma once

#include <QString>

class QWidget;

// Where the Excel documents go and under which names.
namespace ExcelFiles {

// Longest name made from user text, in characters (without the suffix).
constexpr int kMaxNameLength = 100;

// A file name made from user text (a title, a buyer): the characters paths forbid or that
// mislead (separators, : * ? " < > |, control characters) become spaces, runs of blanks one
// space, leading dots and blanks go, trailing dots and blanks go, and the length is capped.
// `fallback` when nothing is left.
QString safeFileName(const QString& userText, const QString& fallback);

// The path with the suffix ".xlsx": ".xls" (any case) is replaced, any other is kept and
// ".xlsx" added after it.
QString withXlsxSuffix(const QString& path);

// "<folder>/<name>.xlsx", or "<name> (2).xlsx" and so on when that file exists.
QString freePath(const QString& folder, const QString& name);

// The folder of the Excel invoices beside the program ("Excel" in the application folder),
// created when missing.
QString invoiceFolder();

// Hands the file to the desktop's viewer; when none takes it, tells the user where it lies.
void openOrShowPath(QWidget* parent, const QString& path);

} // namespace ExcelFiles
