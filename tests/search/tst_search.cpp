// The catalog's and the clients' "contains" search through its indexes gives the rows of the
// plain statement (every row checked), in its order, on the file and on the server: one table of
// terms, run against the grid's list, the editor's list, the arrivals' name filter and the
// client list.
#include "data/KeyboardLayout.h"
#include "data/MaterialSearch.h"
#include "data/TSQL.h"
#include "db/Dataset.h"
#include "db/DbConnection.h"
#include "support/ShopFixture.h"

#include <QSqlQuery>
#include <QtTest>

namespace {

// Checks the indexed search against brute force: one shop is seeded from a generated catalog, and
// each term is run through the program's own lists and through a plain SQL condition that visits
// every row. The two column overloads reduce both sides to id lists, so a comparison covers
// membership and order at once. The data table also fixes the expected row count and whether an
// index plan is used. The later tests change rows and search settings in the same shop, so each
// sets the switches it depends on before searching.
QList<qint64> column(Dataset* ds) {
    ds->fetchAll();
    QList<qint64> out;
    for (int r = 0; r < ds->rowCount(); ++r)
        out << ds->value(r, QStringLiteral("_ID")).toLongLong();
    return out;
}

// Reads only the first column, so a statement passed here must select the id first. The ids keep
// the order of the statement's ORDER BY.
QList<qint64> column(QSqlQuery q) {
    QList<qint64> out;
    while (q.next())
        out << q.value(0).toLongLong();
    return out;
}

// A catalog where frequent words fill more than a screen (the row limit matters), with words
// that are rare, ё and е spellings, Latin, digits and signs, and rows the grid never lists.
test_shop::ShopRows catalog() {
    using namespace test_shop;
    ShopRows rows;
    rows.category(Category(2, QStringLiteral("Сухие смеси")));
    rows.category(Category(3, QStringLiteral("Крепёж")));
    const QStringList kinds = {QStringLiteral("Цемент"),    QStringLiteral("Клей"),
                               QStringLiteral("Шпатлёвка"), QStringLiteral("Шпатлевка"),
                               QStringLiteral("Грунт"),     QStringLiteral("Гвоздь")};
    const QStringList brands = {QStringLiteral("Knauf"), QStringLiteral("Волма"),
                                QStringLiteral("Ceresit")};
    const QStringList attrs = {QStringLiteral("белый"), QStringLiteral("серый"),
                               QStringLiteral("финишный")};
    const QStringList sizes = {QStringLiteral("25 кг"), QStringLiteral("12.5мм"),
                               QStringLiteral("50 кг"), QStringLiteral("100%")};
    // The four loops give 6 kinds x 3 brands x 3 attributes x 4 sizes = 216 rows, from which the
    // expected counts follow: one kind is 36 rows, one brand 72, one size 54.
    int n = 0;
    for (const QString& k : kinds)
        for (const QString& b : brands)
            for (const QString& a : attrs)
                for (const QString& z : sizes) {
                    // Every fifth row goes to category 3, so 43 of the 216 land there and 173 in
                    // category 2. Articles fall by 37 a row, from 89963 at n = 1 to 82008 at n =
                    // 216; n * 37 stays below 9000, so the remainder never wraps and no article
                    // repeats.
                    ++n;
                    // Articles against insertion order, so the grid's order is not the ids'.
                    rows.material(Material(0)
                                      .stock(1)
                                      .active(true)
                                      .in(n % 5 == 0 ? 3 : 2)
                                      .art(90000 - n * 37 % 9000)
                                      .name(k + u' ' + b + u' ' + a + u' ' + z));
                }
    rows.material(
        Material(0).stock(1).active(true).in(3).art(125).name(QStringLiteral("Ёрш для труб")));
    // This row and the next differ at the sign between the words: "а_п" must find the underscore
    // here and not the space there, which it would if "_" worked as a wildcard.
    rows.material(
        Material(0).stock(1).active(true).in(2).art(7001).name(QStringLiteral("Труба_ПВХ 32")));
    rows.material(
        Material(0).stock(1).active(true).in(2).art(7002).name(QStringLiteral("Труба ПВХ 50")));
    // Article 12512 and the article 125 above are the two rows that "125" finds; the size "12.5мм"
    // does not count because of its point.
    rows.material(Material(0).stock(1).active(true).in(2).art(12512).name(
        QStringLiteral("Дюбель \"Стандарт\"")));
    // Together with the row in category 0 and the deleted one below, this gives three names with
    // "экстра", none of which the grid may list, so that term expects 0 rows.
    rows.material(Material(0)
                      .stock(1)
                      .in(2)
                      .art(7003)
                      .name(QStringLiteral("Цемент редкий экстра"))
                      .active(false));
    rows.material(Material(0).stock(1).active(true).in(0).art(7004).name(
        QStringLiteral("Экстра без категории")));
    rows.material(
        Material(0).stock(1).active(true).in(2).art(7005).name(QStringLiteral("Экстра удаляемая")));
    rows.statement(QStringLiteral("DELETE FROM _MATERIALS WHERE _ART = 7005"));
    // Even numbers get ИП and odd ones ООО, followed by a kind, so the material terms find clients
    // too: i = 3 gives "ООО Шпатлевка Ёлкин".
    for (int i = 0; i < 40; ++i)
        rows.client(Client(QStringLiteral("%1 %2 Ёлкин")
                               .arg(i % 2 ? QStringLiteral("ООО") : QStringLiteral("ИП"))
                               .arg(kinds[i % kinds.size()])));
    rows.client(Client(QStringLiteral("Елена Петрова 100%")));
    return rows;
}

} // namespace

// Qt Test runs the slots in the order they are declared, and all of them work on the one shop held
// in m.
class TestSearch : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        m = std::make_unique<ShopFixture>(catalog());
        QVERIFY(m->connect());
        // Guards against a run meant for the server that silently tests the file, or the reverse.
        QCOMPARE(m->sql().SQL_Connection->engine(),
                 testOnServer() ? DbEngine::Postgres : DbEngine::Sqlite);
    }
    void cleanupTestCase() { m.reset(); }

    void sameRowsAsThePlainStatement_data() {
        QTest::addColumn<QString>("term");
        QTest::addColumn<bool>("yo");    // ё and е one letter
        QTest::addColumn<bool>("all");   // across the catalog, else in category 2
        QTest::addColumn<int>("rows");   // what the grid lists (its limit is 100)
        QTest::addColumn<bool>("index"); // an index plan, not a scan
        QTest::newRow("frequent") << "цемент" << true << true << 36 << true;
        // Two sizes contain "кг", which makes 108 matching rows; the limit cuts them to 100, so a
        // wrong order would also show as wrong rows.
        QTest::newRow("frequent beyond a screen") << "кг" << true << true << 100 << true;
        // 72 names contain "белый"; 14 of them fall on a fifth row and sit in category 3, leaving
        // 58.
        QTest::newRow("frequent in a category") << "белый" << true << false << 58 << false;
        QTest::newRow("rare") << "ёрш" << false << true << 1 << true;
        QTest::newRow("rare, е for ё") << "ерш" << true << true << 1 << true;
        QTest::newRow("ё apart from е") << "шпатлёвка" << false << true << 36 << true;
        QTest::newRow("ё and е one letter") << "шпатлевка" << true << true << 72 << true;
        QTest::newRow("upper ё") << "ШПАТЛЁВ" << false << true << 36 << true;
        // Most of the term's fragments do occur, in "Цемент", but the whole does not.
        QTest::newRow("none") << "пцемен" << true << true << 0 << true;
        QTest::newRow("none, Latin") << "zzzq" << true << true << 0 << true;
        QTest::newRow("two characters") << "це" << true << true << 36 << true;
        QTest::newRow("two characters, none") << "ъё" << true << true << 0 << true;
        QTest::newRow("digits") << "125" << true << true << 2 << true;
        QTest::newRow("article only") << "7002" << true << true << 1 << true;
        QTest::newRow("size") << "12.5ММ" << true << true << 54 << true;
        QTest::newRow("Latin, upper case") << "KNAUF" << true << true << 72 << true;
        QTest::newRow("phrase across words") << "белый 25" << true << true << 18 << true;
        QTest::newRow("long rare phrase")
            << "гвоздь ceresit финишный 50 кг" << true << true << 1 << true;
        QTest::newRow("percent literal") << "0%" << true << true << 54 << true;
        QTest::newRow("percent not a wildcard") << "1%0" << true << true << 0 << true;
        QTest::newRow("underscore literal") << "а_п" << true << true << 1 << true;
        QTest::newRow("underscore not a wildcard") << "б_" << true << true << 0 << true;
        QTest::newRow("quote") << "\"стан" << true << true << 1 << true;
        // 36 "Шпатлёвка" rows and "Ёрш для труб" make 37. A single letter is expected to go
        // without an index plan.
        QTest::newRow("one character") << "ё" << false << true << 37 << false;
        // These keys on the Russian layout type "клей", whose 36 rows are expected.
        QTest::newRow("layout fallback") << "rktq" << true << true << 36 << true;
        QTest::newRow("inactive and uncategorised not listed")
            << "экстра" << true << true << 0 << true;
    }
    void sameRowsAsThePlainStatement() {
        QFETCH(QString, term);
        QFETCH(bool, yo);
        QFETCH(bool, all);
        QFETCH(int, rows);
        QFETCH(bool, index);
        TSQL& sql = m->sql();
        DbConnection* c = sql.SQL_Connection;
        sql.setSearchAll(all);
        sql.setSearchYo(yo);
        // The category search follows the current row of the catalog tree, so the tree is placed
        // on category 2 before the term is run.
        if (!all) {
            sql.Q_Catalog->refresh();
            QVERIFY(sql.Q_Catalog->locate(QStringLiteral("_ID"), 2));
        }
        // An empty result means the term was searched as typed; otherwise it is the text converted
        // to the other layout, "клей" for "rktq". Every statement below must use that text, or it
        // would be compared with a different search.
        const QString layout = sql.Quik_Fund(term);
        const QString searched = layout.isEmpty() ? term : layout;
        const MaterialSearch* search = sql.materialSearch();
        const MaterialSearch::Plan plan = search->planFor(searched, !all);
        QCOMPARE(plan == MaterialSearch::Plan::Trigram || plan == MaterialSearch::Plan::Bigram,
                 index);

        // The grid: the plain statement checks every row.
        const QString listed = QStringLiteral("m._ACTIVE = 1 AND m._ID_PARENT > 0") +
                               (all ? QString() : QStringLiteral(" AND m._ID_PARENT = 2"));
        const QVariantMap p{{QStringLiteral("str"), searched}};
        // The id after the article makes the order total; without it, equal articles at the limit
        // could give different rows on the two sides.
        const QList<qint64> plain =
            column(c->exec("SELECT m._ID FROM _MATERIALS m WHERE " + listed + " AND " +
                               MaterialSearch::materialCondition(QStringLiteral("m._NAME"),
                                                                 QStringLiteral("m._ART"),
                                                                 QStringLiteral(":str"), yo) +
                               " ORDER BY m._ART, m._ID LIMIT 100",
                           p));
        QCOMPARE(column(sql.Q_Materials), plain);
        // The fixed count catches what the comparison above cannot: both sides being wrong in the
        // same way, for instance both empty.
        QCOMPARE(plain.size(), rows);

        // The editor: every active material, no limit, category order, ё apart.
        sql.Q_EditMaterials->setParam(QStringLiteral("str"), searched);
        // The list has to be reopened after its parameter changes, or it would still hold the
        // previous term's rows.
        sql.QueryCloseOpen(sql.Q_EditMaterials);
        QCOMPARE(column(sql.Q_EditMaterials),
                 column(c->exec("SELECT m._ID FROM _MATERIALS m WHERE m._ACTIVE = 1 AND " +
                                    MaterialSearch::materialCondition(QStringLiteral("m._NAME"),
                                                                      QStringLiteral("m._ART"),
                                                                      QStringLiteral(":str")) +
                                    " ORDER BY m._ID_PARENT, m._ART, m._ID",
                                p)));

        // The arrivals' filter by name (every material, active or not), and its candidates.
        const QString byName =
            MaterialSearch::containsCondition(QStringLiteral("m._NAME"), QStringLiteral(":str"));
        const QList<qint64> names = column(
            c->exec("SELECT m._ID FROM _MATERIALS m WHERE " + byName + " ORDER BY m._ID", p));
        // Used as a subquery, the id statement must give exactly the plain result, with no extra
        // rows.
        QCOMPARE(column(c->exec("SELECT m._ID FROM _MATERIALS m WHERE m._ID IN (" +
                                    search->nameContainsIds(searched, QStringLiteral(":str")) +
                                    ") ORDER BY m._ID",
                                p)),
                 names);
        // With the last argument true the statement gives candidates, which may include rows that
        // do not match. Only a missing id is an error, so the loop checks one direction.
        const QList<qint64> candidates =
            column(c->exec(search->nameContainsIds(searched, QStringLiteral(":str"), true), p));
        for (const qint64 id : names)
            QVERIFY2(candidates.contains(id), qPrintable(QString::number(id)));

        // The clients' list: names only, ё apart.
        sql.Q_Clients->setParam(QStringLiteral("_name"), searched);
        sql.QueryCloseOpen(sql.Q_Clients);
        QCOMPARE(column(sql.Q_Clients),
                 column(c->exec("SELECT _ID FROM _CLIENTS WHERE " +
                                    MaterialSearch::containsCondition(QStringLiteral("_USER"),
                                                                      QStringLiteral(":_name")) +
                                    " ORDER BY _ID",
                                {{QStringLiteral("_name"), searched}})));
    }

    // A Latin text that finds nothing either way leaves an empty list that stands for the text
    // as typed: the database is asked twice, not three times, and a refresh searches the text.
    void layoutFallbackFindingNothingStandsForTheText() {
        TSQL& sql = m->sql();
        sql.setSearchAll(true);
        sql.setSearchYo(true);
        const QString term = QStringLiteral("qzqx");
        // Without a converted text there would be no second attempt, and the count of two below
        // would mean nothing.
        QVERIFY(!KeyboardLayout::cyrillicOf(term).isEmpty());
        // Each run of the list replaces its rows once.
        int opened = 0;
        // The lambda holds a reference to the local counter, so the connection must end before the
        // function does. It is also cut before the reopening below, which would add to the count.
        const QMetaObject::Connection watch =
            connect(sql.Q_Materials, &Dataset::reset, this, [&opened] { ++opened; });
        QCOMPARE(sql.Quik_Fund(term), QString());
        disconnect(watch);
        // One run for the typed text and one for the converted text; a third would mean the list
        // was run again just to return to the typed one.
        QCOMPARE(opened, 2);
        QVERIFY(sql.Q_Materials->isEmpty());
        QCOMPARE(sql.Q_Materials->param(QStringLiteral("str")).toString(), term);
        // The new name contains the Latin text itself, so reopening the list finds it only if the
        // parameter still holds "qzqx" and not its Cyrillic form.
        sql.SQL_Request(QStringLiteral("INSERT INTO _MATERIALS (_ID_PARENT, _ART, _NAME, _COUNT,"
                                       " _ACTIVE) VALUES (2, 8802, 'Лента qzqx', 1, 1)"));
        sql.QueryCloseOpen(sql.Q_Materials);
        QCOMPARE(column(sql.Q_Materials).size(), 1);
        // The shop is shared, so the row is taken out again before the next test.
        sql.SQL_Request(QStringLiteral("DELETE FROM _MATERIALS WHERE _ART = 8802"));
    }

    // The keys follow the program's own writes at once, and what was written without the index
    // upkeep (another client of the file; on a server, with its triggers off) is found again
    // after the next start.
    void keysFollowWritesAndHealAtStart() {
        TSQL& sql = m->sql();
        sql.setSearchAll(true);
        sql.setSearchYo(true);
        // Goes through the full search each time, so every check below depends on the current
        // state of the keys.
        auto found = [&](const QString& term) {
            sql.Quik_Fund(term);
            return column(sql.Q_Materials);
        };
        sql.SQL_Request(QStringLiteral("INSERT INTO _MATERIALS (_ID_PARENT, _ART, _NAME, _COUNT,"
                                       " _ACTIVE) VALUES (2, 8801, 'Кирпич облицовочный', 1, 1)"));
        // The id is kept, so the later comparisons prove that the same row is found under its new
        // names, not merely some row.
        const QList<qint64> brick = found(QStringLiteral("облицов"));
        QCOMPARE(brick.size(), 1);
        sql.SQL_Request(QStringLiteral("UPDATE _MATERIALS SET _NAME = 'Кирпич печной' WHERE _ART ="
                                       " 8801"));
        // Both halves matter: the old name's keys must be gone and the new name's present.
        QVERIFY(found(QStringLiteral("облицов")).isEmpty());
        QCOMPARE(found(QStringLiteral("печн")), brick);

        const QString behind = QStringLiteral("UPDATE _MATERIALS SET _NAME = 'Кирпич шамотный'"
                                              " WHERE _ART = 8801");
        if (testOnServer()) {
            DbConnection* c = sql.SQL_Connection;
            // The trigger is switched off for the whole table, so switching it off, the update and
            // switching it on are committed together; other sessions never see the table without
            // its trigger.
            DbConnection::Transaction t(*c);
            c->exec(QStringLiteral("ALTER TABLE _MATERIALS DISABLE TRIGGER qv_mat_search"));
            c->exec(behind);
            c->exec(QStringLiteral("ALTER TABLE _MATERIALS ENABLE TRIGGER qv_mat_search"));
            t.commit();
        } else {
            // A second connection to the same file writes past the program's own connection. It is
            // closed at the end of this block, before the restart.
            DbConnection other;
            m->shop().openAgain(other);
            other.exec(behind);
        }
        // Proves the damage is real; if the row were found already, the check after the restart
        // would pass without any healing.
        QVERIFY(found(QStringLiteral("шамот")).isEmpty()); // the keys are stale
        QVERIFY(m->restart());
        // The search settings are set again after the restart, and m->sql() is asked for anew
        // because the reference and the lambda above were bound before it. The ё switch can be
        // left alone, as "шамот" has neither letter.
        m->sql().setSearchAll(true);
        m->sql().Quik_Fund(QStringLiteral("шамот"));
        QCOMPARE(column(m->sql().Q_Materials), brick);
        // Nothing is left to repair, so the start had already brought all the keys up to date.
        QCOMPARE(m->sql().materialSearch()->heal(), 0);
    }

private:
    // Created in initTestCase and replaced by nothing until cleanupTestCase, so rows and settings
    // left by one test are seen by the next.
    std::unique_ptr<ShopFixture> m;
};

// The lists are checked as datasets, without widgets, so a core application is enough and no
// display is needed.
QTEST_GUILESS_MAIN(TestSearch)
#include "tst_search.moc"
