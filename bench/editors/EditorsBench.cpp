// The sale editor opened on a sale of 50 lines in the generated large shop (200,000 sales): the
// sale document's "Редактор" (the journal already stands on the sale) until the window is shown
// and painted, and the same from the order editor's "Изменить" (the journal is re-read to find
// the newest sale). The figure stops inside the modal loop once the pending paint events ran.
#include "app/AppHost.h"
#include "data/AppPaths.h"
#include "data/ShopFiles.h"
#include "data/TSQL.h"
#include "db/Dataset.h"
#include "db/DbConnection.h"
#include "sales/TFormEditSale.h"
#include "support/Widgets.h"
#include "support/WindowBenchMain.h"
#include "support/WindowSession.h"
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

// The sale editor over the newest sale, of 50 lines; any prompt is a fault.
struct Session : WindowSession<ModalBenchDialogs>, SharedSession<Session> {
    std::unique_ptr<TFormEditSale> editor;
    int sale = 0;

    Session() : WindowSession(&AppHost::instance()) {
        sale = saveSaleOf50(*sql).value(0, QStringLiteral("_SALE_ID")).toInt();
        editor = makeWindow<TFormEditSale>(1200, 700);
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

void BM_SaleEditorSearchKeystroke(benchmark::State& state) {
    Session& s = Session::get();
    s.sql->setSearchAll(true);
    std::vector<double> medians;
    s.dialogs.whileShown = [&] {
        QLineEdit* box = named<QLineEdit>(s.editor, "cxTextEdit1");
        box->setFocus();
        medians.clear();
        for (const char* q : MainWindowQueries) {
            const QString query = QString::fromUtf8(q);
            std::vector<double> runs;
            for (int i = 0; i < 15; ++i) {
                box->setText(query.left(query.size() - 1));
                box->end(false);
                QApplication::processEvents();
                QElapsedTimer t;
                t.start();
                typeLastCharacter(box, query);
                QApplication::processEvents();
                runs.push_back(msSince(t));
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
