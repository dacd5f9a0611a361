/*
 * Exports catalog rows to a workbook, with one column list driving both the header and the data.
 * run settles the questions first (file name, replacement, sections), then runs the query for the
 * chosen ids and hands the open dataset to write. write streams cells directly to libxlsxwriter,
 * and the file gets its final name only at commit. The dataset belongs to TSQL and is closed again
 * whether write succeeds or throws.
 */
#include "print/ExcelLists.h"

#include "base/Clock.h"
#include "data/TSQL.h"
#include "db/Dataset.h"
#include "print/ExcelFiles.h"
#include "print/ExcelSheet.h"
#include "widgets/Dialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProgressDialog>
#include <QStringList>
#include <xlsxwriter.h>

namespace ExcelLists {

// The position in this list is the column in the sheet, and the number flag decides whether write
// stores a numeric cell or a text.
QList<Column> columns(Kind kind) {
    QList<Column> c = {
        {QStringLiteral("_ART"), QStringLiteral("Артикул"), 10, true},
        {QStringLiteral("_CATALOG"), QStringLiteral("Раздел"), 28, false},
        {QStringLiteral("_NAME"), QStringLiteral("Товар"), 60, false},
        {QStringLiteral("_DIMENSION"), QStringLiteral("Единица"), 10, false},
        {QStringLiteral("_PRICE_ROZN"), QStringLiteral("Цена"), 12, true},
    };
    if (kind == Kind::StockList)
        c.append({QStringLiteral("_COUNT"), QStringLiteral("Кол-во"), 10, true});
    return c;
}

QString proposedName(Kind kind, const QDate& day) {
    return (kind == Kind::PriceList ? QStringLiteral("Прайс ") : QStringLiteral("Остатки на ")) +
           day.toString(QStringLiteral("dd_MM_yyyy"));
}

void write(Dataset& rows, Kind kind, const QString& path,
           const std::function<void(int, int)>& progress) {
    const QList<Column> cols = columns(kind);
    // Rows go out in order, so the workbook keeps only the row being written in memory.
    xl::WorkbookFile file(path, true);
    lxw_workbook* wb = file.workbook();
    lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
    lxw_format* header = workbook_add_format(wb);
    format_set_bold(header);
    const auto check = [&file](lxw_error e) { file.check(e); };
    QList<int> index;
    for (int c = 0; c < cols.size(); ++c) {
        check(worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), cols[c].width, nullptr));
        // Looked up once so that cells can be read by index; a negative index makes the row loop
        // read that field by name.
        index.append(rows.fieldIndex(cols[c].field));
    }
    // The header must precede the data, because in this mode a row already passed cannot be
    // written again.
    for (int c = 0; c < cols.size(); ++c)
        check(worksheet_write_string(ws, 0, lxw_col_t(c), cols[c].caption.toUtf8().constData(),
                                     header));

    rows.fetchAll();
    const int total = rows.rowCount();
    if (progress)
        progress(0, total);
    for (int r = 0; r < total; ++r) {
        const auto row = lxw_row_t(r + 1);
        for (int c = 0; c < cols.size(); ++c) {
            const QVariant v = index[c] >= 0 ? rows.value(r, index[c])
                                             : rows.value(r, cols[c].field); // lookup field
            // A null leaves the cell empty, so a missing price does not appear as 0.
            if (v.isNull())
                continue;
            if (cols[c].number)
                check(worksheet_write_number(ws, row, lxw_col_t(c), v.toDouble(), nullptr));
            else
                check(worksheet_write_string(ws, row, lxw_col_t(c),
                                             v.toString().toUtf8().constData(), nullptr));
        }
        // With 1200 rows the calls report 0, 500 and 1000, and 1200 only after commit, so a full
        // bar means that the file is in place.
        if (progress && (r + 1) % 500 == 0)
            progress(r + 1, total);
    }
    file.commit();
    if (progress)
        progress(total, total);
}

void run(TSQL& sql, const std::function<Sections()>& pickSections, Kind kind, QWidget* parent) {
    Dialogs& dialogs = Dialogs::instance();
    const QString proposed = proposedName(kind, Clock::now().date());
    const QString chosen =
        dialogs.saveFileName(parent, QStringLiteral("Сохранить"),
                             Dialogs::qtFilter(QStringLiteral("Excel|*.xls;*.xlsx")),
                             QStringLiteral("xlsx"), true, proposed);
    if (chosen.isEmpty())
        return;
    const QString path = ExcelFiles::withXlsxSuffix(chosen);
    // The dialog asked about the name chosen; the file written has another one.
    if (path != chosen && QFileInfo::exists(path) &&
        !dialogs.confirm(parent, QStringLiteral("Файл \"%1\" уже существует. Заменить его?")
                                     .arg(QDir::toNativeSeparators(path))))
        return;

    // Without a picker the default Sections is not accepted, so the export ends here without a
    // message.
    const Sections sections = pickSections ? pickSections() : Sections{};
    if (!sections.accepted)
        return;
    const QList<int>& ids = sections.ids;
    if (ids.isEmpty()) {
        dialogs.info(parent, QStringLiteral("Не выбран ни один раздел. Файл не создан."));
        return;
    }
    QStringList list;
    for (int id : ids)
        list << QString::number(id);

    Dataset* q = sql.Q_Export_Price_Ostatok;
    // The ids travel as one comma-separated text: 3, 7 and 12 become "3,7,12". The check above
    // keeps the list from being empty.
    q->setParam(QStringLiteral("id"), list.join(QLatin1Char(',')));
    sql.QueryCloseOpen(q);

    QProgressDialog bar(QStringLiteral("Экспорт..."), QString(), 0, 1, parent);
    bar.setWindowTitle(QStringLiteral("Экспорт"));
    bar.setCancelButton(nullptr);
    bar.setWindowModality(Qt::WindowModal);
    // An export expected to finish within 300 ms shows no bar. Auto-close is off so that the bar
    // stays until close() below.
    bar.setMinimumDuration(300);
    bar.setAutoClose(false);
    try {
        write(*q, kind, path, [&bar](int done, int total) {
            // The maximum is at least 1, because a range of 0 to 0 would make Qt show a busy
            // indicator when there are no rows.
            bar.setMaximum(qMax(total, 1));
            bar.setValue(done);
            // Repaints the bar while holding back clicks and keys, so the user cannot start
            // another action on the dataset halfway through.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        });
    } catch (...) {
        q->close();
        throw;
    }
    bar.close();
    q->close();
    dialogs.info(parent, QStringLiteral("Экспорт успешно выполнен. Файл - ") + path);
}

} // namespace ExcelLists
