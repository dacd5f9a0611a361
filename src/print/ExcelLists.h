#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <functional>

class Dataset;
class QWidget;
class TSQL;

// The price list and the stock list: the active materials of chosen catalog sections
// (Q_Export_Price_Ostatok) as an .xlsx file, one header row and one row per material.
namespace ExcelLists {

enum class Kind { PriceList, StockList };

struct Column {
    QString field;
    QString caption;
    double width; // Excel character units
    bool number;
};

// The columns of the list, in order: the stock list adds "Кол-во".
QList<Column> columns(Kind kind);

// "Прайс 21_12_2026" or "Остатки на 21_12_2026".
QString proposedName(Kind kind, const QDate& day);

// Writes the rows of the (open) dataset to `path` under a temporary name, renamed when
// complete. `progress(done, total)` is told every few hundred rows. Throws xl::WriteError.
void write(Dataset& rows, Kind kind, const QString& path,
           const std::function<void(int done, int total)>& progress = {});

// What the section picker gave back: whether it closed with OK, and the ticked sections in
// list order.
struct Sections {
    bool accepted = false;
    QList<int> ids;
};

// The ribbon's "Прайс лист" / "Остатки": the save dialog, the section picker (`pickSections`,
// asked once the file is named), the query, the file with a progress bar, the message with the
// path. Errors propagate.
void run(TSQL& sql, const std::function<Sections()>& pickSections, Kind kind, QWidget* parent);

} // namespace ExcelLists
