#pragma once

#include "print/ExcelSheet.h"

#include <QList>
#include <QString>
#include <QVariant>

class Dataset;
class QWidget;
class TSQL;

// The request of an Excel invoice, filled by the caller. In sale-document mode (FromSale)
// Address is the ready address line and Buyer, Lift, Parking, Porch, Floor and PorchNo are
// not read.
struct TExcel {
    QString Address;
    QString Buyer;
    QString Title;
    bool Lift = false;
    bool Parking = false;
    bool Porch = false;
    bool FromSale = false;
    bool ForClient = false;
    int Floor = 0;
    int PorchNo = 0;
    Dataset* Lines = nullptr; // the rows that become the invoice lines
};

namespace ExcelInvoice {

struct Line {
    QString name;
    QString unit;
    double count = 0;
    double price = 0;
    double wholesale = 0; // _PRICE_OPT
};

struct Options {
    QString shopName;
    bool wholesale = false;   // "Excel ОПТ"
    bool loadReceive = false; // "Загрузил/Принял"
};

// The settings row's shop name and the two options.
Options options(TSQL& sql);

// Sets the lines dataset's price switches (_param 1 from a sale document, else 0; _print 1 for
// the client's figures where the dataset has them), re-runs it and reads every row. Lines with
// a client variant give their printed count and price; the current order's lines their own.
QList<Line> readLines(TSQL& sql, const TExcel& request);

// The invoice sheet, cell by cell.
xl::Sheet layout(const TExcel& request, const QList<Line>& lines, const Options& options);

// The requests of the two sale-document callers, for the composition root to hand over.
// The report window's "Excel": its remembered lines query, moved to its first row, gives the
// address line and "Товарный чек № " with the sale and its date; sale-document mode.
TExcel forReport(Dataset* lines, bool forClient);
// The sale document's "Excel": the recorded sale's delivery details and "Накладная №  " with
// its date; delivery mode over Q_Sale_Material.
TExcel forSaleDocument(TSQL& sql, int saleId, bool forClient);

// A stored date and time as titles show them.
QString dateTimeText(const QVariant& stored);

// The current date and time as titles show them ("21.12.2026 9:05:03").
QString nowText();

// The file name the invoice gets: the title (and the buyer, when delivered), made safe.
QString fileName(const TExcel& request);

// Builds the invoice and writes it into `folder` under a free name; returns the path.
// Throws DbError (reading the lines) or xl::WriteError.
QString write(TSQL& sql, const TExcel& request, const QString& folder);

} // namespace ExcelInvoice

// Writes the invoice into the Excel folder beside the program and opens it in the desktop's
// viewer (when none takes it, the path is shown). Returns the file's path. Errors propagate.
QString ExportToExcel(TSQL& sql, const TExcel& request, QWidget* parent = nullptr);
