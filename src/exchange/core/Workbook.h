#pragma once

#include "exchange/core/MessageError.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVector>

// A workbook read for the catalog import: every sheet's name and cell texts. Both formats are
// read directly (.xlsx from its XML parts, .xls from its compound file's workbook stream);
// which one a file is, is told by its first bytes, never by its name.
namespace Workbook {

// Only the first columns are kept: the import reads A to I.
constexpr int MaxColumns = 26;
constexpr int MaxRows = 1048576;
// Caps against hostile files, far beyond any shop's catalog: the file itself, one part of an
// .xlsx once unpacked and all its parts together, the filled cells of the whole workbook and
// the rows its sheets may span (empty rows below a far cell cost memory too).
constexpr qint64 MaxFileBytes = 64LL * 1024 * 1024;
constexpr qint64 MaxPartBytes = 64LL * 1024 * 1024;
constexpr qint64 MaxUnpackedBytes = 128LL * 1024 * 1024;
constexpr qint64 MaxCells = 1000000;
constexpr qint64 MaxRowSlots = 4LL * 1048576;
constexpr int MaxSheets = 4096;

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

// What the readers may still put into the sheets of one workbook; beyond it the workbook is
// refused as too large.
class Budget {
public:
    explicit Budget(const QString& path) : m_path(path) {}
    // Sheet::set within the caps; throws Error beyond them.
    void set(Sheet& sheet, int row, int column, const QString& text);
    // Counts one more sheet; throws Error beyond the cap.
    void sheet();
    // Counts unpacked bytes of a part; throws Error beyond the cap.
    void unpacked(qint64 bytes);

private:
    QString m_path;
    qint64 m_cells = 0;
    qint64 m_rowSlots = 0;
    qint64 m_unpacked = 0;
    int m_sheets = 0;
};

enum class Format { Xlsx, Xls, Unknown };
Format detect(const QString& path);
Format detect(const QByteArray& head);

// Reads every sheet; throws Error.
QVector<Sheet> read(const QString& path);
// `maxPartBytes`: the cap on one unpacked part (tests use a small one).
QVector<Sheet> readXlsx(const QString& path, qint64 maxPartBytes = MaxPartBytes);
QVector<Sheet> readXls(const QString& path);
// The same on a file's bytes already read (`path` names it in messages).
QVector<Sheet> readXlsx(const QByteArray& file, const QString& path,
                        qint64 maxPartBytes = MaxPartBytes);
QVector<Sheet> readXls(const QByteArray& file, const QString& path);

// A number's text as the import reads it: the system's decimal separator, no group separators.
QString numberText(double value);

// Date cells read as the import reads a cell: the date in the system's short format, followed
// by the time of day (long format, without zone) when it has one; a time alone gives the time.
QString dateTimeText(const QDate& date, const QTime& time);
// A date-formatted number: the serial day count of the workbook (day 0 is 30.12.1899, or
// 1.1.1904 for a book counted from 1904; the fraction is the time of day). A number no date
// can be gives its number text.
QString serialDateText(double serial, bool from1904 = false);
// The ISO text an .xls reader gives for date, date-time and time cells ("2024-03-08",
// "2024-03-08 12:30:00", "12:30:00"); any other text comes back as it is.
QString isoDateText(const QString& iso);
// Whether a number format code shows a date or time (it has a day, month or year outside
// quoted text, escapes and bracketed colours or locales).
bool isDateFormatCode(const QString& code);
// Whether a built-in number format of the workbook formats (14-22, 45-47) shows a date or time.
bool isDateFormatId(int id);

} // namespace Workbook
