// The sales journal and the sale document on the generated large shop (200,000 sales, 1,000,000
// lines), through their real widgets: a month's period applied until the first screen is painted,
// the whole journal again ("Сброс"), "Найти", the document opened until painted, and a return
// from the click to the payout message (the transaction and every refresh included).
#include "app/AppHost.h"
#include "data/SalesJournal.h"
#include "data/ShopFiles.h"
#include "data/TSQL.h"
#include "db/Dataset.h"
#include "db/DbConnection.h"
#include "sales/TFormSaleMaterial.h"
#include "sales/TFormSales.h"
#include "support/BenchSpread.h"
#include "support/Widgets.h"
#include "support/WindowBenchMain.h"
#include "support/WindowSession.h"
#include "widgets/Dialogs.h"

#include <QApplication>
#include <QDateEdit>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

// Answers the return's quantity box and its payout message; a modal window is shown, painted,
// timed, acted on and closed.
class SalesDialogs : public AnsweringDialogs {
public:
    double messageMs = 0;

    QMessageBox::StandardButton message(QWidget*, const QString& text, const QString&, Icon icon,
                                        QMessageBox::StandardButtons) override {
        if (icon != Icon::Information) {
            std::fprintf(stderr, "unexpected message: %s\n", qPrintable(text));
            std::abort();
        }
        if (clock)
            messageMs = msSince(*clock);
        return QMessageBox::Ok;
    }
};

struct Session : WindowSession<SalesDialogs>, SharedSession<Session> {
    std::unique_ptr<TFormSales> journal;
    std::unique_ptr<TFormSaleMaterial> document;
    int monthSale = 0; // a paid sale of the month below, with lines
    int oldSale = 0;   // a sale from the first year, far down the journal

    Session() : WindowSession(&AppHost::instance()) {
        DbConnection& c = *sql->SQL_Connection;
        monthSale = c.scalar(QStringLiteral(
                                 "SELECT MAX(s._ID) FROM _sales s WHERE s._TYPE_PAY = 2 AND"
                                 " s._DATE_TIME BETWEEN '2022-06-01' AND '2022-06-30 23:59:59.999'"
                                 " AND EXISTS (SELECT 1 FROM _ORDERS_MATERIALS o WHERE"
                                 " o._ID_SALE = s._ID AND o._ID_PRODUCT > 0 AND o._COUNT > 1)"))
                        .toInt();
        oldSale = c.scalar(QStringLiteral("SELECT MIN(s._ID) FROM _sales s WHERE s._DATE_TIME >"
                                          " '2021-06-01' AND EXISTS (SELECT 1 FROM _SALE_SUMS ss"
                                          " WHERE ss._ID_SALE = s._ID)"))
                      .toInt();
        journal = std::make_unique<TFormSales>(*sql);
        document = std::make_unique<TFormSaleMaterial>(*sql);
        journal->setOpenSaleDocument([this](int id) { document->openSale(id); });
        journal->resize(1400, 800);
        journal->show();
        document->resize(1000, 600);
        QApplication::processEvents();
    }

    void month() {
        named<QDateEdit>(journal, "cxDateEdit1")->setDate(QDate(2022, 6, 1));
        named<QDateEdit>(journal, "cxDateEdit2")->setDate(QDate(2022, 6, 30));
        named<QPushButton>(journal, "cxButton1")->click();
    }
};

// "Применить" on June 2022 (about 5,500 sales) until the first screen and the totals are painted.
void BM_JournalMonthFirstScreen(benchmark::State& state) {
    Session& s = Session::get();
    std::vector<double> runs;
    for (auto _ : state) {
        named<QPushButton>(s.journal, "cxButton2")->click();
        QApplication::processEvents();
        QElapsedTimer t;
        t.start();
        s.month();
        QApplication::processEvents();
        runs.push_back(msSince(t));
        state.SetIterationTime(runs.back() / 1000.0);
        if (s.sql->Q_Sales->isEmpty())
            std::abort();
    }
    reportSpread(state, runs);
}
BENCHMARK(BM_JournalMonthFirstScreen)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The same month read to its last row (every sale of the period in the dataset).
void BM_JournalMonthAllRows(benchmark::State& state) {
    Session& s = Session::get();
    for (auto _ : state) {
        named<QPushButton>(s.journal, "cxButton2")->click();
        QApplication::processEvents();
        QElapsedTimer t;
        t.start();
        s.month();
        s.sql->Q_Sales->fetchAll();
        QApplication::processEvents();
        state.SetIterationTime(msSince(t) / 1000.0);
        state.counters["rows"] = s.sql->Q_Sales->rowCount();
    }
}
BENCHMARK(BM_JournalMonthAllRows)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// "Сброс" from the month back to all 200,000 sales, until the first screen and the totals over
// every sale are painted.
void BM_JournalWholePeriod(benchmark::State& state) {
    Session& s = Session::get();
    for (auto _ : state) {
        s.month();
        QApplication::processEvents();
        QElapsedTimer t;
        t.start();
        named<QPushButton>(s.journal, "cxButton2")->click();
        QApplication::processEvents();
        state.SetIterationTime(msSince(t) / 1000.0);
    }
}
BENCHMARK(BM_JournalWholePeriod)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// The parts of the whole journal: the statement re-run to its first rows, and the totals over
// every listed sale.
void BM_WholeJournalParts(benchmark::State& state) {
    Session& s = Session::get();
    named<QPushButton>(s.journal, "cxButton2")->click();
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        if (state.range(0) == 0) {
            s.sql->Q_Sales->close();
            s.sql->Q_Sales->open();
        } else if (state.range(0) == 1) {
            SalesJournal::totals(*s.sql);
        } else {
            QString text = s.sql->Q_Sales->effectiveSql();
            if (state.range(0) == 3)
                text.replace(QStringLiteral("ORDER BY s._DATE_TIME DESC, s._ID DESC"),
                             QStringLiteral("ORDER BY s._ID"));
            Dataset ds(s.sql->SQL_Connection, QStringLiteral("probe"));
            ds.setSql(text);
            ds.open();
        }
        state.SetIterationTime(msSince(t) / 1000.0);
    }
}
BENCHMARK(BM_WholeJournalParts)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// "Найти" in the month's list (arg 0) and in the whole journal for a sale of 2021 (arg 1, about
// 170,000 rows down).
void BM_Find(benchmark::State& state) {
    Session& s = Session::get();
    const bool whole = state.range(0) == 1;
    const int sale = whole ? s.oldSale : s.monthSale;
    double handler = 0;
    for (auto _ : state) {
        if (whole)
            named<QPushButton>(s.journal, "cxButton2")->click();
        else
            s.month();
        QApplication::processEvents();
        named<QLineEdit>(s.journal, "cxedFindOrder")->setText(QString::number(sale));
        QElapsedTimer t;
        t.start();
        named<QPushButton>(s.journal, "cxButton3")->click();
        handler += msSince(t);
        QApplication::processEvents();
        state.SetIterationTime(msSince(t) / 1000.0);
        if (s.sql->Q_Sales->fieldValue(QStringLiteral("_ID")).toInt() != sale)
            std::abort();
    }
    // Until the click returned (the sale focused, its lines read), before the repaint.
    state.counters["handler_ms"] = handler / double(state.iterations());
}
BENCHMARK(BM_Find)->Arg(0)->Arg(1)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// The sale document opened from the journal standing on the sale (arg 0) and by another list's
// call for a sale the month's period hides (arg 1: the period lifted, the sale sought, the
// period put back after the close), until the window is painted.
void BM_OpenDocument(benchmark::State& state) {
    Session& s = Session::get();
    const bool hidden = state.range(0) == 1;
    for (auto _ : state) {
        s.month();
        if (!hidden && !SalesJournal::find(*s.sql, s.monthSale))
            std::abort();
        QApplication::processEvents();
        QElapsedTimer t;
        t.start();
        s.dialogs.clock = &t;
        s.document->openSale(hidden ? s.oldSale : s.monthSale);
        s.dialogs.clock = nullptr;
        state.SetIterationTime(s.dialogs.shownMs / 1000.0);
    }
}
BENCHMARK(BM_OpenDocument)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// "Возврат" of 0.001 of a line, from the click until the events it left have run (the journal's
// totals included): the transaction, the sale's lines, the journal, the catalog and the debts
// lists re-read, the payout message. The journal lists June 2022.
void BM_Return(benchmark::State& state) {
    Session& s = Session::get();
    s.month();
    if (!SalesJournal::find(*s.sql, s.monthSale))
        std::abort();
    std::vector<double> runs, messages;
    s.dialogs.answer = QStringLiteral("0,001");
    s.dialogs.whileShown = [&] {
        for (int i = 0; i < 20; ++i) {
            Dataset* lines = s.sql->Q_Sale_Material;
            for (int r = 0; r < lines->rowCount(); ++r)
                if (lines->value(r, QStringLiteral("_ID_PRODUCT")).toInt() > 0 &&
                    lines->value(r, QStringLiteral("_COUNT")).toDouble() > 1) {
                    lines->setCurrentRow(r);
                    break;
                }
            QElapsedTimer t;
            t.start();
            s.dialogs.clock = &t;
            named<QPushButton>(s.document, "cxButton4")->click();
            messages.push_back(s.dialogs.messageMs);
            QApplication::processEvents();
            runs.push_back(msSince(t));
            s.dialogs.clock = nullptr;
        }
    };
    for (auto _ : state) {
        runs.clear();
        messages.clear();
        s.document->openSale(s.monthSale);
        std::sort(runs.begin(), runs.end());
        std::sort(messages.begin(), messages.end());
        state.SetIterationTime(runs[runs.size() / 2] / 1000.0);
        state.counters["worst_ms"] = runs.back();
        state.counters["message_median_ms"] = messages[messages.size() / 2];
    }
    s.dialogs.whileShown = {};
}
BENCHMARK(BM_Return)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return runWindowBenchmarks(argc, argv, [] { Session::instance().reset(); });
}
