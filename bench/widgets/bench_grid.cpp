// Binding the catalog grid to a long list: the time from a freshly opened 100,000-row dataset
// to a painted grid (columns laid out, first rows shown), and a re-run of the list while bound.
#include "db/Dataset.h"
#include "db/DatasetModel.h"
#include "db/DbConnection.h"
#include "widgets/BoundGrid.h"
#include "widgets/BoundGridDelegate.h"

#include <QApplication>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <malloc.h>

namespace {

constexpr int kRows = 100000;

// dir is declared before db, so the connection is destroyed first and the temporary directory is
// removed only after it.
struct Shop {
    QTemporaryDir dir;
    DbConnection db;
    Shop() {
        db.openFile(dir.filePath(QStringLiteral("bench.db")));
        db.exec(QStringLiteral(
            "CREATE TABLE M (_ID INTEGER PRIMARY KEY, _ART INTEGER, _NAME VARCHAR(200),"
            " _PRICE DOUBLE PRECISION, _COUNT DOUBLE PRECISION)"));
        // The recursion starts at 1 and adds rows while x is below the limit, so x runs from 1 to
        // kRows: articles 100001 to 200000, prices 150.25 to 249.25, stock 0 to 36, and names
        // repeating every 50 rows. The space after the other percent signs matters: arg() replaces
        // a percent sign followed directly by a digit.
        db.exec(QStringLiteral(
                    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < %1) "
                    "INSERT INTO M SELECT x, 100000 + x, 'Краска фасадная белая, ведро ' || (x % "
                    "50) || ' л',"
                    " 150.25 + x % 100, x % 37 FROM c")
                    .arg(kRows));
    }
};

// Filled on the first call and shared by the benchmarks on table M, which only read it.
Shop& shop() {
    static Shop s;
    return s;
}

// catalogColumns() edits this list by position (1 is the name, 2 the price), so a changed order
// has to be followed there.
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

// Dataset and grid are made anew in each pass, so their construction and destruction are timed
// too. The grid is declared after the dataset and therefore destroyed before it.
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
        // grab() renders the widget at once, so the painting falls inside the timed pass without
        // an event loop.
        QImage img = grid.grab().toImage();
        benchmark::DoNotOptimize(img);
        state.counters["rows_read"] = ds.rowCount();
    }
}
BENCHMARK(BM_BindAndPaint)->Unit(benchmark::kMillisecond);

// Opening, binding and showing happen before the loop; only the re-run of the list and the
// painting that follows are timed.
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

// Resident memory of the process and the heap in use, in MB.
double residentMb() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // The second field of statm is the resident set in pages, counted here as 4096 bytes each:
    // 25600 pages give 100 MB. An unreadable or short file gives 0.
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toDouble() * 4096.0 / (1024.0 * 1024.0) : 0;
}
double heapMb() {
    // mallinfo2 counts in size_t; the int fields of the older mallinfo wrap on large heaps.
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks + m.hblkhd) / (1024.0 * 1024.0); // large blocks are mapped apart
}

// A catalog of 300,000 materials as the main window lists them (the material columns, names of
// 30-60 characters, photos and descriptions left out), scrolled through to its end a page at a
// time in a grid of the catalog panel's size, each page painted. Reports what the list's rows
// hold (the same list read to its end without a grid) and what the grid adds.
constexpr int kCatalogRows = 300000;

struct Catalog {
    QTemporaryDir dir;
    DbConnection db;
    Catalog() {
        db.openFile(dir.filePath(QStringLiteral("catalog.db")));
        db.exec(QStringLiteral(
            "CREATE TABLE C (_ID INTEGER PRIMARY KEY, _ID_PARENT INTEGER, _ART INTEGER, _NAME "
            "VARCHAR(200), _ID_DIMENSION INTEGER, _PRICE_OPT_H DOUBLE PRECISION, _PRICE_OPT_V "
            "DOUBLE PRECISION, _PRICE_ROZN DOUBLE PRECISION, _COUNT DOUBLE PRECISION, _ID_IMAGE "
            "INTEGER, _ACTIVE INTEGER, _IMAGE_NAME VARCHAR(100))"));
        // Articles run from 100001 to 400000 and parents from 900 to 1849. 977 and 50 share no
        // factor, so a name comes back only after 48,850 rows.
        db.exec(QStringLiteral(
                    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < %1) "
                    "INSERT INTO C SELECT x, 900 + x % 950, 100000 + x, 'Штукатурка гипсовая "
                    "Ceresit CT ' || (x % 977) || ' белая, мешок ' || (x % 50) || ' кг', 1 + x % "
                    "5, 150.25 + x % 100, 160.5 + x % 90, 199.99 + x % 120, x % 37, NULL, 1, "
                    "NULL FROM c")
                    .arg(kCatalogRows));
    }
};

QList<BoundGrid::Column> catalogColumns() {
    QList<BoundGrid::Column> cols = columns();
    cols[2].field = QStringLiteral("_PRICE_ROZN");
    // Copied after the field is changed, so the wholesale column inherits the width and the
    // currency kind. Inserting it at 2 moves the retail price to 3.
    BoundGrid::Column opt = cols[2];
    opt.field = QStringLiteral("_PRICE_OPT_H");
    opt.caption = QStringLiteral("Опт (Ш)");
    cols.insert(2, opt);
    cols[1].stretch = true;
    return cols;
}

void BM_ScrollWholeCatalogMemory(benchmark::State& state) {
    static Catalog catalog;
    const QString sql = QStringLiteral("SELECT * FROM C ORDER BY _ART");
    for (auto _ : state) {
        // The scroll is measured first: a list read before it would leave its freed memory in
        // the process, and the scroll would then reuse it unseen.
        double rss0 = 0, heap0 = 0, heapScrolled = 0, layouts = 0, rss1 = 0, heap1 = 0;
        int rows = 0;
        {
            // This block ends before the rows are read alone, so the grid and its dataset are gone
            // by the second measurement.
            Dataset ds(&catalog.db, QStringLiteral("Q_Materials"));
            ds.setSql(sql);
            BoundGrid grid;
            grid.setColumns(catalogColumns());
            grid.setFitColumns(true);
            grid.setIndicator(state.range(0) == 0);
            grid.resize(498, 420);
            grid.show();
            QApplication::processEvents();
            // The baseline is taken with the empty grid already shown and its events handled, so
            // creating the window does not count as growth.
            rss0 = residentMb();
            heap0 = heapMb();
            ds.open();
            grid.setDataset(&ds);
            QApplication::processEvents();
            QScrollBar* bar = grid.view()->verticalScrollBar();
            for (;;) {
                // Pending events run first so that the scroll range is up to date before the value
                // is compared with the maximum.
                QApplication::processEvents();
                // Pages down until the bar reaches its end, then fetches the next rows, which
                // extends the range. The loop ends when the bar is at its end and the model has
                // nothing more to fetch.
                if (bar->value() < bar->maximum())
                    bar->setValue(bar->value() + bar->pageStep());
                else if (grid.model()->canFetchMore(QModelIndex()))
                    grid.model()->fetchMore(QModelIndex());
                else
                    break;
                // repaint() paints immediately, whereas queued updates could be merged and pages
                // skipped.
                grid.view()->viewport()->repaint();
            }
            heapScrolled = heapMb();
            BoundGridDelegate::dropShapedTexts();
            // The heap before and after the drop gives the share of the text layouts. rss1 and
            // heap1 are read after it, so the reported growth leaves that share out.
            layouts = heapScrolled - heapMb();
            rows = ds.rowCount();
            rss1 = residentMb();
            heap1 = heapMb();
        }
        double rowsOnly = 0;
        {
            const double before = heapMb();
            Dataset ds(&catalog.db, QStringLiteral("Q_Materials"));
            ds.setSql(sql);
            ds.open();
            ds.fetchAll();
            // Read while the dataset is still alive, since its rows are what is being measured.
            rowsOnly = heapMb() - before;
        }
        state.counters["text_layouts_MB"] = layouts;
        state.counters["rows"] = rows;
        state.counters["rss_growth_MB"] = rss1 - rss0;
        state.counters["heap_growth_MB"] = heap1 - heap0;
        state.counters["rows_alone_heap_MB"] = rowsOnly;
        std::printf("whole catalog of %d rows scrolled through: resident +%.1f MB, heap +%.1f MB "
                    "(the grid's kept text layouts dropped: %.1f MB); the rows alone (read to "
                    "the end, no grid): heap +%.1f MB\n",
                    rows, rss1 - rss0, heap1 - heap0, layouts, rowsOnly);
    }
}
// A single pass: a second one would reuse memory freed by the first and show less growth.
BENCHMARK(BM_ScrollWholeCatalogMemory)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // The platform plugin is chosen when QApplication is constructed, so the variable has to be
    // set before it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    // Fills the table now, so that the first timed pass does not pay for it.
    shop();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
