// Opening a long material list: the time until the first rows can be shown, the memory a fully
// fetched list of 100,000 materials takes, and a write while the list is half-read.
#include "data/Dataset.h"
#include "data/DbConnection.h"
#include "data/Schema.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <malloc.h>

namespace {

constexpr int kRows = 100000;

const char* kStatement =
    "select m._ID, _ART, _NAME, _PRICE_OPT_H, _PRICE_OPT_V, _PRICE_ROZN, _COUNT, _active,"
    " _ID_DIMENSION, _IMAGE, _DESCRIPTION, d._dimension from _materials as m"
    " left join _dimensions as d on d._id=m._id_dimension"
    " where m._active=1 and m._id_parent>0 order by m._ART";

struct Shop {
    QTemporaryDir dir;
    DbConnection db;
    Shop() {
        db.openFile(dir.filePath(QStringLiteral("bench.db")));
        Schema::create(db);
        DbConnection::Transaction t(db);
        db.exec(QStringLiteral(
            "INSERT INTO _CATALOG (_ID, _NAME, _ID_PARENT, _ACTIVE) VALUES (10, 'Раздел', 1, 1)"));
        QSqlQuery q(db.sql());
        q.prepare(QStringLiteral(
            "INSERT INTO _MATERIALS (_ID_PARENT, _ART, _NAME, _DESCRIPTION, _ID_DIMENSION, "
            "_PRICE_OPT_H,"
            " _PRICE_OPT_V, _PRICE_ROZN, _COUNT, _ACTIVE, _IMAGE, _IMAGE_NAME)"
            " VALUES (10, :art, :name, :descr, :dim, :h, :v, :r, :c, 1, :img, :imgname)"));
        const QByteArray photo(2048, 'x');
        for (int i = 0; i < kRows; ++i) {
            q.bindValue(QStringLiteral(":art"), 100000 + i);
            q.bindValue(QStringLiteral(":name"),
                        QStringLiteral("Краска фасадная белая, ведро %1 л").arg(i % 50));
            q.bindValue(QStringLiteral(":descr"),
                        QStringLiteral("Длинное описание материала ").repeated(8));
            q.bindValue(QStringLiteral(":dim"), 1 + i % 12);
            q.bindValue(QStringLiteral(":h"), 100.5 + i % 100);
            q.bindValue(QStringLiteral(":v"), 110.5 + i % 100);
            q.bindValue(QStringLiteral(":r"), 150.25 + i % 100);
            q.bindValue(QStringLiteral(":c"), double(i % 37));
            q.bindValue(QStringLiteral(":img"), i % 10 == 0
                                                    ? QVariant(photo)
                                                    : QVariant(QMetaType::fromType<QByteArray>()));
            q.bindValue(QStringLiteral(":imgname"), QStringLiteral("abcdefghi.jpg"));
            q.exec();
        }
        t.commit();
    }
};

Shop& shop() {
    static Shop s;
    return s;
}

void configure(Dataset& ds) {
    ds.setSql(QString::fromLatin1(kStatement));
    ds.setUpdateTable(QStringLiteral("_MATERIALS"), QStringLiteral("_ID"));
    ds.setLazyFields({QStringLiteral("_IMAGE"), QStringLiteral("_DESCRIPTION")});
}

size_t heapInUse() {
    const struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
}

void BM_OpenFirstChunk(benchmark::State& state) {
    Shop& s = shop();
    Dataset ds(&s.db, QStringLiteral("Q_Materials"));
    configure(ds);
    for (auto _ : state) {
        ds.open();
        benchmark::DoNotOptimize(ds.value(99, 2));
    }
    state.counters["rows_shown"] = ds.rowCount();
}
BENCHMARK(BM_OpenFirstChunk)->Unit(benchmark::kMillisecond);

void BM_FetchAll100k(benchmark::State& state) {
    Shop& s = shop();
    double bytes = 0;
    int rows = 0;
    for (auto _ : state) {
        const size_t before = heapInUse();
        {
            Dataset ds(&s.db, QStringLiteral("Q_Materials"));
            configure(ds);
            ds.open();
            ds.fetchAll();
            rows = ds.rowCount();
            bytes = double(heapInUse() - before);
        }
    }
    state.counters["rows"] = rows;
    state.counters["list_MiB"] = bytes / (1024.0 * 1024.0);
    state.counters["bytes_per_row"] = bytes / rows;
}
BENCHMARK(BM_FetchAll100k)->Unit(benchmark::kMillisecond)->Iterations(3);

// A write while the long list is half-read: the list's statement is suspended, not read
// through, so the write costs the same whatever the list holds.
void BM_WriteWithHalfReadList(benchmark::State& state) {
    Shop& s = shop();
    Dataset ds(&s.db, QStringLiteral("Q_Materials"));
    configure(ds);
    int held = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ds.open();
        state.ResumeTiming();
        s.db.exec(QStringLiteral("UPDATE _settings SET _ver = _ver"));
        held = ds.rowCount();
    }
    state.counters["rows_held_after_write"] = held;
}
BENCHMARK(BM_WriteWithHalfReadList)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
