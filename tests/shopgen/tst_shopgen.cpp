// The generated shop agrees with itself as the program keeps a shop: balances, debts, stock and
// photos, on a small shop generated once.

#include "base/Money.h"
#include "data/Photos.h"
#include "data/Schema.h"
#include "db/DbConnection.h"
#include "shopgen/ShopGenerator.h"
#include "support/TestEnv.h"

#include <QHash>
#include <QImage>
#include <QSqlQuery>
#include <QtTest>

class TestShopGenerator : public QObject {
    Q_OBJECT

    TempShop m_shop;
    ShopSize m_size;
    std::unique_ptr<DbConnection> m_c;

    QSqlQuery query(const QString& sql) { return m_c->exec(sql); }
    int count(const QString& sql) { return m_c->scalar(sql).toInt(); }

private slots:
    void initTestCase() {
        useShopLocale();
        m_size.materials = 400;
        m_size.categories = 30;
        m_size.clients = 40;
        m_size.sales = 1500;
        m_size.lines = 5000;
        m_size.arrivals = 300;
        m_size.days = 120;
        m_size.firstDay = QDate::currentDate().addDays(-119);
        ShopGenerator::generate(m_shop.dataFile(), m_size);
        m_c = std::make_unique<DbConnection>();
        m_c->openFile(m_shop.dataFile());
    }
    void cleanupTestCase() { m_c.reset(); }

    // The demo's year ends before today: the first sale the user makes is the newest one.
    void demoHistoryEndsBeforeToday() {
        const QDate today(2026, 12, 21);
        const ShopSize demo = ShopSize::demo(today);
        QCOMPARE(demo.firstDay.addDays(demo.days - 1), today.addDays(-1));
    }

    void opensAsAShop() {
        m_c->disconnect();
        QString why;
        QVERIFY2(Schema::isShopDatabase(m_shop.dataFile(), &why), qPrintable(why));
        m_c->openFile(m_shop.dataFile());
        QCOMPARE(Schema::version(*m_c), Schema::CurrentVersion);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM _MATERIALS")), m_size.materials);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM _CLIENTS")), m_size.clients);
        // Sections hang below the root, categories below the sections, materials in categories.
        QVERIFY(count(QStringLiteral("SELECT COUNT(*) FROM _CATALOG WHERE _ID_PARENT = 1")) > 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM _MATERIALS m WHERE m._ID_PARENT > 0"
                                      " AND NOT EXISTS (SELECT 1 FROM _CATALOG c WHERE c._ID ="
                                      " m._ID_PARENT AND c._ID_PARENT > 1)")),
                 0);
    }

    // Every client's balance is minus what his debt sales still owe, to the kopeck: the first
    // sale of any client then moves his balance by that sale alone.
    void balancesAreMinusOpenDebts() {
        QHash<int, Money::Total> owed;
        QSqlQuery q = query(
            QStringLiteral("SELECT _ID_USER, _ostatok FROM _sales WHERE _TYPE_PAY IN (1, 3)"));
        while (q.next())
            owed[q.value(0).toInt()].add(q.value(1).toDouble());
        QSqlQuery c = query(QStringLiteral("SELECT _ID, _BALANCE FROM _CLIENTS"));
        int clients = 0, debtors = 0;
        while (c.next()) {
            ++clients;
            const int id = c.value(0).toInt();
            const double balance = c.value(1).toDouble();
            QVERIFY2(Money::same(balance, -owed.value(id).value()),
                     qPrintable(QStringLiteral("client %1: %2 against %3")
                                    .arg(id)
                                    .arg(balance)
                                    .arg(-owed.value(id).value())));
            if (balance < 0)
                ++debtors;
        }
        QCOMPARE(clients, m_size.clients);
        QVERIFY(debtors > 0);
    }

    // A debt sale owes between 0 and its total; one paid off is closed no earlier than it was
    // made and no later than today; the other types owe nothing.
    void debtsOweWhatIsLeft() {
        QSqlQuery q = query(
            QStringLiteral("SELECT s._ID, s._TYPE_PAY, s._ostatok, s._date_close, s._DATE_TIME,"
                           " COALESCE(ss._SUMMA, 0) FROM _sales s LEFT JOIN _SALE_SUMS ss ON "
                           "ss._ID_SALE = s._ID"));
        int open = 0, partly = 0, closed = 0;
        const QString today = QDate::currentDate().addDays(1).toString(Qt::ISODate);
        while (q.next()) {
            const int type = q.value(1).toInt();
            const double left = q.value(2).toDouble();
            const double total = q.value(5).toDouble();
            const QString sale = QString::number(q.value(0).toInt());
            if (type != 1 && type != 3) {
                QVERIFY2(left == 0, qPrintable(sale));
                QVERIFY2(q.value(3).isNull(), qPrintable(sale));
                continue;
            }
            QVERIFY2(left >= 0 && (left < total || Money::same(left, total)), qPrintable(sale));
            if (left == 0) {
                ++closed;
                QVERIFY2(!q.value(3).isNull(), qPrintable(sale));
                QVERIFY2(q.value(3).toString() >= q.value(4).toString(), qPrintable(sale));
                QVERIFY2(q.value(3).toString() < today, qPrintable(sale));
            } else {
                QVERIFY2(q.value(3).isNull(), qPrintable(sale));
                Money::same(left, total) ? ++open : ++partly;
            }
        }
        QVERIFY(open > 0);
        QVERIFY(partly > 0);
        QVERIFY(closed > 0);
    }

    void everyPaymentType() {
        for (int type : {1, 2, 3, 4})
            QVERIFY2(count(QStringLiteral("SELECT COUNT(*) FROM _sales WHERE _TYPE_PAY = %1")
                               .arg(type)) > 0,
                     qPrintable(QString::number(type)));
        const QString first = m_size.firstDay.toString(Qt::ISODate);
        const QString after = QDate::currentDate().addDays(1).toString(Qt::ISODate);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM _sales WHERE _DATE_TIME < '%1'"
                                      " OR _DATE_TIME >= '%2'")
                           .arg(first, after)),
                 0);
    }

    // No stock below 0, and each material holds what its arrivals brought less what the sales
    // that took stock still hold (returns gave back the rest).
    void stockComesFromArrivals() {
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM _MATERIALS WHERE _COUNT < 0")), 0);
        QCOMPARE(count(QStringLiteral(
                     "SELECT COUNT(*) FROM _MATERIALS m WHERE ABS(m._COUNT - ("
                     "(SELECT COALESCE(SUM(a._COUNT), 0) FROM _ARRIVAL_MATERIALS a"
                     " WHERE a._ID_MATERIAL = m._ID) - (SELECT COALESCE(SUM(o._COUNT), 0)"
                     " FROM _ORDERS_MATERIALS o JOIN _sales s ON s._ID = o._ID_SALE"
                     " WHERE o._ID_PRODUCT = m._ID AND s._TYPE_PAY <> 4))) > 1e-9")),
                 0);
        // Something was sold and something came back: more arrived than is held now by sales.
        QVERIFY(count(QStringLiteral("SELECT COUNT(*) FROM _MATERIALS WHERE _COUNT > 0")) > 0);
    }

    // Photos on about a tenth of the materials, pictures that decode, named by their content.
    void photosAsTheProgramStoresThem() {
        QSqlQuery q = query(
            QStringLiteral("SELECT _ID, _IMAGE, _IMAGE_NAME FROM _MATERIALS WHERE _IMAGE IS NOT "
                           "NULL"));
        int photos = 0;
        while (q.next()) {
            ++photos;
            const QByteArray bytes = q.value(1).toByteArray();
            const QString id = q.value(0).toString();
            QVERIFY2(!QImage::fromData(bytes).isNull(), qPrintable(id));
            QCOMPARE(q.value(2).toString(), Photos::imageName(bytes));
        }
        QVERIFY2(photos >= m_size.materials / 20 && photos <= m_size.materials / 6,
                 qPrintable(QString::number(photos)));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM _MATERIALS WHERE _IMAGE IS NULL AND "
                                      "_IMAGE_NAME IS NOT NULL")),
                 0);
    }
};

QTEST_MAIN(TestShopGenerator)
#include "tst_shopgen.moc"
