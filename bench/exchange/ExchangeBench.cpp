// The catalog exchange on the large shop: JSON export and import of 100,000 materials (10 %
// with photos), a workbook of 10,000 rows imported, the catalog emptied before an import.

#include "data/CatalogTransfer.h"
#include "data/ShopFiles.h"
#include "data/TSQL.h"
#include "db/DbConnection.h"
#include "exchange/core/CatalogJson.h"
#include "exchange/core/WorkbookImport.h"
#include "support/BenchSession.h"
#include "support/BenchShops.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>
#include <sys/resource.h>
#include <xlsxwriter.h>

namespace {

// Times four heavy catalog jobs, and every one of them works on a database of its own. Each
// benchmark builds a Shop before its timed loop, so copying and opening the database stay out of
// the figure, while the loop body holds just the job itself. Counters are filled after the loop
// from the files and the database the job left behind, which also shows whether it did the
// expected amount of work. main() has to prepare the large shop before the benchmarks run, because
// each Shop starts from a copy of it.
class BenchHost : public TSQL::Host {
public:
    bool showDatabaseAdministration() override { return false; }
    void showError(const QString& text) override { qWarning("%s", qPrintable(text)); }
};

// A fresh copy of the large shop for every benchmark: each of them writes.
struct Shop {
    // Declaration order matters: members are destroyed in reverse, so sql goes first, while its
    // host and the directory with its files still exist.
    QTemporaryDir dir;
    BenchHost host;
    std::unique_ptr<TSQL> sql;

    Shop() { sql = openLargeShopCopy(dir.path(), &host); }
    QString path(const QString& name) const { return dir.filePath(name); }
};

// Peak resident memory of the process so far, in MB.
double peakMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // Linux reports ru_maxrss in kilobytes. It is a high-water mark that never falls, so a
    // difference of two readings is growth beyond the earlier peak, and 0 if a job stays below it.
    return double(u.ru_maxrss) / 1024.0;
}

void exportTo(TSQL& sql, const QString& folder) {
    // mkpath creates the parents too, so this one call also makes the folder that receives
    // Export.jsn.
    QDir().mkpath(folder + QStringLiteral("/ExportImages"));
    CatalogJson::exportCatalog(sql, folder + QStringLiteral("/Export.jsn"),
                               folder + QStringLiteral("/ExportImages"));
}

void BM_JsonExport(benchmark::State& state) {
    Shop shop;
    // Incremented before use, so the first round writes to out1, the folder the counters below
    // read.
    int round = 0;
    const double before = peakMb();
    for (auto _ : state)
        exportTo(*shop.sql, shop.path(QStringLiteral("out%1").arg(++round)));
    state.counters["materials"] = CatalogTransfer::materialCount(*shop.sql);
    state.counters["file_MB"] =
        double(QFileInfo(shop.path(QStringLiteral("out1/Export.jsn"))).size()) / 1e6;
    state.counters["photo_files"] =
        QDir(shop.path(QStringLiteral("out1/ExportImages"))).entryList(QDir::Files).size();
    state.counters["peak_growth_MB"] = peakMb() - before;
}
BENCHMARK(BM_JsonExport)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_JsonImport(benchmark::State& state) {
    Shop shop;
    exportTo(*shop.sql, shop.path(QStringLiteral("out")));
    // Read after the export, so the growth counts only what the import needs above the peak the
    // export already reached.
    const double before = peakMb();
    CatalogJson::ImportResult r;
    for (auto _ : state)
        r = CatalogJson::importCatalog(*shop.sql, shop.path(QStringLiteral("out/Export.jsn")),
                                       shop.path(QStringLiteral("out/ExportImages")));
    state.counters["materials"] = r.materials;
    state.counters["photos"] = r.photos;
    state.counters["peak_growth_MB"] = peakMb() - before;
}
BENCHMARK(BM_JsonImport)->Iterations(1)->Unit(benchmark::kMillisecond);

// A workbook of 10,000 rows on 10 sheets, every tenth with a photo beside it.
void writeWorkbook(const QString& path, int rows) {
    lxw_workbook* wb = workbook_new(QFile::encodeName(path).constData());
    const int sheets = 10;
    for (int s = 0; s < sheets; ++s) {
        lxw_worksheet* ws =
            workbook_add_worksheet(wb, QStringLiteral("Раздел %1").arg(s + 1).toUtf8().constData());
        worksheet_write_string(
            ws, 0, 0, QStringLiteral("Раздел %1").arg(s + 1).toUtf8().constData(), nullptr);
        for (int r = 0; r < rows / sheets; ++r) {
            // Running number across all sheets: with 10,000 rows, sheet s = 2 and r = 5 give 2 *
            // 1000 + 5 = 2005.
            const int n = s * (rows / sheets) + r;
            // Row 0 holds the section title and row 1 stays empty, so materials start at row 2.
            const lxw_row_t row = lxw_row_t(r + 2);
            worksheet_write_number(ws, row, 0, 100000 + n, nullptr);
            worksheet_write_string(
                ws, row, 1, ShopGenerator::materialName(quint32(n)).toUtf8().constData(), nullptr);
            worksheet_write_string(ws, row, 2, n % 3 ? "шт" : "М2", nullptr);
            worksheet_write_number(ws, row, 3, n % 50, nullptr);
            worksheet_write_number(ws, row, 4, 100 + n % 900, nullptr);
            worksheet_write_number(ws, row, 5, 90 + n % 800, nullptr);
            worksheet_write_number(ws, row, 6, 80 + n % 700, nullptr);
            worksheet_write_string(ws, row, 7, "описание товара", nullptr);
            // Multiples of ten get n % 64, the rest get 1: n = 130 gives 2, n = 131 gives 1. The
            // remainder of a multiple of ten is even, so it never coincides with that 1.
            worksheet_write_string(
                ws, row, 8, QString::number(n % 10 ? 1 : n % 64).toUtf8().constData(), nullptr);
        }
    }
    // Closing writes the file to disk and frees the workbook with its sheets, so wb must not be
    // used afterwards.
    workbook_close(wb);
}

void BM_WorkbookImport(benchmark::State& state) {
    Shop shop;
    const QString book = shop.path(QStringLiteral("book.xlsx"));
    writeWorkbook(book, int(state.range(0)));
    // Photos named 0..63 beside the book, taken from the shop's own pictures.
    {
        int i = 0;
        CatalogTransfer::eachMaterial(*shop.sql, [&](const QSqlQuery& q) {
            // i advances only when a photo is written, so the names have no gaps even though many
            // materials have none. After the 64th the remaining materials are passed over.
            if (i < 64 && !q.value(CatalogTransfer::MImage).isNull()) {
                QFile f(shop.path(QStringLiteral("%1.jpg").arg(i++)));
                f.open(QIODevice::WriteOnly);
                f.write(q.value(CatalogTransfer::MImage).toByteArray());
            }
        });
    }
    WorkbookImport::Result r;
    int journal = 0;
    WorkbookImport::Hooks hooks;
    hooks.journal = [&](const QString&) { ++journal; };
    for (auto _ : state)
        r = WorkbookImport::run(*shop.sql, book, hooks);
    state.counters["materials"] = r.materials;
    state.counters["journal_lines"] = journal;
}
BENCHMARK(BM_WorkbookImport)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Emptying the catalog before an import (ClearDB): every material and its search index rows
// go, the wholesale sums of all 200,000 sales are made afresh.
void BM_ClearCatalog(benchmark::State& state) {
    Shop shop;
    for (auto _ : state)
        shop.sql->ClearDB();
    state.counters["materials_left"] = CatalogTransfer::materialCount(*shop.sql);
}
// A single iteration, since a second ClearDB would time a catalog that is already empty.
BENCHMARK(BM_ClearCatalog)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Must be set before the application object, whose constructor picks the platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    BenchShops::prepareLargeShop();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
