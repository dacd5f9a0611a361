// The Excel documents on the generated large shop (100,000 materials under 50 sections): the
// invoice of a 50-line sale from the order editor's buffer (lines re-read, laid out, written,
// handed to the viewer), and the price and stock lists of every section (the query, every
// row written, the file put in place).
#include "app/AppHost.h"
#include "data/Dataset.h"
#include "data/DbConnection.h"
#include "data/ExcelData.h"
#include "data/ShopFiles.h"
#include "data/TSQL.h"
#include "print/ExcelInvoice.h"
#include "print/ExcelLists.h"
#include "support/BenchDialogs.h"
#include "support/ShopGenerator.h"
#include "support/WindowBenchMain.h"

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

struct Session {
    QTemporaryDir dir;
    ExcelDialogs dialogs;
    std::unique_ptr<TSQL> sql;
    QString sections;

    Session() {
        ShopGenerator::installLargeShopIn(dir.path());
        ShopFiles::prepareFirstStart();
        Dialogs::install(&dialogs);
        sql = std::make_unique<TSQL>(&AppHost::instance());
        sql->DataModuleCreate();
        if (!DatabaseReady) {
            std::fprintf(stderr, "data module not ready\n");
            std::abort();
        }
        DbConnection& c = *sql->SQL_Connection;
        CurrentTempId = c.scalar(QStringLiteral("SELECT MAX(_id) FROM _ORDER_NUMS")).toInt();
        if (CurrentTempId == 0) {
            Dataset* list = sql->Q_OrderList;
            list->append();
            list->setFieldValue(QStringLiteral("_DATE"), QDateTime::currentDateTime());
            list->post();
            CurrentTempId = c.scalar(QStringLiteral("SELECT MAX(_id) FROM _ORDER_NUMS")).toInt();
        }
        for (int id = 50001; id <= 50050; ++id)
            sql->AddProduct(id, 2);
        const int client = c.scalar(QStringLiteral("SELECT MIN(_ID) FROM _CLIENTS")).toInt();
        sql->call(QStringLiteral("SaveOrder"), {{QStringLiteral("id_user"), client},
                                                {QStringLiteral("type_pay"), 2},
                                                {QStringLiteral("lift"), true},
                                                {QStringLiteral("id_temp"), CurrentTempId}});
        QStringList ids;
        for (const ExcelData::Section& s : ExcelData::sections(*sql))
            ids << QString::number(s.id);
        sections = ids.join(QLatin1Char(','));
    }
    ~Session() {
        sql.reset();
        Dialogs::install(nullptr);
        DatabaseReady = false;
        CurrentTempId = 0;
    }

    static std::unique_ptr<Session>& instance() {
        static std::unique_ptr<Session> s;
        return s;
    }
    static Session& get() {
        auto& s = instance();
        if (!s)
            s = std::make_unique<Session>();
        return *s;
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
