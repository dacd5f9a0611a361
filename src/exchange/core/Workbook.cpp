/*
 * Maps 1-based row and column numbers onto a sheet's nested lists and picks the reader for a
 * workbook file. read() has detect() look at the first eight bytes, then passes the path to
 * readXlsx() or readXls(); an unknown signature ends in an Error. Rows differ in length, so text()
 * checks both bounds and gives an empty string outside them.
 */
#include "exchange/core/Workbook.h"

#include "data/DatabaseFiles.h"

#include <QFile>
#include <QLocale>

namespace Workbook {

QString Sheet::text(int row, int column) const {
    if (row < 1 || row > rows.size() || column < 1)
        return QString();
    const QStringList& r = rows[row - 1];
    return column <= r.size() ? r[column - 1] : QString();
}

void Sheet::set(int row, int column, const QString& value) {
    // An empty value returns before the sheet grows, so blank cells at the end do not raise
    // rowCount().
    if (row < 1 || row > MaxRows || column < 1 || column > MaxColumns || value.isEmpty())
        return;
    if (rows.size() < row)
        rows.resize(row);
    QStringList& r = rows[row - 1];
    // set(3, 4, x) on an empty sheet makes three rows, the third padded to four entries.
    while (r.size() < column)
        r.append(QString());
    r[column - 1] = value;
}

Format detect(const QString& path) {
    if (DatabaseFiles::isHeld(path))
        throw Error(DatabaseFiles::refusalText(path));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw Error(
            QStringLiteral("Не удалось открыть файл \"%1\": %2").arg(path, f.errorString()));
    const QByteArray head = f.read(8);
    if (head.startsWith("PK\x03\x04"))
        return Format::Xlsx;
    if (head == QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))
        return Format::Xls;
    return Format::Unknown;
}

QVector<Sheet> read(const QString& path) {
    switch (detect(path)) {
    case Format::Xlsx:
        return readXlsx(path);
    case Format::Xls:
        return readXls(path);
    case Format::Unknown:
        break;
    }
    throw Error(QStringLiteral("Файл \"%1\" не является книгой Excel (.xls или .xlsx).").arg(path));
}

QString numberText(double value) {
    QLocale loc;
    loc.setNumberOptions(QLocale::OmitGroupSeparator);
    return loc.toString(value, 'f', QLocale::FloatingPointShortest);
}

} // namespace Workbook
