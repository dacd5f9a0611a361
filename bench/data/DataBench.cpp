// Data-layer figures on the generated large shop (100,000 materials, 200,000 sales with
// 1,000,000 lines): catalog search, the whole catalog, checkout-side procedures, the sales
// journal and the start datasets.
#include "data/AppPaths.h"
#include "data/KeyboardLayout.h"
#include "data/MaterialSearch.h"
#include "data/Schema.h"
#include "data/ShopFiles.h"
#include "data/TSQL.h"
#include "db/Dataset.h"
#include "db/DbConnection.h"
#include "support/BenchShops.h"
#include "support/BenchSpread.h"
#include "support/SearchTerms.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <malloc.h>
#include <memory>

namespace {

// Stands in for the application window the data module talks to. An error is printed to stderr and
// the call returns, so a run goes on after it with no dialog to wait for, and the figures on
// stdout stay free of error text.
class BenchHost : public TSQL::Host {
public:
    // Answering false declines the administration window at once, since a run has nobody to work
    // in it.
    bool showDatabaseAdministration() override { return false; }
    void showError(const QString& text) override {
        std::fprintf(stderr, "error: %s\n", qPrintable(text));
    }
};

// One copy of the large shop with a started data module, shared by every benchmark.
struct Shop {
    // Members are destroyed in reverse order, and that order matters: first the data module, which
    // holds a pointer to host, then host, and last the folder with the shop's files. Declaring sql
    // above either of the others would leave it using something already gone.
    QTemporaryDir dir;
    BenchHost host;
    std::unique_ptr<TSQL> sql;
    double startMs = 0;

    // Installs the shop's files and attaches them before the data module exists, because the
    // module connects to whatever shop is attached when it starts. A shop that does not come up
    // ready ends the whole program, as no later figure would mean anything.
    Shop() {
        BenchShops::installLargeShopIn(dir.path());
        BenchShops::attachInstalledShop();
        // The clock starts after the files are in place, so startMs holds the module's
        // construction and start but not the copying of the shop. BM_StartDatasets reports it
        // later.
        QElapsedTimer t;
        t.start();
        sql = std::make_unique<TSQL>(&host);
        sql->setSearchAll(true);
        sql->DataModuleCreate();
        startMs = double(t.nsecsElapsed()) / 1e6;
        if (!sql->DatabaseReady)
            std::abort();
    }
    // Holds the one shop behind a pointer that can be reset, so that main can destroy it at a
    // chosen moment instead of leaving it to the end of the process.
    static std::unique_ptr<Shop>& instance() {
        static std::unique_ptr<Shop> s;
        return s;
    }
    // Builds the shop on the first call, so a run filtered to benchmarks that do not use it never
    // pays for it. The callers fetch it ahead of their timing loop, which keeps the set-up out of
    // their times. What one benchmark writes stays in the shop for those after it, so moving a
    // benchmark can change the figures of others.
    static Shop& get() {
        if (!instance())
            instance() = std::make_unique<Shop>();
        return *instance();
    }
};

double ms(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

using SearchTerms::Forgiving;
using SearchTerms::Queries;
using SearchTerms::RarePhrases;

// Runs one term of the query set per argument. Reading the first cell after the search makes the
// result used, and the label shows the rows the dataset held after the last pass, so a fast time
// for an empty list can be told from a real one.
void BM_Search(benchmark::State& state) {
    Shop& shop = Shop::get();
    Dataset* q = shop.sql->Q_Materials;
    const QString term = QString::fromUtf8(Queries[state.range(0)]);
    int rows = 0;
    for (auto _ : state) {
        shop.sql->Quik_Fund(term);
        rows = q->rowCount();
        benchmark::DoNotOptimize(q->value(0, 0));
    }
    state.SetLabel(QString(term + QStringLiteral(" rows=") + QString::number(rows)).toStdString());
}
// DenseRange includes both ends, hence the minus one: with 12 terms the arguments run from 0 to
// 11.
BENCHMARK(BM_Search)
    ->DenseRange(0, int(sizeof(Queries) / sizeof(Queries[0])) - 1)
    ->Unit(benchmark::kMillisecond);

// Worst and median over the query set (each query's time is its median of 15 runs).
void BM_SearchQuerySet(benchmark::State& state) {
    Shop& shop = Shop::get();
    std::vector<double> perQuery;
    for (auto _ : state) {
        // Starts each pass with an empty list, so the figures come from the last pass alone.
        perQuery.clear();
        std::vector<const char*> terms(std::begin(Queries), std::end(Queries));
        terms.insert(terms.end(), std::begin(Forgiving), std::end(Forgiving));
        for (const char* qt : terms) {
            std::vector<double> runs;
            for (int i = 0; i < 15; ++i) {
                QElapsedTimer t;
                t.start();
                shop.sql->Quik_Fund(QString::fromUtf8(qt));
                benchmark::DoNotOptimize(shop.sql->Q_Materials->value(0, 0));
                runs.push_back(ms(t));
            }
            // With 15 sorted runs the index is 15 / 2 = 7, the eighth value, which has seven on
            // either side. A single slow run, such as the first one on cold caches, therefore does
            // not move a term's time.
            std::sort(runs.begin(), runs.end());
            perQuery.push_back(runs[runs.size() / 2]);
        }
    }
    // Once sorted, the last entry is the worst. For an even number of terms the median taken is
    // the upper of the middle two: of 20 entries, index 10, the eleventh.
    std::sort(perQuery.begin(), perQuery.end());
    state.counters["worst_ms"] = perQuery.back();
    state.counters["median_ms"] = perQuery[perQuery.size() / 2];
    std::printf("search query set: worst %.3f ms (target <= 5), median %.3f ms (target <= 1)\n",
                perQuery.back(), perQuery[perQuery.size() / 2]);
}
// One iteration is enough, because a single pass already repeats each term 15 times and takes its
// own times.
BENCHMARK(BM_SearchQuerySet)->Iterations(1)->Unit(benchmark::kMillisecond);

// The query set and the rare phrases on catalogs of 10,000, 100,000 and 300,000 materials (each
// query's time is its median of 15 runs): the search must not grow with the catalog. A connection
// of its own with the search functions and index, and the materials statement the data module runs.
void BM_SearchQuerySetAtSize(benchmark::State& state) {
    // The shared shop has one size only, so each argument gets its own copy of a catalog in a
    // temporary folder. The cached file itself is not opened here.
    const int materials = int(state.range(0));
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/catalog.mdf");
    QFile::copy(BenchShops::cachedCatalog(materials), file);
    // QFile::copy carries the permissions of the source over to the copy, so write access for the
    // owner is set explicitly instead of depending on how the cached file is protected.
    QFile(file).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    DbConnection c;
    c.openFile(file);
    MaterialSearch search(&c);
    search.attach();
    // The statement builder set below keeps a reference to search, so search has to outlive this
    // dataset. Declaring the connection, the search and the dataset in this order gives that, as
    // they are destroyed the other way round.
    Dataset q(&c, QStringLiteral("Q_Materials"));
    q.declareParam(QStringLiteral("str"), QString());
    q.setSqlBuilder([&search](const Dataset& ds) { return search.materialsSql(ds); });
    // As the data module's search runs it: a Latin text that finds nothing is searched again in
    // the Russian layout; when that finds nothing either, the empty list stands for the text.
    auto run = [&q](const QString& term) {
        // The parameter is set before the dataset is closed and opened again, and it is the
        // opening that runs the statement for the new term.
        q.setParam(QStringLiteral("str"), term);
        q.close();
        q.open();
    };
    auto searchFor = [&](const QString& term) {
        run(term);
        // The other layout is worked out before the first result is looked at, so its small cost
        // is part of each measured search. An empty answer means there is nothing else to try.
        const QString other = KeyboardLayout::cyrillicOf(term);
        if (!q.isEmpty() || other.isEmpty())
            return;
        run(other);
        // Only the parameter goes back to the typed text. The dataset is not opened again, because
        // both texts found nothing and the empty list is right for either.
        if (q.isEmpty())
            q.setParam(QStringLiteral("str"), term);
    };
    std::vector<double> perQuery;
    QString worstTerm;
    double worstForgiving = 0; // of the ё/е and keyboard-layout terms
    for (auto _ : state) {
        perQuery.clear();
        double worst = 0;
        std::vector<const char*> terms(std::begin(Queries), std::end(Queries));
        terms.insert(terms.end(), std::begin(RarePhrases), std::end(RarePhrases));
        terms.insert(terms.end(), std::begin(Forgiving), std::end(Forgiving));
        for (const char* qt : terms) {
            std::vector<double> runs;
            for (int i = 0; i < 15; ++i) {
                QElapsedTimer t;
                t.start();
                searchFor(QString::fromUtf8(qt));
                benchmark::DoNotOptimize(q.value(0, 0));
                runs.push_back(ms(t));
            }
            std::sort(runs.begin(), runs.end());
            perQuery.push_back(runs[runs.size() / 2]);
            // The strict comparison keeps the earlier term when two are equally slow. The name has
            // to be noted here, because the sort after the loop separates the times from their
            // terms.
            if (perQuery.back() > worst) {
                worst = perQuery.back();
                worstTerm = QString::fromUtf8(qt);
            }
            // This compares pointers, not text. It works because the list was filled with the very
            // pointers held in Forgiving, so a term built elsewhere with the same letters would
            // not be recognised.
            if (std::find(std::begin(Forgiving), std::end(Forgiving), qt) != std::end(Forgiving))
                worstForgiving = std::max(worstForgiving, perQuery.back());
        }
    }
    // Closes the dataset while its connection and the temporary folder still exist.
    q.close();
    state.counters["worst_forgiving_ms"] = worstForgiving;
    std::sort(perQuery.begin(), perQuery.end());
    state.counters["worst_ms"] = perQuery.back();
    state.counters["median_ms"] = perQuery[perQuery.size() / 2];
    state.SetLabel(QStringLiteral("worst \"%1\"").arg(worstTerm).toStdString());
    std::printf("search query set at %d materials: worst %.3f ms (\"%s\", target <= 5), median "
                "%.3f ms; ё/е and layout terms worst %.3f ms\n",
                materials, perQuery.back(), qPrintable(worstTerm), perQuery[perQuery.size() / 2],
                worstForgiving);
}
BENCHMARK(BM_SearchQuerySetAtSize)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(300000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Counts the bytes in blocks that are allocated at this moment. The difference between two
// readings is what was allocated in between and is still held, not the peak.
size_t heapInUse() {
    return mallinfo2().uordblks;
}

// Takes two measurements. The loop times opening the list up to its first hundred rows, as a
// window would show it. After the loop the list is read to its end once, for its time and the
// memory it holds, so that part is not in the benchmark's own time.
void BM_WholeCatalog(benchmark::State& state) {
    Shop& shop = Shop::get();
    Dataset* q = shop.sql->Q_Materials;
    double first100 = 0;
    for (auto _ : state) {
        q->close();
        QElapsedTimer t;
        t.start();
        q->setParam(QStringLiteral("str"), QString());
        q->setMasterSource(nullptr);
        q->open();
        // The dataset reads in portions, so it is asked for more until a hundred rows are there.
        // The second condition ends the loop on a catalog with fewer rows.
        while (q->rowCount() < 100 && q->canFetchMore())
            q->fetchMore();
        benchmark::DoNotOptimize(q->value(99, 2));
        first100 = ms(t);
    }
    // The list is closed before the first heap reading, so rows left from the loop are not in the
    // baseline and the whole list counts towards the difference.
    q->close();
    malloc_trim(0);
    const size_t before = heapInUse();
    QElapsedTimer all;
    all.start();
    q->open();
    q->fetchAll();
    const double allMs = ms(all);
    const size_t after = heapInUse();
    // The sizes are unsigned, so a heap that shrank would wrap round to a huge number. The check
    // turns that case into 0.
    const double mb = double(after > before ? after - before : 0) / (1024.0 * 1024.0);
    state.counters["first100_ms"] = first100;
    state.counters["rows"] = q->rowCount();
    state.counters["list_MB"] = mb;
    state.counters["all_rows_ms"] = allMs;
    std::printf(
        "whole catalog: first 100 rows %.2f ms (target <= 50), %d rows hold %.1f MB (target <= 30),"
        " read in %.1f ms\n",
        first100, q->rowCount(), mb, allMs);
    // Opening the list afresh drops the fully read rows, so later benchmarks do not start with the
    // whole catalog in memory.
    q->close();
    q->open();
}
BENCHMARK(BM_WholeCatalog)->Iterations(5)->Unit(benchmark::kMillisecond);

// Makes a temporary order, makes it the module's current one and fills it through the AddMaterial
// procedure, one call for each line. Returns the order's id, which the caller passes on to
// SaveOrder.
int newOrderWithLines(TSQL& sql, int lines) {
    DbConnection& c = *sql.SQL_Connection;
    const int temp = int(
        c.insert(QStringLiteral("INSERT INTO _ORDER_NUMS (_DATE) VALUES ('2024-05-02 10:00:00')")));
    sql.CurrentTempId = temp;
    for (int i = 0; i < lines; ++i) {
        sql.ProcExeSet(QStringLiteral("AddMaterial"));
        sql.StoredProc_->setParam(QStringLiteral("_product_id"), 1 + (i * 1777) % 99000);
        sql.StoredProc_->setParam(QStringLiteral("_temp_id"), temp);
        sql.StoredProc_->setParam(QStringLiteral("_count"), 2.0);
        sql.ProcExeRun();
    }
    return temp;
}

void BM_SaveOrder50(benchmark::State& state) {
    Shop& shop = Shop::get();
    TSQL& sql = *shop.sql;
    std::vector<double> runs;
    for (auto _ : state) {
        // Filling the order takes fifty procedure calls, far more than the one being measured, so
        // it is done with the clock stopped. Each pass saves an order of its own.
        state.PauseTiming();
        const int temp = newOrderWithLines(sql, 50);
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        sql.ProcExeSet(QStringLiteral("SaveOrder"));
        sql.StoredProc_->setParam(QStringLiteral("id_user"), 2);
        sql.StoredProc_->setParam(QStringLiteral("type_pay"), 2);
        sql.StoredProc_->setParam(QStringLiteral("adr"), QStringLiteral("ул. Мира, 1"));
        sql.StoredProc_->setParam(QStringLiteral("lift"), true);
        sql.StoredProc_->setParam(QStringLiteral("parking"), false);
        sql.StoredProc_->setParam(QStringLiteral("id_temp"), temp);
        sql.ProcExeRun();
        runs.push_back(ms(t));
    }
    reportSpread(state, runs);
}
BENCHMARK(BM_SaveOrder50)->Iterations(20)->Unit(benchmark::kMillisecond);

// Finds a sale with more than 100 left to pay and gives its id, with the client's id in user. When
// there is none it returns 0 and leaves user as it was.
int debtSale(TSQL& sql, int* user) {
    QSqlQuery r = sql.SQL_Connection->exec(QStringLiteral(
        "SELECT _ID, _ID_USER FROM _sales WHERE _TYPE_PAY = 1 AND _ostatok > 100 LIMIT 1"));
    if (!r.next())
        return 0;
    *user = r.value(1).toInt();
    return r.value(0).toInt();
}

void BM_PayToDebtOff(benchmark::State& state) {
    Shop& shop = Shop::get();
    TSQL& sql = *shop.sql;
    for (auto _ : state) {
        // The sale is looked up again in each pass, outside the timing, because the payments
        // change what is left on it. The limit of 100 in the lookup keeps the payment of 10 below
        // the remaining debt.
        state.PauseTiming();
        int user = 0;
        const int sale = debtSale(sql, &user);
        state.ResumeTiming();
        sql.ProcExeSet(QStringLiteral("PayToDebtOff"));
        sql.StoredProc_->setParam(QStringLiteral("id_user"), user);
        sql.StoredProc_->setParam(QStringLiteral("id_sale"), sale);
        sql.StoredProc_->setParam(QStringLiteral("sum"), 10.0);
        sql.ProcExeRun();
    }
}
BENCHMARK(BM_PayToDebtOff)->Iterations(50)->Unit(benchmark::kMillisecond);

void BM_SaleBack(benchmark::State& state) {
    Shop& shop = Shop::get();
    TSQL& sql = *shop.sql;
    int sale = 1000;
    for (auto _ : state) {
        // Each pass returns part of a different sale: 1007, 1014 and so on up to 1350 after 50
        // passes. No sale is met twice.
        sale += 7;
        sql.ProcExeSet(QStringLiteral("SaleBack"));
        sql.StoredProc_->setParam(QStringLiteral("sale"), sale);
        sql.StoredProc_->setParam(QStringLiteral("sum"), 1.0);
        sql.StoredProc_->setParam(QStringLiteral("type"), false);
        sql.ProcExeRun();
    }
}
BENCHMARK(BM_SaleBack)->Iterations(50)->Unit(benchmark::kMillisecond);

void BM_SaveChangesSale(benchmark::State& state) {
    Shop& shop = Shop::get();
    TSQL& sql = *shop.sql;
    int sale = 5000;
    for (auto _ : state) {
        // Only SaveChangesSale is timed. The untimed part opens a sale for editing and raises its
        // counts by one, so that there is a real change to save. The sales run from 5011 to 5330
        // in steps of 11.
        state.PauseTiming();
        sale += 11;
        sql.ProcExeSet(QStringLiteral("EditSale"));
        sql.StoredProc_->setParam(QStringLiteral("_id_sale"), sale);
        sql.ProcExeRun();
        sql.SQL_Connection->exec(
            QStringLiteral("UPDATE _order_edit SET _COUNT = _COUNT + 1 WHERE _ID_SALE = :s"),
            {{QStringLiteral("s"), sale}});
        state.ResumeTiming();
        sql.ProcExeSet(QStringLiteral("SaveChangesSale"));
        sql.StoredProc_->setParam(QStringLiteral("_id_sale"), sale);
        sql.ProcExeRun();
    }
}
BENCHMARK(BM_SaveChangesSale)->Iterations(30)->Unit(benchmark::kMillisecond);

void BM_SalesJournal(benchmark::State& state) {
    Shop& shop = Shop::get();
    Dataset* q = shop.sql->Q_Sales;
    double openMs = 0, allMs = 0;
    for (auto _ : state) {
        q->close();
        q->setParam(QStringLiteral("dt1"), QString());
        q->setParam(QStringLiteral("dt2"), QString());
        QElapsedTimer t;
        t.start();
        // One clock serves both figures, so the time for all rows includes the time until the
        // first were ready. Both figures are those of the last pass.
        q->open();
        benchmark::DoNotOptimize(q->value(0, 0));
        openMs = ms(t);
        q->fetchAll();
        allMs = ms(t);
    }
    state.counters["ready_ms"] = openMs;
    state.counters["all_rows_ms"] = allMs;
    state.counters["rows"] = q->rowCount();
    std::printf("Q_Sales: first rows ready %.1f ms (target <= 300), all %d rows %.1f ms\n", openMs,
                q->rowCount(), allMs);
}
BENCHMARK(BM_SalesJournal)->Iterations(3)->Unit(benchmark::kMillisecond);

// The journal's statement read through by a bare forward-only query: what SQLite costs of the
// figure above, the rest being the dataset's row buffer.
void BM_SalesJournalSqlOnly(benchmark::State& state) {
    Shop& shop = Shop::get();
    QSqlQuery q(shop.sql->SQL_Connection->sql());
    // Must be set before the statement is prepared. It tells the driver not to keep rows already
    // passed, which would otherwise add a buffer of its own to the cost.
    q.setForwardOnly(true);
    int rows = 0;
    for (auto _ : state) {
        rows = 0;
        // the journal's own statement (both dates empty: no parameter), newest first
        shop.sql->Q_Sales->setParam(QStringLiteral("dt1"), QString());
        shop.sql->Q_Sales->setParam(QStringLiteral("dt2"), QString());
        q.prepare(shop.sql->Q_Sales->effectiveSql());
        q.exec();
        while (q.next()) {
            // Fetches each column's value, since stepping through the rows alone would leave out
            // the cost of taking the values from SQLite.
            for (int i = 0; i < 17; ++i)
                benchmark::DoNotOptimize(q.value(i));
            ++rows;
        }
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_SalesJournalSqlOnly)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_StartDatasets(benchmark::State& state) {
    Shop& shop = Shop::get();
    TSQL& sql = *shop.sql;
    double openAll = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Closes the datasets with the clock stopped, so that each pass times an opening from the
        // closed state.
        sql.OFFDataBase();
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        sql.SetActiveQuery();
        openAll = ms(t);
    }
    state.counters["open_start_datasets_ms"] = openAll;
    state.counters["first_create_ms"] = shop.startMs;
    std::printf("start datasets: SetActiveQuery %.1f ms; first DataModuleCreate (connect, heal, "
                "open) %.1f ms\n",
                openAll, shop.startMs);
}
BENCHMARK(BM_StartDatasets)->Iterations(5)->Unit(benchmark::kMillisecond);

// The first write of a session: every start dataset open with its first rows shown (the order
// lines, the sales journal, both material lists), then one AddMaterial. The half-read lists are
// suspended, not read through, so the write costs what the procedure costs.
void BM_FirstWriteAfterStart(benchmark::State& state) {
    Shop& shop = Shop::get();
    TSQL& sql = *shop.sql;
    DbConnection& c = *sql.SQL_Connection;
    // The temporary order is made once, before the loop, so the insert is not taken for the first
    // write. All passes add their line to this same order.
    const int temp = int(
        c.insert(QStringLiteral("INSERT INTO _ORDER_NUMS (_DATE) VALUES ('2024-05-02 10:00:00')")));
    double writeMs = 0, heapMB = 0;
    int pending = 0, after_ = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Closing and opening again brings back the state just after a start, with the long lists
        // only partly read. Without it, later passes would measure whatever state the previous
        // write left.
        sql.OFFDataBase();
        sql.SetActiveQuery();
        pending = 0;
        // Counts the datasets that are open and still have rows to fetch. The same count after the
        // write shows whether the write forced any of them to be read through: equal numbers mean
        // that none was.
        for (Dataset* ds : sql.datasets())
            pending += ds->isActive() && ds->canFetchMore() ? 1 : 0;
        malloc_trim(0);
        const size_t before = heapInUse();
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        sql.ProcExeSet(QStringLiteral("AddMaterial"));
        sql.StoredProc_->setParam(QStringLiteral("_product_id"), 1234);
        sql.StoredProc_->setParam(QStringLiteral("_temp_id"), temp);
        sql.StoredProc_->setParam(QStringLiteral("_count"), 1.0);
        sql.ProcExeRun();
        writeMs = ms(t);
        // Read straight after the write, before anything else can allocate, so the difference
        // belongs to the procedure call.
        const size_t after = heapInUse();
        state.PauseTiming();
        after_ = 0;
        for (Dataset* ds : sql.datasets())
            after_ += ds->isActive() && ds->canFetchMore() ? 1 : 0;
        // The library stops the clock itself when the loop ends and expects it to be running then,
        // so a pass must not finish while paused.
        state.ResumeTiming();
        heapMB = double(after > before ? after - before : 0) / (1024.0 * 1024.0);
    }
    state.counters["write_ms"] = writeMs;
    state.counters["heap_MB"] = heapMB;
    state.counters["half_read_datasets"] = pending;
    state.counters["half_read_after"] = after_;
    QStringList names;
    for (Dataset* ds : sql.datasets())
        if (ds->isActive() && ds->canFetchMore())
            names << ds->name();
    std::printf("half-read after the write: %s\n", qPrintable(names.join(QStringLiteral(", "))));
    std::printf("first write after opening the start datasets (%d half-read): AddMaterial %.2f ms, "
                "heap +%.1f MB\n",
                pending, writeMs, heapMB);
}
BENCHMARK(BM_FirstWriteAfterStart)->Iterations(5)->Unit(benchmark::kMillisecond);

// The start-up check of the search index (nothing stale), with the datasets closed as at start.
void BM_SearchHeal(benchmark::State& state) {
    Shop& shop = Shop::get();
    shop.sql->OFFDataBase();
    for (auto _ : state)
        benchmark::DoNotOptimize(shop.sql->materialSearch()->heal());
    // Opens the datasets again for the benchmarks that follow, which expect the shop as it is
    // after a start.
    shop.sql->SetActiveQuery();
}
BENCHMARK(BM_SearchHeal)->Iterations(3)->Unit(benchmark::kMillisecond);

// Changing one material's wholesale price re-sums the sales holding it (about ten).
void BM_WholesalePriceChange(benchmark::State& state) {
    Shop& shop = Shop::get();
    int id = 100;
    for (auto _ : state) {
        // Takes another material in each pass, 197, 294 and so on up to 4950, so no pass finds the
        // sums its predecessor has just made.
        id += 97;
        shop.sql->SQL_Request(
            QStringLiteral(
                "UPDATE _MATERIALS SET _PRICE_OPT_H = _PRICE_OPT_H + 0.5 WHERE _ID = :id"),
            {{QStringLiteral("id"), id}});
    }
}
BENCHMARK(BM_WholesalePriceChange)->Iterations(50)->Unit(benchmark::kMillisecond);

// The start-up upkeep (columns, trigger, indexes, per-sale sums check) when nothing is missing.
void BM_EnsureIndexes(benchmark::State& state) {
    Shop& shop = Shop::get();
    shop.sql->OFFDataBase();
    for (auto _ : state)
        Schema::ensureIndexes(*shop.sql->SQL_Connection);
    shop.sql->SetActiveQuery();
}
BENCHMARK(BM_EnsureIndexes)->Iterations(5)->Unit(benchmark::kMillisecond);

// An order file of N lines ("article;=;count", articles of materials spread over the catalog)
// read into a new temporary order: one transaction, one keyed lookup per article.
void BM_LoadOrderFile(benchmark::State& state) {
    Shop& shop = Shop::get();
    TSQL& sql = *shop.sql;
    DbConnection& c = *sql.SQL_Connection;
    const int lines = int(state.range(0));
    QSqlQuery arts = c.exec(QStringLiteral("SELECT _ART FROM _MATERIALS ORDER BY _ID"));
    QList<qint64> articles;
    while (arts.next())
        articles << arts.value(0).toLongLong();
    // Replaces the finished query with an empty one, which releases its statement, so no read is
    // left on the connection that the loading will write through.
    arts = QSqlQuery();
    QByteArray text;
    for (int i = 0; i < lines; ++i)
        text += QByteArray::number(articles.at((i * 7919) % articles.size())) + ";=;" +
                QByteArray::number(1 + i % 5) + "\r\n";
    const QString file = AppPaths::appDir() + QStringLiteral("bench-order.idb");
    {
        // The inner block closes the file before it is loaded, so no text is left in the write
        // buffer. Comparing the written length with the text's size also catches a partly written
        // file.
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
            std::abort();
    }
    int added = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Each pass loads into a new order, so the lines of the pass before are not there to be
        // added to.
        sql.CurrentTempId = int(c.insert(
            QStringLiteral("INSERT INTO _ORDER_NUMS (_DATE) VALUES ('2024-05-02 10:00')")));
        state.ResumeTiming();
        added = sql.LoadOrderFromFile(file).linesAdded;
    }
    state.counters["lines_added"] = added;
    QFile::remove(file);
}
BENCHMARK(BM_LoadOrderFile)->Arg(10000)->Arg(16000)->Iterations(3)->Unit(benchmark::kMillisecond);

// The two benchmarks below empty the shop, so they are registered (and run) last.
// Emptying the catalog before an import (clearDB): every material goes, the wholesale sums of
// all 200,000 sales are made afresh.
// The copy of the log into the data file that the commit leaves to a thread of its own is
// counted apart (checkpoint_ms: from the return until it ends).
void BM_ClearCatalog(benchmark::State& state) {
    Shop& shop = Shop::get();
    double checkpoint = 0;
    for (auto _ : state) {
        shop.sql->ClearDB();
        // The clock stops as soon as ClearDB returns, so the benchmark's time is what the user
        // waits for. The remaining wait is measured by the separate timer.
        state.PauseTiming();
        QElapsedTimer t;
        t.start();
        shop.sql->SQL_Connection->waitForCheckpoint();
        checkpoint = ms(t);
        state.ResumeTiming();
    }
    state.counters["checkpoint_ms"] = checkpoint;
}
// A single iteration, because a second one would find the catalog already empty.
BENCHMARK(BM_ClearCatalog)->Iterations(1)->Unit(benchmark::kMillisecond);

// "Clear clients and sales" of the administration window: five truncates, the 1,000,000 lines
// among them.
void BM_ClearClientsAndSales(benchmark::State& state) {
    Shop& shop = Shop::get();
    for (auto _ : state) {
        for (const char* table :
             {"_sales", "_clients", "_orders_materials", "_order", "_order_edit"})
            shop.sql->TruncateTable(QLatin1String(table));
    }
    // Counts the per-sale sums still there after the sales were emptied. No step of the loop names
    // that table, so 0 shows that its rows went with the sales.
    state.counters["sums_rows_left"] =
        shop.sql->SQL_Connection->scalar(QStringLiteral("SELECT COUNT(*) FROM _SALE_SUMS"))
            .toDouble();
}
BENCHMARK(BM_ClearClientsAndSales)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Has to be set before the application object is made, which is when Qt chooses its platform.
    // The run then needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Takes the library's own options out of the argument list and applies them, so it has to come
    // before the run.
    benchmark::Initialize(&argc, argv);
    // Prepares the large shop ahead of the run, so that making it does not fall into a benchmark.
    BenchShops::prepareLargeShop();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Destroys the shop while the application object still exists. Left to the static pointer, the
    // data module and its connection would go only after main had returned and the application was
    // gone. Nothing happens here if no benchmark asked for the shop.
    Shop::instance().reset();
    return 0;
}
