#include "exchange/core/Workbook.h"

#include "data/OutsideFile.h"

#include <QDir>
#include <QLocale>

namespace Workbook {

QString Sheet::text(int row, int column) const {
    if (row < 1 || row > rows.size() || column < 1)
        return QString();
    const QStringList& r = rows[row - 1];
    return column <= r.size() ? r[column - 1] : QString();
}

void Sheet::set(int row, int column, const QString& value) {
    if (row < 1 || row > MaxRows || column < 1 || column > MaxColumns || value.isEmpty())
        return;
    if (rows.size() < row)
        rows.resize(row);
    QStringList& r = rows[row - 1];
    while (r.size() < column)
        r.append(QString());
    r[column - 1] = value;
}

void Budget::set(Sheet& sheet, int row, int column, const QString& text) {
    if (row < 1 || row > MaxRows || column < 1 || column > MaxColumns || text.isEmpty())
        return;
    if (++m_cells > MaxCells)
        throw Error(QStringLiteral("Книга \"%1\" слишком большая: в ней больше %2 заполненных "
                                   "ячеек. Разделите её на несколько книг.")
                        .arg(QDir::toNativeSeparators(m_path))
                        .arg(MaxCells));
    if (row > sheet.rows.size()) {
        m_rowSlots += row - sheet.rows.size();
        if (m_rowSlots > MaxRowSlots)
            throw Error(QStringLiteral("Книга \"%1\" слишком большая: её листы вместе занимают "
                                       "больше %2 строк.")
                            .arg(QDir::toNativeSeparators(m_path))
                            .arg(MaxRowSlots));
    }
    sheet.set(row, column, text);
}

void Budget::sheet() {
    if (++m_sheets > MaxSheets)
        throw Error(QStringLiteral("Книга \"%1\" слишком большая: в ней больше %2 листов.")
                        .arg(QDir::toNativeSeparators(m_path))
                        .arg(MaxSheets));
}

void Budget::unpacked(qint64 bytes) {
    m_unpacked += bytes;
    if (m_unpacked > MaxUnpackedBytes)
        throw Error(
            QStringLiteral("Книга \"%1\" слишком большая: после распаковки её части "
                           "занимают больше %2.")
                .arg(QDir::toNativeSeparators(m_path), OutsideFile::sizeText(MaxUnpackedBytes)));
}

namespace {

QByteArray readFile(const QString& path) {
    OutsideFile::Contents c = OutsideFile::read(path, MaxFileBytes);
    if (!c.ok())
        throw Error(c.message);
    return std::move(c.bytes);
}

} // namespace

Format detect(const QByteArray& head) {
    if (head.startsWith("PK\x03\x04"))
        return Format::Xlsx;
    if (head.startsWith(QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)))
        return Format::Xls;
    return Format::Unknown;
}

Format detect(const QString& path) {
    OutsideFile::Reader r(path, MaxFileBytes);
    const QByteArray all = r.ok() ? r.readAll() : QByteArray();
    if (!r.ok())
        throw Error(r.check().message);
    return detect(all.left(8));
}

QVector<Sheet> read(const QString& path) {
    const QByteArray file = readFile(path);
    switch (detect(file.left(8))) {
    case Format::Xlsx:
        return readXlsx(file, path);
    case Format::Xls:
        return readXls(file, path);
    case Format::Unknown:
        break;
    }
    throw Error(QStringLiteral("Файл \"%1\" не является книгой Excel (.xls или .xlsx).")
                    .arg(QDir::toNativeSeparators(path)));
}

QVector<Sheet> readXlsx(const QString& path, qint64 maxPartBytes) {
    return readXlsx(readFile(path), path, maxPartBytes);
}

QVector<Sheet> readXls(const QString& path) {
    return readXls(readFile(path), path);
}

QString numberText(double value) {
    QLocale loc;
    loc.setNumberOptions(QLocale::OmitGroupSeparator);
    return loc.toString(value, 'f', QLocale::FloatingPointShortest);
}

} // namespace Workbook
