// The workbook import window on workbooks written here (.xlsx) and the .xls fixture: sheets
// become categories, rows materials, and a workbook that cannot be read changes nothing.

#include "app/AppHost.h"
#include "app/CatalogBrowser.h"
#include "app/Composition.h"
#include "app/MainRibbon.h"
#include "app/TFormMain.h"
#include "data/AppPaths.h"
#include "data/Photos.h"
#include "data/Schema.h"
#include "data/TSQL.h"
#include "db/DbConnection.h"
#include "exchange/JsonExchange.h"
#include "exchange/TFormImport.h"
#include "exchange/core/PhotoFiles.h"
#include "exchange/core/Workbook.h"
#include "support/Files.h"
#include "support/ScriptedDialogs.h"
#include "support/ShopFixture.h"
#include "support/TestShops.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <clocale>
#include <xlsxwriter.h>
#include <zip.h>

namespace {

// Draws a 20×10 single-colour picture and returns it encoded as PNG. The seed picks the red and
// green parts, so seed 1 gives (71, 13, 200) and seed 2 gives (142, 26, 200). Different seeds
// therefore give different bytes, and a test can tell which photo reached the database.
QByteArray png(int seed) {
    QImage image(20, 10, QImage::Format_RGB32);
    image.fill(QColor::fromRgb((seed * 71) & 255, (seed * 13) & 255, 200));
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    image.save(&b, "png");
    return bytes;
}

// A cell of a test workbook: a number, or a text (a QString).
using Cell = QVariant;
// One sheet to write. The outer list holds rows and the inner one cells, both starting at row 1
// and column A. An empty inner list leaves its row blank, and an invalid Cell leaves a gap, so
// columns to the right of it keep their places.
struct SheetSpec {
    QString name;
    QList<QList<Cell>> rows; // from row 1
};

// The writer prints numbers through the C library, which follows LC_NUMERIC: under the shop's
// locale it would write "12,5", which no workbook holds.
struct CNumbers {
    // Called with nullptr, setlocale only reports the current locale, in storage that a later call
    // may overwrite. The text is copied into a QByteArray here, before the constructor body
    // switches to "C", so that the destructor still has the real name to restore.
    QByteArray saved = std::setlocale(LC_NUMERIC, nullptr);
    CNumbers() { std::setlocale(LC_NUMERIC, "C"); }
    ~CNumbers() { std::setlocale(LC_NUMERIC, saved.constData()); }
};

// Writes the sheets in list order through libxlsxwriter, with the C number format held for the
// whole call. The QVERIFY and QCOMPARE checks in the helpers return from the helper alone: a
// failure is recorded, but the calling test goes on to its next line.
void writeXlsx(const QString& path, const QList<SheetSpec>& sheets) {
    const CNumbers numbers;
    lxw_workbook* wb = workbook_new(QFile::encodeName(path).constData());
    QVERIFY(wb);
    for (const SheetSpec& s : sheets) {
        lxw_worksheet* ws = workbook_add_worksheet(wb, s.name.toUtf8().constData());
        for (int r = 0; r < s.rows.size(); ++r) {
            for (int c = 0; c < s.rows[r].size(); ++c) {
                const Cell& v = s.rows[r][c];
                // An invalid variant stands for no cell at all. Writing it as a number would put 0
                // there, and the import would see a value where the test means a blank.
                if (!v.isValid())
                    continue;
                // Text and number cells are kept apart on purpose: the import tests hand over 15
                // as a number and " 16 " as text, and expect an article number from both.
                if (v.typeId() == QMetaType::QString)
                    worksheet_write_string(ws, lxw_row_t(r), lxw_col_t(c),
                                           v.toString().toUtf8().constData(), nullptr);
                else
                    worksheet_write_number(ws, lxw_row_t(r), lxw_col_t(c), v.toDouble(), nullptr);
            }
        }
    }
    // The workbook is assembled in a temporary form and the .xlsx is produced by this call, which
    // also frees wb and all it owns. Before it there is no finished file to import.
    QCOMPARE(workbook_close(wb), LXW_NO_ERROR);
}

// A zip of the given parts, for workbooks no spreadsheet program would write.
void writeZip(const QString& path, const QList<QPair<QString, QByteArray>>& parts) {
    // Packs the parts exactly as given, with no check that they form a valid workbook, which is
    // what the refusal tests rely on. An archive already at the path is emptied first.
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    QVERIFY(z);
    // zip_source_buffer is told not to take over the memory (last argument 0), and libzip reads it
    // only when the archive is closed. This list shares ownership of the bytes until then; growing
    // it moves the QByteArray handles but not the data they point to.
    QList<QByteArray> keep;
    for (const auto& p : parts) {
        keep << p.second;
        zip_source_t* src =
            zip_source_buffer(z, keep.last().constData(), zip_uint64_t(keep.last().size()), 0);
        // On success the archive takes over the source, so it must not be freed here.
        QVERIFY(zip_file_add(z, p.first.toUtf8().constData(), src, ZIP_FL_OVERWRITE) >= 0);
    }
    // Compression and writing happen in this call, so it has to come before keep goes out of
    // scope.
    QCOMPARE(zip_close(z), 0);
}

// The three parts needed to reach one sheet: the workbook lists sheet "S" under rId1, the
// relations map rId1 to worksheets/s.xml, and that part holds sheetXml unchanged. Callers depend
// on the order: workbookCaps edits element 0, and the "missing sheet part" case keeps the first
// two elements and so drops the sheet.
QList<QPair<QString, QByteArray>> minimalXlsx(const QByteArray& sheetXml) {
    return {{"xl/workbook.xml",
             "<?xml version=\"1.0\"?><workbook xmlns=\"http://schemas.openxmlformats.org/"
             "spreadsheetml/2006/main\" xmlns:r=\"http://schemas.openxmlformats.org/"
             "officeDocument/2006/relationships\"><sheets><sheet name=\"S\" sheetId=\"1\" "
             "r:id=\"rId1\"/></sheets></workbook>"},
            {"xl/_rels/workbook.xml.rels",
             "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/"
             "package/2006/relationships\"><Relationship Id=\"rId1\" Target=\"worksheets/"
             "s.xml\" Type=\"t\"/></Relationships>"},
            {"xl/worksheets/s.xml", sheetXml}};
}

// Date cells as a spreadsheet program writes them: serial day numbers under date formats (a
// custom one, a built-in one, one with a time), beside numbers under formats that show no date.
void writeDatesXlsx(const QString& path) {
    const CNumbers numbers;
    lxw_workbook* wb = workbook_new(QFile::encodeName(path).constData());
    QVERIFY(wb);
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Даты");
    // Makes a new format per call. The workbook owns it and frees it on closing, so the pointers
    // stay usable until the end of this function.
    const auto format = [&](const char* code) {
        lxw_format* f = workbook_add_format(wb);
        format_set_num_format(f, code);
        return f;
    };
    lxw_format* custom = format("dd/mm/yy");
    lxw_format* stamp = format("dd.mm.yyyy hh:mm");
    // The quoted word contains d, y and s, letters that mean day, year and second in a date
    // format. Inside quotes they are plain text, so 12.5 under this format has to stay a number.
    lxw_format* quoted = format("0.0 \"days\"");
    // The same trap in brackets: the d of [Red] belongs to a colour name and does not make the
    // format a date.
    lxw_format* colour = format("[Red]0.00");
    lxw_format* builtin = workbook_add_format(wb);
    // A built-in format is stored as a number without a format text, so the reader has to
    // recognise 14 as a date by its index.
    format_set_num_format_index(builtin, 14);
    worksheet_write_string(ws, 0, 0, "Поставки", nullptr);
    // Rows and columns count from 0 here, so row 2 is sheet row 3, where the materials start,
    // column 1 is B (the name) and column 7 is H (the description).
    worksheet_write_number(ws, 2, 0, 1, nullptr);
    worksheet_write_number(ws, 2, 1, 45359, custom);
    // The fraction is the time of day: 12.5 / 24 is 12:30, and day 45359 is 8 March 2024, so the
    // expected text is "08.03.2024 12:30:00".
    worksheet_write_number(ws, 2, 7, 45359 + 12.5 / 24, stamp);
    worksheet_write_number(ws, 3, 0, 2, nullptr);
    worksheet_write_number(ws, 3, 1, 45359, builtin);
    // The same number as the date above it, but without a format: it must come out as "45359",
    // which shows that the format and not the size of the number decides.
    worksheet_write_number(ws, 3, 7, 45359, nullptr);
    worksheet_write_number(ws, 4, 0, 3, nullptr);
    worksheet_write_number(ws, 4, 1, 12.5, quoted);
    worksheet_write_number(ws, 4, 7, 12.5, colour);
    worksheet_write_number(ws, 5, 0, 4, nullptr);
    // The library turns this into serial day 36525. Column H of the row is left unwritten, hence
    // the empty last field in "4|31.12.1999|".
    lxw_datetime d{1999, 12, 31, 0, 0, 0};
    worksheet_write_datetime(ws, 5, 1, &d, custom);
    QCOMPARE(workbook_close(wb), LXW_NO_ERROR);
}

// A fixed fragment of the confirmation question. The full text also carries the file name and the
// counts, which askedBeforeClearing checks separately.
const char* kReplaceQuestion = "заменит весь каталог";

// The one copy in the backup folder (empty when there is none or more than one).
QString onlyCopy() {
    // Hidden files are listed too, so a leftover hidden file beside the copy makes the count 2 and
    // the result empty. The name is appended directly because backupDir() ends with a separator.
    const QStringList names = QDir(AppPaths::backupDir()).entryList(QDir::Files | QDir::Hidden);
    return names.size() == 1 ? AppPaths::backupDir() + names.first() : QString();
}

// The shop before each import: one category, one material with id 77, and order number 4 with one
// line for that material. One of each is what the question's "1, 1, 1" counts refer to, and the
// names differ from those in the new workbooks, so a leftover row shows up in a comparison.
test_shop::ShopRows oldShop() {
    using namespace test_shop;
    ShopRows rows;
    rows.category(Category(30, QStringLiteral("Прежний раздел")))
        .material(
            Material(77).in(30).art(5).name(QStringLiteral("Прежний товар")).stock(3).active(true))
        .add(Row(QStringLiteral("_ORDER_NUMS"))
                 .set(QStringLiteral("_id"), 4)
                 .set(QStringLiteral("_DATE"), QStringLiteral("2026-01-01")))
        .add(OrderLine(4, 77, QStringLiteral("Прежний товар"), 1, 10));
    return rows;
}
const test_shop::ShopRows kOldShop = oldShop();

// A shop database with an import window on it, used by most tests here. The members' order
// matters: form is built from the fixture's TSQL, so fixture has to be declared first, and it is
// destroyed last. The hooks capture this, so a Shop must stay where it was created and not be
// copied.
struct Shop {
    ShopFixture fixture{kOldShop};
    TFormImport form{sql()};
    int photoHidden = 0;
    int photoShown = 0;
    int newOrders = 0;

    Shop() {
        // The window is already constructed at this point; the connection is opened only now.
        // Without a shop no later check would mean anything, so the whole run ends.
        if (!fixture.connect())
            qFatal("no shop");
        // Makes the order from oldShop the current one. Afterwards 4 means the import left the
        // orders alone and 0 means it cleared them.
        sql().CurrentTempId = 4;
        form.setMainWindowHooks([this](bool v) { ++(v ? photoShown : photoHidden); },
                                [this] { ++newOrders; });
    }
    TSQL& sql() const { return fixture.sql(); }
    DbConnection& c() const { return *sql().SQL_Connection; }
    // name|parent|active of every category, in id order.
    QStringList categories() const {
        QStringList out;
        QSqlQuery q = c().exec(
            QStringLiteral("SELECT _NAME, _ID_PARENT, _ACTIVE FROM _CATALOG ORDER BY _ID"));
        while (q.next())
            out << QStringLiteral("%1|%2|%3")
                       .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString());
        return out;
    }
    // art|category name|name|unit|count|rozn|V|H|description|image name|photo bytes size
    QStringList materials() const {
        // The two outer joins keep a material whose unit or category is missing. COALESCE writes
        // the word NULL for a missing unit, image name or image, so "no value" differs from an
        // empty text such as a blank description. The twelfth and last field is the active flag.
        QStringList out;
        QSqlQuery q = c().exec(QStringLiteral(
            "SELECT m._ART, c._NAME, m._NAME, COALESCE(d._DIMENSION, 'NULL'), m._COUNT,"
            " m._PRICE_ROZN, m._PRICE_OPT_V, m._PRICE_OPT_H, m._DESCRIPTION,"
            " COALESCE(m._IMAGE_NAME, 'NULL'), COALESCE(length(m._IMAGE), 'NULL'), m._ACTIVE"
            " FROM _MATERIALS m LEFT JOIN _CATALOG c ON c._ID = m._ID_PARENT"
            " LEFT JOIN _DIMENSIONS d ON d._ID = m._ID_DIMENSION ORDER BY m._ID"));
        while (q.next()) {
            QStringList row;
            for (int i = 0; i < 12; ++i)
                row << q.value(i).toString();
            out << row.join(QLatin1Char('|'));
        }
        return out;
    }
    QStringList journal() const {
        return form.Memo1->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // The journal's texts without their time stamps (every line must have one).
    QStringList entries() const {
        // Day and month need two digits and the hour may have one, so "08.03.2024 9:05:00 - Очищаю
        // БД..." matches and leaves "Очищаю БД...".
        static const QRegularExpression stamp(
            QStringLiteral("^\\d{2}\\.\\d{2}\\.\\d{4} \\d{1,2}:\\d{2}:\\d{2} - "));
        QStringList out;
        for (const QString& line : journal()) {
            const QRegularExpressionMatch m = stamp.match(line);
            // The offending line is returned alone instead of being skipped, so the caller's
            // comparison fails and prints it.
            if (!m.hasMatch())
                return {QStringLiteral("line without time stamp: ") + line};
            out << line.mid(m.capturedLength());
        }
        return out;
    }
};

} // namespace

// Nearly every import test follows one path: write or copy a workbook into a temporary folder,
// create a Shop, set FileName, script the answers to the dialogs, call RunImport, then compare the
// database, journal and hook counters. The remaining tests call the Workbook and PhotoFiles
// readers directly or go through real windows. Slots ending in _data supply the rows for the slot
// of the same name.
class TestImport : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before the other slots. The expected texts depend on the locale it sets:
    // decimal commas as in "12,5" and dates as in "08.03.2024".
    void initTestCase() { useShopLocale(); }

    void xlsxWorkbook() {
        QTemporaryDir dir;
        const QString book = dir.filePath(QStringLiteral("Каталог.xlsx"));
        const QByteArray photo = png(1);
        // PNG bytes under a .jpg name: the photo is expected to load, so the content counts and
        // not the extension.
        writeFile(dir.filePath(QStringLiteral("15.jpg")), photo);
        writeFile(dir.filePath(QStringLiteral("broken.jpg")), "not a picture");
        const Cell none;
        writeXlsx(book, {{QStringLiteral("Лист1"),
                          {{QStringLiteral(" Краски ")},
                           {QStringLiteral("Артикул"), QStringLiteral("Наименование")},
                           {15, QStringLiteral(" Эмаль белая "), QStringLiteral("Шт"), 10, 120, 100,
                            90, QStringLiteral("глянцевая"), QStringLiteral("15")},
                           {QStringLiteral("12a"), QStringLiteral("пропуск"), QStringLiteral("шт")},
                           {QStringLiteral(" 16 "), QStringLiteral("Грунт"), QStringLiteral("М3х"),
                            QStringLiteral("1 200"), QStringLiteral("12,5"), 12.5, 7, none,
                            QStringLiteral("nophoto")},
                           {},
                           {17, QStringLiteral("Лист"), QStringLiteral("лист"), 5, 1, 2, 3, none,
                            QStringLiteral("../15")},
                           {18, QStringLiteral("Битое фото"), QStringLiteral(" л "), none, none,
                            none, none, none, QStringLiteral("broken")},
                           {1.5, QStringLiteral("дробный артикул")}}},
                         {QStringLiteral("Лист2"), {{QStringLiteral("Краски")}}}});
        Shop s;
        const qint64 oldMax = 77;
        s.form.FileName = book;
        ScriptedDialogs dlg;
        // The answer has to be scripted before RunImport, because the question comes up in the
        // middle of that call.
        dlg.expectMessage(QMessageBox::Yes, kReplaceQuestion);
        QVERIFY(s.form.RunImport());
        QV_VERIFY_DIALOGS(dlg);
        // The title is trimmed, and the second sheet's equal title makes a second category instead
        // of being merged with the first. Both hang under the root with id 1.
        QCOMPARE(s.categories(), (QStringList{"Каталог|-1|1", "Краски|1|1", "Краски|1|1"}));
        const QString photoName = Photos::imageName(photo);
        // Units are matched without regard to case, outer spaces or the closing dot: "Шт" gives
        // "шт." and " л " gives "л.". An unknown unit or an unusable photo does not cost the
        // material its row; the field is just NULL.
        QCOMPARE(s.materials(),
                 (QStringList{"15|Краски|Эмаль белая|шт.|10|120|100|90|глянцевая|" + photoName +
                                  "|" + QString::number(photo.size()) + "|1",
                              "16|Краски|Грунт|NULL|0|0|0|7||NULL|NULL|1",
                              "17|Краски|Лист|лист.|5|1|2|3||NULL|NULL|1",
                              "18|Краски|Битое фото|л.|0|0|0|0||NULL|NULL|1"}));
        // New ids continue above the highest old one, so the id of a removed material does not
        // come to mean a different one.
        QVERIFY(s.c().scalar(QStringLiteral("SELECT MIN(_ID) FROM _MATERIALS")).toLongLong() >
                oldMax);
        const QString folder = QFileInfo(book).absolutePath() + QLatin1Char('/');
        // The sequence is part of the check: the backup is reported before the clearing, and the
        // warnings follow in sheet order. Rows dropped for their article number leave no line in
        // the journal.
        QCOMPARE(s.entries(), (QStringList{
                                  "Открываю файл - " + book,
                                  "Резервная копия базы данных создана - " + onlyCopy(),
                                  "Очищаю БД...",
                                  "Импорт без API...",
                                  "Начинаю импорт данных...",
                                  "Единица измерения - М3х не найдена",
                                  "Фото не найдено - " + folder + "nophoto.jpg",
                                  "Фото не найдено - " + folder + "../15.jpg",
                                  "Фото не загружено - " + folder +
                                      "broken.jpg: Файл не является изображением или повреждён.",
                              }));
        // The bar's range matches the two sheets, not the four imported materials.
        QCOMPARE(s.form.cxProgressBar1->maximum(), 2);
        QCOMPARE(s.form.cxProgressBar1->value(), 2);
        QVERIFY(!s.form.cxButton1->isHidden());
        QCOMPARE(s.photoHidden, 1);
        QCOMPARE(s.photoShown, 1);
        // The request for a new order is made exactly once per successful import.
        QCOMPARE(s.newOrders, 1);
        // The old temporary orders went with the old catalog.
        QCOMPARE(s.c().scalar(QStringLiteral("SELECT COUNT(*) FROM _ORDER")).toInt(), 0);
        // It stays 0 here because the hook only counts; in ribbonButtons the connected main window
        // opens a real order, and the number goes above 4.
        QCOMPARE(s.sql().CurrentTempId, 0);
        // The imported rows must be reachable by search, also when the Cyrillic case differs:
        // "эмаль" has to find "Эмаль белая" and nothing else.
        s.sql().setSearchAll(true);
        s.sql().Quik_Fund(QStringLiteral("эмаль"));
        QCOMPARE(s.sql().Q_Materials->rowCount(), 1);
    }

    // The .xls fixture, and the same file under an .xlsx name: told apart by content.
    void xlsWorkbook_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("xls") << QStringLiteral("catalog.xls");
        QTest::newRow("xls named xlsx") << QStringLiteral("catalog.xlsx");
    }
    void xlsWorkbook() {
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QString book = dir.filePath(name);
        // Only the name changes between the two rows, the bytes are the same .xls. A reader that
        // chose its format by extension would fail on the second row.
        QVERIFY(QFile::copy(fixturePath(QStringLiteral("catalog.xls")), book));
        const QByteArray photo = png(2);
        writeFile(dir.filePath(QStringLiteral("501.jpg")), photo);
        Shop s;
        s.form.FileName = book;
        ScriptedDialogs dlg;
        dlg.expectMessage(QMessageBox::Yes, kReplaceQuestion);
        QVERIFY(s.form.RunImport());
        QV_VERIFY_DIALOGS(dlg);
        // A sheet with nothing but a title still becomes a category, as "Пустой раздел" shows.
        QCOMPARE(s.categories(),
                 (QStringList{"Каталог|-1|1", "Сухие смеси|1|1", "Пустой раздел|1|1"}));
        QCOMPARE(
            s.materials(),
            (QStringList{"501|Сухие смеси|Цемент М500|меш.|40|450|400|380|50 кг|" +
                             Photos::imageName(photo) + "|" + QString::number(photo.size()) + "|1",
                         "502|Сухие смеси|Шпаклёвка|кг.|0|0|0|7|ведро|NULL|NULL|1",
                         "503|Сухие смеси|Без единицы|NULL|3|30|20|10||NULL|NULL|1"}));
        QVERIFY(s.entries().contains("Единица измерения - кв.м не найдена"));
        // The photo 501.jpg lies in the workbook's own folder, but this cell points one level up,
        // so the file there must not be picked up for it.
        QVERIFY(s.entries().contains("Фото не найдено - " + dir.path() + "/../501.jpg"));
    }

    // A date cell reads as the date in the system's short format (with its time of day when
    // it has one), from .xlsx serial numbers under date formats and from .xls alike; numbers
    // under other formats stay numbers.
    void dateCells_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("expected"); // art|name (B)|description (H)
        QTest::newRow("xlsx") << QStringLiteral("dates.xlsx")
                              << QStringList{"1|08.03.2024|08.03.2024 12:30:00",
                                             "2|08.03.2024|45359", "3|12,5|12,5", "4|31.12.1999|"};
        // Midnight counts as no time of day, so "1999-12-31T00:00:00Z" reads as the bare date. A
        // date cell whose text cannot be parsed keeps that text.
        QTest::newRow("xlsx ISO cells")
            << QStringLiteral("iso.xlsx")
            << QStringList{"1|08.03.2024|08.03.2024 12:30:00", "2|31.12.1999|не дата"};
        QTest::newRow("xls") << QStringLiteral("dates.xls")
                             << QStringList{"1|08.03.2024|08.03.2024 12:30:00",
                                            "2|45359|31.12.1999"};
    }
    void dateCells() {
        QFETCH(QString, name);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        const QString book = dir.filePath(name);
        // Cells of type "d" hold the date as ISO text instead of a serial number, so this sheet is
        // written out by hand. It declares no XML namespace, and reading it must not depend on
        // one.
        if (name == QLatin1String("iso.xlsx"))
            writeZip(book,
                     minimalXlsx("<?xml version=\"1.0\"?><worksheet><sheetData><row r=\"1\"><c "
                                 "r=\"A1\" t=\"inlineStr\"><is><t>Поставки</t></is></c></row><row "
                                 "r=\"3\"><c r=\"A3\"><v>1</v></c><c r=\"B3\" t=\"d\"><v>2024-03-"
                                 "08</v></c><c r=\"H3\" t=\"d\"><v>2024-03-08T12:30:00.000</v></c>"
                                 "</row><row r=\"4\"><c r=\"A4\"><v>2</v></c><c r=\"B4\" "
                                 "t=\"d\"><v>1999-12-31T00:00:00Z</v></c><c r=\"H4\" t=\"d\"><v>"
                                 "не дата</v></c></row></sheetData></worksheet>"));
        else if (name.endsWith(QLatin1String(".xlsx")))
            writeDatesXlsx(book);
        else
            QVERIFY(QFile::copy(fixturePath(name), book));
        Shop s;
        s.form.FileName = book;
        ScriptedDialogs dlg;
        dlg.expectMessage(QMessageBox::Yes, kReplaceQuestion);
        QVERIFY(s.form.RunImport());
        QV_VERIFY_DIALOGS(dlg);
        QStringList rows;
        QSqlQuery q = s.c().exec(
            QStringLiteral("SELECT _ART, _NAME, _DESCRIPTION FROM _MATERIALS ORDER BY _ID"));
        while (q.next())
            rows << QStringLiteral("%1|%2|%3")
                        .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString());
        QCOMPARE(rows, expected);
        // The category takes its name from cell A1 and not from the sheet's tab, which is called
        // "Даты" in the written workbook and "S" in the ISO one.
        QCOMPARE(s.categories().last(), QStringLiteral("Поставки|1|1"));
    }

    // The reader of the old format on a workbook with what the catalog fixture lacks: numbers
    // of every record kind, date formats, a formula's cached number, a boolean, shared strings
    // that run across records, many rows, a second sheet.
    void xlsCells() {
        // read() returns the sheets in workbook order, and text(row, column) counts from 1 for
        // both, so text(1, 1) is cell A1.
        const QVector<Workbook::Sheet> sheets =
            Workbook::read(fixturePath(QStringLiteral("features.xls")));
        QCOMPARE(sheets.size(), 2);
        const Workbook::Sheet& s = sheets[0];
        QCOMPARE(s.name, QStringLiteral("Даты и формулы"));
        QCOMPARE(s.text(1, 1), QStringLiteral("Раздел"));
        QStringList numbers;
        for (int c = 1; c <= 7; ++c)
            numbers << s.text(3, c);
        // Whole numbers are written out without an exponent even at sixteen digits, and fractions
        // use the locale's comma.
        QCOMPARE(numbers, (QStringList{"1", "2", "3", "-7", "12,5", "1000000000000000", "0,01"}));
        // The parts that are shown follow the value: a whole day gives just the date, a day with a
        // fraction gives date and time, and a fraction without a day gives just the time.
        QCOMPARE(s.text(4, 1), QStringLiteral("01.03.2024"));
        QCOMPARE(s.text(4, 2), QStringLiteral("01.03.2024 12:30:05"));
        QCOMPARE(s.text(4, 3), QStringLiteral("07:05:09"));
        QCOMPARE(s.text(4, 4), QStringLiteral("45")); // a number format that is no date
        QCOMPARE(s.text(5, 1), QStringLiteral("3"));
        QCOMPARE(s.text(5, 2), QStringLiteral("1"));
        // The .xls format limits a record to 8224 bytes. 5000 Cyrillic letters take 10000 bytes
        // and 9000 Latin ones at least 9000, so both strings have to continue in a following
        // record. The short string after them checks that the reader is still at the right place.
        QCOMPARE(s.text(6, 1), QString(5000, QChar(0x0428)));
        QCOMPARE(s.text(6, 2), QString(9000, QLatin1Char('x')));
        QCOMPARE(s.text(6, 3), QStringLiteral("конец"));
        QCOMPARE(s.rowCount(), 306);
        QCOMPARE(s.text(306, 1), QStringLiteral("строка 299"));
        QCOMPARE(sheets[1].name, QStringLiteral("Второй"));
        QCOMPARE(sheets[1].text(1, 1), QStringLiteral("Второй лист"));
    }

    // Damaged copies of real workbooks (cut short, bits flipped, bytes overwritten) are read or
    // refused with the reader's message; under the address sanitizer any read outside the
    // file's bytes would end the test.
    void xlsDamagedNeverCrashes_data() {
        QTest::addColumn<QString>("fixture");
        QTest::newRow("catalog") << QStringLiteral("catalog.xls");
        QTest::newRow("features") << QStringLiteral("features.xls");
    }
    void xlsDamagedNeverCrashes() {
        QFETCH(QString, fixture);
        QFile f(fixturePath(fixture));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray original = f.readAll();
        // A fixed seed makes the 4000 damaged copies the same on every run, so a failure can be
        // repeated.
        QRandomGenerator rng(20240301);
        int refused = 0;
        for (int i = 0; i < 4000; ++i) {
            QByteArray b = original;
            // Mode 0 shortens the file, mode 1 flips 1 to 4 bits, mode 2 flips 1 to 64, and mode 3
            // overwrites 1 to 64 bytes with random values. Few changes tend to get past the first
            // checks and reach deeper code, many tend to fail early.
            const int mode = int(rng.bounded(4));
            if (mode == 0) {
                // bounded(n) yields 0 to n - 1, so the copy is at least one byte shorter and may
                // be empty.
                b.truncate(qsizetype(rng.bounded(int(b.size()))));
            } else {
                const int changes = 1 + int(rng.bounded(mode == 1 ? 4 : 64));
                for (int k = 0; k < changes; ++k) {
                    const qsizetype at = qsizetype(rng.bounded(int(b.size())));
                    b[at] =
                        mode == 3 ? char(rng.bounded(256)) : char(b[at] ^ (1 << rng.bounded(8)));
                }
            }
            // A copy that still reads is accepted, and its content is not checked. Just the
            // reader's own error type is caught: any other exception escapes and fails the test.
            try {
                Workbook::readXls(b, QStringLiteral("d.xls"));
            } catch (const Workbook::Error& e) {
                QVERIFY(!e.message().isEmpty());
                ++refused;
            }
        }
        // Guards the test itself: with no refusal at all, the damage would not have reached the
        // reader's checks.
        QVERIFY(refused > 0);
        try {
            // An .xls container starts with a 512-byte header, so 600 bytes keep the header and
            // lose nearly everything it refers to. This pins the exact message, with the name
            // passed as the second argument.
            Workbook::readXls(original.left(600), QStringLiteral("d.xls"));
            QFAIL("a cut workbook was read");
        } catch (const Workbook::Error& e) {
            QCOMPARE(
                e.message(),
                QStringLiteral("Файл \"d.xls\" повреждён или не является книгой Excel (.xls)."));
        }
    }

    // What is not a regular workbook file is refused by its real reason before anything is read
    // into memory; a pipe or a device never hangs the program.
    void outsideWorkbookRefused_data() { addHostileFileRows(); }
    void outsideWorkbookRefused() {
        QFETCH(QByteArray, kind);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString book = dir.filePath(QStringLiteral("книга.xls"));
        // The size is one byte above the reader's limit, the smallest file that has to be refused
        // for its size.
        QVERIFY(makeHostileFile(kind, book, Workbook::MaxFileBytes + 1));
        try {
            Workbook::read(book);
            QFAIL("the file was read");
        } catch (const Workbook::Error& e) {
            QVERIFY2(e.message().contains(reason), qPrintable(e.message()));
            // The message must name the file as well as the reason, since the user sees only this
            // text.
            QVERIFY2(e.message().contains(book), qPrintable(e.message()));
        }
    }

    // A photo beside a workbook that is a link is missing (links are never followed); one that
    // is a pipe, empty or huge is refused by its reason for the journal, without hanging.
    void outsidePhotoFiles_data() {
        // The two results are reported differently: Missing carries no reason, while Refused comes
        // with a text that explains what is wrong with the file.
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("reason");
        QTest::newRow("named pipe")
            << QByteArray("fifo") << int(PhotoFiles::Loaded::Refused)
            << QStringLiteral("это не обычный файл (канал, устройство или сокет)");
        QTest::newRow("link to /dev/zero")
            << QByteArray("zero") << int(PhotoFiles::Loaded::Missing) << QString();
        QTest::newRow("folder") << QByteArray("folder") << int(PhotoFiles::Loaded::Missing)
                                << QString();
        QTest::newRow("empty") << QByteArray("empty") << int(PhotoFiles::Loaded::Refused)
                               << QStringLiteral("файл пуст");
        QTest::newRow("oversize") << QByteArray("oversize") << int(PhotoFiles::Loaded::Refused)
                                  << QStringLiteral("файл слишком велик");
    }
    void outsidePhotoFiles() {
        QFETCH(QByteArray, kind);
        QFETCH(int, result);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QVERIFY(makeHostileFile(kind, dir.filePath(QStringLiteral("501.jpg")),
                                PhotoFiles::MaxFileBytes + 1));
        const PhotoFiles::Loaded photo = PhotoFiles::load(dir.path(), QStringLiteral("501.jpg"));
        QCOMPARE(int(photo.result), result);
        QCOMPARE(photo.error, reason);
        // Whatever the reason, no part of the file is handed on, so a caller cannot store half a
        // photo.
        QVERIFY(photo.bytes.isEmpty());
    }

    // Small files that would unfold into huge sheets: rows far down on many sheets, more
    // sheets than any catalog has.
    void workbookCaps_data() {
        QTest::addColumn<int>("sheets");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("reason");
        // 1048576 is the last row an .xlsx sheet can have, so each sheet is valid by itself; five
        // of them add up to 5242880 rows from five cells. The other row exceeds the number of
        // sheets by exactly one, with a single row each.
        QTest::newRow("far rows") << 5 << 1048576 << QStringLiteral("строк");
        QTest::newRow("many sheets") << Workbook::MaxSheets + 1 << 1 << QStringLiteral("листов");
    }
    void workbookCaps() {
        QFETCH(int, sheets);
        QFETCH(int, row);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString book = dir.filePath(QStringLiteral("wide.xlsx"));
        QList<QPair<QString, QByteArray>> parts =
            minimalXlsx("<worksheet><sheetData><row r=\"" + QByteArray::number(row) +
                        "\"><c r=\"A" + QByteArray::number(row) +
                        "\" t=\"inlineStr\"><is><t>x</t></is></c></row>"
                        "</sheetData></worksheet>");
        QByteArray list;
        // Every sheet entry refers to the same rId1, so one tiny part is read as many sheets and
        // the file itself stays small.
        for (int i = 0; i < sheets; ++i)
            list += "<sheet name=\"S" + QByteArray::number(i) + "\" r:id=\"rId1\"/>";
        // The searched text must match the entry in minimalXlsx letter for letter. If that entry
        // changes, nothing is replaced, the workbook keeps one sheet, and the test no longer
        // covers its case.
        parts[0].second.replace("<sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/>", list);
        writeZip(book, parts);
        try {
            Workbook::read(book);
            QFAIL("the workbook was read");
        } catch (const Workbook::Error& e) {
            QVERIFY2(e.message().contains(QStringLiteral("слишком большая")),
                     qPrintable(e.message()));
            QVERIFY2(e.message().contains(reason), qPrintable(e.message()));
        }
    }

    // A workbook that cannot be read, or is refused, changes nothing: the error box, the old
    // catalog and its orders, no new order.
    void unreadableWorkbookChangesNothing_data() {
        QTest::addColumn<QByteArray>("kind");
        QTest::newRow("not a workbook") << QByteArray("text");
        QTest::newRow("broken zip") << QByteArray("zip");
        QTest::newRow("document type declaration") << QByteArray("dtd");
        QTest::newRow("missing sheet part") << QByteArray("part");
        QTest::newRow("missing file") << QByteArray("missing");
        QTest::newRow("named pipe") << QByteArray("fifo");
        QTest::newRow("folder") << QByteArray("folder");
    }
    void unreadableWorkbookChangesNothing() {
        QFETCH(QByteArray, kind);
        QTemporaryDir dir;
        const QString book = dir.filePath(QStringLiteral("bad.xlsx"));
        // The kind "missing" matches none of the branches, so no file is created for it.
        if (kind == "text")
            writeFile(book, "Артикул;Наименование\n1;Цемент\n");
        else if (kind == "zip")
            writeFile(book, QByteArray("PK\x03\x04", 4) + QByteArray(200, 'x'));
        else if (kind == "dtd")
            writeZip(book, minimalXlsx("<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a "
                                       "\"aaaaaaaa\">]><worksheet><sheetData><row r=\"1\"><c "
                                       "r=\"A1\" t=\"inlineStr\"><is><t>&a;</t></is></c></row>"
                                       "</sheetData></worksheet>"));
        else if (kind == "part")
            writeZip(book, minimalXlsx({}).mid(0, 2));
        else if (kind == "fifo" || kind == "folder")
            QVERIFY(makeHostileFile(kind, book));
        Shop s;
        const QStringList before = s.materials();
        const QStringList categoriesBefore = s.categories();
        s.form.FileName = book;
        ScriptedDialogs dlg;
        // The error box is the one dialog expected. The workbook is read completely before the
        // question, so a bad file never leads to a request to replace the catalog.
        dlg.expectMessage(QMessageBox::Ok, "Ошибка с сообщением - ");
        QVERIFY(!s.form.RunImport());
        QV_VERIFY_DIALOGS(dlg);
        QCOMPARE(dlg.lastPrompt().caption, QStringLiteral("Ошибка импорта!"));
        QCOMPARE(dlg.lastPrompt().icon, Dialogs::Icon::Error);
        QVERIFY(dlg.lastPrompt().text.contains(QStringLiteral(". Класс ошибки - ")));
        // The reader's messages may end with a full stop, and the window adds ". Класс ошибки - "
        // after them. This checks that the two do not produce a doubled stop.
        QVERIFY2(!dlg.lastPrompt().text.contains(QStringLiteral(".. Класс")),
                 qPrintable(dlg.lastPrompt().text));
        // For an absent part the message ends with the part's name, so the user learns which piece
        // of the workbook is lacking.
        if (kind == "part")
            QVERIFY2(dlg.lastPrompt().text.contains(QStringLiteral("s.xml. Класс ошибки - ")),
                     qPrintable(dlg.lastPrompt().text));
        QCOMPARE(s.materials(), before);
        QCOMPARE(s.categories(), categoriesBefore);
        QCOMPARE(s.c().scalar(QStringLiteral("SELECT COUNT(*) FROM _ORDER")).toInt(), 1);
        QCOMPARE(s.sql().CurrentTempId, 4);
        QCOMPARE(s.newOrders, 0);
        // The photo has to come back after a failure too, and the button below has to appear, or
        // the window could not be closed.
        QCOMPARE(s.photoShown, 1);
        QVERIFY(!s.form.cxButton1->isHidden());
    }

    // The old catalog goes only after a question naming what goes (materials, categories, the
    // open orders) and what the workbook brings, and after a copy of the whole database was
    // written: "Нет" changes nothing and writes nothing; a copy that cannot be written stops the
    // import before anything is emptied.
    void askedBeforeClearing_data() {
        QTest::addColumn<QString>("answer"); // "no", "yes", "no copy"
        QTest::newRow("no") << QStringLiteral("no");
        QTest::newRow("yes") << QStringLiteral("yes");
        QTest::newRow("copy cannot be written") << QStringLiteral("no copy");
    }
    void askedBeforeClearing() {
        QFETCH(QString, answer);
        QTemporaryDir dir;
        const QString book = dir.filePath(QStringLiteral("Новый.xlsx"));
        // Sheet A brings two materials, as the row with article "x" is skipped, and sheet B is a
        // category without any. This gives the "2, 2" that the question must announce before
        // anything is imported.
        writeXlsx(book,
                  {{QStringLiteral("A"),
                    {{QStringLiteral("Раздел")}, {}, {1, "Один"}, {"x", "пропуск"}, {2, "Два"}}},
                   {QStringLiteral("B"), {{QStringLiteral("Пустой")}}}});
        Shop s;
        const QStringList before = s.materials();
        const QStringList categoriesBefore = s.categories();
        // Dropping the trailing separator gives the folder's own path. With a plain file sitting
        // there the folder cannot be created, so the backup fails after the user has already
        // agreed.
        if (answer == QLatin1String("no copy"))
            writeFile(AppPaths::backupDir().chopped(1), "a file where the folder should be");
        s.form.FileName = book;
        ScriptedDialogs dlg;
        // In the "no copy" case the user agrees too, and the failure then shows as a second box.
        dlg.expectMessage(answer == QLatin1String("no") ? QMessageBox::No : QMessageBox::Yes,
                          kReplaceQuestion);
        if (answer == QLatin1String("no copy"))
            dlg.expectMessage(QMessageBox::Ok, "Не удалось создать папку резервных копий");
        QCOMPARE(s.form.RunImport(), answer == QLatin1String("yes"));
        QV_VERIFY_DIALOGS(dlg);
        // The question is the first prompt in all three cases, so its text can be checked before
        // they part ways.
        const ScriptedDialogs::Prompt& question = dlg.prompts().first();
        QCOMPARE(question.caption, QStringLiteral("Подтверждение"));
        QCOMPARE(question.buttons, QMessageBox::Yes | QMessageBox::No);
        QVERIFY2(question.text.contains(QStringLiteral("\"Новый.xlsx\"")),
                 qPrintable(question.text));
        QVERIFY2(question.text.contains(QStringLiteral("Будут удалены: материалов — 1, категорий — "
                                                       "1, текущих заказов — 1.")),
                 qPrintable(question.text));
        // Skipped rows are left out of the count: the question promises what the import will
        // really add.
        QVERIFY2(question.text.contains(QStringLiteral("В файле: категорий — 2, материалов — 2.")),
                 qPrintable(question.text));
        QVERIFY(!s.form.cxButton1->isHidden());
        QCOMPARE(s.photoShown, 1);
        // A refusal and a failed copy must leave the same result: catalog, order and current order
        // number untouched, no clearing in the journal, and no file in the backup folder.
        if (answer != QLatin1String("yes")) {
            QCOMPARE(s.materials(), before);
            QCOMPARE(s.categories(), categoriesBefore);
            QCOMPARE(s.c().scalar(QStringLiteral("SELECT COUNT(*) FROM _ORDER")).toInt(), 1);
            QCOMPARE(s.sql().CurrentTempId, 4);
            QCOMPARE(s.newOrders, 0);
            QVERIFY(!s.entries().contains(QStringLiteral("Очищаю БД...")));
            QVERIFY(QDir(AppPaths::backupDir()).entryList(QDir::Files | QDir::Hidden).isEmpty());
            if (answer == QLatin1String("no"))
                QCOMPARE(s.entries().constLast(),
                         QStringLiteral("Загрузка отменена, каталог не изменён."));
            return;
        }
        QCOMPARE(s.materials().size(), 2);
        const QString copy = onlyCopy();
        QVERIFY(!copy.isEmpty());
        // Entry 0 is the opening of the file, so these two prove that the copy was finished before
        // the clearing began.
        QCOMPARE(s.entries().mid(1, 2),
                 (QStringList{"Резервная копия базы данных создана - " + copy, "Очищаю БД..."}));
        QString why;
        QVERIFY2(Schema::isShopDatabase(copy, &why), qPrintable(why));
        // The copy is the shop as it was: its catalog and its open order.
        DbConnection old;
        old.openFile(copy);
        // group_concat joins all names into one text, so equality also proves that the copy holds
        // just this one material and none of the new ones.
        QCOMPARE(
            old.scalar(QStringLiteral("SELECT group_concat(_NAME) FROM _MATERIALS")).toString(),
            QStringLiteral("Прежний товар"));
        QCOMPARE(
            old.scalar(QStringLiteral("SELECT COUNT(*) FROM _ORDER WHERE _TEMP_ID = 4")).toInt(),
            1);
    }

    // A part that unpacks beyond the cap is refused while it is being unpacked: what the archive
    // says about its size is not trusted.
    void unpackedSizeCapped() {
        QTemporaryDir dir;
        const QString book = dir.filePath(QStringLiteral("bomb.xlsx"));
        QByteArray sheet = "<?xml version=\"1.0\"?><worksheet><sheetData><row r=\"1\"><c r=\"A1\" "
                           "t=\"inlineStr\"><is><t>x</t></is></c></row></sheetData>";
        // Three megabytes of spaces between the last tags are valid XML, add no cells and compress
        // to almost nothing. The check on the file size below confirms that the archive is small
        // while the part is large.
        sheet += QByteArray(3 * 1024 * 1024, ' ') + "</worksheet>";
        writeZip(book, minimalXlsx(sheet));
        QVERIFY(QFileInfo(book).size() < 100 * 1024);
        QCOMPARE(Workbook::readXlsx(book).size(), 1); // within the program's own cap
        try {
            // The second argument lowers the cap to 1 MiB for this call. The same file was read a
            // moment ago under the default cap, so the size is the one thing that can cause the
            // refusal.
            Workbook::readXlsx(book, 1024 * 1024);
            QFAIL("a part beyond the cap was read");
        } catch (const Workbook::Error& e) {
            QVERIFY2(e.message().contains(QStringLiteral("слишком велика")),
                     qPrintable(e.message()));
        }
    }

    // The ribbon of the main window: its three exchange buttons work; "Загрузить" asks for a
    // workbook and shows the import on it; afterwards the main window has a fresh order tab and
    // its photo back.
    void ribbonButtons() {
        QTemporaryDir dir;
        const QString book = dir.filePath(QStringLiteral("r.xlsx"));
        writeXlsx(book, {{QStringLiteral("A"), {{QStringLiteral("Раздел")}, {}, {3, "Товар"}}}});
        // Unlike Shop, this runs on the application's own AppHost, because the real main window
        // and the ribbon take part.
        ShopFixture fixture(kOldShop, &AppHost::instance());
        QVERIFY(fixture.connect());
        ScriptedDialogs dlg;
        TFormMain main(fixture.sql());
        Composition::Windows windows;
        windows.FormMain = &main;
        AppHost::instance().setWindows(&windows);
        main.show();
        TFormImport form(fixture.sql());
        JsonExchange json(fixture.sql(), main);
        // Connects the ribbon's buttons and the import window to the main window. The counters of
        // Shop are not used here: the order and the photo below are the real ones.
        Composition::connectImportExchange(main, form, json);
        MainRibbon& ribbon = *main.Ribbon1;
        QVERIFY(ribbon.btnLoadWorkbook->isEnabled());
        QVERIFY(ribbon.btnExportData->isEnabled());
        QVERIFY(ribbon.btnImportData->isEnabled());
        // Remembered instead of assumed to be true, so that the check at the end compares with the
        // state before the import.
        const bool photoShown = !main.Catalog()->Image1()->isHidden();

        // Empty paths mean that the user cancelled the file dialog. The answers are given in the
        // order of the three clicks below, which must leave the shop unchanged for the second
        // half.
        dlg.expectOpenFile(QString()).expectOpenFile(QString()).expectSaveFile(QString());
        ribbon.btnLoadWorkbook->click();
        ribbon.btnImportData->click();
        ribbon.btnExportData->click();
        QCOMPARE(dlg.prompts()[0].filter, QStringLiteral("Файлы Excel|*.xls;*.xlsx"));
        QCOMPARE(dlg.prompts()[1].caption, QStringLiteral("Импорт данных..."));
        QCOMPARE(dlg.prompts()[1].filter, QStringLiteral("Файлы экспорта|*.jsn"));
        QV_VERIFY_DIALOGS(dlg);

        // The later click on "Загрузить" does not return until the import window is closed, so the
        // OK button has to be pressed from inside that window's event loop. The timer polls every
        // 10 ms until the window is visible, idle and showing its button.
        auto* t = new QTimer(&form);
        t->setInterval(10);
        QObject::connect(t, &QTimer::timeout, [&] {
            if (!form.isVisible() || form.running() || form.cxButton1->isHidden())
                return;
            t->stop();
            form.cxButton1->click();
        });
        t->start();
        dlg.expectOpenFile(book).expectMessage(QMessageBox::Yes, kReplaceQuestion);
        ribbon.btnLoadWorkbook->click();
        QV_VERIFY_DIALOGS(dlg);
        QCOMPARE(form.FileName, book);
        QCOMPARE(fixture.sql()
                     .SQL_Connection->scalar(QStringLiteral("SELECT _NAME FROM _MATERIALS"))
                     .toString(),
                 QStringLiteral("Товар"));
        // The old numbering continues after 4, and the single row left in _ORDER_NUMS is the new
        // order, since number 4 went with the old catalog.
        QVERIFY(fixture.sql().CurrentTempId > 4);
        QCOMPARE(fixture.sql()
                     .SQL_Connection->scalar(QStringLiteral("SELECT COUNT(*) FROM _ORDER_NUMS"))
                     .toInt(),
                 1);
        QCOMPARE(main.Catalog()->Image1()->isHidden(), !photoShown);
        main.hide();
        // windows and main are locals, while AppHost outlives them, so its pointer has to be
        // cleared before this function ends.
        AppHost::instance().setWindows(nullptr);
    }

    // Shown as the ribbon shows it: the import runs once per opening, OK is the only way out.
    void runsOncePerOpening() {
        QTemporaryDir dir;
        const QString book = dir.filePath(QStringLiteral("k.xlsx"));
        writeXlsx(book, {{QStringLiteral("A"), {{QStringLiteral("Раздел")}, {}, {1, "Товар"}}}});
        Shop s;
        s.form.FileName = book;
        ScriptedDialogs dlg;
        for (int opening = 1; opening <= 2; ++opening) {
            // Each opening asks again, as the second one replaces the catalog that the first one
            // brought.
            dlg.expectMessage(QMessageBox::Yes, kReplaceQuestion);
            auto* t = new QTimer(&s.form);
            t->setInterval(10);
            int ticks = 0;
            QObject::connect(t, &QTimer::timeout, [&] {
                if (!s.form.isVisible() || s.form.running() || s.form.cxButton1->isHidden())
                    return;
                // The window is up and done: other activations and Escape change nothing.
                if (++ticks == 1) {
                    s.form.activateWindow();
                    QTest::keyClick(&s.form, Qt::Key_Escape);
                    return;
                }
                t->stop();
                s.form.cxButton1->click();
            });
            t->start();
            // Had Escape closed the window, the result would be Rejected. Accepted shows that the
            // button ended it.
            QCOMPARE(Dialogs::instance().execWindow(&s.form), int(QDialog::Accepted));
            // The lambda refers to t and ticks, which belong to this pass of the loop, so the
            // timer must be gone before the next pass begins.
            delete t;
            // The count is 1 after the second opening as well, so the journal starts afresh each
            // time the window is opened and holds a single import.
            QCOMPARE(s.entries().count(QStringLiteral("Очищаю БД...")), 1);
            QCOMPARE(s.newOrders, opening);
        }
        QV_VERIFY_DIALOGS(dlg);
        QCOMPARE(s.materials().size(), 1);
    }
};

// The class is declared in this .cpp, so its generated meta-object code has to be included below
// for the slots to be found and linked.
QTEST_MAIN(TestImport)
#include "tst_import.moc"
