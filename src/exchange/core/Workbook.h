#pragma once

#include "exchange/core/MessageError.h"

#include <QString>
#include <QStringList>
#include <QVector>

// A workbook read for the catalog import: every sheet's name and cell texts. Both formats are
// read directly (.xlsx from its XML parts, .xls through FreeXL); which one a file is, is told
// by its first bytes, never by its name.
namespace Workbook {

// Only the first columns are kept: the import reads A to I.
constexpr int MaxColumns = 26;
constexpr int MaxRows = 1048576;
// Caps against hostile files: one part of an .xlsx once unpacked, an .xls as a whole.
constexpr qint64 MaxPartBytes = 256LL * 1024 * 1024;
constexpr qint64 MaxXlsBytes = 256LL * 1024 * 1024;

// A workbook that cannot be read; the message is for the user (Russian).
class Error : public MessageError {
public:
    using MessageError::MessageError;
};

struct Sheet {
    QString name;
    // rows[r - 1][c - 1]: the text of the cell (numbers in the system's number format, without
    // group separators); rows and columns beyond what the sheet holds read as empty.
    QVector<QStringList> rows;
    // The last row that holds a value (the used range seen from row 1).
    int rowCount() const { return int(rows.size()); }
    QString text(int row, int column) const;
    // Puts a cell's text, growing the sheet as needed (readers only).
    void set(int row, int column, const QString& text);
};

enum class Format { Xlsx, Xls, Unknown };
Format detect(const QString& path);

// Reads every sheet; throws Error.
QVector<Sheet> read(const QString& path);
// `maxPartBytes`: the cap on one unpacked part (tests use a small one).
QVector<Sheet> readXlsx(const QString& path, qint64 maxPartBytes = MaxPartBytes);
QVector<Sheet> readXls(const QString& path);

// A number's text as the import reads it: the system's decimal separator, no group separators.
QString numberText(double value);

} // namespace Workbook
