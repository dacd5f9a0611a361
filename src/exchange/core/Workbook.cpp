#include "exchange/core/Workbook.h"

#include "data/OutsideFile.h"

#include <QDir>
#include <QLocale>
#include <cmath>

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

QString dateTimeText(const QDate& date, const QTime& time) {
    const QLocale loc;
    QString timeFormat = loc.timeFormat(QLocale::LongFormat);
    timeFormat.remove(QLatin1Char('t')).replace(QStringLiteral("  "), QStringLiteral(" "));
    const bool withTime = time.isValid() && time != QTime(0, 0);
    if (!date.isValid())
        return time.isValid() ? loc.toString(time, timeFormat.trimmed()) : QString();
    QString out = loc.toString(date, QLocale::ShortFormat);
    if (withTime)
        out += QLatin1Char(' ') + loc.toString(time, timeFormat.trimmed());
    return out;
}

QString serialDateText(double serial, bool from1904) {
    // The last day a workbook can hold is 31.12.9999.
    if (!std::isfinite(serial) || serial < 0 || serial >= 2958466)
        return numberText(serial);
    qint64 days = qint64(std::floor(serial));
    qint64 seconds = std::llround((serial - double(days)) * 86400.0);
    if (seconds >= 86400) {
        ++days;
        seconds -= 86400;
    }
    const QTime time = QTime(0, 0).addSecs(int(seconds));
    if (days == 0 && !from1904)
        return dateTimeText(QDate(), time); // a time of day alone
    QDate date;
    if (from1904)
        date = QDate(1904, 1, 1).addDays(days);
    else if (days < 61)
        // Day 60 is the 29th of February 1900 that never was; the days before it count from
        // 31.12.1899.
        date = QDate(1899, 12, 31).addDays(days == 60 ? 59 : days);
    else
        date = QDate(1899, 12, 30).addDays(days);
    return dateTimeText(date, time);
}

QString isoDateText(const QString& iso) {
    const QString t = iso.trimmed();
    const QDate date = QDate::fromString(t.left(10), QStringLiteral("yyyy-MM-dd"));
    if (date.isValid()) {
        if (t.size() == 10)
            return dateTimeText(date, QTime());
        // Fractions of a second and a zone ("…:00.000Z") go: cells show whole seconds.
        const QTime time = QTime::fromString(t.mid(11, 8), QStringLiteral("HH:mm:ss"));
        if (time.isValid() && (t[10] == QLatin1Char(' ') || t[10] == QLatin1Char('T')))
            return dateTimeText(date, time);
        return iso;
    }
    const QTime time = QTime::fromString(t, QStringLiteral("HH:mm:ss"));
    return time.isValid() ? dateTimeText(QDate(), time) : iso;
}

bool isDateFormatCode(const QString& code) {
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (c == QLatin1Char('"')) { // quoted text
            const qsizetype end = code.indexOf(QLatin1Char('"'), i + 1);
            if (end < 0)
                return false;
            i = end;
        } else if (c == QLatin1Char('[')) { // a colour, a condition or a locale
            const qsizetype end = code.indexOf(QLatin1Char(']'), i + 1);
            if (end < 0)
                return false;
            i = end;
        } else if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*')) {
            ++i; // the next character is shown, padded or repeated as it is
        } else {
            const QChar l = c.toLower();
            if (l == QLatin1Char('d') || l == QLatin1Char('m') || l == QLatin1Char('y'))
                return true;
        }
    }
    return false;
}

bool isDateFormatId(int id) {
    return (id >= 14 && id <= 22) || (id >= 45 && id <= 47);
}

} // namespace Workbook
