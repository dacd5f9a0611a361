// The Excel documents on the generated large shop (100,000 materials under 50 sections): the
// invoice of a 50-line sale from the order editor's buffer (lines re-read, laid out, written,
// handed to the viewer), and the price and stock lists of every section (the query, every
// row written, the file put in place).
#include "app/AppHost.h"
#include "data/ExcelData.h"
#include "data/ShopFiles.h"
#include "data/TSQL.h"
#include "db/Dataset.h"
#include "db/DbConnection.h"
#include "print/ExcelInvoice.h"
#include "print/ExcelLists.h"
#include "support/WindowBenchMain.h"
#include "support/WindowSession.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

namespace {

// The viewer "opens" every document without starting anything.
class ExcelDialogs : public BenchDialogs {
public:
    bool openDocument(QWidget*, const QString&) override { return true; }
};

// A sale of 50 lines in the edit buffer and the ids of every section.
struct Session : WindowSession<ExcelDialogs>, SharedSession<Session> {
    QString sections;

    Session() : WindowSession(&AppHost::instance()) {
        saveSaleOf50(*sql);
        QStringList ids;
        for (const ExcelData::Section& s : ExcelData::sections(*sql))
            ids << QString::number(s.id);
        sections = ids.join(QLatin1Char(','));
    }
};

void BM_ExcelInvoice50(benchmark::State& state) {
    Session& s = Session::get();
    TExcel e;
    e.Address = QStringLiteral("ул. Ленина, 1");
    e.Buyer = QStringLiteral("Иванов");
    e.Title = QStringLiteral("Накладная № 1 от ") + ExcelInvoice::nowText();
    e.Lift = true;
    e.Lines = s.sql->Q_Edit_Order;
    for (auto _ : state) {
        const QString path = ExportToExcel(*s.sql, e);
        state.PauseTiming();
        if (s.sql->Q_Edit_Order->rowCount() != 50)
            std::abort();
        QFile::remove(path);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ExcelInvoice50)->Iterations(20)->Unit(benchmark::kMillisecond);

// Arg 0: the price list; 1: the stock list.
void BM_WholeCatalogList(benchmark::State& state) {
    Session& s = Session::get();
    const auto kind =
        state.range(0) == 0 ? ExcelLists::Kind::PriceList : ExcelLists::Kind::StockList;
    const QString path = QDir(s.dir.path()).filePath(QStringLiteral("Прайс.xlsx"));
    int rows = 0;
    for (auto _ : state) {
        Dataset* q = s.sql->Q_Export_Price_Ostatok;
        q->setParam(QStringLiteral("id"), s.sections);
        s.sql->QueryCloseOpen(q);
        ExcelLists::write(*q, kind, path, [&rows](int done, int) { rows = done; });
        q->close();
    }
    state.counters["rows"] = rows;
    state.counters["MB"] = double(QFileInfo(path).size()) / 1e6;
}
BENCHMARK(BM_WholeCatalogList)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

// The query alone, every row read (what the lists spend before writing).
void BM_WholeCatalogQuery(benchmark::State& state) {
    Session& s = Session::get();
    for (auto _ : state) {
        Dataset* q = s.sql->Q_Export_Price_Ostatok;
        q->setParam(QStringLiteral("id"), s.sections);
        s.sql->QueryCloseOpen(q);
        q->fetchAll();
        if (q->rowCount() == 0)
            std::abort();
        q->close();
    }
}
BENCHMARK(BM_WholeCatalogQuery)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return runWindowBenchmarks(argc, argv, [] { Session::instance().reset(); });
}
