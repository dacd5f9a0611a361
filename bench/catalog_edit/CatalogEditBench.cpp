// The materials editor driven offscreen on the generated large shop (100,000 materials): opened
// on the whole catalog, a keystroke in its search over the main window's query set (beside the
// main window's own search on the same terms), and a retail price posted in the grid with the
// material a line of a current order of 50 lines.
#include "catalog/TFormEditMaterials.h"
#include "data/AppPaths.h"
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
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// The data module's host: an error ends the program (made before any session, outliving it).
class Host : public TSQL::Host {
public:
    bool showDatabaseAdministration() override { return false; }
    void showError(const QString& text) override {
        std::fprintf(stderr, "data module error: %s\n", qPrintable(text));
        std::abort();
    }
    static Host& instance() {
        static Host host;
        return host;
    }
};

struct Session : WindowSession<>, SharedSession<Session> {
    std::unique_ptr<TFormEditMaterials> editor;

    Session() : WindowSession(&Host::instance()) {
        editor = makeWindow<TFormEditMaterials>(1600, 900);
    }
};

// The editor shown on the whole active catalog: the tree refreshed, the materials list run and
// its first screen in the grid's model, the window painted.
void BM_EditorOpenWholeCatalog(benchmark::State& state) {
    Session& s = Session::get();
    for (auto _ : state) {
        s.editor->hide();
        s.sql->Q_EditMaterials->close();
        s.sql->Q_EditMaterials->setParam(QStringLiteral("str"), QString());
        s.sql->SetMasterSource(s.sql->Q_EditMaterials, nullptr);
        s.sql->Q_EditMaterials->close();
        settle();
        QElapsedTimer t;
        t.start();
        s.editor->showEditor();
        settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        state.SetIterationTime(msSince(t) / 1000.0);
        if (s.editor->grid()->model()->rowCount() == 0)
            std::abort();
    }
    state.counters["rows_ready"] = s.editor->grid()->model()->rowCount();
}
BENCHMARK(BM_EditorOpenWholeCatalog)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A keystroke in the editor's search (over every category, without a row limit) until the
// grid's model holds the new rows; beside it the main window's search of the same term
// (Q_Materials, at most 100 rows), from the data module.
void BM_EditorSearchKeystroke(benchmark::State& state) {
    Session& s = Session::get();
    s.editor->showEditor();
    settle();
    QLineEdit* box = named<QLineEdit>(s.editor, "cxTextEdit1");
    std::vector<double> editor, browser, single, mainSingle; // every keystroke, not medians
    for (auto _ : state) {
        editor.clear();
        browser.clear();
        for (const char* q : MainWindowQueries) {
            const QString query = QString::fromUtf8(q);
            std::vector<double> runs, mainRuns, dataRuns, stmtRuns;
            for (int i = 0; i < 9; ++i) {
                box->setText(query.left(query.size() - 1));
                box->end(false);
                settle();
                QElapsedTimer t;
                t.start();
                typeLastCharacter(box, query);
                benchmark::DoNotOptimize(s.editor->grid()->model()->rowCount());
                runs.push_back(msSince(t));
                if (box->text() != query)
                    std::abort();
                QElapsedTimer e;
                e.start();
                s.sql->Q_EditMaterials->setParam(QStringLiteral("str"), query + QLatin1Char(' '));
                s.sql->Q_EditMaterials->refresh();
                s.sql->Q_EditMaterials->setParam(QStringLiteral("str"), query);
                s.sql->Q_EditMaterials->refresh();
                dataRuns.push_back(msSince(e) / 2);
                {
                    QElapsedTimer st;
                    st.start();
                    QSqlQuery sq = s.sql->SQL_Connection->exec(
                        s.sql->Q_EditMaterials->effectiveSql(), {{QStringLiteral("str"), query}});
                    int n = 0;
                    while (n < 256 && sq.next())
                        ++n;
                    stmtRuns.push_back(msSince(st));
                }
                QElapsedTimer m;
                m.start();
                s.sql->Q_Materials->setParam(QStringLiteral("str"), query);
                s.sql->SetMasterSource(s.sql->Q_Materials, nullptr);
                benchmark::DoNotOptimize(s.sql->Q_Materials->rowCount());
                mainRuns.push_back(msSince(m));
            }
            single.insert(single.end(), runs.begin(), runs.end());
            std::sort(runs.begin(), runs.end());
            editor.push_back(runs[runs.size() / 2]);
            mainSingle.insert(mainSingle.end(), mainRuns.begin(), mainRuns.end());
            std::sort(mainRuns.begin(), mainRuns.end());
            browser.push_back(mainRuns[mainRuns.size() / 2]);
            std::sort(dataRuns.begin(), dataRuns.end());
            std::printf("  %-12s editor %.3f ms (%d rows ready; data %.3f ms; statement %.3f ms), "
                        "main window %.3f ms (%d rows)\n",
                        q, editor.back(), s.editor->grid()->model()->rowCount(),
                        dataRuns[dataRuns.size() / 2], stmtRuns[stmtRuns.size() / 2],
                        browser.back(), s.sql->Q_Materials->rowCount());
        }
    }
    std::sort(editor.begin(), editor.end());
    std::sort(browser.begin(), browser.end());
    state.counters["editor_worst_ms"] = editor.back();
    state.counters["editor_median_ms"] = editor[editor.size() / 2];
    std::sort(single.begin(), single.end());
    state.counters["editor_single_worst_ms"] = single.back();
    std::sort(mainSingle.begin(), mainSingle.end());
    state.counters["main_single_worst_ms"] = mainSingle.back();
    state.counters["main_worst_ms"] = browser.back();
    state.counters["main_median_ms"] = browser[browser.size() / 2];
    box->clear();
    settle();
}
BENCHMARK(BM_EditorSearchKeystroke)->Iterations(1)->Unit(benchmark::kMillisecond);

// A retail price typed into the grid: posted, and the current order's line of the material
// repriced (an order of 50 lines), until both are written and re-read.
void BM_PriceEditPosted(benchmark::State& state) {
    Session& s = Session::get();
    s.editor->showEditor();
    settle();
    DbConnection& c = *s.sql->SQL_Connection;
    c.exec(QStringLiteral("INSERT INTO _ORDER_NUMS (_DATE) VALUES (:d)"),
           {{QStringLiteral("d"), QStringLiteral("2026-01-01 10:00:00")}});
    s.sql->CurrentTempId = c.scalar(QStringLiteral("SELECT MAX(_ID) FROM _ORDER_NUMS")).toInt();
    s.sql->Q_OrderList->refresh();
    s.sql->Q_OrderList->locate(QStringLiteral("_id"), s.sql->CurrentTempId);
    const auto lines = [&] {
        return c
            .scalar(QStringLiteral("SELECT COUNT(*) FROM _ORDER WHERE _TEMP_ID = :t"),
                    {{QStringLiteral("t"), s.sql->CurrentTempId}})
            .toInt();
    };
    Dataset* list = s.sql->Q_EditMaterials;
    list->first();
    const int material = list->fieldValue(QStringLiteral("_ID")).toInt();
    s.sql->AddProduct(material, 2);
    for (int id = 1; id < 1000 && lines() < 50; ++id)
        if (id != material)
            s.sql->AddProduct(id, 1);
    BoundGrid* grid = s.editor->grid();
    const int column = grid->model()->columnOf(QStringLiteral("_PRICE_ROZN"));
    double price = 100;
    for (auto _ : state) {
        price += 0.5;
        const QModelIndex at = grid->model()->index(0, column);
        QElapsedTimer t;
        t.start();
        if (!grid->model()->setData(at, price, Qt::EditRole))
            std::abort();
        s.editor->cellEdited(0, QStringLiteral("_PRICE_ROZN"));
        state.SetIterationTime(msSince(t) / 1000.0);
    }
    state.counters["order_lines"] = lines();
}
BENCHMARK(BM_PriceEditPosted)->Iterations(50)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return runWindowBenchmarks(argc, argv, [] { Session::instance().reset(); });
}
