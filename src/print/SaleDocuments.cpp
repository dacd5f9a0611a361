/*
 * Builds the two printed forms of a sale, a receipt on a roll and an A4 invoice, as banded
 * documents that report::layout then pages. `read` fills a Sale from the dataset rows, and `check`
 * and `invoice` turn it into bands without changing it. Both forms take line sums and totals from
 * the same functions, so their figures agree. Positions are in millimetres from the band's top
 * left corner, and the widths of boxes, columns and margins depend on each other.
 */
#include "print/SaleDocuments.h"

#include "base/Clock.h"
#include "base/Money.h"
#include "db/Dataset.h"

#include <QDateTime>
#include <QLocale>

namespace SaleDocuments {

namespace {

using report::Band;
using report::Font;
using report::Item;

// The invoice's wide band holds each half of the note on a line of its own.
const QString kReturnNote = QStringLiteral("Возврат товара возможен в течении 14 дней \n"
                                           "с момента покупки только при наличии чека");
// The receipt's 68 mm box is narrower than either half at 9 pt: broken where each half ends, it
// read as four ragged lines, so there the note runs on as one paragraph.
QString runningNote() {
    // Replaces the space and the line break together, so that one space is left between the
    // halves.
    return QString(kReturnNote).replace(QStringLiteral(" \n"), QStringLiteral(" "));
}
const QString kThanks = QStringLiteral("Спасибо за покупку!");

// A rule "2 px" thick on the designer's 96 dpi screen.
constexpr double kRuleMm = 2.0 * 25.4 / 96.0;

Font font(double points, bool bold = false, bool underline = false) {
    Font f;
    f.points = points;
    f.bold = bold;
    f.underline = underline;
    return f;
}

// The plain building block: without `wrap`, `fit` or `grow`, the text breaks only at its own line
// breaks and the box keeps its size.
Item text(double x, double y, double w, double h, const QString& s, const Font& f,
          Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop) {
    Item it;
    it.mm = QRectF(x, y, w, h);
    it.text = s;
    it.font = f;
    it.align = align;
    return it;
}

// A framed table cell starting at the band's top. `grow` lets a long text stretch the row, and
// `fillBand` draws the neighbouring frames down to the same bottom.
Item cell(double x, double w, double h, const QString& s, const Font& f, Qt::Alignment align) {
    Item it = text(x, 0, w, h, s, f, align);
    it.frame = true;
    it.wrap = true;
    it.grow = true;
    it.fillBand = true;
    return it;
}

// A figure's cell: the number stays whole on one line (a smaller font when it is too wide).
Item figure(double x, double w, double h, const QString& s, const Font& f, Qt::Alignment align) {
    Item it = cell(x, w, h, s, f, align);
    it.wrap = false;
    it.fit = true;
    return it;
}

// The height is 0 because a line is drawn along the top edge of its box, so the rule adds nothing
// to its band below `y`.
Item rule(double x, double y, double length) {
    Item it;
    it.kind = Item::Kind::Line;
    it.mm = QRectF(x, y, length, 0);
    it.lineWidthMm = kRuleMm;
    return it;
}

QString shopLine(const Sale& s) {
    return QStringLiteral("Магазин \"") + s.shopName + QLatin1Char('"');
}

// The address band: empty text prints nothing, the band keeps its height.
Band addressBand(const Sale& s, double height, double width, double points) {
    Band b;
    b.heightMm = height;
    Item a = text(0, 0, width, height, s.address, font(points, true, true));
    a.wrap = true;
    a.grow = true;
    // An invisible item is skipped when the band is measured, so only the declared height remains.
    a.visible = !s.address.isEmpty();
    b.items << a;
    return b;
}

// All three centre vertically, so in a row stretched by a long name the short cells stand at
// mid-height.
const Qt::Alignment kNumber = Qt::AlignRight | Qt::AlignVCenter;
const Qt::Alignment kCentre = Qt::AlignHCenter | Qt::AlignVCenter;
const Qt::Alignment kName = Qt::AlignLeft | Qt::AlignVCenter;

} // namespace

// The same constant is printed as the closing line of both documents, so a change to the phrase
// changes this text as well.
QString qrText() {
    return kThanks;
}

QString countText(double count) {
    QLocale l;
    l.setNumberOptions(QLocale::OmitGroupSeparator);
    return l.toString(Money::round(count), 'f', 2);
}

QString numberText(double amount) {
    return Money::number(amount);
}

QString currencyText(double amount) {
    return Money::text(amount);
}

QString dateText(const QVariant& v) {
    return Clock::displayText(v);
}

// A stored "0" stands for no address and becomes an empty text, which hides the item in the
// address band.
QString addressText(const QVariant& v) {
    const QString s = v.toString();
    return s == QLatin1String("0") ? QString() : s;
}

// Produces a sale without the cash received or the QR picture, neither of which is set here. An
// empty dataset gives a sale with no lines, number, date or address.
Sale read(Dataset& lines, const QString& shopName, bool showQr) {
    Sale s;
    s.shopName = shopName;
    s.showQr = showQr;
    // All rows are fetched first, so that rowCount() covers the whole sale.
    lines.fetchAll();
    for (int r = 0; r < lines.rowCount(); ++r) {
        // The number, date and address belong to the sale as a whole and are taken from the first
        // row alone.
        if (r == 0) {
            s.saleId = lines.value(r, QStringLiteral("_ID_SALE")).toString();
            s.dateText = dateText(lines.value(r, QStringLiteral("_DATE_TIME")));
            s.address = addressText(lines.value(r, QStringLiteral("_ADDRESS")));
        }
        Line l;
        l.name = lines.value(r, QStringLiteral("_NAME")).toString();
        l.dimension = lines.value(r, QStringLiteral("_DIMENSION")).toString();
        l.count = lines.value(r, QStringLiteral("_COUNT_PRINT")).toDouble();
        l.price = lines.value(r, QStringLiteral("_PRICE_PRINT")).toDouble();
        s.lines << l;
    }
    return s;
}

double printedCount(const Line& line) {
    return Money::round(line.count);
}

double printedPrice(const Line& line) {
    return Money::round(line.price);
}

// Starts from the unrounded price and count, so a printed sum can differ from the product of the
// two rounded figures beside it.
double lineAmount(const Line& line) {
    return Money::amount(line.price, line.count);
}

// Adds up the line amounts exactly as they are printed, so the total matches the column above it.
double total(const Sale& sale) {
    Money::Total sum;
    for (const Line& l : sale.lines)
        sum.add(lineAmount(l));
    return sum.value();
}

// The 88.5 mm paper less margins of 4 and 6.5 mm leaves the 78 mm of `width`. The declared 150 mm
// is only the shortest length, as the page grows with its content.
report::Document check(const Sale& s) {
    report::Document d;
    d.page.paperMm = QSizeF(88.5, 150);
    d.page.marginsMm = QMarginsF(4, 10, 6.5, 10);
    d.page.endlessHeight = true;
    const double width = 78;

    // The box starts left of the content area, but its text is centred, about 36 mm from the left
    // margin. As an overlay it takes no height: it ends at 11 mm, above the title text that starts
    // at 13 mm in the first band.
    d.overlay << text(-11.5, 4, 95, 7, shopLine(s), font(10), kCentre);

    Band title;
    title.heightMm = 29;
    // The doubled line break leaves an empty line between the number and the date.
    Item t = text(-24, 13, 122, 16,
                  QStringLiteral("Товарный чек № ") + s.saleId + QStringLiteral(" \n\nот ") +
                      s.dateText + QLatin1Char(' '),
                  font(11), Qt::AlignHCenter | Qt::AlignTop);
    t.grow = true;
    title.items << t;
    d.titles << title << addressBand(s, 5, width, 9);

    // The price and sum columns hold 9 999 999,99 at their 7 pt.
    const double widths[5] = {4.4, 28.0, 11.0, 16.0, 16.5};
    const char* heads[5] = {"№", "Наименование", "Кол-во", "Цена", "Сумма"};
    Band header;
    header.heightMm = 7;
    double x = 0;
    for (int i = 0; i < 5; ++i) {
        // The cells start 3 mm down in a 7 mm band, which leaves a gap between the address and the
        // table.
        Item h = text(x, 3, widths[i], 4, QString::fromUtf8(heads[i]), font(8), kCentre);
        h.frame = true;
        header.items << h;
        x += widths[i];
    }
    d.header << header;

    int n = 0;
    for (const Line& l : s.lines) {
        Band row;
        // The least height of a row; a name that needs more lines in its 28 mm column stretches
        // it.
        row.heightMm = 13;
        const QString values[5] = {QString::number(++n), l.name, countText(printedCount(l)),
                                   numberText(printedPrice(l)), numberText(lineAmount(l))};
        const Qt::Alignment aligns[5] = {kCentre, kName, kNumber, kNumber, kNumber};
        x = 0;
        for (int i = 0; i < 5; ++i) {
            const Font f = font(i >= 3 ? 7 : 8);
            // Number and name are wrapping cells, while count, price and sum stay on one line and
            // shrink if too wide.
            row.items << (i >= 2 ? figure(x, widths[i], 13, values[i], f, aligns[i])
                                 : cell(x, widths[i], 13, values[i], f, aligns[i]));
            x += widths[i];
        }
        d.rows << row;
    }

    Band footer;
    // The QR box ends at 97 mm, so 50 mm of blank paper follow it. With one row and nothing
    // stretched the page is 10 + 29 + 5 + 7 + 13 + 147 + 10 = 221 mm long.
    footer.heightMm = 147;
    // Under the price and sum columns, on one line. The words name the currency, so the figure
    // is a plain number: the currency format would say it twice ("₽ руб.").
    const double sumLeft = widths[0] + widths[1] + widths[2];
    // The box starts at 43.4 mm and is 32.5 mm wide, ending at 75.9 mm with the table.
    Item sum = text(sumLeft, 0, widths[3] + widths[4], 4,
                    QStringLiteral("Итого ") + numberText(total(s)) + QStringLiteral(" руб."),
                    font(7, true), kCentre);
    sum.frame = true;
    sum.fit = true;
    sum.grow = true;
    footer.items << sum << rule(0, 11, 67);
    // The cash handed over and the change, right under the total they were counted from.
    if (s.received && Money::round(*s.received) >= total(s)) {
        const double received = Money::round(*s.received);
        const QString texts[2] = {QStringLiteral("Получено ") + currencyText(received),
                                  QStringLiteral("Сдача ") +
                                      currencyText(Money::round(received - total(s)))};
        for (int i = 0; i < 2; ++i) {
            Item cash =
                text(sumLeft, 4 + 3.4 * i, widths[3] + widths[4], 3.4, texts[i], font(7), kCentre);
            cash.fit = true;
            footer.items << cash;
        }
    }
    // The note wraps but does not grow: its box is fixed at 18 mm, and the items below have fixed
    // positions.
    Item note = text(0.5, 12, 68, 18, runningNote(), font(9, true));
    note.wrap = true;
    footer.items << note;
    footer.items << text((width - 51) / 2, 34, 51, 9, kThanks, font(14, true), kCentre);
    Item qr;
    qr.kind = Item::Kind::Picture;
    qr.mm = QRectF(10, 47, 50, 50);
    qr.picture = s.qr;
    // Hidden when not asked for or when there is no picture. The footer keeps its height either
    // way.
    qr.visible = s.showQr && !s.qr.isNull();
    footer.items << qr;
    d.summary << footer;
    return d;
}

// The A4 width less margins of 10 and 5 mm gives the 195 mm of `width`. The page height is fixed
// here, so long sales run over several pages, with the column header repeated above the rows.
report::Document invoice(const Sale& s) {
    report::Document d;
    d.page.paperMm = QSizeF(210, 297);
    d.page.marginsMm = QMarginsF(10, 10, 5, 10);
    const double width = 195;

    Band title;
    title.heightMm = 22;
    title.items << text((width - 95) / 2, 0, 95, 10, shopLine(s), font(15), kCentre);
    // This line may wrap and stretch the title band, in which case the address band moves down
    // with it.
    Item t = text((width - 186) / 2, 11, 186, 8,
                  QStringLiteral("Товарный чек № ") + s.saleId + QStringLiteral(" от ") +
                      s.dateText + QLatin1Char(' '),
                  font(15), kCentre);
    t.wrap = true;
    t.grow = true;
    title.items << t;
    d.titles << title << addressBand(s, 10, width, 10);

    struct Column {
        double left, width;
        const char* head;
        Qt::Alignment align;
    };
    // The price and sum columns hold 9 999 999,99 ₽ at their 10 pt.
    const Column cols[6] = {{0.8, 7.0, "№", kCentre},          {7.8, 100.5, "Наименование", kName},
                            {108.3, 13.0, "Ед.Изм.", kCentre}, {121.3, 15.0, "Кол-во", kNumber},
                            {136.3, 26.0, "Цена", kNumber},    {162.3, 27.0, "Сумма", kNumber}};
    Band header;
    header.heightMm = 5;
    for (int i = 0; i < 6; ++i) {
        // The name's head reaches over the unit's column, whose head is drawn on top of it.
        const double w = i == 1 ? cols[1].width + cols[2].width : cols[i].width;
        Item h = text(cols[i].left, 0, w, 5, QString::fromUtf8(cols[i].head), font(10), kCentre);
        h.frame = true;
        // Items are drawn in the order they are added, which puts the unit's head over the wide
        // name head.
        header.items << h;
    }
    d.header << header;

    int n = 0;
    for (const Line& l : s.lines) {
        Band row;
        // One line of text high; a long name or unit wraps and stretches the row.
        row.heightMm = 5;
        const QString values[6] = {QString::number(++n),
                                   l.name,
                                   l.dimension,
                                   countText(printedCount(l)),
                                   currencyText(printedPrice(l)),
                                   currencyText(lineAmount(l))};
        // The first three columns wrap, while count, price and sum stay on one line in a smaller
        // font if needed.
        for (int i = 0; i < 6; ++i)
            row.items << (i >= 3 ? figure(cols[i].left, cols[i].width, 5, values[i], font(10),
                                          cols[i].align)
                                 : cell(cols[i].left, cols[i].width, 5, values[i], font(10),
                                        cols[i].align));
        d.rows << row;
    }

    Band footer;
    // The footer is one band and never splits: with less than 55 mm left on the page it moves
    // whole to a new one.
    footer.heightMm = 55;
    // Under the count, price and sum columns, on one line.
    Item sum = text(cols[3].left, 0, cols[3].width + cols[4].width + cols[5].width, 5,
                    QStringLiteral("Итого ") + currencyText(total(s)), font(13, true), kCentre);
    // The box spans 121.3 to 189.3 mm, in line with the last three columns. A large total shrinks
    // to fit instead of breaking.
    sum.frame = true;
    sum.fit = true;
    sum.grow = true;
    footer.items << sum << rule(0, 22, 190);
    Item note =
        text(0, 23, width, 12, kReturnNote, font(13, true), Qt::AlignHCenter | Qt::AlignVCenter);
    note.wrap = true;
    note.grow = true;
    footer.items << note;
    // Placed at 44 mm, so its 11 mm box ends exactly at the footer's declared bottom.
    footer.items << text(0, 55 - 11, width, 11, kThanks, font(24, true), kCentre);
    d.summary << footer;
    return d;
}

} // namespace SaleDocuments
