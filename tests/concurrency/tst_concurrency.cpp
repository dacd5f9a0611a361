// Four counters selling the same twenty materials at the same moment: four processes, each with
// its own data module on the one shop, run checkouts (paid and debt), returns and debt payments.
// Afterwards the stock of every material, the balance of every client and every reported sale
// agree with what the counters did, and no counter met a busy database or a lost update.
#include "base/Money.h"
#include "data/AppPaths.h"
#include "data/Checkout.h"
#include "data/Clients.h"
#include "data/Enums.h"
#include "data/SalesJournal.h"
#include "data/TSQL.h"
#include "db/DbConnection.h"
#include "db/DbError.h"
#include "support/SellingCounter.h"
#include "support/ShopFixture.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QtTest>

#include <cstring>

using namespace test_shop;
using namespace selling_counter;

namespace {

double value(DbConnection& c, const QString& statement, const QVariantMap& params = {}) {
    return c.scalar(statement, params).toDouble();
}

} // namespace

class TestConcurrency : public QObject {
    Q_OBJECT

private slots:
    void fourCountersSellTheSameMaterialsAtOnce() {
        ShopFixture shop(sellingShop());
        QVERIFY(shop.connect());
        QVERIFY2(shop.errors().isEmpty(), qPrintable(shop.errors().join('\n')));

        std::vector<std::unique_ptr<QProcess>> counters;
        for (int n = 1; n <= kCounters; ++n) {
            auto p = std::make_unique<QProcess>();
            p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p->start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--counter"), shop.shop().appDir(),
                      shop.shop().instancesRoot(), QString::number(n)});
            QVERIFY2(p->waitForStarted(), qPrintable(p->errorString()));
            counters.push_back(std::move(p));
        }

        QHash<int, QHash<int, double>> soldBySale; // sale → material → count still sold
        QHash<int, double> soldByMaterial;
        QHash<int, double> paidOff;        // sale → what payments and returns took off its debt
        QHash<int, double> returnedAmount; // sale → the shop's amount of what came back
        int checkouts = 0, returns = 0, payments = 0;
        QStringList failures;
        for (int n = 0; n < kCounters; ++n) {
            QProcess& p = *counters[size_t(n)];
            QVERIFY(p.waitForFinished(-1));
            const QStringList lines =
                QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
            QCOMPARE(p.exitStatus(), QProcess::NormalExit);
            QCOMPARE(p.exitCode(), 0);
            QVERIFY2(!lines.isEmpty() && lines.last() == QLatin1String("DONE"),
                     qPrintable(QStringLiteral("counter %1 did not finish").arg(n + 1)));
            for (const QString& line : lines) {
                const QStringList w = line.split(' ');
                if (w[0] == QLatin1String("ERR")) {
                    failures << QStringLiteral("counter %1: %2").arg(n + 1).arg(line.mid(4));
                } else if (w[0] == QLatin1String("SALE")) {
                    ++checkouts;
                    const int sale = w[1].toInt();
                    QVERIFY2(!soldBySale.contains(sale), qPrintable(line));
                    QHash<int, double>& s = soldBySale[sale];
                    for (int i = 2; i + 1 < w.size(); i += 2) {
                        s[w[i].toInt()] += w[i + 1].toDouble();
                        soldByMaterial[w[i].toInt()] += w[i + 1].toDouble();
                    }
                } else if (w[0] == QLatin1String("RET")) {
                    ++returns;
                    soldBySale[w[1].toInt()][w[2].toInt()] -= w[3].toDouble();
                    soldByMaterial[w[2].toInt()] -= w[3].toDouble();
                    returnedAmount[w[1].toInt()] += w[4].toDouble();
                    paidOff[w[1].toInt()] += w[5].toDouble();
                } else if (w[0] == QLatin1String("PAY")) {
                    ++payments;
                    paidOff[w[1].toInt()] += w[2].toDouble();
                }
            }
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
        QVERIFY(checkouts > 0 && returns > 0 && payments > 0);

        DbConnection& c = *shop.sql().SQL_Connection;
        // No sale lost, none made up, each with exactly the goods its counter sold and kept.
        QCOMPARE(int(value(c, QStringLiteral("SELECT COUNT(*) FROM _sales"))), checkouts);
        for (auto it = soldBySale.cbegin(); it != soldBySale.cend(); ++it) {
            QCOMPARE(int(value(c, QStringLiteral("SELECT COUNT(*) FROM _sales WHERE _ID = :s"),
                               {{"s", it.key()}})),
                     1);
            for (auto m = it.value().cbegin(); m != it.value().cend(); ++m)
                QCOMPARE(value(c,
                               QStringLiteral("SELECT COALESCE(SUM(_COUNT), 0) FROM "
                                              "_ORDERS_MATERIALS WHERE _ID_SALE = :s AND "
                                              "_ID_PRODUCT = :m"),
                               {{"s", it.key()}, {"m", m.key()}}),
                         m.value());
        }
        // Stock: the start less what the lines still hold, and less what the counters reported.
        for (int m = kFirstMaterial; m < kFirstMaterial + kMaterials; ++m) {
            const double stock = value(
                c, QStringLiteral("SELECT _COUNT FROM _MATERIALS WHERE _ID = :m"), {{"m", m}});
            const double inLines =
                value(c,
                      QStringLiteral("SELECT COALESCE(SUM(_COUNT), 0) FROM _ORDERS_MATERIALS"
                                     " WHERE _ID_PRODUCT = :m"),
                      {{"m", m}});
            QCOMPARE(stock, kStartStock - inLines);
            QCOMPARE(stock, kStartStock - soldByMaterial.value(m));
        }
        // Each debt: what was sold less every payment and every return that took from it, none
        // lost to another counter's write of the same sale.
        QSqlQuery debts = c.exec(QStringLiteral("SELECT _ID, _ostatok FROM _sales WHERE _TYPE_PAY"
                                                " = :t ORDER BY _ID"),
                                 {{"t", toInt(PayType::Debt)}});
        QList<QPair<int, double>> remainders;
        while (debts.next())
            remainders << qMakePair(debts.value(0).toInt(), debts.value(1).toDouble());
        debts.finish();
        for (const auto& [sale, left] : remainders) {
            const double lines = value(c,
                                       "SELECT COALESCE(SUM(" +
                                           Money::kopecksSql(QStringLiteral("_COUNT * _PRICE")) +
                                           "), 0) FROM _ORDERS_MATERIALS WHERE _ID_SALE = :s",
                                       {{"s", sale}});
            const double sold = lines + returnedAmount.value(sale);
            QVERIFY2(Money::same(left, sold - paidOff.value(sale)),
                     qPrintable(QStringLiteral("sale %1: left %2, sold %3, paid off %4")
                                    .arg(sale)
                                    .arg(left)
                                    .arg(sold)
                                    .arg(paidOff.value(sale))));
        }
        // Each client's balance is what his debt sales still owe, and no debt is below nothing.
        QCOMPARE(int(value(c, QStringLiteral("SELECT COUNT(*) FROM _sales WHERE _ostatok < 0"))),
                 0);
        for (int client : clients()) {
            const double owed = value(
                c,
                QStringLiteral("SELECT COALESCE(SUM(_ostatok), 0) FROM _sales WHERE _ID_USER = :u"
                               " AND _TYPE_PAY IN (%1, %2)")
                    .arg(toInt(PayType::Debt))
                    .arg(toInt(PayType::Installment)),
                {{"u", client}});
            const double balance = value(
                c, QStringLiteral("SELECT _BALANCE FROM _CLIENTS WHERE _ID = :u"), {{"u", client}});
            QVERIFY2(Money::same(balance, -owed),
                     qPrintable(QStringLiteral("client %1: balance %2, owes %3")
                                    .arg(client)
                                    .arg(balance)
                                    .arg(owed)));
        }
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 5 && std::strcmp(argv[1], "--counter") == 0)
        return runCounter(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                          QString::fromLocal8Bit(argv[4]).toInt());
    TestConcurrency t;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&t, argc, argv);
}

#include "tst_concurrency.moc"
