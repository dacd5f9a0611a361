// The catalog search on a database server: the query set of the file's search (frequent, rare,
// no match, two characters, digits, Latin, `%`, the rare phrases of common words, the forgiving
// terms and the keyboard-layout fallback) at 100,000 materials, on a local server of the
// benchmark's own. The catalog is the generated one of the file benchmarks, copied once into a
// server cluster that is cached under the build tree and copied for every run.
#include "data/InstanceConnection.h"
#include "data/KeyboardLayout.h"
#include "data/MaterialSearch.h"
#include "data/Schema.h"
#include "db/Dataset.h"
#include "db/DbConnection.h"
#include "support/BenchShops.h"
#include "support/SearchTerms.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

int script(const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QStringLiteral("bash"), QStringList{QStringLiteral(QV_PG_BENCH_SCRIPT)} + args);
    p.waitForFinished(-1);
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

double ms(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

// The materials of the generated catalog, through the program's schema and plain inserts (500
// rows a statement), then the search's own start-up upkeep and the server's statistics.
void fill(const QString& socketDir, int materials) {
    {
        DbConnection admin;
        admin.openServer(QStringLiteral("host=%1 user=qv dbname=postgres").arg(socketDir));
        admin.exec(QStringLiteral("CREATE DATABASE qvbench"));
    }
    InstanceConnection c;
    c.openServer(QStringLiteral("host=%1 user=qv dbname=qvbench").arg(socketDir));
    Schema::create(c);
    QTemporaryDir tmp;
    const QString file = tmp.path() + QStringLiteral("/catalog.mdf");
    QFile::copy(BenchShops::cachedCatalog(materials), file);
    QFile(file).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    DbConnection src;
    src.openFile(file);
    auto copy = [&](const QString& table, const QStringList& cols) {
        QSqlQuery q = src.exec("SELECT " + cols.join(QStringLiteral(", ")) + " FROM " + table +
                               " ORDER BY _ID");
        DbConnection::Transaction t(c);
        QStringList rows;
        QVariantMap params;
        auto flush = [&] {
            if (rows.isEmpty())
                return;
            c.exec("INSERT INTO " + table + " (" + cols.join(QStringLiteral(", ")) + ") VALUES " +
                       rows.join(QStringLiteral(", ")) + " ON CONFLICT (_ID) DO NOTHING",
                   params);
            rows.clear();
            params.clear();
        };
        while (q.next()) {
            QStringList names;
            for (int k = 0; k < cols.size(); ++k) {
                const QString name = QStringLiteral("p%1_%2").arg(rows.size()).arg(k);
                names << ':' + name;
                params.insert(name, q.value(k));
            }
            rows << '(' + names.join(QStringLiteral(", ")) + ')';
            if (rows.size() == 500)
                flush();
        }
        flush();
        t.commit();
    };
    copy(QStringLiteral("_CATALOG"), {QStringLiteral("_ID"), QStringLiteral("_NAME"),
                                      QStringLiteral("_ID_PARENT"), QStringLiteral("_ACTIVE")});
    copy(QStringLiteral("_MATERIALS"),
         {QStringLiteral("_ID"), QStringLiteral("_ID_PARENT"), QStringLiteral("_ART"),
          QStringLiteral("_NAME"), QStringLiteral("_ID_DIMENSION"), QStringLiteral("_PRICE_OPT_H"),
          QStringLiteral("_PRICE_OPT_V"), QStringLiteral("_PRICE_ROZN"), QStringLiteral("_COUNT"),
          QStringLiteral("_ACTIVE")});
    QElapsedTimer t;
    t.start();
    MaterialSearch search(&c);
    search.attach();
    std::printf("search keys and gram index made for %d materials in %.0f ms\n", materials, ms(t));
    c.exec(QStringLiteral("VACUUM ANALYZE"));
}

// A server of the benchmark's own on a copy of the cached cluster (made on first use).
struct Server {
    QString dir;
    explicit Server(int materials) {
        dir = QStringLiteral("/tmp/qv-pgbench-%1").arg(QCoreApplication::applicationPid());
        const QString cache = QStringLiteral(QV_BENCH_CACHE_DIR "/pg-catalog-%1-v2").arg(materials);
        const bool cached = QFileInfo::exists(cache + QStringLiteral("/PG_VERSION"));
        if (script({QStringLiteral("start"), dir, cache}) != 0)
            std::abort();
        if (!cached) {
            fill(dir, materials);
            if (script({QStringLiteral("save"), dir, cache}) != 0 ||
                script({QStringLiteral("start"), dir, cache}) != 0)
                std::abort();
        }
    }
    ~Server() { script({QStringLiteral("stop"), dir}); }
    QString conninfo() const { return QStringLiteral("host=%1 user=qv dbname=qvbench").arg(dir); }
};

QString loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(f.readLine()).section(QLatin1Char(' '), 0, 2);
}

// Each term's time is its median of 15 runs, as the data module runs it (a Latin text that finds
// nothing is searched again in the Russian layout; when that finds nothing either, the empty
// list stands for the text as typed); the figures are the min, median and max of those medians.
void BM_ServerSearchQuerySet(benchmark::State& state) {
    const int materials = int(state.range(0));
    Server server(materials);
    InstanceConnection c;
    c.openServer(server.conninfo());
    MaterialSearch search(&c);
    QElapsedTimer heal;
    heal.start();
    search.attach();
    const double healMs = ms(heal);
    Dataset q(&c, QStringLiteral("Q_Materials"));
    q.declareParam(QStringLiteral("str"), QString());
    q.declareParam(QStringLiteral("yo"), true);
    q.setSqlBuilder([&search](const Dataset& ds) { return search.materialsSql(ds); });
    auto run = [&q](const QString& term) {
        q.setParam(QStringLiteral("str"), term);
        q.close();
        q.open();
    };
    auto searchFor = [&](const QString& term) {
        run(term);
        const QString other = KeyboardLayout::cyrillicOf(term);
        if (!q.isEmpty() || other.isEmpty())
            return;
        run(other);
        if (q.isEmpty())
            q.setParam(QStringLiteral("str"), term);
    };
    std::vector<const char*> terms(std::begin(SearchTerms::Queries),
                                   std::end(SearchTerms::Queries));
    terms.insert(terms.end(), std::begin(SearchTerms::RarePhrases),
                 std::end(SearchTerms::RarePhrases));
    terms.insert(terms.end(), std::begin(SearchTerms::Forgiving), std::end(SearchTerms::Forgiving));
    // The parts of one search: the statement built (plan chosen from the sample), a one-row
    // list opened and read through the same dataset (the round trips of a read), and the
    // statement's own time on the server (EXPLAIN ANALYZE, planning and execution).
    {
        searchFor(QStringLiteral("клей"));
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < 100; ++i)
            benchmark::DoNotOptimize(search.materialsSql(q));
        const double build = ms(t) / 100;
        Dataset one(&c, QStringLiteral("one"));
        one.setSqlBuilder([](const Dataset&) { return QStringLiteral("SELECT 1 AS _ID"); });
        std::vector<double> opens;
        for (int i = 0; i < 50; ++i) {
            t.restart();
            one.close();
            one.open();
            benchmark::DoNotOptimize(one.value(0, 0));
            opens.push_back(ms(t));
        }
        std::sort(opens.begin(), opens.end());
        std::printf("statement built %.3f ms; a one-row list opened and read %.3f ms (median)\n",
                    build, opens[opens.size() / 2]);
    }
    const QString loadBefore = loadAverage();
    std::vector<double> perQuery;
    QString worstTerm;
    for (auto _ : state) {
        perQuery.clear();
        double worst = 0;
        for (const char* qt : terms) {
            const QString term = QString::fromUtf8(qt);
            searchFor(term); // the plan's sample and the statement's first preparation
            std::vector<double> runs;
            for (int i = 0; i < 15; ++i) {
                QElapsedTimer t;
                t.start();
                searchFor(term);
                benchmark::DoNotOptimize(q.value(0, 0));
                runs.push_back(ms(t));
            }
            std::sort(runs.begin(), runs.end());
            perQuery.push_back(runs[runs.size() / 2]);
            std::printf("  %-30s %3d rows  %7.3f ms\n", qt, q.rowCount(), perQuery.back());
            if (perQuery.back() > worst) {
                worst = perQuery.back();
                worstTerm = term;
            }
        }
    }
    q.close();
    std::sort(perQuery.begin(), perQuery.end());
    state.counters["min_ms"] = perQuery.front();
    state.counters["median_ms"] = perQuery[perQuery.size() / 2];
    state.counters["worst_ms"] = perQuery.back();
    state.SetLabel(QStringLiteral("worst \"%1\"").arg(worstTerm).toStdString());
    std::printf("server search, %zu terms at %d materials: min %.3f / median %.3f / worst %.3f ms"
                " (\"%s\", target <= 5); start-up check of the keys %.0f ms; load average %s"
                " before, %s after\n",
                perQuery.size(), materials, perQuery.front(), perQuery[perQuery.size() / 2],
                perQuery.back(), qPrintable(worstTerm), healMs, qPrintable(loadBefore),
                qPrintable(loadAverage()));
}
BENCHMARK(BM_ServerSearchQuerySet)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
