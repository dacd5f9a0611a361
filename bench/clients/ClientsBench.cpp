// The clients and debts windows on the generated large shop (10,000 clients, 200,000 sales):
// the clients window shown from the ribbon until painted, a keystroke in its search until the
// grid is painted, the debtors window shown, and a debt payment in the debts window until both
// lists are re-read and painted.
#include "app/AppHost.h"
#include "data/Clients.h"
#include "data/ShopFiles.h"
#include "data/TSQL.h"
#include "db/Dataset.h"
#include "db/DbConnection.h"
#include "sales/TFormClients.h"
#include "sales/TFormDebtorList.h"
#include "sales/TFormDebtors.h"
#include "support/Widgets.h"
#include "support/WindowBenchMain.h"
#include "support/WindowSession.h"
#include "widgets/BoundGrid.h"
#include "widgets/Dialogs.h"

#include <QApplication>
#include <QDialog>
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

// The debts window runs its body inside the "modal" show; the payment box answers one kopeck.
struct Session : WindowSession<AnsweringDialogs>, SharedSession<Session> {
    std::unique_ptr<TFormClients> clients;
    std::unique_ptr<TFormDebtors> debtors;
    std::unique_ptr<TFormDebtorList> debts;

    Session() : WindowSession(&AppHost::instance()) {
        dialogs.answer = QStringLiteral("0,01");
        clients = makeWindow<TFormClients>(1200, 700);
        debtors = makeWindow<TFormDebtors>(1200, 700);
        debts = makeWindow<TFormDebtorList>(1000, 600);
        debtors->setShowDebts([this] { debts->showForCurrentDebtor(); });
    }
};

// Ribbon "Просмотр" on the whole list (no search) until the window is painted.
void BM_ClientsWindowShow(benchmark::State& state) {
    Session& s = Session::get();
    Dataset* list = s.sql->Q_Clients;
    list->setParam(QStringLiteral("_name"), QString());
    for (auto _ : state) {
        s.clients->hide();
        // Something was written since the list was read: the list is read again.
        s.sql->SQL_Request(QStringLiteral("UPDATE _settings SET _Ver = _Ver"));
        QApplication::processEvents();
        QElapsedTimer t;
        t.start();
        s.clients->showList();
        QApplication::processEvents();
        state.SetIterationTime(msSince(t) / 1000.0);
        if (list->rowCount() == 0)
            std::abort();
    }
    state.counters["clients"] =
        s.sql->SQL_Connection->scalar(QStringLiteral("SELECT COUNT(*) FROM _CLIENTS")).toDouble();
}
BENCHMARK(BM_ClientsWindowShow)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

// The last character of each query typed into the search box until the grid is painted; the
// median per query over 15 runs, the figure is the worst query's median.
const char* const Queries[] = {"Иван", "иванов", "Серг", "ова", "12",
                               "1234", "zzzq",   "ё",    "Физ", "а"};

void BM_ClientsSearchKeystroke(benchmark::State& state) {
    Session& s = Session::get();
    s.clients->showList();
    QApplication::processEvents();
    QLineEdit* box = named<QLineEdit>(s.clients, "cxTextEdit1");
    for (auto _ : state) {
        std::vector<double> medians, handlerMedians;
        for (const char* q : Queries) {
            const QString query = QString::fromUtf8(q);
            std::vector<double> runs, handlerMs;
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
                handlerMs.push_back(msSince(t));
                QApplication::processEvents();
                runs.push_back(msSince(t));
            }
            std::sort(runs.begin(), runs.end());
            medians.push_back(runs[runs.size() / 2]);
            std::sort(handlerMs.begin(), handlerMs.end());
            handlerMedians.push_back(handlerMs[handlerMs.size() / 2]);
            if (qEnvironmentVariableIsSet("QV_BENCH_VERBOSE"))
                std::fprintf(stderr, "%s rows %.2f painted %.2f\n", q, handlerMedians.back(),
                             medians.back());
        }
        std::vector<double> sorted = medians;
        std::sort(sorted.begin(), sorted.end());
        state.SetIterationTime(sorted.back() / 1000.0);
        state.counters["median_ms"] = sorted[sorted.size() / 2];
        // Until the list holds the new rows (the keystroke's handler), before the paint.
        std::sort(handlerMedians.begin(), handlerMedians.end());
        state.counters["rows_worst_ms"] = handlerMedians.back();
        state.counters["rows_median_ms"] = handlerMedians[handlerMedians.size() / 2];
    }
    box->clear();
}
BENCHMARK(BM_ClientsSearchKeystroke)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same queries on the data module alone: Q_Clients re-run with the text, first rows read.
void BM_ClientsSearchQuery(benchmark::State& state) {
    Session& s = Session::get();
    s.clients->hide();
    for (auto _ : state) {
        std::vector<double> medians;
        for (const char* q : Queries) {
            std::vector<double> runs;
            for (int i = 0; i < 15; ++i) {
                QElapsedTimer t;
                t.start();
                Clients::search(*s.sql, QString::fromUtf8(q));
                s.sql->Q_Clients->rowCount();
                runs.push_back(msSince(t));
            }
            std::sort(runs.begin(), runs.end());
            medians.push_back(runs[runs.size() / 2]);
        }
        std::sort(medians.begin(), medians.end());
        state.SetIterationTime(medians.back() / 1000.0);
        state.counters["median_ms"] = medians[medians.size() / 2];
    }
    Clients::search(*s.sql, QString());
}
BENCHMARK(BM_ClientsSearchQuery)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Ribbon "Задолженности" until the window is painted with its total.
void BM_DebtorsWindowShow(benchmark::State& state) {
    Session& s = Session::get();
    for (auto _ : state) {
        s.debtors->hide();
        s.sql->SQL_Request(QStringLiteral("UPDATE _settings SET _Ver = _Ver"));
        QApplication::processEvents();
        QElapsedTimer t;
        t.start();
        s.debtors->showList();
        QApplication::processEvents();
        state.SetIterationTime(msSince(t) / 1000.0);
        if (s.sql->Q_Debtors->rowCount() == 0)
            std::abort();
    }
    state.counters["debtors"] = s.sql->SQL_Connection
                                    ->scalar(QStringLiteral("SELECT COUNT(*) FROM _CLIENTS "
                                                            "WHERE _BALANCE < 0"))
                                    .toDouble();
}
BENCHMARK(BM_DebtorsWindowShow)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

// "Погасить долг" of one kopeck on the debtor's first open debt, until the debtor's row and the
// debts list are re-read and painted. Arg 0: a debtor with a few debts; 1: the walk-in client,
// who holds thousands of open debt sales.
void BM_DebtPayment(benchmark::State& state) {
    Session& s = Session::get();
    const bool walkIn = state.range(0) == 1;
    DbConnection& c = *s.sql->SQL_Connection;
    const int client =
        walkIn ? 1
               : c.scalar(QStringLiteral(
                              "SELECT s._ID_USER FROM _sales s WHERE s._TYPE_PAY IN (1, 3) AND "
                              "s._ostatok > 1 AND s._ID_USER > 1 GROUP BY s._ID_USER ORDER BY "
                              "COUNT(*) DESC LIMIT 1"))
                     .toInt();
    // The client is a debtor (a generated balance may disagree with the sales).
    s.sql->call(QStringLiteral("RefreshBalance"), {{QStringLiteral("id_user"), client}});
    s.debtors->showList();
    if (!s.sql->Q_Debtors->locate(QStringLiteral("_ID"), client))
        std::abort();
    std::vector<double> handler;
    int listed = 0;
    s.dialogs.whileShown = [&] {
        Dataset* debts = s.sql->Q_Debtors_2;
        listed = debts->rowCount();
        for (auto _ : state) {
            int row = -1;
            for (int r = 0; r < debts->rowCount() && row < 0; ++r)
                if (debts->value(r, QStringLiteral("_ostatok")).toDouble() > 1)
                    row = r;
            if (row < 0)
                std::abort();
            debts->setCurrentRow(row);
            QApplication::processEvents();
            QElapsedTimer t;
            t.start();
            s.debts->cxButton1Click();
            handler.push_back(msSince(t));
            QApplication::processEvents();
            state.SetIterationTime(msSince(t) / 1000.0);
        }
    };
    s.debts->showForCurrentDebtor();
    s.dialogs.whileShown = {};
    state.counters["debts"] = listed;
    // Until the handler returns (payment made, both lists re-read), before the paint.
    std::sort(handler.begin(), handler.end());
    state.counters["handler_median_ms"] = handler.empty() ? 0.0 : handler[handler.size() / 2];
}
BENCHMARK(BM_DebtPayment)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(30)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return runWindowBenchmarks(argc, argv, [] { Session::instance().reset(); });
}
