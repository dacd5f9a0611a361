#include "print/QrCode.h"
#include "print/ReportLayout.h"
#include "print/SaleDocuments.h"
#include "print/TFormReport.h"
#include "sales/TFormEditOrder.h"
#include "support/SaleShop.h"
#include "support/ScriptedDialogs.h"
#include "support/Widgets.h"

#include <QDir>
#include <QPdfWriter>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <pwd.h>
#include <stdexcept>
#include <unistd.h>

using namespace sale_shop;

namespace {

// Runs a tool of poppler-utils or zbar-tools; the standard output, or a null string when the
// tool is missing or failed (`code` receives its exit code).
QString runTool(const QString& program, const QStringList& args, int* code = nullptr) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000)) {
        if (code)
            *code = -1;
        return QString();
    }
    if (code)
        *code = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The machine must offer the PDF queue (the test script makes it): its tests then fail
// instead of skipping without it.
bool queueRequired() {
    const QByteArray v = qgetenv("QV_REQUIRE_PRINT_QUEUE");
    return !v.isEmpty() && v != "0";
}

// Where cups-pdf writes this account's jobs: its setting "Out", in which ${HOME} is the
// account's home from the password database (not $HOME) and ${USER} its name.
QString cupsPdfFolder() {
    QString out = QStringLiteral("${HOME}/PDF");
    QFile conf(QStringLiteral("/etc/cups/cups-pdf.conf"));
    if (conf.open(QIODevice::ReadOnly))
        for (const QByteArray& raw : conf.readAll().split('\n')) {
            const QString line = QString::fromUtf8(raw).trimmed();
            if (line.startsWith(QLatin1String("Out ")) || line.startsWith(QLatin1String("Out\t")))
                out = line.mid(4).trimmed();
        }
    const passwd* pw = ::getpwuid(::getuid());
    out.replace(QStringLiteral("${HOME}"), pw ? QFile::decodeName(pw->pw_dir) : QDir::homePath());
    out.replace(QStringLiteral("${USER}"), pw ? QFile::decodeName(pw->pw_name) : QString());
    return out;
}

bool haveTool(const QString& name) {
    return !QStandardPaths::findExecutable(name).isEmpty();
}

// The text of a PDF (one page, or all with 0), with runs of spaces made one.
QString pdfText(const QString& file, int page = 0) {
    QStringList args;
    if (page > 0)
        args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l")
             << QString::number(page);
    args << QStringLiteral("-layout") << file << QStringLiteral("-");
    QString t = runTool(QStringLiteral("pdftotext"), args);
    t.replace(QChar(0x00A0), QLatin1Char(' '));
    t.replace(QChar(0x202F), QLatin1Char(' '));
    return t.replace(QRegularExpression(QStringLiteral("[ \t]+")), QStringLiteral(" "));
}

// "Pages: N" and the first page's size in points, from pdfinfo.
struct PdfInfo {
    int pages = 0;
    double widthPt = 0, heightPt = 0;
};
PdfInfo pdfInfo(const QString& file) {
    PdfInfo info;
    const QString out = runTool(QStringLiteral("pdfinfo"), {file});
    const auto pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(out);
    info.pages = pages.captured(1).toInt();
    const auto size =
        QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+) pts")).match(out);
    info.widthPt = size.captured(1).toDouble();
    info.heightPt = size.captured(2).toDouble();
    return info;
}

// QR codes found by zbarimg in the first page of the PDF rendered at 200 dpi.
QStringList qrCodesOf(const QString& pdf, const QString& dir) {
    const QString base = dir + QStringLiteral("/page");
    runTool(QStringLiteral("pdftoppm"),
            {QStringLiteral("-r"), QStringLiteral("200"), QStringLiteral("-png"),
             QStringLiteral("-singlefile"), pdf, base});
    int code = 0;
    const QString out = runTool(QStringLiteral("zbarimg"),
                                {QStringLiteral("-q"), base + QStringLiteral(".png")}, &code);
    return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool writePdf(const QList<report::Page>& pages, const QString& file) {
    QPdfWriter w(file);
    w.setResolution(1200);
    return report::print(pages, w);
}

QString allTexts(const QList<report::Page>& pages) {
    QStringList t;
    for (const report::Page& p : pages)
        t << p.texts();
    return t.join(QLatin1Char('\n'));
}

SaleDocuments::Sale smallSale(int lines) {
    SaleDocuments::Sale s;
    s.shopName = QStringLiteral("Стройка");
    s.saleId = QStringLiteral("42");
    s.dateText = QStringLiteral("21.12.2026 9:05:00");
    s.address = QStringLiteral("Адрес: ул. Ленина, 1");
    for (int i = 1; i <= lines; ++i)
        s.lines << SaleDocuments::Line{QStringLiteral("Товар %1").arg(i, 3, 10, QLatin1Char('0')),
                                       QStringLiteral("шт"), double(i % 7 + 1), 10.5 + i};
    return s;
}

// The report window over a sale shop, with the order editor on the sale's buffer.
struct Counter {
    SaleShop shop{nullptr};
    TFormReport report{shop.sql()};
    TFormEditOrder editor{shop.sql()};
    int sale = 0;

    Counter() {
        setSettings(QStringLiteral("_NAME = 'Стройка', _qr = 1"));
        sale = shop.checkout({{Paint, 2}, {Putty, 1.5}});
    }
    ~Counter() {
        report.hide();
        editor.hide();
    }
    TSQL& sql() { return shop.sql(); }
    void setSettings(const QString& assignments) {
        shop.db().exec(QStringLiteral("UPDATE _settings SET ") + assignments);
        sql().QueryCloseOpen(sql().Q_settings);
    }
    // PrintSale of the buffer; `inside` runs while the modal window shows, which is closed
    // afterwards when it is still open.
    void print(PrintKind kind, const std::function<void()>& inside,
               std::optional<double> received = std::nullopt) {
        QTimer::singleShot(0, &report, [this, inside] {
            inside();
            if (report.isVisible())
                report.reject();
        });
        report.PrintSale(sql().Q_Edit_Order, kind, received);
    }
};

} // namespace

class TestReport : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        useShopLocale();
        if (!haveTool(QStringLiteral("pdftotext")) || !haveTool(QStringLiteral("zbarimg")))
            QFAIL("poppler-utils and zbar-tools are needed (scripts/deps.sh)");
    }

    // The receipt on its roll: 88.5 mm wide (251 pt once the page size is in whole points),
    // its texts, and the QR code read back from the printed page; without the setting the
    // code is not on the page.
    void receiptPaperTextAndQr_data() {
        QTest::addColumn<bool>("qr");
        QTest::newRow("with QR") << true;
        QTest::newRow("without QR") << false;
    }
    void receiptPaperTextAndQr() {
        QFETCH(bool, qr);
        Counter c;
        ScriptedDialogs dlg;
        c.setSettings(QStringLiteral("_qr = ") + (qr ? QStringLiteral("1") : QStringLiteral("0")));
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("check.pdf"));
        bool saved = false, visible = false;
        c.print(PrintKind::Check, [&] {
            visible = c.report.isVisible();
            saved = c.report.savePdf(pdf);
        });
        QV_VERIFY_DIALOGS(dlg);
        QVERIFY(visible);
        QVERIFY(saved);
        QCOMPARE(c.report.mode(), ReportKind::Receipt);
        const PdfInfo info = pdfInfo(pdf);
        QCOMPARE(info.pages, 1);
        QVERIFY2(qAbs(info.widthPt - 251) < 0.6, qPrintable(QString::number(info.widthPt)));
        QVERIFY(info.heightPt >= 150 / 25.4 * 72 - 1);

        const QString text = pdfText(pdf);
        for (const QString& s :
             {QStringLiteral("Магазин \"Стройка\""),
              QStringLiteral("Товарный чек № %1").arg(c.sale),
              QStringLiteral("Адрес: ул. Ленина, 1"), QStringLiteral("Краска белая"),
              QStringLiteral("Шпаклевка"), QStringLiteral("2,00"), QStringLiteral("1,50"),
              QStringLiteral("240,00"), QStringLiteral("525,00"), QStringLiteral("Итого 765,00"),
              QStringLiteral("Возврат товара возможен"), QStringLiteral("Спасибо за покупку!")})
            QVERIFY2(text.contains(s), qPrintable(s + QStringLiteral(" not in:\n") + text));

        const QStringList codes = qrCodesOf(pdf, dir.path());
        if (qr)
            QCOMPARE(codes, QStringList{QStringLiteral("QR-Code:Спасибо за покупку!")});
        else
            QVERIFY2(codes.isEmpty(), qPrintable(codes.join(QLatin1Char(','))));
    }

    // The receipt's foot as printed: the total names its currency once, in words, and the
    // return note reads as a running text of two or three lines in its box, every word kept.
    void receiptFoot() {
        SaleDocuments::Sale s = smallSale(0);
        s.lines << SaleDocuments::Line{QStringLiteral("Позиция"), QStringLiteral("шт"), 2, 4734.11};
        const QList<report::Page> pages = report::layout(SaleDocuments::check(s));
        QCOMPARE(pages.size(), 1);
        const QString note = QStringLiteral("Возврат товара возможен в течении 14 дней с момента "
                                            "покупки только при наличии чека");
        bool found = false;
        for (const report::Placed& it : pages.first().items) {
            if (!it.lines.join(QLatin1Char(' ')).startsWith(QStringLiteral("Возврат")))
                continue;
            found = true;
            QVERIFY2(it.lines.size() >= 2 && it.lines.size() <= 3,
                     qPrintable(it.lines.join(QLatin1Char('|'))));
            QCOMPARE(it.lines.join(QLatin1Char(' ')), note);
            QCOMPARE(it.mm.width(), 68.0);
        }
        QVERIFY(found);

        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("foot.pdf"));
        QVERIFY(writePdf(pages, pdf));
        const QString text = pdfText(pdf);
        QCOMPARE(text.count(QStringLiteral("Итого 9 468,22 руб.")), 1);
        QVERIFY2(!text.contains(QStringLiteral("₽")), qPrintable(text));
        // Lines of the printed page from the note's first word to its last.
        const QStringList lines = text.split(QLatin1Char('\n'));
        int first = -1, last = -1;
        for (int i = 0; i < lines.size(); ++i) {
            if (first < 0 && lines.at(i).contains(QStringLiteral("Возврат")))
                first = i;
            if (lines.at(i).contains(QStringLiteral("чека")))
                last = i;
        }
        QVERIFY2(first >= 0 && last >= first, qPrintable(text));
        QVERIFY2(last - first + 1 <= 3, qPrintable(text));
        QStringList printed;
        for (int i = first; i <= last; ++i)
            printed << lines.at(i).trimmed();
        QCOMPARE(printed.join(QLatin1Char(' ')), note);
    }

    // The QR picture itself: monochrome, 10 pixels per module, quiet zone of 4 modules.
    void qrPicture() {
        const QImage img = QrCode::picture(SaleDocuments::qrText());
        QCOMPARE(img.format(), QImage::Format_Mono);
        QCOMPARE(img.width(), img.height());
        QCOMPARE(img.width() % 10, 0);
        const int modules = img.width() / 10;
        QVERIFY((modules - 8 - 21) % 4 == 0); // versions are 21 + 4k modules wide
        for (int i = 0; i < 40; ++i)          // the quiet zone is white
            QCOMPARE(qGray(img.pixel(i, i)), 255);
        QCOMPARE(qGray(img.pixel(40, 40)), 0); // the finder pattern's corner
        QCOMPARE(QrCode::payload(QStringLiteral("Cafe\u00e9")), QByteArray("Cafe\xe9"));
        QCOMPARE(QrCode::payload(QStringLiteral("Чек")), QStringLiteral("Чек").toUtf8());
    }

    // The symbol is the smallest one that holds its text at level L: texts just at and just
    // over a version's capacity (bytes, digits) and the receipt's own text, each read back by
    // zbarimg from the picture. A higher level or a fixed version would need more modules.
    void qrSmallestSymbol_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("version");
        // Byte capacities at level L: 17 (version 1), 32 (2), 53 (3); digits: 41 (1), 77 (2).
        QTest::newRow("17 bytes") << QString(17, QLatin1Char('a')) << 1;
        QTest::newRow("18 bytes") << QString(18, QLatin1Char('a')) << 2;
        QTest::newRow("32 bytes") << QString(32, QLatin1Char('b')) << 2;
        QTest::newRow("33 bytes") << QString(33, QLatin1Char('b')) << 3;
        QTest::newRow("41 digits") << QStringLiteral("1234567890").repeated(5).left(41) << 1;
        QTest::newRow("42 digits") << QStringLiteral("1234567890").repeated(5).left(42) << 2;
        QTest::newRow("8 Cyrillic letters") << QStringLiteral("Чекчекче") << 1;  // 16 bytes
        QTest::newRow("9 Cyrillic letters") << QStringLiteral("Чекчекчек") << 2; // 18 bytes
        QTest::newRow("receipt") << SaleDocuments::qrText() << 3;                // 35 bytes
    }
    void qrSmallestSymbol() {
        QFETCH(QString, text);
        QFETCH(int, version);
        const QImage img = QrCode::picture(text, 4);
        QCOMPARE(img.width() / 4 - 8, 17 + 4 * version);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("qr.png"));
        QVERIFY(img.save(file));
        const QString out = runTool(QStringLiteral("zbarimg"),
                                    {QStringLiteral("-q"), QStringLiteral("--raw"), file});
        QCOMPARE(out.trimmed(), text);
    }

    // Shop and client figures, per field: a client price without a client count prints the
    // shop count times the client price, beside it; the total is the sum of the printed
    // amounts; the invoice shows the unit and the currency.
    void clientAndShopFigures_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("absent");
        QTest::newRow("shop invoice") << int(PrintKind::Sale)
                                      << QStringList{"240,00 ₽", "525,00 ₽", "350,00 ₽",
                                                     "Итого 765,00 ₽", "Ед.Изм."}
                                      << QStringList{"100,00 ₽"};
        QTest::newRow("client invoice") << int(PrintKind::SaleClient)
                                        << QStringList{"100,00 ₽", "200,00 ₽", "3,00",
                                                       "1 050,00 ₽", "Итого 1 250,00 ₽"}
                                        << QStringList{"Итого 765,00 ₽", "240,00 ₽"};
        QTest::newRow("client receipt")
            << int(PrintKind::CheckClient)
            << QStringList{"100,00", "200,00", "3,00", "1 050,00", "Итого 1 250,00 руб."}
            << QStringList{"240,00", "₽"};
    }
    void clientAndShopFigures() {
        QFETCH(int, kind);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, absent);
        Counter c;
        ScriptedDialogs dlg;
        // Paint: a client price only (count falls back to the shop's 2); putty: a client
        // count only (price falls back to the shop's 350).
        c.shop.db().exec(QStringLiteral("UPDATE _order_edit SET _PRICE_CLIENT = 100 WHERE "
                                        "_ID_PRODUCT = 101"));
        c.shop.db().exec(QStringLiteral("UPDATE _order_edit SET _COUNT_CLIENT = 3 WHERE "
                                        "_ID_PRODUCT = 102"));
        QString text;
        c.print(PrintKind(kind), [&] { text = allTexts(c.report.pages()); });
        QV_VERIFY_DIALOGS(dlg);
        // A text broken in its box reads as one line.
        text.replace(QChar(0x00A0), QLatin1Char(' ')).replace(QChar(0x202F), QLatin1Char(' '));
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        QCOMPARE(c.report.forClient(), print_kinds::isClient(PrintKind(kind)));
        for (const QString& s : expected)
            QVERIFY2(text.contains(s), qPrintable(s + QStringLiteral(" not in:\n") + text));
        for (const QString& s : absent)
            QVERIFY2(!text.contains(s), qPrintable(s + QStringLiteral(" in:\n") + text));
    }

    // Money is rounded half away from zero on the decimal value, and the total is the sum of
    // the printed line amounts (three lines of 0,33 total 0,99, not 1,00).
    void rounding_data() {
        QTest::addColumn<double>("count");
        QTest::addColumn<double>("price");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("total");
        QTest::newRow("49,995") << 1.5 << 33.33 << 1 << "50,00"
                                << "50,00";
        QTest::newRow("1,005") << 1.0 << 1.005 << 1 << "1,01"
                               << "1,01";
        QTest::newRow("three thirds") << 1.0 << 0.333 << 3 << "0,33"
                                      << "0,99";
        // The amount is the stored count times the price, as every screen shows it, though
        // the count prints with two decimals.
        QTest::newRow("count as stored") << 0.335 << 10.0 << 2 << "3,35"
                                         << "6,70";
    }
    void rounding() {
        QFETCH(double, count);
        QFETCH(double, price);
        QFETCH(int, lines);
        QFETCH(QString, amount);
        QFETCH(QString, total);
        SaleDocuments::Sale s = smallSale(0);
        for (int i = 0; i < lines; ++i)
            s.lines << SaleDocuments::Line{QStringLiteral("Позиция"), QStringLiteral("шт"), count,
                                           price};
        QCOMPARE(SaleDocuments::numberText(SaleDocuments::lineAmount(s.lines.first())), amount);
        QCOMPARE(SaleDocuments::numberText(SaleDocuments::total(s)), total);
        QString text = allTexts(report::layout(SaleDocuments::invoice(s)));
        text.replace(QChar(0x00A0), QLatin1Char(' ')).replace(QChar(0x202F), QLatin1Char(' '));
        QVERIFY2(text.contains(QStringLiteral("Итого ") + total + QStringLiteral(" ₽")),
                 qPrintable(text));
    }

    // A long invoice goes over several A4 pages: every line once, the column header on each
    // page, one total with the footer whole on the last page, no row cut by a page end, and a
    // long name wrapped in its row.
    void longInvoicePaginated() {
        SaleDocuments::Sale s = smallSale(120);
        const QString longName =
            QStringLiteral("Очень длинное наименование товара с подробным описанием состава, "
                           "фасовки, цвета и назначения, которое не помещается в одну строку");
        s.lines[60].name = longName;
        const QList<report::Page> pages = report::layout(SaleDocuments::invoice(s));
        QVERIFY(pages.size() >= 3);

        // Each row's cells lie inside the page's printable height, and rows do not overlap.
        for (const report::Page& p : pages)
            for (const report::Placed& it : p.items)
                QVERIFY2(it.mm.bottom() <= 297 - 10 + 1e-6,
                         qPrintable(it.lines.join(' ') + QString::number(it.mm.bottom())));
        // The wrapped name keeps all its words in one, taller row.
        bool found = false;
        for (const report::Page& p : pages)
            for (const report::Placed& it : p.items)
                if (it.lines.join(QLatin1Char(' ')) == longName) {
                    found = true;
                    QVERIFY(it.lines.size() >= 2);
                    QVERIFY(it.mm.height() > 5.5);
                }
        QVERIFY(found);

        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("invoice.pdf"));
        QVERIFY(writePdf(pages, pdf));
        const PdfInfo info = pdfInfo(pdf);
        QCOMPARE(info.pages, int(pages.size()));
        QVERIFY(qAbs(info.widthPt - 595.3) < 1 && qAbs(info.heightPt - 841.9) < 1);
        QString all;
        for (int page = 1; page <= info.pages; ++page) {
            const QString t = pdfText(pdf, page);
            QVERIFY2(t.contains(QStringLiteral("Наименование")), qPrintable(t));
            QCOMPARE(t.contains(QStringLiteral("Итого")), page == info.pages);
            QCOMPARE(t.contains(QStringLiteral("Спасибо за покупку!")), page == info.pages);
            all += t;
        }
        for (int i = 1; i <= 120; ++i) {
            if (i == 61)
                continue;
            const QString name = QStringLiteral("Товар %1").arg(i, 3, 10, QLatin1Char('0'));
            QCOMPARE(all.count(name), 1);
        }
        QCOMPARE(all.count(QStringLiteral("Итого")), 1);
        QCOMPARE(all.count(QStringLiteral("Магазин \"Стройка\"")), 1);
    }

    // The receipt's figures: the columns' widths (price and sum wide enough for 9 999 999,99)
    // and the band width 78 mm on the 88.5 mm roll.
    void receiptGeometry() {
        const report::Document d = SaleDocuments::check(smallSale(3));
        QCOMPARE(d.page.paperMm.width(), 88.5);
        QCOMPARE(d.page.marginsMm, QMarginsF(4, 10, 6.5, 10));
        QCOMPARE(d.page.paperMm.width() - d.page.marginsMm.left() - d.page.marginsMm.right(), 78.0);
        QList<double> widths;
        for (const report::Item& it : d.header.first().items)
            widths << it.mm.width();
        QCOMPARE(widths, (QList<double>{4.4, 28.0, 11.0, 16.0, 16.5}));
        double across = 0;
        for (double w : widths)
            across += w;
        QVERIFY(across <= 78.0);
        const QList<report::Page> pages = report::layout(d);
        QCOMPARE(pages.size(), 1);
        // Endless: the roll is as long as its content, never under 150 mm.
        QVERIFY(pages.first().paperMm.height() >= 150);
        const QList<report::Page> longRoll = report::layout(SaleDocuments::check(smallSale(40)));
        QCOMPARE(longRoll.size(), 1);
        QVERIFY(longRoll.first().paperMm.height() > 40 * 13);
    }

    // A figure is never broken inside its cell: large prices, counts and sums stay whole on the
    // receipt and the invoice, in the laid-out pages and in the PDF's text (each line's row
    // ends with its count, price and sum), the longest shrinking its font to fit its cell.
    void figuresStayWhole_data() {
        QTest::addColumn<bool>("receipt");
        QTest::newRow("receipt") << true;
        QTest::newRow("invoice") << false;
    }
    void figuresStayWhole() {
        QFETCH(bool, receipt);
        SaleDocuments::Sale s = smallSale(0);
        struct Figure {
            double count, price;
            const char *countText, *priceText, *sumText;
        };
        const Figure figures[] = {
            {1, 1784.49, "1,00", "1 784,49", "1 784,49"},
            {3, 45581.12, "3,00", "45 581,12", "136 743,36"},
            {1, 9999999.99, "1,00", "9 999 999,99", "9 999 999,99"},
            {12345.5, 1.01, "12345,50", "1,01", "12 468,96"},
            {100, 0.5, "100,00", "0,50", "50,00"},
        };
        for (const Figure& f : figures)
            s.lines << SaleDocuments::Line{QStringLiteral("Позиция %1").arg(s.lines.size() + 1),
                                           QStringLiteral("шт"), f.count, f.price};
        const report::Document doc = receipt ? SaleDocuments::check(s) : SaleDocuments::invoice(s);
        const QList<report::Page> pages = report::layout(doc);
        // Every figure is one line of text.
        for (const report::Page& p : pages)
            for (const report::Placed& it : p.items)
                if (!it.lines.isEmpty() &&
                    QRegularExpression(QStringLiteral("^[\\d\\s,\\x{00A0}₽]+$"))
                        .match(it.lines.join(QString()))
                        .hasMatch())
                    QVERIFY2(it.lines.size() == 1, qPrintable(it.lines.join(QLatin1Char('|'))));

        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("figures.pdf"));
        QVERIFY(writePdf(pages, pdf));
        const QString text = pdfText(pdf);
        const QString money = receipt ? QString() : QStringLiteral(" ₽");
        int n = 0;
        for (const Figure& f : figures) {
            const QString row = QRegularExpression::escape(QStringLiteral("Позиция %1").arg(++n)) +
                                QStringLiteral(" .*?(?<![\\d,])") +
                                QRegularExpression::escape(
                                    QString::fromUtf8(f.countText) + QLatin1Char(' ') +
                                    QString::fromUtf8(f.priceText) + money + QLatin1Char(' ') +
                                    QString::fromUtf8(f.sumText) + money) +
                                QStringLiteral(" ?$");
            QVERIFY2(
                QRegularExpression(row, QRegularExpression::MultilineOption).match(text).hasMatch(),
                qPrintable(row + QStringLiteral(" not in:\n") + text));
        }
        const QString total = receipt ? QStringLiteral("Итого 10 151 046,80 руб.")
                                      : QStringLiteral("Итого 10 151 046,80 ₽");
        QVERIFY2(text.contains(total), qPrintable(text));
    }

    // "Печать" to a stored printer that does not exist: the error names it, the preview stays
    // open, nothing is reported as printed. A receipt without a stored printer asks the print
    // dialog and goes where it was sent; the window then closes.
    void missingPrinterAndPrintDialog() {
        Counter c;
        ScriptedDialogs dlg;
        const QString missing =
            QStringLiteral("Нет_такого_принтера_%1").arg(QCoreApplication::applicationPid());
        c.setSettings(QStringLiteral("_Print_Sale = '%1', _Print_Check = NULL").arg(missing));
        dlg.expectMessage(QMessageBox::Ok, missing);
        bool openAfter = false;
        c.print(PrintKind::Sale, [&] {
            named<QPushButton>(&c.report, "cxButton1")->click();
            openAfter = c.report.isVisible();
        });
        QV_VERIFY_DIALOGS(dlg);
        QVERIFY(openAfter);
        QCOMPARE(dlg.lastPrompt().caption, QStringLiteral("Ошибка"));

        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("printed.pdf"));
        int asked = 0;
        c.report.setPrintDialog([&](QPrinter* printer) {
            ++asked;
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(out);
            return true;
        });
        bool closed = false;
        c.print(PrintKind::Check, [&] {
            named<QPushButton>(&c.report, "cxButton1")->click();
            closed = !c.report.isVisible();
        });
        QV_VERIFY_DIALOGS(dlg);
        QCOMPARE(asked, 1);
        QVERIFY(closed);
        QVERIFY(pdfText(out).contains(QStringLiteral("Спасибо за покупку!")));

        // Cancelled dialog: nothing printed, the window stays.
        c.report.setPrintDialog([](QPrinter*) { return false; });
        bool stays = false;
        c.print(PrintKind::Check, [&] {
            named<QPushButton>(&c.report, "cxButton1")->click();
            stays = c.report.isVisible();
        });
        QV_VERIFY_DIALOGS(dlg);
        QVERIFY(stays);
    }

    // "Сохранить в PDF" through the save dialog; a folder that cannot be written says so and
    // leaves nothing.
    void savePdfFromPreview() {
        Counter c;
        ScriptedDialogs dlg;
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("накладная"));
        const QString bad = dir.filePath(QStringLiteral("нет/папки/файл.pdf"));
        dlg.expectSaveFile(target);
        dlg.expectSaveFile(bad);
        dlg.expectMessage(QMessageBox::Ok, QStringLiteral("Не удалось сохранить"));
        c.print(PrintKind::Sale, [&] {
            named<QPushButton>(&c.report, "cxButtonPdf")->click();
            named<QPushButton>(&c.report, "cxButtonPdf")->click();
        });
        QV_VERIFY_DIALOGS(dlg);
        QVERIFY(pdfText(target + QStringLiteral(".pdf")).contains(QStringLiteral("Шпаклевка")));
        QVERIFY(!QFile::exists(bad));
    }

    // The cash handed over at the checkout and the change print under the receipt's total; a
    // receipt without it, an amount that no longer covers the total, and an invoice show
    // neither.
    void cashAndChange_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("received"); // -1: none given
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("receipt, 1000 for 765")
            << int(PrintKind::Check) << 1000.0
            << QStringList{QStringLiteral("Получено 1 000,00 ₽"),
                           QStringLiteral("Сдача 235,00 ₽")};
        QTest::newRow("receipt, exact")
            << int(PrintKind::Check) << 765.0
            << QStringList{QStringLiteral("Получено 765,00 ₽"),
                           QStringLiteral("Сдача 0,00 ₽")};
        QTest::newRow("receipt, none") << int(PrintKind::Check) << -1.0 << QStringList{};
        QTest::newRow("receipt, less than the total")
            << int(PrintKind::Check) << 700.0 << QStringList{};
        QTest::newRow("invoice") << int(PrintKind::Sale) << 1000.0 << QStringList{};
    }
    void cashAndChange() {
        QFETCH(int, kind);
        QFETCH(double, received);
        QFETCH(QStringList, shown);
        Counter c;
        ScriptedDialogs dlg;
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("check.pdf"));
        bool saved = false;
        c.print(
            PrintKind(kind), [&] { saved = c.report.savePdf(pdf); },
            received < 0 ? std::nullopt : std::optional<double>(received));
        QV_VERIFY_DIALOGS(dlg);
        QVERIFY(saved);
        const QString text = pdfText(pdf);
        QVERIFY2(text.contains(QStringLiteral("Итого 765,00")), qPrintable(text));
        for (const QString& s : shown)
            QVERIFY2(text.contains(s), qPrintable(s + QStringLiteral(" not in:\n") + text));
        if (shown.isEmpty()) {
            QVERIFY2(!text.contains(QStringLiteral("Получено")), qPrintable(text));
            QVERIFY2(!text.contains(QStringLiteral("Сдача")), qPrintable(text));
        }
    }

    // A sale without a delivery address prints no address line, in either document.
    void noAddress_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("invoice") << int(PrintKind::Sale);
        QTest::newRow("receipt") << int(PrintKind::Check);
    }
    void noAddress() {
        QFETCH(int, kind);
        Counter c;
        ScriptedDialogs dlg;
        c.shop.db().exec(QStringLiteral("UPDATE _sales SET _ADDRESS = '' WHERE _ID = :s"),
                         {{"s", c.sale}});
        QString text;
        c.print(PrintKind(kind), [&] { text = allTexts(c.report.pages()); });
        QV_VERIFY_DIALOGS(dlg);
        QVERIFY2(!text.contains(QStringLiteral("Адрес")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("Краска белая")));
    }

    // The preview paints the same pages: one preview page per laid-out page.
    void previewShowsPages() {
        Counter c;
        ScriptedDialogs dlg;
        int previewPages = 0, laidOut = 0;
        QString caption;
        c.print(PrintKind::Sale, [&] {
            previewPages = named<QPrintPreviewWidget>(&c.report, "frxPreview1")->pageCount();
            laidOut = int(c.report.pages().size());
            caption = c.report.windowTitle();
        });
        QV_VERIFY_DIALOGS(dlg);
        QCOMPARE(caption, QStringLiteral("Предварительный просмотр"));
        QVERIFY(laidOut >= 1);
        QCOMPARE(previewPages, laidOut);
    }

    // The editors' print buttons: disabled until the report window is installed, then each
    // opens it on the edit buffer with its kind; "Excel" hands the sale-document title over.
    void editorButtons() {
        Counter c;
        ScriptedDialogs dlg;
        for (PrintKind k :
             {PrintKind::Sale, PrintKind::Check, PrintKind::SaleClient, PrintKind::CheckClient}) {
            QPushButton* b = named<QPushButton>(&c.editor, print_kinds::buttonName(k));
            QCOMPARE(b->objectName(), print_kinds::buttonName(k));
            QCOMPARE(b->text(), print_kinds::caption(k));
            QVERIFY(!b->isEnabled());
        }
        c.editor.setPrintSale(
            [&c](Dataset* lines, PrintKind kind) { c.report.PrintSale(lines, kind); });
        c.editor.ShowForSale(c.sale);
        QString excelTitle;
        bool excelClient = false;
        c.report.setExportToExcel([&](Dataset*, const QString&, const QString& title, bool client) {
            excelTitle = title;
            excelClient = client;
        });
        QTimer::singleShot(0, &c.report, [&] {
            named<QPushButton>(&c.report, "cxButton3")->click();
            c.report.reject();
        });
        QPushButton* b =
            named<QPushButton>(&c.editor, print_kinds::buttonName(PrintKind::CheckClient));
        QVERIFY(b->isEnabled());
        b->click();
        QV_VERIFY_DIALOGS(dlg);
        QCOMPARE(c.report.kind(), PrintKind::CheckClient);
        QVERIFY(excelClient);
        QVERIFY2(excelTitle.startsWith(QStringLiteral("Товарный чек № %1 от ").arg(c.sale)),
                 qPrintable(excelTitle));
        QCOMPARE(c.sql().Q_Edit_Order->param(QStringLiteral("_print")).toInt(), 1);

        // Called with the pressed button, whose name gives the kind; another name is refused.
        QTimer::singleShot(0, &c.report, [&] { c.report.reject(); });
        c.report.PrintSale(c.sql().Q_Edit_Order,
                           named<QPushButton>(&c.editor, print_kinds::buttonName(PrintKind::Sale)));
        QCOMPARE(c.report.kind(), PrintKind::Sale);
        QCOMPARE(c.sql().Q_Edit_Order->param(QStringLiteral("_print")).toInt(), 0);
        QObject other;
        other.setObjectName(QStringLiteral("cxButton9"));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 c.report.PrintSale(c.sql().Q_Edit_Order, &other));
    }

    // A real print queue when the machine has one: the receipt and the invoice are taken by
    // the queue and the window closes. A PDF queue of cups-pdf (its files in its "Out"
    // folder) is read back: the receipt on its 88.5 mm paper with its text and QR code, the
    // invoice on A4. Where the queue is required, its absence fails.
    void realQueue() {
        const QStringList queues = QPrinterInfo::availablePrinterNames();
        if (queueRequired() && !queues.contains(QStringLiteral("PDF")))
            QFAIL("QV_REQUIRE_PRINT_QUEUE is set but there is no print queue \"PDF\" "
                  "(scripts/pdf-printer.sh makes it)");
        if (queues.isEmpty())
            QSKIP("no print queue on this machine");
        const QString queue =
            queues.contains(QStringLiteral("PDF")) ? QStringLiteral("PDF") : queues.first();
        QDir out(cupsPdfFolder());
        const QStringList before = out.entryList({QStringLiteral("*.pdf")}, QDir::Files);
        Counter c;
        ScriptedDialogs dlg;
        c.setSettings(QStringLiteral("_Print_Sale = '%1', _Print_Check = '%1'").arg(queue));
        for (PrintKind kind : {PrintKind::Check, PrintKind::Sale}) {
            bool closed = false;
            c.print(kind, [&] {
                named<QPushButton>(&c.report, "cxButton1")->click();
                closed = !c.report.isVisible();
            });
            QV_VERIFY_DIALOGS(dlg);
            QVERIFY(closed);
        }
        if (!runTool(QStringLiteral("lpstat"), {QStringLiteral("-v"), queue})
                 .contains(QStringLiteral("cups-pdf:"))) {
            if (queueRequired())
                QFAIL("the queue \"PDF\" does not print through cups-pdf");
            return; // another kind of printer: what it printed cannot be read back here
        }
        QStringList fresh;
        for (int i = 0; i < 300 && fresh.size() < 2; ++i) {
            QTest::qWait(100);
            fresh.clear();
            for (const QString& f : out.entryList({QStringLiteral("*.pdf")}, QDir::Files))
                if (!before.contains(f))
                    fresh << out.filePath(f);
        }
        QCOMPARE(fresh.size(), 2);
        // A file is complete once the queue has let it go: it then reads as a PDF.
        for (const QString& f : fresh)
            for (int i = 0; i < 300 && pdfInfo(f).pages == 0; ++i)
                QTest::qWait(100);
        QTemporaryDir dir;
        bool receipt = false, invoice = false;
        for (const QString& f : fresh) {
            const PdfInfo info = pdfInfo(f);
            const QString text = pdfText(f);
            QVERIFY2(text.contains(QStringLiteral("Товарный чек № %1").arg(c.sale)),
                     qPrintable(text));
            QVERIFY(text.contains(QStringLiteral("Спасибо за покупку!")));
            if (info.widthPt < 300) {
                receipt = true;
                QVERIFY2(qAbs(info.widthPt - 251) < 1.5, qPrintable(QString::number(info.widthPt)));
                QCOMPARE(qrCodesOf(f, dir.path()),
                         QStringList{QStringLiteral("QR-Code:Спасибо за покупку!")});
            } else {
                invoice = true;
                QVERIFY(qAbs(info.widthPt - 595) < 1.5 && qAbs(info.heightPt - 842) < 1.5);
            }
            QFile::remove(f);
        }
        QVERIFY(receipt && invoice);

        // A stopped queue and one that refuses jobs: the error names the printer, the
        // preview stays open.
        struct Step {
            const char* stop;
            const char* resume;
            const char* says;
        };
        for (const Step& step : {Step{"cupsdisable", "cupsenable", "остановлен"},
                                 Step{"cupsreject", "cupsaccept", "Не удалось напечатать"}}) {
            int code = 0;
            runTool(QString::fromLatin1(step.stop), {queue}, &code);
            if (code != 0) {
                if (queueRequired())
                    QFAIL("the queue cannot be stopped by this user");
                QSKIP("the queue cannot be stopped by this user");
            }
            dlg.expectMessage(QMessageBox::Ok, QString::fromUtf8(step.says));
            bool open = false;
            c.print(PrintKind::Sale, [&] {
                named<QPushButton>(&c.report, "cxButton1")->click();
                open = c.report.isVisible();
            });
            runTool(QString::fromLatin1(step.resume), {queue});
            QV_VERIFY_DIALOGS(dlg);
            QVERIFY(open);
            QVERIFY(dlg.lastPrompt().text.contains(queue));
        }
    }
};

QTEST_MAIN(TestReport)
#include "tst_report.moc"
