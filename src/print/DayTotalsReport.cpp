/*
 * Lays out one day's totals in two forms, a narrow receipt for printing and a spreadsheet. Both
 * take their rows from DayTotals::lines and their heading from title(), so the two show the same
 * lines in the same order. The receipt places items by millimetre coordinates inside bands, while
 * the sheet writes to cell addresses. In both, a negative count means that the line has no count
 * to show.
 */
#include "print/DayTotalsReport.h"

#include "base/Money.h"

namespace DayTotalsReport {

namespace {

// Builds a text item from millimetre coordinates relative to its band; callers set wrapping,
// growing or fitting afterwards.
report::Item text(double x, double y, double w, double h, const QString& s, double points,
                  bool bold, Qt::Alignment align) {
    report::Item i;
    i.mm = QRectF(x, y, w, h);
    i.text = s;
    i.font.points = points;
    i.font.bold = bold;
    i.align = align;
    return i;
}

} // namespace

QString title(const DayTotals::Totals& t) {
    return QStringLiteral("Итоги дня ") + t.day.toString(QStringLiteral("dd.MM.yyyy"));
}

report::Document receipt(const DayTotals::Totals& t, const QString& shopName) {
    report::Document d;
    d.page.paperMm = QSizeF(88.5, 120);
    d.page.marginsMm = QMarginsF(4, 8, 6.5, 8);
    d.page.endlessHeight = true;
    // The paper width less the side margins: 88.5 - 4 - 6.5 = 78 mm. Change it together with the
    // page settings.
    const double width = 78;
    report::Band head;
    head.heightMm = 16;
    head.items << text(0, 0, width, 6, shopName, 10, false, Qt::AlignHCenter | Qt::AlignTop);
    head.items << text(0, 7, width, 7, title(t), 11, true, Qt::AlignHCenter | Qt::AlignTop);
    d.titles << head;
    for (const DayTotals::Line& l : DayTotals::lines(t)) {
        report::Band row;
        row.heightMm = 6;
        // The columns share the 78 mm: caption 0 to 44, count 44 to 53, a 1 mm gap, then the sum
        // from 54 to the right edge.
        report::Item caption =
            text(0, 0, 44, 6, l.caption, 8, l.strong, Qt::AlignLeft | Qt::AlignVCenter);
        caption.wrap = true;
        caption.grow = true;
        row.items << caption;
        row.items << text(44, 0, 9, 6, l.count >= 0 ? QString::number(l.count) : QString(), 8,
                          l.strong, Qt::AlignRight | Qt::AlignVCenter);
        report::Item sum = text(54, 0, width - 54, 6, Money::number(l.sum), 8, l.strong,
                                Qt::AlignRight | Qt::AlignVCenter);
        sum.fit = true;
        row.items << sum;
        report::Item rule;
        rule.kind = report::Item::Kind::Line;
        // A zero-height rectangle at y = 6, the bottom edge of the row band, draws a horizontal
        // line under the row.
        rule.mm = QRectF(0, 6, width, 0);
        rule.lineWidthMm = 0.1;
        row.items << rule;
        d.rows << row;
    }
    return d;
}

xl::Sheet sheet(const DayTotals::Totals& t, const QString& shopName) {
    xl::Sheet s;
    s.setText(QStringLiteral("A1"), shopName);
    s.setText(QStringLiteral("A2"), title(t));
    s.format(QStringLiteral("A2"), [](xl::Style& st) {
        st.bold = true;
        st.size = 12;
    });
    s.setText(QStringLiteral("A4"), QStringLiteral("Показатель"));
    s.setText(QStringLiteral("B4"), QStringLiteral("Количество"));
    s.setText(QStringLiteral("C4"), QStringLiteral("Сумма"));
    s.format(QStringLiteral("A4:C4"), [](xl::Style& st) {
        st.bold = true;
        st.box = true;
        st.h = xl::HAlign::Center;
    });
    // Row 3 stays blank and row 4 holds the headings, so data starts at row 5.
    int row = 5;
    for (const DayTotals::Line& l : DayTotals::lines(t)) {
        const QString r = QString::number(row);
        s.setText(QStringLiteral("A") + r, l.caption);
        // Without a count the B cell gets no value, but it is still boxed by the A:C format below.
        if (l.count >= 0)
            s.setNumber(QStringLiteral("B") + r, l.count);
        // The sum is stored as a rounded number, not as the formatted text used on the receipt, so
        // it can be used in formulas.
        s.setNumber(QStringLiteral("C") + r, Money::round(l.sum));
        // Both %1 marks take the same row number, giving "A5:C5" for the first line.
        s.format(QStringLiteral("A%1:C%1").arg(row), [&l](xl::Style& st) {
            st.box = true;
            st.bold = l.strong;
        });
        ++row;
    }
    s.setColumnWidth(1, 38);
    s.setColumnWidth(2, 12);
    s.setColumnWidth(3, 16);
    return s;
}

} // namespace DayTotalsReport
