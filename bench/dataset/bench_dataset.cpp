// The dataset layer on the generated large shop (100,000 materials, 200,000 sales), on the data
// module's own lists: what a write, a refresh and the next fetch cost while a long list is
// held, and opening and holding the whole material list.
#include "data/ShopFiles.h"
#include "data/TSQL.h"
#include "db/Dataset.h"
#include "db/DbConnection.h"
#include "support/BenchShops.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <memory>
#include <vector>

namespace {

constexpr int kHeld = 150000;

class BenchHost : public TSQL::Host {
public:
    bool showDatabaseAdministration() override { return false; }
    void showError(const QString& text) override {
        std::fprintf(stderr, "error: %s\n", qPrintable(text));
    }
};

// The data module on a copy of the large shop: the lists below are the program's own
// statements (the journal newest first, the catalog with "Поиск по всем" ticked).
struct Shop {
    QTemporaryDir dir;
    BenchHost host;
    std::unique_ptr<TSQL> sql;
    DbConnection& db;
    Shop() : sql(openShop(dir.path(), &host)), db(*sql->SQL_Connection) {}
    static std::unique_ptr<TSQL> openShop(const QString& root, TSQL::Host* host) {
        BenchShops::installLargeShopIn(root);
        ShopFiles::prepareFirstStart();
        auto sql = std::make_unique<TSQL>(host);
        sql->setSearchAll(true);
        sql->DataModuleCreate();
        if (!sql->DatabaseReady)
            std::abort();
        return sql;
    }
    static std::unique_ptr<Shop>& instance() {
        static std::unique_ptr<Shop> s;
        return s;
    }
    static Shop& get() {
        if (!instance())
            instance() = std::make_unique<Shop>();
        return *instance();
    }
};

// The whole sales journal (both dates empty), as the journal window lists it.
Dataset& journal(Shop& s) {
    Dataset& ds = *s.sql->Q_Sales;
    ds.setParam(QStringLiteral("dt1"), QString());
    ds.setParam(QStringLiteral("dt2"), QString());
    if (!ds.isActive())
        ds.open();
    return ds;
}

// The whole active catalog as the catalog grid lists it with "Поиск по всем" ticked and no
// search text (photos and descriptions lazy).
Dataset& materials(Shop& s) {
    if (!s.sql->Q_Materials->isActive() ||
        !s.sql->Q_Materials->param(QStringLiteral("str")).toString().isEmpty())
        s.sql->Quik_Fund(QString());
    return *s.sql->Q_Materials;
}

// Opens the list again and holds `rows` of it.
void hold(Dataset& ds, int rows) {
    ds.refresh();
    if (ds.rowCount() < rows)
        ds.fetchMore(rows - ds.rowCount());
}

// One post on row 5 while 150,000 journal rows are held.
void BM_PostWithLongListHeld(benchmark::State& state) {
    Shop& s = Shop::get();
    Dataset& ds = journal(s);
    int i = 0;
    int held = 0;
    for (auto _ : state) {
        state.PauseTiming();
        hold(ds, kHeld);
        held = ds.rowCount();
        ds.setCurrentRow(5);
        ds.setFieldValue(QStringLiteral("_ADDRESS"), QStringLiteral("ул. Садовая, %1").arg(++i));
        state.ResumeTiming();
        ds.post();
    }
    state.counters["rows_held"] = held;
}
BENCHMARK(BM_PostWithLongListHeld)->Unit(benchmark::kMillisecond)->Iterations(20);

// The original complaint: a post on row 5 of the whole material list (first rows held).
void BM_PostMaterialList(benchmark::State& state) {
    Shop& s = Shop::get();
    Dataset& ds = materials(s);
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ds.refresh();
        ds.setCurrentRow(5);
        ds.setFieldValue(QStringLiteral("_COUNT"), 10 + (++i % 7));
        const double before = double(mallinfo2().uordblks + mallinfo2().hblkhd);
        state.ResumeTiming();
        ds.post();
        state.counters["heap_growth_MiB"] =
            (double(mallinfo2().uordblks + mallinfo2().hblkhd) - before) / (1024.0 * 1024.0);
    }
}
BENCHMARK(BM_PostMaterialList)->Unit(benchmark::kMillisecond)->Iterations(8);

// The next 256 rows of the journal (newest first) after a write, with 150,000 rows held (and
// more with every iteration).
void BM_FetchAfterWrite(benchmark::State& state) {
    Shop& s = Shop::get();
    Dataset& ds = journal(s);
    hold(ds, kHeld);
    std::vector<double> times;
    for (auto _ : state) {
        state.PauseTiming();
        s.db.exec(QStringLiteral("UPDATE _settings SET _ver = _ver"));
        QElapsedTimer t;
        t.start();
        state.ResumeTiming();
        ds.fetchMore(256);
        state.PauseTiming();
        times.push_back(double(t.nsecsElapsed()) / 1e6);
        state.ResumeTiming();
    }
    std::sort(times.begin(), times.end());
    state.counters["rows_held"] = ds.rowCount();
    state.counters["min_ms"] = times.front();
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["max_ms"] = times.back();
}
BENCHMARK(BM_FetchAfterWrite)->Unit(benchmark::kMillisecond)->Iterations(40);

// refresh() with 150,000 journal rows held and the current record at row 100 or 149,000:
// nothing written since the run (args 0, 1), a write to a table the journal does not read
// (`_settings`: args 2, 3), a write to one it reads (a sale's address: args 4, 5).
void BM_RefreshKeepingCurrent(benchmark::State& state) {
    Shop& s = Shop::get();
    Dataset& ds = journal(s);
    const int row = state.range(0) % 2 == 0 ? 100 : 149000;
    const int write = int(state.range(0) / 2); // 0 none, 1 elsewhere, 2 the journal's table
    int kept = 0;
    int i = 0;
    std::vector<double> times;
    for (auto _ : state) {
        state.PauseTiming();
        hold(ds, kHeld);
        ds.setCurrentRow(row);
        const QVariant id = ds.fieldValue(QStringLiteral("_ID"));
        if (write == 1)
            s.db.exec(QStringLiteral("UPDATE _settings SET _ver = _ver"));
        else if (write == 2)
            s.db.exec(QStringLiteral("UPDATE _sales SET _ADDRESS = :a WHERE _ID = :id"),
                      {{QStringLiteral("a"), QStringLiteral("д. %1").arg(++i)},
                       {QStringLiteral("id"), ds.value(50, QStringLiteral("_ID"))}});
        QElapsedTimer t;
        t.start();
        state.ResumeTiming();
        ds.refresh();
        state.PauseTiming();
        times.push_back(double(t.nsecsElapsed()) / 1e6);
        kept += ds.fieldValue(QStringLiteral("_ID")) == id && ds.currentRow() == row ? 1 : 0;
        state.ResumeTiming();
    }
    std::sort(times.begin(), times.end());
    state.counters["current_row"] = row;
    state.counters["kept"] = kept;
    state.counters["min_ms"] = times.front();
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["max_ms"] = times.back();
}
BENCHMARK(BM_RefreshKeepingCurrent)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->Iterations(7);

// The catalog with "Поиск по всем" ticked (the whole active catalog in article order) and
// the last material of a category deep in the list current: refresh() after a write to a
// table the list does not read (arg 0) and to the materials (another material's stock, arg 1).
void BM_RefreshCatalogDeep(benchmark::State& state) {
    Shop& s = Shop::get();
    Dataset& ds = materials(s);
    // the category of the material three quarters down the list, and its last material there
    ds.refresh();
    ds.fetchMore(75000);
    const QVariant parent = ds.value(74000, QStringLiteral("_ID_PARENT"));
    int target = 74000;
    for (int r = 0; r < ds.rowCount(); ++r)
        if (ds.value(r, QStringLiteral("_ID_PARENT")) == parent)
            target = r;
    const QVariant id = ds.value(target, QStringLiteral("_ID"));
    const QVariant other = ds.value(10, QStringLiteral("_ID"));
    int kept = 0;
    int i = 0;
    std::vector<double> times;
    for (auto _ : state) {
        state.PauseTiming();
        ds.locate(QStringLiteral("_ID"), id);
        if (state.range(0) == 0)
            s.db.exec(QStringLiteral("UPDATE _settings SET _ver = _ver"));
        else
            s.db.exec(QStringLiteral("UPDATE _MATERIALS SET _COUNT = :c WHERE _ID = :id"),
                      {{QStringLiteral("c"), 20 + (++i % 5)}, {QStringLiteral("id"), other}});
        QElapsedTimer t;
        t.start();
        state.ResumeTiming();
        ds.refresh();
        state.PauseTiming();
        times.push_back(double(t.nsecsElapsed()) / 1e6);
        kept += ds.fieldValue(QStringLiteral("_ID")) == id ? 1 : 0;
        state.ResumeTiming();
    }
    std::sort(times.begin(), times.end());
    state.counters["current_row"] = ds.currentRow();
    state.counters["kept"] = kept;
    state.counters["min_ms"] = times.front();
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["max_ms"] = times.back();
}
BENCHMARK(BM_RefreshCatalogDeep)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(7);

// The footer of the journal (200,000 sales): the sum over every row when the list is opened
// (arg 0), and after a post with 150,000 rows held (arg 1).
void BM_FooterSum(benchmark::State& state) {
    Shop& s = Shop::get();
    Dataset& ds = journal(s);
    if (state.range(0) == 1) {
        hold(ds, kHeld);
        ds.aggregate(QStringLiteral("_summa"), Dataset::Aggregate::Sum);
    }
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (state.range(0) == 0) {
            ds.close(); // a refresh with nothing written would keep the sum as well
            ds.open();
        } else {
            ds.setCurrentRow(5);
            ds.setFieldValue(QStringLiteral("_ADDRESS"), QStringLiteral("д. %1").arg(++i));
            ds.post();
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(ds.aggregate(QStringLiteral("_summa"), Dataset::Aggregate::Sum));
    }
}
BENCHMARK(BM_FooterSum)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_OpenFirstChunk(benchmark::State& state) {
    Shop& s = Shop::get();
    Dataset& ds = materials(s);
    for (auto _ : state) {
        ds.close();
        ds.open();
        benchmark::DoNotOptimize(ds.value(99, 2));
    }
    state.counters["rows_shown"] = ds.rowCount();
}
BENCHMARK(BM_OpenFirstChunk)->Unit(benchmark::kMillisecond);

void BM_FetchAllMaterials(benchmark::State& state) {
    Shop& s = Shop::get();
    double bytes = 0;
    int rows = 0;
    for (auto _ : state) {
        const size_t before = mallinfo2().uordblks + mallinfo2().hblkhd;
        {
            // the catalog's statement on a dataset of its own, so that its memory is counted
            Dataset ds(&s.db, QStringLiteral("Q_Materials_copy"));
            ds.setSql(materials(s).effectiveSql());
            ds.setUpdateTable(QStringLiteral("_MATERIALS"));
            ds.setLazyFields({QStringLiteral("_IMAGE"), QStringLiteral("_DESCRIPTION")});
            ds.open();
            ds.fetchAll();
            rows = ds.rowCount();
            bytes = double(mallinfo2().uordblks + mallinfo2().hblkhd - before);
        }
    }
    state.counters["rows"] = rows;
    state.counters["list_MiB"] = bytes / (1024.0 * 1024.0);
    state.counters["bytes_per_row"] = bytes / rows;
}
BENCHMARK(BM_FetchAllMaterials)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    BenchShops::prepareLargeShop();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Shop::instance().reset();
    return 0;
}
