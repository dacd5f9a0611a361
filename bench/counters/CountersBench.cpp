// Throughput of four counters selling at once: four processes, each a counter with its own data
// module on one shop, run checkouts, returns and debt payments on the same twenty materials (the
// concurrency test's counter). Reports the sales per second over the time all four were selling
// and the median and the 99th percentile of one checkout (the order's lines added and the sale
// saved), on the shop file and, when a server is given, on a database of that server.
//
//   bench_counters [--rounds N]     the file only
//   QV_PG_HOST=<socket folder> bench_counters [--rounds N]     the file, then the server
//
// The server is reached as the test server is (scripts/pg-test-server.sh start <folder>).
#include "support/SellingCounter.h"
#include "support/ShopFixture.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTextStream>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

using namespace selling_counter;

namespace {

struct Figures {
    int sales = 0;
    int returns = 0;
    int payments = 0;
    int refused = 0;
    QStringList errors;
    qint64 begin = 0;
    qint64 end = 0;
    std::vector<qint64> checkoutMicros;
};

double percentile(std::vector<qint64> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t at = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return double(v[at]) / 1000.0;
}

QString loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2);
}

// One run of the four counters on a fresh shop; false when the shop did not open or a counter
// did not finish.
bool sellAtOnce(int rounds, Figures& f, QTextStream& err) {
    ShopFixture shop(sellingShop());
    if (!shop.connect() || !shop.errors().isEmpty()) {
        err << "the shop did not open: " << shop.errors().join(QLatin1String("; ")) << '\n';
        return false;
    }
    std::vector<std::unique_ptr<QProcess>> counters;
    for (int n = 1; n <= kCounters; ++n) {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--counter"), shop.shop().appDir(), shop.shop().instancesRoot(),
                  QString::number(n), QString::number(rounds)});
        if (!p->waitForStarted()) {
            err << "counter " << n << " did not start: " << p->errorString() << '\n';
            return false;
        }
        counters.push_back(std::move(p));
    }
    bool finished = true;
    for (auto& p : counters) {
        p->waitForFinished(-1);
        const QStringList lines =
            QString::fromUtf8(p->readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        finished = finished && p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0 &&
                   !lines.isEmpty() && lines.last() == QLatin1String("DONE");
        for (const QString& line : lines) {
            const QString word = line.section(QLatin1Char(' '), 0, 0);
            const qint64 number = line.section(QLatin1Char(' '), 1, 1).toLongLong();
            if (word == QLatin1String("SALE"))
                ++f.sales;
            else if (word == QLatin1String("TIME"))
                f.checkoutMicros.push_back(number);
            else if (word == QLatin1String("RET"))
                ++f.returns;
            else if (word == QLatin1String("PAY"))
                ++f.payments;
            else if (word == QLatin1String("REFUSED"))
                ++f.refused;
            else if (word == QLatin1String("ERR"))
                f.errors << line.mid(4);
            else if (word == QLatin1String("BEGIN"))
                f.begin = f.begin ? std::min(f.begin, number) : number;
            else if (word == QLatin1String("END"))
                f.end = std::max(f.end, number);
        }
    }
    if (!finished)
        err << "a counter did not finish\n";
    return finished;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 6 && std::strcmp(argv[1], "--counter") == 0)
        return runCounter(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                          QString::fromLocal8Bit(argv[4]).toInt(),
                          QString::fromLocal8Bit(argv[5]).toInt());
    int rounds = 400;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, QString::fromLocal8Bit(argv[i + 1]).toInt());
    QTextStream out(stdout);
    QTextStream err(stderr);
    useShopLocale();

    QStringList engines{QStringLiteral("file")};
    if (!qEnvironmentVariableIsEmpty("QV_PG_HOST"))
        engines << QStringLiteral("server");
    out << "four counters, " << rounds << " rounds each (+" << kLastSales
        << " debt sales to one client), load average " << loadAverage() << '\n';
    int failed = 0;
    for (const QString& engine : engines) {
        if (engine == QLatin1String("server"))
            qputenv("QV_TEST_ENGINE", "pg");
        else
            qunsetenv("QV_TEST_ENGINE");
        Figures f;
        if (!sellAtOnce(rounds, f, err)) {
            ++failed;
            continue;
        }
        const double seconds = double(f.end - f.begin) / 1000.0;
        out << engine << ": " << f.sales << " sales, " << f.returns << " returns, " << f.payments
            << " payments, " << f.refused << " refused, " << f.errors.size() << " errors in "
            << QString::number(seconds, 'f', 2)
            << " s: " << QString::number(seconds > 0 ? f.sales / seconds : 0, 'f', 1)
            << " sales/s; checkout median "
            << QString::number(percentile(f.checkoutMicros, 0.5), 'f', 1) << " ms, p99 "
            << QString::number(percentile(f.checkoutMicros, 0.99), 'f', 1) << " ms, worst "
            << QString::number(percentile(f.checkoutMicros, 1.0), 'f', 1) << " ms; load average "
            << loadAverage() << '\n';
        for (const QString& e : f.errors.mid(0, 5))
            out << "  error: " << e << '\n';
        failed += f.errors.isEmpty() ? 0 : 1;
        out.flush();
    }
    return failed ? 1 : 0;
}
