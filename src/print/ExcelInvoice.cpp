/*
 * Turns a TExcel request into an invoice workbook. ExportToExcel calls write, which reads the rows
 * from the request's dataset, lays them out as cells in memory and saves the sheet under a free
 * name; the file is then opened or its path shown. FromSale chooses between the two forms of the
 * document: the address line, the footer, the query parameter and the file name depend on it.
 * forReport and forSaleDocument prepare the request for one form each. The dataset stays the
 * caller's, but reading it changes its parameters and runs it again.
 */
#include "print/ExcelInvoice.h"

#include "base/Clock.h"
#include "base/Money.h"
#include "data/ExcelData.h"
#include "data/TSQL.h"
#include "db/Dataset.h"
#include "print/ExcelFiles.h"
#include "print/SaleDocuments.h"

#include <QDateTime>
#include <QLocale>

namespace ExcelInvoice {

namespace {

QString n(int v) {
    return QString::number(v);
}

void bold(xl::Style& s) {
    s.bold = true;
}

} // namespace

// An inactive settings dataset is opened here; an active one is read as it stands, without a
// refresh. With no settings row the defaults hold: an empty shop name and both options off.
Options options(TSQL& sql) {
    Options o;
    Dataset* s = sql.Q_settings;
    if (!s->isActive())
        s->open();
    if (s->isEmpty())
        return o;
    o.shopName = s->fieldValue(QStringLiteral("_NAME")).toString();
    o.wholesale = s->fieldValue(QStringLiteral("_ExcelOpt")).toBool();
    o.loadReceive = s->fieldValue(QStringLiteral("_LoadReceive")).toBool();
    return o;
}

QList<Line> readLines(TSQL& sql, const TExcel& request) {
    Dataset* ds = request.Lines;
    QList<Line> out;
    if (!ds)
        return out;
    // Parameters are set before QueryCloseOpen, since the query runs with the values it finds at
    // that moment.
    ds->setParam(QStringLiteral("_param"), request.FromSale ? 1 : 0);
    // Only the line queries of a sale carry the client's figures.
    const bool printed = ds->param(QStringLiteral("_print")).isValid();
    if (printed)
        ds->setParam(QStringLiteral("_print"), request.ForClient ? 1 : 0);
    sql.QueryCloseOpen(ds);
    ds->first();
    // All rows are fetched before rowCount is used, because the count sizes the list and bounds
    // the loop.
    ds->fetchAll();
    // Columns are looked up once, ahead of the loop. A negative index means the dataset lacks the
    // column, and the line then keeps its default, an empty text or 0, instead of failing.
    const int name = ds->fieldIndex(QStringLiteral("_NAME"));
    const int unit = ds->fieldIndex(QStringLiteral("_dimension"));
    const int count =
        ds->fieldIndex(printed ? QStringLiteral("_COUNT_PRINT") : QStringLiteral("_COUNT"));
    const int price =
        ds->fieldIndex(printed ? QStringLiteral("_PRICE_PRINT") : QStringLiteral("_PRICE"));
    const int opt = ds->fieldIndex(QStringLiteral("_PRICE_OPT"));
    out.reserve(ds->rowCount());
    for (int r = 0; r < ds->rowCount(); ++r) {
        Line l;
        if (name >= 0)
            l.name = ds->value(r, name).toString();
        if (unit >= 0)
            l.unit = ds->value(r, unit).toString();
        if (count >= 0)
            l.count = ds->value(r, count).toDouble();
        if (price >= 0)
            l.price = ds->value(r, price).toDouble();
        if (opt >= 0)
            l.wholesale = ds->value(r, opt).toDouble();
        out.append(l);
    }
    return out;
}

// Fixed rows come first: the shop in 1, the title in 3, the address in 5, the column captions in
// 7. Lines start at row 8 and the total follows them directly, so three lines fill rows 8 to 10
// and the total is in row 11. Everything below is placed relative to that total row.
xl::Sheet layout(const TExcel& request, const QList<Line>& lines, const Options& options) {
    using xl::HAlign;
    using xl::Line;
    using xl::VAlign;
    xl::Sheet sh;
    const int total = 8 + int(lines.size());

    // Bold and size go to the first cell, which holds the text, while the centring goes to all six
    // cells of the merge. Each format call changes only its own properties, so the calls add up on
    // a cell.
    const auto heading = [&](int row, const QString& text) {
        const QString a = QStringLiteral("A") + n(row);
        sh.format(a, bold);
        sh.merge(a + QStringLiteral(":F") + n(row));
        sh.format(a, [](xl::Style& s) { s.size = 15; });
        sh.setText(a, text);
        sh.format(a + QStringLiteral(":F") + n(row), [](xl::Style& s) {
            s.h = HAlign::Center;
            s.v = VAlign::Center;
        });
    };
    heading(1, QStringLiteral("Магазин \"") + options.shopName + QLatin1Char('"'));
    heading(3, request.Title);

    sh.merge(QStringLiteral("A5:F5"));
    QString address = request.Address.trimmed();
    if (request.FromSale) {
        sh.setText(QStringLiteral("A5"), address);
    } else {
        // The delivery details are appended to the address: no lift, floor 3 and porch 2 add ",
        // Лифта НЕТ (3 этаж), Подъезд № 2". The floor is mentioned only when there is no lift.
        if (request.Lift)
            address += QStringLiteral(", Лифт ЕСТЬ");
        else
            address +=
                QStringLiteral(", Лифта НЕТ (") + n(request.Floor) + QStringLiteral(" этаж)");
        if (request.Parking)
            address += QStringLiteral(", Паркинг");
        if (request.Porch)
            address += QStringLiteral(", Подъезд № ") + n(request.PorchNo);
        sh.setText(QStringLiteral("A5"), QStringLiteral("Покупатель: ") + request.Buyer +
                                             QStringLiteral(". Адрес ") + address);
    }
    sh.format(QStringLiteral("A5"), [](xl::Style& s) {
        s.underline = true;
        s.bold = true;
    });

    // Columns count from 1 here, so 2 is B, the goods name, which needs the most room.
    sh.setColumnWidth(2, 40);
    sh.setColumnWidth(1, 3.57);
    sh.setColumnWidth(4, 6.57);

    // The captions are narrow literals decoded as UTF-8, so the source must be compiled with UTF-8
    // strings or they come out garbled.
    const char* headers[] = {"№", "Наименование", "Ед.Изм", "Кол-во", "Цена", "Сумма"};
    for (int c = 0; c < 6; ++c)
        sh.setText(xl::columnName(c + 1) + QStringLiteral("7"), QString::fromUtf8(headers[c]));

    // A line's amount is rounded to the kopeck in the formula too, so that the total the
    // spreadsheet computes (and computes again after an edit) is the sum of the rounded amounts.
    Money::Total sum;
    Money::Total sumWholesale;
    int row = 8;
    int number = 1;
    // The qualified name is needed: the using declaration above makes plain Line mean the border
    // style inside this function.
    for (const ExcelInvoice::Line& l : lines) {
        const QString r = n(row);
        sh.setNumber(QStringLiteral("A") + r, number);
        sh.setText(QStringLiteral("B") + r, l.name);
        sh.setText(QStringLiteral("C") + r, l.unit);
        sh.setNumber(QStringLiteral("D") + r, l.count);
        sh.setNumber(QStringLiteral("E") + r, l.price);
        // The amount is stored beside the formula as its ready result, for viewers that do not
        // recalculate. A count of 3 at 19.99 in row 8 gives =ROUND(D8*E8,2) with 59.97.
        const double amount = Money::amount(l.price, l.count);
        sh.setFormula(QStringLiteral("F") + r,
                      QStringLiteral("=ROUND(D") + r + QStringLiteral("*E") + r +
                          QStringLiteral(",2)"),
                      amount);
        sum.add(amount);
        if (options.wholesale) {
            const double amountWholesale = Money::amount(l.wholesale, l.count);
            sh.setNumber(QStringLiteral("I") + r, l.wholesale);
            sh.setFormula(QStringLiteral("J") + r,
                          QStringLiteral("=ROUND(D") + r + QStringLiteral("*I") + r +
                              QStringLiteral(",2)"),
                          amountWholesale);
            sumWholesale.add(amountWholesale);
        }
        ++row;
        ++number;
    }

    const QString t = n(total);
    const QString last = n(total - 1);
    sh.format(QStringLiteral("A7:F") + t, [](xl::Style& s) { s.box = true; });
    // The range starts at the caption row on purpose. SUM ignores the text there, and with no
    // lines the total is in row 8 and the range is F7:F7, which gives 0. Starting at row 8 would
    // then make the formula include its own cell.
    sh.setFormula(QStringLiteral("F") + t, QStringLiteral("=SUM(F7:F") + last + QLatin1Char(')'),
                  sum.value());
    sh.setText(QStringLiteral("E") + t, QStringLiteral("Итого "));
    sh.format(QStringLiteral("E") + t + QStringLiteral(":F") + t, bold);
    if (!request.FromSale && options.wholesale) {
        sh.setFormula(QStringLiteral("J") + t,
                      QStringLiteral("=SUM(J7:J") + last + QLatin1Char(')'), sumWholesale.value());
        sh.format(QStringLiteral("I7:J") + t, [](xl::Style& s) { s.box = true; });
    }
    sh.format(QStringLiteral("C7:C") + t, [](xl::Style& s) { s.h = HAlign::Center; });

    // The signature line is a bottom border on every cell of the merged range, so it spans the
    // full width.
    const auto underline = [](xl::Style& s) { s.bottom = Line::Thin; };
    if (!options.loadReceive) {
        const QString r = n(total + 4);
        sh.merge(QStringLiteral("A") + r + QStringLiteral(":F") + r);
        sh.setText(QStringLiteral("A") + r, QStringLiteral("Подпись:"));
        sh.format(QStringLiteral("A") + r + QStringLiteral(":F") + r, underline);
    } else {
        const QString r = n(total + 2);
        sh.merge(QStringLiteral("A") + r + QStringLiteral(":B") + r);
        sh.setText(QStringLiteral("A") + r, QStringLiteral("Загрузил:"));
        sh.format(QStringLiteral("A") + r + QStringLiteral(":B") + r, underline);
        sh.merge(QStringLiteral("C") + r + QStringLiteral(":F") + r);
        sh.setText(QStringLiteral("C") + r, QStringLiteral("Принял:"));
        sh.format(QStringLiteral("C") + r + QStringLiteral(":F") + r, underline);
    }

    if (request.FromSale) {
        // The footer starts two rows below the pair of signatures or four below the single one.
        // With the total in row 11 and one signature in row 15, the thick rule is in row 19, the
        // return note in rows 20 and 21 and the thanks in rows 24 and 25.
        const int s = total + (options.loadReceive ? 4 : 8);
        const QString rs = n(s);
        sh.merge(QStringLiteral("A") + rs + QStringLiteral(":F") + rs);
        sh.format(QStringLiteral("A") + rs + QStringLiteral(":F") + rs,
                  [](xl::Style& st) { st.bottom = Line::Thick; });
        const QString note = QStringLiteral("A") + n(s + 1);
        sh.setText(note, QStringLiteral("Возврат товара возможен в течении 14 дней с момента "
                                        "покупки только при наличии чека"));
        sh.format(note, [](xl::Style& st) {
            st.bold = true;
            st.size = 13;
        });
        const QString noteRange = note + QStringLiteral(":C") + n(s + 2);
        sh.format(noteRange, [](xl::Style& st) {
            st.h = HAlign::Left;
            st.wrap = true;
            st.v = VAlign::Center;
        });
        sh.merge(noteRange);
        const QString thanks = QStringLiteral("A") + n(s + 5);
        sh.setText(thanks, QStringLiteral("Спасибо за покупку!"));
        const QString thanksRange = thanks + QStringLiteral(":F") + n(s + 6);
        sh.format(thanksRange, [](xl::Style& st) {
            st.h = HAlign::Center;
            st.wrap = true;
        });
        sh.merge(thanksRange);
        sh.format(thanks, [](xl::Style& st) {
            st.bold = true;
            st.size = 24;
        });
        sh.format(thanksRange, [](xl::Style& st) { st.v = VAlign::Bottom; });
    }
    return sh;
}

QString dateTimeText(const QVariant& stored) {
    return SaleDocuments::dateText(stored);
}

// The heading fields are taken from the dataset's current row, hence the move to the first one.
// When the dataset is null, closed or empty, the address and title stay empty and fileName uses
// its fallback.
TExcel forReport(Dataset* lines, bool forClient) {
    TExcel e;
    e.FromSale = true;
    e.ForClient = forClient;
    e.Lines = lines;
    if (lines && lines->isActive() && !lines->isEmpty()) {
        lines->first();
        e.Address = lines->fieldValue(QStringLiteral("_ADDRESS")).toString();
        e.Title = QStringLiteral("Товарный чек № ") +
                  lines->fieldValue(QStringLiteral("_ID_SALE")).toString() +
                  QStringLiteral(" от ") +
                  dateTimeText(lines->fieldValue(QStringLiteral("_DATE_TIME")));
    }
    return e;
}

TExcel forSaleDocument(TSQL& sql, int saleId, bool forClient) {
    const ExcelData::SaleHeader sale = ExcelData::saleHeader(sql, saleId);
    TExcel e;
    e.Address = sale.address;
    e.Buyer = sale.buyer;
    e.Title = sale.num + QStringLiteral(" от ") + dateTimeText(sale.dateTime);
    e.Lift = sale.lift;
    e.Parking = sale.parking;
    // A porch number of 0 means that none was recorded, and the address line then leaves the porch
    // out.
    e.Porch = sale.porch != 0;
    e.PorchNo = sale.porch;
    e.Floor = sale.floor;
    e.ForClient = forClient;
    e.Lines = sql.Q_Sale_Material;
    e.FromSale = false;
    return e;
}

QString nowText() {
    return QLocale().toString(Clock::now(), QStringLiteral("dd.MM.yyyy H:mm:ss"));
}

// safeFileName turns the colons of a time in the title into spaces, so 9:05:03 becomes 9 05 03. A
// blank buyer adds no dangling dash.
QString fileName(const TExcel& request) {
    QString text = request.Title;
    if (!request.FromSale && !request.Buyer.trimmed().isEmpty())
        text += QStringLiteral(" - ") + request.Buyer;
    return ExcelFiles::safeFileName(text, QStringLiteral("Накладная"));
}

// The path is chosen after the rows are read and laid out, so an error in reading leaves no file
// behind, and little time passes between finding a free name and using it.
QString write(TSQL& sql, const TExcel& request, const QString& folder) {
    const QList<Line> lines = readLines(sql, request);
    const xl::Sheet sheet = layout(request, lines, options(sql));
    const QString path = ExcelFiles::freePath(folder, fileName(request));
    xl::writeWorkbook(path, sheet);
    return path;
}

} // namespace ExcelInvoice

QString ExportToExcel(TSQL& sql, const TExcel& request, QWidget* parent) {
    const QString path = ExcelInvoice::write(sql, request, ExcelFiles::invoiceFolder());
    ExcelFiles::openOrShowPath(parent, path);
    return path;
}
