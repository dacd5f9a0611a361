// The dataset layer on the generated large shop (100,000 materials, 200,000 sales): what a
// write, a refresh and the next fetch cost while a long list is held, and opening and holding
// the whole material list.
#include "db/Dataset.h"
#include "db/DbConnection.h"
#include "support/BenchShops.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <malloc.h>

namespace {

constexpr int kHeld = 150000;

// The sales journal as the program lists it (sale order, client, payment type, warehouse).
const char* kJournal =
    "SELECT s._ID, s._ID_USER, s._DATE_TIME, s._ID_SKLAD, s._TYPE_PAY, s._ADDRESS, s._ostatok,"
    " ss._SUMMA AS _summa, c._USER, t._TYPE, k._SKLAD FROM _sales s"
    " JOIN _SALE_SUMS ss ON ss._ID_SALE = s._ID"
    " LEFT JOIN _CLIENTS c ON c._ID = s._ID_USER"
    " LEFT JOIN _TYPE_PAY t ON t._ID = s._TYPE_PAY"
    " LEFT JOIN _SKLADS k ON k._id = s._ID_SKLAD"
    " WHERE 1 = 1 /*MASTER*/ ORDER BY s._ID";

// The whole active catalog as the catalog grid lists it (photos and descriptions lazy).
const char* kMaterials =
    "SELECT m._ID, m._ART, m._NAME, m._PRICE_OPT_H, m._PRICE_OPT_V, m._PRICE_ROZN, m._COUNT,"
    " m._ACTIVE, m._ID_DIMENSION, m._IMAGE, m._DESCRIPTION, d._DIMENSION FROM _MATERIALS m"
    " LEFT JOIN _DIMENSIONS d ON d._ID = m._ID_DIMENSION"
    " WHERE m._ACTIVE = 1 AND m._ID_PARENT > 0 /*MASTER*/ ORDER BY m._ART, m._ID";

struct Shop {
    QTemporaryDir dir;
    DbConnection db;
    Shop() {
        const QString file = dir.filePath(QStringLiteral("shop.mdf"));
        BenchShops::copyLargeShopTo(file);
        db.openFile(file);
    }
    static Shop& get() {
        static Shop s;
        return s;
    }
};

void journal(Dataset& ds) {
    ds.setSql(QString::fromLatin1(kJournal));
    ds.setUpdateTable(QStringLiteral("_sales"));
    ds.setReadOnlyFields({QStringLiteral("_summa"), QStringLiteral("_USER"),
                          QStringLiteral("_TYPE"), QStringLiteral("_SKLAD")});
}

void materials(Dataset& ds) {
    ds.setSql(QString::fromLatin1(kMaterials));
    ds.setUpdateTable(QStringLiteral("_MATERIALS"));
    ds.setReadOnlyFields({QStringLiteral("_DIMENSION")});
    ds.setLazyFields({QStringLiteral("_IMAGE"), QStringLiteral("_DESCRIPTION")});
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
    Dataset ds(&s.db, QStringLiteral("Q_Sales"));
    journal(ds);
    ds.open();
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
    Dataset ds(&s.db, QStringLiteral("Q_Materials"));
    materials(ds);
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

// The next 256 rows after a write, with 150,000 rows held (and more with every iteration).
void BM_FetchAfterWrite(benchmark::State& state) {
    Shop& s = Shop::get();
    Dataset ds(&s.db, QStringLiteral("Q_Sales"));
    journal(ds);
    ds.open();
    hold(ds, kHeld);
    for (auto _ : state) {
        state.PauseTiming();
        s.db.exec(QStringLiteral("UPDATE _settings SET _ver = _ver"));
        state.ResumeTiming();
        ds.fetchMore(256);
    }
    state.counters["rows_held"] = ds.rowCount();
}
BENCHMARK(BM_FetchAfterWrite)->Unit(benchmark::kMillisecond)->Iterations(40);

// refresh() with 150,000 rows held and the current record near the top (arg 0) or at row
// 149,000 (arg 1); after a write to another table, at row 149,000 (arg 2) and row 100 (arg 3):
// the rows held cannot be kept then, the statement runs again.
void BM_RefreshKeepingCurrent(benchmark::State& state) {
    Shop& s = Shop::get();
    Dataset ds(&s.db, QStringLiteral("Q_Sales"));
    journal(ds);
    ds.open();
    const int row = state.range(0) == 0 || state.range(0) == 3 ? 100 : 149000;
    const bool written = state.range(0) >= 2;
    int kept = 0;
    for (auto _ : state) {
        state.PauseTiming();
        hold(ds, kHeld);
        ds.setCurrentRow(row);
        const QVariant id = ds.fieldValue(QStringLiteral("_ID"));
        if (written)
            s.db.exec(QStringLiteral("UPDATE _settings SET _ver = _ver"));
        state.ResumeTiming();
        ds.refresh();
        state.PauseTiming();
        kept += ds.fieldValue(QStringLiteral("_ID")) == id ? 1 : 0;
        state.ResumeTiming();
    }
    state.counters["current_row"] = row;
    state.counters["kept"] = kept;
}
BENCHMARK(BM_RefreshKeepingCurrent)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The footer of the journal (200,000 sales): the sum over every row when the list is opened
// (arg 0), and after a post with 150,000 rows held (arg 1).
void BM_FooterSum(benchmark::State& state) {
    Shop& s = Shop::get();
    Dataset ds(&s.db, QStringLiteral("Q_Sales"));
    journal(ds);
    ds.open();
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
    Dataset ds(&s.db, QStringLiteral("Q_Materials"));
    materials(ds);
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
            Dataset ds(&s.db, QStringLiteral("Q_Materials"));
            materials(ds);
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
    return 0;
}
