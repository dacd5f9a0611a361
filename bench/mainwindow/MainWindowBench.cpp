// The main window driven offscreen on the generated large shop (100,000 materials): a keystroke
// in the catalog search, a tree click on a category of 2,000 materials, "Поиск по всем" over the
// whole catalog, adding a material to an order of 50 lines, and start-up until the window is
// shown. The search figures run until the grid's model holds the new rows (the view is ready to
// paint); the painted figures also process the pending paint events. The tree click, the order
// line and start-up include the pending events.
#include "app/AppHost.h"
#include "app/CatalogBrowser.h"
#include "app/Composition.h"
#include "app/CurrentOrders.h"
#include "app/TFormDBUtils.h"
#include "app/TFormMain.h"
#include "data/AppPaths.h"
#include "data/LocalInstance.h"
#include "data/ShopFiles.h"
#include "data/TSQL.h"
#include "db/Dataset.h"
#include "db/DatasetModel.h"
#include "db/DbConnection.h"
#include "support/Widgets.h"
#include "support/WindowBenchMain.h"
#include "support/WindowSession.h"
#include "widgets/BoundGrid.h"
#include "widgets/Dialogs.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Categories the benchmark fills with 2,000 materials each (in its own copy of the shop).
constexpr int CategoryA = 900;
constexpr int CategoryB = 901;
constexpr int CategorySize = 2000;

// Answers the quantity box with 1; any other prompt is a fault of the benchmark's setup.
class CounterDialogs : public BenchDialogs {
public:
    QString inputText(QWidget*, const QString&, const QString& prompt, const QString&,
                      bool* ok) override {
        if (prompt != QStringLiteral("Укажите кол-во:")) {
            std::fprintf(stderr, "unexpected input box: %s\n", qPrintable(prompt));
            std::abort();
        }
        if (ok)
            *ok = true;
        return QStringLiteral("1");
    }
};

// A copy of the large shop attached to a temporary instance, and the program started on it
// the way start-up does: administration window, data module, main window shown.
struct Session {
    QTemporaryDir dir;
    CounterDialogs dialogs;
    std::unique_ptr<TSQL> sql;
    Composition::Windows windows;
    bool running = false;

    Session() {
        BenchShops::installLargeShopIn(dir.path());
        {
            DbConnection c;
            c.openFile(AppPaths::dataFile());
            // Two categories of 2,000 materials each; the search index does not depend on them.
            c.exec(
                QStringLiteral("UPDATE _MATERIALS SET _ID_PARENT = :a WHERE _ID BETWEEN 1 AND :n"),
                {{QStringLiteral("a"), CategoryA}, {QStringLiteral("n"), CategorySize}});
            c.exec(
                QStringLiteral("UPDATE _MATERIALS SET _ID_PARENT = :b WHERE _ID BETWEEN :f AND :l"),
                {{QStringLiteral("b"), CategoryB},
                 {QStringLiteral("f"), CategorySize + 1},
                 {QStringLiteral("l"), 2 * CategorySize}});
            c.exec(QStringLiteral("UPDATE _MATERIALS SET _ACTIVE = 1 WHERE _ID BETWEEN 1 AND :l"),
                   {{QStringLiteral("l"), 2 * CategorySize}});
            c.exec(QStringLiteral("UPDATE _CATALOG SET _ACTIVE = 1 WHERE _ID IN (:a, :b)"),
                   {{QStringLiteral("a"), CategoryA}, {QStringLiteral("b"), CategoryB}});
            c.exec(QStringLiteral("UPDATE _settings SET _defparent = :a"),
                   {{QStringLiteral("a"), CategoryA}});
        }
        ShopFiles::prepareFirstStart();
        Dialogs::install(&dialogs);
    }
    ~Session() { stop(); }

    // Start-up's steps 6 to 9: administration window, data module, main window on screen.
    void start(bool withBackup = true) {
        sql = std::make_unique<TSQL>(&AppHost::instance());
        AppHost::instance().setWindows(&windows);
        if (withBackup)
            windows.FormDBUtils = new TFormDBUtils(*sql);
        sql->DataModuleCreate();
        if (!sql->DatabaseReady) {
            std::fprintf(stderr, "data module not ready\n");
            std::abort();
        }
        windows.FormMain = new TFormMain(*sql);
        Composition::connectAdministration(*windows.FormMain, windows);
        windows.FormMain->resize(1600, 900);
        windows.FormMain->show();
        settle();
        running = true;
    }
    void stop() {
        if (!running)
            return;
        AppHost::instance().setWindows(nullptr);
        delete windows.FormMain;
        windows.FormMain = nullptr;
        sql.reset();
        delete windows.FormDBUtils;
        windows.FormDBUtils = nullptr;
        running = false;
    }

    // Lives until main() ends it: the windows must go before the application object.
    static std::unique_ptr<Session>& instance() {
        static std::unique_ptr<Session> s;
        return s;
    }
    static Session& get() {
        auto& s = instance();
        if (!s)
            s = std::make_unique<Session>();
        if (!s->running)
            s->start();
        return *s;
    }

    CatalogBrowser* catalog() const { return windows.FormMain->Catalog(); }

    void clickCategory(int id) {
        sql->Q_Catalog->locate(QStringLiteral("_ID"), id);
        catalog()->cxDBTreeList1Click();
        settle();
    }
};

// The shop types: the last character of each query arrives as a key press (the box already
// holds the rest, which has been searched for).
const auto& Queries = MainWindowQueries;

// A shop photo as a camera or a supplier's site gives it: 1600 x 1200 JPEG with detail.
QByteArray shopPhoto(int seed) {
    QImage img(1600, 1200, QImage::Format_RGB32);
    quint32 x = 2463534242u + quint32(seed);
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int i = 0; i < img.width(); ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            const int n = int(x & 31);
            line[i] =
                qRgb((i / 7 + n + seed * 40) & 255, (y / 5 + n) & 255, ((i + y) / 9 + n) & 255);
        }
    }
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPG", 85);
    return bytes;
}

// What the assistant sees for the material a search lands on: every first row of the query set
// (and of the text before its last character) gets a full-size photo, a long description and
// twenty arrivals, so that a keystroke pays for the whole current record.
void furnishFirstRows(Session& s, const char* const* queries, size_t n) {
    DbConnection* c = s.sql->SQL_Connection;
    QString description;
    for (int i = 0; i < 12; ++i)
        description += QStringLiteral("Применяется для наружных и внутренних работ по бетону, "
                                      "кирпичу и штукатурке. Расход 1,2 кг/м². ");
    QSet<int> done;
    int seed = 0;
    for (size_t k = 0; k < n; ++k) {
        const QString query = QString::fromUtf8(queries[k]);
        for (const QString& text : {query, query.left(query.size() - 1)}) {
            if (text.size() < 2)
                continue;
            named<QLineEdit>(s.catalog()->middlePanel(), "cxTextEdit1")->setText(text);
            settle();
            if (s.sql->Q_Materials->isEmpty())
                continue;
            const int id = s.sql->Q_Materials->value(0, QStringLiteral("_ID")).toInt();
            if (done.contains(id))
                continue;
            done.insert(id);
            c->exec(QStringLiteral("UPDATE _MATERIALS SET _IMAGE = :img, _DESCRIPTION = :d WHERE "
                                   "_ID = :id"),
                    {{QStringLiteral("img"), shopPhoto(seed++)},
                     {QStringLiteral("d"), description},
                     {QStringLiteral("id"), id}});
            for (int a = 0; a < 20; ++a)
                c->exec(
                    QStringLiteral(
                        "INSERT INTO _ARRIVAL_MATERIALS (_ID_MATERIAL, _CREATE, _SUPPLIER, "
                        "_EVENT, _PRICE_OPT, _PRICE_ROZN, _COUNT) VALUES (:m, :t, 'Knauf ООО',"
                        " 'Приход', 100.5, 140.25, 12)"),
                    {{QStringLiteral("m"), id},
                     {QStringLiteral("t"),
                      QStringLiteral("2024-05-%1 10:00:00.000").arg(1 + a, 2, 10, QChar(u'0'))}});
        }
    }
    named<QLineEdit>(s.catalog()->middlePanel(), "cxTextEdit1")->clear();
    settle();
}

void BM_SearchKeystroke(benchmark::State& state) {
    Session& s = Session::get();
    QLineEdit* box = named<QLineEdit>(s.catalog()->middlePanel(), "cxTextEdit1");
    if (!named<QCheckBox>(s.catalog()->middlePanel(), "cxCheckBox1")->isChecked())
        named<QCheckBox>(s.catalog()->middlePanel(), "cxCheckBox1")->click();
    static bool furnished = false;
    if (!furnished) {
        furnishFirstRows(s, Queries, sizeof(Queries) / sizeof(Queries[0]));
        furnished = true;
    }
    box->setFocus();
    std::vector<double> perQuery, dataOnly, painted, complete;
    for (auto _ : state) {
        perQuery.clear();
        dataOnly.clear();
        painted.clear();
        complete.clear();
        for (const char* q : Queries) {
            const QString query = QString::fromUtf8(q);
            std::vector<double> runs, paintedRuns, completeRuns;
            for (int i = 0; i < 15; ++i) {
                box->setText(query.left(query.size() - 1));
                box->end(false);
                settle();
                QElapsedTimer t;
                t.start();
                typeLastCharacter(box, query);
                benchmark::DoNotOptimize(s.catalog()->materialsGrid()->model()->rowCount());
                runs.push_back(msSince(t));
                // Until the window has painted the new rows: the paint request the keystroke
                // left, as the event loop serves it first.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
                paintedRuns.push_back(msSince(t));
                // And until the current record (photo, description, arrivals) is shown too.
                settle();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
                completeRuns.push_back(msSince(t));
                if (box->text() != query) {
                    std::fprintf(stderr, "search box holds \"%s\"\n", qPrintable(box->text()));
                    std::abort();
                }
            }
            std::sort(runs.begin(), runs.end());
            perQuery.push_back(runs[runs.size() / 2]);
            std::sort(paintedRuns.begin(), paintedRuns.end());
            painted.push_back(paintedRuns[paintedRuns.size() / 2]);
            std::sort(completeRuns.begin(), completeRuns.end());
            complete.push_back(completeRuns[completeRuns.size() / 2]);
            // The data module's share: the same search without the window's reaction.
            std::vector<double> dataRuns;
            for (int i = 0; i < 15; ++i) {
                QElapsedTimer t;
                t.start();
                s.sql->Q_Materials->setParam(QStringLiteral("str"), query);
                s.sql->Q_Materials->refresh();
                benchmark::DoNotOptimize(s.sql->Q_Materials->rowCount());
                dataRuns.push_back(msSince(t));
            }
            std::sort(dataRuns.begin(), dataRuns.end());
            dataOnly.push_back(dataRuns[dataRuns.size() / 2]);
            settle();
        }
    }
    std::sort(perQuery.begin(), perQuery.end());
    std::sort(dataOnly.begin(), dataOnly.end());
    state.counters["worst_ms"] = perQuery.back();
    state.counters["median_ms"] = perQuery[perQuery.size() / 2];
    state.counters["query_only_median_ms"] = dataOnly[dataOnly.size() / 2];
    std::sort(painted.begin(), painted.end());
    state.counters["painted_worst_ms"] = painted.back();
    state.counters["painted_median_ms"] = painted[painted.size() / 2];
    std::sort(complete.begin(), complete.end());
    state.counters["complete_worst_ms"] = complete.back();
    state.counters["complete_median_ms"] = complete[complete.size() / 2];
    std::printf("keystroke in the search box over the query set: worst %.3f ms (target <= 10), "
                "median %.3f ms (target <= 3); painted: worst %.3f ms (target <= 16), median "
                "%.3f ms; with the current record shown: worst %.3f ms, median %.3f ms\n",
                perQuery.back(), perQuery[perQuery.size() / 2], painted.back(),
                painted[painted.size() / 2], complete.back(), complete[complete.size() / 2]);
    box->clear();
}
BENCHMARK(BM_SearchKeystroke)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_TreeClick2000(benchmark::State& state) {
    Session& s = Session::get();
    named<QLineEdit>(s.catalog()->middlePanel(), "cxTextEdit1")->clear();
    int n = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        s.clickCategory(n++ % 2 ? CategoryB : CategoryA);
        state.SetIterationTime(msSince(t) / 1000.0);
        if (s.catalog()->materialsGrid()->model()->rowCount() == 0)
            std::abort();
    }
    state.counters["rows"] = s.sql->Q_Materials->rowCount();
}
BENCHMARK(BM_TreeClick2000)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SearchAllWholeCatalog(benchmark::State& state) {
    Session& s = Session::get();
    QCheckBox* all = named<QCheckBox>(s.catalog()->middlePanel(), "cxCheckBox1");
    std::vector<double> painted;
    for (auto _ : state) {
        // From a category with an empty search text (a tree click) ...
        if (all->isChecked())
            all->click();
        s.clickCategory(CategoryA);
        // ... ticking "Поиск по всем" lists the whole active catalog.
        QElapsedTimer t;
        t.start();
        all->click();
        benchmark::DoNotOptimize(s.catalog()->materialsGrid()->model()->rowCount());
        state.SetIterationTime(msSince(t) / 1000.0);
        settle();
        painted.push_back(msSince(t));
        if (s.catalog()->materialsGrid()->model()->rowCount() == 0)
            std::abort();
    }
    std::sort(painted.begin(), painted.end());
    state.counters["painted_median_ms"] = painted[painted.size() / 2];
}
BENCHMARK(BM_SearchAllWholeCatalog)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_AddToOrderOf50(benchmark::State& state) {
    Session& s = Session::get();
    CurrentOrders* orders = s.windows.FormMain->Orders();
    DbConnection* c = s.sql->SQL_Connection;
    c->exec(QStringLiteral("DELETE FROM _ORDER WHERE _TEMP_ID = :t"),
            {{QStringLiteral("t"), s.sql->CurrentTempId}});
    for (int id = 50001; id <= 50050; ++id)
        s.sql->AddProduct(id, 2);
    settle();
    named<QLineEdit>(s.catalog()->middlePanel(), "cxTextEdit1")->clear();
    if (named<QCheckBox>(s.catalog()->middlePanel(), "cxCheckBox1")->isChecked())
        named<QCheckBox>(s.catalog()->middlePanel(), "cxCheckBox1")->click();
    s.clickCategory(CategoryA);
    // Variant 1: the catalog grid lists the whole catalog ("Поиск по всем", empty search text).
    if (state.range(0) == 1)
        named<QCheckBox>(s.catalog()->middlePanel(), "cxCheckBox1")->click();
    settle();
    int row = 0;
    for (auto _ : state) {
        s.sql->Q_Materials->setCurrentRow(row++ % CategorySize);
        const int material = s.sql->Q_Materials->fieldValue(QStringLiteral("_ID")).toInt();
        settle();
        QElapsedTimer t;
        t.start();
        orders->AddCurrentMaterial();
        settle();
        state.SetIterationTime(msSince(t) / 1000.0);
        if (orders->orderGrid()->model()->rowCount() != 51)
            std::abort();
        // Back to 50 lines for the next round.
        c->exec(QStringLiteral("DELETE FROM _ORDER WHERE _TEMP_ID = :t AND _ID_PRODUCT = :m"),
                {{QStringLiteral("t"), s.sql->CurrentTempId}, {QStringLiteral("m"), material}});
        s.sql->QueryCloseOpen(s.sql->Q_Order_Materials);
        settle();
    }
}
BENCHMARK(BM_AddToOrderOf50)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(50)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Start-up: data module (connect, checks, shared datasets), main window built and shown with its
// show handler (settings, current order, tabs, default category of 2,000 materials and, with
// the administration window, the daily backup of the whole file).
void BM_StartUntilShown(benchmark::State& state) {
    Session& s = Session::get();
    const bool withBackup = state.range(0) != 0;
    for (auto _ : state) {
        s.stop();
        QDir(AppPaths::backupDir()).removeRecursively();
        QElapsedTimer t;
        t.start();
        s.start(withBackup);
        state.SetIterationTime(msSince(t) / 1000.0);
    }
    s.stop();
}
BENCHMARK(BM_StartUntilShown)
    ->Arg(1)
    ->Arg(0)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return runWindowBenchmarks(argc, argv, [] { Session::instance().reset(); });
}
