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
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSet>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QThreadPool>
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

// Min, median and max of single figures.
struct Spread {
    double min = 0, median = 0, max = 0;
};
Spread spread(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    if (v.empty())
        return {};
    return {v.front(), v[v.size() / 2], v.back()};
}

void report(benchmark::State& state, const char* name, const Spread& s) {
    state.counters[std::string(name) + "_min_ms"] = s.min;
    state.counters[std::string(name) + "_median_ms"] = s.median;
    state.counters[std::string(name) + "_worst_ms"] = s.max;
}

// Painted keystrokes of the plain baseline, for the main window's figure to be printed beside.
std::vector<double>& plainPainted() {
    static std::vector<double> v;
    return v;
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
    // Every single keystroke counts: the worst is the slowest keystroke of all, not the
    // slowest of per-query medians.
    std::vector<double> ready, painted, complete, dataOnly;
    for (auto _ : state) {
        ready.clear();
        painted.clear();
        complete.clear();
        dataOnly.clear();
        for (const char* q : Queries) {
            const QString query = QString::fromUtf8(q);
            for (int i = 0; i < 15; ++i) {
                box->setText(query.left(query.size() - 1));
                box->end(false);
                // The text before the last character is shown whole, its record too (the
                // assistant types slower than a frame): the keystroke paints only its own
                // changes, not the photo decoded for the text before it.
                settle();
                QThreadPool::globalInstance()->waitForDone();
                settle();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
                QElapsedTimer t;
                t.start();
                typeLastCharacter(box, query);
                benchmark::DoNotOptimize(s.catalog()->materialsGrid()->model()->rowCount());
                ready.push_back(msSince(t));
                // Until the window has painted the new rows: the paint request the keystroke
                // left, as the event loop serves it first.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
                painted.push_back(msSince(t));
                // And until the current record (photo, description, arrivals) is shown too.
                settle();
                QThreadPool::globalInstance()->waitForDone();
                settle();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
                complete.push_back(msSince(t));
                if (box->text() != query) {
                    std::fprintf(stderr, "search box holds \"%s\"\n", qPrintable(box->text()));
                    std::abort();
                }
            }
            // The data module's share: the same search without the window's reaction.
            for (int i = 0; i < 15; ++i) {
                QElapsedTimer t;
                t.start();
                s.sql->Q_Materials->setParam(QStringLiteral("str"), query);
                s.sql->Q_Materials->refresh();
                benchmark::DoNotOptimize(s.sql->Q_Materials->rowCount());
                dataOnly.push_back(msSince(t));
            }
            settle();
        }
    }
    const Spread r = spread(ready), p = spread(painted), c = spread(complete), d = spread(dataOnly);
    report(state, "ready", r);
    report(state, "painted", p);
    report(state, "complete", c);
    state.counters["query_only_median_ms"] = d.median;
    std::printf("keystroke in the search box, %zu keystrokes: ready min %.3f / median %.3f / "
                "worst %.3f ms (target <= 10 worst, <= 3 median); painted min %.3f / median %.3f "
                "/ worst %.3f ms (target <= 10 median, <= 16 worst); with the current record "
                "shown min %.3f / median %.3f / worst %.3f ms; the statement alone median %.3f "
                "ms\n",
                ready.size(), r.min, r.median, r.max, p.min, p.median, p.max, c.min, c.median,
                c.max, d.median);
    if (!plainPainted().empty()) {
        const Spread b = spread(plainPainted());
        std::printf("plain table fed by an in-memory scan, same keystrokes: painted min %.3f / "
                    "median %.3f / worst %.3f ms; the window / the plain table: median %.2f, "
                    "worst %.2f\n",
                    b.min, b.median, b.max, p.median / b.median, p.max / b.max);
    }
    box->clear();
}

// The plain baseline: a QTableView with a QLineEdit in a window of the main window's size, the
// table where the catalog grid is and as large, fed by a scan of the whole active catalog held
// in memory (folded "contains" on the name, the first 100 matches in article order). Run in the
// same process and minutes as the main window's keystrokes, on the same keystrokes.
class PlainCatalog : public QAbstractTableModel {
public:
    struct Row {
        QString art, name, folded, unit;
        double opt = 0, optV = 0, retail = 0, count = 0;
    };
    std::vector<Row> all;
    std::vector<int> shown;
    int rowCount(const QModelIndex& = QModelIndex()) const override { return int(shown.size()); }
    int columnCount(const QModelIndex& = QModelIndex()) const override { return 7; }
    QVariant data(const QModelIndex& i, int role) const override {
        if (role != Qt::DisplayRole)
            return QVariant();
        const Row& r = all[size_t(shown[size_t(i.row())])];
        switch (i.column()) {
        case 0:
            return r.art;
        case 1:
            return r.name;
        case 2:
            return r.unit;
        case 3:
            return QLocale().toString(r.opt, 'f', 2);
        case 4:
            return QLocale().toString(r.optV, 'f', 2);
        case 5:
            return QLocale().toString(r.retail, 'f', 2);
        default:
            return QLocale().toString(r.count);
        }
    }
    void search(const QString& text) {
        beginResetModel();
        shown.clear();
        const QString folded = text.toLower().replace(QChar(u'ё'), QChar(u'е'));
        for (size_t k = 0; k < all.size() && shown.size() < 100; ++k)
            if (all[k].folded.contains(folded))
                shown.push_back(int(k));
        endResetModel();
    }
};

void BM_PlainTableKeystroke(benchmark::State& state) {
    Session& s = Session::get();
    PlainCatalog model;
    {
        DbConnection c;
        c.openFile(AppPaths::dataFile());
        QSqlQuery q = c.exec(QStringLiteral(
            "SELECT m._ART, m._NAME, coalesce(d._DIMENSION, ''), m._PRICE_OPT_H, m._PRICE_OPT_V, "
            "m._PRICE_ROZN, m._COUNT FROM _MATERIALS m LEFT JOIN _DIMENSIONS d ON d._ID = "
            "m._ID_DIMENSION WHERE m._ACTIVE = 1 ORDER BY m._ART, m._ID"));
        while (q.next()) {
            PlainCatalog::Row r;
            r.art = q.value(0).toString();
            r.name = q.value(1).toString();
            r.folded = r.name.toLower().replace(QChar(u'ё'), QChar(u'е'));
            r.unit = q.value(2).toString();
            r.opt = q.value(3).toDouble();
            r.optV = q.value(4).toDouble();
            r.retail = q.value(5).toDouble();
            r.count = q.value(6).toDouble();
            model.all.push_back(std::move(r));
        }
    }
    BoundGrid* grid = s.catalog()->materialsGrid();
    QWidget window;
    window.resize(s.windows.FormMain->size());
    auto* box = new QLineEdit(&window);
    box->setGeometry(grid->mapTo(s.windows.FormMain, QPoint(0, -30)).x(),
                     grid->mapTo(s.windows.FormMain, QPoint(0, 0)).y() - 30, grid->width(), 24);
    auto* view = new QTableView(&window);
    view->setGeometry(QRect(grid->mapTo(s.windows.FormMain, QPoint(0, 0)), grid->size()));
    view->setModel(&model);
    view->verticalHeader()->hide();
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(
        grid->view()->verticalHeader()->defaultSectionSize());
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->horizontalHeader()->setStretchLastSection(true);
    QObject::connect(box, &QLineEdit::textChanged, &model, [&model, view](const QString& text) {
        model.search(text);
        if (model.rowCount() > 0)
            view->setCurrentIndex(model.index(0, 0));
    });
    window.show();
    settle();
    box->setFocus();
    std::vector<double>& painted = plainPainted();
    for (auto _ : state) {
        painted.clear();
        for (const char* q : Queries) {
            const QString query = QString::fromUtf8(q);
            for (int i = 0; i < 15; ++i) {
                box->setText(query.left(query.size() - 1));
                box->end(false);
                settle();
                QElapsedTimer t;
                t.start();
                typeLastCharacter(box, query);
                QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
                painted.push_back(msSince(t));
            }
        }
    }
    const Spread p = spread(painted);
    report(state, "painted", p);
    std::printf("plain table, %zu keystrokes: painted min %.3f / median %.3f / worst %.3f ms\n",
                painted.size(), p.min, p.median, p.max);
    window.hide();
    settle();
}
BENCHMARK(BM_PlainTableKeystroke)->Iterations(1)->Unit(benchmark::kMillisecond);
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
