// Binding the catalog grid to a long list: the time from a freshly opened 100,000-row dataset
// to a painted grid (columns laid out, first rows shown), and a re-run of the list while bound.
#include "db/Dataset.h"
#include "db/DbConnection.h"
#include "widgets/BoundGrid.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr int kRows = 100000;

struct Shop {
    QTemporaryDir dir;
    DbConnection db;
    Shop() {
        db.openFile(dir.filePath(QStringLiteral("bench.db")));
        db.exec(QStringLiteral(
            "CREATE TABLE M (_ID INTEGER PRIMARY KEY, _ART INTEGER, _NAME VARCHAR(200),"
            " _PRICE DOUBLE PRECISION, _COUNT DOUBLE PRECISION)"));
        db.exec(QStringLiteral(
                    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < %1) "
                    "INSERT INTO M SELECT x, 100000 + x, 'Краска фасадная белая, ведро ' || (x % "
                    "50) || ' л',"
                    " 150.25 + x % 100, x % 37 FROM c")
                    .arg(kRows));
    }
};

Shop& shop() {
    static Shop s;
    return s;
}

QList<BoundGrid::Column> columns() {
    QList<BoundGrid::Column> cols;
    auto add = [&](const char* field, const char* caption, int width, BoundGrid::Kind kind) {
        BoundGrid::Column c;
        c.field = QString::fromLatin1(field);
        c.caption = QString::fromUtf8(caption);
        c.width = width;
        c.kind = kind;
        cols << c;
    };
    add("_ART", "Арт", 37, BoundGrid::Kind::Text);
    add("_NAME", "Материал", 202, BoundGrid::Kind::Text);
    add("_PRICE", "Розн", 43, BoundGrid::Kind::Currency);
    add("_COUNT", "Кол-во", 47, BoundGrid::Kind::Number);
    return cols;
}

void configure(Dataset& ds) {
    ds.setSql(QStringLiteral("SELECT _ID, _ART, _NAME, _PRICE, _COUNT FROM M ORDER BY _ART"));
}

void BM_BindAndPaint(benchmark::State& state) {
    for (auto _ : state) {
        Dataset ds(&shop().db, QStringLiteral("Q_Materials"));
        configure(ds);
        ds.open();
        BoundGrid grid;
        grid.setColumns(columns());
        grid.setFitColumns(true);
        grid.setEmptyText(QStringLiteral("Товары отсутствуют..."));
        grid.resize(500, 700);
        grid.setDataset(&ds);
        grid.show();
        QImage img = grid.grab().toImage();
        benchmark::DoNotOptimize(img);
        state.counters["rows_read"] = ds.rowCount();
    }
}
BENCHMARK(BM_BindAndPaint)->Unit(benchmark::kMillisecond);

void BM_RefreshWhileBound(benchmark::State& state) {
    Dataset ds(&shop().db, QStringLiteral("Q_Materials"));
    configure(ds);
    ds.open();
    BoundGrid grid;
    grid.setColumns(columns());
    grid.resize(500, 700);
    grid.setDataset(&ds);
    grid.show();
    for (auto _ : state) {
        ds.refresh();
        QImage img = grid.grab().toImage();
        benchmark::DoNotOptimize(img);
    }
    state.counters["rows_read"] = ds.rowCount();
}
BENCHMARK(BM_RefreshWhileBound)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    shop();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
