#pragma once

#include "print/ReportLayout.h"

#include <QImage>
#include <QList>
#include <QString>
#include <optional>

class Dataset;

// The sale as its paper shows it: the till receipt on an 88.5 mm roll and the A4 invoice.
namespace SaleDocuments {

struct Line {
    QString name;
    QString dimension;
    double count = 0; // the printed count (shop's or client's)
    double price = 0; // the printed price
};

struct Sale {
    QString shopName;
    QString saleId;
    QString dateText;
    QString address; // "Адрес: ..." or empty
    QList<Line> lines;
    bool showQr = true;
    QImage qr; // the receipt's QR picture
    // The cash the customer handed over at the checkout, when the assistant entered it: the
    // receipt prints it and the change under the total (not when it no longer covers the total).
    std::optional<double> received;
};

// The text the receipt's QR code carries.
QString qrText();

// Reads the printed figures of every row of a line query (Q_Edit_Order, Q_Sale_Material) whose
// `_print` parameter is already set; `shopName` and `showQr` come from the settings row.
Sale read(Dataset& lines, const QString& shopName, bool showQr);

// The printed count and price of a line (two decimals, half away from zero), and the amount
// printed beside them: the line's count times its price rounded to the kopeck, the same amount
// the screens show and the sale owes.
double printedCount(const Line& line);
double printedPrice(const Line& line);
double lineAmount(const Line& line);
// The sum of the printed (rounded) line amounts.
double total(const Sale& sale);

// Texts of the figures as the documents print them.
QString countText(double count);              // "%2.2f": "1234,50"
QString numberText(double amount);            // "%2.2n": "1 234,50"
QString currencyText(double amount);          // "%2.2m": "1 234,50 ₽"
QString dateText(const QVariant& dateTime);   // "dd.MM.yyyy H:mm:ss"
QString addressText(const QVariant& address); // empty for an empty or zero address

report::Document check(const Sale& sale);
report::Document invoice(const Sale& sale);

} // namespace SaleDocuments
