// The checkout dialog driven offscreen on the generated large shop (10,000 clients, the walk-in
// client first with about 13,000 sales): the dialog shown from "Сохранить" until painted, and a
// keystroke in its client search until the list holds the new rows and until it is painted; "OK"
// of a 50-line order until the order editor it opens has painted its lines.
#include "app/AppHost.h"
#include "app/Composition.h"
#include "app/CurrentOrders.h"
#include "data/AppPaths.h"
#include "data/ShopFiles.h"
#include "data/TSQL.h"
#include "db/Dataset.h"
#include "db/DatasetModel.h"
#include "db/DbConnection.h"
#include "sales/TFormEditOrder.h"
#include "sales/TFormSaveOrder.h"
#include "support/Widgets.h"
#include "support/WindowBenchMain.h"
#include "support/WindowSession.h"
#include "widgets/BoundGrid.h"
#include "widgets/Dialogs.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// The data module on a copy of the large shop and the checkout dialog over it.
struct Session : WindowSession<>, SharedSession<Session> {
    std::unique_ptr<CurrentOrders> orders;
    std::unique_ptr<TFormSaveOrder> checkout;
    std::unique_ptr<TFormEditOrder> orderEditor;

    Session() : WindowSession(&AppHost::instance()) {
        orders = std::make_unique<CurrentOrders>(*sql);
        orders->BuildOrderTabs();
        checkout = std::make_unique<TFormSaveOrder>(*sql);
        orderEditor = makeWindow<TFormEditOrder>(1200, 700);
        // Wired as the main window wires them: the sale drops the order from the order area and
        // the order editor opens on the sale.
        checkout->setRemoveListHandler([this] { orders->RemoveList(); });
        Composition::connectCheckoutToEditors(*sql, *checkout, *orderEditor);
        // Shown once, so that the figures are those of the reused dialog.
        checkout->show();
        settle();
        checkout->reject();
        settle();
    }
};

// "Сохранить": the clients re-run, "Оплата" preset, the dialog shown and painted.
void BM_CheckoutShown(benchmark::State& state) {
    Session& s = Session::get();
    std::vector<double> runs;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        s.sql->Q_Clients->refresh();
        s.sql->Q_Clients->first();
        s.checkout->prepareCheckout();
        s.checkout->show();
        settle();
        state.SetIterationTime(msSince(t) / 1000.0);
        runs.push_back(msSince(t));
        if (named<BoundGrid>(s.checkout, "cxGrid1")->model()->rowCount() == 0)
            std::abort();
        s.checkout->reject();
        settle();
    }
    std::sort(runs.begin(), runs.end());
    state.counters["worst_ms"] = runs.back();
    state.counters["clients"] =
        s.sql->SQL_Connection->scalar("SELECT COUNT(*) FROM _CLIENTS").toDouble();
}
BENCHMARK(BM_CheckoutShown)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);

// Texts typed into the client search, a character at a time: frequent and rare names, the
// walk-in client, digits, Latin and no match.
const char* const Queries[] = {"Иванов Иван", "физ", "ёдор", "12", "zzz", "а", "Сидорова Анна 9"};

// Every keystroke of every query, each timed 9 times from the same starting text (the box holds
// the characters before it, already searched for); the figure of a keystroke is its median, so
// that the worst figure names the worst input rather than the worst moment of a shared machine.
void BM_ClientSearchKeystroke(benchmark::State& state) {
    Session& s = Session::get();
    QLineEdit* box = named<QLineEdit>(s.checkout, "cxTextEdit1");
    s.checkout->show();
    settle();
    std::vector<double> ready, painted, single; // single: every painted run, not medians
    for (auto _ : state) {
        for (const char* q : Queries) {
            const QString query = QString::fromUtf8(q);
            for (qsizetype k = 0; k < query.size(); ++k) {
                std::vector<double> runs, paintedRuns;
                for (int i = 0; i < 9; ++i) {
                    box->setText(query.left(k));
                    box->end(false);
                    settle();
                    QElapsedTimer t;
                    t.start();
                    typeCharacter(box, QString(query.at(k)));
                    benchmark::DoNotOptimize(
                        named<BoundGrid>(s.checkout, "cxGrid1")->model()->rowCount());
                    runs.push_back(msSince(t));
                    settle();
                    paintedRuns.push_back(msSince(t));
                    if (box->text() != query.left(k + 1))
                        std::abort();
                }
                single.insert(single.end(), paintedRuns.begin(), paintedRuns.end());
                std::sort(runs.begin(), runs.end());
                std::sort(paintedRuns.begin(), paintedRuns.end());
                ready.push_back(runs[runs.size() / 2]);
                painted.push_back(paintedRuns[paintedRuns.size() / 2]);
            }
        }
    }
    box->clear();
    s.checkout->reject();
    settle();
    std::sort(ready.begin(), ready.end());
    std::sort(painted.begin(), painted.end());
    state.counters["keystrokes"] = double(ready.size());
    state.counters["worst_ms"] = ready.back();
    state.counters["median_ms"] = ready[ready.size() / 2];
    state.counters["painted_worst_ms"] = painted.back();
    state.counters["painted_median_ms"] = painted[painted.size() / 2];
    std::sort(single.begin(), single.end());
    state.counters["painted_single_worst_ms"] = single.back();
    std::printf("keystroke in the client search: worst %.3f ms (target <= 5), median %.3f ms; "
                "painted: worst %.3f ms, median %.3f ms\n",
                ready.back(), ready[ready.size() / 2], painted.back(), painted[painted.size() / 2]);
}
BENCHMARK(BM_ClientSearchKeystroke)->Iterations(1)->Unit(benchmark::kMillisecond);

// Counts the paints of a widget.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// "OK" of the checkout on a new order of 50 lines, "Оплата", the walk-in client: the sale
// recorded, the order dropped from the order area, the lines and the catalog re-read, until the
// order editor opened on the sale has painted its lines once. The order is made and the dialog
// shown before the clock starts; the editor is closed (its buffer written back) after it stops.
void BM_CheckoutOkUntilOrderEditorPainted(benchmark::State& state) {
    Session& s = Session::get();
    PaintCounter counter;
    named<BoundGrid>(s.orderEditor, "cxGrid1")->view()->viewport()->installEventFilter(&counter);
    std::vector<double> runs, handled;
    int firstMaterial = 50001;
    for (auto _ : state) {
        s.orders->cxPageControl1TcxPageControlPropertiesTcxPCCustomButtonsButtons0Click();
        for (int id = firstMaterial; id < firstMaterial + 50; ++id)
            s.sql->AddProduct(id, 2);
        firstMaterial += 50;
        s.sql->Q_Clients->refresh();
        s.sql->Q_Clients->first();
        s.checkout->prepareCheckout();
        s.checkout->setAddress(QStringLiteral("ул. Ленина, 1, тел. 123-45-67"));
        s.checkout->show();
        settle();
        counter.paints = 0;
        QElapsedTimer t;
        t.start();
        named<QPushButton>(s.checkout, "cxButton1")->click();
        handled.push_back(msSince(t)); // the handler returned: the sale recorded, the editor shown
        while (counter.paints == 0 && t.elapsed() < 10000)
            QApplication::processEvents();
        state.SetIterationTime(msSince(t) / 1000.0);
        runs.push_back(msSince(t));
        if (counter.paints == 0 || !s.orderEditor->isVisible() || s.checkout->isVisible() ||
            s.sql->Q_Edit_Order->rowCount() != 50)
            std::abort();
        s.orderEditor->close();
        settle();
    }
    named<BoundGrid>(s.orderEditor, "cxGrid1")->view()->viewport()->removeEventFilter(&counter);
    std::sort(runs.begin(), runs.end());
    std::sort(handled.begin(), handled.end());
    state.counters["median_ms"] = runs[runs.size() / 2];
    state.counters["worst_ms"] = runs.back();
    state.counters["handler_median_ms"] = handled[handled.size() / 2];
}
BENCHMARK(BM_CheckoutOkUntilOrderEditorPainted)
    ->Iterations(30)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return runWindowBenchmarks(argc, argv, [] { Session::instance().reset(); });
}
