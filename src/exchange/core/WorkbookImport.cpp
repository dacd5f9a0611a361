/*
 * Replaces the catalog with the sheets of a workbook, reporting progress through optional hooks.
 * run() reads the workbook and the unit table first, lets beforeClearing stop it, and does the
 * inserts inside the callback given to replaceCatalog(). The count shown beforehand and the import
 * loop both start at row 3 and both decide by article(), so the two must change together. Unknown
 * units and unusable photos are journaled and the material still goes in.
 */
#include "exchange/core/WorkbookImport.h"

#include "data/CatalogTransfer.h"
#include "data/TSQL.h"
#include "exchange/core/PhotoFiles.h"
#include "exchange/core/Workbook.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

namespace WorkbookImport {

namespace {

const QRegularExpression& wholeShape() {
    static const QRegularExpression re(QStringLiteral("^[+-]?[0-9]+$"));
    return re;
}

// The article of column A: a whole number, or nothing (the row is skipped).
bool article(const QString& text, qint64* out) {
    const QString t = text.trimmed();
    if (!wholeShape().match(t).hasMatch())
        return false;
    // The pattern sets no limit on length: a number of twenty nines matches it but overflows
    // qint64, so the conversion's own verdict is what counts.
    bool ok = false;
    *out = t.toLongLong(&ok);
    return ok;
}

// Cell texts go into NOT NULL columns: an empty cell is an empty text, never NULL.
QString cell(const Workbook::Sheet& sheet, int row, int column) {
    const QString t = sheet.text(row, column).trimmed();
    return t.isNull() ? QStringLiteral("") : t;
}

// Hooks may be left unset, and calling an empty std::function throws, hence the test before the
// call.
void say(const Hooks& h, const QString& line) {
    if (h.journal)
        h.journal(line);
}

} // namespace

QString failureText(const QString& message, const QString& errorClass) {
    // The readers' and the database's messages are sentences of their own: their closing
    // period is the one before the class.
    QString m = message.trimmed();
    if (m.endsWith(QLatin1Char('.')))
        m.chop(1);
    return QStringLiteral("Ошибка с сообщением - ") + m + QStringLiteral(". Класс ошибки - ") +
           errorClass;
}

qint64 wholeNumber(const QString& text) {
    if (std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSpace(); }))
        return 0;
    qint64 v = 0;
    // " 12 " gives 12 because article() trims; "12,5" and "1 200" do not match the pattern and
    // give 0.
    return article(text, &v) ? v : 0;
}

Result run(TSQL& sql, const QString& path, const Hooks& hooks) {
    say(hooks, QStringLiteral("Открываю файл - ") + path);
    // Reading comes before anything is cleared, so an unreadable workbook throws while the catalog
    // is still untouched.
    const QVector<Workbook::Sheet> sheets = Workbook::read(path);
    const QString folder = QFileInfo(path).absolutePath();
    const QHash<QString, int> units = CatalogTransfer::unitsByName(sql);
    if (hooks.sheetsMaximum)
        hooks.sheetsMaximum(int(sheets.size()));

    Result result;
    if (hooks.beforeClearing) {
        // This pass only counts, and is skipped when nobody asks for the numbers.
        int materials = 0;
        for (const Workbook::Sheet& sheet : sheets)
            for (int r = 3, n = sheet.rowCount(); r <= n; ++r) {
                qint64 art = 0;
                materials += article(sheet.text(r, 1), &art) ? 1 : 0;
            }
        if (!hooks.beforeClearing(int(sheets.size()), materials)) {
            result.stopped = true;
            return result;
        }
    }
    say(hooks, QStringLiteral("Очищаю БД..."));
    CatalogTransfer::replaceCatalog(sql, CatalogTransfer::Clearing::Database, [&] {
        say(hooks, QStringLiteral("Импорт без API..."));
        say(hooks, QStringLiteral("Начинаю импорт данных..."));
        for (int s = 0; s < sheets.size(); ++s) {
            const Workbook::Sheet& sheet = sheets[s];
            // The new category's id is kept because the materials of this sheet are inserted under
            // it.
            const qint64 category =
                sql.SQL_INSERT_CATALOG({{QStringLiteral("_NAME"), cell(sheet, 1, 1)},
                                        {QStringLiteral("_ID_PARENT"), 1},
                                        {QStringLiteral("_ACTIVE"), true}});
            ++result.categories;
            const int n = sheet.rowCount();
            if (hooks.rowsMaximum)
                hooks.rowsMaximum(n);
            // Row 1 gave the category its name and row 2 is passed over. The position is reported
            // before the article test, so skipped rows move the progress too.
            for (int r = 3; r <= n; ++r) {
                if (hooks.rowsPosition)
                    hooks.rowsPosition(r);
                qint64 art = 0;
                if (!article(sheet.text(r, 1), &art))
                    continue;
                QVariantMap p{
                    {QStringLiteral("_ART"), art},
                    {QStringLiteral("_ID_PARENT"), category},
                    {QStringLiteral("_NAME"), cell(sheet, r, 2)},
                    {QStringLiteral("_PRICE_ROZN"), double(wholeNumber(sheet.text(r, 5)))},
                    {QStringLiteral("_PRICE_OPT_H"), double(wholeNumber(sheet.text(r, 7)))},
                    {QStringLiteral("_PRICE_OPT_V"), double(wholeNumber(sheet.text(r, 6)))},
                    {QStringLiteral("_DESCRIPTION"), cell(sheet, r, 8)},
                    {QStringLiteral("_COUNT"), double(wholeNumber(sheet.text(r, 4)))}};
                const QString unitText = sheet.text(r, 3).trimmed();
                // The lookup adds a period and lowers the case: "Шт" is sought as "шт.". Without a
                // match _ID_DIMENSION is left out of the insert.
                const auto unit = units.constFind((unitText + QLatin1Char('.')).toLower());
                if (unit != units.constEnd())
                    p.insert(QStringLiteral("_ID_DIMENSION"), unit.value());
                else
                    say(hooks, QStringLiteral("Единица измерения - ") + unitText +
                                   QStringLiteral(" не найдена"));
                // The extension is added here, so the cell holds the bare name: "101" is looked
                // for as "101.jpg" in the workbook's folder.
                const PhotoFiles::Loaded photo =
                    PhotoFiles::load(folder, sheet.text(r, 9).trimmed() + QStringLiteral(".jpg"));
                if (photo.result == PhotoFiles::Loaded::Ok) {
                    p.insert(QStringLiteral("_IMAGE"), photo.bytes);
                    p.insert(QStringLiteral("_IMAGE_NAME"), photo.name);
                } else if (photo.result == PhotoFiles::Loaded::Refused) {
                    say(hooks, QStringLiteral("Фото не загружено - ") + photo.path +
                                   QStringLiteral(": ") + photo.error);
                } else {
                    say(hooks, QStringLiteral("Фото не найдено - ") + photo.path);
                }
                sql.SQL_INSERT_IMPORT(p);
                ++result.materials;
            }
            // Reported once the sheet is done, so the last call equals the value given to
            // sheetsMaximum.
            if (hooks.sheetsPosition)
                hooks.sheetsPosition(s + 1);
        }
    });
    return result;
}

} // namespace WorkbookImport
