// The sale editor opened on a sale of 50 lines in the generated large shop (200,000 sales): the
// sale document's "Редактор" (the journal already stands on the sale) until the window is shown
// and painted, and the same from the order editor's "Изменить" (the journal is re-read to find
// the newest sale). The figure stops inside the modal loop once the pending paint events ran.
#include "app/AppHost.h"
#include "data/AppPaths.h"
#include "data/Dataset.h"
#include "data/DbConnection.h"
#include "data/ShopFiles.h"
#include "data/TSQL.h"
#include "sales/TFormEditSale.h"
#include "support/BenchDialogs.h"
#include "support/ShopGenerator.h"
#include "support/WindowBenchMain.h"
#include "widgets/Dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Stops the clock once the modal window is painted, then closes it; any prompt is a fault.
class EditorDialogs : public BenchDialogs {
public:
    QElapsedTimer* clock = nullptr;
    double shownMs = 0;
    std::function<void()> whileShown; // runs inside the modal loop, after the paint

    int execWindow(QDialog* window) override {
        window->show();
        QApplication::processEvents();
        if (clock)
            shownMs = double(clock->nsecsElapsed()) / 1e6;
        if (whileShown)
            whileShown();
        window->close();
        return QDialog::Accepted;
    }
};

struct Session {
    QTemporaryDir dir;
    EditorDialogs dialogs;
    std::unique_ptr<TSQL> sql;
    std::unique_ptr<TFormEditSale> editor;
    int sale = 0;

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
        // A checkout of 50 lines: the newest sale.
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
        sale = sql->call(QStringLiteral("SaveOrder"), {{QStringLiteral("id_user"), client},
                                                       {QStringLiteral("type_pay"), 2},
                                                       {QStringLiteral("lift"), true},
                                                       {QStringLiteral("id_temp"), CurrentTempId}})
                   .value(0, QStringLiteral("_SALE_ID"))
                   .toInt();
        editor = std::make_unique<TFormEditSale>(*sql);
        editor->resize(1200, 700);
    }
    ~Session() {
        editor.reset();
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

// Arg 0: from the sale document (the journal on the sale); 1: from the order editor.
void BM_OpenSaleEditor50(benchmark::State& state) {
    Session& s = Session::get();
    const bool fromOrderEditor = state.range(0) == 1;
    for (auto _ : state) {
        Dataset* sales = s.sql->Q_Sales;
        if (fromOrderEditor) {
            sales->close();
            sales->open();
        } else {
            s.sql->QueryCloseOpen(sales);
            if (!sales->locate(QStringLiteral("_ID"), s.sale))
                std::abort();
        }
        QApplication::processEvents();
        QElapsedTimer t;
        t.start();
        s.dialogs.clock = &t;
        s.editor->EditSale(s.sale, fromOrderEditor);
        state.SetIterationTime(s.dialogs.shownMs / 1000.0);
        if (s.sql->Q_Edit_Order->rowCount() != 50)
            std::abort();
    }
}
BENCHMARK(BM_OpenSaleEditor50)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A keystroke in the sale editor's catalog search (the editor opened from the order editor, its
// catalog panel showing), until the catalog grid is painted: the query set of the main window's
// benchmark, the last character of each typed as a key press; the median per query over 15 runs,
// the figure is the worst query's median (the iteration's time) and the median of all.
const char* const Queries[] = {
    "цемент", "Шпатлёвка", "ёрш",    "KNAUF",       "пцемен",   "zzzq", "ие",
    "ъё",     "125",       "12.5мм", "9.5мм кnauf", "белый 25", "100%",
};

void BM_SaleEditorSearchKeystroke(benchmark::State& state) {
    Session& s = Session::get();
    s.sql->setSearchAll(true);
    std::vector<double> medians;
    s.dialogs.whileShown = [&] {
        QLineEdit* box = s.editor->searchBox();
        box->setFocus();
        medians.clear();
        for (const char* q : Queries) {
            const QString query = QString::fromUtf8(q);
            std::vector<double> runs;
            for (int i = 0; i < 15; ++i) {
                box->setText(query.left(query.size() - 1));
                box->end(false);
                QApplication::processEvents();
                const QString last = query.right(1);
                QElapsedTimer t;
                t.start();
                QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, last);
                QApplication::sendEvent(box, &press);
                QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, last);
                QApplication::sendEvent(box, &release);
                QApplication::processEvents();
                runs.push_back(double(t.nsecsElapsed()) / 1e6);
            }
            std::sort(runs.begin(), runs.end());
            medians.push_back(runs[runs.size() / 2]);
        }
    };
    for (auto _ : state) {
        s.dialogs.clock = nullptr;
        s.editor->EditSale(s.sale, true);
        std::vector<double> sorted = medians;
        std::sort(sorted.begin(), sorted.end());
        state.SetIterationTime(sorted.back() / 1000.0);
        state.counters["median_ms"] = sorted[sorted.size() / 2];
    }
    s.dialogs.whileShown = {};
}
BENCHMARK(BM_SaleEditorSearchKeystroke)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return runWindowBenchmarks(argc, argv, [] { Session::instance().reset(); });
}
