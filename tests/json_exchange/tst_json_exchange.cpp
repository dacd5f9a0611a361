// The catalog written to a ".jsn" file with its photo folder and read back, through the main
// window's handlers, and what a hostile file may and may not do.

#include "data/AppPaths.h"
#include "data/Photos.h"
#include "data/Schema.h"
#include "data/TSQL.h"
#include "db/DbConnection.h"
#include "db/DbError.h"
#include "exchange/JsonExchange.h"
#include "exchange/core/CatalogJson.h"
#include "exchange/core/JsnFile.h"
#include "support/Files.h"
#include "support/ScriptedDialogs.h"
#include "support/ShopFixture.h"
#include "support/TestShops.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMainWindow>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>
#include <tuple>

namespace {

// The seed picks the fill colour, each channel wrapped into 0..255 by the mask: seed 1 gives (53,
// 97, 31), seed 5 gives (9, 229, 155). Equal arguments give equal pictures and the seeds used here
// give different ones, so tests can create a shared photo or two distinct ones at will. The width
// is a parameter so that a picture too wide for the shop can be made.
QByteArray png(int seed, int width = 24) {
    QImage image(width, 16, QImage::Format_RGB32);
    image.fill(QColor::fromRgb((seed * 53) & 255, (seed * 97) & 255, (seed * 31) & 255));
    QByteArray bytes;
    QBuffer b(&bytes);
    // QImage::save needs a device open for writing. QBuffer writes straight into the byte array,
    // so the bytes are complete once save returns.
    b.open(QIODevice::WriteOnly);
    image.save(&b, "png");
    return bytes;
}

// A shop whose catalog has gaps in its ids, a deactivated material and category, awkward
// texts, fractional numbers and photos (two materials sharing one). Written as statements: the
// stored shapes themselves (an article beyond a double's precision, NULL columns, quotes and
// backslashes) are what the exchange is tested on.
test_shop::ShopRows sourceCatalog() {
    // Ids to keep in mind when reading the tests: categories 2, 5 (inactive) and 7 (under 2),
    // materials 3, 4 (inactive), 9 and 10. The root category 1 is not inserted here; it is already
    // in the shop. No photos are set either, so tests add them with setPhoto or their own UPDATE.
    test_shop::ShopRows rows;
    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold: passed through a
    // double it would come back ending in 992. Material 9 also carries the NULL description and
    // NULL dimension, a negative fractional count and a character outside the 16-bit range.
    for (const char* statement :
         {"INSERT INTO _CATALOG (_ID, _NAME, _ID_PARENT, _ACTIVE) VALUES"
          " (2, 'Краски', 1, 1), (5, 'Старое \"разное\"', 1, 0), (7, 'Эмали', 2, 1)",
          "INSERT INTO _MATERIALS (_ID, _ID_PARENT, _ART, _NAME, _DESCRIPTION, _ID_DIMENSION,"
          " _PRICE_OPT_H, _PRICE_OPT_V, _PRICE_ROZN, _COUNT, _ACTIVE) VALUES"
          " (3, 2, 1001, 'Краска \"Снежка\" \\ белая', 'Ёмкость 2,5 л\nвторая строка', 7,"
          " 100.5, 110.25, 123.75, 12.5, 1),"
          " (4, 7, 1002, 'Эмаль ПФ-115', '', 1, 90, 95, 99.9, 0, 0),"
          " (9, 7, 9007199254740993, 'Grund 😀', NULL, NULL, 1, 2, 3, -4.125, 1),"
          " (10, 5, 1004, 'Без фото', 'x', 3, 0, 0, 0, 1000000, 1)"})
        rows.statement(QString::fromUtf8(statement));
    return rows;
}

// A recorded sale of no client's and its lines, as the exchange finds them.
test_shop::Sale soldOn(int id, const char* day, int typePay, double remainder = 0) {
    return test_shop::Sale(id, 1, QString::fromLatin1(day), typePay).remainder(remainder);
}

struct Photo {
    int material;
    QByteArray bytes;
};

// One shop with its own database, a main window and the exchange under test. Members are destroyed
// in reverse order, so the window goes before the fixture whose connection the exchange works on;
// keep the fixture first.
struct Shop {
    ShopFixture fixture;
    QMainWindow main;
    JsonExchange* json = nullptr;

    explicit Shop(const test_shop::ShopRows& rows = {}) : fixture(rows) {
        // A QVERIFY here would only return from the constructor and let the calling test go on
        // without a connection, so a failed connection ends the whole run instead.
        if (!fixture.connect())
            qFatal("no shop");
        json = new JsonExchange(sql(), main);
        sql().setSearchAll(true);
    }
    TSQL& sql() const { return fixture.sql(); }
    DbConnection& c() const { return *sql().SQL_Connection; }
    // The name is derived from the bytes, so two materials given the same picture also get the
    // same image name and share one file in the export folder. Tests that need a name unrelated to
    // the content write the columns themselves.
    void setPhoto(int id, const QByteArray& bytes) {
        c().exec(
            QStringLiteral("UPDATE _MATERIALS SET _IMAGE = :i, _IMAGE_NAME = :n WHERE _ID = :id"),
            {{"i", bytes}, {"n", Photos::imageName(bytes)}, {"id", id}});
    }
    // Every material as text without its id, in id order: what an import must keep.
    QStringList materials() const {
        QStringList out;
        QSqlQuery q = c().exec(QStringLiteral(
            "SELECT _ID_PARENT, _ART, _NAME, _DESCRIPTION, _ID_DIMENSION, _PRICE_OPT_H,"
            " _PRICE_OPT_V, _PRICE_ROZN, _COUNT, _ACTIVE, _IMAGE_NAME, _IMAGE"
            " FROM _MATERIALS ORDER BY _ID"));
        while (q.next()) {
            QStringList row;
            // The first eleven columns go out as text, with NULL spelled out so that it differs
            // from an empty text. Positions matter to callers: 3 is the description, 9 the active
            // flag, 10 the image name. A material with article 12, dimension 3 and no photo reads
            // like "0|12|||3|7.25|0|12.5|0|1|NULL|".
            for (int i = 0; i < 11; ++i)
                row << (q.value(i).isNull() ? QStringLiteral("NULL") : q.value(i).toString());
            // The photo itself comes last, as hex, so a changed byte shows up in a plain text
            // comparison. A NULL photo and an empty one both give an empty field here; the image
            // name before it tells NULL apart.
            row << QString::fromLatin1(q.value(11).toByteArray().toHex().toUpper());
            out << row.join(QLatin1Char('|'));
        }
        return out;
    }
    // Unlike materials(), this keeps the id in the text, because categories must come back under
    // the ids that materials and child categories refer to. The root row is included.
    QStringList categories() const {
        QStringList out;
        QSqlQuery q = c().exec(
            QStringLiteral("SELECT _ID, _ID_PARENT, _NAME, _ACTIVE FROM _CATALOG ORDER BY _ID"));
        while (q.next())
            out << QStringLiteral("%1|%2|%3|%4")
                       .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                            q.value(3).toString());
        return out;
    }
    QList<qint64> materialIds() const {
        QList<qint64> ids;
        QSqlQuery q = c().exec(QStringLiteral("SELECT _ID FROM _MATERIALS ORDER BY _ID"));
        while (q.next())
            ids << q.value(0).toLongLong();
        return ids;
    }
};

// A bare photo name longer than the 55 characters its column holds.
const QString kLongName = QString(60, QLatin1Char('p')) + QStringLiteral(".jpg");

// Phrases looked for in the messages, not whole messages: the replace question, for one, also
// carries the file name and the counts, which importAsksAndKeepsAWayBack reads from the same text.
const char* kSuccessImport = "Импорт данных выполнен успешно!";
const char* kNoFolder = "не найдена папка с изображениями";
const char* kReplaceQuestion = "заменит весь каталог";

// name|active of every material of the database file at `path`, in id order.
QStringList materialsIn(const QString& path) {
    // A connection of its own, so that a backup copy can be read while the shop's database stays
    // open. The query is declared after it and is therefore released before the connection goes.
    DbConnection c;
    c.openFile(path);
    QStringList out;
    QSqlQuery q = c.exec(QStringLiteral("SELECT _NAME, _ACTIVE FROM _MATERIALS ORDER BY _ID"));
    while (q.next())
        out << q.value(0).toString() + QLatin1Char('|') + q.value(1).toString();
    return out;
}

} // namespace

// Each private slot is a test, and a slot ending in _data fills the table whose rows its namesake
// runs through one at a time. Tests build their own folder and shop, so none depends on another.
// Most go through JsonExchange, with every expected dialog scripted in order; those that need the
// exception itself, the progress callback or an existing photo folder call CatalogJson directly.
class TestJsonExchange : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this once before the first test, so the locale is set before any shop is built.
    // roundTripBetweenShops relies on its decimal comma: 110.25 must go out as 110,25.
    void initTestCase() { useShopLocale(); }

    // Export from one shop, import into another that already has a catalog and documents:
    // equal catalogs and photos, categories and materials under their own ids, every material
    // active, and a material added afterwards under an id that no sale line, order or arrival
    // of the second shop holds.
    void roundTripBetweenShops() {
        // Declared ahead of the shops, so the folder outlives them; it is deleted with its
        // contents when the test returns.
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("Export.jsn"));
        QStringList expectedMaterials;
        QStringList expectedCategories;
        const QByteArray shared = png(1);
        {
            // The first shop lives only in this block. What passes to the second one is the file,
            // its photo folder and the two expected lists declared outside.
            Shop a(sourceCatalog());
            a.setPhoto(3, shared);
            a.setPhoto(9, shared);
            a.setPhoto(4, png(2));
            ScriptedDialogs dlg;
            // The answers have to be scripted before the click, because the handler asks its
            // questions within the call. QV_VERIFY_DIALOGS then compares what was asked with the
            // script.
            dlg.expectSaveFile(file).expectMessage(QMessageBox::Ok,
                                                   "Экспорт данных выполнен успешно!");
            a.json->btnExportDataClick();
            QV_VERIFY_DIALOGS(dlg);
            QCOMPARE(dlg.prompts().first().caption, QStringLiteral("Экспорт данных..."));
            QCOMPARE(dlg.prompts().first().defaultSuffix, QStringLiteral("jsn"));
            expectedCategories = a.categories();
            for (QString m : a.materials()) {
                // Splitting on the bar works only because no text in sourceCatalog contains one; a
                // new row with a bar in its name would shift the fields. Material 4 goes from
                // inactive to active here, and the NULL description of material 9 becomes empty.
                // Its NULL dimension stays "NULL", since an empty dimension in the file is read
                // back as NULL.
                QStringList f = m.split(QLatin1Char('|'));
                f[9] = QStringLiteral("1"); // every imported material is active
                if (f[3] == QLatin1String("NULL"))
                    f[3].clear(); // the file writes NULL as an empty text
                expectedMaterials << f.join(QLatin1Char('|'));
            }
            QVERIFY(a.main.isEnabled());
        }
        // The file as another program expects it: compact ASCII, no mark, all values strings,
        // the decimal comma of the shop's locale, booleans as words.
        const QByteArray text = readFile(file);
        QVERIFY(!text.startsWith("\xEF\xBB\xBF"));
        // The description of material 3 contains a line break, so this loop also proves that
        // control characters inside texts are written as escapes.
        for (char ch : text)
            QVERIFY2(uchar(ch) >= 0x20 && uchar(ch) < 0x80, "non-ASCII or control byte");
        // Ids are written as they stand in the shop, gaps included, with material 3 first.
        // Importers rely on them to keep sale lines and orders attached to their materials.
        QVERIFY(text.startsWith("{\"Materials\":[{\"_ID\":\"3\",\"_ID_PARENT\":\"2\""));
        QVERIFY(text.contains("\"_PRICE_OPT_V\":\"110,25\""));
        QVERIFY(text.contains("\"_COUNT\":\"1000000\""));
        QVERIFY(text.contains("\"_ACTIVE\":\"False\""));
        QVERIFY(text.contains("\"_ID_DIMENSION\":\"\""));
        QVERIFY(text.contains("\\u041a\\u0440\\u0430\\u0441\\u043a\\u0430 \\\"")); // Краска "
        QVERIFY(text.contains("\"Catalog\":[{\"_ID\":\"1\""));
        const QDir photos(dir.filePath(QStringLiteral("ExportImages")));
        // Three materials have photos but 3 and 9 share one, so the folder holds two files.
        QCOMPARE(photos.entryList(QDir::Files).size(), 2);
        QCOMPARE(readFile(photos.filePath(Photos::imageName(shared))), shared);

        // The second shop's own material is 20, yet a sale line names 57 and an arrival names 61,
        // though no material has those ids. A new id taken as the highest material id plus one
        // would in time run into those documents, so they are what the check on the added material
        // is about.
        Shop b(test_shop::ShopRows()
                   .category(test_shop::Category(40, QStringLiteral("Прежний")))
                   .material(test_shop::Material(20)
                                 .in(40)
                                 .art(5)
                                 .name(QStringLiteral("Прежний"))
                                 .stock(0)
                                 .active(true))
                   .sale(soldOn(1, "2026-01-01", 2))
                   .line(test_shop::SaleLine(1, 57, 1, 10))
                   .add(test_shop::Row(QStringLiteral("_ARRIVAL_MATERIALS"))
                            .set(QStringLiteral("_ID_MATERIAL"), 61)));
        ScriptedDialogs dlg;
        // No message about a missing photo folder is scripted, because the export left
        // ExportImages beside the file. The question does come, as this shop has a catalog to
        // lose.
        dlg.expectOpenFile(file)
            .expectMessage(QMessageBox::Yes, kReplaceQuestion)
            .expectMessage(QMessageBox::Ok, kSuccessImport);
        b.json->btnImportDataClick();
        QV_VERIFY_DIALOGS(dlg);
        QCOMPARE(b.categories(), expectedCategories);
        QCOMPARE(b.materials(), expectedMaterials);
        // The ids 3, 4, 9 and 10 are those of the first shop; neither are the gaps closed nor does
        // the numbering continue from the second shop's 20.
        QCOMPARE(b.materialIds(), (QList<qint64>{3, 4, 9, 10}));
        // The imported catalog ends at 10, but 61 is held by the arrival, so the next free id is
        // above 61.
        const qint64 added =
            b.sql().SQL_INSERT_IMPORT({{QStringLiteral("_ART"), 1},
                                       {QStringLiteral("_ID_PARENT"), 2},
                                       {QStringLiteral("_NAME"), QStringLiteral("Новый")}});
        QVERIFY2(added > 61, qPrintable(QString::number(added)));
        // The search index follows the new catalog.
        b.sql().Quik_Fund(QStringLiteral("снежка"));
        QCOMPARE(b.sql().Q_Materials->rowCount(), 1);
        b.sql().Quik_Fund(QStringLiteral("Прежний"));
        QCOMPARE(b.sql().Q_Materials->rowCount(), 0);
    }

    // The shop's own catalog exported and imported back: every sale line, open order line and
    // arrival still names its material, the journal's sums are unchanged, the photos keep the
    // names the server knows them by, and a material added afterwards takes no id that any of
    // them holds.
    void roundTripKeepsHistory() {
        test_shop::ShopRows setup = sourceCatalog();
        // Mind the order: this helper takes the price before the count, while SaleLine takes the
        // count before the price.
        const auto line = [](int sale, int product, const QString& name, double price,
                             double count) {
            return test_shop::SaleLine(sale, product, count, price).name(name);
        };
        const auto arrival = [](int material, double count) {
            return test_shop::Row(QStringLiteral("_ARRIVAL_MATERIALS"))
                .set(QStringLiteral("_ID_MATERIAL"), material)
                .set(QStringLiteral("_COUNT"), count);
        };
        // The documents cover the different cases: lines for materials 3, 4 and 9, a line for
        // product 0 that has only its own name, an open order for material 10, and ids 57 and 61
        // that match no material and must go on matching none after the import.
        setup.sale(soldOn(1, "2026-01-01", 2))
            .sale(soldOn(2, "2026-01-02", 1, 50))
            .line(line(1, 3, QStringLiteral(""), 123.75, 2))
            .line(line(1, 9, QStringLiteral(""), 3, 1))
            .line(line(2, 4, QStringLiteral(""), 99.9, 1))
            .line(line(2, 0, QStringLiteral("Доставка"), 500, 1))
            .line(line(2, 57, QStringLiteral(""), 10, 1))
            .add(test_shop::Row(QStringLiteral("_ORDER_NUMS"))
                     .set(QStringLiteral("_id"), 4)
                     .set(QStringLiteral("_DATE"), QStringLiteral("2026-01-03")))
            .add(test_shop::OrderLine(4, 10, QStringLiteral("Без фото"), 1, 0))
            .add(arrival(3, 5))
            .add(arrival(61, 1));
        Shop s(setup);
        // Names as the catalog server gave them, not derived from the bytes; a PNG under .jpg.
        const QByteArray shared = png(1);
        // The braces form an initializer list, so all three tuples must deduce to the same type;
        // that is why every name is a plain literal and each photo a QByteArray. Materials 3 and 9
        // share both the name and the bytes.
        for (const auto& [id, name, bytes] :
             {std::tuple{3, "k2v8q1x0z.jpg", shared}, std::tuple{9, "k2v8q1x0z.jpg", shared},
              std::tuple{4, "Эмаль 115.png", png(2)}})
            s.c().exec(QStringLiteral(
                           "UPDATE _MATERIALS SET _IMAGE = :i, _IMAGE_NAME = :n WHERE _ID = :id"),
                       {{"i", bytes}, {"n", QString::fromUtf8(name)}, {"id", id}});
        // A snapshot of what the documents point to, read afresh at each call. It joins to the
        // material's article, name and photo name instead of listing ids alone, so an id that
        // survives but now belongs to another material changes the text. The left joins keep lines
        // that match no material, with empty fields.
        const auto history = [&] {
            QStringList out;
            for (const char* table : {"_ORDERS_MATERIALS", "_ORDER"}) {
                QSqlQuery q = s.c().exec(
                    QStringLiteral(
                        "SELECT o._ID_PRODUCT, m._ART, m._NAME, m._IMAGE_NAME FROM %1 o"
                        " LEFT JOIN _MATERIALS m ON m._ID = o._ID_PRODUCT ORDER BY o._ID")
                        .arg(QLatin1String(table)));
                while (q.next())
                    out << QStringLiteral("%1|%2|%3|%4")
                               .arg(q.value(0).toString(), q.value(1).toString(),
                                    q.value(2).toString(), q.value(3).toString());
            }
            QSqlQuery q = s.c().exec(
                QStringLiteral("SELECT a._ID_MATERIAL, m._NAME FROM _ARRIVAL_MATERIALS a"
                               " LEFT JOIN _MATERIALS m ON m._ID = a._ID_MATERIAL ORDER BY a._ID"));
            while (q.next())
                out << q.value(0).toString() + QLatin1Char('|') + q.value(1).toString();
            q = s.c().exec(QStringLiteral(
                "SELECT _ID_SALE, _SUMMA, _SUMMA_OPT FROM _SALE_SUMS ORDER BY _ID_SALE"));
            while (q.next())
                out << QStringLiteral("sums %1|%2|%3")
                           .arg(q.value(0).toString(), q.value(1).toString(),
                                q.value(2).toString());
            return out;
        };
        const QStringList before = history();
        // These two lines show that the snapshot really resolves materials. Without them, two
        // snapshots of unmatched lines would compare equal and prove nothing. Material 10 has no
        // photo, so its line ends with an empty name.
        QVERIFY(before.contains(QStringLiteral("3|1001|Краска \"Снежка\" \\ белая|k2v8q1x0z.jpg")));
        QVERIFY(before.contains(QStringLiteral("10|1004|Без фото|")));
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("Export.jsn"));
        ScriptedDialogs dlg;
        // exportTo and importFrom take the path directly, so no file dialog is scripted, only the
        // export's success, the question and the import's success.
        dlg.expectMessage(QMessageBox::Ok, "Экспорт данных выполнен успешно!")
            .expectMessage(QMessageBox::Yes, kReplaceQuestion)
            .expectMessage(QMessageBox::Ok, kSuccessImport);
        s.json->exportTo(file);
        // The photo is written under its stored name, space and Cyrillic letters included, not
        // under a name derived from its bytes.
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("ExportImages/Эмаль 115.png"))));
        s.json->importFrom(file);
        QV_VERIFY_DIALOGS(dlg);

        QCOMPARE(s.materialIds(), (QList<qint64>{3, 4, 9, 10}));
        QCOMPARE(history(), before);
        // Material 9 gets its photo from the same file as material 3, so one file has to serve
        // both rows on the way back.
        QCOMPARE(s.c()
                     .scalar(QStringLiteral("SELECT _IMAGE FROM _MATERIALS WHERE _ID = 9"))
                     .toByteArray(),
                 shared);
        const qint64 added =
            s.sql().SQL_INSERT_IMPORT({{QStringLiteral("_ART"), 1},
                                       {QStringLiteral("_ID_PARENT"), 2},
                                       {QStringLiteral("_NAME"), QStringLiteral("Новый")}});
        QVERIFY2(added > 61, qPrintable(QString::number(added)));
    }

    // Ids as other writers leave them: missing ones are given above every id the file or the
    // shop holds; one that cannot be a material's id refuses the file before anything changes.
    void materialIdsOfTheFile_data() {
        // The text is spliced between the brackets of the Materials array, so a row may hold
        // several objects separated by commas. The expected ids are in ascending order, since
        // materialIds() sorts them, and not in the order of the file.
        QTest::addColumn<QByteArray>("materials");
        QTest::addColumn<QList<qint64>>("ids"); // empty: refused
        // Spaces around an id are ignored: " 7 " is read as 7.
        QTest::newRow("kept with gaps")
            << QByteArray("{\"_ID\":\"500\"},{\"_ID\":\" 7 \"}") << QList<qint64>{7, 500};
        // The shop's own material is 12, but its sale line names 20, so numbering starts at 21. An
        // empty id counts as a missing one.
        QTest::newRow("none given")
            << QByteArray("{\"_NAME\":\"a\"},{\"_ID\":\"\"}") << QList<qint64>{21, 22};
        // The highest id is now the file's 30, above the shop's 20, so the material without an id
        // gets 31, although it comes first in the file. The ids that are given stay as they are.
        QTest::newRow("some given")
            << QByteArray("{\"_NAME\":\"a\"},{\"_ID\":\"30\"},{\"_ID\":\"2\"}")
            << QList<qint64>{2, 30, 31};
        QTest::newRow("the same id twice")
            << QByteArray("{\"_ID\":\"5\"},{\"_ID\":\"5\"}") << QList<qint64>{};
        QTest::newRow("not an integer") << QByteArray("{\"_ID\":\"5a\"}") << QList<qint64>{};
        QTest::newRow("zero") << QByteArray("{\"_ID\":\"0\"}") << QList<qint64>{};
        QTest::newRow("negative") << QByteArray("{\"_ID\":\"-3\"}") << QList<qint64>{};
        // 2147483648 is 2^31, one more than a signed 32-bit id can hold.
        QTest::newRow("beyond 32 bits")
            << QByteArray("{\"_ID\":\"2147483648\"}") << QList<qint64>{};
    }
    void materialIdsOfTheFile() {
        QFETCH(QByteArray, materials);
        QFETCH(QList<qint64>, ids);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("i.jsn"));
        writeFile(file, "{\"Materials\":[" + materials + "],\"Catalog\":[]}");
        // The shop's sale lines name up to 20.
        Shop b(test_shop::ShopRows()
                   .material(test_shop::Material(12)
                                 .in(1)
                                 .art(5)
                                 .name(QStringLiteral("Прежний"))
                                 .stock(0)
                                 .active(true))
                   .sale(soldOn(1, "2026-01-01", 2))
                   .line(test_shop::SaleLine(1, 20, 1, 10)));
        const QList<qint64> before = b.materialIds();
        ScriptedDialogs dlg;
        // The folder beside the file is looked for before the file's content is judged, so this
        // message comes first for refused files as well as for good ones.
        dlg.expectMessage(QMessageBox::Ok, kNoFolder);
        // A refusal replaces the question altogether. If the import asked first and failed later,
        // the unscripted question would break the script.
        if (ids.isEmpty())
            dlg.expectMessage(QMessageBox::Ok, "Каталог не изменён");
        else
            dlg.expectMessage(QMessageBox::Yes, kReplaceQuestion)
                .expectMessage(QMessageBox::Ok, kSuccessImport);
        b.json->importFrom(file);
        QV_VERIFY_DIALOGS(dlg);
        QCOMPARE(b.materialIds(), ids.isEmpty() ? before : ids);
    }

    void exportRefusedBesideExistingPhotoFolder() {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("ExportImages")));
        Shop a(sourceCatalog());
        ScriptedDialogs dlg;
        // An empty folder is enough for the refusal: the export does not mix its photos with
        // whatever an existing folder may hold.
        dlg.expectMessage(QMessageBox::Ok, "уже есть папка с изображениями из БД");
        a.json->exportTo(dir.filePath(QStringLiteral("Export.jsn")));
        QV_VERIFY_DIALOGS(dlg);
        QCOMPARE(dlg.lastPrompt().caption, QStringLiteral("Внимание"));
        // The folder is checked before anything is written, so a refused export leaves no file
        // behind either.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("Export.jsn"))));
    }

    // A photo name another program put into the database never leads out of the photo folder.
    void exportWritesNoPhotoOutsideItsFolder() {
        QTemporaryDir dir;
        // The extra level keeps the target of the name within the test's reach: from
        // x/ExportImages, "../evil.jpg" leads to x/evil.jpg, still inside the temporary folder.
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("x")));
        Shop a(sourceCatalog());
        a.c().exec(QStringLiteral("UPDATE _MATERIALS SET _IMAGE = :i, _IMAGE_NAME = '../evil.jpg'"
                                  " WHERE _ID = 3"),
                   {{"i", png(3)}});
        ScriptedDialogs dlg;
        dlg.expectMessage(QMessageBox::Ok, "Экспорт данных выполнен успешно!");
        a.json->exportTo(dir.filePath(QStringLiteral("x/Export.jsn")));
        QV_VERIFY_DIALOGS(dlg);
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("x/evil.jpg"))));
        QVERIFY(QDir(dir.filePath(QStringLiteral("x/ExportImages"))).isEmpty());
        // Leaving the photo out does not fail the export, and the name still goes into the file as
        // it is stored. It is the import that has to judge names, which
        // photoNamesNeverLeaveTheFolder covers.
        QVERIFY(readFile(dir.filePath(QStringLiteral("x/Export.jsn"))).contains("../evil.jpg"));
    }

    // A link planted in the photo folder under a photo's name is replaced by the photo file;
    // what it pointed to outside the folder stays as it was.
    void exportReplacesLinksInPhotoFolder() {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("ExportImages"));
        QVERIFY(QDir().mkpath(folder));
        const QString victim = dir.filePath(QStringLiteral("victim.txt"));
        writeFile(victim, "keep me");
        Shop a(sourceCatalog());
        const QByteArray photo = png(5);
        a.setPhoto(3, photo);
        // The link must bear exactly the name the export will use for this photo, or the two would
        // never meet.
        const QString name = Photos::imageName(photo);
        QVERIFY(QFile::link(victim, folder + QLatin1Char('/') + name));
        // Called directly because exportTo refuses when the photo folder already exists, and here
        // it has to exist with the link in it.
        CatalogJson::exportCatalog(a.sql(), dir.filePath(QStringLiteral("Export.jsn")), folder);
        QCOMPARE(readFile(victim), QByteArray("keep me"));
        const QFileInfo written(folder + QLatin1Char('/') + name);
        // isFile and reading both follow a link, so they would pass on a link to a good file. Only
        // isSymLink tells that the link itself is gone.
        QVERIFY(!written.isSymLink());
        QVERIFY(written.isFile());
        QCOMPARE(readFile(written.filePath()), photo);
        // Nothing but the photo is left in the folder (no temporary file).
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList{name});
    }

    // An export file chosen for import that is no regular file, empty or beyond the cap is
    // refused by its real reason before anything is emptied; a pipe never hangs the window.
    void outsideExportFileRefused_data() { addHostileFileRows(); }
    void outsideExportFileRefused() {
        QFETCH(QByteArray, kind);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("h.jsn"));
        // One byte over the cap is the smallest size that must be refused. The kinds and the
        // reasons expected for them come from the shared rows added above.
        QVERIFY(makeHostileFile(kind, file, JsnFile::MaxFileBytes + 1));
        Shop b(sourceCatalog());
        const QStringList before = b.materials();
        ScriptedDialogs dlg;
        dlg.expectMessage(QMessageBox::Ok, kNoFolder);
        dlg.expectMessage(QMessageBox::Ok, reason);
        b.json->importFrom(file);
        QV_VERIFY_DIALOGS(dlg);
        QCOMPARE(dlg.lastPrompt().icon, Dialogs::Icon::Error);
        // The message has to name the file as well as the reason, so the user can see which path
        // was meant.
        QVERIFY2(dlg.lastPrompt().text.contains(file), qPrintable(dlg.lastPrompt().text));
        QCOMPARE(b.materials(), before);
        QVERIFY(b.main.isEnabled());
    }

    // An export whose file name is taken by a folder fails by that reason, in Russian.
    void exportOntoFolderRefused() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("Export.jsn"));
        // mkpath makes a folder with the export file's own name. It must still be a folder
        // afterwards, not deleted or replaced to make room.
        QVERIFY(QDir().mkpath(file));
        Shop a(sourceCatalog());
        ScriptedDialogs dlg;
        dlg.expectMessage(QMessageBox::Ok, "это папка, а не файл");
        a.json->exportTo(file);
        QV_VERIFY_DIALOGS(dlg);
        QCOMPARE(dlg.lastPrompt().icon, Dialogs::Icon::Error);
        QVERIFY(QFileInfo(file).isDir());
    }

    void emptyCatalogRoundTrip() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("e.jsn"));
        {
            // The statement also removes the root category, which is how the exported Catalog
            // array comes to be empty.
            Shop a(test_shop::ShopRows().statement(QStringLiteral("DELETE FROM _CATALOG")));
            ScriptedDialogs dlg;
            dlg.expectMessage(QMessageBox::Ok, "Экспорт данных выполнен успешно!");
            a.json->exportTo(file);
            QV_VERIFY_DIALOGS(dlg);
        }
        QCOMPARE(readFile(file), QByteArray("{\"Materials\":[],\"Catalog\":[]}"));
        Shop b(sourceCatalog());
        ScriptedDialogs dlg;
        // No message about a missing folder is expected: the export creates ExportImages even when
        // it has no photo to put there.
        dlg.expectMessage(QMessageBox::Yes, kReplaceQuestion)
            .expectMessage(QMessageBox::Ok, kSuccessImport);
        b.json->importFrom(file);
        QV_VERIFY_DIALOGS(dlg);
        QVERIFY(b.materials().isEmpty());
        // The root row is always there.
        QCOMPARE(b.categories(), QStringList{QStringLiteral("1|-1|Каталог|1")});
    }

    // Files another program (or an attacker) wrote: refused before anything is emptied, or
    // imported right.
    void hostileFiles_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expectedName"); // empty: refused, catalog unchanged
        // The sound file that the encoding rows below vary. Its material has no id and its price
        // uses a point, neither of which is a reason to refuse it.
        const QByteArray body = QByteArray(
            "{\"Materials\":[{\"_ART\":\"7\",\"_ID_PARENT\":\"2\",\"_NAME\":\"Цемент М500\","
            "\"_PRICE_ROZN\":\"12.5\"}],\"Catalog\":[{\"_ID\":\"2\",\"_ID_PARENT\":\"1\","
            "\"_NAME\":\"Сухие смеси\",\"_ACTIVE\":\"True\"}]}");
        const QString cement = QStringLiteral("Цемент М500");
        QTest::newRow("UTF-8 without mark") << body << cement;
        QTest::newRow("UTF-8 with mark") << QByteArray("\xEF\xBB\xBF") + body << cement;
        // QStringEncoder adds no byte order mark unless told to, so the rows below put the mark in
        // front by hand.
        QStringEncoder le(QStringEncoder::Utf16LE);
        QStringEncoder be(QStringEncoder::Utf16BE);
        QTest::newRow("UTF-16 LE")
            << QByteArray("\xFF\xFE") + QByteArray(le(QString::fromUtf8(body))) << cement;
        QTest::newRow("UTF-16 BE")
            << QByteArray("\xFE\xFF") + QByteArray(be(QString::fromUtf8(body))) << cement;
        // Unquoted numbers, a null text and an unknown top-level key are all accepted; the unknown
        // key is skipped together with everything nested in it.
        QTest::newRow("numbers and null from another writer")
            << QByteArray("{\"Materials\":[{\"_ART\":7,\"_NAME\":\"A\",\"_COUNT\":1.5,"
                          "\"_DESCRIPTION\":null}],\"Catalog\":[],\"Other\":{\"x\":[1]}}")
            << QStringLiteral("A");
        // One word in an 8-bit encoding inside a file that is otherwise UTF-8. 0xD6 opens a
        // two-byte UTF-8 sequence and 0xE5 cannot continue it, so the file is refused as a whole
        // instead of being stored with damaged names.
        QByteArray cp1251 = body;
        cp1251.replace(QByteArray("Цемент"), QByteArray("\xD6\xE5\xEC\xE5\xED\xF2"));
        QTest::newRow("8-bit text") << cp1251 << QString();
        // Without its last three bytes, the text ends right after "True", leaving the category,
        // the array and the outer object open.
        QTest::newRow("truncated") << body.left(body.size() - 3) << QString();
        QTest::newRow("not JSON") << QByteArray("Materials;Catalog") << QString();
        QTest::newRow("no catalog array") << QByteArray("{\"Materials\":[]}") << QString();
        QTest::newRow("array at the top") << QByteArray("[]") << QString();
        QTest::newRow("material not an object")
            << QByteArray("{\"Materials\":[\"x\"],\"Catalog\":[]}") << QString();
        QTest::newRow("nested value")
            << QByteArray("{\"Materials\":[{\"_NAME\":{\"a\":1}}],\"Catalog\":[]}") << QString();
        QTest::newRow("article beyond 64 bits")
            << QByteArray("{\"Materials\":[{\"_ART\":\"99999999999999999999\"}],\"Catalog\":[]}")
            << QString();
        QTest::newRow("price beyond a double")
            << QByteArray("{\"Materials\":[{\"_PRICE_ROZN\":\"1e999\"}],\"Catalog\":[]}")
            << QString();
        // 4294967297 is 2^32 + 1. Cut down to 32 bits it would become 1, the id of the root, and
        // the material would quietly land there; hence the refusal.
        QTest::newRow("parent beyond 32 bits")
            << QByteArray("{\"Materials\":[{\"_ID_PARENT\":\"4294967297\"}],\"Catalog\":[]}")
            << QString();
        QTest::newRow("category ids twice")
            << QByteArray("{\"Materials\":[],\"Catalog\":[{\"_ID\":\"3\"},{\"_ID\":\"3\"}]}")
            << QString();
        QTest::newRow("category without id")
            << QByteArray("{\"Materials\":[],\"Catalog\":[{\"_NAME\":\"x\"}]}") << QString();
        QTest::newRow("lone surrogate")
            << QByteArray("{\"Materials\":[{\"_NAME\":\"\\ud800\"}],\"Catalog\":[]}") << QString();
    }
    void hostileFiles() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expectedName);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("h.jsn"));
        writeFile(file, bytes);
        Shop b(sourceCatalog());
        const QStringList before = b.materials();
        const QStringList categoriesBefore = b.categories();
        ScriptedDialogs dlg;
        dlg.expectMessage(QMessageBox::Ok, kNoFolder);
        // The reason differs from row to row, so the refusal is scripted without a text; the error
        // icon and a non-empty message are checked further down.
        if (expectedName.isEmpty())
            dlg.expectMessage(QMessageBox::Ok); // refused before any question
        else
            dlg.expectMessage(QMessageBox::Yes, kReplaceQuestion)
                .expectMessage(QMessageBox::Ok, kSuccessImport);
        b.json->importFrom(file);
        QV_VERIFY_DIALOGS(dlg);
        QVERIFY(b.main.isEnabled());
        if (expectedName.isEmpty()) {
            QCOMPARE(dlg.lastPrompt().icon, Dialogs::Icon::Error);
            QVERIFY(!dlg.lastPrompt().text.isEmpty());
            QCOMPARE(b.materials(), before);
            QCOMPARE(b.categories(), categoriesBefore);
            return;
        }
        QCOMPARE(b.materials().size(), 1);
        QCOMPARE(b.c().scalar(QStringLiteral("SELECT _NAME FROM _MATERIALS")).toString(),
                 expectedName);
    }

    void numbersReadInEitherSeparator() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("n.jsn"));
        // The values trace as follows: " 12 " gives 12, "12,5" gives 12.5 and "7.25" gives 7.25,
        // while "abc" and an empty count give 0. In the second material "1x" gives article 0 and
        // the dimension "шт" gives NULL. Text that is no number is tolerated, unlike a number too
        // large for its type, which refuses the file.
        writeFile(file, "{\"Materials\":[{\"_ART\":\" 12 \",\"_PRICE_ROZN\":\"12,5\","
                        "\"_PRICE_OPT_H\":\"7.25\",\"_PRICE_OPT_V\":\"abc\",\"_COUNT\":\"\","
                        "\"_ID_DIMENSION\":\"3\"},{\"_ART\":\"1x\",\"_ID_DIMENSION\":\"шт\"}],"
                        "\"Catalog\":[]}");
        // A shop without materials or categories beyond the root has nothing to lose, so the
        // import goes ahead without the replace question.
        Shop b;
        ScriptedDialogs dlg;
        dlg.expectMessage(QMessageBox::Ok, kNoFolder)
            .expectMessage(QMessageBox::Ok, kSuccessImport);
        b.json->importFrom(file);
        QV_VERIFY_DIALOGS(dlg);
        const QStringList m = b.materials();
        QCOMPARE(m.size(), 2);
        QCOMPARE(m[0], QStringLiteral("0|12|||3|7.25|0|12.5|0|1|NULL|"));
        QCOMPARE(m[1], QStringLiteral("0|0|||NULL|0|0|0|0|1|NULL|"));
    }

    // A photo name is a bare file name of a regular file in the folder: anything else, and a
    // file that is no picture, counts as missing.
    // A photo that is stored keeps the file's name (the one the catalog server knows it by),
    // even when it had to be re-encoded; only a name too long for its column is replaced by
    // the content's name.
    void photoNamesNeverLeaveTheFolder_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("storedName"); // empty: the content's name
        QTest::newRow("plain") << QStringLiteral("good.jpg") << true << QStringLiteral("good.jpg");
        QTest::newRow("re-encoded")
            << QStringLiteral("big.png") << true << QStringLiteral("big.png");
        // The name has 64 characters, 60 letters and ".jpg", against the 55 its column holds.
        QTest::newRow("too long for its column") << kLongName << true << QString();
        QTest::newRow("parent folder") << QStringLiteral("../outside.jpg") << false << QString();
        QTest::newRow("absolute") << QStringLiteral("/tmp/outside.jpg") << false << QString();
        QTest::newRow("backslash") << QStringLiteral("..\\outside.jpg") << false << QString();
        QTest::newRow("link") << QStringLiteral("link.jpg") << false << QString();
        QTest::newRow("folder") << QStringLiteral("sub") << false << QString();
        QTest::newRow("not a picture") << QStringLiteral("text.jpg") << false << QString();
        QTest::newRow("missing") << QStringLiteral("none.jpg") << false << QString();
    }
    void photoNamesNeverLeaveTheFolder() {
        QFETCH(QString, name);
        QFETCH(bool, stored);
        QFETCH(QString, storedName);
        QTemporaryDir dir;
        QDir root(dir.path());
        // The folder is called ExportImages whatever the name of the file beside it, here p.jsn.
        // The x level gives "../outside.jpg" a real place to lead to.
        QVERIFY(root.mkpath(QStringLiteral("x/ExportImages/sub")));
        const QByteArray picture = png(5);
        // A real picture lies where the parent-folder name and the link lead. If either were
        // followed, the photo would be stored, so the refusal cannot be mistaken for a file that
        // was simply not found.
        writeFile(dir.filePath(QStringLiteral("x/outside.jpg")), picture);
        writeFile(dir.filePath(QStringLiteral("x/ExportImages/good.jpg")), picture);
        writeFile(dir.filePath(QStringLiteral("x/ExportImages/") + kLongName), picture);
        // A hundred pixels over the largest side allowed, so the picture cannot be stored as it is
        // and has to be re-encoded.
        const QByteArray big = png(6, Photos::MaxSide + 100);
        writeFile(dir.filePath(QStringLiteral("x/ExportImages/big.png")), big);
        writeFile(dir.filePath(QStringLiteral("x/ExportImages/text.jpg")), "not a picture");
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("x/outside.jpg")),
                            dir.filePath(QStringLiteral("x/ExportImages/link.jpg"))));
        const QString file = dir.filePath(QStringLiteral("x/p.jsn"));
        // quote turns the name into a JSON string. Pasted in raw, the backslash of one of the rows
        // would be read as an escape and the test would be about another name.
        writeFile(file, "{\"Materials\":[{\"_NAME\":\"m\",\"_IMAGE_NAME\":" + JsnFile::quote(name) +
                            "}],\"Catalog\":[]}");
        Shop b;
        ScriptedDialogs dlg;
        dlg.expectMessage(QMessageBox::Ok, kSuccessImport);
        b.json->importFrom(file);
        QV_VERIFY_DIALOGS(dlg);
        const QVariant image = b.c().scalar(QStringLiteral("SELECT _IMAGE FROM _MATERIALS"));
        const QVariant imageName =
            b.c().scalar(QStringLiteral("SELECT _IMAGE_NAME FROM _MATERIALS"));
        if (stored) {
            // The expected bytes come from the same function that prepares photos for the shop, so
            // a re-encoded picture is compared with its re-encoded form and not with the file on
            // disk.
            const Photos::Accepted expected = Photos::accept(name == "big.png" ? big : picture);
            QVERIFY(expected.ok);
            QCOMPARE(image.toByteArray(), expected.bytes);
            QCOMPARE(imageName.toString(), storedName.isEmpty() ? expected.name : storedName);
        } else {
            // A refused photo does not cost the material: the import succeeds, the row is there,
            // and both photo columns are NULL so that no name is left without a picture.
            QVERIFY(image.isNull());
            QVERIFY(imageName.isNull());
        }
    }

    // The old catalog goes only after a question naming what goes and what comes, and after a
    // copy of the whole database was written: "Нет" changes nothing and writes nothing; a copy
    // that cannot be written stops the import before anything is emptied.
    void importAsksAndKeepsAWayBack_data() {
        QTest::addColumn<QString>("answer"); // "no", "yes", "no copy"
        QTest::newRow("no") << QStringLiteral("no");
        QTest::newRow("yes") << QStringLiteral("yes");
        QTest::newRow("copy cannot be written") << QStringLiteral("no copy");
    }
    void importAsksAndKeepsAWayBack() {
        QFETCH(QString, answer);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("new.jsn"));
        writeFile(file, "{\"Materials\":[{\"_ART\":\"7\",\"_NAME\":\"Новый\"}],\"Catalog\":[]}");
        // With the folder present, the question is the first dialog in all three rows, which is
        // what dlg.prompts().first() relies on below.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("ExportImages")));
        Shop b(sourceCatalog());
        const QStringList before = b.materials();
        const QStringList categoriesBefore = b.categories();
        // backupDir() ends with a separator, so chopping one character gives the path of the
        // folder itself. A plain file put there makes it impossible to create the folder.
        if (answer == QLatin1String("no copy"))
            writeFile(AppPaths::backupDir().chopped(1), "a file where the folder should be");
        ScriptedDialogs dlg;
        // The "no copy" row answers yes as well: the copy is attempted only after the user has
        // agreed, so its failure can only be reached that way.
        dlg.expectMessage(answer == QLatin1String("no") ? QMessageBox::No : QMessageBox::Yes,
                          kReplaceQuestion);
        if (answer == QLatin1String("yes"))
            dlg.expectMessage(QMessageBox::Ok, kSuccessImport);
        else if (answer == QLatin1String("no copy"))
            dlg.expectMessage(QMessageBox::Ok, "Не удалось создать папку резервных копий");
        b.json->importFrom(file);
        QV_VERIFY_DIALOGS(dlg);
        const ScriptedDialogs::Prompt& question = dlg.prompts().first();
        QCOMPARE(question.caption, QStringLiteral("Подтверждение"));
        QCOMPARE(question.buttons, QMessageBox::Yes | QMessageBox::No);
        QVERIFY2(question.text.contains(QStringLiteral("\"new.jsn\"")), qPrintable(question.text));
        // The count of 4 includes the inactive material. The 3 categories are those of
        // sourceCatalog: the root is left out, as it is not lost.
        QVERIFY2(question.text.contains(QStringLiteral("Будут удалены: материалов — 4, "
                                                       "категорий — 3.")),
                 qPrintable(question.text));
        QVERIFY2(question.text.contains(QStringLiteral("В файле: категорий — 0, материалов — 1.")),
                 qPrintable(question.text));
        QVERIFY(b.main.isEnabled());
        QVERIFY(!b.json->Panel5->isVisible());
        if (answer != QLatin1String("yes")) {
            QCOMPARE(b.materials(), before);
            QCOMPARE(b.categories(), categoriesBefore);
            // Hidden files are listed too, so a half-written copy under a dot name would be
            // noticed. In the "no copy" row the path is a file, and its listing as a folder is
            // empty.
            QVERIFY(QDir(AppPaths::backupDir()).entryList(QDir::Files | QDir::Hidden).isEmpty());
            return;
        }
        QCOMPARE(b.c().scalar(QStringLiteral("SELECT _NAME FROM _MATERIALS")).toString(),
                 QStringLiteral("Новый"));
        const QStringList copies = QDir(AppPaths::backupDir()).entryList(QDir::Files);
        QCOMPARE(copies.size(), 1);
        const QString copy = AppPaths::backupDir() + copies.first();
        // A server shop's way back is the server's own dump, a file shop's a copy of its file.
        const QString kind = testOnServer() ? QStringLiteral("dump") : QStringLiteral("bak");
        // The name is digits laid out like a date with dots and a time with hyphens, then the kind
        // of copy. The anchors at both ends rule out any prefix or a further suffix.
        QVERIFY2(
            QRegularExpression(QStringLiteral("^\\d{2}\\.\\d{2}\\.\\d{4}_\\d{2}-\\d{2}-\\d{2}\\.") +
                               kind + QLatin1Char('$'))
                .match(copies.first())
                .hasMatch(),
            qPrintable(copies.first()));
        // The success message has to give the full path of the copy, otherwise the user would not
        // know where the old catalog went.
        QVERIFY2(dlg.lastPrompt().text.contains(copy), qPrintable(dlg.lastPrompt().text));
        if (testOnServer()) {
            QFile dump(copy);
            QVERIFY(dump.open(QIODevice::ReadOnly));
            QCOMPARE(dump.read(5), QByteArray("PGDMP")); // the custom format's mark
            // The remaining checks open the copy as a database file, which a server dump is not,
            // so the server run ends here.
            return;
        }
        QString why;
        QVERIFY2(Schema::isShopDatabase(copy, &why), qPrintable(why));
        // The old names with their old active flags, material 4 still inactive: the copy was taken
        // before the import changed anything.
        QCOMPARE(materialsIn(copy), (QStringList{"Краска \"Снежка\" \\ белая|1", "Эмаль ПФ-115|0",
                                                 "Grund 😀|1", "Без фото|1"}));
    }

    // A long file with a fault in its middle (after 1,500 good materials): refused before the
    // question, with nothing changed; the same file sound is read whole, every row counted. A
    // file made bad between the check and the reading that inserts (while the question is
    // asked) changes nothing either.
    void faultInTheMiddleOfALongFile_data() {
        // An empty fault stands for the sound file. With afterQuestion set, the file is sound when
        // checked and gets the fault only while the question is open.
        QTest::addColumn<QByteArray>("fault"); // the material object in the middle
        QTest::addColumn<bool>("afterQuestion");
        QTest::newRow("sound") << QByteArray() << false;
        QTest::newRow("broken JSON") << QByteArray("{\"_NAME\":\"x\"") << false;
        // Material 5 already stands among the first 1,500, so the repeated id shows only if ids
        // are remembered over the whole file.
        QTest::newRow("id twice") << QByteArray("{\"_ID\":\"5\"}") << false;
        QTest::newRow("price beyond a double")
            << QByteArray("{\"_PRICE_ROZN\":\"1e999\"}") << false;
        QTest::newRow("8-bit text") << QByteArray("{\"_NAME\":\"\xD6\xE5\"}") << false;
        QTest::newRow("made bad while asked") << QByteArray("{\"_ART\":\"1e\"}{") << true;
        // This version is valid JSON with a free id, so nothing in it is wrong by itself. It is
        // refused because it has 3,001 materials where the check counted 3,000, the number the
        // user agreed to.
        QTest::newRow("made longer while asked") << QByteArray("{\"_ID\":\"99999\"}") << true;
    }
    void faultInTheMiddleOfALongFile() {
        QFETCH(QByteArray, fault);
        QFETCH(bool, afterQuestion);
        const auto body = [](const QByteArray& middle) {
            QByteArray b = "{\"Materials\":[";
            for (int i = 1; i <= 3000; ++i) {
                if (i > 1)
                    b += ',';
                // arg replaces every occurrence of %1, so one call fills the id, the article and
                // the name with the same number.
                b += QStringLiteral("{\"_ID\":\"%1\",\"_ID_PARENT\":\"2\",\"_ART\":\"%1\","
                                    "\"_NAME\":\"Материал %1\",\"_PRICE_ROZN\":\"1.5\"}")
                         .arg(i)
                         .toUtf8();
                if (i == 1500 && !middle.isEmpty())
                    b += ',' + middle;
            }
            return b + "],\"Catalog\":[{\"_ID\":\"2\",\"_ID_PARENT\":\"1\",\"_NAME\":\"Раздел\","
                       "\"_ACTIVE\":\"True\"}]}";
        };
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("long.jsn"));
        writeFile(file, afterQuestion ? body({}) : body(fault));
        Shop b(sourceCatalog());
        const QStringList before = b.materials();
        const QStringList categoriesBefore = b.categories();
        CatalogJson::Progress p;
        int asked = 0;
        QPair<int, int> counted;
        // The callback runs between the check and the reading that inserts, in the place of the
        // user's question. Returning true lets the import go on, and rewriting the file here puts
        // the change exactly between the two readings.
        p.beforeReplacing = [&](int materials, int categories) {
            ++asked;
            counted = {materials, categories};
            if (afterQuestion)
                writeFile(file, body(fault));
            return true;
        };
        // A folder that does not exist is no obstacle at this level; the message about it belongs
        // to JsonExchange.
        const QDir photos(dir.filePath(QStringLiteral("none")));
        if (fault.isEmpty()) {
            const CatalogJson::ImportResult r =
                CatalogJson::importCatalog(b.sql(), file, photos.path(), p);
            QCOMPARE(asked, 1);
            QCOMPARE(counted, qMakePair(3000, 1));
            QCOMPARE(r.materials, 3000);
            QCOMPARE(r.categories, 1);
            QCOMPARE(b.c().scalar(QStringLiteral("SELECT COUNT(*) FROM _MATERIALS")).toInt(), 3000);
            QCOMPARE(b.c()
                         .scalar(QStringLiteral("SELECT _NAME FROM _MATERIALS WHERE _ID = 2999"))
                         .toString(),
                     QStringLiteral("Материал 2999"));
            return;
        }
        QVERIFY_THROWS_EXCEPTION(JsnFile::Error,
                                 CatalogJson::importCatalog(b.sql(), file, photos.path(), p));
        // Zero means the fault was found by the check, before the user was bothered; one means the
        // file passed the check and the second reading caught the change.
        QCOMPARE(asked, afterQuestion ? 1 : 0);
        if (afterQuestion)
            QCOMPARE(counted, qMakePair(3000, 1));
        QCOMPARE(b.materials(), before);
        QCOMPARE(b.categories(), categoriesBefore);
        // The index is tested apart from the tables: the old material must still be found and none
        // of the 1,500 sound ones that precede the fault may be.
        b.sql().Quik_Fund(QStringLiteral("снежка"));
        QCOMPARE(b.sql().Q_Materials->rowCount(), 1);
        b.sql().Quik_Fund(QStringLiteral("Материал"));
        QCOMPARE(b.sql().Q_Materials->rowCount(), 0);
    }

    // The database refusing a row in the middle of a long file stops the reading that runs
    // ahead of the inserts, and the old catalog stays.
    void refusalInTheMiddleOfALongFile() {
        QByteArray text = "{\"Materials\":[";
        // Far more rows than come before the refused one, so plenty of the file is still unread
        // when the database says no at id 700.
        for (int i = 1; i <= 20000; ++i)
            text += QStringLiteral("%1{\"_ID\":\"%2\",\"_ID_PARENT\":\"2\",\"_ART\":\"%2\","
                                   "\"_NAME\":\"Материал %2\"}")
                        .arg(i > 1 ? QStringLiteral(",") : QString())
                        .arg(i)
                        .toUtf8();
        text += "],\"Catalog\":[{\"_ID\":\"2\",\"_ID_PARENT\":\"1\",\"_NAME\":\"Раздел\"}]}";
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("long.jsn"));
        writeFile(file, text);
        Shop b(sourceCatalog());
        const QStringList before = b.materials();
        // RAISE(ABORT) undoes only the refused INSERT and leaves earlier changes of the
        // transaction standing. The old catalog is back only if the import itself rolls back what
        // it had already deleted and inserted.
        b.c().exec(QStringLiteral("CREATE TRIGGER refuse_one BEFORE INSERT ON _MATERIALS WHEN "
                                  "NEW._ID = 700 BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        QVERIFY_THROWS_EXCEPTION(DbError, CatalogJson::importCatalog(
                                              b.sql(), file, dir.filePath(QStringLiteral("none"))));
        QCOMPARE(b.materials(), before);
        b.c().exec(QStringLiteral("DROP TRIGGER refuse_one"));
        // The same file goes in whole once nothing refuses it.
        QCOMPARE(CatalogJson::importCatalog(b.sql(), file, dir.filePath(QStringLiteral("none")))
                     .materials,
                 20000);
    }

    // A failure in the middle of the inserts (here: the database refuses one category) leaves
    // the old catalog, its ids and its search index exactly as they were.
    void failedImportLeavesOldCatalog() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("f.jsn"));
        // Category 3 is sound and category 4 bears the name the trigger refuses, so the failure
        // comes when the replacement is already under way.
        writeFile(file, "{\"Materials\":[{\"_NAME\":\"Новый\",\"_ID_PARENT\":\"3\"}],"
                        "\"Catalog\":[{\"_ID\":\"3\",\"_NAME\":\"ok\"},{\"_ID\":\"4\",\"_NAME\":"
                        "\"boom\"}]}");
        test_shop::ShopRows setup = sourceCatalog();
        // The trigger is created with the shop's own rows and fires only on the name "boom", which
        // sourceCatalog does not use, so the shop is built normally. Its text must reach the user
        // through the last dialog.
        setup.statement("CREATE TRIGGER t_boom BEFORE INSERT ON _CATALOG WHEN NEW._NAME = 'boom'"
                        " BEGIN SELECT RAISE(ABORT, 'диск заполнен'); END");
        Shop b(setup);
        const QStringList before = b.materials();
        const QStringList categoriesBefore = b.categories();
        ScriptedDialogs dlg;
        dlg.expectMessage(QMessageBox::Ok, kNoFolder)
            .expectMessage(QMessageBox::Yes, kReplaceQuestion)
            .expectMessage(QMessageBox::Ok, "диск заполнен");
        b.json->importFrom(file);
        QV_VERIFY_DIALOGS(dlg);
        QCOMPARE(b.materials(), before);
        QCOMPARE(b.categories(), categoriesBefore);
        b.sql().Quik_Fund(QStringLiteral("снежка"));
        QCOMPARE(b.sql().Q_Materials->rowCount(), 1);
        b.sql().Quik_Fund(QStringLiteral("Новый"));
        QCOMPARE(b.sql().Q_Materials->rowCount(), 0);
        // The window and the progress panel have to be restored on the failure path too, or the
        // user would be left with a window that takes no input.
        QVERIFY(b.main.isEnabled());
        QVERIFY(!b.json->Panel5->isVisible());
    }
};

// Provides main() with the application object that the windows in these tests need. The class with
// Q_OBJECT is declared in a source file, so its generated moc code has to be included after it.
QTEST_MAIN(TestJsonExchange)
#include "tst_json_exchange.moc"
