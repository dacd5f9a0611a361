/*
 * Runs the shop's data module against temporary SQLite shops and checks what it reads, writes,
 * indexes, upgrades and refuses. Each test starts from an unconnected module, seeds rows through
 * direct SQL or the `test_shop` builders, drives the module's datasets, procedures or functions,
 * and compares the outcome with fixed values or with a plain SQL statement run on the same file.
 * Helpers in the anonymous namespace turn both sides of such a comparison into id lists or text
 * rows, so order and exact sums are compared as well as content. Tests that restart the module or
 * restore a backup have to take the connection from it again afterwards.
 */
#include "base/Money.h"
#include "data/AppPaths.h"
#include "data/Arrivals.h"
#include "data/CatalogTransfer.h"
#include "data/MaterialSearch.h"
#include "data/Materials.h"
#include "data/SalesJournal.h"
#include "data/Schema.h"
#include "data/ShopFiles.h"
#include "data/TSQL.h"
#include "db/Dataset.h"
#include "db/DbConnection.h"
#include "db/DbError.h"
#include "support/ShopFixture.h"
#include "support/TestShops.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>
#include <limits>
#include <memory>

namespace {

// Writes the row straight through the connection, past the datasets, and returns the value of the
// insert, which the tests use as the material's `_ID`. The fixed stock of 5 matters:
// `editBufferRefillMovesNoStock` counts from it. The default parent 2 is why many tests insert
// category 2 first; a parent of 0 or below, or `active` false, makes a material the listing must
// leave out.
int addMaterial(TSQL& sql, const QString& name, int art, int parent = 2, bool active = true) {
    return int(test_shop::insert(*sql.SQL_Connection, test_shop::Material(0)
                                                          .in(parent)
                                                          .art(art)
                                                          .name(name)
                                                          .unit(1)
                                                          .stock(5)
                                                          .active(active)
                                                          .retail(10)));
}

// Fetches the whole result before counting, so the loop covers every row, and keeps the dataset's
// order. A comparison of two such lists therefore checks sorting as well as membership.
QList<int> ids(Dataset* ds) {
    ds->fetchAll();
    QList<int> out;
    for (int r = 0; r < ds->rowCount(); ++r)
        out << ds->value(r, QStringLiteral("_ID")).toInt();
    return out;
}

// The journal's sums as summing the lines on the fly gives them: the statement the sales
// journal ran before the sums were kept per sale. One text row per sale: id, sum, wholesale sum.
// A sale's sum summed on the fly: its line amounts each rounded to the kopeck.
QString moneySum(const QString& price) {
    // Rounds twice: each line amount on its own, then the total, which removes the binary residue
    // of adding. Two lines of 0.374 give 0.37 + 0.37 = 0.74, while rounding only the total of
    // 0.748 would give 0.75. `price` is pasted into the statement as an SQL expression, and the
    // surrounding query must name the order lines `o`.
    return Money::kopecksSql("SUM(" + Money::kopecksSql(price + QStringLiteral(" * o._COUNT")) +
                             ")");
}

// Encodes the journal's three rules in one statement: a sale without lines is left out by
// `EXISTS`, a sale of payment type 4 shows 0 for both sums, and the newest sale comes first with
// the higher id winning a tie. The wholesale sum takes the material's present price through the
// join, so a line whose material is gone adds nothing to it.
QStringList expectedJournal(DbConnection& c) {
    QSqlQuery q = c.exec(
        "SELECT s._ID,"
        " CASE WHEN s._TYPE_PAY <> 4 THEN (SELECT " +
        moneySum(QStringLiteral("o._PRICE")) +
        " FROM _ORDERS_MATERIALS o"
        " WHERE o._ID_SALE = s._ID) ELSE 0 END,"
        " CASE WHEN s._TYPE_PAY <> 4 THEN (SELECT " +
        moneySum(QStringLiteral("m._PRICE_OPT_H")) +
        " FROM _ORDERS_MATERIALS o"
        " LEFT JOIN _MATERIALS m ON m._ID = o._ID_PRODUCT WHERE o._ID_SALE = s._ID) ELSE 0 END"
        " FROM _sales s WHERE EXISTS (SELECT 1 FROM _ORDERS_MATERIALS o WHERE o._ID_SALE = s._ID) "
        "ORDER BY s._DATE_TIME DESC, s._ID DESC");
    QStringList out;
    auto num = [](const QVariant& v) {
        return v.isNull() ? QStringLiteral("NULL") : QString::number(v.toDouble(), 'g', 17);
    };
    while (q.next())
        out << q.value(0).toString() + QLatin1Char('|') + num(q.value(1)) + QLatin1Char('|') +
                   num(q.value(2));
    return out;
}

// Builds rows in the text form of `expectedJournal`, or in that of `expectedPlainSums` when
// `optField` is left empty, so the lists can be compared directly. Any change to the separator or
// the number format has to be made in all three functions.
QStringList journalRows(Dataset* ds, const QString& sumField, const QString& optField = QString()) {
    ds->fetchAll();
    auto num = [](const QVariant& v) {
        return v.isNull() ? QStringLiteral("NULL") : QString::number(v.toDouble(), 'g', 17);
    };
    QStringList out;
    for (int r = 0; r < ds->rowCount(); ++r) {
        QString row = ds->value(r, QStringLiteral("_ID")).toString() + QLatin1Char('|') +
                      num(ds->value(r, sumField));
        if (!optField.isEmpty())
            row += QLatin1Char('|') + num(ds->value(r, optField));
        out << row;
    }
    return out;
}

// Per sale (every sale, with or without lines) the plain sum of its lines.
QStringList expectedPlainSums(DbConnection& c, const QString& where, const QString& order) {
    // Unlike `expectedJournal` it has no case for payment type 4 and no `EXISTS`: such a sale
    // shows its real sum, and a sale without lines shows NULL, because `SUM` over no rows is NULL.
    // `where` and `order` are pasted in as SQL and must refer to the sales table as `s`.
    QSqlQuery q = c.exec("SELECT s._ID, (SELECT " + moneySum(QStringLiteral("o._PRICE")) +
                         " FROM _ORDERS_MATERIALS o"
                         " WHERE o._ID_SALE = s._ID) FROM _sales s WHERE " +
                         where + " ORDER BY " + order);
    QStringList out;
    while (q.next())
        out << q.value(0).toString() + QLatin1Char('|') +
                   (q.value(1).isNull() ? QStringLiteral("NULL")
                                        : QString::number(q.value(1).toDouble(), 'g', 17));
    return out;
}

} // namespace

// Qt Test runs each private slot as a test, calling `init()` before and `cleanup()` after it. A
// slot whose name ends in `_data` supplies rows for the slot of the same name, and the pair of
// calls then surrounds every single row, so no row sees what another one wrote.
class TestDataModule : public QObject {
    Q_OBJECT
    // The data module over a temporary shop that has no database yet (first start).
    std::unique_ptr<ShopFixture> m;

    // Goes through `m` on every call, so it follows a test that replaces the fixture. A reference
    // or connection pointer kept from before such a replacement must not be used afterwards.
    TSQL& sql() { return m->sql(); }

private slots:
    // Leaves the module unconnected on purpose: each test calls `connect()` itself, which lets the
    // version tests put a file of their own in place before the first start.
    void init() {
        m = std::make_unique<ShopFixture>(QStringList(), nullptr, ShopFixture::Database::None);
        // The catalog browser starts with "Поиск по всем" ticked.
        sql().setSearchAll(true);
    }
    // Qt Test calls this after a failed check too, so a test that returns early still gives up its
    // temporary shop before the next one is made.
    void cleanup() { m.reset(); }

    // Compares every dataset's state with what `openedAtStart` says about it, in both directions:
    // a dataset that should be open but is not fails, and so does one that is open without being
    // listed. The two explicit checks after the loop pin one example of each kind, so that the
    // rule cannot become the same answer for all.
    void firstStartOpensEveryStartDataset() {
        m->connect();
        QVERIFY2(m->errors().isEmpty(), qPrintable(m->errors().join('\n')));
        QVERIFY(sql().DatabaseReady);
        for (Dataset* ds : sql().datasets())
            QCOMPARE(ds->isActive(), sql().openedAtStart(ds));
        QVERIFY(!sql().openedAtStart(sql().Q_Images));
        QVERIFY(sql().openedAtStart(sql().Q_settings));
        QCOMPARE(sql().datasets().first(), sql().Q_Catalog);
        // The name is given in lower case while the member is `Q_Order_Materials`: the lookup has
        // to ignore case.
        QCOMPARE(sql().dataset(QStringLiteral("q_order_materials")), sql().Q_Order_Materials);
        sql().OFFDataBase();
        for (Dataset* ds : sql().datasets())
            QVERIFY(!ds->isActive());
        // Reopening follows `OFFDataBase()` directly, without another `connect()`; the start
        // datasets have to come back from that state.
        QVERIFY(sql().SetActiveQuery());
        QVERIFY(sql().Q_Sales->isActive());
    }

    // A count that is no number is refused by the data layer's own functions, whoever calls
    // them, and nothing is written: an order line, a line of the edit buffer, the stock, a
    // pending arrival or a return.
    void nonFiniteCountRefused_data() {
        // Five functions times three values give fifteen rows. The function name is a plain text
        // that the test's `if` chain matches, and whatever it does not recognise falls through to
        // the return of goods, so a new name needs its own branch there.
        QTest::addColumn<QString>("function");
        QTest::addColumn<double>("count");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        for (const char* f : {"order", "edit buffer", "stock", "arrival", "return"}) {
            QTest::addRow("%s nan", f) << QString::fromLatin1(f) << nan;
            QTest::addRow("%s inf", f) << QString::fromLatin1(f) << inf;
            QTest::addRow("%s -inf", f) << QString::fromLatin1(f) << -inf;
        }
    }
    // Takes a picture of all the tables these functions could touch, makes one call with a count
    // that is no number, and requires both the refusal and an unchanged picture. SQLite would not
    // stop such a write by itself: it stores NaN as NULL and accepts infinity, so the check has to
    // happen before the statement runs.
    void nonFiniteCountRefused() {
        QFETCH(QString, function);
        QFETCH(double, count);
        test_shop::ShopRows rows = TestShops::withSales();
        // Gives the order line an existing current order with id 1, the one passed as `_temp_id`
        // below, so that the refusal is about the count and not about a missing order.
        rows.add(test_shop::Row(QStringLiteral("_ORDER_NUMS")).set(QStringLiteral("_id"), 1));
        m.reset(); // one temporary shop at a time
        m = std::make_unique<ShopFixture>(rows);
        QVERIFY(m->connect());
        DbConnection& c = *sql().SQL_Connection;
        // Created before the first snapshot, so anything its construction might write is already
        // part of `before`.
        ArrivalPicker picker(sql());
        // Each table's rows end with a separator line. Without it a row that vanished from one
        // table and an equal one that appeared in the next could give the same list.
        const auto state = [&c] {
            QStringList out;
            for (const char* statement :
                 {"SELECT _ID, _COUNT FROM _MATERIALS ORDER BY _ID",
                  "SELECT _ID_PRODUCT, _COUNT FROM _ORDER ORDER BY _ID",
                  "SELECT _ID_PRODUCT, _COUNT FROM _order_edit ORDER BY _ID",
                  "SELECT _ID_MATERIAL, _COUNT FROM _ARRIVAL_MATERIALS_TEMP ORDER BY _ID",
                  "SELECT _ID, _COUNT FROM _ORDERS_MATERIALS ORDER BY _ID",
                  "SELECT _ID, _ostatok FROM _sales ORDER BY _ID",
                  "SELECT _ID, _BALANCE FROM _CLIENTS ORDER BY _ID"}) {
                QSqlQuery q = c.exec(QString::fromLatin1(statement));
                while (q.next())
                    out << q.value(0).toString() + QLatin1Char('|') + q.value(1).toString();
                out << QStringLiteral("--");
            }
            return out;
        };
        const QStringList before = state();
        // `QFAIL` leaves the test at once, so the final comparison with `before` is reached only
        // by way of the exception. Code and message are checked together because any other
        // database error would also be a `DbError`.
        try {
            if (function == QLatin1String("order"))
                sql().call(QStringLiteral("AddMaterial"), {{QStringLiteral("_product_id"), 101},
                                                           {QStringLiteral("_temp_id"), 1},
                                                           {QStringLiteral("_count"), count}});
            else if (function == QLatin1String("edit buffer"))
                sql().AddToEditBuffer(1, 101, count);
            else if (function == QLatin1String("stock"))
                Materials::addStock(sql(), 101, count);
            else if (function == QLatin1String("arrival"))
                picker.add(101, count);
            else
                SaleDocument::returnGoods(c, 1, count);
            QFAIL("accepted");
        } catch (const DbError& e) {
            QCOMPARE(e.code(), qint64(DbError::Refused));
            QCOMPARE(e.message(), QStringLiteral("Количество должно быть числом."));
        }
        QCOMPARE(state(), before);
    }

    // Checks the listing without and with a search term: the empty term gives every visible
    // material, a term gives at most 100, and both sort by article. Materials without a category,
    // with a negative parent or inactive must stay out of either list.
    void materialsListingRules() {
        m->connect();
        test_shop::insert(*sql().SQL_Connection, test_shop::Category(2, QStringLiteral("Раздел")));
        // The articles are scrambled but distinct, because 37 and 150 share no factor: 0 gives
        // 1000, 1 gives 1037, 4 gives 1148 and 5 wraps round to 1035. Insertion order therefore
        // differs from article order, and a list that merely followed the ids would fail.
        for (int i = 0; i < 150; ++i)
            addMaterial(sql(), QStringLiteral("Материал %1").arg(i), 1000 + (i * 37) % 150);
        // These three have articles 5, 6 and 7, below every other one, so they would be at the top
        // of the list if a rule let them in.
        const int orphan = addMaterial(sql(), QStringLiteral("Материал без раздела"), 5, 0);
        const int negative = addMaterial(sql(), QStringLiteral("Материал минус"), 6, -1);
        const int inactive = addMaterial(sql(), QStringLiteral("Материал скрытый"), 7, 2, false);

        sql().Quik_Fund(QString());
        QList<int> all = ids(sql().Q_Materials);
        QCOMPARE(all.size(), 150); // unlimited, parent above 0, active only
        QVERIFY(!all.contains(orphan) && !all.contains(negative) && !all.contains(inactive));
        int prevArt = -1;
        for (int r = 0; r < sql().Q_Materials->rowCount(); ++r) {
            const int art = sql().Q_Materials->value(r, QStringLiteral("_ART")).toInt();
            QVERIFY(art >= prevArt);
            prevArt = art;
        }

        // All 150 visible names match the term, so exactly 100 rows show the cap at work. The term
        // is in lower case while the names begin with a capital.
        sql().Quik_Fund(QStringLiteral("материал"));
        QCOMPARE(ids(sql().Q_Materials).size(), 100);
        // The first 100 in article order, exactly what the plain statement gives.
        QSqlQuery plain = sql().SQL_Connection->exec(
            QStringLiteral("SELECT _ID FROM _MATERIALS WHERE _ACTIVE = 1 AND _ID_PARENT > 0 ORDER "
                           "BY _ART, _ID LIMIT 100"));
        QList<int> expected;
        while (plain.next())
            expected << plain.value(0).toInt();
        QCOMPARE(ids(sql().Q_Materials), expected);

        // Each term occurs in the name of just one of the three hidden materials, so an empty
        // result shows that the search applies the same visibility rules as the plain list.
        for (const QString& t :
             {QStringLiteral("без раздела"), QStringLiteral("минус"), QStringLiteral("скрытый")}) {
            sql().Quik_Fund(t);
            QVERIFY2(sql().Q_Materials->isEmpty(), qPrintable(t));
        }
        // The photo and description are not part of the list; they are read for the current row.
        QVERIFY(sql().Q_Materials->isLazyField(QStringLiteral("_IMAGE")));
        QVERIFY(sql().Q_Materials->isLazyField(QStringLiteral("_DESCRIPTION")));
    }

    // `found` is the strict result and `foundYo` the one with the two letters treated as equal.
    // The rows vary letter case, wildcard characters that must be taken literally, terms of only
    // two characters, and matches in the article number.
    void search_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("art");
        QTest::addColumn<QString>("term");
        QTest::addColumn<bool>("found");
        // What the catalog browser finds with "ё = е" on (its default) when that differs.
        QTest::addColumn<bool>("foundYo");
        QTest::newRow("cyrillic upper name") << "ЦЕМЕНТ М500" << 1 << "цемент" << true << true;
        QTest::newRow("cyrillic upper term") << "цемент белый" << 1 << "БЕЛ" << true << true;
        QTest::newRow("latin") << "Клей Knauf Flex" << 1 << "kNAUF" << true << true;
        QTest::newRow("yo is not ye unless forgiving")
            << "Шпатлёвка финишная" << 1 << "шпатлевка" << false << true;
        QTest::newRow("ye is not yo unless forgiving")
            << "Шпатлевка финишная" << 1 << "шпатлёвка" << false << true;
        QTest::newRow("upper yo") << "Шпатлёвка финишная" << 1 << "ШПАТЛЁВ" << true << true;
        QTest::newRow("percent literal") << "Клей 100% сухой" << 1 << "100%" << true << true;
        // If the percent sign acted as a wildcard, "10%" would match "1000"; taken literally it is
        // not in the name. The underscore row further down does the same for the single-character
        // wildcard.
        QTest::newRow("percent not wildcard") << "Клей 1000 сухой" << 1 << "10%" << false << false;
        QTest::newRow("underscore literal") << "Труба_ПВХ" << 1 << "а_п" << true << true;
        QTest::newRow("underscore not wildcard") << "Труба ПВХ" << 1 << "а_п" << false << false;
        QTest::newRow("article as text") << "Гвоздь" << 123456 << "3456" << true << true;
        QTest::newRow("two characters") << "Грунтовка" << 1 << "НТ" << true << true;
        QTest::newRow("two characters absent") << "Грунтовка" << 1 << "ъё" << false << false;
        QTest::newRow("size with dot") << "Гипсокартон 12.5мм" << 1 << "12.5ММ" << true << true;
        // The name ends in "е" and the article begins with "1", so a key that simply joined the
        // two would contain "е1". A match has to lie wholly inside one of them.
        QTest::newRow("not across name and article") << "Изделие" << 123 << "е1" << false << false;
        QTest::newRow("quote in term") << "Дюбель \"Стандарт\"" << 1 << "\"стан" << true << true;
    }
    // Puts one material with the row's name and article into the shop and looks for it in four
    // searches: across the catalog and inside the category, each with the yo setting off and on.
    // The same term then goes to the editor's list and, with the name used as a client's name, to
    // the client list.
    void search() {
        QFETCH(QString, name);
        QFETCH(int, art);
        QFETCH(QString, term);
        QFETCH(bool, found);
        QFETCH(bool, foundYo);
        m->connect();
        test_shop::insert(*sql().SQL_Connection, test_shop::Category(2, QStringLiteral("Раздел")));
        addMaterial(sql(), QStringLiteral("Посторонний товар"), 99);
        const int id = addMaterial(sql(), name, art);
        // The category was inserted behind the dataset's back, so `Q_Catalog` has to be read again
        // before it can be located. It must be the current row, because the pass with
        // `setSearchAll(false)` searches inside the current category.
        sql().Q_Catalog->refresh();
        QVERIFY(sql().Q_Catalog->locate(QStringLiteral("_ID"), 2));
        // Across the catalog (index plans) and inside the category.
        for (bool all : {true, false}) {
            sql().setSearchAll(all);
            sql().setSearchYo(false);
            sql().Quik_Fund(term);
            QCOMPARE(ids(sql().Q_Materials).contains(id), found);
            sql().setSearchYo(true);
            sql().Quik_Fund(term);
            QCOMPARE(ids(sql().Q_Materials).contains(id), foundYo);
        }
        // The editor and the client list fold the same way.
        sql().Q_EditMaterials->setParam(QStringLiteral("str"), term);
        // The yo setting is still on from the loop's last pass, yet the strict result `found` is
        // expected: the editor's list does not follow that setting.
        sql().QueryCloseOpen(sql().Q_EditMaterials);
        QCOMPARE(ids(sql().Q_EditMaterials).contains(id), found);
        test_shop::insert(*sql().SQL_Connection, test_shop::Client(name));
        sql().Q_Clients->setParam(QStringLiteral("_name"), term);
        sql().QueryCloseOpen(sql().Q_Clients);
        // The flag collects over all rows, because the shop may hold other clients that match the
        // term as well.
        bool client = false;
        sql().Q_Clients->fetchAll();
        for (int r = 0; r < sql().Q_Clients->rowCount(); ++r)
            client =
                client || sql().Q_Clients->value(r, QStringLiteral("_USER")).toString() == name;
        if (art == 1) // the article is not part of a client
            QCOMPARE(client, found);
    }

    // Articles beyond 32 bits and texts holding U+0000: the index plans give what the plain
    // statement gives, in its order.
    void searchOddArticlesAndTexts_data() {
        // The terms cover both index plans, digits that occur only in articles, and U+0000 at the
        // start, inside, at the end and on its own. U+0000 is appended as a `QChar` because a
        // string literal would end at it.
        QTest::addColumn<QString>("term");
        QTest::newRow("trigram") << QStringLiteral("Брус");
        QTest::newRow("bigram") << QStringLiteral("Бр");
        QTest::newRow("article digits") << QStringLiteral("4294967296");
        QTest::newRow("article bigram") << QStringLiteral("42");
        QTest::newRow("nul inside") << QStringLiteral("Бр") + QChar(0) + QStringLiteral("ус");
        QTest::newRow("nul and a letter") << QString(QChar(0)) + QStringLiteral("Б");
        QTest::newRow("two nuls") << QString(2, QChar(0));
        QTest::newRow("nul after a match") << QStringLiteral("Брус") + QChar(0);
    }
    void searchOddArticlesAndTexts() {
        QFETCH(QString, term);
        m->connect();
        test_shop::insert(*sql().SQL_Connection, test_shop::Category(2, QStringLiteral("Раздел")));
        // Uses its own statement because `addMaterial` takes the article as an `int`, which cannot
        // hold these values. The name ends in the article's remainder by 1000, so 4294967296
        // becomes "Брус 296".
        auto add = [this](const QList<qint64>& arts) {
            for (const qint64 art : arts)
                sql().SQL_Request(
                    QStringLiteral(
                        "INSERT INTO _MATERIALS (_ID_PARENT, _ART, _NAME, _COUNT, _ACTIVE)"
                        " VALUES (2, :a, :n, 1, 1)"),
                    {{QStringLiteral("a"), art},
                     {QStringLiteral("n"), QStringLiteral("Брус %1").arg(art % 1000)}});
        };
        sql().setSearchAll(true);
        const MaterialSearch* search = sql().materialSearch();
        // First the largest articles the index key holds exactly, then ones beyond.
        for (const bool wide : {false, true}) {
            // The second pass adds to the rows of the first, so both kinds are in the table
            // together. The lowest 64-bit value is written as a subtraction because its digits
            // alone do not fit a signed literal. Articles that occur twice make the order depend
            // on the `_ID` tie-break.
            if (wide)
                add({4294967296LL, 4294967297LL, 1099511627776LL, 4611686018427387904LL,
                     9223372036854775807LL, -1099511627776LL, -9223372036854775807LL - 1,
                     4294967296LL});
            else
                add({1, 4294967295LL, 4294967295LL, -5, -4294967296LL, 42, 4294967294LL});
            sql().Quik_Fund(term);
            // `instr` compares letter case exactly, so the terms are spelled as in the names. The
            // statement uses no index and no key table, which makes it an independent measure for
            // the module's result.
            QSqlQuery plain = sql().SQL_Connection->exec(
                QStringLiteral("SELECT _ID FROM _MATERIALS WHERE _ACTIVE = 1 AND _ID_PARENT > 0"
                               " AND (instr(_NAME, :t) > 0 OR instr(CAST(_ART AS TEXT), :t) > 0)"
                               " ORDER BY _ART, _ID LIMIT 100"),
                {{QStringLiteral("t"), term}});
            QList<int> expected;
            while (plain.next())
                expected << plain.value(0).toInt();
            QCOMPARE(ids(sql().Q_Materials), expected);
            // Makes sure that the comparison is not between two empty lists. Even in the first
            // pass "4294967296" has a match, since the text of the article -4294967296 contains
            // it.
            if (!term.contains(QChar(0)))
                QVERIFY(!expected.isEmpty());
            // One article beyond the key's range is enough to turn the plan into a scan for every
            // term, including those that match by name only. A term holding U+0000 asks for the
            // scan even while all articles fit.
            const MaterialSearch::Plan plan = search->planFor(term, false);
            if (wide || term.contains(QChar(0)))
                QCOMPARE(plan, MaterialSearch::Plan::Scan);
            else
                QVERIFY(plan == MaterialSearch::Plan::Trigram ||
                        plan == MaterialSearch::Plan::Bigram);
        }
    }

    // Long terms ask the trigram index for a few tokens only (the rarest trigrams, or pieces of
    // the phrase when every trigram is common): the rows and their order stay those of the plain
    // statement.
    void searchLongTerms_data() {
        // The terms differ in how often their parts occur. "25 кг цемент" has three common words
        // but no match, since the kind stands first in a name, and "экстра серый" joins a rare
        // word to a neighbour it never has. The last term consists of one trigram repeated.
        QTest::addColumn<QString>("term");
        QTest::newRow("common words, rare together") << QStringLiteral("волма белый 25 кг");
        QTest::newRow("common words, frequent together") << QStringLiteral("белый 25");
        QTest::newRow("common words, never together") << QStringLiteral("25 кг цемент");
        QTest::newRow("with a rare word") << QStringLiteral("экстра белый");
        QTest::newRow("rare word, wrong neighbour") << QStringLiteral("экстра серый");
        QTest::newRow("six characters") << QStringLiteral("цемент");
        QTest::newRow("brand and kind") << QStringLiteral("клей knauf серый");
        QTest::newRow("upper case") << QStringLiteral("КРАСКА CERESIT");
        QTest::newRow("repeated trigrams") << QStringLiteral("ааааааааа");
    }
    // Builds a catalog in which each word is common and only the combination tells rows apart,
    // then compares the indexed search with a plain statement. Every term must be answered by the
    // trigram plan, otherwise the row would not be testing the choice of tokens.
    void searchLongTerms() {
        QFETCH(QString, term);
        m->connect();
        test_shop::insert(*sql().SQL_Connection, test_shop::Category(2, QStringLiteral("Раздел")));
        const QStringList kinds = {QStringLiteral("цемент"), QStringLiteral("клей"),
                                   QStringLiteral("краска"), QStringLiteral("грунт"),
                                   QStringLiteral("шпатлевка")};
        const QStringList brands = {QStringLiteral("knauf"), QStringLiteral("волма"),
                                    QStringLiteral("ceresit")};
        const QStringList attrs = {QStringLiteral("белый"), QStringLiteral("серый"),
                                   QStringLiteral("финишный"), QStringLiteral("базовый")};
        const QStringList sizes = {QStringLiteral("25 кг"), QStringLiteral("50 кг"),
                                   QStringLiteral("5 л"), QStringLiteral("10 л")};
        // Five kinds, three brands, four attributes and four sizes give 240 names. The two added
        // afterwards are the only ones with "экстра" and with a run of "а". "волма белый 25 кг"
        // thus matches 5 names, and "белый 25" matches 16: 15 from the combinations and the
        // "экстра" one.
        QStringList names;
        for (const QString& k : kinds)
            for (const QString& b : brands)
                for (const QString& a : attrs)
                    for (const QString& z : sizes)
                        names << k + u' ' + b + u' ' + a + u' ' + z;
        names << QStringLiteral("клей экстра белый 25 кг") << QStringLiteral("ааааааааааа");
        // Articles against insertion order, so that the list's order is not the ids' order.
        for (int i = 0; i < names.size(); ++i)
            addMaterial(sql(), names[i], 5000 - i * 7 % 1000);
        sql().setSearchAll(true);
        QCOMPARE(sql().materialSearch()->planFor(term, false), MaterialSearch::Plan::Trigram);
        sql().Quik_Fund(term);
        // The names are all in lower case and `instr` does not fold, so the term has to be lowered
        // for the plain statement. The module gets it as typed, which makes "КРАСКА CERESIT" check
        // its own folding.
        const QString folded = term.toLower();
        QSqlQuery plain = sql().SQL_Connection->exec(
            QStringLiteral("SELECT _ID FROM _MATERIALS WHERE _ACTIVE = 1 AND _ID_PARENT > 0"
                           " AND (instr(_NAME, :t) > 0 OR instr(CAST(_ART AS TEXT), :t) > 0)"
                           " ORDER BY _ART, _ID LIMIT 100"),
            {{QStringLiteral("t"), folded}});
        QList<int> expected;
        while (plain.next())
            expected << plain.value(0).toInt();
        QCOMPARE(ids(sql().Q_Materials), expected);
    }

    // A buffer row that was written back moves no stock when the buffer is refilled, and writes
    // no material; one the editor booked beyond its line gives it back. The trigger of an
    // earlier version is replaced at start.
    void editBufferRefillMovesNoStock() {
        // First plants a trigger of the same name that adds 1000 to the stock, then restarts. If
        // the start kept it because a trigger of that name already exists, the first `stock()`
        // below would read 1005 instead of 5.
        m->connect();
        DbConnection* c = sql().SQL_Connection;
        c->exec(QStringLiteral("DROP TRIGGER tr_order_edit_unbook"));
        c->exec(QStringLiteral(
            "CREATE TRIGGER tr_order_edit_unbook AFTER DELETE ON _order_edit WHEN "
            "OLD._ID_PRODUCT > 0 BEGIN UPDATE _MATERIALS SET _COUNT = _COUNT + 1000 WHERE _ID = "
            "OLD._ID_PRODUCT; END"));
        m->restart();
        // The restart gives the module a connection to be fetched again, and both lambdas below
        // capture `c` by reference, so it has to be assigned before they are called.
        c = sql().SQL_Connection;
        test_shop::insert(*sql().SQL_Connection, test_shop::Category(2, QStringLiteral("Раздел")));
        const int id = addMaterial(sql(), QStringLiteral("Брус"), 1);
        auto stock = [&] {
            return c
                ->scalar(QStringLiteral("SELECT _COUNT FROM _MATERIALS WHERE _ID = :id"),
                         {{QStringLiteral("id"), id}})
                .toDouble();
        };
        // `total_changes()` also counts rows written by triggers. It therefore shows an update
        // that leaves the stock at the same value, which reading the stock alone would miss.
        auto changes = [&] {
            return c->scalar(QStringLiteral("SELECT total_changes()")).toLongLong();
        };
        // Applied and copied counts are both 2, so this row took nothing from stock beyond its
        // sale line and deleting it has nothing to give back.
        c->exec(QStringLiteral(
                    "INSERT INTO _order_edit (_ID_SALE, _ID_PRODUCT, _NAME, _ID_DIMENSION, _COUNT, "
                    "_PRICE, _COUNT_APPLIED, _ID_LINE, _COUNT_COPIED)"
                    " VALUES (1, :p, 'Брус', 1, 2, 10, 2, 77, 2)"),
                {{QStringLiteral("p"), id}});
        const qint64 before = changes();
        c->exec(QStringLiteral("DELETE FROM _order_edit"));
        QCOMPARE(changes() - before, 1); // the buffer row only
        QCOMPARE(stock(), 5.0);
        // Here 3.5 was applied against 2 copied, so deleting the row returns 1.5 and the stock
        // goes from 5 to 6.5. The row's own count of 3 plays no part: with it the result would be
        // 6.
        c->exec(QStringLiteral(
                    "INSERT INTO _order_edit (_ID_SALE, _ID_PRODUCT, _NAME, _ID_DIMENSION, _COUNT, "
                    "_PRICE, _COUNT_APPLIED, _ID_LINE, _COUNT_COPIED)"
                    " VALUES (1, :p, 'Брус', 1, 3, 10, 3.5, 77, 2)"),
                {{QStringLiteral("p"), id}});
        c->exec(QStringLiteral("DELETE FROM _order_edit"));
        QCOMPARE(stock(), 6.5);
    }

    // Renames, renumbers and deletes a material with plain statements and searches after each
    // step. Both directions matter: the old name must stop matching as well as the new one start,
    // and the article is searched as text.
    void searchFollowsEditsThroughTriggers() {
        m->connect();
        test_shop::insert(*sql().SQL_Connection, test_shop::Category(2, QStringLiteral("Раздел")));
        const int id = addMaterial(sql(), QStringLiteral("Эмаль синяя"), 10);
        sql().SQL_Request(
            QStringLiteral(
                "UPDATE _MATERIALS SET _NAME = 'Эмаль зелёная', _ART = 77 WHERE _ID = :id"),
            {{QStringLiteral("id"), id}});
        sql().Quik_Fund(QStringLiteral("синяя"));
        QVERIFY(sql().Q_Materials->isEmpty());
        sql().Quik_Fund(QStringLiteral("ЗЕЛЁН"));
        QCOMPARE(ids(sql().Q_Materials), QList<int>{id});
        sql().Quik_Fund(QStringLiteral("77"));
        QCOMPARE(ids(sql().Q_Materials), QList<int>{id});
        sql().SQL_Request(QStringLiteral("DELETE FROM _MATERIALS WHERE _ID = :id"),
                          {{QStringLiteral("id"), id}});
        sql().Quik_Fund(QStringLiteral("зелён"));
        QVERIFY(sql().Q_Materials->isEmpty());
        // The shop held a single material, so after its deletion the key table has to be empty. An
        // empty search result alone would not show this, since the search might simply skip a key
        // without a material.
        QCOMPARE(
            sql().SQL_Connection->scalar(QStringLiteral("SELECT count(*) FROM _MAT_SKEY")).toInt(),
            0);
    }

    // A catalog replaced by much the same one keeps the index rows of what came back unchanged
    // and indexes the rest again: every search finds what a freshly built index finds.
    void replacedCatalogSearchIndex() {
        // Fills a catalog of 40 materials, replaces it by a slightly different one, and records
        // what eight terms find. The index is then rebuilt from nothing and the same terms must
        // give the same lists, so a key wrongly kept or wrongly dropped during the replacement
        // shows as a difference.
        m->connect();
        test_shop::insert(*sql().SQL_Connection, test_shop::Category(2, QStringLiteral("Раздел")));
        const auto name = [](int i) { return QStringLiteral("Шпатлёвка %1 мм").arg(i); };
        for (int i = 1; i <= 40; ++i)
            sql().SQL_INSERT_IMPORT({{QStringLiteral("_ID"), i},
                                     {QStringLiteral("_ART"), i},
                                     {QStringLiteral("_ID_PARENT"), 2},
                                     {QStringLiteral("_NAME"), name(i)}});
        // 3 and 5 renamed, 7 gone, 9 under another article, 41 new.
        CatalogTransfer::replaceCatalog(sql(), CatalogTransfer::Clearing::CatalogTables, 41, [&] {
            // Runs to 41 but skips 7, so 40 rows arrive while the highest id is 41. Material 9
            // keeps its name and changes only its article, which checks that an equal name is not
            // enough to keep its old key.
            for (int i = 1; i <= 41; ++i) {
                if (i == 7)
                    continue;
                sql().SQL_INSERT_IMPORT(
                    {{QStringLiteral("_ID"), i},
                     {QStringLiteral("_ART"), i == 9 ? 900 : i},
                     {QStringLiteral("_ID_PARENT"), 2},
                     {QStringLiteral("_NAME"), i == 3 ? QStringLiteral("Грунтовка глубокая")
                                               : i == 5 ? QStringLiteral("Эмаль ПФ")
                                                        : name(i)}});
            }
        });
        // The terms reach the index in different ways: longer words, two-character terms, and
        // digits that occur in names, articles or both. "900" belongs only to the new article of
        // material 9, and "7 мм" also occurs inside longer numbers.
        const QStringList terms = {QStringLiteral("шпатл"), QStringLiteral("грунт"),
                                   QStringLiteral("эмаль"), QStringLiteral("7 мм"),
                                   QStringLiteral("900"),   QStringLiteral("41"),
                                   QStringLiteral("мм"),    QStringLiteral("пф")};
        // One text per term, the term followed by the ids in list order, so that a failure shows
        // which search changed. The largest result, "шпатл" with 38 materials, stays below the cap
        // of 100 and is compared whole.
        const auto found = [&] {
            QStringList out;
            for (const QString& t : terms) {
                sql().Quik_Fund(t);
                QStringList row;
                for (int id : ids(sql().Q_Materials))
                    row << QString::number(id);
                out << t + QLatin1Char(':') + row.join(QLatin1Char(','));
            }
            return out;
        };
        // Recorded before the rebuild on purpose: taken afterwards, it would only compare a fresh
        // index with itself. The fixed values check that this baseline is right in its own terms.
        const QStringList afterReplace = found();
        QCOMPARE(afterReplace[1], QStringLiteral("грунт:3"));
        QCOMPARE(afterReplace[2], QStringLiteral("эмаль:5"));
        QCOMPARE(afterReplace[3], QStringLiteral("7 мм:17,27,37")); // 7 is gone
        QCOMPARE(afterReplace[4], QStringLiteral("900:9"));
        QCOMPARE(afterReplace[5], QStringLiteral("41:41"));
        sql().materialSearch()->rebuild();
        QCOMPARE(found(), afterReplace);
    }

    // Changes the closed-in data from outside the module in three ways: a new material, a changed
    // one and a deleted one. The restart has to find all three differences between materials and
    // search keys, since nothing told the index about them.
    void staleKeysHealAtStart() {
        m->connect();
        test_shop::insert(*sql().SQL_Connection, test_shop::Category(2, QStringLiteral("Раздел")));
        const int renamed = addMaterial(sql(), QStringLiteral("Старое имя"), 10);
        const int gone = addMaterial(sql(), QStringLiteral("Удаляемый брус"), 11);
        const QString file = sql().SQL_Connection->fileName();
        // A plain SQLite client: no folding functions, no triggers.
        {
            // The block ends the lives of the connection object and its query before
            // `removeDatabase`; Qt requires that no object still uses a connection when it is
            // removed.
            QSqlDatabase other =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
            other.setDatabaseName(file);
            QVERIFY(other.open());
            QSqlQuery q(other);
            QVERIFY(q.exec(
                QStringLiteral("INSERT INTO _MATERIALS (_ID_PARENT, _ART, _NAME, _COUNT, _ACTIVE)"
                               " VALUES (2, 500, 'ГРУНТОВКА Чужая', 1, 1)")));
            QVERIFY(
                q.exec(QStringLiteral(
                           "UPDATE _MATERIALS SET _NAME = 'Новое Имя', _ART = 20 WHERE _ID = %1")
                           .arg(renamed)));
            QVERIFY(q.exec(QStringLiteral("DELETE FROM _MATERIALS WHERE _ID = %1").arg(gone)));
            // Assigning an empty query releases the prepared statement, so the connection can
            // close and leaves no hold on the file when the module restarts.
            q = QSqlQuery();
            other.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("other"));
        m->restart();
        QVERIFY(sql().DatabaseReady);
        sql().setSearchAll(true);
        // The outside client stored this name with capitals and no key. Finding it by a lower-case
        // term shows that the start made a folded key for it and did not just copy the name.
        sql().Quik_Fund(QStringLiteral("грунтовка чуж"));
        QCOMPARE(ids(sql().Q_Materials).size(), 1);
        sql().Quik_Fund(QStringLiteral("новое"));
        QCOMPARE(ids(sql().Q_Materials), QList<int>{renamed});
        sql().Quik_Fund(QStringLiteral("старое"));
        QVERIFY(sql().Q_Materials->isEmpty());
        sql().Quik_Fund(QStringLiteral("брус"));
        QVERIFY(sql().Q_Materials->isEmpty());
        // The start has already repaired the keys, so another pass must have nothing left to do. A
        // result above 0 would mean that the repair does not settle and runs again at each start.
        QCOMPARE(sql().materialSearch()->heal(), 0);
    }

    // Follows three sales through the journal, its date filter, the client's own list and an edit.
    // Sale 1 has two lines, sale 2 is of payment type 4, and sale 3 has no lines, so each shows a
    // different rule.
    void salesJournal() {
        m->connect();
        DbConnection& c = *sql().SQL_Connection;
        test_shop::insert(c, test_shop::Client(1, QStringLiteral("Физическое лицо")));
        test_shop::insert(c, test_shop::Material(1)
                                 .in(1)
                                 .art(1)
                                 .name(QStringLiteral("Цемент"))
                                 .stock(10)
                                 .active(true)
                                 .set(QStringLiteral("_PRICE_OPT_H"), 3));
        auto sale = [&](int id, int type, const QString& dt) {
            test_shop::insert(c, test_shop::Sale(id, 1, dt, type));
        };
        // Every line names material 1, whose wholesale price is 3, so a sale's wholesale sum is
        // just its total count times 3.
        auto line = [&](int saleId, double count, double price) {
            test_shop::insert(c, test_shop::SaleLine(saleId, 1, count, price));
        };
        sale(1, 2, QStringLiteral("2024-03-01 10:00:00.000"));
        line(1, 2, 5);
        line(1, 1, 10);
        sale(2, 4, QStringLiteral("2024-03-02 10:00:00.000"));
        line(2, 3, 7);
        sale(3, 2, QStringLiteral("2024-03-03 10:00:00.000")); // no lines
        Dataset* q = sql().Q_Sales;
        q->setParam(QStringLiteral("dt1"), QString());
        q->setParam(QStringLiteral("dt2"), QString());
        // Two empty strings mean no date limits at all.
        sql().QueryCloseOpen(q);
        // Newest first.
        QCOMPARE(ids(q), (QList<int>{2, 1}));
        // Row 1 is sale 1, since the newer sale 2 comes first. Its lines give 2 × 5 + 1 × 10 = 20,
        // and at wholesale (2 + 1) × 3 = 9. Sale 2 shows 0 twice although its line is worth 21.
        QCOMPARE(q->value(1, QStringLiteral("_summa")).toDouble(), 20.0);
        QCOMPARE(q->value(1, QStringLiteral("_summa_OPT")).toDouble(), 9.0);
        QCOMPARE(q->value(1, QStringLiteral("_NUM")).toString(), QStringLiteral("Накладная №  1"));
        QCOMPARE(q->value(0, QStringLiteral("_summa")).toDouble(), 0.0);
        QCOMPARE(q->value(0, QStringLiteral("_summa_OPT")).toDouble(), 0.0);
        QCOMPARE(q->value(1, QStringLiteral("_TYPE")).toString(), QStringLiteral("Оплата"));

        // With just one of the two dates given the journal is empty instead of open-ended. The
        // missing date is an empty string here and a null value in the next case; both have to
        // behave alike.
        q->setParam(QStringLiteral("dt1"), QStringLiteral("2024-03-01"));
        q->setParam(QStringLiteral("dt2"), QString());
        sql().QueryCloseOpen(q);
        QVERIFY(q->isEmpty());
        q->setParam(QStringLiteral("dt1"), QVariant());
        q->setParam(QStringLiteral("dt2"), QStringLiteral("2024-03-05"));
        sql().QueryCloseOpen(q);
        QVERIFY(q->isEmpty());
        // Sale 3 of 3 March also lies in this range but has no lines, so only sale 2 is listed.
        q->setParam(QStringLiteral("dt1"), QStringLiteral("2024-03-02"));
        q->setParam(QStringLiteral("dt2"), QStringLiteral("2024-03-05"));
        sql().QueryCloseOpen(q);
        QCOMPARE(ids(q), QList<int>{2});

        // The client's sales list every sale, with or without lines.
        sql().Q_Clients->refresh();
        // `Q_Client_Sales` shows the sales of the current client, which is why the client list is
        // refreshed first to include the row inserted above. This list runs in id order, and sale
        // 2 appears with its real 3 × 7 = 21 where the journal shows 0.
        sql().QueryCloseOpen(sql().Q_Client_Sales);
        QCOMPARE(ids(sql().Q_Client_Sales), (QList<int>{1, 2, 3}));
        QCOMPARE(sql().Q_Client_Sales->value(1, QStringLiteral("_summa")).toDouble(), 21.0);

        bool posted = false;
        connect(&m->sql(), &TSQL::salesPosted, this, [&] { posted = true; });
        q->setParam(QStringLiteral("dt1"), QString());
        q->setParam(QStringLiteral("dt2"), QString());
        sql().QueryCloseOpen(q);
        // Reopening the dataset does not leave sale 1 current, and `edit()` works on the current
        // row, so it has to be located first. The post must both raise the signal and reach the
        // table.
        QVERIFY(q->locate(QStringLiteral("_ID"), 1));
        q->edit();
        q->setFieldValue(QStringLiteral("_ADDRESS"), QStringLiteral("ул. Мира, 5"));
        q->post();
        QVERIFY(posted);
        QCOMPARE(c.scalar(QStringLiteral("SELECT _ADDRESS FROM _sales WHERE _ID = 1")).toString(),
                 QStringLiteral("ул. Мира, 5"));
    }

    // Asks for the price list of category 2. The one row expected lies in its subcategory 3, so
    // the export goes below the chosen category, while the material of the neighbouring category 4
    // stays out.
    void priceExportTakesIntegersOnly() {
        m->connect();
        DbConnection& c = *sql().SQL_Connection;
        c.exec(QStringLiteral("INSERT INTO _CATALOG (_ID, _NAME, _ID_PARENT) VALUES (2, 'Раздел', "
                              "1), (3, 'Подраздел', 2),"
                              " (4, 'Другой', 1)"));
        c.exec(QStringLiteral(
            "INSERT INTO _MATERIALS (_ID_PARENT, _ART, _NAME, _COUNT, _ACTIVE, _ID_DIMENSION)"
            " VALUES (3, 1, 'Вложенный', 1, 1, 1), (4, 2, 'Чужой', 1, 1, 1)"));
        Dataset* q = sql().Q_Export_Price_Ostatok;
        q->setParam(QStringLiteral("id"), QStringLiteral("2"));
        q->open();
        q->fetchAll();
        QCOMPARE(q->rowCount(), 1);
        QCOMPARE(q->value(0, QStringLiteral("_NAME")).toString(), QStringLiteral("Вложенный"));
        QCOMPARE(q->value(0, QStringLiteral("_CATALOG")).toString(), QStringLiteral("Подраздел"));
        QCOMPARE(q->fieldValue(QStringLiteral("_DIMENSION")).toString(), QStringLiteral("шт."));
        q->close();
        // The category comes as text, and anything but an integer is refused when the dataset
        // opens. The dataset must then stay closed, not open with the rows of the earlier value.
        q->setParam(QStringLiteral("id"), QStringLiteral("2) OR 1=1 --"));
        QVERIFY_THROWS_EXCEPTION(DbError, q->open());
        QVERIFY(!q->isActive());
    }

    // A name is nine characters and a four-character extension, 13 in all, and depends on nothing
    // but the bytes, empty ones included. The two fixed names guard this across program changes:
    // if the calculation changed, pictures already stored under their names would no longer match.
    void imageNameIsThirteenCharactersAndStable() {
        QCOMPARE(TSQL::GetImageName(QByteArray("abc")), QStringLiteral("0c8051100.jpg"));
        QCOMPARE(TSQL::GetImageName(QByteArray()), QStringLiteral("4f9c8dd11.jpg"));
        const QByteArray pic(4096, '\x7f');
        QCOMPARE(TSQL::GetImageName(pic).size(), 13);
        QCOMPARE(TSQL::GetImageName(pic), TSQL::GetImageName(QByteArray(pic)));
        QVERIFY(TSQL::GetImageName(pic) != TSQL::GetImageName(pic + "x"));
    }

    // PNG bytes are named ".png", anything else ".jpg"; the nine characters stay the digest's.
    void imageNameTellsPng() {
        // Eight bytes are the full PNG signature; the length is given so that exactly these are
        // taken. The filler after them shows that the start of the data decides the extension.
        const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(64, '\1');
        const QString name = TSQL::GetImageName(png);
        QCOMPARE(name.size(), 13);
        QVERIFY2(name.endsWith(QLatin1String(".png")), qPrintable(name));
        QVERIFY(TSQL::GetImageName(QByteArray("\xff\xd8\xff", 3)).endsWith(QLatin1String(".jpg")));
    }

    // Declared sizes of the text columns, as the schema creates them.
    void columnSizes_data() {
        // A size of 0 means no limit to apply, and covers three cases alike: a text column without
        // a declared size, a column that is not text, and a column that does not exist.
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::addColumn<int>("size");
        QTest::newRow("material name") << "_MATERIALS"
                                       << "_NAME" << 200;
        QTest::newRow("order line name") << "_ORDER"
                                         << "_NAME" << 200;
        // The table is created as `_order_edit` and its column as `_NAME`, so this row fails if
        // the lookup compares letter case.
        QTest::newRow("edit buffer, any case") << "_ORDER_EDIT"
                                               << "_name" << 200;
        QTest::newRow("sale address") << "_sales"
                                      << "_ADDRESS" << 300;
        QTest::newRow("client address") << "_CLIENTS"
                                        << "_ADDRESS" << 512;
        QTest::newRow("category") << "_CATALOG"
                                  << "_NAME" << 50;
        QTest::newRow("unit") << "_DIMENSIONS"
                              << "_DIMENSION" << 10;
        QTest::newRow("supplier") << "_ARRIVAL_MATERIALS"
                                  << "_SUPPLIER" << 200;
        QTest::newRow("server address") << "_settings"
                                        << "_IP" << 18;
        QTest::newRow("printer") << "_settings"
                                 << "_Print_Check" << 255;
        QTest::newRow("description is unbounded") << "_MATERIALS"
                                                  << "_DESCRIPTION" << 0;
        QTest::newRow("not text") << "_MATERIALS"
                                  << "_COUNT" << 0;
        QTest::newRow("no such column") << "_MATERIALS"
                                        << "_NOPE" << 0;
    }
    void columnSizes() {
        QFETCH(QString, table);
        QFETCH(QString, column);
        QFETCH(int, size);
        // Needs no `connect()`: the sizes come from the schema's own definition and not from an
        // open file.
        QCOMPARE(Schema::columnSize(table, column), size);
    }

    // Whatever window posts it, text longer than its column is refused before anything is
    // written, with the field and its size named; the record stays in edit with the text.
    void postRefusesTextOverItsColumn() {
        // Tries 201 characters, then 200, on the same record. The letter takes two bytes in UTF-8,
        // so the accepted name is 400 bytes long: the limit counts characters, and a check on
        // bytes would refuse it.
        m->connect();
        test_shop::insert(*sql().SQL_Connection, test_shop::Category(2, QStringLiteral("Раздел")));
        const int id = addMaterial(sql(), QStringLiteral("Ведро"), 3);
        Dataset* q = sql().Q_EditMaterials;
        sql().QueryCloseOpen(q);
        QVERIFY(q->locate(QStringLiteral("_ID"), id));
        q->edit();
        q->setFieldValue(QStringLiteral("_NAME"), QString(201, QChar(u'ы')));
        try {
            q->post();
            QFAIL("a 201-character name was posted");
        } catch (const DbError& e) {
            QCOMPARE(e.code(), DbError::Refused);
            // The field is named by the caption the user sees, not by the column name `_NAME`.
            QVERIFY2(e.message().contains(QStringLiteral("\"Наименование\"")),
                     qPrintable(e.message()));
            QVERIFY2(e.message().contains(QStringLiteral("200")), qPrintable(e.message()));
        }
        // The record has to remain in edit, and the code below relies on it: it sets a shorter
        // name and posts without calling `edit()` again.
        QVERIFY(q->isModified());
        QCOMPARE(sql()
                     .SQL_Connection
                     ->scalar(QStringLiteral("SELECT _NAME FROM _MATERIALS WHERE _ID = :i"),
                              {{QStringLiteral("i"), id}})
                     .toString(),
                 QStringLiteral("Ведро"));
        // Exactly the column's size goes through.
        q->setFieldValue(QStringLiteral("_NAME"), QString(200, QChar(u'ы')));
        q->post();
        QCOMPARE(sql()
                     .SQL_Connection
                     ->scalar(QStringLiteral("SELECT length(_NAME) FROM _MATERIALS WHERE _ID = :i"),
                              {{QStringLiteral("i"), id}})
                     .toInt(),
                 200);
    }

    // Imported rows are cut to their columns rather than stopping the import.
    void importedTextIsCutToItsColumn() {
        // The name of 260 characters is cut to the column's 200, while the description, which has
        // no declared size, keeps its 900. This is the opposite of an edited record, where the
        // same excess refuses the post.
        m->connect();
        DbConnection& c = *sql().SQL_Connection;
        const qint64 mat =
            sql().SQL_INSERT_IMPORT({{QStringLiteral("_ART"), 9},
                                     {QStringLiteral("_ID_PARENT"), 1},
                                     {QStringLiteral("_NAME"), QString(260, 'n')},
                                     {QStringLiteral("_DESCRIPTION"), QString(900, 'd')}});
        QCOMPARE(c.scalar(QStringLiteral("SELECT length(_NAME) || '/' || length(_DESCRIPTION)"
                                         " FROM _MATERIALS WHERE _ID = :i"),
                          {{QStringLiteral("i"), mat}})
                     .toString(),
                 QStringLiteral("200/900"));
    }

    // Passes only some columns to each of the shared inserts and reads back what they filled in.
    // The defaults differ: a category arrives inactive, an imported material active with a count
    // of zero.
    void sharedInsertsApplyTheirDefaults() {
        m->connect();
        DbConnection& c = *sql().SQL_Connection;
        const qint64 cat = sql().SQL_INSERT_CATALOG(
            {{QStringLiteral("_ID_PARENT"), 1}, {QStringLiteral("_NAME"), QStringLiteral("Клей")}});
        QCOMPARE(c.scalar(QStringLiteral("SELECT _ACTIVE FROM _CATALOG WHERE _ID = :i"),
                          {{QStringLiteral("i"), cat}})
                     .toInt(),
                 0);
        // A given `_ID` is kept and returned, and the text "True" is stored as 1, so both ids and
        // flags can be passed on as a file holds them.
        QCOMPARE(sql().SQL_INSERT_CATALOG({{QStringLiteral("_ID"), 77},
                                           {QStringLiteral("_ID_PARENT"), 1},
                                           {QStringLiteral("_NAME"), QStringLiteral("Из файла")},
                                           {QStringLiteral("_ACTIVE"), QStringLiteral("True")}}),
                 77);
        QCOMPARE(c.scalar(QStringLiteral("SELECT _ACTIVE FROM _CATALOG WHERE _ID = 77")).toInt(),
                 1);
        const qint64 mat =
            sql().SQL_INSERT_IMPORT({{QStringLiteral("_ART"), 501},
                                     {QStringLiteral("_ID_PARENT"), cat},
                                     {QStringLiteral("_NAME"), QStringLiteral("Клей ПВА")},
                                     {QStringLiteral("_PRICE_ROZN"), 120.5}});
        // No picture was given, so the image name stays NULL and is not the name of an empty
        // picture. "0.0" shows that the count is stored as a real number.
        QCOMPARE(c.scalar(QStringLiteral("SELECT _ACTIVE || '/' || _COUNT || '/' || "
                                         "coalesce(_IMAGE_NAME, 'null') FROM _MATERIALS "
                                         "WHERE _ID = :i"),
                          {{QStringLiteral("i"), mat}})
                     .toString(),
                 QStringLiteral("1/0.0/null"));
        const qint64 api =
            sql().SQL_INSERT_MAT_API({{QStringLiteral("_NAME"), QStringLiteral("С сервера")},
                                      {QStringLiteral("_ACTIVE"), false}});
        // The article was left out and becomes 0, while the explicit `false` has to survive and
        // not be replaced by the default.
        QCOMPARE(
            c.scalar(QStringLiteral("SELECT _ART || '/' || _ACTIVE FROM _TEMP_MAT WHERE _id = :i"),
                     {{QStringLiteral("i"), api}})
                .toString(),
            QStringLiteral("0/0"));
    }

    // The test writes only `_IMAGE`; the matching `_IMAGE_NAME` must be in the table after the
    // post, so name and picture cannot drift apart when a picture is changed.
    void pictureChangeNamesTheImage() {
        m->connect();
        test_shop::insert(*sql().SQL_Connection, test_shop::Category(2, QStringLiteral("Раздел")));
        const int id = addMaterial(sql(), QStringLiteral("Ведро"), 3);
        Dataset* q = sql().Q_EditMaterials;
        sql().QueryCloseOpen(q);
        QVERIFY(q->locate(QStringLiteral("_ID"), id));
        const QByteArray pic("\x89PNG fake bytes", 14);
        sql().ImageAssigned = true;
        q->edit();
        q->setFieldValue(QStringLiteral("_IMAGE"), pic);
        // Setting the picture field clears the flag immediately, before the post.
        QVERIFY(!sql().ImageAssigned);
        q->post();
        QCOMPARE(sql()
                     .SQL_Connection
                     ->scalar(QStringLiteral("SELECT _IMAGE_NAME FROM _MATERIALS WHERE _ID = :i"),
                              {{QStringLiteral("i"), id}})
                     .toString(),
                 TSQL::GetImageName(pic));
        QCOMPARE(sql()
                     .SQL_Connection
                     ->scalar(QStringLiteral("SELECT _IMAGE FROM _MATERIALS WHERE _ID = :i"),
                              {{QStringLiteral("i"), id}})
                     .toByteArray(),
                 pic);
    }

    // The per-sale sums the journal reads are kept by triggers; whatever writes the lines, the
    // prices or the sales (procedures, datasets, another SQLite client), the journal, the client's
    // sales and the debts show exactly what summing the lines on the fly shows.
    void saleSumsFollowWrites_data() {
        // Each text selects a branch of the test by exact comparison, and "none" deliberately has
        // none. A name added here without a branch would quietly repeat the "none" case, so both
        // places have to be changed together.
        QTest::addColumn<QString>("write");
        for (const char* w : {"none",
                              "insert line",
                              "update line",
                              "no-op update",
                              "move line",
                              "delete last line",
                              "delete sale",
                              "price change",
                              "material deleted",
                              "material comes back",
                              "SaveOrder",
                              "SaveChangesSale",
                              "second connection",
                              "truncate lines",
                              "truncate materials",
                              "truncate sales",
                              "clear catalog",
                              "clear catalog after a write the sums missed",
                              "catalog replaced",
                              "catalog replaced after a write the sums missed",
                              "sums table lost",
                              "sums rows lost",
                              "sums trigger lost",
                              "sums held by another client"})
            QTest::newRow(w) << QString::fromLatin1(w);
    }
    // Seeds four materials and six sales, applies the one write the row names, and then compares
    // the journal, each client's sales and each debtor's sales with sums computed on the spot. The
    // comparison is exact to the last bit, so the kept sums have to be rounded and added by the
    // same rule as the statements above.
    void saleSumsFollowWrites() {
        QFETCH(QString, write);
        m->connect();
        DbConnection& c = *sql().SQL_Connection;
        c.exec(QStringLiteral(
            "INSERT INTO _CLIENTS (_ID, _USER, _BALANCE) VALUES (1, 'Физическое лицо', 0),"
            " (2, 'Петров', -5)"));
        // Prices and counts without exact binary forms, so that the order of summing shows.
        for (int i = 1; i <= 4; ++i)
            c.exec(QStringLiteral("INSERT INTO _MATERIALS (_ID, _ID_PARENT, _ART, _NAME, _COUNT, "
                                  "_ACTIVE, _PRICE_OPT_H,"
                                  " _PRICE_ROZN, _ID_DIMENSION) VALUES (:id, 1, :id, :n, 1000, 1, "
                                  ":opt, :rozn, 1)"),
                   {{QStringLiteral("id"), i},
                    {QStringLiteral("n"), QStringLiteral("Материал %1").arg(i)},
                    {QStringLiteral("opt"), 0.1 * i + 0.07},
                    {QStringLiteral("rozn"), 0.3 * i + 0.11}});
        // Listed by sale: sale 3 is of type 4, which the journal shows as 0, and sales 2, 4 and 6
        // are of types 1 and 3, which the debts list. Odd sales go to client 2 and even ones to
        // client 1, so client 1 holds the three debt sales.
        const int types[] = {2, 1, 4, 3, 2, 1};
        for (int s = 1; s <= 6; ++s)
            test_shop::insert(c, test_shop::Sale(s, 1 + s % 2,
                                                 QStringLiteral("2024-03-0%1 10:00:00.000").arg(s),
                                                 types[s - 1]));
        // The price is a `QVariant` set over the builder's 0, because a line can then carry a
        // typed NULL, which a `double` parameter could not express.
        auto line = [&](int sale, int product, double count, const QVariant& price) {
            test_shop::insert(c, test_shop::SaleLine(sale, product, count, 0)
                                     .unit(1)
                                     .name(QStringLiteral("x"))
                                     .set(QStringLiteral("_PRICE"), price));
        };
        // Sale 5 has no lines; sale 4 has a free-text line (no material) and one without a price;
        // sale 6 has a single line.
        line(1, 3, 1.3, 0.7);
        line(1, 1, 2.2, 0.1);
        line(1, 2, 3.1, 0.3);
        line(2, 2, 0.3, 1.1);
        line(2, 4, 7, 0.9);
        line(3, 1, 1, 0.2);
        line(4, 0, 2, 0.35);
        line(4, 3, 1.5, QVariant(QMetaType::fromType<double>()));
        line(6, 4, 0.7, 0.3);

        // The order is fixed: `ProcExeSet` selects the procedure, the parameters are set on it,
        // and only then does `ProcExeRun` execute it.
        auto proc = [&](const QString& name, const QVariantMap& params) {
            sql().ProcExeSet(name);
            for (auto it = params.begin(); it != params.end(); ++it)
                sql().StoredProc_->setParam(it.key(), it.value());
            sql().ProcExeRun();
        };
        if (write == QLatin1String("insert line")) {
            line(1, 4, 0.1, 0.2);
            // Gives sale 5 its first line, so it has to appear in the journal where it was hidden
            // before.
            line(5, 1, 0.3, 0.3);
        } else if (write == QLatin1String("update line")) {
            c.exec(QStringLiteral(
                "UPDATE _ORDERS_MATERIALS SET _COUNT = _COUNT + 0.1 WHERE _ID_SALE = 1"));
            // Changes product and price in one statement, so both the sale's sum and its wholesale
            // sum have to be worked out again.
            c.exec(QStringLiteral(
                "UPDATE _ORDERS_MATERIALS SET _PRICE = 0.13, _ID_PRODUCT = 2 WHERE _ID_SALE = 2"
                " AND _ID_PRODUCT = 4"));
        } else if (write == QLatin1String("no-op update")) {
            // Rewrites values with themselves and changes columns that no sum depends on. The sums
            // must come through unaltered, whether or not the triggers do any work.
            c.exec(QStringLiteral(
                "UPDATE _ORDERS_MATERIALS SET _COUNT = _COUNT, _PRICE = _PRICE, _NAME = 'y'"));
            c.exec(QStringLiteral("UPDATE _MATERIALS SET _PRICE_OPT_H = _PRICE_OPT_H, _COUNT = 5"));
        } else if (write == QLatin1String("move line")) {
            // Both sides of a move have to be updated. Sale 6 loses its only line and leaves the
            // journal while sale 5 enters it. The second statement takes a line from sale 1 to
            // sale 3, whose type 4 keeps it at 0 in the journal.
            c.exec(QStringLiteral("UPDATE _ORDERS_MATERIALS SET _ID_SALE = 5 WHERE _ID_SALE = 6"));
            c.exec(QStringLiteral("UPDATE _ORDERS_MATERIALS SET _ID_SALE = 3 WHERE _ID_SALE = 1 "
                                  "AND _ID_PRODUCT = 2"));
        } else if (write == QLatin1String("delete last line")) {
            // Sale 6 loses its last line and has to disappear from the journal, not stay there
            // with a sum of 0. Sale 1 keeps two of its three lines.
            c.exec(QStringLiteral("DELETE FROM _ORDERS_MATERIALS WHERE _ID_SALE = 6"));
            c.exec(QStringLiteral(
                "DELETE FROM _ORDERS_MATERIALS WHERE _ID_SALE = 1 AND _ID_PRODUCT = 1"));
        } else if (write == QLatin1String("delete sale")) {
            c.exec(QStringLiteral("DELETE FROM _ORDERS_MATERIALS WHERE _ID_SALE = 2"));
            c.exec(QStringLiteral(
                "DELETE FROM _sales WHERE _ID IN (2, 3)")); // 3 leaves its lines behind
        } else if (write == QLatin1String("price change")) {
            // A wholesale price belongs to the material, so changing it alters past sales too:
            // material 2 is on lines of sales 1 and 2. With the price of material 4 set to NULL,
            // sale 6, whose only line names it, has no wholesale amount left to add.
            c.exec(QStringLiteral("UPDATE _MATERIALS SET _PRICE_OPT_H = 1.37 WHERE _ID = 2"));
            c.exec(QStringLiteral("UPDATE _MATERIALS SET _PRICE_OPT_H = NULL WHERE _ID = 4"));
        } else if (write == QLatin1String("material deleted")) {
            // The lines that name material 2 stay. Their sale amounts are unaffected, but the
            // wholesale sums of sales 1 and 2 lose a part.
            c.exec(QStringLiteral("DELETE FROM _MATERIALS WHERE _ID = 2"));
        } else if (write == QLatin1String("material comes back")) {
            c.exec(QStringLiteral("DELETE FROM _MATERIALS WHERE _ID = 3"));
            // The new row takes the old id, so lines that had lost their material find one again
            // and must be valued at 2.71, not at the former 0.37.
            c.exec(QStringLiteral("INSERT INTO _MATERIALS (_ID, _ID_PARENT, _ART, _NAME, _COUNT, "
                                  "_ACTIVE, _PRICE_OPT_H)"
                                  " VALUES (3, 1, 33, 'Новый', 1, 1, 2.71)"));
        } else if (write == QLatin1String("SaveOrder")) {
            const int temp = int(c.insert(
                QStringLiteral("INSERT INTO _ORDER_NUMS (_DATE) VALUES ('2024-05-02 10:00:00')")));
            // Material 3 is added twice, so the saved order also covers a repeated product.
            for (int p : {1, 3, 3})
                proc(QStringLiteral("AddMaterial"), {{QStringLiteral("_product_id"), p},
                                                     {QStringLiteral("_temp_id"), temp},
                                                     {QStringLiteral("_count"), 1.7}});
            proc(QStringLiteral("SaveOrder"),
                 {{QStringLiteral("id_user"), 2},
                  {QStringLiteral("type_pay"), 1},
                  {QStringLiteral("adr"), QStringLiteral("ул. Мира, 1")},
                  {QStringLiteral("lift"), true},
                  {QStringLiteral("parking"), false},
                  {QStringLiteral("id_temp"), temp}});
            QCOMPARE(c.scalar(QStringLiteral("SELECT count(*) FROM _sales")).toInt(), 7);
        } else if (write == QLatin1String("SaveChangesSale")) {
            // Sale 1 is copied to the edit buffer, changed there by one longer count and one
            // removed line, and written back. The sums must follow the write-back, which the
            // journal sees only as changes to the sale's lines.
            proc(QStringLiteral("EditSale"), {{QStringLiteral("_id_sale"), 1}});
            c.exec(QStringLiteral("UPDATE _order_edit SET _COUNT = _COUNT + 0.3 WHERE _ID_SALE = 1 "
                                  "AND _ID_PRODUCT = 2"));
            c.exec(
                QStringLiteral("DELETE FROM _order_edit WHERE _ID_SALE = 1 AND _ID_PRODUCT = 3"));
            proc(QStringLiteral("SaveChangesSale"), {{QStringLiteral("_id_sale"), 1}});
        } else if (write == QLatin1String("second connection")) {
            const QString name = QStringLiteral("qv_second_client");
            {
                // The triggers that keep the sums are stored in the file, so they also run for a
                // client that has none of this program's functions. They therefore have to make do
                // with what plain SQLite offers.
                QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                other.setDatabaseName(c.sql().databaseName());
                QVERIFY(other.open());
                QSqlQuery q(other);
                QVERIFY(q.exec(QStringLiteral(
                    "INSERT INTO _ORDERS_MATERIALS (_ID_SALE, _ID_PRODUCT, _COUNT, _PRICE)"
                    " VALUES (5, 2, 0.9, 0.45)")));
                QVERIFY(q.exec(
                    QStringLiteral("UPDATE _MATERIALS SET _PRICE_OPT_H = 0.33 WHERE _ID = 1")));
                QVERIFY(q.exec(QStringLiteral("DELETE FROM _ORDERS_MATERIALS WHERE _ID_SALE = 6")));
                other.close();
            }
            QSqlDatabase::removeDatabase(name);
        } else if (write == QLatin1String("truncate lines")) {
            sql().TruncateTable(QStringLiteral("_orders_materials"));
            // Emptying the lines must empty the kept sums with them; otherwise sales without lines
            // would go on showing their old amounts.
            QCOMPARE(c.scalar(QStringLiteral("SELECT count(*) FROM _SALE_SUMS")).toInt(), 0);
            line(2, 1, 0.3, 0.3); // the upkeep is back after the truncate
        } else if (write == QLatin1String("truncate materials")) {
            // With no materials left, every wholesale sum loses its base, while the sale amounts
            // stay. Material 1 then returns at 0.71, and only the lines that name it count at
            // wholesale again.
            sql().TruncateTable(QStringLiteral("_MATERIALS"));
            c.exec(QStringLiteral("INSERT INTO _MATERIALS (_ID, _ID_PARENT, _ART, _NAME, _COUNT, "
                                  "_ACTIVE, _PRICE_OPT_H)"
                                  " VALUES (1, 1, 1, 'Новый', 1, 1, 0.71)"));
        } else if (write == QLatin1String("truncate sales")) {
            // Sales and lines are emptied in turn, after which no sum may remain for a sale that
            // no longer exists.
            sql().TruncateTable(QStringLiteral("_sales"));
            sql().TruncateTable(QStringLiteral("_orders_materials"));
            QCOMPARE(c.scalar(QStringLiteral("SELECT count(*) FROM _SALE_SUMS")).toInt(), 0);
        } else if (write == QLatin1String("clear catalog")) {
            // Clearing the catalog removes the materials but leaves the sales in place, which is
            // why a line can be added to sale 6 below and its sums still have to be right.
            sql().ClearDB();
            QCOMPARE(c.scalar(QStringLiteral("SELECT count(*) FROM _MATERIALS")).toInt(), 0);
            // the upkeep is back afterwards
            c.exec(QStringLiteral("INSERT INTO _MATERIALS (_ID, _ID_PARENT, _ART, _NAME, _COUNT, "
                                  "_ACTIVE, _PRICE_OPT_H)"
                                  " VALUES (2, 1, 2, 'Новый', 1, 1, 0.71)"));
            line(6, 2, 1.1, 0.4);
        } else if (write == QLatin1String("clear catalog after a write the sums missed")) {
            // A line added while its trigger was missing: emptying the catalog sums afresh.
            c.exec(QStringLiteral("DROP TRIGGER tr_sale_sums_ins"));
            line(1, 4, 0.1, 0.2);
            sql().ClearDB();
        } else if (write == QLatin1String("catalog replaced") ||
                   write == QLatin1String("catalog replaced after a write the sums missed")) {
            // Both cases run the same replacement. In the second one the kept sums of sale 1 are
            // already out of date when it starts, so adjusting them by the price differences alone
            // would carry the error on.
            if (write != QLatin1String("catalog replaced")) {
                c.exec(QStringLiteral("DROP TRIGGER tr_sale_sums_ins"));
                line(1, 4, 0.1, 0.2);
            }
            line(5, 6, 0.5, 0.2); // a material the shop does not have (yet)
            // As an import brings its catalog: 1 unchanged, 2 at another price, 3 without a
            // price, 4 gone, 5 new (no line names it), 6 new and named by the line of sale 5.
            CatalogTransfer::replaceCatalog(
                sql(), CatalogTransfer::Clearing::CatalogTables, 6, [&] {
                    const auto add = [&](int id, const QVariant& opt) {
                        sql().SQL_INSERT_IMPORT(
                            {{QStringLiteral("_ID"), id},
                             {QStringLiteral("_ART"), id},
                             {QStringLiteral("_ID_PARENT"), 1},
                             {QStringLiteral("_NAME"), QStringLiteral("М %1").arg(id)},
                             {QStringLiteral("_PRICE_OPT_H"), opt}});
                    };
                    // Written as the same expression as in the seeding loop, so that the double is
                    // identical bit for bit and material 1 really counts as unchanged.
                    add(1, 0.1 * 1 + 0.07);
                    add(2, 0.93);
                    add(3, QVariant(QMetaType::fromType<double>()));
                    add(5, 4.4);
                    add(6, 0.61);
                });
            // Materials 1, 2, 3, 5 and 6 make five. The 6 passed to the replacement above is the
            // highest id among them, not their number.
            QCOMPARE(c.scalar(QStringLiteral("SELECT count(*) FROM _MATERIALS")).toInt(), 5);
            line(6, 6, 1.1, 0.4); // the upkeep is back afterwards
        } else if (write == QLatin1String("sums table lost")) {
            // A file written by a program that did not keep the sums: made afresh at start.
            QSqlQuery triggers =
                c.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'trigger'"
                                      " AND name LIKE 'tr_sale_sums%'"));
            // The names are collected before anything is dropped, so the query on `sqlite_master`
            // has finished by then: SQLite refuses to drop objects while a read of the schema is
            // still open.
            QStringList names;
            while (triggers.next())
                names << triggers.value(0).toString();
            // Counts the triggers that keep the sums; adding or removing one in the schema means
            // changing this number.
            QCOMPARE(names.size(), 7);
            for (const QString& t : names)
                c.exec("DROP TRIGGER " + t);
            c.exec(QStringLiteral("DROP TABLE _SALE_SUMS"));
            line(1, 4, 0.1, 0.2);
            m->restart();
        } else if (write == QLatin1String("sums rows lost")) {
            // Table and triggers are intact here and just one sale's row is missing, so the start
            // cannot rely on their presence alone: it has to compare the rows with the sales.
            c.exec(QStringLiteral("DELETE FROM _SALE_SUMS WHERE _ID_SALE = 2"));
            m->restart();
        } else if (write == QLatin1String("sums held by another client")) {
            // A hold is only ever written inside one transaction; one committed by someone else
            // kept a sale's sums back: they are made afresh at start.
            c.exec(QStringLiteral("INSERT INTO _SALE_SUMS_HOLD (_ID_SALE) VALUES (1)"));
            line(1, 4, 0.1, 0.2);
            m->restart();
            QCOMPARE(
                sql()
                    .SQL_Connection->scalar(QStringLiteral("SELECT count(*) FROM _SALE_SUMS_HOLD"))
                    .toInt(),
                0);
        } else if (write == QLatin1String("sums trigger lost")) {
            // The price changes while the trigger for it is gone, so the kept wholesale sums of
            // sales 1 and 2 are stale. The start must both restore the trigger and recompute the
            // sums.
            c.exec(QStringLiteral("DROP TRIGGER tr_sale_sums_mat_upd"));
            c.exec(QStringLiteral("UPDATE _MATERIALS SET _PRICE_OPT_H = 1.37 WHERE _ID = 2"));
            m->restart();
        }

        // Taken again from the module because several of the cases above restarted it; `c` refers
        // to the connection from before.
        DbConnection& cc = *sql().SQL_Connection;
        Dataset* q = sql().Q_Sales;
        q->setParam(QStringLiteral("dt1"), QString());
        q->setParam(QStringLiteral("dt2"), QString());
        sql().QueryCloseOpen(q);
        const QStringList expected = expectedJournal(cc);
        // The expected rows are computed from the same file after the write, so each case needs no
        // figures of its own.
        QCOMPARE(journalRows(q, QStringLiteral("_summa"), QStringLiteral("_summa_OPT")), expected);
        if (write == QLatin1String("none"))
            QCOMPARE(expected.size(), 5); // sale 5 without lines is hidden

        // The client's sales (every sale of the client) and the debts (debt and instalment sales).
        sql().Q_Clients->refresh();
        for (int r = 0; r < sql().Q_Clients->rowCount(); ++r) {
            // `Q_Client_Sales` depends on the current client, so the row is set first and the
            // dataset then reopened. The expected list includes sales without lines, which show
            // NULL, and type 4 with its real sum.
            sql().Q_Clients->setCurrentRow(r);
            const QString user = sql().Q_Clients->value(r, QStringLiteral("_ID")).toString();
            sql().QueryCloseOpen(sql().Q_Client_Sales);
            QCOMPARE(journalRows(sql().Q_Client_Sales, QStringLiteral("_summa")),
                     expectedPlainSums(cc, "s._ID_USER = " + user, QStringLiteral("s._ID")));
        }
        sql().QueryCloseOpen(sql().Q_Debtors);
        for (int r = 0; r < sql().Q_Debtors->rowCount(); ++r) {
            sql().Q_Debtors->setCurrentRow(r);
            const QString user = sql().Q_Debtors->value(r, QStringLiteral("_ID")).toString();
            sql().QueryCloseOpen(sql().Q_Debtors_2);
            // The list is limited to payment types 1 and 3 and uses plain sums, again in id order.
            QCOMPARE(journalRows(sql().Q_Debtors_2, QStringLiteral("_summa")),
                     expectedPlainSums(cc, "s._TYPE_PAY IN (1, 3) AND s._ID_USER = " + user,
                                       QStringLiteral("s._ID")));
        }
    }

    // A backup from a program that kept no per-sale sums: once restored, the journal reads.
    void restoredOldBackupGetsSaleSums() {
        // Makes one sale with a line of 3 × 0.7, backs it up, and strips the kept sums from the
        // backup so that it looks like an old one. The restore has to bring table and triggers
        // back and fill them, because the journal reads them.
        m->connect();
        DbConnection& c = *sql().SQL_Connection;
        c.exec(QStringLiteral("INSERT INTO _CLIENTS (_ID, _USER, _BALANCE) VALUES (1, 'А', 0)"));
        c.exec(QStringLiteral("INSERT INTO _sales (_ID, _ID_USER, _DATE_TIME, _TYPE_PAY, _ostatok)"
                              " VALUES (1, 1, '2024-03-01 10:00:00.000', 2, 0)"));
        c.exec(QStringLiteral("INSERT INTO _ORDERS_MATERIALS (_ID_SALE, _ID_PRODUCT, _COUNT, "
                              "_PRICE) VALUES (1, 0, 3, 0.7)"));
        const QString backup = sql().CreateBackup();
        QVERIFY(QFileInfo::exists(backup));
        const QString name = QStringLiteral("qv_old_backup");
        {
            QSqlDatabase old = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            old.setDatabaseName(backup);
            QVERIFY(old.open());
            QSqlQuery q(old);
            QVERIFY(q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'trigger'"
                                          " AND name LIKE 'tr_sale_sums%'")));
            QStringList names;
            while (q.next())
                names << q.value(0).toString();
            // If the triggers were ever named differently, the loop would drop nothing and the
            // backup would not be an old one; this check makes that visible.
            QVERIFY(!names.isEmpty());
            for (const QString& t : names)
                QVERIFY(q.exec("DROP TRIGGER " + t));
            QVERIFY(q.exec(QStringLiteral("DROP TABLE _SALE_SUMS")));
            old.close();
        }
        QSqlDatabase::removeDatabase(name);
        sql().RestoreBackup(backup);
        Dataset* q = sql().Q_Sales;
        q->setParam(QStringLiteral("dt1"), QString());
        q->setParam(QStringLiteral("dt2"), QString());
        sql().QueryCloseOpen(q);
        // The connection is read from the module after the restore and not taken from `c`, which
        // was obtained before the file was replaced.
        QCOMPARE(journalRows(q, QStringLiteral("_summa"), QStringLiteral("_summa_OPT")),
                 expectedJournal(*sql().SQL_Connection));
        // Excludes the case where both lists are equal only because both are empty.
        QCOMPARE(q->rowCount(), 1);
    }

    // Two data modules on two shops in one process, as two counters would run: each adds to
    // its own current order, keeps its own last sale, and clearing one shop resets only its
    // own current order.
    void twoShopsKeepTheirOwnState() {
        // Every check on one shop is paired with one on the other, so state shared between
        // modules, such as a static current order, would show up whichever shop wrote last.
        ShopFixture first;
        QVERIFY(first.connect());
        const int paint = addMaterial(first.sql(), QStringLiteral("Краска"), 501);
        ShopFixture second;
        QVERIFY(second.connect());
        const int primer = addMaterial(second.sql(), QStringLiteral("Грунт"), 502);
        QVERIFY(first.sql().DatabaseReady && second.sql().DatabaseReady);
        QVERIFY(first.sql().CurrentTempId == 0 && second.sql().CurrentTempId == 0);

        // Appends the order through the dataset, then takes the highest id as the new one, which
        // holds because nothing else writes to this shop in between.
        auto newOrder = [](TSQL& sql) {
            Dataset* list = sql.Q_OrderList;
            list->append();
            list->setFieldValue(QStringLiteral("_DATE"),
                                QDateTime(QDate(2026, 1, 10), QTime(10, 0)));
            list->post();
            return sql.SQL_Connection->scalar(QStringLiteral("SELECT MAX(_id) FROM _ORDER_NUMS"))
                .toInt();
        };
        auto count = [](TSQL& sql, int order, int material) {
            return sql.SQL_Connection
                ->scalar(QStringLiteral("SELECT SUM(_COUNT) FROM _ORDER WHERE _TEMP_ID = :t AND"
                                        " _ID_PRODUCT = :m"),
                         {{QStringLiteral("t"), order}, {QStringLiteral("m"), material}})
                .toDouble();
        };
        // The second shop gets two orders, so that its current one differs from the first's.
        newOrder(second.sql());
        first.sql().CurrentTempId = newOrder(first.sql());
        second.sql().CurrentTempId = newOrder(second.sql());
        QVERIFY(first.sql().CurrentTempId != second.sql().CurrentTempId);

        first.sql().AddProduct(paint, 2);
        second.sql().AddProduct(primer, 3);
        // The second addition goes to the first shop after the other one was used: 2 + 1 gives 3
        // in its own order. Had the modules shared a current order, this line would have gone
        // elsewhere.
        first.sql().AddProduct(paint, 1);
        QCOMPARE(count(first.sql(), first.sql().CurrentTempId, paint), 3.0);
        QCOMPARE(count(second.sql(), second.sql().CurrentTempId, primer), 3.0);
        QCOMPARE(count(first.sql(), second.sql().CurrentTempId, paint), 0.0);

        first.sql().LastSaleID = 11;
        second.sql().LastSaleID = 22;
        const int firstOrder = first.sql().CurrentTempId;
        // Clearing resets the current order to 0, since its rows are gone, but leaves `LastSaleID`
        // alone even in the cleared shop.
        second.sql().ClearDB();
        QCOMPARE(second.sql().CurrentTempId, 0);
        QCOMPARE(first.sql().CurrentTempId, firstOrder);
        QCOMPARE(first.sql().LastSaleID, 11);
        QCOMPARE(second.sql().LastSaleID, 22);
        // A module that was never created is not ready, whatever the others are.
        TSQL idle(nullptr);
        QVERIFY(!idle.DatabaseReady);
        QCOMPARE(idle.CurrentTempId, 0);
    }

    // The value 42 belongs to no order; it only has to be something other than 0, so that the
    // reset can be seen.
    void clearDbResetsCurrentOrder() {
        m->connect();
        sql().CurrentTempId = 42;
        sql().ClearDB();
        QCOMPARE(sql().CurrentTempId, 0);
        // The search indexes were refilled in one merge: the usual merging is on again for the
        // writes that follow (left off, every later write would add a segment for good).
        DbConnection& c = *sql().SQL_Connection;
        // Both tables hold the settings of the two full-text indexes as key and value pairs. 4 is
        // the usual FTS5 value of `automerge`, and the refill sets it aside while it runs, so it
        // has to be put back before `ClearDB` returns.
        for (const char* table : {"_MAT_TRI_config", "_MAT_BIG_config"})
            QCOMPARE(c.scalar(QStringLiteral("SELECT v FROM %1 WHERE k = 'automerge'")
                                  .arg(QLatin1String(table)))
                         .toInt(),
                     4);
    }

    void truncateTable() {
        m->connect();
        DbConnection& c = *sql().SQL_Connection;
        test_shop::insert(c, test_shop::Client(QStringLiteral("А")));
        test_shop::insert(c, test_shop::Client(QStringLiteral("Б")));
        // Four names have to be refused before any statement is built from them: a text with more
        // than a name in it, SQLite's own table, the search key table, which follows the materials
        // and is not to be emptied by itself, and an empty name.
        for (const QString& bad :
             {QStringLiteral("_clients; DROP TABLE _sales"), QStringLiteral("sqlite_master"),
              QStringLiteral("_MAT_SKEY"), QString()})
            QVERIFY_THROWS_EXCEPTION(DbError, sql().TruncateTable(bad));
        QCOMPARE(c.scalar(QStringLiteral("SELECT count(*) FROM _CLIENTS")).toInt(), 2);
        // The name is accepted in lower case although the table is written `_CLIENTS` elsewhere.
        sql().TruncateTable(QStringLiteral("_clients"));
        QCOMPARE(c.scalar(QStringLiteral("SELECT count(*) FROM _CLIENTS")).toInt(), 0);
        test_shop::insert(c, test_shop::Client(QStringLiteral("В")));
        // Two clients existed before, so an id of 1 shows that emptying the table also starts its
        // numbering again.
        QCOMPARE(c.scalar(QStringLiteral("SELECT _ID FROM _CLIENTS")).toInt(), 1);
    }

    void schemaVersionAtStart_data() {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("halfUpgraded"); // version 6 that already has one new column
        const int now = Schema::CurrentVersion;
        // Older versions have to end at the current one. A file of the current version stays as it
        // is, and so does one from a newer program, whose higher number must not be lowered.
        QTest::newRow("6 is upgraded") << 6 << now << false;
        QTest::newRow("6 with one new column") << 6 << now << true;
        QTest::newRow("7 is upgraded") << 7 << now << false;
        QTest::newRow("current untouched") << now << now << false;
        QTest::newRow("newer untouched") << now + 1 << now + 1 << false;
    }
    void schemaVersionAtStart() {
        QFETCH(int, stored);
        QFETCH(int, expected);
        QFETCH(bool, halfUpgraded);
        {
            // The file is prepared with a separate connection and closed before the module opens
            // it. The inner block makes sure that this connection is gone by then.
            DbConnection c;
            c.openFile(AppPaths::dataFile());
            if (stored < Schema::CurrentVersion)
                Schema::createVersion(c, stored);
            else
                Schema::create(c);
            // SQLite refuses to add a column that already exists, so an upgrade of this file has
            // to look at each column and not rely on the version number alone.
            if (halfUpgraded)
                c.exec(QStringLiteral(
                    "alter table _settings add _apienable BOOLEAN default 0 not null"));
            // There is no schema to build for a newer version, so a current one is made and only
            // its number raised.
            if (stored > Schema::CurrentVersion)
                c.exec(QStringLiteral("UPDATE _settings SET _Ver = %1").arg(stored));
            c.disconnect();
        }
        ShopFiles::prepareFirstStart(); // attaches the existing file
        m->connect();
        QVERIFY2(m->errors().isEmpty(), qPrintable(m->errors().join('\n')));
        QVERIFY(sql().DatabaseReady);
        QCOMPARE(Schema::version(*sql().SQL_Connection), expected);
        QVERIFY(sql().Q_settings->hasField(QStringLiteral("_apienable")));
        QVERIFY(sql().Q_settings->hasField(QStringLiteral("_defparent")));
        QCOMPARE(sql().Q_settings->fieldValue(QStringLiteral("_Ver")).toInt(), expected);
        // The payments table must exist once in every case, whether it came with a new file or
        // with the upgrade.
        QCOMPARE(sql()
                     .SQL_Connection
                     ->scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master"
                                             " WHERE name = '_PAYMENTS'"))
                     .toInt(),
                 1);
    }

    // A shop of version 7 with sales, debts and clients: the upgrade keeps every row of every
    // table, adds the payment history empty, and the next payment is recorded in it.
    void upgradeOfVersion7KeepsEveryRow() {
        // Writes each row as its table's name and all its values, so a column that was added, lost
        // or changed shows in the text. NULL has a text of its own, because an empty string would
        // otherwise look the same.
        auto dump = [](DbConnection& c) {
            QStringList out;
            for (const QString& t : Schema::tableNames()) {
                QSqlQuery q =
                    c.exec(QStringLiteral("SELECT * FROM ") + t + QStringLiteral(" ORDER BY 1"));
                while (q.next()) {
                    QStringList row{t};
                    for (int i = 0; i < q.record().count(); ++i)
                        row << (q.value(i).isNull() ? QStringLiteral("<null>")
                                                    : q.value(i).toString());
                    out << row.join(QLatin1Char('|'));
                }
            }
            return out;
        };
        QStringList before;
        {
            DbConnection c;
            c.openFile(AppPaths::dataFile());
            Schema::createVersion(c, 7);
            TestShops::withSales().apply(c);
            // Confirms that the starting file really lacks the payments table, otherwise the
            // upgrade would have nothing to add.
            QCOMPARE(c.scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master"
                                             " WHERE name = '_PAYMENTS'"))
                         .toInt(),
                     0);
            before = dump(c);
            c.disconnect();
        }
        // Two nearly empty dumps would also compare equal, so the file must hold a fair number of
        // rows to begin with.
        QVERIFY(before.size() > 10);
        ShopFiles::prepareFirstStart();
        m->connect();
        QVERIFY2(m->errors().isEmpty(), qPrintable(m->errors().join('\n')));
        DbConnection& c = *sql().SQL_Connection;
        QCOMPARE(Schema::version(c), 8);
        QStringList after = dump(c);
        // Only the version moved.
        const auto settings = [](const QStringList& rows) {
            QStringList s;
            for (const QString& r : rows)
                if (r.startsWith(QLatin1String("_settings|")))
                    s << r;
            return s;
        };
        QCOMPARE(settings(after).size(), 1);
        // The settings row also gains its key column and the two scanner settings (on).
        QCOMPARE(settings(after).first(),
                 settings(before).first().replace(QStringLiteral("|7|"), QStringLiteral("|8|")) +
                     QStringLiteral("|1|1|1"));
        after.removeAll(settings(after).first());
        // Materials gain an empty barcode at the end; nothing else of theirs moves.
        for (QString& r : after)
            if (r.startsWith(QLatin1String("_MATERIALS|"))) {
                QVERIFY2(r.endsWith(QLatin1String("|<null>")), qPrintable(r));
                // Seven is the length of "|<null>", so the row returns to exactly the text it had
                // before the new column.
                r.chop(7);
            }
        before.removeAll(settings(before).first());
        QCOMPARE(after, before);
        QCOMPARE(c.scalar(QStringLiteral("SELECT COUNT(*) FROM _PAYMENTS")).toInt(), 0);
        QString why;
        QVERIFY2(Schema::checkDatabase(c, Schema::Pages::Quick, &why), qPrintable(why));
        // The upgraded file is not just read but used: a payment of 50 on sale 2 has to arrive in
        // the table that the upgrade created.
        sql().call(QStringLiteral("PayToDebtOff"), {{QStringLiteral("id_user"), 7},
                                                    {QStringLiteral("id_sale"), 2},
                                                    {QStringLiteral("sum"), 50.0}});
        QCOMPARE(
            c.scalar(QStringLiteral("SELECT _SUMMA FROM _PAYMENTS WHERE _ID_SALE = 2")).toDouble(),
            50.0);
    }

    // An upgrade that SQLite refuses for the file's own tables is reported in Russian as a
    // foreign or damaged schema, not in SQLite's words; the file keeps its version.
    void upgradeOfForeignSchemaInRussian() {
        // Replaces the settings table by a view of the same name over it. The version can still be
        // read, so the upgrade begins, but SQLite does not let a column be added to a view.
        DbConnection c;
        c.openFile(AppPaths::dataFile());
        Schema::createVersion6(c);
        c.exec(QStringLiteral("ALTER TABLE _settings RENAME TO _settings_t"));
        c.exec(QStringLiteral("CREATE VIEW _settings AS SELECT * FROM _settings_t"));
        try {
            Schema::upgrade(c);
            QFAIL("a view was upgraded");
        } catch (const DbError& e) {
            QVERIFY2(e.message().startsWith(QStringLiteral(
                         "Файл не является базой данных магазина или её схема повреждена")),
                     qPrintable(e.message()));
            // SQLite's own message names the view, so this word would betray that its text had
            // been passed on.
            QVERIFY2(!e.message().contains(QStringLiteral("view")), qPrintable(e.message()));
        }
        // The failed upgrade must leave no half-raised version behind, so that the next start
        // treats the file as version 6 again.
        QCOMPARE(Schema::version(c), 6);
    }

    // Reads keep their prepared statement; they answer with the data as it is now: after
    // writes, a rolled-back transaction, a schema change, a failed read and a new connection.
    void readsFollowTheData() {
        // Repeats one statement text after every event that could leave a kept statement out of
        // date. The expected number changes just where the data does, so an answer left over from
        // an earlier run would be noticed.
        m->connect();
        DbConnection& c = *sql().SQL_Connection;
        const QString count = QStringLiteral("SELECT COUNT(*) FROM _CLIENTS WHERE _USER = :u");
        const QVariantMap kim{{QStringLiteral("u"), QStringLiteral("Ким")}};
        QCOMPARE(c.scalar(count, kim).toInt(), 0);
        const qint64 first =
            c.insert(QStringLiteral("INSERT INTO _CLIENTS (_USER, _BALANCE) VALUES ('Ким', 0)"));
        const qint64 second =
            c.insert(QStringLiteral("INSERT INTO _CLIENTS (_USER, _BALANCE) VALUES ('Ли', 0)"));
        QCOMPARE(second, first + 1);
        QCOMPARE(c.scalar(count, kim).toInt(), 1);
        QCOMPARE(c.scalar(QStringLiteral("SELECT _USER FROM _CLIENTS WHERE _ID = :id"),
                          {{QStringLiteral("id"), second}})
                     .toString(),
                 QStringLiteral("Ли"));
        {
            // The transaction is never committed, so leaving the block rolls it back. Inside, the
            // count is 0 because a connection sees its own changes; after it the client is there
            // again.
            DbConnection::Transaction t(c);
            c.exec(QStringLiteral("DELETE FROM _CLIENTS WHERE _ID = :id"),
                   {{QStringLiteral("id"), first}});
            QCOMPARE(c.scalar(count, kim).toInt(), 0);
        }
        QCOMPARE(c.scalar(count, kim).toInt(), 1);
        // SQLite compiles a statement against a particular schema, so adding a column makes the
        // kept one outdated and it has to be prepared again without the caller noticing.
        c.exec(QStringLiteral("ALTER TABLE _CLIENTS ADD _NOTE TEXT"));
        QCOMPARE(c.scalar(count, kim).toInt(), 1);
        // A read that cannot be prepared must affect neither the connection nor the statements
        // already kept, which the next count checks.
        QVERIFY_THROWS_EXCEPTION(DbError,
                                 c.scalar(QStringLiteral("SELECT COUNT(*) FROM _NO_SUCH")));
        QCOMPARE(c.scalar(count, kim).toInt(), 1);
        // A placeholder left out is NULL, whatever the previous call bound.
        const QString either = QStringLiteral(
            "SELECT COUNT(*) FROM _CLIENTS WHERE _USER = :u OR (:u IS NULL AND _USER = 'Ли')");
        // The three calls share one statement. The first finds "Ким"; the second binds a name
        // nobody has and finds none; the last binds nothing, so the second half of the condition
        // applies and "Ли" is found. A value left over from the second call would give 0 there.
        QCOMPARE(c.scalar(either, kim).toInt(), 1);
        QCOMPARE(c.scalar(either, {{QStringLiteral("u"), QStringLiteral("Нет")}}).toInt(), 0);
        QCOMPARE(c.scalar(either).toInt(), 1);
        // The restart replaces the connection, so the count goes through `sql()` again instead of
        // through `c`.
        QVERIFY(m->restart());
        QCOMPARE(sql().SQL_Connection->scalar(count, kim).toInt(), 1);
    }

    // After a working first start the data file is deleted, and the next start must not quietly
    // make an empty shop in its place, which would look as if all sales were gone. It reports not
    // ready, and the fixture records the request for the administration window as an error text.
    void lostDataFileGoesToAdministration() {
        m->connect();
        QVERIFY(sql().DatabaseReady);
        // The module is closed before the file is removed, since an open file cannot be deleted on
        // every platform.
        m->close();
        QFile::remove(AppPaths::dataFile());
        m->clearErrors();
        m->connect();
        QVERIFY(!sql().DatabaseReady);
        QCOMPARE(m->errors(), QStringList{QStringLiteral("unexpected administration window")});
        QVERIFY(!QFile::exists(AppPaths::dataFile()));
    }
};

// Provides a `main` without a GUI application, as nothing here opens a window. The include that
// follows is needed because the class with `Q_OBJECT` is declared in a source file, not in a
// header.
QTEST_GUILESS_MAIN(TestDataModule)
#include "tst_datamodule.moc"
