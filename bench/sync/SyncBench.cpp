// The full synchronisation on the generated large shop (100,000 materials, 10 % with photos)
// against a local catalog server that already holds the whole catalog and every photo: the
// download, the staging table, the three passes (which find nothing to send). The parts are
// timed on their own as well, so that the local work can be told from the time on the wire.
#include "app/AppHost.h"
#include "data/ShopFiles.h"
#include "data/SyncStaging.h"
#include "data/TSQL.h"
#include "db/DbConnection.h"
#include "exchange/core/CatalogSync.h"
#include "support/BenchSession.h"
#include "support/FakeCatalogServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QLocale>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Times a full catalogue synchronisation end to end, and then its local parts alone: reading
// pages, refilling the staging table and running the passes. The benchmarks share one Session,
// whose database copy, server lists, parsed products and raw pages all come from the same shop, so
// a run starts with nothing to send. Whatever changes that state has to put it back, because later
// benchmarks count on the two sides matching. An unexpected result aborts the program rather than
// yielding a figure for different work.
struct Quiet : CatalogSync::Listener {
    void setType(const QString&) override {}
    void setStatus(const QString&) override {}
    void setProgress(int, int) override {}
    void stepProgress() override {}
    void sendError(const QString& text) override {
        std::fprintf(stderr, "send error: %s\n", qPrintable(text));
        std::abort();
    }
};

// Shared fixture: the constructor fills the server from the database, then builds the pages and
// parsed products from the server's own list, so the three forms of the catalogue agree.
struct Session : SharedSession<Session> {
    QTemporaryDir dir;
    std::unique_ptr<TSQL> sql;
    FakeCatalogServer server;
    QVector<SyncStaging::ServerProduct> products;
    QStringList photos;
    QList<QByteArray> pages; // the product pages as the server sends them

    Session() {
        sql = openLargeShopCopy(dir.path(), &AppHost::instance());
        // The LEFT JOIN keeps materials that have no dimension; their unit goes out as an empty
        // string. The photo column is only tested for NULL, so no image data is read here.
        DbConnection& c = *sql->SQL_Connection;
        // The server holds the catalog as it is here.
        QSqlQuery q = c.exec(QStringLiteral(
            "SELECT m._ART, m._ID_PARENT, m._NAME, m._DESCRIPTION, d._DIMENSION, m._ACTIVE,"
            " m._IMAGE_NAME, m._IMAGE IS NOT NULL FROM _MATERIALS m LEFT JOIN _DIMENSIONS d ON"
            " d._ID = m._ID_DIMENSION ORDER BY m._ID"));
        while (q.next()) {
            QJsonObject o{{"article", q.value(0).toDouble()},
                          {"idOfParentCategory", q.value(1).toDouble()},
                          {"title", q.value(2).toString()},
                          {"description", q.value(3).toString()},
                          {"unit", q.value(4).toString()},
                          {"available", q.value(5).toBool()},
                          {"photo", q.value(7).toBool() ? q.value(6).toString() : QString()},
                          {"lastTimeChange", "2024-05-01T10:00:00"}};
            // A photo is named in the product and listed among the server's files under the same
            // condition, so neither side mentions a photo the other lacks.
            server.products.append(o);
            if (q.value(7).toBool())
                server.files.append(q.value(6).toString());
        }
        QSqlQuery cats =
            c.exec(QStringLiteral("SELECT _ID, _ID_PARENT, _NAME, _ACTIVE FROM _CATALOG"));
        while (cats.next())
            server.categories.append(QJsonObject{{"categoryOfId", cats.value(0).toDouble()},
                                                 {"idOfParentCategory", cats.value(1).toDouble()},
                                                 {"title", cats.value(2).toString()},
                                                 {"available", cats.value(3).toBool()}});
        // Pages hold 2000 products, the last one possibly fewer. With 100,000 products p runs from
        // 0 to 49, which agrees with the fixed totalPages of 50; another shop size would need that
        // number changed.
        for (int p = 0; p * 2000 < server.products.size(); ++p) {
            QJsonArray content;
            for (int i = p * 2000; i < qMin(int(server.products.size()), (p + 1) * 2000); ++i)
                content.append(server.products[i]);
            pages << QJsonDocument(QJsonObject{{"data", QJsonObject{{"content", content},
                                                                    {"totalPages", 50}}}})
                         .toJson(QJsonDocument::Compact);
        }
        int pagesIgnored = 0;
        QString error;
        for (const QByteArray& page : pages)
            if (!SyncProtocol::productPage(page, &products, &pagesIgnored, &error))
                std::abort();
        photos = server.files;
        // Points the synchronisation at the local server's port. The UPDATE goes straight to the
        // table, so Q_settings is refreshed afterwards to pick up the new row.
        sql->SQL_Request(
            QStringLiteral("UPDATE _settings SET _apienable = 1, _IP = '127.0.0.1', _Port = :p"),
            {{QStringLiteral("p"), server.port()}});
        sql->Q_settings->refresh();
        std::printf("server: %d products, %d photos\n", int(server.products.size()),
                    int(server.files.size()));
    }
    // Members are destroyed in reverse order, which would take the server down before the module.
    // The explicit reset ends the module while the server and the temporary folder still exist.
    ~Session() { sql.reset(); }
};

// End to end, mode 2, nothing to send: what the user waits for.
void BM_FullSyncNothingChanged(benchmark::State& state) {
    Session& s = Session::get();
    for (auto _ : state) {
        ApiClient client;
        Quiet quiet;
        CatalogSync sync(*s.sql, client, quiet);
        const CatalogSync::Result r = sync.run(CatalogSync::Full);
        // A total other than 0 means the two sides differed, so the time would not be that of an
        // unchanged catalogue.
        if (r.kind != CatalogSync::Result::Kind::Done || r.total != 0) {
            std::fprintf(stderr, "run: %d %d %s\n", int(r.kind), r.total, qPrintable(r.error));
            std::abort();
        }
    }
}
BENCHMARK(BM_FullSyncNothingChanged)->Iterations(3)->Unit(benchmark::kMillisecond);

// Mode 2 with 1,000 materials new to the server (their articles cleared here, and 100 of them
// with a photo): 1,000 product posts with the article read back, and their photo uploads.
void BM_FullSyncThousandNew(benchmark::State& state) {
    Session& s = Session::get();
    DbConnection& c = *s.sql->SQL_Connection;
    // Copies of the server's lists as they were before the run, used to undo what the posts and
    // uploads add.
    const QVector<QJsonObject> serverProducts = s.server.products;
    const QStringList serverFiles = s.server.files;
    for (auto _ : state) {
        state.PauseTiming();
        s.server.products = serverProducts;
        s.server.files = serverFiles;
        c.exec(QStringLiteral("DROP TABLE IF EXISTS bench_articles"));
        // Saves the articles of 1000 materials, those after the first 5000 in _ID order, before
        // the next statement sets them to 0.
        c.exec(QStringLiteral("CREATE TABLE bench_articles AS SELECT _ID, _ART FROM _MATERIALS"
                              " WHERE _ID IN (SELECT _ID FROM _MATERIALS ORDER BY _ID LIMIT 1000"
                              " OFFSET 5000)"));
        c.exec(QStringLiteral("UPDATE _MATERIALS SET _ART = 0 WHERE _ID IN (SELECT _ID FROM "
                              "bench_articles)"));
        state.ResumeTiming();
        ApiClient client;
        Quiet quiet;
        CatalogSync sync(*s.sql, client, quiet);
        const CatalogSync::Result r = sync.run(CatalogSync::Full);
        state.PauseTiming();
        if (r.kind != CatalogSync::Result::Kind::Done || r.total != 1000) {
            std::fprintf(stderr, "run: %d %d %s\n", int(r.kind), r.total, qPrintable(r.error));
            std::abort();
        }
        state.counters["photos"] = sync.counts().photos;
        // Puts back the saved articles over those the run assigned. Without the outer WHERE,
        // materials absent from bench_articles would get NULL, since the subquery finds no row for
        // them.
        c.exec(QStringLiteral("UPDATE _MATERIALS SET _ART = (SELECT b._ART FROM bench_articles b"
                              " WHERE b._ID = _MATERIALS._ID) WHERE _ID IN (SELECT _ID FROM "
                              "bench_articles)"));
        c.exec(QStringLiteral("DROP TABLE bench_articles"));
        s.server.products = serverProducts;
        s.server.files = serverFiles;
        // The timer has to be running again here, both for the pause that opens the next iteration
        // and for the end of the loop.
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FullSyncThousandNew)->Iterations(2)->Unit(benchmark::kMillisecond);

// Local work 1: reading the 50 downloaded pages.
void BM_ReadProductPages(benchmark::State& state) {
    Session& s = Session::get();
    for (auto _ : state) {
        // A new vector for each iteration, so that its growth is measured and products do not pile
        // up.
        QVector<SyncStaging::ServerProduct> products;
        int pages = 0;
        QString error;
        for (const QByteArray& page : s.pages)
            if (!SyncProtocol::productPage(page, &products, &pages, &error))
                std::abort();
        benchmark::DoNotOptimize(products.size());
    }
}
BENCHMARK(BM_ReadProductPages)->Iterations(3)->Unit(benchmark::kMillisecond);

// Local work 2: the staging table refilled and the photos marked (arg 1: without the index on
// the photo name, as before).
void BM_StagingReplace(benchmark::State& state) {
    Session& s = Session::get();
    DbConnection& c = *s.sql->SQL_Connection;
    if (state.range(0) == 1)
        c.exec(QStringLiteral("DROP INDEX IF EXISTS ix_temp_mat_image"));
    for (auto _ : state)
        SyncStaging::replace(*s.sql, s.products, s.photos);
    // Outside the timed loop: after arg 1 the index is restored for the benchmarks that follow;
    // where it still exists, nothing happens.
    c.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS ix_temp_mat_image ON _TEMP_MAT (_IMAGE)"));
}
BENCHMARK(BM_StagingReplace)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// Local work 3: the three passes run and counted (nothing differs).
void BM_SyncPasses(benchmark::State& state) {
    Session& s = Session::get();
    // Fills the staging table before timing, so this benchmark also works when run alone through a
    // filter.
    SyncStaging::replace(*s.sql, s.products, s.photos);
    for (auto _ : state) {
        Dataset* q = s.sql->Q_Sync;
        for (int pass = 0; pass < 3; ++pass) {
            // Closed first, so that open() runs the query anew with this pass's parameter. The
            // passes are 0, 1 and 2, and a single returned row aborts.
            q->close();
            q->setParam(QStringLiteral("_param"), pass);
            q->open();
            if (!q->isEmpty())
                std::abort();
        }
        q->close();
    }
}
BENCHMARK(BM_SyncPasses)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    benchmark::Initialize(&argc, argv);
    BenchShops::prepareLargeShop();
    benchmark::RunSpecifiedBenchmarks();
    // The session goes while the application object still exists, since it holds the database
    // module and the server.
    Session::instance().reset();
    benchmark::Shutdown();
    return 0;
}
